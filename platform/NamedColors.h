// The one table of named colours: identifier and stored value, in the order lists offer them.
// Rows 0-15 are the standard colours, 16-19 the extended ones, then the system colours, then
// the none and the default colour. The colour list and the colour attribute both read it.
#pragma once

#include "platform/Export.h"

#include <cstdint>
#include <string>

#include "platform/Canvas.h"

constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

struct QV_EXPORT NamedColor {
    const char* Name;
    TColor Value;
};

namespace NamedColors {

constexpr int StandardCount = 16;
constexpr int ExtendedCount = 4;

// Every entry, none and default last.
QV_EXPORT const NamedColor* Table();
QV_EXPORT int Count();
// Entries without the none and default colours (what a report colour can be).
QV_EXPORT int ReportColorCount();

// The identifier of a colour ("clRed"), or "$00BBGGRR" for a colour without one.
QV_EXPORT std::string ToText(TColor color);
// An identifier (any letter case, blanks around it ignored) or a "$" hexadecimal text.
QV_EXPORT bool FromText(const std::string& text, TColor& color);

} // namespace NamedColors
