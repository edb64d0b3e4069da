// Rules of the legacy 8-bit code page over UTF-8 text. Widths and ordering come from the
// GB18030 byte form of each character, read from iconv into a table for the Basic Multilingual
// Plane as its blocks are first used; characters above it use the fixed four-byte arithmetic of
// GB18030.
#include "platform/LegacyText.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace LegacyText {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one character at text[pos]; an invalid sequence counts as one byte giving U+FFFD.
char32_t NextChar(std::string_view text, size_t& pos) noexcept {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        ++pos;
        return kReplacement;
    }
    if (pos + len > text.size()) {
        ++pos;
        return kReplacement;
    }
    for (size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return kReplacement;
    }
    pos += len;
    return cp;
}

// The GB18030 bytes of one character, packed big-endian from the top byte, with the length.
struct Code {
    uint32_t packed = 0;
    uint8_t length = 0;
};

// The table is filled a block of 256 code points at a time, when a character of the block is
// first asked for, with one conversion of the whole block: text touches few blocks, and a
// conversion per code point over the whole plane cost far more than the text that asked.
class CodeTable {
public:
    static constexpr char32_t kBlock = 256;

    CodeTable() {
        for (auto& block : blocks_)
            block.store(nullptr, std::memory_order_relaxed);
    }
    ~CodeTable() {
        for (auto& block : blocks_)
            std::free(const_cast<Code*>(block.load(std::memory_order_relaxed)));
    }
    CodeTable(const CodeTable&) = delete;
    CodeTable& operator=(const CodeTable&) = delete;

    Code lookup(char32_t cp) const noexcept {
        if (cp < 0x10000) {
            const Code* block = blocks_[cp / kBlock].load(std::memory_order_acquire);
            if (!block)
                block = fill(cp / kBlock);
            return block[cp % kBlock];
        }
        // Above the BMP GB18030 is a linear four-byte range starting at 90 30 81 30.
        uint32_t n = cp - 0x10000;
        const uint32_t b4 = 0x30 + n % 10;
        n /= 10;
        const uint32_t b3 = 0x81 + n % 126;
        n /= 126;
        const uint32_t b2 = 0x30 + n % 10;
        n /= 10;
        const uint32_t b1 = 0x90 + n;
        return {(b1 << 24) | (b2 << 16) | (b3 << 8) | b4, 4};
    }

private:
    const Code* fill(char32_t index) const noexcept {
        const std::lock_guard lock(mutex_);
        if (const Code* done = blocks_[index].load(std::memory_order_relaxed))
            return done;
        // malloc and free, not new[] and delete[]: the table outlives main, and a program that
        // replaces the global allocation functions must not free a block it did not allocate.
        auto* codes = static_cast<Code*>(std::malloc(sizeof(Code) * kBlock));
        if (!codes)
            return kUnknownBlock.data();
        std::fill(codes, codes + kBlock, Code{});
        Convert(index * kBlock, codes);
        blocks_[index].store(codes, std::memory_order_release);
        return codes;
    }

    // The codes of one block; a character outside the code page (and a surrogate) becomes the
    // question mark the legacy system wrote. The block goes to iconv whole; where it stops at a
    // character it cannot convert, that character is marked and the rest converted on.
    static void Convert(char32_t first, Code* codes) noexcept {
        const Code unknown{static_cast<uint32_t>('?') << 24, 1};
        for (char32_t i = 0; i < kBlock; ++i)
            codes[i] = unknown;
        iconv_t cd = iconv_open("GB18030", "UTF-32LE");
        if (cd == reinterpret_cast<iconv_t>(-1))
            return;
        // Each character is followed by a U+0000 marker, whose one zero byte in the output
        // separates the codes (no GB18030 code holds a zero byte).
        std::array<uint32_t, 2 * kBlock> in{};
        std::array<char, 5 * kBlock> out{};
        // ASCII (set below) is left out: U+0000 would give a zero byte of its own.
        char32_t at = first == 0 ? 0x80 : 0;
        while (at < kBlock) {
            size_t count = 0;
            for (char32_t cp = first + at; cp < first + kBlock; ++cp) {
                const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
                in[2 * count] = surrogate ? 0xFFFFFFFFu : cp; // an invalid input stops iconv here
                in[2 * count + 1] = 0;
                ++count;
            }
            char* inp = reinterpret_cast<char*>(in.data());
            char* outp = out.data();
            size_t inLeft = count * 8, outLeft = out.size();
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            iconv(cd, &inp, &inLeft, &outp, &outLeft);
            // The output up to where iconv stopped: whole codes, each ended by its zero byte.
            const char* p = out.data();
            while (p < outp && at < kBlock) {
                const char* zero = static_cast<const char*>(std::memchr(p, 0, size_t(outp - p)));
                if (!zero)
                    break;
                const auto n = static_cast<size_t>(zero - p);
                if (n >= 1 && n <= 4) {
                    uint32_t packed = 0;
                    for (size_t i = 0; i < 4; ++i)
                        packed = (packed << 8) | (i < n ? static_cast<unsigned char>(p[i]) : 0u);
                    codes[at] = {packed, static_cast<uint8_t>(n)};
                }
                ++at;
                p = zero + 1;
            }
            // iconv stopped at a character it cannot convert (or ended): skip that one.
            if (inLeft > 0)
                ++at;
            else
                break;
        }
        iconv_close(cd);
        for (char32_t cp = first; cp < first + kBlock && cp < 0x80; ++cp)
            codes[cp - first] = {static_cast<uint32_t>(cp) << 24, 1};
    }

