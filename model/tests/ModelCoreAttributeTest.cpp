// Editor attributes as model logic: valid texts, shown texts, setting along the link chain,
// pick-list items, and what they open through the UI service.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <memory>
#include <string>
#include <vector>

#include "model/KTBand.h"
#include "model/KTReport.h"
#include "model/NVCursorHourGlass.h"
#include "model/QVPropertyContain.h"
#include "platform/Canvas.h"
#include "platform/ErrorChannel.h"
#include "platform/UiService.h"

using namespace TQVPropertyContain;

namespace {

// Answers every dialog at once and records what was asked.
struct ScriptedUi : UiService {
    // Every message box is logged as caption, colon and text, then answered with OK.
    int MessageBox(const std::string& text, const std::string& caption, int, int) override {
        messages.push_back(caption + ": " + text);
        return idOK;
    }
    // The three dialogs share one script. Each records the text it opens with in asked. An empty
    // answer acts as a cancel: it returns false and leaves the text alone. Otherwise the answer is
    // written back and true is returned.
    bool FontDialog(std::string& fontText) override {
        asked = fontText;
        if (answer.empty())
            return false;
        fontText = answer;
        return true;
    }
    bool OpenPictureDialog(std::string& fileName) override {
        asked = fileName;
        if (answer.empty())
            return false;
        fileName = answer;
        return true;
    }
    bool TextDialog(const std::string&, std::string& text) override {
        asked = text;
        if (answer.empty())
            return false;
        text = answer;
        return true;
    }
    // Caption and text of each message box shown, in order.
    std::vector<std::string> messages;
    // The text the last dialog was opened with.
    std::string asked;
    // The text the next dialog returns; empty means cancel.
    std::string answer;
};

class ModelCoreAttribute : public ::testing::Test {
protected:
    void SetUp() override {
        ErrorChannel::clear();
        // Each test starts with an empty error channel and the scripted UI installed. setUiService
        // hands back the service it replaces, and TearDown reinstalls it.
        previous = setUiService(&ui);
    }
    void TearDown() override {
        setUiService(previous);
        ErrorChannel::clear();
    }
    ScriptedUi ui;
    UiService* previous = nullptr;
};

TEST_F(ModelCoreAttribute, DefaultEditorsValidateShowAndSet) {
    TKTReport report;
    TKTDetail detail(&report);
    TQVProperty* height = detail.Properties->Find("Height");
    TQVProperty* keep = detail.Properties->Find("KeepTogether");
    TQVProperty* caption = report.Properties->Find("Caption");

    TQVPropertyAttribute* ints = height->Attribute.get();
    // The height editor accepts integer text with spaces around it but rejects inner spaces or
    // units. Invalid text passed to SetText leaves the value at 40, and GetText writes the value
    // back in decimal.
    EXPECT_EQ(ints->Flags, 0);
    EXPECT_TRUE(ints->IsValidText(" 12 "));
    EXPECT_FALSE(ints->IsValidText("1 2"));
    EXPECT_FALSE(ints->IsValidText("12mm"));
    ints->SetText(height, " 40 ");
    EXPECT_EQ(detail.GetHeight(), 40);
    ints->SetText(height, "forty");
    EXPECT_EQ(detail.GetHeight(), 40);
    EXPECT_EQ(ints->GetText(height), "40");

    TQVPropertyAttribute* bools = keep->Attribute.get();
    // This is a two-item pick list: false shows the first item, and setting the second item,
    // spaces trimmed, sets true. Text that is not an item is invalid.
    EXPECT_EQ(bools->Flags, TQVPropertyAttribute::afPickList);
    TStrings items;
    bools->GetItems(items);
    EXPECT_EQ(items, (TStrings{"否", "是"}));
    EXPECT_EQ(bools->GetText(keep), "否");
    bools->SetText(keep, " 是 ");
    EXPECT_TRUE(detail.GetKeepTogether());
    EXPECT_EQ(bools->GetText(keep), "是");
    EXPECT_FALSE(bools->IsValidText("true"));

    // The caption is stored without its surrounding spaces, and none of these steps reports an
    // error.
    caption->Attribute->SetText(caption, "  月报  ");
    EXPECT_EQ(report.GetCaption(), "月报");
    EXPECT_EQ(NVGetErrorCount(), 0);
}

TEST_F(ModelCoreAttribute, SetTextFollowsTheLinkChain) {
    TKTReport report;
    TKTDetail a(&report), b(&report), c(&report);
    TQVProperty* pa = a.Properties->Find("ForceNewPage");
    TQVProperty* pb = b.Properties->Find("ForceNewPage");
    TQVProperty* pc = c.Properties->Find("ForceNewPage");
    // This links a to b to c, so SetText on pa writes the same value to each property along the
    // chain.
    pa->Link = pb;
    pb->Link = pc;
    TQVPropertyAttribute* pick = pa->Attribute.get();
    TStrings items;
    pick->GetItems(items);
    EXPECT_EQ(items, (TStrings{"不", "节前", "节后", "节前和节后"}));
    // The chosen item's index becomes the value, so the third item gives 2.
    pick->SetText(pa, "节后");
    EXPECT_EQ(a.GetForceNewPage(), 2);
    EXPECT_EQ(b.GetForceNewPage(), 2);
    EXPECT_EQ(c.GetForceNewPage(), 2);
    pick->SetText(pa, "sometimes"); // not an item: nothing changes
    EXPECT_EQ(c.GetForceNewPage(), 2);
    EXPECT_EQ(pick->GetText(pa), "节后");
    // A value with no item is shown as its decimal number.
    a.SetForceNewPage(17);
    EXPECT_EQ(pick->GetText(pa), "17");

    // Colours: names of the list, hexadecimal for the rest, set along the chain too.
    TQVProperty* ca = a.Properties->Find("BackColor");
    TQVProperty* cb = b.Properties->Find("BackColor");
    ca->Link = cb;
    TQVPropertyAttribute* colors = ca->Attribute.get();
    EXPECT_EQ(colors->Flags, TQVPropertyAttribute::afPickList | TQVPropertyAttribute::afOwnerDraw);
    EXPECT_EQ(colors->GetText(ca), "clWhite");
    colors->SetText(ca, "clRed");
    // Setting clRed stores 0x0000FF, with red in the low byte, on the linked b as well.
    EXPECT_EQ(b.GetBackColor(), 0x0000FF);
    a.SetBackColor(0x123456);
    // Colours without a name are shown as $00 followed by six hex digits, and that form parses
    // back: "$00ABCDEF" gives 0xABCDEF.
    EXPECT_EQ(colors->GetText(ca), "$00123456");
    colors->SetText(ca, "$00ABCDEF");
    EXPECT_EQ(b.GetBackColor(), 0xABCDEF);
    EXPECT_FALSE(colors->IsValidText("reddish"));
    EXPECT_EQ(TQVColorProPickBox::ColorToText(static_cast<int>(0x80000008u)), "clWindowText");
}

TEST_F(ModelCoreAttribute, NameEditorRefusesATakenName) {
    TKTReport report;
    TKTDetail detail(&report);
    TKTReportHeader header(&report);
    TQVProperty* name = detail.Properties->Find("Name");
    TQVPropertyAttribute* editor = name->Attribute.get();

    // The trimmed name matches an object already in the report, so one error message box is shown
    // and the name stays Detail.
    editor->SetText(name, " reportheader ");
    EXPECT_EQ(detail.GetName(), "Detail");
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], "出错: 对象名\"reportheader\"已经存在!");

    editor->SetText(name, " DETAIL "); // its own name in other case: accepted without the check
    EXPECT_EQ(detail.GetName(), "DETAIL");
    editor->SetText(name, "Rows");
    EXPECT_EQ(detail.GetName(), "Rows");
    // Renames that clash with nothing raise no message, so the count stays 1. IsValidText applies
    // the same check, refusing "Report1" and accepting "Free".
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_FALSE(editor->IsValidText("Report1"));
    EXPECT_TRUE(editor->IsValidText("Free"));
}

