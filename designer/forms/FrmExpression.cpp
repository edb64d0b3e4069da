/*
 * Expression builder dialog: a tree of expression parts, a list of items for the chosen tree node,
 * operator buttons, an edit holding the expression and a pane for compile messages. Clicking a
 * node asks the part manager stored in the node's root to fill FItems, and the list mirrors FItems
 * row for row. Pasting an item or pressing an operator button passes that manager's insert text to
 * InsertPart, which adds placeholders where the neighbouring tokens call for them. A mouse release
 * in the edit widens the selection to whole placeholders. OK stores the trimmed text only after
 * Compile accepts it, and FormShow must run before exec so the edit shows ExpressionText.
 */
#include "designer/forms/FrmExpression.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTextBlock>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "expr/QVCompileExp.h"
#include "expr/QVConsManager.h"
#include "expr/QVExpManager.h"
#include "expr/QVOperManager.h"
#include "expr/QVResManager.h"
#include "expr/QVVariManager.h"
#include "expr/functions/QVFuncManager.h"
#include "model/NVCursorHourGlass.h"
#include "platform/LegacyText.h"
#include "platform/UiService.h"

namespace {

// Inserted next to a new part where NeedsOperator says something is missing; WidenToPlaceholders
// later selects such "<...>" runs whole.
constexpr const char* kPlaceholder = "<运算符>";
// Item data role holding the raw TQVTreeNode pointer that links each tree item back to its node in
// FTree.
constexpr int kNodeRole = Qt::UserRole + 1;

// The padding only affects the button face: btnOpClick trims the caption before asking the
// operator manager for the text to insert.
const char* const kOperatorCaptions[] = {" >= ", " > ", " <= ", " < ", " <> ", " = ", " ( ",
                                         " ) ",  " ] ", " [ ",  " / ", " * ",  " - ", " + "};

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The first or the last token of a text, lexed on its own; false when it has none.
bool Neighbour(const QString& side, bool last, ELEMENT_STRUNCT& token) {
    // A fresh lexer for each call, so each side text is lexed apart from the rest of the
    // expression.
    TQVCompileExp lexer;
    lexer.WordAnalyse(side.toStdString());
    if (lexer.TokenCount() == 0)
        return false;
    token = lexer.Tokens()[last ? lexer.TokenCount() - 1 : 0];
    return true;
}

} // namespace

