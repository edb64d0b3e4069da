#include "platform/LegacyText.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace LegacyText;

TEST(LegacyTextTest, WidthsCountGb18030Bytes) {
    EXPECT_EQ(CharWidth(U'A'), 1u);
    EXPECT_EQ(CharWidth(U'中'), 2u);
    EXPECT_EQ(CharWidth(U'Ａ'), 2u); // full-width Latin
    EXPECT_EQ(CharWidth(U'€'), 2u);
    EXPECT_EQ(CharWidth(U'\u00C0'), 4u); // À: only in the four-byte range
    EXPECT_EQ(CharWidth(U'\U0001F600'), 4u);
    EXPECT_EQ(Width(""), 0u);
    EXPECT_EQ(Width("ab中文c"), 7u);
}

TEST(LegacyTextTest, ByteFormsRoundTrip) {
    EXPECT_EQ(ToGb18030("中"), "\xD6\xD0");
    EXPECT_EQ(ToGb18030("\U0001F600"), "\x94\x39\xFC\x36"); // above the BMP: linear four-byte range
    for (const std::string s : {"", "plain", "报表设计 ÀΩЖ€", "\U0001F600x"})
        EXPECT_EQ(FromGb18030(ToGb18030(s)), s) << s;
}

TEST(LegacyTextTest, DecodeInputKeepsUtf8AndDecodesLegacyBytes) {
    EXPECT_EQ(DecodeInput("报表"), "报表");
    EXPECT_EQ(DecodeInput("\xB1\xA8\xB1\xED"), "报表");
    // Bad bytes become replacement characters; the result is always valid UTF-8.
    const std::string bad = DecodeInput("a\xFF\xB1\xA8z\x81");
    EXPECT_TRUE(IsValidUtf8(bad));
    EXPECT_EQ(bad, "a\uFFFD报z\uFFFD");
    EXPECT_FALSE(IsValidUtf8("\xC0\x80"));     // overlong
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80")); // surrogate
    EXPECT_FALSE(IsValidUtf8("\xE4\xB8"));     // cut off
    EXPECT_TRUE(IsValidUtf8("\uFFFD"));
}

