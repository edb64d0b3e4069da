// A child process of a benchmark reports its own peak resident size. The parent cannot take it
// from wait4's rusage: exec records the peak of the image it replaces, and a forked child's image
// is a copy of the parent's, so every child would report at least the parent's size.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace childpeak {

constexpr const char* kPrefix = "peak_kb: ";

// Prints "peak_kb: N" with this process's peak resident size (VmHWM), if the system gives it.
inline void Print() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return;
    char line[256];
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmHWM:", 6) == 0) {
            std::printf("%s%ld\n", kPrefix, std::strtol(line + 6, nullptr, 10));
            break;
        }
    std::fclose(status);
    std::fflush(stdout);
}

} // namespace childpeak
