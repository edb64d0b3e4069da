/*
 * Drives the expression builder form against a fresh report's expression manager. It checks how
 * parts are inserted at the caret, how angle-bracket placeholders are selected, how Compile
 * reports into the message pane and rewrites the text, and how OK stores the result. The Builder
 * fixture owns the ScriptedUi, the report and a form built on the report's ExpManager. SetText
 * replaces the editor text and places the caret before each insertion, since insertion works at
 * the cursor.
 */
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "designer/forms/FrmExpression.h"
#include "designer/forms/tests/ScriptedUi.h"
#include "editors/tests/WidgetTestEnvironment.h"
#include "expr/QVCompileExp.h"
#include "expr/QVConsManager.h"
#include "expr/QVExpManager.h"
#include "expr/QVOperManager.h"
#include "expr/QVPart.h"
#include "expr/QVResManager.h"
#include "expr/functions/QVFuncManager.h"
#include "model/KTReport.h"

namespace {

struct Builder : ::testing::Test {
    ScriptedUi ui;
    TKTReport report;
    // Built from the report's expression manager; members are constructed in declaration order, so
    // report exists before the form takes this pointer and outlives it.
    TFrmExpression form{report.ExpManager.get()};

    // The caret is a character offset into the plain text: in "f(a," offset 4 is just after the
    // comma.
    void SetText(const QString& text, int caret) {
        form.reditExpress->setPlainText(text);
        QTextCursor cursor = form.reditExpress->textCursor();
        cursor.setPosition(caret);
        form.reditExpress->setTextCursor(cursor);
    }
    QString Text() const { return form.reditExpress->toPlainText(); }
    // Abs's syntax string is the part inserted in several cases, so the first test asserts it
    // before relying on it.
    std::string AbsSyntax() const { return report.ExpManager->FuncManager->Find("Abs")->Syntax; }
};

// Parts are joined with single spaces, and the operator placeholder appears wherever the table
// shows one. For example, "x" with the caret at 1 plus Abs gives x, the placeholder and Abs's
// syntax. A "(" followed by Not gets none, while "(" followed by "(" gets one.
TEST_F(Builder, InsertingPutsPlaceholdersWhereAnOperandOrOperatorIsMissing) {
    ASSERT_EQ(AbsSyntax(), "Abs(<数值>)");
    TQVPartManager* func = report.ExpManager->FuncManager.get();
    TQVPartManager* oper = report.ExpManager->OperManager.get();
    struct Case {
        const char* text;
        int caret;
        TQVPartManager* manager;
        const char* part;
        const char* expected;
    };
    const Case cases[] = {
        {"x", 1, func, "Abs(<数值>)", "x <运算符> Abs(<数值>)"},
        {"x", 1, oper, "+", "x +"},
        {"+", 1, oper, "+", "+ <运算符> +"},
        {"(x)", 0, func, "Abs(<数值>)", "Abs(<数值>) <运算符> (x)"},
        {"f(a,", 4, oper, ")", "f(a, <运算符> )"},
        {"(", 1, oper, "Not", "( Not"},
        {"(", 1, oper, "(", "( <运算符> ("},
        {"a+b", 1, oper, "-", "a - <运算符> +b"},
        {"f(a,", 4, func, "Abs(<数值>)", "f(a, Abs(<数值>)"},
        {"x ", 2, report.ExpManager->ConsManager.get(), "True", "x <运算符> True"},
    };
    // All cases share one form; SetText resets text and caret each time, so no case sees another's
    // result.
    for (const auto& c : cases) {
        SetText(QString::fromUtf8(c.text), c.caret);
        form.InsertPart(c.manager, c.part);
        // The streamed text and part name tell which case failed.
        EXPECT_EQ(Text().toStdString(), c.expected) << c.text << " + " << c.part;
    }
}

TEST_F(Builder, OperatorButtonsAndThePartListInsertAtTheCaret) {
    SetText("f(a,", 4);
    // The button is found by object name, and its caption is asserted so the test knows which
    // operator it clicks.
    QPushButton* close = form.findChild<QPushButton*>("btnOp8");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), " ) ");
    close->click();
    EXPECT_EQ(Text().toStdString(), "f(a, <运算符> )");

    SetText("x", 1);
    form.findChild<QPushButton*>("btnOp10")->click(); // " [ " is inserted as it is, though no operator
    EXPECT_EQ(Text().toStdString(), "x [");

    // The function node lists the functions; choosing one shows its description.
    QTreeWidgetItem* functions = form.trvObject->topLevelItem(0);
    // Pressing the first top-level node fills lstPara with that manager's parts, which the
    // findItems lookup below depends on.
    form.trvObjectMouseDown(functions);
    const auto found = form.lstPara->findItems("Abs", Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    form.lstPara->setCurrentItem(found[0]);
    // Clicking the current list item shows its description in the status bar, matching the part's
    // own Description.
    form.lstParaClick();
    const TQVPart* abs = report.ExpManager->FuncManager->Find("Abs");
    EXPECT_EQ(form.StatusBar->currentMessage().toStdString(), abs->Description);
    SetText("", 0);
    // Paste inserts the chosen item at the caret; into an empty text the result starts with a
    // space.
    form.btnPasteClick();
    EXPECT_EQ(Text().toStdString(), " Abs(<数值>)");

    // A press on no node takes the top node; an empty selection takes the first item.
    form.lstPara->clear();
    // A null item stands for a press on no node; the top node becomes current and, with the list
    // emptied beforehand, row 0 is current.
    form.trvObjectMouseDown(nullptr);
    EXPECT_EQ(form.trvObject->currentItem(), functions);
    EXPECT_EQ(form.lstPara->currentRow(), 0);
}

