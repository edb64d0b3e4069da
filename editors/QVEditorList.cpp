/*
 * Implements a one-row property editor made of a caption area, a borderless line edit, optional
 * pick-list and custom buttons, and a separate top-level list that drops down below it. The editor
 * filters the edit part's key events and decides which go to the open list, which are swallowed
 * and which reach OnKeyDown and OnKeyPress. The edit and list parts call back into the editor on
 * double-click, focus loss, key release and mouse release. DropDown fills FItems through
 * OnGetItems, copies their texts into the list and places it on screen. CloseUp hides the list
 * and, when it accepts, TakeItem copies the chosen item's text and object into the editor.
 */
#include "editors/QVEditorList.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <qdrawutil.h>

namespace {

// A pause longer than this between typed characters starts a new incremental search. The search
// text stops growing at 32 characters.
constexpr int kSearchPauseMs = 2000;
constexpr int kSearchMaxLength = 32;

// Milliseconds from one process-wide monotonic timer that starts on the first call; only
// differences between readings matter.
int64_t SteadyMs() {
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}

QColor EditBackground(const QLineEdit* edit) {
    return edit->palette().color(QPalette::Base);
}

bool IsEnterOrEsc(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

// Paints the list's entries: through the editor's OnDrawItem when the list is owner-drawn and
// a handler is set, else the row filled and its text 2 pixels from the left.
class EditorItemDelegate : public QStyledItemDelegate {
public:
    EditorItemDelegate(TQVEditorList* editor, TQVEditorListBox* list)
        : QStyledItemDelegate(list), FEditor(editor), FList(list) {}

    // In owner-draw mode the canvas gets the highlight or base fill and the matching text colour,
    // packed with red in the low byte, before OnDrawItem draws the row. The rect it receives has
    // its right and bottom moved one pixel out.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        const QString text = index.data(Qt::DisplayRole).toString();
        const QRect r = option.rect;
        const QPalette& pal = FList->palette();
        painter->save();
        if (FEditor->GetListStyle() == qvlsOwnerDraw && FEditor->OnDrawItem) {
            Canvas canvas(painter);
            const QColor brush = pal.color(selected ? QPalette::Highlight : QPalette::Base);
            const QColor ink = pal.color(selected ? QPalette::HighlightedText : QPalette::Text);
            canvas.SetBrushColor(
                static_cast<TColor>((brush.blue() << 16) | (brush.green() << 8) | brush.red()));
            FontSpec font = canvas.Font();
            font.Color = static_cast<TColor>((ink.blue() << 16) | (ink.green() << 8) | ink.red());
            canvas.SetFont(font);
            FEditor->OnDrawItem(FEditor, canvas, index.row(), text.toStdString(),
                                TRect(r.left(), r.top(), r.right() + 1, r.bottom() + 1), selected);
        } else {
            painter->fillRect(r, pal.color(selected ? QPalette::Highlight : QPalette::Base));
            painter->setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
            painter->setFont(FList->font());
            painter->drawText(r.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
        }
        painter->restore();
    }

    // Row height comes from ItemHeight, the same value DropDown uses to size the list.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return QSize(FList->viewport()->width(), FList->ItemHeight());
    }

private:
    TQVEditorList* FEditor;
    TQVEditorListBox* FList;
};

} // namespace

// ---- edit part ----

TQVEditorEditBox::TQVEditorEditBox(TQVEditorList* editor) : QLineEdit(editor), FEditor(editor) {
    setFrame(false);
    setObjectName("EditPart");
}

// For any style other than a plain edit, a double-click cycles the pick list or acts as the custom
// button instead of the edit's own double-click handling.
void TQVEditorEditBox::mouseDoubleClickEvent(QMouseEvent* event) {
    if (FEditor && FEditor->GetEditorStyle() != qvesEdit) {
        FEditor->EditDoubleClick();
        return;
    }
    QLineEdit::mouseDoubleClickEvent(event);
}

void TQVEditorEditBox::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (FEditor)
        FEditor->EditFocusLost();
}

void TQVEditorEditBox::keyReleaseEvent(QKeyEvent* event) {
    QLineEdit::keyReleaseEvent(event);
    if (FEditor)
        FEditor->FireKeyUp(event);
}