TEST_F(ModelCoreAttribute, DialogButtonsWriteOnlyWhenConfirmed) {
    TKTReport report;
    TQVProperty* description = report.Properties->Find("Description");
    report.SetDescription("old");
    ui.answer = "";
    // With an empty scripted answer the text dialog is cancelled. CustomClick returns false and
    // the description is untouched, though the dialog was opened with "old".
    EXPECT_FALSE(description->Attribute->CustomClick(description));
    EXPECT_EQ(ui.asked, "old");
    EXPECT_EQ(report.GetDescription(), "old");
    ui.answer = "line 1\nline 2";
    // A confirmed answer, line breaks included, is stored as it is.
    EXPECT_TRUE(description->Attribute->CustomClick(description));
    EXPECT_EQ(report.GetDescription(), "line 1\nline 2");

    // Font and picture buttons work on any text property; chain included.
    TKTDetail a(&report), b(&report);
    TQVProperty* pa = a.Properties->Find("Name");
    TQVProperty* pb = b.Properties->Find("Name");
    pa->Link = pb;
    TQVFontProButton font;
    // The font button shows a fixed label instead of the value and is read-only with a button. It
    // writes a confirmed font text through pa's chain to b.
    EXPECT_EQ(font.Flags, TQVPropertyAttribute::afButton | TQVPropertyAttribute::afReadOnly);
    EXPECT_EQ(font.GetText(pa), "[字体属性]");
    ui.answer = "黑体;0;-16;1;";
    EXPECT_TRUE(font.CustomClick(pa));
    EXPECT_EQ(a.GetName(), "黑体;0;-16;1;");
    EXPECT_EQ(b.GetName(), "黑体;0;-16;1;");
    // The picture button does the same with a file name.
    TQVPicFileProButton picture;
    ui.answer = "/tmp/logo.bmp";
    EXPECT_TRUE(picture.CustomClick(pa));
    EXPECT_EQ(b.GetName(), "/tmp/logo.bmp");
}

