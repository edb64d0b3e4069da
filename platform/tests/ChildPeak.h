// Runs a piece of work in a forked child and reads the child's peak resident size: what a load
// keeps is measured in a process of its own, not in a test process that has run other tests.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace qvtest {

// The peak resident size, in MB, of a child that runs work; what work returned in said. -1 when
// the child failed. The child leaves by _exit, so nothing of the parent's (its connections) is
// closed from there.
inline long ChildPeakMB(const std::function<std::string()>& work, std::string& said) {
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string result = work();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        result = std::to_string(usage.ru_maxrss / 1024) + "\n" + result;
        (void)!write(fds[1], result.data(), result.size());
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const size_t line = out.find('\n');
    if (pid < 0 || !WIFEXITED(status) || line == std::string::npos)
        return -1;
    said = out.substr(line + 1);
    return std::stol(out.substr(0, line));
}

} // namespace qvtest