// Without a manager the tree stays empty, the operator buttons do nothing and any non-empty text
// fails to compile.
TFrmExpression::TFrmExpression(TQVExpManager* manager, QWidget* parent)
    : QDialog(parent), ExpManager(manager) {
    setObjectName("FrmExpression");
    setWindowTitle("表达式生成器");
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    resize(487, 384);

    reditExpress = new QPlainTextEdit(this);
    reditExpress->setObjectName("reditExpress");
    reditExpress->setMinimumHeight(57);
    reditExpress->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The filter sits on the viewport because the edit's mouse events arrive there; releases
    // trigger reditExpressMouseUp.
    reditExpress->viewport()->installEventFilter(this);

    auto* operators = new QHBoxLayout;
    operators->setSpacing(1);
    int number = 1;
    for (const char* caption : kOperatorCaptions) {
        auto* button = new QPushButton(caption, this);
        button->setObjectName(QString("btnOp%1").arg(number++));
        button->setFixedSize(21 + 8, 18 + 4);
        // NoFocus keeps the caret and selection in the edit, which InsertPart reads when a button
        // is clicked.
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QPushButton::clicked, this, [this, button] { btnOpClick(button->text()); });
        operators->addWidget(button);
        OperatorButtons.push_back(button);
    }
    btnPaste = new QPushButton("粘贴", this);
    btnPaste->setObjectName("btnPaste");
    btmCompile = new QPushButton("编译", this);
    btmCompile->setObjectName("btmCompile");
    operators->addStretch();
    operators->addWidget(btnPaste);
    operators->addWidget(btmCompile);
    connect(btnPaste, &QPushButton::clicked, this, [this] { btnPasteClick(); });
    connect(btmCompile, &QPushButton::clicked, this, [this] {
        TNVCursorHourGlass busy;
        Compile();
    });

    trvObject = new QTreeWidget(this);
    trvObject->setObjectName("trvObject");
    trvObject->setHeaderHidden(true);
    trvObject->setEditTriggers(QAbstractItemView::NoEditTriggers);
    trvObject->setMinimumWidth(169);
    // Tree presses reach trvObjectMouseDown first; the filter then lets the tree handle them as
    // usual.
    trvObject->viewport()->installEventFilter(this);
    lstPara = new QListWidget(this);
    lstPara->setObjectName("lstPara");
    connect(lstPara, &QListWidget::itemClicked, this, [this] { lstParaClick(); });
    // A double click pastes the item just as the paste button does.
    connect(lstPara, &QListWidget::itemDoubleClicked, this, [this] { btnPasteClick(); });
    auto* partSplitter = new QSplitter(Qt::Horizontal, this);
    partSplitter->addWidget(trvObject);
    partSplitter->addWidget(lstPara);
    partSplitter->setSizes({169, 200});

    reditErrorInfo = new QPlainTextEdit(this);
    reditErrorInfo->setObjectName("reditErrorInfo");
    reditErrorInfo->setReadOnly(true);
    reditErrorInfo->setMinimumHeight(57);

    auto* top = new QWidget(this);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(2);
    topLayout->addWidget(reditExpress);
    topLayout->addLayout(operators);
    auto* areas = new QSplitter(Qt::Vertical, this);
    areas->addWidget(top);
    areas->addWidget(partSplitter);
    areas->addWidget(reditErrorInfo);
    areas->setSizes({100, 180, 57});

    btnOk = new QPushButton("确定", this);
    btnOk->setObjectName("btnOk");
    btnCancel = new QPushButton("取消", this);
    btnCancel->setObjectName("btnCancel");
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    // Cancel ends the dialog with 2; btnOkClick ends it with 1 only after a successful compile.
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });
    auto* right = new QVBoxLayout;
    right->addWidget(btnOk);
    right->addWidget(btnCancel);
    right->addStretch();
    auto* panel = new QWidget(this);
    panel->setFixedWidth(96);
    panel->setLayout(right);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName("StatusBar");
    StatusBar->setSizeGripEnabled(false);

    auto* body = new QHBoxLayout;
    body->addWidget(areas, 1);
    body->addWidget(panel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->addLayout(body, 1);
    layout->addWidget(StatusBar);

    // The manager's own tree comes in here; the report's names are added later, once, by FormShow.
    if (ExpManager) {
        QVFillBuilderTree(*ExpManager, FTree);
        AddTreeNodes(nullptr, FTree.Roots);
    }
}

TFrmExpression::~TFrmExpression() = default;

// Mirrors nodes as items under parent, or at top level when parent is null, and recurses into
// children. A node whose pointer an existing sibling item already holds is skipped together with
// its subtree, so calling this again after FTree grows only adds items for new top-level nodes.
void TFrmExpression::AddTreeNodes(QTreeWidgetItem* parent,
                                  const std::vector<std::unique_ptr<TQVTreeNode>>& nodes) {
    for (const auto& node : nodes) {
        // Below a parent item, nodes with no Parent link are skipped.
        if (parent && node->Parent == nullptr)
            continue;
        // Nodes already mirrored keep their items; only new ones are added.
        bool known = false;
        const int count = parent ? parent->childCount() : trvObject->topLevelItemCount();
        for (int i = 0; i < count && !known; ++i) {
            QTreeWidgetItem* item = parent ? parent->child(i) : trvObject->topLevelItem(i);
            known = item->data(0, kNodeRole).value<void*>() == node.get();
        }
        if (known)
            continue;
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(trvObject);
        item->setText(0, Q(node->Text));
        item->setData(0, kNodeRole, QVariant::fromValue<void*>(node.get()));
        AddTreeNodes(item, node->Children);
    }
}

// Returns whatever exec returns: 1 after a successful OK, 2 after Cancel.
int TFrmExpression::ShowModal() {
    FormShow();
    return exec();
}

void TFrmExpression::FormShow() {
    reditExpress->setPlainText(Q(ExpressionText));
    // The text is reset on every show, but the resource names are filled only once per dialog,
    // guarded by FShown.
    if (!FShown && ExpManager) {
        FShown = true;
        ExpManager->ResManager->FillTree(FTree, nullptr);
        AddTreeNodes(nullptr, FTree.Roots);
    }
}

