// Keeps a comparison on one processor. The virtual machines that run the benchmarks give their
// processors different speeds (one of them ran the same PDF child about 60 % slower than the
// others, steadily), so two sides placed on different processors by the scheduler compared the
// processors as much as the work.
#pragma once

#include <sched.h>

namespace bench {

// Pins this process, and every process it starts afterwards, to the first processor it may use;
// that processor's number, or -1 when the system refused (the process stays where it was).
inline int PinToOneCore() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        return sched_setaffinity(0, sizeof one, &one) == 0 ? cpu : -1;
    }
    return -1;
}

} // namespace bench