// ---- list part ----

TQVEditorListBox::TQVEditorListBox(TQVEditorList* editor)
    : QListWidget(editor), Clock(SteadyMs), FEditor(editor) {
    setObjectName("ListPart");
    // The list is a top-level tool window that never takes focus. The keyboard stays in the edit
    // part, and the list gets keys only as the copies EditKeyDown sends.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setViewportMargins(1, 1, 1, 1);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setItemDelegate(new EditorItemDelegate(editor, this));
    hide();
}

int TQVEditorListBox::ItemHeight() const {
    return fontMetrics().height() + 2;
}

// Backspace and Escape clear the search text and go no further. A printable character extends the
// search, restarting it after a pause, and selects the first row whose text starts with it,
// ignoring case. For example, "b" then "l" typed within two seconds looks for "bl". Other keys get
// the list's normal handling.
void TQVEditorListBox::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Backspace || key == Qt::Key_Escape) {
        FSearchText.clear();
        return;
    }
    const QString text = event->text();
    if (!text.isEmpty() && text[0].unicode() >= 32 && text[0].unicode() != 127) {
        // Falls back to the shared timer when Clock is empty.
        const int64_t now = Clock ? Clock() : SteadyMs();
        if (now - FLastKeyTime > kSearchPauseMs)
            FSearchText.clear();
        FLastKeyTime = now;
        if (FSearchText.size() < kSearchMaxLength)
            FSearchText += text;
        for (int i = 0; i < count(); ++i)
            if (item(i)->text().startsWith(FSearchText, Qt::CaseInsensitive)) {
                setCurrentRow(i);
                scrollToItem(item(i));
                break;
            }
        return;
    }
    QListWidget::keyPressEvent(event);
}

// A release over the viewport accepts the current row; a release anywhere else cancels.
void TQVEditorListBox::mouseReleaseEvent(QMouseEvent* event) {
    QListWidget::mouseReleaseEvent(event);
    if (FEditor)
        FEditor->ListReleased(viewport()->rect().contains(event->position().toPoint()));
}

// ---- the editor ----

TQVEditorList::TQVEditorList(QWidget* parent) : QFrame(parent) {
    FEdit = new TQVEditorEditBox(this);
    FList = new TQVEditorListBox(this);
    // Key presses and shortcut overrides for the edit part pass through eventFilter first.
    FEdit->installEventFilter(this);
    setFocusProxy(FEdit);
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(RowHeight);
    // Any text change, typed or set, marks the value as modified; SetEditText clears the mark
    // afterwards.
    connect(FEdit, &QLineEdit::textChanged, this, [this] { FModifyFlag = true; });
    Relayout();
}

TQVEditorList::~TQVEditorList() {
    // Hiding the window on the way out moves the focus: the parts must not report to a
    // half-destroyed editor.
    FEdit->removeEventFilter(this);
    FEdit->Detach();
    FList->Detach();
}

void TQVEditorList::SetEditorStyle(int style) {
    if (style == FEditorStyle)
        return;
    // Only the low two bits of the value are kept.
    FEditorStyle = static_cast<TQVEditorStyle>(style & 3);
    Relayout();
}

void TQVEditorList::SetListStyle(int style) {
    FListStyle = static_cast<TQVListStyle>(style);
    FList->viewport()->update();
}

// The colour becomes the edit part's Base role, which paintEvent also uses to fill the edit
// rectangle.
void TQVEditorList::SetEditColor(TColor color) {
    FEditColor = color;
    QPalette pal = FEdit->palette();
    pal.setColor(QPalette::Base, MakeQColor(color));
    FEdit->setPalette(pal);
    update();
}

std::string TQVEditorList::GetEditText() const {
    return FEdit->text().toStdString();
}

void TQVEditorList::SetEditText(const std::string& text) {
    FEdit->setText(QString::fromStdString(text));
    // setText fires textChanged, which sets the modified flag, so the flag is cleared after it.
    FModifyFlag = false;
}

void TQVEditorList::SetLabelWidth(int width) {
    if (width == FLabelWidth)
        return;
    FLabelWidth = width;
    Relayout();
}

bool TQVEditorList::GetEditReadOnly() const {
    return FEdit->isReadOnly();
}