TQVTreeNode* TFrmExpression::SelectedNode() const {
    QTreeWidgetItem* item = trvObject->currentItem();
    return item ? static_cast<TQVTreeNode*>(item->data(0, kNodeRole).value<void*>()) : nullptr;
}

// Walks Parent links up to the root and takes the root's Data as the part manager, so every node
// in a branch is served by the manager of that branch's root.
TQVPartManager* TFrmExpression::RootManager(const TQVTreeNode* node) const {
    while (node && node->Parent)
        node = node->Parent;
    return node ? static_cast<TQVPartManager*>(node->Data) : nullptr;
}

// A press off any item falls back to the first top-level item; with an empty tree nothing changes.
void TFrmExpression::trvObjectMouseDown(QTreeWidgetItem* item) {
    TNVCursorHourGlass busy;
    if (!item)
        item = trvObject->topLevelItem(0);
    if (!item)
        return;
    trvObject->setCurrentItem(item);
    const TQVTreeNode* node = SelectedNode();
    TQVPartManager* manager = RootManager(node);
    FItems.Clear();
    if (manager)
        manager->FillList(FItems, node);
    lstPara->clear();
    // The list is rebuilt in FItems order, so row i is FItems.Items[i]; lstParaClick and
    // btnPasteClick index FItems by row on that basis.
    for (const auto& entry : FItems.Items)
        lstPara->addItem(Q(entry.Text));
    lstParaClick();
}

void TFrmExpression::lstParaClick() {
    const TQVTreeNode* node = SelectedNode();
    if (!node || lstPara->count() == 0)
        return;
    // With no current row the first row is chosen, so a tree click always shows a description.
    if (lstPara->currentRow() < 0)
        lstPara->setCurrentRow(0);
    const TQVListItem& entry = FItems.Items[static_cast<size_t>(lstPara->currentRow())];
    if (TQVPartManager* manager = RootManager(node))
        StatusBar->showMessage(Q(manager->GetDescription(node->Text, node->Data, entry.Text, entry.Object)));
}

void TFrmExpression::btnPasteClick() {
    const TQVTreeNode* node = SelectedNode();
    const int row = lstPara->currentRow();
    if (!node || lstPara->count() == 0 || row < 0)
        return;
    TQVPartManager* manager = RootManager(node);
    if (!manager)
        return;
    const TQVListItem& entry = FItems.Items[static_cast<size_t>(row)];
    // The root manager turns the node's text and data and the item's text and object into the text
    // to insert.
    InsertPart(manager, manager->GetInsertText(node->Text, node->Data, entry.Text, entry.Object));
    reditExpress->setFocus();
}

void TFrmExpression::btnOpClick(const QString& caption) {
    if (!ExpManager)
        return;
    TQVPartManager* operators = ExpManager->OperManager.get();
    // The operator manager gets the trimmed caption, e.g. " >= " becomes ">=", and InsertPart
    // applies the operator rules because that manager is passed.
    InsertPart(operators, operators->GetInsertText("", nullptr, caption.trimmed().toStdString(), nullptr));
    reditExpress->setFocus();
}

// Decides whether a placeholder belongs between the new part and the neighbouring token n, which
// is left of the part when leftSide is true. A missing or illegal neighbour, or no manager, needs
// none.
bool TFrmExpression::NeedsOperator(const std::string& part, TQVPartManager* manager, const ELEMENT_STRUNCT* n,
                                   bool leftSide) const {
    if (!n || n->Type == tkIllegal || !ExpManager)
        return false;
    const bool isOperator = ExpManager->OperExists(n->Text);
    const bool paren = n->Text == "(" || n->Text == ")";
    // Inserting an operator: next to a bracket a placeholder goes in, except after ")", before
    // "(", or when "Not" follows "(". Next to another operator it always goes in, unless the part
    // is itself a bracket facing outward. Next to a comma it goes in only for ")" on the left or
    // "(" on the right.
    if (manager == ExpManager->OperManager.get()) {
        if (paren)
            return !((leftSide && n->Text == ")") || (!leftSide && n->Text == "(") ||
                     (leftSide && n->Text == "(" && part == "Not"));
        if (isOperator) {
            if (part == "(" || part == ")")
                return (part == ")" && leftSide) || (part == "(" && !leftSide);
            return true;
        }
        return n->Type == tkComma && ((part == ")" && leftSide) || (part == "(" && !leftSide));
    }
    // Inserting an operand: after ")" or before "(" a placeholder goes in. Next to any other token
    // that OperExists knows, no placeholder is added, and next to a comma none either. Any other
    // neighbour, such as another operand, gets one, so two operands never touch.
    const bool operand = manager == ExpManager->FuncManager.get() ||
                         manager == ExpManager->ConsManager.get() ||
                         manager == ExpManager->VariManager.get() || manager == ExpManager->ResManager.get();
    // Parts from any other manager never get placeholders.
    if (!operand)
        return false;
    if (isOperator)
        return (leftSide && n->Text == ")") || (!leftSide && n->Text == "(");
    return n->Type != tkComma;
}