    static constexpr std::array<Code, kBlock> kUnknownBlock = [] {
        std::array<Code, kBlock> codes{};
        for (Code& c : codes)
            c = {static_cast<uint32_t>('?') << 24, 1};
        return codes;
    }();

    mutable std::array<std::atomic<const Code*>, 0x10000 / kBlock> blocks_;
    mutable std::mutex mutex_;
};

const CodeTable& Table() {
    static const CodeTable table;
    return table;
}

Code CodeOf(char32_t cp) noexcept {
    if (cp < 0x80)
        return {static_cast<uint32_t>(cp) << 24, 1};
    return Table().lookup(cp);
}

void AppendCode(std::string& out, Code code) {
    for (size_t i = 0; i < code.length; ++i)
        out += static_cast<char>((code.packed >> (24 - 8 * i)) & 0xFF);
}

bool IsAscii(std::string_view text) noexcept {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Case pairs of the code page's letters outside ASCII: full-width Latin, Greek, Cyrillic.
char32_t UpperOf(char32_t c) noexcept {
    if (c >= 'a' && c <= 'z')
        return c - 32;
    if (c >= 0xFF41 && c <= 0xFF5A)
        return c - 0x20;
    if (c >= 0x03B1 && c <= 0x03C9 && c != 0x03C2)
        return c - 0x20;
    if (c >= 0x0430 && c <= 0x044F)
        return c - 0x20;
    if (c == 0x0451)
        return 0x0401;
    return c;
}

char32_t LowerOf(char32_t c) noexcept {
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    if (c >= 0xFF21 && c <= 0xFF3A)
        return c + 0x20;
    if (c >= 0x0391 && c <= 0x03A9 && c != 0x03A2)
        return c + 0x20;
    if (c >= 0x0410 && c <= 0x042F)
        return c + 0x20;
    if (c == 0x0401)
        return 0x0451;
    return c;
}

template <typename Map> std::string MapCase(std::string_view utf8, Map map) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();)
        AppendUtf8(out, map(NextChar(utf8, pos)));
    return out;
}

bool IsTrimmed(char c) noexcept {
    return static_cast<unsigned char>(c) <= 32;
}

} // namespace

bool IsValidUtf8(std::string_view text) noexcept {
    for (size_t pos = 0; pos < text.size();) {
        const auto b0 = static_cast<unsigned char>(text[pos]);
        if (b0 < 0x80) {
            ++pos;
            continue;
        }
        const size_t before = pos;
        const char32_t cp = NextChar(text, pos);
        // NextChar only advances one byte on an invalid sequence; a real U+FFFD takes three.
        if (cp == kReplacement && pos - before == 1)
            return false;
    }
    return true;
}

namespace {

// GB18030 bytes to UTF-8 in `out`. Lenient: each byte of an invalid or cut-off sequence
// becomes one replacement character and the rest is read on, and without the converter ASCII is
// kept and the rest marked, so the result is always valid UTF-8. Strict: the first such sequence,
// or a missing converter, fails the whole text (false).
bool Gb18030ToUtf8(std::string_view bytes, std::string& out, bool lenient) {
    out.reserve(bytes.size() * 3 / 2 + 4);
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        if (!lenient)
            return false;
        for (char c : bytes)
            AppendUtf8(out,
                       static_cast<unsigned char>(c) < 0x80 ? static_cast<unsigned char>(c) : kReplacement);
        return true;
    }
    char* inp = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char buffer[1024];
    bool ok = true;
    while (inLeft > 0) {
        char* outp = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &inp, &inLeft, &outp, &outLeft);
        out.append(buffer, static_cast<size_t>(outp - buffer));
        if (rc != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG)
            continue;
        if (!lenient) {
            ok = false;
            break;
        }
        AppendUtf8(out, kReplacement);
        ++inp;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return ok;
}

} // namespace

