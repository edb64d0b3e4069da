/*
 * Text, file-tree and hex helpers whose text positions are 1-based legacy units; byte offsets are
 * converted through LegacyText on the way in and out. Searches return 0 for "not found" and for
 * arguments out of range. The quote-aware searches flip a quoted state at each quote character and
 * match only outside quotes. File counts and sizes come from one walk that follows no symbolic
 * links, clamped to INT_MAX.
 */
#include "utility/NVFunctions.h"

#include "platform/DateTime.h"
#include "platform/ErrorChannel.h"
#include "platform/LegacyText.h"

#include <climits>
#include <cstring>
#include <filesystem>
#include <limits>
#include <unistd.h>

namespace {

constexpr const char* kSource = "NVFunctions";

// 1-based legacy position of a byte offset, and back.
int UnitOf(const std::string& text, size_t offset) {
    return static_cast<int>(LegacyText::UnitOfByteOffset(text, offset));
}

size_t OffsetOf(const std::string& text, int unit) {
    return LegacyText::ByteOffsetOfUnit(text, static_cast<size_t>(unit));
}

int LegacyLength(const std::string& text) {
    return static_cast<int>(LegacyText::Width(text));
}

bool MatchesAt(const std::string& text, size_t pos, const std::string& what) {
    // Checks that the whole of what fits before comparing, so a match cut short by the end of text
    // never counts.
    return pos + what.size() <= text.size() && text.compare(pos, what.size(), what) == 0;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool NVGetComputerName(std::string& name) {
    char buffer[256] = {};
    // Passing one byte less than the zeroed buffer keeps a terminating NUL even when the name is
    // cut. An empty name counts as failure.
    if (::gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0')
        return false;
    name = buffer;
    return true;
}

void NVReplace(std::string& text, const std::string& what, const std::string& with) {
    // An empty what would match everywhere without advancing, so the text is left unchanged.
    if (what.empty() || text.empty())
        return;
    size_t pos = text.find(what);
    if (pos == std::string::npos)
        return;
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    // Matches are found left to right and never overlap, and inserted text is not searched again.
    // For example, replacing "aa" in "aaa" with "b" gives "ba".
    while (pos != std::string::npos) {
        out.append(text, from, pos - from);
        out += with;
        from = pos + what.size();
        pos = text.find(what, from);
    }
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

int NVFind(const std::string& text, const std::string& what, int start) {
    // start may be any unit from 1 to the legacy length. For "abc", start 3 is searched, while
    // start 4 returns 0.
    if (what.empty() || start < 1 || start > LegacyLength(text))
        return 0;
    const size_t pos = text.find(what, OffsetOf(text, start));
    return pos == std::string::npos ? 0 : UnitOf(text, pos);
}

int NVFindEx(const std::string& text, const std::string& what, char quote, int start) {
    if (what.empty() || text.empty() || start < 1 || start > LegacyLength(text))
        return 0;
    bool quoted = false;
    // A quote character itself is never a match position. For example, with the apostrophe as
    // quote, "x" in "a'x'x" is found at byte 4, so 5 is returned for this ASCII text.
    for (size_t pos = OffsetOf(text, start); pos < text.size(); ++pos) {
        if (text[pos] == quote) {
            quoted = !quoted;
            continue;
        }
        if (!quoted && MatchesAt(text, pos, what))
            return UnitOf(text, pos);
    }
    return 0;
}

int NVReverseFind(const std::string& text, const std::string& what) {
    if (what.empty() || text.empty())
        return 0;
    const size_t pos = text.rfind(what);
    return pos == std::string::npos ? 0 : UnitOf(text, pos);
}

// The third argument is ignored, and the quote is always an apostrophe. Quoted spans are counted
// from the end of the text.
int NVReverseFindEx(const std::string& text, const std::string& what, int /*unused*/) {
    if (what.empty() || text.empty())
        return 0;
    bool quoted = false;
    for (size_t pos = text.size(); pos-- > 0;) {
        if (text[pos] == '\'') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && MatchesAt(text, pos, what))
            return UnitOf(text, pos);
    }
    return 0;
}

std::string NVDirectConvert(const std::vector<void*>* list, int offset, const std::string& separator,
                            const std::string& type) {
    std::string out;
    // Only the "int" type is converted; any other type gives an empty string.
    if (type != "int" || !list)
        return out;
    if (offset < 0) {
        NVManageAssert("Offset >= 0", kSource, 140);
        return out;
    }
    bool first = true;
    for (const void* item : *list) {
        int value = 0;
        // memcpy reads the int at the byte offset without needing alignment. A null item is
        // reported and written as 0. Items holding 1, 2 and 3 with separator "," give "1,2,3".
        if (item)
            std::memcpy(&value, static_cast<const char*>(item) + offset, sizeof value);
        else
            NVManageAssert("Item != NULL", kSource, 150);
        if (!first)
            out += separator;
        out += std::to_string(value);
        first = false;
    }
    return out;
}

int NVGetFileName(const std::string& text, TStrings* out) {
    if (!out)
        return 0;
    // The folder is the trimmed text before the first double quote, and each quoted name is
    // trimmed and appended to it. For example, "/tmp/ \"a\" \"b\"" adds "/tmp/a" and "/tmp/b". The
    // count returned is the size of the whole list, including entries already in it. Text without
    // any quote adds nothing.
    size_t quote = text.find('"');
    const std::string folder = LegacyText::Trim(text.substr(0, quote));
    while (quote != std::string::npos) {
        const size_t close = text.find('"', quote + 1);
        if (close == std::string::npos) {
            out->push_back(folder); // nothing closes the name: the folder alone
            return 0;
        }
        out->push_back(folder + LegacyText::Trim(text.substr(quote + 1, close - quote - 1)));
        quote = text.find('"', close + 1);
    }
    return static_cast<int>(out->size());
}

bool NVIsDateTime(const std::string& text) {
    TDateTime value;
    return TryStrToDateTime(text, value);
}

int NVStrToInt(const std::string& text) {
    long long value = 0;
    bool any = false;
    // Every non-digit, "-" included, is skipped, so "-12a3" gives 123. Any value above INT_MAX
    // gives 0, and the check after each digit keeps long long from overflowing.
    for (char c : text) {
        if (c < '0' || c > '9')
            continue;
        any = true;
        value = value * 10 + (c - '0');
        if (value > std::numeric_limits<int>::max())
            return 0;
    }
    return any ? static_cast<int>(value) : 0;
}

namespace {

// Walks the entry at the path and, for a folder, everything under it, without following
// symbolic links; gives the number of entries and the bytes of the regular files.
bool WalkPath(std::string path, long long& count, long long& size) {
    namespace fs = std::filesystem;
    // Drops a trailing slash but leaves "/" intact.
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status))
        return false;
    // The entry at the path counts as one, even when it is a plain file.
    count = 1;
    size = 0;
    if (fs::is_regular_file(status)) {
        size = static_cast<long long>(fs::file_size(path, ec));
        if (ec)
            size = 0;
    }
    if (!fs::is_directory(status))
        return true;
    // Permission-denied folders are skipped. An error on a single entry is cleared so the walk
    // goes on, but an error while advancing ends it.
    fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        ++count;
        // symlink_status makes a link count as an entry without its target's size.
        const fs::file_status entry = it->symlink_status(ec);
        if (!ec && fs::is_regular_file(entry)) {
            const auto bytes = it->file_size(ec);
            if (!ec)
                size += static_cast<long long>(bytes);
        }
        ec.clear();
    }
    return true;
}

int ClampInt(long long value) {
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

} // namespace

int NVGetFileCount(const std::string& path) {
    long long count = 0, size = 0;
    return WalkPath(path, count, size) ? ClampInt(count) : 0;
}

// Totals above INT_MAX bytes report INT_MAX.
int NVGetFileSize(const std::string& path) {
    long long count = 0, size = 0;
    return WalkPath(path, count, size) ? ClampInt(size) : 0;
}

// out must hold 2 * length + 1 bytes. Digits are lowercase, so byte 0xA5 becomes "a5".
void NVConvertToChar(const unsigned char* data, char* out, int length) {
    if (!data || !out || length <= 0)
        return;
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < length; ++i) {
        out[2 * i] = digits[data[i] >> 4];
        out[2 * i + 1] = digits[data[i] & 0x0F];
    }
    out[2 * length] = '\0';
}

// Decodes pairs of hex digits and stops at count, at a NUL in either digit, or at a bad digit. An
// odd last character is ignored, so "4a1" with count 3 gives one byte 0x4A. out needs count / 2 +
// 1 bytes. On a bad digit, the bytes before it are kept, a NUL follows them and the error is
// reported. A null hex leaves out holding only the NUL and returns true.
bool NVConvertToByte(unsigned char* out, const char* hex, int count) {
    if (!out)
        return false;
    size_t written = 0;
    bool ok = true;
    if (hex) {
        for (int read = 0; read + 1 < count && hex[read] != '\0' && hex[read + 1] != '\0'; read += 2) {
            const int high = HexDigit(hex[read]);
            const int low = HexDigit(hex[read + 1]);
            if (high < 0 || low < 0) {
                ok = false;
                break;
            }
            out[written++] = static_cast<unsigned char>(high << 4 | low);
        }
    }
    out[written] = '\0';
    if (!ok)
        NVError("图片数据不是十六进制文本", kSource, 260);
    return ok;
}
