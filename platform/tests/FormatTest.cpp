/*
 * Checks the number and date text routines against fixed expected strings. FloatToStr and
 * SingleToStr write general form, TryStrToFloat and StrToFloat accept only a whole trimmed number,
 * and FormatFloat and FormatDateTime expand pictures. The Within variants must stop at a byte
 * bound and report whether the whole text fit. Each table test loops over its cases and streams
 * the input after the expectation, so a failure names the case that broke.
 */
#include "platform/Format.h"
#include "platform/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// General form keeps 15 significant digits for a double. 1.0/3.0 stops after fifteen 3s. 1e14 has
// 15 digits and stays fixed, while 1e15 has 16 and switches to exponent form. At the small end
// 1e-5 stays fixed and 1e-6 goes to exponent form. Negative zero prints without a sign.
TEST(FormatTest, FloatToStrGeneralForm) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {0.1 + 0.2, "0.3"},
        {1e-5, "0.00001"},
        {1.5e-5, "0.000015"},
        {1e-6, "1E-6"},
        {1.5e-10, "1.5E-10"},
        {1e14, "100000000000000"},
        {1e15, "1E15"},
        {123456789012345678.0, "1.23456789012346E17"},
        {-2.5, "-2.5"},
        {100.0, "100"},
        {1234.5678, "1234.5678"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {std::nan(""), "NAN"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStr(c.value), c.text) << c.value;
    // Singles keep 7 significant digits: 1.0f/3.0f stops after seven 3s, and 16777216 has 8
    // integer digits, so it becomes 1.677722E7, rounded at the seventh digit.
    EXPECT_EQ(SingleToStr(0.1f), "0.1");
    EXPECT_EQ(SingleToStr(1.0f / 3.0f), "0.3333333");
    EXPECT_EQ(SingleToStr(16777216.0f), "1.677722E7");
}

// Whitespace is trimmed from both ends, but any other character around or inside the number fails.
// An underflow such as 1e-400 is accepted as 0, while an overflow such as 1e999 is refused. inf,
// nan, hex, a bare sign, a bare point and a dangling exponent are all refused.
TEST(FormatTest, StrToFloatAcceptsOnlyPlainNumbers) {
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"12", true, 12},    {" -1.5 ", true, -1.5}, {"+3", true, 3},         {".5", true, 0.5},
        {"5.", true, 5},     {"1e3", true, 1000},    {"2.5E-2", true, 0.025}, {"\t7\n", true, 7},
        {"1e-400", true, 0}, {"", false, 0},         {"  ", false, 0},        {"12%", false, 0},
        {"1,000", false, 0}, {"1.2.3", false, 0},    {"abc", false, 0},       {"inf", false, 0},
        {"nan", false, 0},   {"0x10", false, 0},     {"1e", false, 0},        {"--1", false, 0},
        {"1 2", false, 0},   {"1e999", false, 0},    {".", false, 0},         {"-", false, 0},
    };
    for (const auto& c : cases) {
        // None of the accepted cases expects -99, so a call that reports success without writing v
        // would show up in the comparison.
        double v = -99;
        EXPECT_EQ(TryStrToFloat(c.text, v), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
    // StrToFloat follows the same rule but throws EVariantError instead of returning false.
    EXPECT_THROW(StrToFloat("12%"), EVariantError);
}

// 2.675 is stored just below 2.675, so rounding straight from the binary value would give 2.67.
// Cutting to 15 digits first gives exactly 2.675, which then rounds up to 2.68. Sections split by
// ';' are chosen after rounding, so 0.001 under 0.00 lands in the zero section.
TEST(FormatTest, FormatFloatPictures) {
    const struct {
        const char* picture;
        double value;
        const char* text;
    } cases[] = {
        {"0.00", 2.675, "2.68"}, // 15 digits first, then half away from zero
        {"0.00", 1.005, "1.01"},
        {"0.00", -2.675, "-2.68"},
        {"0", 2.5, "3"},
        {"0", -0.5, "-1"},
        {"#,##0.00", 1234567.891, "1,234,567.89"},
        {"#,##0.00", 0.5, "0.50"},
        {"#,##0", -1234.0, "-1,234"},
        {"0,000", 12.0, "0,012"},
        {"0.00;(0.00);零", -1.5, "(1.50)"},
        {"0.00;(0.00);零", 0.0, "零"},
        {"0.00;(0.00);零", 0.001, "零"}, // rounds to zero: the zero section
        {"0.00;(0.00)", 0.0, "0.00"},
        {"0.00;;零", -1.5, "-1.50"}, // empty negative section: the first, with a sign
        {"0.00", -0.001, "0.00"},    // no sign on a zero result
        {"0.00E+00", 12345.0, "1.23E+04"},
        {"0.00E+00", 0.00012345, "1.23E-04"},
        {"0.00E-00", 12345.0, "1.23E04"},
        {"0.0e+0", 0.0, "0.0e+0"},
        {"00.0E+0", 12345.0, "12.3E+3"},
        {"0.###E+0000", 1.5, "1.5E+0000"},
        {"#.##", 0.5, ".5"},
        {"#", 0.0, ""},
        {"0.##", 5.0, "5"},
        {"0.0#", 5.125, "5.13"},
        {"00000", 42.0, "00042"},
        {"0%", 12.0, "12%"}, // "%" does not scale
        {"\"¥\"#,##0.00", 1234.5, "¥1,234.50"},
        {"'#'0", 7.0, "#7"},
        {"0-0", 123.0, "12-3"}, // extra digits go to the first placeholder
        {"(000) 000", 1234567.0, "(1234) 567"},
        {"", 0.1 + 0.2, "0.3"},
        {"0", 1e20, "1E20"}, // too large for a fixed picture
        {"abc", 5.0, "abc"},
        {".00", 12.5, "12.50"},
    };
    // "0,000" with 12 gives 0,012, so a separator is placed even among forced zeros. ".00" with
    // 12.5 gives 12.50, so integer digits are written even with no integer placeholder.
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloat(c.picture, c.value), c.text) << c.picture << " " << c.value;
}