std::string DecodeInput(std::string_view text) {
    if (IsValidUtf8(text))
        return std::string(text);
    return FromGb18030(text);
}

bool TryDecodeInput(std::string_view text, std::string& utf8) {
    if (IsValidUtf8(text)) {
        utf8.assign(text);
        return true;
    }
    std::string out;
    if (!Gb18030ToUtf8(text, out, false))
        return false;
    utf8 = std::move(out);
    return true;
}

std::string ToGb18030(std::string_view utf8) {
    if (IsAscii(utf8))
        return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();)
        AppendCode(out, CodeOf(NextChar(utf8, pos)));
    return out;
}

std::string FromGb18030(std::string_view bytes) {
    if (IsAscii(bytes))
        return std::string(bytes);
    std::string out;
    Gb18030ToUtf8(bytes, out, true);
    return out;
}

size_t CharWidth(char32_t c) noexcept {
    return CodeOf(c).length;
}

size_t Width(std::string_view utf8) noexcept {
    size_t width = 0;
    for (size_t pos = 0; pos < utf8.size();) {
        if (static_cast<unsigned char>(utf8[pos]) < 0x80) {
            ++pos;
            ++width;
        } else {
            width += CharWidth(NextChar(utf8, pos));
        }
    }
    return width;
}

std::string Mid(std::string_view utf8, size_t startUnit, size_t units) {
    if (startUnit < 1)
        startUnit = 1;
    if (units == 0)
        return {};
    // A character is kept when all its units lie in [startUnit, lastUnit].
    const size_t lastUnit = units > SIZE_MAX - startUnit ? SIZE_MAX : startUnit + units - 1;
    size_t unit = 1;
    size_t from = std::string_view::npos, to = 0;
    for (size_t pos = 0; pos < utf8.size();) {
        const size_t begin = pos;
        const size_t w = CharWidth(NextChar(utf8, pos));
        const size_t end = unit + w - 1;
        if (unit >= startUnit) {
            if (end > lastUnit)
                break;
            if (from == std::string_view::npos)
                from = begin;
            to = pos;
        }
        unit += w;
    }
    if (from == std::string_view::npos)
        return {};
    return std::string(utf8.substr(from, to - from));
}

std::string Left(std::string_view utf8, size_t units) {
    return Mid(utf8, 1, units);
}

std::string Right(std::string_view utf8, size_t units) {
    const size_t width = Width(utf8);
    if (units >= width)
        return std::string(utf8);
    return Mid(utf8, width - units + 1, units);
}

size_t ByteOffsetOfUnit(std::string_view utf8, size_t unit) noexcept {
    // The first character that starts at or after the unit: a unit inside a character
    // moves on to the next whole one.
    size_t current = 1;
    size_t pos = 0;
    while (pos < utf8.size() && current < unit) {
        current += CharWidth(NextChar(utf8, pos));
    }
    return pos;
}

size_t UnitOfByteOffset(std::string_view utf8, size_t byteOffset) noexcept {
    size_t unit = 1;
    for (size_t pos = 0; pos < utf8.size();) {
        size_t next = pos;
        const size_t w = CharWidth(NextChar(utf8, next));
        if (next > byteOffset)
            break;
        unit += w;
        pos = next;
    }
    return unit;
}

namespace {

// The start of the maximal suffix of the needle under the byte order (or its reverse) and the
// period of that suffix; -1 stands before the first byte.
std::ptrdiff_t MaximalSuffix(std::string_view x, bool reversed, std::ptrdiff_t& period) noexcept {
    const auto m = static_cast<std::ptrdiff_t>(x.size());
    std::ptrdiff_t start = -1, j = 0, k = 1;
    period = 1;
    while (j + k < m) {
        const auto a = static_cast<unsigned char>(x[static_cast<size_t>(j + k)]);
        const auto b = static_cast<unsigned char>(x[static_cast<size_t>(start + k)]);
        if (reversed ? a > b : a < b) {
            j += k;
            k = 1;
            period = j - start;
        } else if (a == b) {
            if (k != period) {
                ++k;
            } else {
                j += period;
                k = 1;
            }
        } else {
            start = j++;
            k = period = 1;
        }
    }
    return start;
}

// Moves the attempt at j on to the first one, up to last, whose byte at offset holds c (each
// byte of the text read once, by memchr); false when there is none.
bool SkipTo(char c, const char* y, std::ptrdiff_t offset, std::ptrdiff_t last, std::ptrdiff_t& j) noexcept {
    if (y[j + offset] == c)
        return true;
    const void* at = std::memchr(y + j + offset, c, static_cast<size_t>(last - j + 1));
    if (!at)
        return false;
    j = static_cast<const char*>(at) - y - offset;
    return true;
}

} // namespace

