/*
 * Text helpers built around one UTF-8 decoder, DecodeAt, which IsUtf8, Utf8ToWide, FirstChars and
 * CharAt all share, so they agree on which byte sequences are valid. Where a sequence is not
 * valid, the helpers handle it one byte at a time: they reject it, replace it with U+FFFD, or keep
 * the single byte. SplitLines and JoinLines convert between a text and its lines. ParseInt checks
 * that a whole text is a decimal int.
 */
#include "utility/TextUtil.h"

#include "platform/LegacyText.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

namespace NVText {

namespace {

// A code point that UTF-8 cannot hold (a surrogate, or past U+10FFFF) becomes U+FFFD.
void AppendUtf8(std::string& out, char32_t c) {
    // For example, 0xD800 or 0x110000 is written as U+FFFD, so the output is always valid UTF-8.
    LegacyText::AppendUtf8(out, c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? char32_t{0xFFFD} : c);
}

// Length of the valid UTF-8 sequence at pos (0 when it is not one) and its code point.
size_t DecodeAt(std::string_view s, size_t pos, char32_t& cp) {
    // Bytes below 0x80 are ASCII and decode to themselves.
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    size_t len;
    char32_t min;
    // The lead byte's high bits give the sequence length: 110xxxxx means 2 bytes, 1110xxxx 3 and
    // 11110xxx 4. A continuation byte or 0xF8 and above is no lead byte and yields 0.
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid.
    if (pos + len > s.size())
        return 0;
    for (size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below min 0x80), encoded surrogates (ED A0 80
    // gives 0xD800) and values past U+10FFFF (F4 90 80 80).
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

bool IsUtf8(std::string_view text) noexcept {
    const char* const data = text.data();
    const size_t size = text.size();
    size_t pos = 0;
    while (pos < size) {
        // Skips eight ASCII bytes per step. memcpy reads the word without needing alignment, and
        // any byte with its top bit set stops the skip.
        while (pos + 8 <= size) {
            uint64_t word;
            std::memcpy(&word, data + pos, 8);
            if (word & 0x8080808080808080ull)
                break;
            pos += 8;
        }
        if (pos >= size)
            break;
        // The word that stopped the skip may still start with ASCII bytes, so those are stepped
        // over one at a time.
        if (static_cast<unsigned char>(data[pos]) < 0x80) {
            ++pos;
            continue;
        }
        char32_t cp = 0;
        const size_t len = DecodeAt(text, pos, cp);
        if (len == 0)
            return false;
        pos += len;
    }
    return true;
}

std::string WideToUtf8(const wchar_t* text) {
    std::string out;
    // A null pointer gives an empty string.
    if (!text)
        return out;
    for (; *text; ++text)
        AppendUtf8(out, static_cast<char32_t>(*text));
    return out;
}

std::wstring Utf8ToWide(std::string_view text) {
    std::wstring out;
    // Each step consumes at least one byte and appends one wchar_t, so the output never needs more
    // units than the text has bytes.
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        char32_t cp = 0;
        const size_t len = DecodeAt(text, pos, cp);
        // Each invalid byte becomes one U+FFFD, and decoding resumes at the next byte.
        if (len == 0) {
            out += static_cast<wchar_t>(0xFFFD);
            ++pos;
        } else {
            out += static_cast<wchar_t>(cp);
            pos += len;
        }
    }
    return out;
}

TStrings SplitLines(std::string_view text) {
    TStrings lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // For example, "a\r\nb\n" gives "a" and "b", while "a\n\nb" gives "a", "" and "b".
        if (text[i] == '\r' || text[i] == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            // CR LF ends a single line, not two.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    // Only text left after the last break makes a line, so an empty text gives no lines.
    if (start < text.size())
        lines.emplace_back(text.substr(start));
    return lines;
}

std::string JoinLines(const TStrings& lines) {
    std::string out;
    for (const auto& line : lines) {
        out += line;
        // The last line also gets CR LF, so joining and then splitting returns the same lines.
        out += "\r\n";
    }
    return out;
}

std::string FirstChars(std::string_view text, size_t maxChars, bool* cut) {
    size_t pos = 0;
    size_t count = 0;
    // An invalid byte counts as one character. For example, "中a" with maxChars 1 keeps the three
    // bytes of 中 and sets cut.
    while (pos < text.size() && count < maxChars) {
        char32_t cp = 0;
        const size_t len = DecodeAt(text, pos, cp);
        pos += len ? len : 1;
        ++count;
    }
    if (cut)
        *cut = pos < text.size();
    return std::string(text.substr(0, pos));
}

std::string CharAt(std::string_view text, size_t offset) {
    if (offset >= text.size())
        return {};
    char32_t cp = 0;
    const size_t len = DecodeAt(text, offset, cp);
    // An offset in the middle of a character lands on a continuation byte, which DecodeAt rejects,
    // so one byte is returned.
    return std::string(text.substr(offset, len ? len : 1));
}

bool ParseInt(std::string_view text, int& out) {
    while (!text.empty() && text[0] == ' ')
        text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // The text must start with a digit here. This rejects "- 5", "+-5" and an empty text before
    // from_chars is called.
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    long long value = 0;
    // A value too large for long long fails with an error code, and any trailing character fails
    // the end check. On failure, out is left unchanged.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return false;
    // Negating is done only after parsing, so value is at most LLONG_MAX and the negation cannot
    // overflow.
    if (negative)
        value = -value;
    // For example, "-2147483648" is accepted and "2147483648" is refused.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return false;
    out = static_cast<int>(value);
    return true;
}

} // namespace NVText
