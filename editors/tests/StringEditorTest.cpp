/*
 * Checks that TFrmStringEditor keeps text with a line break and outer spaces unchanged, makes
 * btnOk the default button, and sets the dialog result to Accepted or Rejected as btnOk or
 * btnCancel is clicked.
 */
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "editors/FrmStringEditor.h"
#include "editors/tests/WidgetTestEnvironment.h"

namespace {

TEST(StringEditor, KeepsMultiLineTextAndClosesWithItsButtons) {
    TFrmStringEditor editor;
    EXPECT_EQ(editor.objectName(), "FrmStringEditor");
    EXPECT_EQ(editor.windowTitle(), "文本编辑器");
    editor.SetText("第一行\n second line ");
    EXPECT_EQ(editor.Text(), "第一行\n second line ");
    EXPECT_TRUE(editor.btnOk->isDefault());
    editor.btnOk->click();
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    editor.btnCancel->click();
    EXPECT_EQ(editor.result(), QDialog::Rejected);
}

} // namespace