void TQVEditorList::SetEditReadOnly(bool readOnly) {
    FEdit->setReadOnly(readOnly);
}

void TQVEditorList::SetCaption(const std::string& caption) {
    FCaption = caption;
    update();
}

void TQVEditorList::SetEditorCursor(const QCursor& cursor) {
    setCursor(cursor);
    FEdit->setCursor(cursor);
    FList->setCursor(cursor);
}

int TQVEditorList::GetCaretPos() const {
    return FEdit->cursorPosition();
}

void TQVEditorList::SetCaretPos(int pos) {
    FEdit->setCursorPosition(pos);
    // Moving the caret also drops any selection.
    FEdit->deselect();
}

int TQVEditorList::GetSelStart() const {
    // Without a selection, the start is the caret position.
    return FEdit->hasSelectedText() ? FEdit->selectionStart() : FEdit->cursorPosition();
}

int TQVEditorList::GetSelLength() const {
    return FEdit->selectionLength();
}

std::string TQVEditorList::GetSelText() const {
    return FEdit->selectedText().toStdString();
}

void TQVEditorList::SetSelection(int start, int length) {
    FEdit->setSelection(start, length);
}

QRect TQVEditorList::CustomRect() const {
    if (!(FEditorStyle & qvesCustom))
        return {};
    // The custom button sits at the right edge, 17 pixels wide and inset 2 pixels.
    return QRect(width() - 19, 2, 17, height() - 4);
}

QRect TQVEditorList::ArrowRect() const {
    if (!(FEditorStyle & qvesPickList))
        return {};
    QRect r(width() - 19, 2, 17, height() - 4);
    // When both buttons are shown, the arrow moves one ButtonWidth left of the custom button.
    if (FEditorStyle & qvesCustom)
        r.translate(-ButtonWidth, 0);
    return r;
}

// The right edge shrinks by ButtonWidth for each button, plus one pixel when any button is shown,
// and the left edge follows the caption. Width 200, label width 80 and only the pick list give
// left 82 and right 197 minus ButtonWidth.
QRect TQVEditorList::EditRect() const {
    int right = width() - 2;
    if (FEditorStyle & qvesPickList)
        right -= ButtonWidth;
    if (FEditorStyle & qvesCustom)
        right -= ButtonWidth;
    if (FEditorStyle != qvesEdit)
        right -= 1;
    const int left = FLabelWidth + 2;
    return QRect(left, 2, right - left, height() - 4);
}

void TQVEditorList::Relayout() {
    const QRect r = EditRect();
    // The edit part is inset one pixel on each side of the edit rect, at a fixed top of 3 and
    // height of 15.
    FEdit->setGeometry(r.left() + 1, 3, r.width() - 2, 15);
    update();
}

void TQVEditorList::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    Relayout();
}

void TQVEditorList::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Window));
    qDrawWinPanel(&p, rect(), pal, true);
    // The caption is drawn only when there is label space, clipped to that space and centred
    // vertically.
    if (!FCaption.empty() && FLabelWidth != 0) {
        p.setPen(pal.color(QPalette::WindowText));
        p.setFont(font());
        const QString caption = QString::fromStdString(FCaption);
        const int top = (height() - fontMetrics().height()) / 2;
        p.setClipRect(QRect(0, 0, FLabelWidth, height()));
        p.drawText(QPoint(3, top + fontMetrics().ascent()), caption);
        p.setClipping(false);
    }
    p.fillRect(EditRect(), EditBackground(FEdit));

    const QBrush face = pal.brush(QPalette::Button);
    // The custom button shows three 2 by 2 dots, 4 pixels apart, around its centre.
    if (FEditorStyle & qvesCustom) {
        const QRect r = CustomRect();
        qDrawWinButton(&p, r, pal, false, &face);
        const int cy = r.top() + r.height() / 2 - 1;
        const int cx = r.left() + r.width() / 2 - 1;
        for (int dx : {-4, 0, 4})
            p.fillRect(QRect(cx + dx, cy, 2, 2), Qt::black);
    }
    if (FEditorStyle & qvesPickList) {
        const QRect r = ArrowRect();
        qDrawWinButton(&p, r, pal, false, &face);
        QStyleOption option;
        option.initFrom(this);
        option.rect = r.adjusted(3, 3, -3, -3);
        option.palette.setColor(QPalette::ButtonText, Qt::black);
        style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &p, this);
    }
    // The edit part is painted after this of itself: asking for it here would paint the editor
    // again (the edit part is not opaque), and so on without end.
}