// The fields go year, month, day, hour, minute, second, millisecond, as 14:07:09 and zzz giving
// 045 show. midnight has no time part, so c and the empty picture drop it. morning's hour 0 prints
// as 12 in the 12-hour forms.
TEST(FormatTest, FormatDateTimePictures) {
    const TDateTime t = EncodeDateTime({2024, 3, 5, 14, 7, 9, 45}); // a Tuesday
    const TDateTime morning = EncodeDateTime({2024, 3, 5, 0, 30, 0, 0});
    const TDateTime midnight = EncodeDate(2024, 3, 5);
    const struct {
        const char* picture;
        TDateTime value;
        const char* text;
    } cases[] = {
        {"yyyy-mm-dd hh:nn:ss", t, "2024-03-05 14:07:09"},
        {"yyyy年m月d日", t, "2024年3月5日"},
        {"YYYY/MM/DD", t, "2024-03-05"}, // "/" is the profile's date separator
        {"yy", t, "24"},
        {"mmm mmmm", t, "三月 三月"},
        {"ddd dddd", t, "星期二 星期二"},
        {"ddddd", t, "2024-03-05"},
        {"dddddd", t, "2024年3月5日"},
        {"h:m", t, "14:7"}, // m after h is minutes
        {"hh:mm", t, "14:07"},
        {"d m", t, "5 3"}, // m after d is the month
        {"n nn s ss", t, "7 07 9 09"},
        {"z zzz", t, "45 045"},
        {"h am/pm", t, "2 pm"},
        {"h AM/PM", morning, "12 AM"},
        {"h a/p", t, "2 p"},
        {"ampm h", t, "下午 2"},
        {"ampm", morning, "上午"},
        {"t", t, "14:07"},
        {"tt", t, "14:07:09"},
        {"c", t, "2024-03-05 14:07:09"},
        {"c", midnight, "2024-03-05"},
        {"", midnight, "2024-03-05"},
        {"'yyyy'yyyy\"mm\"", t, "yyyy2024mm"},
        {"[x]", t, "[x]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(c.picture, c.value), c.text) << c.picture;
    // A serial of 1e9 days is expected to be refused with EVariantError rather than written as a
    // year.
    EXPECT_THROW(FormatDateTime("yyyy", TDateTime(1e9)), EVariantError);
}

// A text bounded in bytes stops where it would pass the bound, whatever part of the picture
// writes it: exactly at the bound is kept.
TEST(FormatTest, PicturesStopAtTheirBound) {
    // Three c's write 3 x 19 = 57 bytes, so a bound of 57 succeeds and 56 fails. Even on failure,
    // text holds no more than 56 bytes.
    const TDateTime noon(45000.5); // 2023-03-15 12:00:00: "c" writes 19 bytes
    std::string text;
    EXPECT_TRUE(FormatDateTimeWithin("ccc", noon, 57, text));
    EXPECT_EQ(text, "2023-03-15 12:00:002023-03-15 12:00:002023-03-15 12:00:00");
    EXPECT_FALSE(FormatDateTimeWithin("ccc", noon, 56, text));
    EXPECT_LE(text.size(), 56u);
    EXPECT_FALSE(FormatDateTimeWithin("yyyy'" + std::string(100, 'x') + "'", noon, 100, text));
    EXPECT_LE(text.size(), 100u);
    // A separator for every three digits the picture asks for.
    EXPECT_TRUE(FormatFloatWithin("#,##0" + std::string(6, '0'), 1, 9, text));
    EXPECT_EQ(text, "0,000,001");
    EXPECT_FALSE(FormatFloatWithin("#,##0" + std::string(6, '0'), 1, 8, text));
    // -1 writes -1.00 and then 50 literal x's, 55 bytes against a bound of 40.
    EXPECT_FALSE(FormatFloatWithin("0.00\"" + std::string(50, 'x') + "\"", -1, 40, text));
    EXPECT_LE(text.size(), 40u);
    // The empty picture falls back to general form, and 1.5 is exactly 3 bytes.
    EXPECT_TRUE(FormatFloatWithin("", 1.5, 3, text));
    EXPECT_EQ(text, "1.5");
    EXPECT_FALSE(FormatFloatWithin("", 1.5, 2, text));
    // A long text takes no more room than its bound (room for huge pages is taken fresh at its size).
    const size_t bound = 12u << 20;
    std::string longText;
    // bound is 12582912. bound / 19 + 1 is 662259 c's, or 12583021 bytes, 109 past the bound.
    // Keeping more than bound - 19 bytes shows the text stopped no earlier than the last whole c
    // that fits. The capacity check shows its buffer never grew past the bound.
    EXPECT_FALSE(FormatDateTimeWithin(std::string(bound / 19 + 1, 'c'), noon, bound, longText));
    EXPECT_GT(longText.size(), bound - 19);
    EXPECT_LE(longText.capacity(), bound);
}
