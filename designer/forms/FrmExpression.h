// The expression builder "表达式生成器": the parts of a report's expression manager in a tree
// and a list, each with its description; a chosen part goes in at the caret with placeholders
// where an operand or an operator is still missing; "编译" checks and normalises the text.
#pragma once

#include <QDialog>

#include <string>

#include "expr/QVExpressionBuilder.h"

class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTreeWidget;
class QTreeWidgetItem;
class TQVExpManager;
class TQVPartManager;
struct ELEMENT_STRUNCT;

class TFrmExpression : public QDialog, public TQVExpressionBuilder {
    Q_OBJECT
public:
    explicit TFrmExpression(TQVExpManager* manager, QWidget* parent = nullptr);
    ~TFrmExpression() override;

    int ShowModal() override;

    // Shows ExpressionText in the edit and adds the report's own names to the tree.
    void FormShow();
    bool Compile();
    void InsertPart(TQVPartManager* manager, const std::string& text);
    bool NeedsOperator(const std::string& part, TQVPartManager* manager, const ELEMENT_STRUNCT* neighbour,
                       bool leftSide) const;
    // Widens a selection of the text to whole placeholders ("<...>", nested); false when it
    // stays as it is.
    static bool WidenToPlaceholders(const QString& text, int& start, int& end);

    // Handlers of the form.
    void trvObjectMouseDown(QTreeWidgetItem* item);
    void lstParaClick();
    void btnPasteClick();
    void btnOpClick(const QString& caption);
    void btnOkClick();
    void reditExpressMouseUp();

    TQVExpManager* ExpManager;
    QPlainTextEdit* reditExpress;
    QPlainTextEdit* reditErrorInfo;
    QTreeWidget* trvObject;
    QListWidget* lstPara;
    QStatusBar* StatusBar;
    QPushButton* btnPaste;
    QPushButton* btmCompile;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    std::vector<QPushButton*> OperatorButtons;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AddTreeNodes(QTreeWidgetItem* parent, const std::vector<std::unique_ptr<TQVTreeNode>>& nodes);
    TQVTreeNode* SelectedNode() const;
    TQVPartManager* RootManager(const TQVTreeNode* node) const;

    TQVTree FTree;
    TQVListItems FItems;
    bool FShown = false;
};

// Makes the expression managers open this form.
void QVRegisterExpressionBuilder();
