// Keeps a comparison on one processor. The virtual machines that run the benchmarks give their
// processors different speeds (one of them ran the same PDF child about 60 % slower than the
// others, steadily), so two sides placed on different processors by the scheduler compared the
// processors as much as the work.
#pragma once

#include <sched.h>

#include <vector>

namespace bench {

// The processors this process may use, in ascending order; empty when the system does not say.
inline std::vector<int> AllowedCores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    std::vector<int> cores;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return cores;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed))
            cores.push_back(cpu);
    return cores;
}

// Pins this process, and every process it starts afterwards, to the processors given; false
// when the system refused (the process stays where it was).
inline bool PinTo(const std::vector<int>& cores) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cores)
        CPU_SET(cpu, &set);
    return !cores.empty() && sched_setaffinity(0, sizeof set, &set) == 0;
}

// Pins this process, and every process it starts afterwards, to the first processor it may use;
// that processor's number, or -1 when the system refused (the process stays where it was).
inline int PinToOneCore() {
    const std::vector<int> cores = AllowedCores();
    return !cores.empty() && PinTo({cores.front()}) ? cores.front() : -1;
}

} // namespace bench
