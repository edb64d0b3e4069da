// A file stream that writes and reads text lines; used by the file form of the field container.
// Internal to the utility library.
#pragma once

#include "platform/Export.h"

#include <cstdint>
#include <stdexcept>
#include <string>

// Raised by the stream when opening, reading or writing fails; caught at the edge of each
// file operation and reported through the error channel.
class QV_EXPORT EFileStreamError : public std::runtime_error {
public:
    EFileStreamError(const std::string& message, int code = 0) : std::runtime_error(message), Code(code) {}
    int Code; // the system's error number
};

class QV_EXPORT TNVFileStream {
public:
    // Open modes of the platform's file streams.
    static constexpr uint16_t fmCreate = 0xFF00;    // a new file, or an existing one emptied
    static constexpr uint16_t fmCreateNew = 0xFF01; // a new file only; fails when it exists
    static constexpr uint16_t fmOpenRead = 0x0000;
    static constexpr uint16_t fmOpenWrite = 0x0001;
    static constexpr uint16_t fmOpenReadWrite = 0x0002;

    TNVFileStream(const std::string& fileName, uint16_t mode);
    ~TNVFileStream();
    TNVFileStream(const TNVFileStream&) = delete;
    TNVFileStream& operator=(const TNVFileStream&) = delete;

    int WriteLine(const std::string& text);
    int WriteFixed(const std::string& text, int width);
    int WriteAligned(const std::string& text, int width, int alignment);
    int ReadLine(std::string& line);

    // Raw access: writes every byte or raises; reads up to count bytes, giving the number read.
    int Write(const char* data, size_t count);
    int Read(char* data, size_t count);
    int64_t Seek(int64_t offset, int whence);
    // Writes what is buffered and, with sync, makes it durable; raises on failure.
    void Flush(bool sync = false);
    // Flushes and closes; raises on failure. The destructor closes silently.
    void Close(bool sync = false);
    // Changes the permission bits of the open file.
    void SetMode(unsigned mode);

    const std::string& FileName() const { return FFileName; }
    // The name its messages give the file (a temporary written for another file names that one).
    void SetShownName(const std::string& name) { FShownName = name; }

private:
    [[noreturn]] void Fail(const char* what) const;
    // Writes every byte or raises; done counts the bytes written.
    void WriteOut(const char* data, size_t count, size_t& done);

    std::string FFileName;
    std::string FShownName;
    int FHandle = -1;
    std::string FBuffer; // pending writes
};
