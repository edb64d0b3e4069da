// The classes of text by what shaping and drawing them costs, and the characters text layout draws
// one glyph each: one table decides both for every character (platform/qt/canvas/TextClass.cpp).
#pragma once

#include "platform/Export.h"

#include <cstdint>
#include <string_view>

// Each class is charged at its own rate (QVLimits::Shaping*StepsPer64Bytes), measured by
// bench_shaping at its costliest text. A character no row of the table names is Other, charged
// at the rate of the costliest class.
enum class TextClass : std::uint8_t {
    Ascii,          // printable ASCII
    Latin,          // Latin letters with precomposed accents, Latin-1 signs
    CyrillicGreek,  // Cyrillic and Greek letters, precomposed
    Cjk,            // ideographs, CJK and fullwidth punctuation and signs (。 ￥ and the like)
    CjkExtended,    // rare ideographs (extensions, compatibility), radicals, enclosed signs
    Kana,           // hiragana and katakana
    Hangul,         // Hangul syllables and compatibility letters
    Arabic,         // Arabic letters and digits, their presentation forms
    Hebrew,         // Hebrew letters and their presentation forms
    Thai,           // Thai, its vowel signs and tone marks
    Devanagari,     // Devanagari with its signs
    Bengali,        // Bengali with its signs
    Tamil,          // Tamil with its signs
    Indic,          // Gurmukhi, Gujarati, Oriya, Telugu, Kannada, Malayalam, Sinhala with their signs
    SoutheastAsian, // Lao, Myanmar and Khmer with their signs
    Georgian,       // Georgian letters
    Armenian,       // Armenian letters
    Ethiopic,       // Ethiopic syllables
    Symbols,        // dashes, ellipses, quotes, currency, arrows, box drawing, dingbats
    Emoji,          // pictographs
    Combining,      // combining marks, joiners, zero-width and direction marks, selectors
    Other,          // controls, conjoining jamo, every script not listed
};
constexpr int TextClassCount = 22;

// Whether a class's text is written from right to left.
constexpr bool RightToLeft(TextClass c) {
    return c == TextClass::Arabic || c == TextClass::Hebrew;
}

QV_EXPORT TextClass TextClassOf(char32_t c) noexcept;
QV_EXPORT const char* TextClassName(TextClass c) noexcept;
// Steps of the work budget for shaping 64 bytes of a class.
QV_EXPORT std::int64_t ShapingStepsPer64Bytes(TextClass c) noexcept;
// Whether text layout draws the character one glyph at its advance in any neighbourhood.
QV_EXPORT bool DrawnAlone(char32_t c) noexcept;
// What shaping and drawing a UTF-8 text costs before the shaper runs: each run of one class its
// bytes at the class's rate, a step for each run and one for the text (a broken sequence counts
// as Other).
QV_EXPORT std::int64_t ShapingSteps(std::string_view text) noexcept;
