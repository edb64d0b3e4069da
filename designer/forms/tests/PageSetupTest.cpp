/*
 * Tests the page-setup dialog against a fixed printer catalogue installed for each test. It checks
 * how stored paper settings are shown and read back, how paper forms are matched by size in either
 * orientation, how typed sizes, margins and columns are rejected, and what OK refuses. The
 * PageSetup fixture swaps the global catalogue in its member initialiser and restores the previous
 * one in its destructor. Sizes and margins are stored in thousandths of a millimetre and shown in
 * millimetres, so 215900 appears as 215.9.
 */
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "designer/forms/FrmPageSetup.h"
#include "designer/forms/tests/ScriptedUi.h"
#include "editors/tests/WidgetTestEnvironment.h"

namespace {

// Two printers: one with A4 (and its rotated twin) and Letter, one without any form.
struct FixedCatalogue : TQVPrinterCatalogue {
    // Office has three forms, one of them a rotated twin of A4; Label has none, which drives the
    // refusal case.
    TStrings Printers() const override { return {"Office", "Label"}; }
    std::vector<TQVPaperForm> Forms(const std::string& printer) const override {
        if (printer == "Office")
            return {{"A4", 210000, 297000}, {"A4 Rotated", 297000, 210000}, {"Letter", 215900, 279400}};
        return {};
    }
};

// The margins are 20 mm left and right and 25 mm top and bottom, as the dialog's edits show them.
_KTPapeSet Settings(const std::string& printer, const std::string& paper, int width, int height) {
    _KTPapeSet s;
    s.PrinterName = printer;
    s.PaperType = paper;
    s.PapeSize = {width, height};
    s.PapeGap = TRect(20000, 25000, 20000, 25000);
    return s;
}

struct PageSetup : ::testing::Test {
    ScriptedUi ui;
    FixedCatalogue catalogue;
    // Initialised after catalogue, so the catalogue is installed before any form exists; the
    // returned catalogue is kept for the destructor.
    TQVPrinterCatalogue* previous = QVSetPrinterCatalogue(&catalogue);
    std::unique_ptr<TFrmPageSetup> form;

    ~PageSetup() override { QVSetPrinterCatalogue(previous); }

