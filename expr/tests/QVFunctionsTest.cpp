/*
 * Tests the lenient value conversions, the semicolon-separated font text, the message box wrapper
 * and the printer list. The fixture empties the error channel before and after each test, so the
 * error counts and records a test checks come only from the calls in that test.
 */
#include "expr/QVFunctions.h"
#include "expr/QVFontText.h"
#include "platform/ErrorChannel.h"
#include "platform/UiService.h"

#include <gtest/gtest.h>

namespace {

class QVFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override { ErrorChannel::clear(); }
    void TearDown() override { ErrorChannel::clear(); }
};

TEST_F(QVFunctionsTest, LenientConversionsNeverRaise) {
    // A default-constructed Variant and Variant::null() are both blank, and each converts to an
    // empty string, 0, 0.0 or false without reporting an error.
    for (const Variant& blank : {Variant(), Variant::null()}) {
        EXPECT_EQ(QVVarToStr(blank), "");
        EXPECT_EQ(QVVarToInt(blank), 0);
        EXPECT_EQ(QVVarToDouble(blank), 0.0);
        EXPECT_FALSE(QVVarToBool(blank));
    }
    EXPECT_EQ(NVGetErrorCount(), 0);

    // Halves round to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
    EXPECT_EQ(QVVarToInt(Variant(2.5)), 2);
    EXPECT_EQ(QVVarToInt(Variant(3.5)), 4);
    EXPECT_EQ(QVVarToDouble(Variant("1.25")), 1.25);
    EXPECT_EQ(QVVarToStr(Variant(7)), "7");
    EXPECT_TRUE(QVVarToBool(Variant(1)));
    EXPECT_EQ(NVGetErrorCount(), 0);

    // Text that cannot be read as a number still yields 0, but each failed conversion adds its own
    // record. After the three failures the list holds three records.
    EXPECT_EQ(QVVarToInt(Variant("abc")), 0);
    std::vector<ErrorRecord> records = ErrorChannel::records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].source, "QVFunctions");
    EXPECT_EQ(records[0].line, 465);
    EXPECT_FALSE(records[0].message.empty());

    EXPECT_EQ(QVVarToDouble(Variant("x")), 0.0);
    EXPECT_FALSE(QVVarToBool(Variant("x")));
    records = ErrorChannel::records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].line, 478);
    EXPECT_EQ(records[2].line, 491);
}

TEST_F(QVFunctionsTest, FontTextRoundTrip) {
    FontSpec font;
    font.Name = "Arial";
    font.Color = 255;
    font.Height = -16;
    font.Style = fsBold | fsItalic;
    // The text form is name;color;height;style; with a trailing separator, and fsBold|fsItalic is
    // written as 3.
    EXPECT_EQ(QVFontToStr(font), "Arial;255;-16;3;");

    FontSpec read;
    EXPECT_TRUE(QVStrToFont("Arial;255;-16;3;", read));
    EXPECT_EQ(read, font);

    EXPECT_TRUE(QVStrToFont("宋体;-2147483640;-12;0;", read));
    EXPECT_EQ(read.Name, "宋体");
    EXPECT_EQ(read.Color, clWindowText);
    EXPECT_EQ(read.Height, -12);
    EXPECT_EQ(read.Style, 0);

    // Text after the fourth field is ignored, and a style of 31 reads back as 15, keeping only the
    // low four bits.
    EXPECT_TRUE(QVStrToFont("A;1;2;31;trailing;text", read));
    EXPECT_EQ(read.Style, 15);
    EXPECT_EQ(NVGetErrorCount(), 0);
}

TEST_F(QVFunctionsTest, BadFontTextKeepsTheFont) {
    FontSpec font;
    font.Name = "Arial";
    const FontSpec before = font;
    // A non-numeric color, too few fields and a non-numeric height each make the read fail. The
    // font is left untouched and exactly one error is reported.
    for (const char* text : {"Arial;red;-16;0;", "Arial;1;2", "X;1;high;0;"}) {
        ErrorChannel::clear();
        EXPECT_FALSE(QVStrToFont(text, font)) << text;
        EXPECT_EQ(font, before) << text;
        EXPECT_EQ(NVGetErrorCount(), 1) << text;
    }
    // Empty text counts as success and changes nothing.
    EXPECT_TRUE(QVStrToFont("", font));
    EXPECT_EQ(font, before);
}

// Joins every argument it receives with slashes into seen, so one string comparison checks them
// all, and it always answers idYes.
class RecordingUi : public UiService {
public:
    int MessageBox(const std::string& text, const std::string& caption, int buttons, int icon) override {
        seen = text + "/" + caption + "/" + std::to_string(buttons) + "/" + std::to_string(icon);
        return idYes;
    }
    std::string seen;
};

TEST_F(QVFunctionsTest, MessageBoxFallsBackToTheApplicationTitle) {
    RecordingUi ui;
    UiService* previous = setUiService(&ui);
    // The flags 0x24 reach the service split in two: 0x24 & 0x0F gives 4 buttons and 0x24 & 0xF0
    // gives icon 32. The empty caption is replaced by the application title.
    EXPECT_EQ(QVMessageBox("保存吗?", "", 0x24), UiService::idYes);
    EXPECT_EQ(ui.seen, "保存吗?/" + QVApplicationTitle() + "/4/32");
    QVMessageBox("x", "出错", 0);
    EXPECT_EQ(ui.seen, "x/出错/0/0");
    // Restores the previous service, so later tests do not keep talking to this recorder.
    setUiService(previous);
}

TEST_F(QVFunctionsTest, PrintersAreAppended) {
    // The printers are appended after the entries already in the list, so "first" stays at the
    // front.
    TStrings list{"first"};
    QVGetPrinters(list);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front(), "first");
}

} // namespace
