/*
 * Writes a file by way of a temporary next to it, named "<target>.~<pid>.<counter>". The temporary
 * is created exclusively and locked with flock. Begin opens it, Commit syncs it and renames it
 * over the target, and Discard (also run by the destructor) unlinks and closes it. Before creating
 * its own temporary, Begin deletes temporaries left by processes that no longer exist.
 */
#include "platform/OutputFile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Failed(const char* what, const std::string& path, int code) {
    return std::string(what) + "\"" + path + "\": " + std::strerror(code);
}

// Whether name is "<base>.~<digits>.<digits>", giving the process id it names.
bool LeftoverOf(const std::string& name, const std::string& base, long& pid) {
    // For example, with base "out.txt", the name "out.txt.~123.4" gives pid 123. "out.txt.~123."
    // and "out.txt.~.4" are rejected.
    const std::string head = base + ".~";
    if (name.size() <= head.size() || name.compare(0, head.size(), head) != 0)
        return false;
    const std::string rest = name.substr(head.size());
    const size_t dot = rest.find('.');
    // At most eighteen digits are allowed before the dot, which bounds the number std::stol is
    // given.
    if (dot == 0 || dot == std::string::npos || dot + 1 == rest.size() || dot > 18)
        return false;
    for (size_t i = 0; i < rest.size(); ++i)
        if (i != dot && (rest[i] < '0' || rest[i] > '9'))
            return false;
    pid = std::stol(rest.substr(0, dot));
    return true;
}

bool ProcessGone(long pid) {
    // Signal 0 only tests for the process. Only ESRCH counts as gone, so a process of another user
    // (EPERM) keeps its file. A pid of zero or less is excluded because kill would then address a
    // process group.
    return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

void OutputFile::IgnoreFileSizeSignal() {
    // Only a default disposition is changed to ignore, so a handler the program installed is kept.
    // With SIGXFSZ ignored, writing past the file size limit fails with EFBIG instead of ending
    // the process.
    struct sigaction now {};
    if (::sigaction(SIGXFSZ, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_DFL)
        ::signal(SIGXFSZ, SIG_IGN);
}

OutputFile::~OutputFile() {
    Discard();
}

void OutputFile::RemoveLeftovers(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    const std::string base = target.filename().string();
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        long pid = 0;
        if (!LeftoverOf(entry->d_name, base, pid) || pid == long(::getpid()) || !ProcessGone(pid))
            continue;
        // The process id may be another machine's (a shared folder): a temporary still locked is
        // being written.
        const std::string name = (folder / entry->d_name).string();
        // O_NOFOLLOW keeps a symbolic link with a leftover's name from being opened, and
        // O_NONBLOCK keeps a FIFO from blocking the open.
        const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat opened {
        }, named{};
        // The file is unlinked only if it is a regular file, is ours, is not locked by a writer,
        // and its name still refers to the inode that was opened. A file swapped in under that
        // name is therefore left alone.
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(name.c_str(), &named) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            ::unlink(name.c_str());
        ::close(fd);
    }
    ::closedir(dir);
}

bool OutputFile::Begin(const std::string& path, std::string& error) {
    namespace fs = std::filesystem;
    // Any temporary from an earlier Begin is removed first. target_ is cleared so that a failed
    // Begin leaves no target.
    Discard();
    target_.clear();
    named_ = path;
    if (path.empty()) {
        error = "没有指定文件";
        return false;
    }
    std::error_code ec;
    fs::path target(path);
    // A symbolic link is resolved so that the rename replaces the file it points to, not the link
    // itself.
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        target = fs::canonical(target, ec);
        if (ec) {
            error = Failed("无法打开文件", path, ec.value());
            return false;
        }
    }
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    // Renaming would replace a file we may not write; refuse it as opening it would.
    if (exists && ::access(target.c_str(), W_OK) != 0) {
        error = Failed("无法打开文件", path, errno);
        return false;
    }
    RemoveLeftovers(target.string());
    // The counter is shared by every OutputFile. Together with the pid and O_EXCL, a name in use
    // is never reused. After more than a hundred EEXIST failures in a row, Begin gives up.
    static unsigned counter = 0;
    for (int attempt = 0;; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".~%ld.%u", static_cast<long>(::getpid()), ++counter);
        const std::string temp = target.string() + suffix;
        fd_ = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd_ >= 0) {
            temp_ = temp;
            break;
        }
        if (errno != EEXIST || attempt > 100) {
            error = Failed("无法打开文件", path, errno);
            return false;
        }
    }
    ::flock(fd_, LOCK_EX | LOCK_NB); // a new file: no one else holds it
    // The replacement takes the old file's permission bits. Otherwise it would keep 0666 as
    // reduced by the umask.
    if (exists && ::fchmod(fd_, old.st_mode & 07777) != 0) {
        error = Failed("无法设置文件权限", path, errno);
        Discard();
        return false;
    }
    target_ = target.string();
    return true;
}

bool OutputFile::Commit(std::string& error) {
    if (fd_ < 0) {
        error = Failed("无法写入文件", named_, EBADF);
        return false;
    }
    // fsync comes before rename so the data is on disk before the target's name points to it. If
    // either step fails, the temporary is removed.
    if (::fsync(fd_) != 0 || ::rename(temp_.c_str(), target_.c_str()) != 0) {
        error = Failed("无法写入文件", named_, errno);
        Discard();
        return false;
    }
    ::close(fd_);
    fd_ = -1;
    temp_.clear();
    return true;
}

void OutputFile::Discard() {
    if (!temp_.empty())
        ::unlink(temp_.c_str());
    temp_.clear();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}
