#!/bin/sh
# How many jobs to run at once: the processors this process may use (nproc, which follows the
# affinity mask), fewer where a control group's CPU quota allows less (a container limited to two
# processors still shows every processor of its host to nproc), and at most one per 1.5 GB of
# available memory (a compile of a large test file, or a test's child at its load limit, takes
# hundreds of megabytes). Never less than 1.
jobs=$(nproc)

# The quota in whole processors, rounded up, from "quota period" (cgroup v2) or two files (v1).
quota() {
    if [ -r "$1/cpu.max" ]; then
        read -r q p < "$1/cpu.max" || return 0
        [ "$q" != max ] && [ "${p:-0}" -gt 0 ] && echo $(((q + p - 1) / p))
    elif [ -r "$1/cpu.cfs_quota_us" ] && [ -r "$1/cpu.cfs_period_us" ]; then
        q=$(cat "$1/cpu.cfs_quota_us")
        p=$(cat "$1/cpu.cfs_period_us")
        [ "$q" -gt 0 ] && [ "$p" -gt 0 ] && echo $(((q + p - 1) / p))
    fi
    return 0
}
for dir in /sys/fs/cgroup /sys/fs/cgroup/cpu /sys/fs/cgroup/cpu,cpuacct \
    "/sys/fs/cgroup$(sed -n 's/^0:://p' /proc/self/cgroup 2>/dev/null)"; do
    q=$(quota "$dir")
    if [ -n "$q" ] && [ "$q" -ge 1 ] && [ "$q" -lt "$jobs" ]; then
        jobs=$q
    fi
done

available=$(awk '/^MemAvailable:/ { print int($2 / 1572864) }' /proc/meminfo 2>/dev/null)
if [ -n "$available" ] && [ "$available" -lt "$jobs" ]; then
    jobs=$available
fi
[ "$jobs" -ge 1 ] 2>/dev/null || jobs=1
echo "$jobs"
