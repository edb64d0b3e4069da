#include "platform/TextClass.h"
#include "platform/Limits.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What the table says of characters at the edges of its ranges and of those it names for users'
// reports (currency signs, dashes and ellipses among Chinese text).
TEST(TextClass, EachCharacterHasItsClassFromOneTable) {
    const struct {
        TextClass textClass;
        bool alone;
        std::u32string characters;
    } cases[] = {
        {TextClass::Ascii, true, U"a ~"},
        // 0x1100: a conjoining jamo.
        {TextClass::Other, false, {U'\t', 0x7F, 0x1100, 0x700, 0xFFFD, 0x10FFFF}},
        {TextClass::Latin, false, U"éçạ"},
        {TextClass::CyrillicGreek, false, U"жά"},
        {TextClass::Cjk, true, U"中。，"},
        {TextClass::Cjk, false, U"￥"},
        {TextClass::CjkExtended, false, {U'㐀', 0x20000}},
        {TextClass::Symbols, false, U"—…€"},
        {TextClass::Kana, true, U"かカ"},
        // 0x1F3FB: a skin tone.
        {TextClass::Combining, false, {0x3099, 0x64B, 0x301, 0x200B, 0x200D, 0x1F3FB}},
        {TextClass::Hangul, true, U"한"},
        {TextClass::Hebrew, false, {U'א', 0xFB1D}},
        {TextClass::Arabic, false, {U'ب', 0xFEFC}},
        // 0xE31: a vowel sign.
        {TextClass::Thai, false, {U'ก', 0xE31}},
        {TextClass::SoutheastAsian, false, U"ລကក"},
        {TextClass::Devanagari, false, {U'ह', 0x94D}},
        {TextClass::Bengali, false, U"ক"},
        {TextClass::Tamil, false, U"த"},
        {TextClass::Indic, false, U"ગම"},
        {TextClass::Georgian, false, {U'ქ', 0x2D00}},
        {TextClass::Armenian, false, U"Աա"},
        {TextClass::Ethiopic, false, U"ሀ"},
        {TextClass::Emoji, false, U"😀"},
    };
    for (const auto& c : cases)
        for (const char32_t character : c.characters) {
            SCOPED_TRACE(std::to_string(uint32_t(character)));
            EXPECT_EQ(TextClassOf(character), c.textClass) << TextClassName(TextClassOf(character));
            EXPECT_EQ(DrawnAlone(character), c.alone);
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