TEST(LegacyTextTest, CutsKeepWholeCharacters) {
    struct Case {
        const char* text;
        size_t start, units;
        const char* mid;
    };
    const Case cases[] = {
        {"ab中文c", 1, 3, "ab"}, // unit 3 is half of 中: dropped
        {"ab中文c", 1, 4, "ab中"},  {"ab中文c", 3, 2, "中"},
        {"ab中文c", 4, 3, "文"}, // starts inside 中: 中 dropped
        {"ab中文c", 4, 100, "文c"}, {"ab中文c", 8, 2, ""},
        {"ab中文c", 0, 2, "ab"}, // start below 1 counts as 1
        {"ab中文c", 2, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Mid(c.text, c.start, c.units), c.mid) << c.text << " " << c.start << " " << c.units;
    EXPECT_EQ(Left("中文", 1), "");
    EXPECT_EQ(Left("中文", 3), "中");
    EXPECT_EQ(Right("ab中文", 3), "文");
    EXPECT_EQ(Right("ab中文", 5), "b中文");
    EXPECT_EQ(Right("ab中文", 99), "ab中文");
}

TEST(LegacyTextTest, UnitAndByteOffsetsMapBothWays) {
    const std::string s = "a中b"; // units: a=1, 中=2..3, b=4; bytes: a=0, 中=1..3, b=4
    EXPECT_EQ(ByteOffsetOfUnit(s, 1), 0u);
    EXPECT_EQ(ByteOffsetOfUnit(s, 2), 1u);
    EXPECT_EQ(ByteOffsetOfUnit(s, 3), 4u); // inside 中: the next whole character
    EXPECT_EQ(ByteOffsetOfUnit(s, 4), 4u);
    EXPECT_EQ(ByteOffsetOfUnit(s, 9), s.size());
    EXPECT_EQ(UnitOfByteOffset(s, 0), 1u);
    EXPECT_EQ(UnitOfByteOffset(s, 1), 2u);
    EXPECT_EQ(UnitOfByteOffset(s, 4), 4u);
    EXPECT_EQ(UnitOfByteOffset(s, 5), 5u);
}

TEST(LegacyTextTest, OrderFollowsGb18030Bytes) {
    // Pinyin order of the legacy code page: 安 < 报 < 中; ASCII before Chinese.
    std::vector<std::string> v = {"中", "报", "Z", "安", "a", "报表", ""};
    std::sort(v.begin(), v.end(),
              [](const std::string& a, const std::string& b) { return Compare(a, b) < 0; });
    EXPECT_EQ(v, (std::vector<std::string>{"", "Z", "a", "安", "报", "报表", "中"}));
    EXPECT_EQ(Compare("报表", "报表"), 0);
    EXPECT_EQ(Compare("a中", "a"), 1);
    // Compare agrees with the sort key across widths (two- and four-byte characters).
    const std::string texts[] = {"À", "é", "中", "\U0001F600", "€", "x"};
    for (const auto& a : texts)
        for (const auto& b : texts) {
            const int byKey = SortKey(a) < SortKey(b) ? -1 : (SortKey(a) == SortKey(b) ? 0 : 1);
            EXPECT_EQ(Compare(a, b), byKey) << a << " " << b;
        }
}

TEST(LegacyTextTest, CaseMapsCodePageLettersOnly) {
    EXPECT_EQ(UpperCase("abc中ｑαωςяё"), "ABC中ＱΑΩςЯЁ");
    EXPECT_EQ(LowerCase("ABC中ＱΑΩЯЁ"), "abc中ｑαωяё");
    EXPECT_EQ(UpperCase("éà"), "éà"); // not a letter of the code page
}

TEST(LegacyTextTest, TrimRemovesBytesUpToSpace) {
    EXPECT_EQ(Trim(std::string("\x01\t\n 中 a\x1F \0", 10)), "中 a");
    EXPECT_EQ(TrimLeft("  a "), "a ");
    EXPECT_EQ(TrimRight("  a "), "  a");
    EXPECT_EQ(Trim("\xE3\x80\x80x\xE3\x80\x80"), "\xE3\x80\x80x\xE3\x80\x80"); // ideographic space stays
    EXPECT_EQ(Trim("   "), "");
}

TEST(LegacyTextTest, CodeTableMatchesIconvOverTheWholePlane) {
    // Every code point of the plane, one conversion each, against the table that converts a block
    // at a time; surrogates and what the code page lacks become "?". Characters are asked for in
    // a scattered order, so blocks are filled in no particular sequence.
    iconv_t cd = iconv_open("GB18030", "UTF-32LE");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (char32_t step = 0; step < 0x10000; ++step) {
        const char32_t cp = (step * 40503u + 1) & 0xFFFF; // odd multiplier: a permutation
        std::string expected = "?";
        if (cp < 0x80) {
            expected = std::string(1, static_cast<char>(cp));
        } else if (cp < 0xD800 || cp > 0xDFFF) {
            uint32_t in = cp;
            char out[8];
            char* inp = reinterpret_cast<char*>(&in);
            char* outp = out;
            size_t inLeft = 4, outLeft = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1) && outp > out &&
                outp - out <= 4)
                expected.assign(out, outp);
        }
        std::string utf8;
        if (cp < 0x80) {
            utf8 += static_cast<char>(cp);
        } else if (cp < 0x800) {
            utf8 += static_cast<char>(0xC0 | (cp >> 6));
            utf8 += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0xD800 || cp > 0xDFFF) {
            utf8 += static_cast<char>(0xE0 | (cp >> 12));
            utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            continue; // a surrogate has no UTF-8 form
        }
        ASSERT_EQ(ToGb18030(utf8), expected) << std::hex << uint32_t(cp);
        ASSERT_EQ(CharWidth(cp), expected.size()) << std::hex << uint32_t(cp);
    }
    iconv_close(cd);
}
