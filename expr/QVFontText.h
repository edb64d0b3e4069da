// Font text: a font stored as "name;colour;height;style;" (style: 1 bold, 2 italic,
// 4 underline, 8 strike-out).
#pragma once

#include "platform/Canvas.h"

#include <string>

std::string QVFontToStr(const FontSpec& font);
// Sets the font from a font text. Never raises: a text that does not read (fewer than four
// fields, a field that is no integer) is recorded with NVError and the font stays as it was.
// An empty text leaves the font unchanged.
bool QVStrToFont(const std::string& text, FontSpec& font);
