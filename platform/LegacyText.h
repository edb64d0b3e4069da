// Rules of the legacy 8-bit code page over UTF-8 text: widths in legacy units (GB18030 byte
// lengths), cuts on whole characters, ordering by GB18030 bytes, code-page case mapping.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace LegacyText {

bool IsValidUtf8(std::string_view text) noexcept;
// Text that is not valid UTF-8 is legacy GB2312 text: decoded as GB18030. Valid UTF-8 is kept.
std::string DecodeInput(std::string_view text);
std::string ToGb18030(std::string_view utf8); // the legacy byte form
std::string FromGb18030(std::string_view bytes);

size_t CharWidth(char32_t c) noexcept;        // 1 for ASCII, 2 for a Chinese character, ...
size_t Width(std::string_view utf8) noexcept; // the legacy length of a text
// Cuts measured in legacy units; a cut that would split a character drops that character.
std::string Left(std::string_view utf8, size_t units);
std::string Right(std::string_view utf8, size_t units);
std::string Mid(std::string_view utf8, size_t startUnit /*1-based*/, size_t units);
// Byte offset in the UTF-8 text of a 1-based legacy position, and the reverse.
size_t ByteOffsetOfUnit(std::string_view utf8, size_t unit) noexcept;
size_t UnitOfByteOffset(std::string_view utf8, size_t byteOffset) noexcept;

int Compare(std::string_view a, std::string_view b); // -1, 0, 1 by GB18030 bytes
std::string SortKey(std::string_view utf8);          // the GB18030 byte form, for sorting

std::string UpperCase(std::string_view utf8); // ASCII, full-width Latin, Greek, Cyrillic
std::string LowerCase(std::string_view utf8);
std::string Trim(std::string_view text); // removes bytes 0 to 32 at both ends
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);
bool IsBlank(std::string_view text) noexcept; // nothing but bytes 0 to 32 (or empty)

} // namespace LegacyText
