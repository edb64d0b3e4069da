// Rules of the legacy 8-bit code page over UTF-8 text: widths in legacy units (GB18030 byte
// lengths), cuts on whole characters, ordering by GB18030 bytes, code-page case mapping.
#pragma once

#include "platform/Export.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace LegacyText {

QV_EXPORT bool IsValidUtf8(std::string_view text) noexcept;
// Text that is not valid UTF-8 is legacy GB2312 text: decoded as GB18030. Valid UTF-8 is kept.
QV_EXPORT std::string DecodeInput(std::string_view text);
// The same decoding where bad bytes must be refused rather than replaced: false, with utf8
// untouched, when the text is neither valid UTF-8 nor valid GB18030.
QV_EXPORT bool TryDecodeInput(std::string_view text, std::string& utf8);
QV_EXPORT std::string ToGb18030(std::string_view utf8); // the legacy byte form
QV_EXPORT std::string FromGb18030(std::string_view bytes);

QV_EXPORT size_t CharWidth(char32_t c) noexcept;        // 1 for ASCII, 2 for a Chinese character, ...
QV_EXPORT size_t Width(std::string_view utf8) noexcept; // the legacy length of a text
// Cuts measured in legacy units; a cut that would split a character drops that character.
QV_EXPORT std::string Left(std::string_view utf8, size_t units);
QV_EXPORT std::string Right(std::string_view utf8, size_t units);
QV_EXPORT std::string Mid(std::string_view utf8, size_t startUnit /*1-based*/, size_t units);
// Byte offset in the UTF-8 text of a 1-based legacy position, and the reverse.
QV_EXPORT size_t ByteOffsetOfUnit(std::string_view utf8, size_t unit) noexcept;
QV_EXPORT size_t UnitOfByteOffset(std::string_view utf8, size_t byteOffset) noexcept;
// The byte offset of the first occurrence of needle in text at or after from, or npos; bytes
// compared as they are. At most two comparisons a byte of the text, whatever the two hold.
QV_EXPORT size_t Find(std::string_view text, std::string_view needle, size_t from = 0) noexcept;

QV_EXPORT int Compare(std::string_view a, std::string_view b); // -1, 0, 1 by GB18030 bytes
QV_EXPORT std::string SortKey(std::string_view utf8);          // the GB18030 byte form, for sorting

QV_EXPORT std::string UpperCase(std::string_view utf8); // ASCII, full-width Latin, Greek, Cyrillic
QV_EXPORT std::string LowerCase(std::string_view utf8);
QV_EXPORT std::string Trim(std::string_view text); // removes bytes 0 to 32 at both ends
QV_EXPORT std::string TrimLeft(std::string_view text);
QV_EXPORT std::string TrimRight(std::string_view text);
// The text without what TrimRight takes off its end, in place.
QV_EXPORT std::string_view TrimmedRight(std::string_view text) noexcept;
QV_EXPORT bool IsBlank(std::string_view text) noexcept; // nothing but bytes 0 to 32 (or empty)

// One code point's UTF-8 bytes (inline: the SQLite load process uses it without this library).
inline void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace LegacyText
