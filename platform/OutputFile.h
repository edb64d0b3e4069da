// Every file the program writes for a user (an exchange file, a PDF, a print to a file) is written
// aside and put in place only when it is whole: a new temporary file beside the target (in its
// folder, so the rename is atomic), made durable, then renamed over the target. A write that fails
// (a full disk, a file-size limit, a writer that reports an error) leaves the earlier file of that
// name as it was and no temporary behind.
//
// The temporary is named "<target>.~<process id>.<n>" and locked (flock) while it is written; a
// process killed while writing cannot remove it, so each later write of the same target removes
// the temporaries of that target whose process has ended and whose lock is free.
#pragma once

#include "platform/Export.h"

#include <string>

class QV_EXPORT OutputFile {
public:
    OutputFile() = default;
    // Removes the temporary unless it was committed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Starts writing path: its leftover temporaries removed, then a new, empty temporary made
    // beside it (with the permissions of the file it will replace). A symbolic link is written
    // through, to the file it names. False, with a message in error that names path, when path may
    // not be written (a file there that we may not write is refused as opening it would be).
    bool Begin(const std::string& path, std::string& error);

    // The temporary's name and a descriptor open on it for reading and writing; a writer that
    // opens the file by name (Qt's PDF writer) writes the same file.
    const std::string& TempPath() const { return temp_; }
    int Descriptor() const { return fd_; }

    // Makes what was written durable and renames the temporary over the target. False, with a
    // message in error that names the target, when either fails: the temporary is removed and
    // the target left as it was.
    bool Commit(std::string& error);
    // Removes the temporary; the target is left as it was.
    void Discard();

    // Removes the temporaries of path left by writes whose process has ended.
    static void RemoveLeftovers(const std::string& path);

    // A write past the process's file-size limit (ulimit -f) raises SIGXFSZ, whose default action
    // ends the process and the user's unsaved work with it: set to be ignored, so that the write
    // fails with EFBIG and is reported as any failed write. The program sets it at its start and
    // each control when it is made, for the host it is loaded into; a handler the process already
    // installed is left as it is.
    static void IgnoreFileSizeSignal();

private:
    std::string named_;  // as the caller gave it, for messages
    std::string target_; // the file renamed over (a link's target)
    std::string temp_;
    int fd_ = -1;
};
