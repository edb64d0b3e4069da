// Small text helpers shared inside the utility library (not exported to other modules).
#pragma once

#include "platform/Types.h"

#include <string>
#include <string_view>

namespace NVText {

// Wide text is UTF-32 (wchar_t); 8-bit text is UTF-8. Invalid input becomes U+FFFD.
std::string WideToUtf8(const wchar_t* text);
std::wstring Utf8ToWide(std::string_view text);

// The lines of a text split at CR LF, CR or LF; a final line break adds no empty line.
TStrings SplitLines(std::string_view text);
// Every line followed by CR LF.
std::string JoinLines(const TStrings& lines);

// Whether the text is valid UTF-8; skips ASCII eight bytes at a time, for long report texts.
bool IsUtf8(std::string_view text) noexcept;

// The first maxChars characters of a UTF-8 text (whole characters only).
std::string FirstChars(std::string_view text, size_t maxChars, bool* cut = nullptr);
// The whole UTF-8 character that starts at the byte offset (one byte when it is no lead byte).
std::string CharAt(std::string_view text, size_t offset);

// The platform's integer conversion: leading spaces, an optional sign and decimal digits that
// fit an int, nothing after them.
bool ParseInt(std::string_view text, int& out);

} // namespace NVText
