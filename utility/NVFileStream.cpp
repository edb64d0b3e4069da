/*
 * Wraps a POSIX file descriptor with a write buffer. Write collects bytes in FBuffer until they
 * would reach 64 KiB, and Flush then hands them to WriteOut, which loops over partial writes. Read
 * and Seek flush first, so the file position always reflects every byte written. Each failure goes
 * through Fail, which throws EFileStreamError with the errno value and the shown name. Close
 * reports failures, while the destructor flushes but swallows them.
 */
#include "utility/NVFileStream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr size_t kWriteBuffer = 64 * 1024;
}

TNVFileStream::TNVFileStream(const std::string& fileName, uint16_t mode) : FFileName(fileName) {
    // O_CLOEXEC keeps the descriptor out of programs started by exec. Any mode not listed,
    // fmOpenRead (0) included, opens read-only.
    int flags = O_CLOEXEC;
    switch (mode) {
    case fmCreate:
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        break;
    case fmCreateNew:
        flags |= O_RDWR | O_CREAT | O_EXCL;
        break;
    case fmOpenWrite:
        flags |= O_WRONLY;
        break;
    case fmOpenReadWrite:
        flags |= O_RDWR;
        break;
    default:
        flags |= O_RDONLY;
        break;
    }
    // The 0666 bits matter only when the file is created, and the process umask still narrows
    // them.
    FHandle = ::open(fileName.c_str(), flags, 0666);
    if (FHandle < 0)
        Fail("无法打开文件");
}

TNVFileStream::~TNVFileStream() {
    if (FHandle >= 0) {
        try {
            Flush();
        } catch (...) {
            // The destructor only releases; callers that care call Close.
        }
        ::close(FHandle);
    }
}

void TNVFileStream::Fail(const char* what) const {
    // errno is read first because building the message below could change it.
    const int code = errno;
    const std::string& name = FShownName.empty() ? FFileName : FShownName;
    throw EFileStreamError(std::string(what) + "\"" + name + "\": " + std::strerror(code), code);
}

int TNVFileStream::Write(const char* data, size_t count) {
    if (FHandle < 0) {
        errno = EBADF;
        Fail("写文件出错");
    }
    // The buffer is flushed when it would reach 64 KiB, not only when it would exceed it. For
    // example, 60 KiB buffered plus a 10 KiB write flushes the 60 KiB, then buffers the 10 KiB.
    if (FBuffer.size() + count >= kWriteBuffer) {
        Flush();
        // A large piece goes out from where it lies, not through a copy in the buffer.
        if (count >= kWriteBuffer) {
            size_t done = 0;
            WriteOut(data, count, done);
            return static_cast<int>(count);
        }
    }
    FBuffer.append(data, count);
    return static_cast<int>(count);
}

void TNVFileStream::WriteOut(const char* data, size_t count, size_t& done) {
    while (done < count) {
        const ssize_t n = ::write(FHandle, data + done, count - done);
        // A write interrupted by a signal is retried rather than reported.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that moves no bytes sets no errno, so ENOSPC is set to give Fail a
            // meaningful code.
            if (n == 0)
                errno = ENOSPC;
            Fail("写文件出错");
        }
        done += static_cast<size_t>(n);
    }
}

void TNVFileStream::Flush(bool sync) {
    size_t done = 0;
    try {
        WriteOut(FBuffer.data(), FBuffer.size(), done);
    } catch (...) {
        // For example, if 40 of 100 buffered bytes were written before the error, the remaining 60
        // are kept for a later Flush.
        FBuffer.erase(0, done); // what was not written stays buffered
        throw;
    }
    FBuffer.clear();
    // fsync runs only after every buffered byte has reached the descriptor.
    if (sync && ::fsync(FHandle) != 0)
        Fail("写文件出错");
}

void TNVFileStream::Close(bool sync) {
    if (FHandle < 0)
        return;
    try {
        // If the flush fails, the descriptor is still closed and FHandle cleared, so the
        // destructor never closes it a second time.
        Flush(sync);
    } catch (...) {
        ::close(FHandle);
        FHandle = -1;
        throw;
    }
    const int rc = ::close(FHandle);
    // FHandle is cleared before rc is checked, so a failed close is never retried.
    FHandle = -1;
    if (rc != 0)
        Fail("写文件出错");
}

void TNVFileStream::SetMode(unsigned mode) {
    if (FHandle >= 0 && ::fchmod(FHandle, mode) != 0)
        Fail("无法设置文件权限");
}

int TNVFileStream::Read(char* data, size_t count) {
    Flush();
    for (;;) {
        // Returns 0 at end of file.
        const ssize_t n = ::read(FHandle, data, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Fail("读文件出错");
        return static_cast<int>(n);
    }
}

int64_t TNVFileStream::Seek(int64_t offset, int whence) {
    Flush();
    const off_t pos = ::lseek(FHandle, offset, whence);
    if (pos < 0)
        Fail("文件定位出错");
    return pos;
}

int TNVFileStream::WriteLine(const std::string& text) {
    Write(text.data(), text.size());
    Write("\r\n", 2);
    return static_cast<int>(text.size() + 2);
}

int TNVFileStream::WriteFixed(const std::string& text, int width) {
    if (width < 0)
        return Write(text.data(), text.size());
    // Cuts to the width or pads on the right: "abc" at width 5 becomes "abc  ". A negative width
    // writes the text unchanged.
    std::string out = text.substr(0, static_cast<size_t>(width));
    out.resize(static_cast<size_t>(width), ' ');
    return Write(out.data(), out.size());
}

int TNVFileStream::WriteAligned(const std::string& text, int width, int alignment) {
    if (width < 0 || alignment < 0 || alignment > 2)
        return Write(text.data(), text.size());
    const size_t w = static_cast<size_t>(width);
    std::string out;
    if (text.size() >= w) {
        // Cut to the width: left keeps the head, right the tail, centre the middle.
        const size_t extra = text.size() - w;
        // Alignment 0 is left, 1 right, 2 centre. For example, "abcdefg" at width 4, centred:
        // extra is 3, from is 1, giving "bcde". The else branch pads: "ab" at width 5, centred,
        // gets 1 space before and 2 after.
        const size_t from = alignment == 0 ? 0 : alignment == 1 ? extra : extra / 2;
        out = text.substr(from, w);
    } else {
        const size_t missing = w - text.size();
        const size_t before = alignment == 0 ? 0 : alignment == 1 ? missing : missing / 2;
        out.assign(before, ' ');
        out += text;
        out.append(missing - before, ' ');
    }
    return Write(out.data(), out.size());
}

int TNVFileStream::ReadLine(std::string& line) {
    line.clear();
    // Reads 50-byte chunks until a CRLF or end of file. Without a CRLF, the line holds the rest of
    // the file. An empty line and end of file both return 0.
    char chunk[50];
    for (;;) {
        const int n = Read(chunk, sizeof chunk);
        if (n <= 0)
            break;
        const size_t before = line.size();
        line.append(chunk, static_cast<size_t>(n));
        // A CR at the end of the previous chunk may pair with a LF at the start of this one.
        const size_t from = before > 0 ? before - 1 : 0;
        const size_t at = line.find("\r\n", from);
        if (at != std::string::npos) {
            // Steps back over bytes read past the CRLF. For example, with 50 bytes in line and
            // CRLF at 10, it seeks by 12 - 50 = -38.
            Seek(static_cast<int64_t>(at + 2) - static_cast<int64_t>(line.size()), SEEK_CUR);
            line.resize(at);
            break;
        }
    }
    return static_cast<int>(line.size());
}
