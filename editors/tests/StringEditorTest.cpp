#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "editors/FrmStringEditor.h"
#include "editors/QVWidgetUiService.h"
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

TEST(WidgetUiService, FontsRoundTripThroughTheDialogsForm) {
    struct Case {
        const char* text;
    };
    const Case cases[] = {{"宋体;255;-12;0;"}, {"Arial;0;-20;15;"}, {"黑体;8421504;16;2;"}};
    for (const auto& c : cases) {
        FontSpec font;
        std::string error;
        ASSERT_TRUE(ReadFontText(c.text, font, error));
        const QFont shown = TQVWidgetUiService::FontForDialog(font);
        EXPECT_EQ(WriteFontText(TQVWidgetUiService::FontFromDialog(shown, font)), c.text);
    }
    // Another family chosen in the dialog is stored by its own name; the colour stays.
    FontSpec song;
    song.Color = 255;
    QFont mono = TQVWidgetUiService::FontForDialog(song);
    mono.setFamily("Liberation Mono");
    mono.setBold(true);
    const FontSpec chosen = TQVWidgetUiService::FontFromDialog(mono, song);
    EXPECT_EQ(chosen.Name, "Liberation Mono");
    EXPECT_EQ(chosen.Color, 255);
    EXPECT_EQ(chosen.Style, fsBold);
}

} // namespace
