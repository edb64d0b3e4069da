// One row of a colour list: a framed colour swatch and the colour's name. The frame is black
// for a light colour (any of red, green, blue above 192), white for a dark colour on the
// selected row, and the colour itself otherwise.
#pragma once

#include "platform/Export.h"

#include <cstdint>
#include <string>

#include "platform/Canvas.h"

// The frame colour (0xRRGGBB) of a swatch painted in rgb (0xRRGGBB).
QV_EXPORT uint32_t SwatchBorderColor(uint32_t rgb, bool selected);

// Fills rect with the canvas brush, paints the swatch (the square at the rect's left, one
// pixel in on every side) in swatchColor with its frame, and writes text 5 pixels right of
// the swatch, centred vertically, in the canvas font. The canvas brush is left as it was.
QV_EXPORT void DrawColorSwatchItem(Canvas& canvas, const TRect& rect, TColor swatchColor,
                                   const std::string& text, bool selected);
