// The table of text classes: what shaping a character costs and whether text layout draws it
// alone (see platform/TextClass.h).

#include "platform/TextClass.h"

#include "platform/Limits.h"
#include "platform/qt/canvas/CanvasInternal.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace {

using C = TextClass;

// Ranges of code points, in order, none overlapping; alone marks the ones text layout draws one
// glyph each at its advance whatever stands beside them.
struct ClassRange {
    // Both ends are inclusive, so a range of one code point has first equal to last, as 0x670
    // does.
    char32_t first, last;
    TextClass textClass;
    bool alone;
};

// The order matters: LookUp binary-searches this table and Plane fills from it. Code points in no
// range, such as 0x7F–0x9F or anything below 0x20, come out as Other. Adding a row means keeping
// it between its neighbours without overlap, or the build fails at the static_assert below.
constexpr ClassRange kClassRanges[] = {
    {0x20, 0x7E, C::Ascii, true},
    {0xA0, 0x2AF, C::Latin, false},
    {0x300, 0x36F, C::Combining, false},
    {0x370, 0x3FF, C::CyrillicGreek, false},
    {0x400, 0x482, C::CyrillicGreek, false},
    {0x483, 0x489, C::Combining, false},
    {0x48A, 0x52F, C::CyrillicGreek, false},
    {0x531, 0x58A, C::Armenian, false},
    {0x591, 0x5C7, C::Combining, false}, // Hebrew points and accents
    {0x5D0, 0x5F4, C::Hebrew, false},
    {0x600, 0x60F, C::Arabic, false},
    {0x610, 0x61A, C::Combining, false},
    {0x61B, 0x64A, C::Arabic, false},
    {0x64B, 0x65F, C::Combining, false}, // Arabic vowel marks
    {0x660, 0x66F, C::Arabic, false},
    {0x670, 0x670, C::Combining, false},
    {0x671, 0x6D5, C::Arabic, false},
    {0x6D6, 0x6ED, C::Combining, false},
    {0x6EE, 0x6FF, C::Arabic, false},
    {0x750, 0x77F, C::Arabic, false},
    {0x900, 0x97F, C::Devanagari, false},
    {0x980, 0x9FF, C::Bengali, false},
    {0xA00, 0xB7F, C::Indic, false}, // Gurmukhi, Gujarati, Oriya
    {0xB80, 0xBFF, C::Tamil, false},
    {0xC00, 0xDFF, C::Indic, false}, // Telugu, Kannada, Malayalam, Sinhala
    {0xE00, 0xE7F, C::Thai, false},
    {0xE80, 0xEFF, C::SoutheastAsian, false},   // Lao
    {0x1000, 0x109F, C::SoutheastAsian, false}, // Myanmar
    {0x10A0, 0x10FF, C::Georgian, false},
    {0x1200, 0x139F, C::Ethiopic, false},
    {0x1780, 0x17FF, C::SoutheastAsian, false}, // Khmer
    {0x1AB0, 0x1AFF, C::Combining, false},
    {0x1C90, 0x1CBF, C::Georgian, false},
    {0x1DC0, 0x1DFF, C::Combining, false},
    {0x1E00, 0x1EFF, C::Latin, false},
    {0x1F00, 0x1FFF, C::CyrillicGreek, false},
    {0x2000, 0x200A, C::Symbols, false}, // spaces
    {0x200B, 0x200F, C::Combining, false},
    {0x2010, 0x2027, C::Symbols, false},
    {0x2028, 0x202E, C::Combining, false},
    {0x202F, 0x205F, C::Symbols, false},
    {0x2060, 0x206F, C::Combining, false},
    {0x2070, 0x20CF, C::Symbols, false}, // super- and subscripts, currency
    {0x20D0, 0x20FF, C::Combining, false},
    {0x2100, 0x27BF, C::Symbols, false}, // letterlike, numbers, arrows, mathematics, boxes, dingbats
    {0x2D00, 0x2D2F, C::Georgian, false},
    {0x2E80, 0x2FDF, C::CjkExtended, false}, // radicals
    {0x3000, 0x303F, C::Cjk, true},
    {0x3041, 0x3096, C::Kana, true},
    {0x3099, 0x309A, C::Combining, false},
    {0x309B, 0x30FF, C::Kana, true},
    {0x3131, 0x318E, C::Hangul, false},
    {0x31F0, 0x31FF, C::Kana, false},
    {0x3200, 0x33FF, C::CjkExtended, false}, // enclosed and compatibility signs
    {0x3400, 0x4DBF, C::CjkExtended, false},
    {0x4E00, 0x9FFF, C::Cjk, true},
    {0xA8E0, 0xA8FF, C::Devanagari, false},
    {0xAC00, 0xD7A3, C::Hangul, true},
    {0xF900, 0xFAFF, C::CjkExtended, false},
    {0xFB13, 0xFB17, C::Armenian, false},
    {0xFB1D, 0xFB4F, C::Hebrew, false},
    {0xFB50, 0xFDFF, C::Arabic, false},
    {0xFE00, 0xFE0F, C::Combining, false},
    {0xFE20, 0xFE2F, C::Combining, false},
    {0xFE30, 0xFE4F, C::Cjk, false},
    {0xFE70, 0xFEFE, C::Arabic, false},
    {0xFEFF, 0xFEFF, C::Combining, false},
    {0xFF01, 0xFF5E, C::Cjk, true},
    {0xFF5F, 0xFF60, C::Cjk, false},
    {0xFF61, 0xFF9F, C::Kana, false},
    {0xFFA0, 0xFFDC, C::Hangul, false},
    {0xFFE0, 0xFFEE, C::Cjk, false}, // fullwidth signs: ￥ ￡ ￠
    {0x1F000, 0x1F3FA, C::Emoji, false},
    {0x1F3FB, 0x1F3FF, C::Combining, false}, // skin tones
    {0x1F400, 0x1FAFF, C::Emoji, false},
    {0x20000, 0x3134F, C::CjkExtended, false},
    {0xE0000, 0xE01EF, C::Combining, false}, // tags and selectors
};

