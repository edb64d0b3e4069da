// What the SQLite load's two sides say to each other over their socket: the program sends the
// load (the database, its text, its parameters, its allowances), the load process answers with
// the columns, then each row, then the end, or with why it stopped. Both sides are this tree's,
// built together: the numbers are the machine's own.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace SqliteWire {

constexpr std::uint32_t kMagic = 0x5156534c; // the request's first word

// The load process's executable, beside the library that starts it.
constexpr const char* kProgram = "qvsqliteload";

// The request's flags.
constexpr std::int32_t kUriName = 1; // the database's name is a URI

// Parameter kinds, as the request carries them.
enum : std::uint8_t { kNull, kInteger, kFloat, kText, kBlob };

// The answer's frames.
constexpr char kColumns = 'H'; // u32 count, then each column's name and declared type
constexpr char kRow = 'R';     // u64 bytes of the rest, i64 counted bytes, i64 largest cell, then each cell
// A cell: u8 SQLite's type, then an i64, a double, or a u64 length and the bytes of a text or blob
// (nothing for NULL).
constexpr char kDone = 'D';    // past the last row
constexpr char kStopped = 'E'; // u8 why, then a text

// Why the load process stopped: the program says it in its own words.
enum class Stop : std::uint8_t {
    Refused,     // the authorizer's refusal, its reason
    Function,    // a function of the connection stopped it, its message
    Memory,      // past the load's SQLite memory
    TempFiles,   // past the load's temporary files
    TooBig,      // a value larger than one value may be
    Database,    // SQLite's own message
    Empty,       // no statement
    Several,     // more than one statement
    Writes,      // a statement that writes
    NotHardened, // the connection took no setting of the load
    BadRequest,  // the request could not be read
};

// Writes all of n bytes; false when the other side is gone.
inline bool WriteAll(int fd, const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// A message built whole before it is sent. Values are laid end to end in a buffer that keeps its
// room between sends, so that a row costs a copy of each of its values and no allocation.
class Out {
public:
    template <class T> void Put(T v) { std::memcpy(Grow(sizeof v), &v, sizeof v); }
    void Text(const char* data, std::size_t n) {
        Put(static_cast<std::uint64_t>(n));
        if (n > 0)
            std::memcpy(Grow(n), data, n);
    }
    void Text(const std::string& s) { Text(s.data(), s.size()); }
    // Room for n bytes at the end, which the caller fills (Write) before the next call.
    char* Place(std::size_t n) { return Grow(n); }
    std::size_t Size() const { return size_; }
    std::string Take() {
        bytes_.resize(size_);
        size_ = 0;
        return std::move(bytes_);
    }
    bool Send(int fd) {
        const bool sent = WriteAll(fd, bytes_.data(), size_);
        size_ = 0;
        return sent;
    }

private:
    char* Grow(std::size_t n) {
        if (bytes_.size() - size_ < n)
            Widen(n);
        char* at = bytes_.data() + size_;
        size_ += n;
        return at;
    }
    __attribute__((noinline)) void Widen(std::size_t n) {
        bytes_.resize(std::max(bytes_.size() * 2, size_ + n));
    }

    std::string bytes_;
    std::size_t size_ = 0;
};

// Writes v at p; past it.
template <class T> char* Write(char* p, T v) {
    std::memcpy(p, &v, sizeof v);
    return p + sizeof v;
}

} // namespace SqliteWire
