// Text forms of numbers and dates: the general form and the picture formats.
#pragma once

#include "platform/Export.h"

#include "platform/Variant.h"

#include <string>
#include <string_view>

// General form of a double: up to 15 significant digits, trailing zeros dropped, exponent form
// ("1E15", "1.5E-10") outside the fixed range.
QV_EXPORT std::string FloatToStr(double value);
// Singles: up to 7 significant digits.
QV_EXPORT std::string SingleToStr(float value);

// Text to number: blanks around, a sign, digits with at most one ".", an optional exponent.
// Nothing else is a number ("", "12%", "1,000", "0x10", "inf" are not).
QV_EXPORT bool TryStrToFloat(std::string_view text, double& out) noexcept;
QV_EXPORT double StrToFloat(std::string_view text); // raises EVariantError

// Number picture "positive;negative;zero": 0 # . , E+ E- e+ e-, quoted literals.
QV_EXPORT std::string FormatFloat(const std::string& picture, double value);
// Date picture: c d dd ddd dddd ddddd dddddd m mm mmm mmmm yy yyyy h hh n nn s ss z zzz t tt
// am/pm a/p ampm / : and quoted literals.
QV_EXPORT std::string FormatDateTime(const std::string& picture, TDateTime value);
// The same into text, stopping where the text would pass maxBytes: false then, the text unfinished.
// A picture writes up to 19 bytes for each of its own (a "c"), so its length alone bounds nothing.
QV_EXPORT bool FormatFloatWithin(const std::string& picture, double value, size_t maxBytes,
                                 std::string& text);
QV_EXPORT bool FormatDateTimeWithin(const std::string& picture, TDateTime value, size_t maxBytes,
                                    std::string& text);