TEST_F(ModelCoreAttribute, FieldListsLoadFieldsUnderAnHourGlass) {
    TKTReport report;
    int depthDuringLoad = -1;
    // The handler runs while GetItems loads the fields. It records the hour-glass depth and adds
    // two fields.
    report.OnGetFields = [&](TKTReport* r) {
        depthDuringLoad = TNVCursorHourGlass::Depth();
        for (const char* n : {"ID", "金额"}) {
            auto* f = new _QVFieldXch;
            f->Name = n;
            r->Fields->Add(f);
        }
    };
    TQVFieldProPickBoxAndButton fields(&report);
    EXPECT_EQ(fields.Flags, TQVPropertyAttribute::afPickListButton);
    TStrings items;
    fields.GetItems(items);
    // Field items are the field names in square brackets. The hour glass is held once during the
    // load and released afterwards.
    EXPECT_EQ(items, (TStrings{"[ID]", "[金额]"}));
    EXPECT_EQ(depthDuringLoad, 1);
    EXPECT_EQ(TNVCursorHourGlass::Depth(), 0);

    TQVCaptionProPickBox captions(&report);
    items.clear();
    // The caption list gives the same names without brackets.
    captions.GetItems(items);
    EXPECT_EQ(items, (TStrings{"ID", "金额"}));

    // The data-source button passes the report's answer on.
    TQVDataSourceProButton source(&report);
    // The handler reports an error instead of choosing, and CustomClick returns false.
    report.OnSelectObject = [](TKTReport*) { NVError("cancelled by driver", "driver", 1); };
    EXPECT_FALSE(source.CustomClick(nullptr));
}

} // namespace

namespace {

TEST(ModelCoreUiService, DefaultServiceAnswersCancelledAndCanBeRestored) {
    // This is the service in use when nothing is installed. Every message answers idCancelled and
    // every dialog reports false, leaving its text unchanged.
    UiService& fallback = uiService();
    std::string text = "kept";
    EXPECT_EQ(fallback.MessageBox("m", "c"), UiService::idCancelled);
    EXPECT_FALSE(fallback.InputBox("c", "p", text));
    EXPECT_FALSE(fallback.FontDialog(text));
    EXPECT_FALSE(fallback.TextDialog("c", text));
    EXPECT_EQ(text, "kept");

    // Without a service a button changes nothing.
    TKTReport report;
    TQVProperty* description = report.Properties->Find("Description");
    // The description button gets false from the fallback dialog and returns false.
    EXPECT_FALSE(description->Attribute->CustomClick(description));

    ScriptedUi scripted;
    // setUiService returns the service it replaces, and passing nullptr brings the fallback back.
    EXPECT_EQ(setUiService(&scripted), &fallback);
    EXPECT_EQ(&uiService(), &scripted);
    EXPECT_EQ(setUiService(nullptr), &scripted);
    EXPECT_EQ(&uiService(), &fallback);
}

} // namespace

namespace {

TEST(ModelCoreColorList, ItemIsAFramedSwatchBeforeItsName) {
    // Text drawing needs a QGuiApplication, so one is made only if none exists and is destroyed at
    // the end of the test.
    int argc = 0;
    std::unique_ptr<QGuiApplication> app;
    if (!QGuiApplication::instance())
        app = std::make_unique<QGuiApplication>(argc, nullptr);
    QImage image(120, 16, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter is closed at the end of the block, before the pixels are read.
        QPainter painter(&image);
        Canvas canvas(&painter);
        canvas.SetBrushColor(clSilver);
        TStrings items;
        TQVColorProPickBox colors;
        colors.GetItems(items);
        ASSERT_EQ(items[9], "clRed");
        // This draws the tenth item, clRed, into a 120 by 16 row with a silver brush, not
        // selected.
        colors.DrawItem(canvas, items[9], TRect(0, 0, 120, 16), false);
    }
    // Masking with 0xFFFFFF drops each pixel's alpha byte. The row is filled in the canvas brush,
    // a black frame sits at (1, 1), the swatch is red in RGB, and x = 18 falls in the silver gap.
    EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, 0xC0C0C0u);  // the row in the canvas brush
    EXPECT_EQ(image.pixel(1, 1) & 0xFFFFFF, 0x000000u);  // frame of a light colour
    EXPECT_EQ(image.pixel(8, 8) & 0xFFFFFF, 0xFF0000u);  // red swatch (RGB)
    EXPECT_EQ(image.pixel(18, 8) & 0xFFFFFF, 0xC0C0C0u); // the 5-pixel gap
    bool text = false;
    // Any pixel that is not silver from x = 21 onward is taken as the name's text.
    for (int x = 21; x < 120 && !text; ++x)
        for (int y = 0; y < 16 && !text; ++y)
            text = (image.pixel(x, y) & 0xFFFFFF) != 0xC0C0C0u;
    EXPECT_TRUE(text);
}

} // namespace