    // Each Open replaces the form, destroying the previous one and filling a new one from
    // settings.
    void Open(const _KTPapeSet& settings) {
        form = std::make_unique<TFrmPageSetup>();
        form->SetPapeSet(settings);
    }
    // The user's typing over the whole text, key by key.
    static void Type(QLineEdit* edit, const QString& text) {
        // Typing key by key runs the edit's handlers on every prefix, as a user's typing would.
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    std::string Paper() const { return form->cmbPaperType->currentText().toStdString(); }
    std::vector<std::string> PaperTypes() const {
        std::vector<std::string> types;
        for (int i = 0; i < form->cmbPaperType->count(); ++i)
            types.push_back(form->cmbPaperType->itemText(i).toStdString());
        return types;
    }
};

// A landscape Letter page. The paper list leaves out rotated twins and ends with the custom entry,
// and reading back returns the stored size and margins with no message shown.
TEST_F(PageSetup, FillingShowsTheStoredValuesAndChangesNone) {
    const _KTPapeSet stored = Settings("Office", "Letter", 279400, 215900); // landscape
    Open(stored);
    EXPECT_EQ(form->cmbPrinters->currentText(), "Office");
    EXPECT_EQ(form->cmbPrinters->itemText(form->cmbPrinters->count() - 1), "自定义");
    EXPECT_EQ(PaperTypes(), (std::vector<std::string>{"A4", "Letter", "自定义"})); // never "A4 Rotated"
    EXPECT_EQ(Paper(), "Letter");
    EXPECT_TRUE(form->rdbH->isChecked());
    EXPECT_EQ(form->edtPaperWidth->text(), "279.4");
    EXPECT_EQ(form->edtPaperHeight->text(), "215.9");
    EXPECT_EQ(form->edtTop->text(), "25");
    EXPECT_EQ(form->edtLeft->text(), "20");
    EXPECT_FALSE(form->GroupBox4->isEnabled());
    const _KTPapeSet back = form->GetPapeSet();
    EXPECT_EQ(back.PapeSize, stored.PapeSize);
    EXPECT_EQ(back.PapeGap, stored.PapeGap);
    EXPECT_EQ(back.PaperType, "Letter");
    EXPECT_TRUE(ui.messages.empty());
}

// A paper name the forms lack is matched by size in either orientation, or else becomes custom. An
// unknown printer shows custom for both printer and paper. The stored size is always returned
// unchanged, and a square page counts as landscape because the check is width >= height.
TEST_F(PageSetup, AStoredPaperTheFormsLackIsFoundBySizeOrIsCustom) {
    struct Case {
        const char* printer;
        const char* paper;
        int width, height;
        const char* shownPrinter;
        const char* shownPaper;
    };
    const Case cases[] = {
        {"Office", "Some A4", 210000, 297000, "Office", "A4"},
        {"Office", "Some A4", 297000, 210000, "Office", "A4"}, // landscape
        {"Office", "Odd", 100000, 100000, "Office", "自定义"},
        {"Gone", "A4", 215900, 279400, "自定义", "自定义"}, // the printer is no longer installed
    };
    for (const auto& c : cases) {
        Open(Settings(c.printer, c.paper, c.width, c.height));
        EXPECT_EQ(form->cmbPrinters->currentText().toStdString(), c.shownPrinter) << c.paper;
        EXPECT_EQ(Paper(), c.shownPaper) << c.paper;
        const _KTPapeSet back = form->GetPapeSet();
        EXPECT_EQ(back.PapeSize, (TSize{c.width, c.height})) << c.paper; // the size is kept
        EXPECT_EQ(back.PaperType, c.shownPaper);
        EXPECT_EQ(form->rdbH->isChecked(), c.width >= c.height); // portrait only when narrower
    }
}

// Each width and height pair selects the form of that size: 297 by 210 finds A4 in landscape, and
// 100 by 100 finds none.
TEST_F(PageSetup, TypedSizesSelectTheMatchingForm) {
    Open(Settings("Office", "A4", 210000, 297000));
    struct Case {
        const char* width;
        const char* height;
        const char* paper;
    };
    const Case cases[] = {
        {"100", "100", "自定义"},
        {"210", "297", "A4"},
        {"297", "210", "A4"},
        {"215.9", "279.4", "Letter"},
    };
    for (const auto& c : cases) {
        Type(form->edtPaperWidth, c.width);
        Type(form->edtPaperHeight, c.height);
        EXPECT_EQ(Paper(), c.paper) << c.width << " x " << c.height;
    }
    // The last pair, 215.9 by 279.4 mm, reads back as 215900 by 279400.
    EXPECT_EQ(form->GetPapeSet().PapeSize, (TSize{215900, 279400}));
}

// A rejected text restores the exact stored size with the cursor at its end; 5 is the length of
// "215.9". Zero is rejected too.
TEST_F(PageSetup, ARejectedSizeTextRestoresTheExactStoredSize) {
    Open(Settings("Office", "Letter", 215900, 279400));
    Type(form->edtPaperWidth, "x");
    EXPECT_EQ(form->edtPaperWidth->text(), "215.9");
    EXPECT_EQ(form->edtPaperWidth->cursorPosition(), 5);
    Type(form->edtPaperHeight, "0");
    EXPECT_EQ(form->edtPaperHeight->text(), "279.4");
    EXPECT_EQ(form->GetPapeSet().PapeSize, (TSize{215900, 279400}));
    EXPECT_EQ(Paper(), "Letter");
}

// Choosing a printer with no forms shows one message and reverts to Office. Orientation, paper and
// size are kept, and the form table keeps Office's two unrotated forms, so typed sizes still
// match.
TEST_F(PageSetup, APrinterWithoutFormsIsRefusedAndNothingChanges) {
    Open(Settings("Office", "Letter", 279400, 215900));
    form->cmbPrinters->setCurrentIndex(form->cmbPrinters->findText("Label"));
    form->cmbPrintersChange();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], ": 没有找到相对应的打印机所支持的纸型");
    EXPECT_EQ(form->cmbPrinters->currentText(), "Office");
    EXPECT_TRUE(form->rdbH->isChecked()); // landscape stays
    EXPECT_EQ(Paper(), "Letter");
    EXPECT_EQ(form->PaperForms.size(), 2u); // the form table is kept
    EXPECT_EQ(form->GetPapeSet().PapeSize, (TSize{279400, 215900}));
    Type(form->edtPaperWidth, "297"); // typed sizes still find the printer's forms
    Type(form->edtPaperHeight, "210");
    EXPECT_EQ(Paper(), "A4");
}

