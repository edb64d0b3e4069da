/*
 * Maps colour names to TColor values and back through one table, kColors. ToText returns the name
 * of the first entry whose value matches, or else "$" and eight hex digits. FromText trims and
 * lower-cases the text and compares it with the table's names folded the same way. If no name
 * matches, it accepts "$" followed by hex digits. ToText's hex output reads back through FromText
 * to the same value.
 */
#include "platform/NamedColors.h"

#include <charconv>
#include <cstdio>
#include <iterator>
#include <vector>

#include "platform/LegacyText.h"

namespace {

// System colours are the index with the top bit set. For example, sys(5) gives 0x80000005.
constexpr TColor sys(int index) {
    return static_cast<TColor>(0x80000000u + static_cast<unsigned>(index));
}

const NamedColor kColors[] = {
    {"clBlack", 0x000000},        {"clMaroon", 0x000080},
    {"clGreen", 0x008000},        {"clOlive", 0x008080},
    {"clNavy", 0x800000},         {"clPurple", 0x800080},
    {"clTeal", 0x808000},         {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},       {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},         {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},         {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},         {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0},   {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},        {"clMedGray", 0xA4A0A0},
    {"clScrollBar", sys(0)},      {"clBackground", sys(1)},
    {"clActiveCaption", sys(2)},  {"clInactiveCaption", sys(3)},
    {"clMenu", sys(4)},           {"clWindow", sys(5)},
    {"clWindowFrame", sys(6)},    {"clMenuText", sys(7)},
    {"clWindowText", sys(8)},     {"clCaptionText", sys(9)},
    {"clActiveBorder", sys(10)},  {"clInactiveBorder", sys(11)},
    {"clAppWorkSpace", sys(12)},  {"clHighlight", sys(13)},
    {"clHighlightText", sys(14)}, {"clBtnFace", sys(15)},
    {"clBtnShadow", sys(16)},     {"clGrayText", sys(17)},
    {"clBtnText", sys(18)},       {"clInactiveCaptionText", sys(19)},
    {"clBtnHighlight", sys(20)},  {"cl3DDkShadow", sys(21)},
    {"cl3DLight", sys(22)},       {"clInfoText", sys(23)},
    {"clInfoBk", sys(24)},        {"clNone", clNone},
    {"clDefault", clDefault},
};

} // namespace

namespace NamedColors {

const NamedColor* Table() {
    return kColors;
}

int Count() {
    return static_cast<int>(std::size(kColors));
}

// Leaves out two entries, so it depends on clNone and clDefault staying the last two rows of
// kColors.
int ReportColorCount() {
    return Count() - 2;
}

std::string ToText(TColor color) {
    for (const auto& c : kColors)
        if (c.Value == color)
            return c.Name;
    char buffer[16];
    // %.8X pads to eight upper-case digits. For example, 0x123 gives "$00000123", which FromText's
    // length check of at most nine characters accepts.
    std::snprintf(buffer, sizeof buffer, "$%.8X", static_cast<unsigned>(color));
    return buffer;
}

bool FromText(const std::string& text, TColor& color) {
    const std::string t = LegacyText::Trim(text);
    const std::string lower = LegacyText::LowerCase(t);
    // The names in the case-folded form the text is compared in, folded once.
    static const std::vector<std::string> lowerNames = [] {
        std::vector<std::string> names;
        for (const auto& c : kColors)
            names.push_back(LegacyText::LowerCase(c.Name));
        return names;
    }();
    for (size_t i = 0; i < lowerNames.size(); ++i)
        if (lower == lowerNames[i]) {
            color = kColors[i].Value;
            return true;
        }
    // The size check allows "$" plus one to eight digits. from_chars must consume every remaining
    // character, so "$FF zz" is rejected.
    if (t.size() >= 2 && t.size() <= 9 && t[0] == '$') {
        unsigned value = 0;
        auto [ptr, ec] = std::from_chars(t.data() + 1, t.data() + t.size(), value, 16);
        if (ec == std::errc() && ptr == t.data() + t.size()) {
            color = static_cast<TColor>(value);
            return true;
        }
    }
    return false;
}

} // namespace NamedColors
