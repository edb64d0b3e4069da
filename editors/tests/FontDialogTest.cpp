#include <QFontDialog>
#include <QImage>

#include <gtest/gtest.h>

#include "editors/FrmFontDialog.h"
#include "editors/QVColorList.h"
#include "editors/QVWidgetUiService.h"
#include "editors/tests/WidgetTestEnvironment.h"

namespace {

// The widget service's font dialog, answered in place of the user by a script.
struct AnsweringService : TQVWidgetUiService {
    std::function<int(TFrmFontDialog&)> answer;
    int ExecModal(QDialog& dialog) override {
        auto* font = dynamic_cast<TFrmFontDialog*>(&dialog);
        return font && answer ? answer(*font) : int(QDialog::Rejected);
    }
};

TEST(FontDialog, EditsTheColourOfTheFontText) {
    AnsweringService ui;
    TColor preset = 0;
    ui.answer = [&](TFrmFontDialog& dialog) {
        preset = dialog.ColorList->GetSelected();
        const QString dir = qEnvironmentVariable("QV_SHOT_DIR");
        if (!dir.isEmpty()) {
            dialog.show();
            dialog.grab().save(dir + "/FontDialog.png");
        }
        dialog.ColorList->SetSelected(clRed);
        return int(QDialog::Accepted);
    };
    std::string text = "宋体;-2147483640;-12;1;";
    ASSERT_TRUE(ui.FontDialog(text));
    EXPECT_EQ(preset, clWindowText);
    EXPECT_EQ(text, "宋体;255;-12;1;"); // family, size and style as they were, the colour chosen

    // Another size chosen in the chooser: taken, the colour kept.
    ui.answer = [&](TFrmFontDialog& dialog) {
        QFont bigger = dialog.FontChooser->currentFont();
        bigger.setPointSizeF(18);
        dialog.FontChooser->setCurrentFont(bigger);
        return int(QDialog::Accepted);
    };
    ASSERT_TRUE(ui.FontDialog(text));
    EXPECT_EQ(text, "宋体;255;-25;0;");

    // A colour the list does not name is kept when left alone; a cancel changes nothing.
    ui.answer = [&](TFrmFontDialog& dialog) {
        preset = dialog.ColorList->GetSelected();
        return int(QDialog::Accepted);
    };
    text = "Arial;1193046;-20;0;";
    ASSERT_TRUE(ui.FontDialog(text));
    EXPECT_EQ(preset, 1193046);
    EXPECT_EQ(text, "Arial;1193046;-20;0;");
    ui.answer = [&](TFrmFontDialog& dialog) {
        dialog.ColorList->SetSelected(clBlue);
        return int(QDialog::Rejected);
    };
    EXPECT_FALSE(ui.FontDialog(text));
    EXPECT_EQ(text, "Arial;1193046;-20;0;");
}

} // namespace