// Replaces the selection with the trimmed part and keeps one blank before it. If the character
// before the selection is not a blank, the selection becomes a blank; otherwise it is removed, and
// an emptied text becomes a single blank. Example: in "a+b" with the caret at 1 and no selection,
// the text becomes "a +b" and the caret moves to 2. If the lexer yields a on the left and + on the
// right, inserting a variable x gives "a <运算符> x +b".
void TFrmExpression::InsertPart(TQVPartManager* manager, const std::string& text) {
    QString part = Q(LegacyText::Trim(text));
    QString all = reditExpress->toPlainText();
    QTextCursor cursor = reditExpress->textCursor();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    int caret = start;
    if (start > 0 && all[start - 1] != ' ') {
        all.replace(start, end - start, " ");
        caret = start + 1;
    } else {
        all.remove(start, end - start);
        if (all.isEmpty()) {
            all = " ";
            caret = 1;
        }
    }
    // The side texts lose their blanks only for lexing the neighbours; the text itself keeps them.
    QString left = all.left(caret);
    while (!left.isEmpty() && left.back() == ' ')
        left.chop(1);
    QString right = all.mid(caret);
    // Set when the text after the caret starts with a non-blank, so a blank is appended to keep
    // the part apart from it.
    const bool trailingBlank = !right.isEmpty() && right.front() != ' ';
    while (!right.isEmpty() && right.front() == ' ')
        right.remove(0, 1);

    ELEMENT_STRUNCT leftToken, rightToken;
    const bool hasLeft = Neighbour(left, true, leftToken);
    const bool hasRight = Neighbour(right, false, rightToken);
    // Both checks use the part as trimmed, before any placeholder is added to it.
    const std::string p = part.toStdString();
    if (NeedsOperator(p, manager, hasLeft ? &leftToken : nullptr, true))
        part = QString(kPlaceholder) + " " + part;
    if (NeedsOperator(p, manager, hasRight ? &rightToken : nullptr, false))
        part += part.endsWith(' ') ? QString(kPlaceholder) : QString(" ") + kPlaceholder;
    if (trailingBlank)
        part += ' ';
    all.insert(caret, part);
    reditExpress->setPlainText(all);
    cursor = reditExpress->textCursor();
    // setPlainText resets the cursor, so the caret is put back after the inserted part and its
    // trailing blank.
    cursor.setPosition(caret + static_cast<int>(part.size()));
    reditExpress->setTextCursor(cursor);
}

