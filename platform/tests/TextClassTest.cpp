#include "platform/TextClass.h"
#include "platform/Limits.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What the table says of characters at the edges of its ranges and of those it names for users'
// reports (currency signs, dashes and ellipses among Chinese text).
TEST(TextClass, EachCharacterHasItsClassFromOneTable) {
    const struct {
        char32_t c;
        TextClass textClass;
        bool alone;
    } cases[] = {
        {U'a', TextClass::Ascii, true},          {U' ', TextClass::Ascii, true},
        {U'~', TextClass::Ascii, true},          {U'\t', TextClass::Other, false},
        {0x7F, TextClass::Other, false},         {U'é', TextClass::Latin, false},
        {U'ç', TextClass::Latin, false},         {U'ạ', TextClass::Latin, false},
        {U'ж', TextClass::CyrillicGreek, false}, {U'ά', TextClass::CyrillicGreek, false},
        {U'中', TextClass::Cjk, true},           {U'。', TextClass::Cjk, true},
        {U'，', TextClass::Cjk, true},           {U'￥', TextClass::Cjk, false},
        {U'㐀', TextClass::CjkExtended, false},  {0x20000, TextClass::CjkExtended, false},
        {U'—', TextClass::Symbols, false},       {U'…', TextClass::Symbols, false},
        {U'€', TextClass::Symbols, false},       {U'か', TextClass::Kana, true},
        {U'カ', TextClass::Kana, true},          {0x3099, TextClass::Combining, false},
        {U'한', TextClass::Hangul, true},        {0x1100, TextClass::Other, false}, // conjoining jamo
        {U'א', TextClass::RightToLeft, false},   {U'ب', TextClass::RightToLeft, false},
        {0x64B, TextClass::Combining, false},    {0x301, TextClass::Combining, false},
        {0x200B, TextClass::Combining, false},   {0x200D, TextClass::Combining, false},
        {U'😀', TextClass::Emoji, false},         {0x1F3FB, TextClass::Combining, false},
        {U'ह', TextClass::Other, false},         {0xFFFD, TextClass::Other, false},
        {0x10FFFF, TextClass::Other, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(uint32_t(c.c)));
        EXPECT_EQ(TextClassOf(c.c), c.textClass) << TextClassName(TextClassOf(c.c));
        EXPECT_EQ(DrawnAlone(c.c), c.alone);
    }
}

// A text is charged by the classes of its characters, each at its class's rate, and for each run
// of a script or direction: French pays for its accents, not for its whole text at the costliest
// rate; a broken sequence pays as the costliest class.
TEST(TextClass, ATextIsChargedRunByRunAtEachClassRate) {
    const auto rate = [](TextClass c) { return ShapingStepsPer64Bytes(c); };
    // The first run and each change of direction at ShapingRunSteps, each change of script
    // within a direction at ShapingScriptRunSteps.
    const auto steps = [](int64_t turns, int64_t scripts, int64_t per64) {
        return 1 + turns * QVLimits::ShapingRunSteps + scripts * QVLimits::ShapingScriptRunSteps +
               (per64 + 63) / 64;
    };
    const struct {
        const char* text;
        int64_t expected;
    } cases[] = {
        {"", 0},
        {"abcdefgh", steps(1, 0, 8 * rate(TextClass::Ascii))},
        {" . ", steps(1, 0, 3 * rate(TextClass::Ascii))}, // neutral alone: one run
        // Accented Latin is the script of ASCII letters; spaces continue the run they stand in.
        {"caf\xC3\xA9 noir", steps(1, 0, 8 * rate(TextClass::Ascii) + 2 * rate(TextClass::Latin))},
        {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D, \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D",
         steps(1, 0, 2 * rate(TextClass::Ascii) + 16 * rate(TextClass::RightToLeft))},
        // A dash or a sign among ideographs continues their run; digits are another script.
        {"金额\xE2\x80\x94\xEF\xBF\xA5"
         "12",
         steps(1, 1, 9 * rate(TextClass::Cjk) + 2 * rate(TextClass::Ascii) + 3 * rate(TextClass::Symbols))},
        {"ab \xD7\x90\xD7\x91 ab",
         steps(3, 0, 6 * rate(TextClass::Ascii) + 4 * rate(TextClass::RightToLeft))},
        {"\xE5\xA0\xB1\xE5\x91\x8A\xE3\x81\xA7\xE3\x81\x99",
         steps(1, 1, 6 * rate(TextClass::Cjk) + 6 * rate(TextClass::Kana))}, // 報告です
        {"a\xCC\x81\xCC\x81", steps(1, 1, rate(TextClass::Ascii) + 4 * rate(TextClass::Combining))},
        {"a\xC3", steps(1, 1, rate(TextClass::Ascii) + rate(TextClass::Other))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShapingSteps(c.text), c.expected) << c.text;
    // No class costs more than the costliest, which unlisted scripts pay.
    for (int c = 0; c < TextClassCount; ++c)
        EXPECT_LE(rate(TextClass(c)), rate(TextClass::Other)) << TextClassName(TextClass(c));
}

} // namespace
