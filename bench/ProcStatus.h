// What a benchmark reads of its own process from /proc/self/status, and how a child process
// reports its peak resident size to the benchmark that started it. The parent cannot take that
// from wait4's rusage: exec records the peak of the image it replaces, and a forked child's
// image is a copy of the parent's, so every child would report at least the parent's size.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>

// The value of one line of /proc/self/status ("VmHWM:", "VmRSS:"), in kB; `absent` without it.
inline long StatusKb(const char* key, long absent = 0) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::string(key).size()));
    return absent;
}

namespace childpeak {

constexpr const char* kPrefix = "peak_kb: ";

// Prints "peak_kb: N" with this process's peak resident size (VmHWM), if the system gives it.
inline void Print() {
    const long kb = StatusKb("VmHWM:", -1);
    if (kb < 0)
        return;
    std::printf("%s%ld\n", kPrefix, kb);
    std::fflush(stdout);
}

} // namespace childpeak