// Four manager nodes exist at construction. FormShow adds the resource manager's node as a fifth,
// last node, only once however often it runs, and loads ExpressionText into the editor.
TEST_F(Builder, TreeHoldsTheManagersAndTheReportNamesLast) {
    EXPECT_EQ(form.trvObject->topLevelItemCount(), 4);
    form.ExpressionText = "[a]";
    form.FormShow();
    form.FormShow(); // shown again: the report's node is not added twice
    ASSERT_EQ(form.trvObject->topLevelItemCount(), 5);
    EXPECT_EQ(form.trvObject->topLevelItem(4)->text(0).toStdString(),
              report.ExpManager->ResManager->KindName());
    EXPECT_EQ(Text(), "[a]");
}

// WidenToPlaceholders takes the selection bounds by reference and returns whether it widened them
// to the innermost enclosing placeholder. In "<a<b>c>", caret 4 becomes [2,5) and caret 6 becomes
// [0,7). A caret outside any brackets, such as 0 or 1 in the sample, is left as it is.
TEST_F(Builder, ClickingInsideAPlaceholderSelectsIt) {
    struct Case {
        const char* text;
        int start, end;
        bool widened;
        int newStart, newEnd;
    };
    const QString sample = QString::fromUtf8("x <运算符> Abs(<数值>)");
    // inner is the first character inside Abs's placeholder, innerOpen its '<', inner+2 its '>',
    // so inner+3 is the end just past it.
    const int inner = sample.indexOf(QString::fromUtf8("数"));
    const int innerOpen = inner - 1;
    const Case cases[] = {
        {"x <运算符> Abs(<数值>)", inner + 1, inner + 1, true, innerOpen, inner + 3},
        {"x <运算符> Abs(<数值>)", innerOpen, inner + 1, true, innerOpen, inner + 3}, // "<数" selected
        {"x <运算符> Abs(<数值>)", 1, 1, false, 1, 1},                                // outside
        {"x <运算符> Abs(<数值>)", 0, 0, false, 0, 0},
        {"<a<b>c>", 4, 4, true, 2, 5}, // the innermost placeholder
        {"<a<b>c>", 6, 6, true, 0, 7},
    };
    for (const auto& c : cases) {
        // Copies, because the call rewrites its bounds in place.
        int start = c.start, end = c.end;
        EXPECT_EQ(TFrmExpression::WidenToPlaceholders(QString::fromUtf8(c.text), start, end), c.widened)
            << c.text << " " << c.start;
        EXPECT_EQ(start, c.newStart) << c.text << " " << c.start;
        EXPECT_EQ(end, c.newEnd) << c.text << " " << c.start;
    }
}

