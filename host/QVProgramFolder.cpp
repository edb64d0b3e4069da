/*
 * Finds the executable's folder through /proc/self/exe and converts paths to and from it, working
 * on the text of the paths only.
 */
#include "host/QVProgramFolder.h"

#include <unistd.h>

#include <climits>
#include <filesystem>

namespace fs = std::filesystem;

std::string QVProgramFolder() {
    char exe[PATH_MAX];
    // readlink writes no terminating NUL, so n serves as the length. On failure the folder falls
    // back to "/".
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return "/";
    std::string folder(exe, static_cast<size_t>(n));
    // For "/opt/app/bin/prog" this leaves "/opt/app/bin/".
    folder.erase(folder.rfind('/') + 1);
    return folder;
}

std::string QVRelativeToProgram(const std::string& path) {
    if (path.empty())
        return path;
    std::error_code ec;
    const fs::path whole = fs::absolute(fs::path(path), ec).lexically_normal();
    const fs::path relative = whole.lexically_relative(fs::path(QVProgramFolder()).lexically_normal());
    // An empty relative path means there is no relative form, so the absolute path is kept.
    return relative.empty() ? whole.string() : relative.string();
}

std::string QVExpandFromProgram(const std::string& stored) {
    if (stored.empty())
        return stored;
    const fs::path p(stored);
    return (p.is_absolute() ? p : fs::path(QVProgramFolder()) / p).lexically_normal().string();
}