// Checks, at compile time, that each range is non-empty and starts after the previous one ends.
// Adjacent ranges such as 0x400–0x482 and 0x483–0x489 pass, because 0x482 < 0x483.
constexpr bool Ordered() {
    for (size_t i = 0; i < std::size(kClassRanges); ++i)
        if (kClassRanges[i].first > kClassRanges[i].last ||
            (i > 0 && kClassRanges[i - 1].last >= kClassRanges[i].first))
            return false;
    return true;
}
static_assert(Ordered(), "the ranges of text classes are in order and apart");

// A character's entry: its class in the low bits, kAlone when drawn alone.
constexpr std::uint8_t kAlone = 0x80;

// Packs the class into the low seven bits and the alone flag into bit 0x80. This only stays
// separable while every TextClass value is below 0x80.
std::uint8_t Entry(const ClassRange& range) {
    return std::uint8_t(range.textClass) | (range.alone ? kAlone : 0);
}

// upper_bound finds the first range starting after c, so the range before it is the only one that
// can hold c. Example: 0x1F3FC lands after 0x1F3FB–0x1F3FF and is Combining. 0x1FB00 lands after
// 0x1F400–0x1FAFF but is past its last, so it is Other.
std::uint8_t LookUp(char32_t c) {
    const auto* end = std::end(kClassRanges);
    const auto* at = std::upper_bound(std::begin(kClassRanges), end, c,
                                      [](char32_t v, const ClassRange& r) { return v < r.first; });
    if (at == std::begin(kClassRanges) || c > (at - 1)->last)
        return std::uint8_t(C::Other);
    return Entry(*(at - 1));
}

// The basic plane's entries, made once from the table: characters are classed in every line
// drawn and measured.
const std::array<std::uint8_t, 0x10000>& Plane() {
    // Built once by the function-local static on first use and then only read. Ranges lying wholly
    // above 0xFFFF add nothing here, since their loop stops at once, and are left to LookUp.
    static const auto plane = [] {
        auto p = std::make_unique<std::array<std::uint8_t, 0x10000>>();
        p->fill(std::uint8_t(C::Other));
        for (const ClassRange& range : kClassRanges)
            for (char32_t c = range.first; c <= range.last && c < 0x10000; ++c)
                (*p)[c] = Entry(range);
        return p;
    }();
    return *plane;
}

// Both paths read the same table, so a basic-plane character gets the same entry from the array as
// LookUp would give it.
std::uint8_t EntryOf(char32_t c) {
    return c < 0x10000 ? Plane()[c] : LookUp(c);
}

} // namespace

// Clears the alone bit, leaving only the class value.
TextClass TextClassOf(char32_t c) noexcept {
    return TextClass(EntryOf(c) & ~kAlone);
}

bool DrawnAlone(char32_t c) noexcept {
    return (EntryOf(c) & kAlone) != 0;
}