// Works from the counts of unmatched brackets inside the selection: o extra '<' and c extra '>'.
// It scans left for the '<' that encloses the selection start, then right for the '>' that closes
// it. Example: in "a <运算符> b" with characters 3 to 5 selected, the left scan finds '<' at 2 and
// the right scan finds '>' at 6, so the selection becomes 2 to 7. With no '<' to the left and
// balanced counts, it returns false.
bool TFrmExpression::WidenToPlaceholders(const QString& text, int& start, int& end) {
    int opens = 0, closes = 0;
    for (int i = start; i < end; ++i) {
        if (text[i] == '<')
            ++opens;
        else if (text[i] == '>')
            ++closes;
    }
    const int o = std::max(opens - closes, 0);
    const int c = std::max(closes - opens, 0);
    int depth = o;
    int newStart = -1;
    for (int i = start - 1; i >= 0; --i) {
        // A '>' met on the way left closes an earlier placeholder, so the '<' matching it is
        // passed over rather than taken.
        if (text[i] == '>') {
            --depth;
        } else if (text[i] == '<') {
            const bool stop = depth == o;
            ++depth;
            if (stop) {
                newStart = i;
                break;
            }
        }
    }
    if (newStart < 0) {
        if (depth == 0)
            return false;
        newStart = start;
    }
    newStart = std::min(newStart, start);
    depth -= c;
    int newEnd = end;
    if (depth != 0) {
        newEnd = -1;
        for (int i = end; i < text.size(); ++i) {
            if (text[i] == '<')
                ++depth;
            else if (text[i] == '>' && --depth == 0) {
                newEnd = i + 1;
                break;
            }
        }
        if (newEnd < 0)
            return false;
    }
    start = newStart;
    // The selection is only ever widened, never shrunk.
    end = std::max(newEnd, end);
    return true;
}

// Because InsertPart replaces the selection, a click inside a placeholder makes the next part
// replace the whole placeholder.
void TFrmExpression::reditExpressMouseUp() {
    QTextCursor cursor = reditExpress->textCursor();
    int start = cursor.selectionStart();
    int end = cursor.selectionEnd();
    if (!WidenToPlaceholders(reditExpress->toPlainText(), start, end))
        return;
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    reditExpress->setTextCursor(cursor);
}

bool TFrmExpression::Compile() {
    std::string text = LegacyText::Trim(reditExpress->toPlainText().toStdString());
    // An empty text is accepted at once; the pane says so, as for any text that passes.
    if (text.empty()) {
        reditErrorInfo->setPlainText("编译通过");
        reditExpress->clear();
        return true;
    }
    // Without a manager a non-empty text fails and the message pane is left as it was.
    if (!ExpManager)
        return false;
    // Errors and warnings are read from TQVCompileExp after this call, so they belong to this
    // check.
    const bool accepted = QVConfirmExpression(*ExpManager, text);
    QStringList lines;
    for (const auto& message : TQVCompileExp::GetErrors())
        lines << "错误：" + Q(message);
    for (const auto& message : TQVCompileExp::GetWarnings())
        lines << "警告：" + Q(message);
    const int errors = TQVCompileExp::ErrorCount();
    const int warnings = TQVCompileExp::WarningCount();
    if (errors + warnings > 0)
        lines << QString("%1  处错误    %2  处警告").arg(errors).arg(warnings);
    else
        lines << "编译通过";
    reditErrorInfo->setPlainText(lines.join('\n'));
    // Only accepted text is written back to the edit, as text stands after the check, so at least
    // its surrounding blanks are gone.
    if (accepted)
        reditExpress->setPlainText(Q(text));
    return accepted;
}

// When Compile fails, the dialog stays open after the beep and the message, and focus goes back to
// the edit. When it succeeds with an empty text, Compile has cleared the edit, so ExpressionText
// becomes empty.
void TFrmExpression::btnOkClick() {
    TNVCursorHourGlass busy;
    if (Compile()) {
        ExpressionText = LegacyText::Trim(reditExpress->toPlainText().toStdString());
        done(1);
        return;
    }
    uiService().Beep();
    uiService().MessageBox("表达式不正确", "出错", UiService::mbOK, UiService::iconError);
    reditExpress->setFocus();
}

bool TFrmExpression::eventFilter(QObject* watched, QEvent* event) {
    if (watched == trvObject->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The item is looked up at the press point, so the list is refilled for the clicked item
        // before the tree moves its own selection.
        trvObjectMouseDown(trvObject->itemAt(mouse->position().toPoint()));
        return false; // the tree still expands and selects as usual
    }
    if (watched == reditExpress->viewport() && event->type() == QEvent::MouseButtonRelease)
        QTimer::singleShot(0, this, [this] { reditExpressMouseUp(); });
    return QDialog::eventFilter(watched, event);
}

void QVRegisterExpressionBuilder() {
    // Each call makes a new dialog for the given manager, with no parent.
    QVSetExpressionBuilderFactory([](TQVExpManager* manager) -> std::unique_ptr<TQVExpressionBuilder> {
        return std::make_unique<TFrmExpression>(manager);
    });
}