// Leaving a custom printer for Office picks the first form, A4, in portrait. The landscape button
// swaps width and height, and choosing a paper type while landscape returns to portrait at that
// paper's size.
TEST_F(PageSetup, PrintersAndPaperTypesSetTheSizeInPortrait) {
    Open(Settings("Gone", "x", 297000, 210000));
    form->cmbPrinters->setCurrentIndex(form->cmbPrinters->findText("Office"));
    form->cmbPrintersChange();
    EXPECT_EQ(Paper(), "A4");
    EXPECT_TRUE(form->rdbV->isChecked());
    EXPECT_EQ(form->GetPapeSet().PapeSize, (TSize{210000, 297000}));

    form->rdbH->click();
    EXPECT_FALSE(form->Portrait);
    EXPECT_EQ(form->edtPaperWidth->text(), "297");
    EXPECT_EQ(form->GetPapeSet().PapeSize, (TSize{297000, 210000}));
    form->cmbPaperType->setCurrentIndex(1); // Letter, chosen while landscape: portrait again
    form->cmbPaperTypeChange();
    EXPECT_TRUE(form->rdbV->isChecked());
    EXPECT_EQ(form->edtPaperWidth->text(), "215.9");
    EXPECT_EQ(form->GetPapeSet().PapeSize, (TSize{215900, 279400}));

    // The custom printer offers only the custom paper, and its name is what is stored.
    form->cmbPrinters->setCurrentIndex(form->cmbPrinters->findText("自定义"));
    form->cmbPrintersChange();
    EXPECT_EQ(PaperTypes(), (std::vector<std::string>{"自定义"}));
    EXPECT_EQ(form->GetPapeSet().PrinterName, "自定义");
}

// On A4's 297 mm height, 150 plus 150 leaves no room and the bottom edit is named. With 160 and
// 140 the larger top is named, and 148 plus 148 leaves 1 mm and is accepted.
TEST_F(PageSetup, MarginsMustLeaveRoomOnThePage) {
    Open(Settings("Office", "A4", 210000, 297000));
    struct Case {
        const char* top;
        const char* bottom;
        bool accepted;
        const char* culprit;
    };
    const Case cases[] = {
        {"150", "150", false, "edtBottom"}, // equal: the bottom one is named
        {"160", "140", false, "edtTop"},
        {"148", "148", true, ""},
    };
    for (const auto& c : cases) {
        Type(form->edtTop, c.top);
        Type(form->edtBottom, c.bottom);
        std::string message;
        QLineEdit* culprit = nullptr;
        EXPECT_EQ(form->ValidateMargins(message, culprit), c.accepted) << c.top;
        if (!c.accepted) {
            EXPECT_EQ(message, "页边距重叠，\n请输入不同的页边距值。");
            EXPECT_EQ(culprit->objectName().toStdString(), c.culprit);
        }
    }
    EXPECT_EQ(form->GetPapeSet().PapeGap.Top, 148000);

    // A negative or broken margin reverts to the stored 20. Then 105 plus 105 fills A4's 210 mm
    // width, so leaving the margins tab fails and the dialog stays on tab 0.
    Type(form->edtLeft, "-"); // a negative or broken margin gives way to the stored one
    EXPECT_EQ(form->edtLeft->text(), "20");
    Type(form->edtLeft, "105");
    Type(form->edtRight, "105");
    form->PageControl->setCurrentIndex(0);
    form->PageControl->setCurrentIndex(2); // leaving the margins tab is refused
    EXPECT_EQ(form->PageControl->currentIndex(), 0);
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back(), "输入错误: 页边距重叠，\n请输入不同的页边距值。");
}