// The names are indexed by the enum's value with no check, so their order must match TextClass,
// and c must be below TextClassCount.
const char* TextClassName(TextClass c) noexcept {
    static const char* const names[TextClassCount] = {
        "ascii",   "latin",  "cyrillic_greek",  "cjk",      "cjk_extended", "kana",
        "hangul",  "arabic", "hebrew",          "thai",     "devanagari",   "bengali",
        "tamil",   "indic",  "southeast_asian", "georgian", "armenian",     "ethiopic",
        "symbols", "emoji",  "combining",       "other"};
    return names[size_t(c)];
}

// Same order as TextClass as well: each class's rate sits at its enum value.
std::int64_t ShapingStepsPer64Bytes(TextClass c) noexcept {
    static const std::int64_t rates[TextClassCount] = {
        QVLimits::ShapingAsciiStepsPer64Bytes,          QVLimits::ShapingLatinStepsPer64Bytes,
        QVLimits::ShapingCyrillicGreekStepsPer64Bytes,  QVLimits::ShapingCjkStepsPer64Bytes,
        QVLimits::ShapingCjkExtendedStepsPer64Bytes,    QVLimits::ShapingKanaStepsPer64Bytes,
        QVLimits::ShapingHangulStepsPer64Bytes,         QVLimits::ShapingArabicStepsPer64Bytes,
        QVLimits::ShapingHebrewStepsPer64Bytes,         QVLimits::ShapingThaiStepsPer64Bytes,
        QVLimits::ShapingDevanagariStepsPer64Bytes,     QVLimits::ShapingBengaliStepsPer64Bytes,
        QVLimits::ShapingTamilStepsPer64Bytes,          QVLimits::ShapingIndicStepsPer64Bytes,
        QVLimits::ShapingSoutheastAsianStepsPer64Bytes, QVLimits::ShapingGeorgianStepsPer64Bytes,
        QVLimits::ShapingArmenianStepsPer64Bytes,       QVLimits::ShapingEthiopicStepsPer64Bytes,
        QVLimits::ShapingSymbolsStepsPer64Bytes,        QVLimits::ShapingEmojiStepsPer64Bytes,
        QVLimits::ShapingCombiningStepsPer64Bytes,      QVLimits::ShapingOtherStepsPer64Bytes};
    return rates[size_t(c)];
}

// Returns 0 for empty text. Otherwise it returns one step, plus the run charges (at least one full
// run), plus the per-byte rates summed and divided by 64, rounded up.
std::int64_t ShapingSteps(std::string_view text) noexcept {
    if (text.empty())
        return 0;
    // Runs as text layout splits a line: by script (ASCII letters and accented Latin are one), and
    // by direction, the costlier.
    const auto script = [](TextClass c) { return c == C::Latin ? int(C::Ascii) : int(c); };
    // per64 sums bytes times rate over every character; runSteps sums one charge per run; last is
    // the script of the current run, or -1 before the first non-neutral character.
    std::int64_t per64 = 0, runSteps = 0;
    int last = -1;
    for (size_t i = 0, n = 0; i < text.size(); i += n) {
        // NextChar sets n to the byte length of the character at i, and i advances by it, so per64
        // weighs each class by its encoded bytes.
        const char32_t c = CanvasInternal::NextChar(text, i, n);
        const TextClass textClass = TextClassOf(c);
        per64 += std::int64_t(n) * ShapingStepsPer64Bytes(textClass);
        // Neutral characters take the direction and script of the text about them.
        const bool neutral = textClass == C::Symbols || (textClass == C::Ascii && !(c >= '0' && c <= '9') &&
                                                         !(c >= 'A' && c <= 'Z') && !(c >= 'a' && c <= 'z'));
        // Skipping neutrals leaves last unchanged, so "a-b" stays one run. Because Latin counts as
        // Ascii, "café" is also one run.
        if (neutral || script(textClass) == last)
            continue;
        // Only a change in RightToLeft between the previous script and this one counts as a turn.
        const bool turns = last >= 0 && RightToLeft(TextClass(last)) != RightToLeft(textClass);
        // The first run and each change of direction cost ShapingRunSteps; a change of script in
        // the same direction costs ShapingScriptRunSteps.
        runSteps += last < 0 || turns ? QVLimits::ShapingRunSteps : QVLimits::ShapingScriptRunSteps;
        last = script(textClass);
    }
    // Example: "ab" charges ShapingRunSteps once (for 'a'; 'b' continues the run) with per64 = 2 ×
    // the Ascii rate. A text of only neutrals such as "!!" has runSteps 0 but is still charged one
    // ShapingRunSteps by the max. Adding 63 rounds per64 up, so 65 gives 2.
    return 1 + std::max(runSteps, QVLimits::ShapingRunSteps) + (per64 + 63) / 64;
}
