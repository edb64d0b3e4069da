/*
 * Opens a path as a regular file no bigger than a limit and reads it, either in counted pieces or
 * all at once, building messages from the caller's kind word and the path. Open resets all state,
 * refuses missing paths, non-regular files and oversized ones, and records the size from fstat.
 * Read and ReadAll never go past that size, tracking progress in done_. ReadWhole chains Open and
 * ReadAll. The destructor closes any descriptor still held.
 */
#include "platform/InputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Turns file-type bits into a word for the refusal message. Anything unmatched gets a general
// word.
const char* NotRegularKind(mode_t mode) {
    if (S_ISDIR(mode))
        return "目录";
    if (S_ISFIFO(mode))
        return "命名管道";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "设备";
    if (S_ISSOCK(mode))
        return "套接字";
    return "特殊文件";
}

} // namespace

InputFile::~InputFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::string InputFile::SizeText(std::int64_t bytes) {
    constexpr std::int64_t mb = 1 << 20;
    // Exact multiples of 1 MiB are shown in MB, so 2097152 gives "2 MB"; any other count is shown
    // in bytes.
    return bytes > 0 && bytes % mb == 0 ? std::to_string(bytes / mb) + " MB" : std::to_string(bytes) + "字节";
}

bool InputFile::Open(const std::string& path, std::int64_t maxBytes, const char* kind, std::string& error) {
    // Reopening closes the previous descriptor. After a failure the object stays closed, and
    // unopened_ tells whether the open call itself failed.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    size_ = done_ = 0;
    unopened_ = false;
    path_ = path;
    kind_ = kind;
    const std::string named = ": \"" + path + "\"";
    // Without O_NONBLOCK, opening a named pipe waits for a writer for ever.
    const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        unopened_ = true;
        // An empty path counts as missing without making any system call.
        const bool missing = path.empty() || errno == ENOENT || errno == ENOTDIR;
        error = missing ? kind_ + "不存在" + named : "无法打开" + kind_ + named + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = "无法打开" + kind_ + named + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "不是普通文件" + named + "（" + NotRegularKind(st.st_mode) + "），没有读取";
        ::close(fd);
        return false;
    }
    if (st.st_size > maxBytes) {
        error = kind_ + "太大" + named + "（" + std::to_string(std::int64_t(st.st_size)) + "字节，上限为" +
                SizeText(maxBytes) + "），没有读取";
        ::close(fd);
        return false;
    }
    fd_ = fd;
    size_ = std::int64_t(st.st_size);
    return true;
}

std::int64_t InputFile::Read(char* data, std::int64_t count, std::string& error) {
    // Capped at the size seen by Open, so once done_ reaches size_ this returns 0 even if the file
    // has grown.
    const std::int64_t want = std::min(count, size_ - done_);
    if (fd_ < 0 || want <= 0)
        return 0;
    for (;;) {
        const ssize_t n = ::read(fd_, data, static_cast<size_t>(want));
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A file that shrinks while it is read is refused, never taken as a shorter one.
            error = "无法读取" + kind_ + ": \"" + path_ +
                    "\": " + (n < 0 ? std::string(std::strerror(errno)) : std::string("文件在读取时变短了"));
            return -1;
        }
        done_ += n;
        return n;
    }
}

bool InputFile::ReadAll(std::vector<std::uint8_t>& bytes, std::string& error) {
    // Sized to the bytes still unread. Any failure empties bytes.
    bytes.resize(static_cast<size_t>(size_ - done_));
    size_t at = 0;
    while (at < bytes.size()) {
        const std::int64_t n =
            Read(reinterpret_cast<char*>(bytes.data() + at), std::int64_t(bytes.size() - at), error);
        if (n <= 0) {
            bytes.clear();
            return false;
        }
        at += size_t(n);
    }
    return true;
}

bool InputFile::CheckUnopened(const std::string& path, std::string& error) {
    const std::string named = ": \"" + path + "\"";
    struct stat st {};
    // Returns false only for an existing path that is not a regular file; other outcomes leave the
    // report to the caller.
    if (::stat(path.c_str(), &st) != 0)
        return true; // nothing there, or nothing this process may see: the library says why
    if (!S_ISREG(st.st_mode)) {
        error = "不是普通文件" + named + "（" + NotRegularKind(st.st_mode) + "），没有读取";
        return false;
    }
    return true;
}

bool InputFile::ReadWhole(const std::string& path, std::int64_t maxBytes, const char* kind,
                          std::vector<std::uint8_t>& bytes, std::string& error) {
    bytes.clear();
    InputFile file;
    return file.Open(path, maxBytes, kind, error) && file.ReadAll(bytes, error);
}
