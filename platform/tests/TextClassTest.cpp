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
        {U'a', TextClass::Ascii, true},
        {U' ', TextClass::Ascii, true},
        {U'~', TextClass::Ascii, true},
        {U'\t', TextClass::Other, false},
        {0x7F, TextClass::Other, false},
        {U'é', TextClass::Latin, false},
        {U'ç', TextClass::Latin, false},
        {U'ạ', TextClass::Latin, false},
        {U'ж', TextClass::CyrillicGreek, false},
        {U'ά', TextClass::CyrillicGreek, false},
        {U'中', TextClass::Cjk, true},
        {U'。', TextClass::Cjk, true},
        {U'，', TextClass::Cjk, true},
        {U'￥', TextClass::Cjk, false},
        {U'㐀', TextClass::CjkExtended, false},
        {0x20000, TextClass::CjkExtended, false},
        {U'—', TextClass::Symbols, false},
        {U'…', TextClass::Symbols, false},
        {U'€', TextClass::Symbols, false},
        {U'か', TextClass::Kana, true},
        {U'カ', TextClass::Kana, true},
        {0x3099, TextClass::Combining, false},
        {U'한', TextClass::Hangul, true},
        {0x1100, TextClass::Other, false}, // conjoining jamo
        {U'א', TextClass::Hebrew, false},
        {U'ب', TextClass::Arabic, false},
        {0xFB1D, TextClass::Hebrew, false},
        {0xFEFC, TextClass::Arabic, false},
        {U'ก', TextClass::Thai, false},
        {0xE31, TextClass::Thai, false}, // a vowel sign
        {U'ລ', TextClass::SoutheastAsian, false},
        {U'ह', TextClass::Devanagari, false},
        {0x94D, TextClass::Devanagari, false},
        {U'ক', TextClass::Bengali, false},
        {U'த', TextClass::Tamil, false},
        {U'ગ', TextClass::Indic, false},
        {U'ම', TextClass::Indic, false},
        {U'က', TextClass::SoutheastAsian, false},
        {U'ក', TextClass::SoutheastAsian, false},
        {U'ქ', TextClass::Georgian, false},
        {0x2D00, TextClass::Georgian, false},
        {U'Ա', TextClass::Armenian, false},
        {U'ա', TextClass::Armenian, false},
        {U'ሀ', TextClass::Ethiopic, false},
        {0x64B, TextClass::Combining, false},
        {0x301, TextClass::Combining, false},
        {0x200B, TextClass::Combining, false},
        {0x200D, TextClass::Combining, false},
        {U'😀', TextClass::Emoji, false},
        {0x1F3FB, TextClass::Combining, false},
        {0x700, TextClass::Other, false},
        {0xFFFD, TextClass::Other, false},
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
         steps(1, 0, 2 * rate(TextClass::Ascii) + 16 * rate(TextClass::Hebrew))},
        // A dash or a sign among ideographs continues their run; digits are another script.
        {"金额\xE2\x80\x94\xEF\xBF\xA5"
         "12",
         steps(1, 1, 9 * rate(TextClass::Cjk) + 2 * rate(TextClass::Ascii) + 3 * rate(TextClass::Symbols))},
        {"ab \xD7\x90\xD7\x91 ab", steps(3, 0, 6 * rate(TextClass::Ascii) + 4 * rate(TextClass::Hebrew))},
        // Hebrew then Arabic: both right to left, a change of script.
        {"אب", steps(1, 1, 2 * rate(TextClass::Hebrew) + 2 * rate(TextClass::Arabic))},
        // Thai with a vowel sign: one run of its class.
        {"\xE0\xB8\x81\xE0\xB8\xB1", steps(1, 0, 6 * rate(TextClass::Thai))},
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
    // The scripts a user writes are measured, none left at the costliest rate; a byte a row brings
    // is allowed more than the costliest shaping costs.
    for (TextClass c : {TextClass::Arabic, TextClass::Hebrew, TextClass::Thai, TextClass::Devanagari,
                        TextClass::Bengali, TextClass::Tamil, TextClass::Indic, TextClass::SoutheastAsian,
                        TextClass::Georgian, TextClass::Armenian, TextClass::Ethiopic})
        EXPECT_LT(rate(c), rate(TextClass::Other)) << TextClassName(c);
    EXPECT_GT(QVLimits::WorkStepsPerByte * 64, rate(TextClass::Other));
}

} // namespace
