// The clock the benchmarks time with and the summaries they report: one definition for all.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// From a moment until now, or until another.
inline double Seconds(Clock::time_point from) {
    return Seconds(Clock::now() - from);
}
inline double Seconds(Clock::time_point from, Clock::time_point to) {
    return Seconds(to - from);
}

inline double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}
inline double Milliseconds(Clock::time_point from) {
    return Milliseconds(Clock::now() - from);
}

// The middle value; of an even count, the mean of the two middle ones. 0 for none.
inline double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    const size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + mid, v.end());
    const double upper = v[mid];
    if (v.size() % 2)
        return upper;
    return (*std::max_element(v.begin(), v.begin() + mid) + upper) / 2;
}

// The mean time of `once(error)`, which returns the seconds one call took, over as many calls as
// fill `seconds` (at least one), stopping at the first error.
template <class Once> double MeanOver(double seconds, std::string& error, Once once) {
    double total = 0;
    int calls = 0;
    while (total < seconds && error.empty()) {
        total += once(error);
        ++calls;
    }
    return total / calls;
}

// How the median time at 4n compares with the median at n; with QV_BENCH_TIMES set, both medians
// go to the error stream under `name`.
inline double GrowthRatio(const std::string& name, const std::vector<double>& atN,
                          const std::vector<double>& at4N) {
    const double n = Median(atN), n4 = Median(at4N);
    if (std::getenv("QV_BENCH_TIMES"))
        std::fprintf(stderr, "%s: %.4f s at n, %.4f s at 4n\n", name.c_str(), n, n4);
    return n4 / n;
}

} // namespace bench
