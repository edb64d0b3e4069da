// Every file the program reads for a user (a report or exchange file, a picture, a settings file)
// is opened and checked here before a byte of it is read: opened without blocking, so that a named
// pipe or a device answers at once; refused unless the opened descriptor is a regular file, so that
// nothing can be swapped in between the check and the read; and refused when it is larger than the
// limit of its kind. What is read is at most the size measured then, in pieces, so a caller that
// converts as it reads never holds a second whole copy.
#pragma once

#include "platform/Export.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class QV_EXPORT InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens path and checks the opened file: a regular file of at most maxBytes. False otherwise,
    // with a message in error that names the file; kind names what the file is to the user
    // ("图片文件", "报表文件"). Unopened() then tells a file that could not be opened at all (there
    // is none, or no right to read it) from one refused after its check.
    bool Open(const std::string& path, std::int64_t maxBytes, const char* kind, std::string& error);

    // Bytes the opened file held when it was checked: what the reads below give at most.
    std::int64_t Size() const { return size_; }
    // Whether the last Open failed in opening the file, before any check.
    bool Unopened() const { return unopened_; }

    // Reads the next piece of at most count bytes into data: the bytes read, 0 once Size() bytes
    // were read, -1 with a message in error when the read fails or the file ends early.
    std::int64_t Read(char* data, std::int64_t count, std::string& error);

    // Reads the rest of the file into bytes (sized once, to what is left).
    bool ReadAll(std::vector<std::uint8_t>& bytes, std::string& error);

    // Checks a file that another library opens and holds (an SQLite database) by its path alone,
    // never opening it here: closing any descriptor of a file drops every POSIX lock the process
    // holds on it, the library's included. True for a regular file and for a path where there is
    // nothing this process can see (the library makes the file or says why it cannot); false
    // with the message Open gives otherwise.
    static bool CheckUnopened(const std::string& path, std::string& error);

    // Opens, checks and reads the whole file at once.
    static bool ReadWhole(const std::string& path, std::int64_t maxBytes, const char* kind,
                          std::vector<std::uint8_t>& bytes, std::string& error);

    // A limit as the messages give it: whole megabytes as "768 MB", others in bytes.
    static std::string SizeText(std::int64_t bytes);

private:
    int fd_ = -1;
    std::int64_t size_ = 0;
    std::int64_t done_ = 0;
    bool unopened_ = false;
    std::string path_;
    std::string kind_;
};
