// What the SQLite load's two sides say to each other over their socket: the program sends the
// load (the database, its text, its parameters, its allowances), the load process answers with
// the columns, then each row, then the end, or with why it stopped. Both sides are this tree's,
// built together: the numbers are the machine's own.
#pragma once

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
constexpr char kRow = 'R';     // i64 counted bytes, i64 largest cell, then each cell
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

// A message built whole before it is sent.
class Out {
public:
    template <class T> void Put(T v) {
        const std::size_t at = bytes_.size();
        bytes_.resize(at + sizeof v);
        std::memcpy(&bytes_[at], &v, sizeof v);
    }
    void Text(const char* data, std::size_t n) {
        Put(static_cast<std::uint64_t>(n));
        bytes_.append(data, n);
    }
    void Text(const std::string& s) { Text(s.data(), s.size()); }
    std::size_t Size() const { return bytes_.size(); }
    std::string Take() { return std::move(bytes_); }
    bool Send(int fd) {
        const bool sent = WriteAll(fd, bytes_.data(), bytes_.size());
        bytes_.clear();
        return sent;
    }

private:
    std::string bytes_;
};

} // namespace SqliteWire