size_t Find(std::string_view text, std::string_view needle, size_t from) noexcept {
    const size_t n = text.size(), m = needle.size();
    if (from > n || m > n - from)
        return std::string_view::npos;
    if (m == 0)
        return from;
    if (m == 1) {
        const void* at = std::memchr(text.data() + from, needle[0], n - from);
        return at ? static_cast<size_t>(static_cast<const char*>(at) - text.data()) : std::string_view::npos;
    }
    // The two-way search: the needle is cut at its critical position; the right part is matched
    // left to right, then the left part right to left, and a mismatch shifts by what was
    // matched, or by the period, so that no byte of the text is compared more than twice.
    std::ptrdiff_t p = 0, q = 0;
    const std::ptrdiff_t i1 = MaximalSuffix(needle, false, p);
    const std::ptrdiff_t i2 = MaximalSuffix(needle, true, q);
    const std::ptrdiff_t ell = i1 > i2 ? i1 : i2;
    std::ptrdiff_t period = i1 > i2 ? p : q;
    const auto sm = static_cast<std::ptrdiff_t>(m);
    const char* x = needle.data();
    const char* y = text.data();
    const auto last = static_cast<std::ptrdiff_t>(n - m);
    std::ptrdiff_t j = static_cast<std::ptrdiff_t>(from);
    if (std::memcmp(x, x + period, static_cast<size_t>(ell + 1)) == 0) {
        // A periodic needle: what the last attempt matched of the left part is remembered.
        std::ptrdiff_t memory = -1;
        while (j <= last) {
            if (memory < 0 && !SkipTo(x[ell + 1], y, ell + 1, last, j))
                break;
            std::ptrdiff_t i = std::max(ell, memory) + 1;
            while (i < sm && x[i] == y[i + j])
                ++i;
            if (i < sm) {
                j += i - ell;
                memory = -1;
                continue;
            }
            i = ell;
            while (i > memory && x[i] == y[i + j])
                --i;
            if (i <= memory)
                return static_cast<size_t>(j);
            j += period;
            memory = sm - period - 1;
        }
        return std::string_view::npos;
    }
    period = std::max(ell + 1, sm - ell - 1) + 1;
    while (j <= last) {
        if (!SkipTo(x[ell + 1], y, ell + 1, last, j))
            break;
        std::ptrdiff_t i = ell + 1;
        while (i < sm && x[i] == y[i + j])
            ++i;
        if (i < sm) {
            j += i - ell;
            continue;
        }
        i = ell;
        while (i >= 0 && x[i] == y[i + j])
            --i;
        if (i < 0)
            return static_cast<size_t>(j);
        j += period;
    }
    return std::string_view::npos;
}

int Compare(std::string_view a, std::string_view b) {
    // GB18030 is prefix-free, so comparing character codes in turn orders as the byte forms do.
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[j]);
        if (ca < 0x80 && cb < 0x80) {
            if (ca != cb)
                return ca < cb ? -1 : 1;
            ++i;
            ++j;
            continue;
        }
        const Code x = CodeOf(NextChar(a, i));
        const Code y = CodeOf(NextChar(b, j));
        if (x.packed != y.packed)
            return x.packed < y.packed ? -1 : 1;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

std::string SortKey(std::string_view utf8) {
    return ToGb18030(utf8);
}

std::string UpperCase(std::string_view utf8) {
    return MapCase(utf8, UpperOf);
}
std::string LowerCase(std::string_view utf8) {
    return MapCase(utf8, LowerOf);
}

std::string TrimLeft(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsTrimmed(text[i]))
        ++i;
    return std::string(text.substr(i));
}

std::string_view TrimmedRight(std::string_view text) noexcept {
    size_t n = text.size();
    while (n > 0 && IsTrimmed(text[n - 1]))
        --n;
    return text.substr(0, n);
}

std::string TrimRight(std::string_view text) {
    return std::string(TrimmedRight(text));
}

bool IsBlank(std::string_view text) noexcept {
    for (char c : text)
        if (!IsTrimmed(c))
            return false;
    return true;
}

std::string Trim(std::string_view text) {
    size_t i = 0, n = text.size();
    while (i < n && IsTrimmed(text[i]))
        ++i;
    while (n > i && IsTrimmed(text[n - 1]))
        --n;
    return std::string(text.substr(i, n - i));
}

} // namespace LegacyText