// The arrow opens or closes the drop-down. The custom button closes any open list without taking a
// row, then raises OnCustomClick. Other presses get the frame's normal handling.
void TQVEditorList::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if ((FEditorStyle & qvesPickList) && ArrowRect().contains(pos)) {
        if (FDropped)
            CloseUp(false);
        else
            DropDown();
        return;
    }
    if ((FEditorStyle & qvesCustom) && CustomRect().contains(pos)) {
        if (FDropped)
            CloseUp(false);
        if (OnCustomClick)
            OnCustomClick(this);
        return;
    }
    QFrame::mousePressEvent(event);
}

void TQVEditorList::focusInEvent(QFocusEvent* event) {
    QFrame::focusInEvent(event);
    // Focus given to the frame moves on to the edit part with the same reason.
    FEdit->setFocus(event->reason());
}

void TQVEditorList::FillItems() {
    FItems.clear();
    if (OnGetItems)
        OnGetItems(this, FItems);
}

// With an object set, the match is by object alone and the text is ignored; otherwise it is by
// text, ignoring case. Empty text never matches and gives -1.
int TQVEditorList::CurrentIndex() const {
    const int n = static_cast<int>(FItems.size());
    if (FObject) {
        for (int i = 0; i < n; ++i)
            if (FItems[i].Object == FObject)
                return i;
        return -1;
    }
    const QString text = FEdit->text();
    if (text.isEmpty())
        return -1;
    for (int i = 0; i < n; ++i)
        if (QString::fromStdString(FItems[i].Text).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TQVEditorList::DropDown() {
    FillItems();
    int selected = -1;
    // With an object or some text but no match, the current value goes in at row 0 so it can be
    // selected. Empty text and no object leave no row current.
    if (FObject || !FEdit->text().isEmpty()) {
        selected = CurrentIndex();
        if (selected < 0) {
            // The current value heads the list, also when the list does not offer it.
            FItems.insert(FItems.begin(), TQVEditorItem{GetEditText(), FObject});
            selected = 0;
        }
    }
    FList->clear();
    for (const auto& item : FItems)
        FList->addItem(QString::fromStdString(item.Text));
    if (selected >= 0)
        FList->setCurrentRow(selected);
    else
        FList->setCurrentRow(-1);

    const int n = static_cast<int>(FItems.size());
    // Rows shown are FDropDownRows when it is set and at least that many items exist, else every
    // item. For example, 10 items with a setting of 8 show 8 rows, while 5 items show 5. The frame
    // and viewport margins add 2 pixels above and 2 below.
    const int rows = (FDropDownRows > 0 && n >= FDropDownRows) ? FDropDownRows : n;
    const int h = FList->ItemHeight() * rows + 4;
    const int w = width() - FLabelWidth;
    QPoint at = mapToGlobal(QPoint(FLabelWidth, height()));
    const QScreen* s = screen();
    // Without a screen, the bottom is chosen so the list never counts as overflowing.
    const int screenBottom = s ? s->geometry().bottom() + 1 : at.y() + h;
    // When the list would run past the screen bottom, it opens above the editor instead.
    if (at.y() + h > screenBottom)
        at.setY(mapToGlobal(QPoint(0, 0)).y() - h);
    FList->setGeometry(at.x(), at.y(), w, h);
    FList->show();
    FList->raise();
    if (selected >= 0)
        FList->scrollToItem(FList->item(selected));
    // Focus stays in the edit part, so typing keeps going through EditKeyDown.
    FEdit->setFocus();
    FDropped = true;
}

void TQVEditorList::TakeItem(int index) {
    // The index must be a valid position in FItems.
    const TQVEditorItem item = FItems[static_cast<size_t>(index)];
    FEdit->setText(QString::fromStdString(item.Text));
    FModifyFlag = true;
    FObject = item.Object;
}

void TQVEditorList::CloseUp(bool accept) {
    FList->hide();
    const int row = FList->currentRow();
    // A row is taken only when the close is accepted and the current row is in range and still
    // selected, so closing with nothing highlighted changes nothing.
    const bool take =
        accept && row >= 0 && row < static_cast<int>(FItems.size()) && FList->item(row)->isSelected();
    // FDropped is cleared before TakeItem and OnListCloseUp run.
    FDropped = false;
    if (take) {
        TakeItem(row);
        if (OnListCloseUp)
            OnListCloseUp(this);
    }
}

void TQVEditorList::EditDoubleClick() {
    if (FEditorStyle & qvesPickList) {
        FillItems();
        if (FItems.empty())
            return;
        const int current = CurrentIndex();
        // Steps to the next item and wraps. With no current match (-1) it takes item 0, and with 3
        // items, item 2 wraps to 0.
        const int next = (current + 1) % static_cast<int>(FItems.size());
        TakeItem(next);
        FEdit->selectAll();
        if (OnListCloseUp)
            OnListCloseUp(this);
    } else if (FEditorStyle & qvesCustom) {
        if (FDropped)
            CloseUp(false);
        if (OnCustomClick)
            OnCustomClick(this);
    }
}

// Returns true to swallow the key. With the pick list, Enter or Esc closes an open list, accepting
// on Enter, and Alt+Up or Alt+Down toggles it. Any other key goes to the open list as a copy.
// After that, OnKeyDown may set the key to zero to swallow it. Enter and Esc are always swallowed,
// and printable text is reported to OnKeyPress while the edit still handles the key.
bool TQVEditorList::EditKeyDown(QKeyEvent* event) {
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool alt = mods & Qt::AltModifier;
    if (FEditorStyle & qvesPickList) {
        if (IsEnterOrEsc(key) && !alt && FDropped) {
            CloseUp(key != Qt::Key_Escape);
            return true;
        }
        if (alt && (key == Qt::Key_Up || key == Qt::Key_Down)) {
            if (FDropped)
                CloseUp(true);
            else
                DropDown();
            return true;
        }
        if (FDropped) {
            // A new event with the same key, modifiers, text and repeat data goes straight to the
            // list, so its search and navigation run while focus stays in the edit part.
            QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(),
                           event->isAutoRepeat(), static_cast<quint16>(event->count()));
            QCoreApplication::sendEvent(FList, &copy);
            return true;
        }
    }
    if (OnKeyDown) {
        int k = key;
        OnKeyDown(this, k, mods);
        if (k == 0)
            return true;
    }
    if (IsEnterOrEsc(key))
        return true;
    if (OnKeyPress && !event->text().isEmpty() && event->text()[0].unicode() >= 32)
        OnKeyPress(this, event->text().toStdString());
    return false;
}

void TQVEditorList::FireKeyUp(QKeyEvent* event) {
    if (OnKeyUp)
        OnKeyUp(this, event->key(), event->modifiers());
}

// Widgets in the list window count as the editor's own, so moving focus among them does not raise
// OnExit.
bool TQVEditorList::OwnsWidget(const QWidget* widget) const {
    return widget && (widget == this || widget == FEdit || widget == FList || FList->isAncestorOf(widget));
}

void TQVEditorList::EditFocusLost() {
    if (FDropped)
        CloseUp(false);
    // OnExit is raised only when focus has left the editor and its parts; a null focus widget
    // counts as leaving.
    if (OnExit && !OwnsWidget(QApplication::focusWidget()))
        OnExit(this);
}

void TQVEditorList::ListReleased(bool inside) {
    if (FDropped)
        CloseUp(inside);
}

bool TQVEditorList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FEdit && event->type() == QEvent::KeyPress)
        return EditKeyDown(static_cast<QKeyEvent*>(event));
    // Accepting the override keeps Enter and Esc as key presses for the edit part, where
    // EditKeyDown handles them.
    if (watched == FEdit && event->type() == QEvent::ShortcutOverride) {
        // Enter and Esc belong to the editor, never to a dialog's default or cancel button.
        auto* key = static_cast<QKeyEvent*>(event);
        if (IsEnterOrEsc(key->key())) {
            event->accept();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}
