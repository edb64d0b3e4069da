#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>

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

// Picks a row by its text as a user clicks it.
void Pick(QListWidget* list, const char* text) {
    const auto found = list->findItems(QString::fromUtf8(text), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << text;
    list->setCurrentItem(found.first());
}

TEST(FontDialog, OffersTheLegacyNamesFirstAndStoresThemAsNamed) {
    TFrmFontDialog dialog;
    const char* const legacy[] = {"宋体",  "新宋体",          "仿宋",       "楷体", "黑体",
                                  "Arial", "Times New Roman", "Courier New"};
    ASSERT_GT(dialog.FamilyList->count(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(dialog.FamilyList->item(i)->text().toStdString(), legacy[i]);
    // The installed stand-ins follow, each once.
    EXPECT_EQ(dialog.FamilyList->findItems("Liberation Sans", Qt::MatchExactly).size(), 1);

    FontSpec song;
    dialog.SetFontSpec(song);
    EXPECT_EQ(dialog.FamilyList->currentItem()->text().toStdString(), "宋体");
    Pick(dialog.FamilyList, "黑体");
    EXPECT_EQ(dialog.GetFontSpec().Name, "黑体");
    Pick(dialog.FamilyList, "Liberation Mono");
    EXPECT_EQ(dialog.GetFontSpec().Name, "Liberation Mono");
    // A name the list lacks is shown as stored and kept.
    FontSpec other;
    other.Name = "Tahoma";
    dialog.SetFontSpec(other);
    EXPECT_EQ(dialog.FamilyEdit->text().toStdString(), "Tahoma");
    EXPECT_EQ(dialog.FamilyList->currentItem(), nullptr);
    EXPECT_EQ(dialog.GetFontSpec().Name, "Tahoma");
}

// Sizes shown and stored: a size left alone keeps its height exactly, one chosen becomes a
// character height; the style shown is the font's and survives a change of family.
TEST(FontDialog, SizesAndStylesAreTheFontsUntilChanged) {
    struct Case {
        int height, style;
        const char* shownSize;
        const char* shownStyle;
        const char* family; // chosen, or null
        const char* size;   // chosen, or null
        int storedHeight;
    };
    const Case cases[] = {
        {-12, 0, "9", "常规", "黑体", nullptr, -12},     // family alone: 12 px stays 12, not 13
        {-14, 0, "11", "常规", "Arial", nullptr, -14},   // 10.5 pt shows as 11, stays 14 px
        {12, fsBold, "9", "粗体", "楷体", nullptr, 12},  // a cell height stays one
        {-12, fsItalic, "9", "斜体", nullptr, "9", -12}, // the size shown picked again
        {-12, fsBold | fsItalic, "9", "粗斜体", "Arial", "10", -13},
        {-20, 0, "15", "常规", nullptr, "18", -24},
        {-12, 0, "9", "常规", nullptr, "10.5", -14},
        {0, 0, "9", "常规", nullptr, "abc", 0}, // not a size: as it was
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.height) + " " + c.shownStyle);
        TFrmFontDialog dialog;
        FontSpec font;
        font.Height = c.height;
        font.Style = c.style | fsUnderline;
        dialog.SetFontSpec(font);
        EXPECT_EQ(dialog.SizeEdit->text().toStdString(), c.shownSize);
        EXPECT_EQ(dialog.StyleList->currentItem()->text().toStdString(), c.shownStyle);
        EXPECT_TRUE(dialog.UnderlineBox->isChecked());
        EXPECT_FALSE(dialog.StrikeOutBox->isChecked());
        if (c.family)
            Pick(dialog.FamilyList, c.family);
        if (c.size) {
            dialog.SizeEdit->setText(QString::fromUtf8(c.size));
            emit dialog.SizeEdit->textEdited(dialog.SizeEdit->text());
        }
        const FontSpec chosen = dialog.GetFontSpec();
        EXPECT_EQ(chosen.Height, c.storedHeight);
        EXPECT_EQ(chosen.Style, c.style | fsUnderline);
        EXPECT_EQ(dialog.StyleList->currentItem()->text().toStdString(), c.shownStyle);
    }
    // A size picked from the list, a style and the effects changed.
    TFrmFontDialog dialog;
    dialog.SetFontSpec(FontSpec());
    Pick(dialog.SizeList, "14");
    Pick(dialog.StyleList, "粗斜体");
    dialog.StrikeOutBox->setChecked(true);
    const FontSpec chosen = dialog.GetFontSpec();
    EXPECT_EQ(chosen.Height, -19);
    EXPECT_EQ(chosen.Style, fsBold | fsItalic | fsStrikeOut);
}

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

    // Another size chosen: taken, the colour kept.
    ui.answer = [&](TFrmFontDialog& dialog) {
        Pick(dialog.SizeList, "18");
        Pick(dialog.StyleList, "常规");
        return int(QDialog::Accepted);
    };
    ASSERT_TRUE(ui.FontDialog(text));
    EXPECT_EQ(text, "宋体;255;-24;0;");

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
        Pick(dialog.FamilyList, "黑体");
        return int(QDialog::Rejected);
    };
    EXPECT_FALSE(ui.FontDialog(text));
    EXPECT_EQ(text, "Arial;1193046;-20;0;");
}

} // namespace