// Zero margins leave only the size checks. A width under 20 mm is refused with result 0 and the
// dialog on tab 1, then the height is checked the same way. Exactly 20 by 20 is accepted and
// stored as custom paper.
TEST_F(PageSetup, OkRefusesPapersUnderTwentyMillimetres) {
    Open(Settings("Office", "A4", 210000, 297000));
    Type(form->edtTop, "0");
    Type(form->edtBottom, "0");
    Type(form->edtLeft, "0");
    Type(form->edtRight, "0");
    Type(form->edtPaperWidth, "19.9");
    form->btnOkClick();
    EXPECT_EQ(form->result(), 0);
    EXPECT_EQ(ui.messages.back(), "输入错误: 纸的宽度不能小于20毫米");
    EXPECT_EQ(form->PageControl->currentIndex(), 1);
    Type(form->edtPaperWidth, "20");
    Type(form->edtPaperHeight, "19");
    form->btnOkClick();
    EXPECT_EQ(ui.messages.back(), "输入错误: 纸的高度不能小于20毫米");
    Type(form->edtPaperHeight, "20");
    form->btnOkClick();
    EXPECT_EQ(form->result(), 1);
    EXPECT_EQ(form->GetPapeSet().PapeSize, (TSize{20000, 20000}));
    EXPECT_EQ(form->GetPapeSet().PaperType, "自定义");
}

// What the print engine refuses is refused here: paper over 10,000 mm, and columns beyond
// 1,000 or beyond what fits at 1 mm each.
TEST_F(PageSetup, OkRefusesWhatTheEngineDoesNotTake) {
    // Width and height over 10000 mm are refused. A column count over 1000 is refused with the
    // dialog on tab 2.
    Open(Settings("Office", "A4", 210000, 297000));
    Type(form->edtPaperWidth, "10000.5");
    form->btnOkClick();
    EXPECT_EQ(form->result(), 0);
    EXPECT_EQ(ui.messages.back(), "输入错误: 纸的宽度不能大于10000毫米");
    Type(form->edtPaperWidth, "10000");
    Type(form->edtPaperHeight, "20000");
    form->btnOkClick();
    EXPECT_EQ(ui.messages.back(), "输入错误: 纸的高度不能大于10000毫米");
    Type(form->edtPaperHeight, "297");
    Type(form->ledtCols, "1001");
    form->btnOkClick();
    EXPECT_EQ(ui.messages.back(), "输入错误: 列数不能超过1000列（每列至少1毫米，最多1000列）");
    EXPECT_EQ(form->PageControl->currentIndex(), 2);
    // A 210 mm page less 20 mm on each side leaves 170 mm, so at 1 mm a column at most 170 columns
    // fit: 171 is refused and 170 accepted.
    Type(form->edtPaperWidth, "210");
    Type(form->edtLeft, "20");
    Type(form->edtRight, "20");
    Type(form->ledtCols, "171");
    form->btnOkClick();
    EXPECT_EQ(ui.messages.back(), "输入错误: 列数不能超过170列（每列至少1毫米，最多1000列）");
    Type(form->ledtCols, "170");
    form->btnOkClick();
    EXPECT_EQ(form->result(), 1);
    EXPECT_EQ(form->GetPapeSet().Cols, 170);
}

TEST_F(PageSetup, ColumnsAndTheirLayout) {
    Open(Settings("Office", "A4", 210000, 297000));
    // Zero, a letter or a lone minus reverts the column count to 1, and the layout group stays
    // disabled for a single column.
    for (const char* bad : {"0", "a", "-"}) {
        Type(form->ledtCols, bad);
        EXPECT_EQ(form->ledtCols->text(), "1") << bad;
        EXPECT_FALSE(form->GroupBox4->isEnabled());
    }
    Type(form->ledtCols, "3");
    EXPECT_TRUE(form->GroupBox4->isEnabled());
    // First-row layout is stored as Layout 1, and a top margin of 10 mm is stored as 10000.
    form->rdFirstRow->setChecked(true);
    Type(form->edtTop, "10");
    form->btnOkClick();
    ASSERT_EQ(form->result(), 1);
    const _KTPapeSet back = form->GetPapeSet();
    EXPECT_EQ(back.Cols, 3);
    EXPECT_EQ(back.Layout, 1);
    EXPECT_EQ(back.PapeGap.Top, 10000);
}

} // namespace