// On failure the first pane line carries the error prefix and the last sums up the count with zero
// warnings, and the typed text stays. Whitespace passes at once and empties the editor. Success
// replaces the text with a normalised form that compiles back to itself.
TEST_F(Builder, CompileFillsTheMessagePaneAndNormalises) {
    SetText("1 +", 3);
    EXPECT_FALSE(form.Compile());
    const QStringList pane = form.reditErrorInfo->toPlainText().split('\n');
    ASSERT_GE(pane.size(), 2);
    EXPECT_TRUE(pane.front().startsWith("错误："));
    // The static count from the last compilation is what the summary line must echo.
    const int errors = TQVCompileExp::ErrorCount();
    EXPECT_GT(errors, 0);
    EXPECT_EQ(pane.back(), QString("%1  处错误    0  处警告").arg(errors));
    EXPECT_EQ(Text(), "1 +"); // the typed text stays

    SetText("  ", 0); // an empty text passes at once, and the pane says so
    EXPECT_TRUE(form.Compile());
    EXPECT_EQ(form.reditErrorInfo->toPlainText(), "编译通过");
    EXPECT_EQ(Text(), "");

    SetText("Abs( 1+2 )", 0);
    ASSERT_TRUE(form.Compile());
    EXPECT_EQ(form.reditErrorInfo->toPlainText(), "编译通过");
    const QString normalised = Text();
    EXPECT_TRUE(form.Compile()); // the normalised text checks back to itself
    EXPECT_EQ(Text(), normalised);
}

// Each message names what could not be read: the symbol, the character, or where the text ended.
TEST_F(Builder, EveryMessageNamesWhatCouldNotBeRead) {
    const struct {
        const char* text;
        const char* first; // the pane's first line
    } cases[] = {
        {"1 +", "错误：非法符号：表达式在第3个字符后意外结束"},
        {"Abs(1) +  ", "错误：非法符号：表达式在第8个字符后意外结束"},
        {"[品名] =", "错误：非法符号：表达式在第6个字符后意外结束"},
        {"(", "错误：非法符号：表达式在第1个字符后意外结束"},
        {"1 + )", "错误：非法符号\")\""},
        {"1 + 中", "错误：非法字符\"中\""},
    };
    // The reported position ignores trailing spaces: "Abs(1) +  " is ten characters but ends after
    // the eighth.
    for (const auto& c : cases) {
        SetText(QString::fromUtf8(c.text), 0);
        EXPECT_FALSE(form.Compile()) << c.text;
        const QString pane = form.reditErrorInfo->toPlainText();
        EXPECT_EQ(pane.split('\n').front().toStdString(), c.first) << c.text;
        // No message may quote an empty symbol.
        EXPECT_FALSE(pane.contains("\"\"")) << c.text;
    }
}

// A good text is stored normalised with result 1. Whitespace stores an empty string and is still
// accepted. A bad text gives result 0, keeps ExpressionText, beeps once and shows one message.
TEST_F(Builder, OkStoresTheTrimmedNormalisedTextOrRefuses) {
    SetText("Abs( 1+2 )", 0);
    form.btnOkClick();
    EXPECT_EQ(form.result(), 1);
    EXPECT_EQ(QString::fromStdString(form.ExpressionText), Text());
    std::string again = form.ExpressionText;
    // Confirming the stored text again leaves it unchanged, so what OK stored is already
    // normalised.
    EXPECT_TRUE(QVConfirmExpression(*report.ExpManager, again));
    EXPECT_EQ(again, form.ExpressionText);

    TFrmExpression empty(report.ExpManager.get());
    empty.ExpressionText = "x";
    empty.reditExpress->setPlainText("   ");
    empty.btnOkClick();
    EXPECT_EQ(empty.result(), 1);
    EXPECT_EQ(empty.ExpressionText, "");

    TFrmExpression bad(report.ExpManager.get());
    bad.ExpressionText = "kept";
    bad.reditExpress->setPlainText("1 +");
    bad.btnOkClick();
    EXPECT_EQ(bad.result(), 0);
    EXPECT_EQ(bad.ExpressionText, "kept");
    // The ScriptedUi counts are shared by all three forms, so the single beep and message both
    // come from the bad one.
    EXPECT_EQ(ui.beeps, 1);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], "出错: 表达式不正确");
}

// The global factory is reset to null at the end so the registration made here does not reach
// other tests.
TEST_F(Builder, TheManagersOpenTheRegisteredForm) {
    QVRegisterExpressionBuilder();
    ASSERT_TRUE(QVExpressionBuilderFactory());
    auto made = QVExpressionBuilderFactory()(report.ExpManager.get());
    EXPECT_NE(dynamic_cast<TFrmExpression*>(made.get()), nullptr);
    QVSetExpressionBuilderFactory(nullptr);
}

} // namespace
