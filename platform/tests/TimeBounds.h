// Bounds for the tests that look at the clock. A loaded machine (CI runs the tests in parallel
// on two cores) can keep a process off its processor for a long while, so no test bounds a
// wall-clock time tighter than ten times what the limit under test allows; that a limit stopped
// the work is shown by the limit's own count (rows, bytes, answers, the server's view of the
// statement), and the clock only gives a generous deadline.
#pragma once

#include <chrono>

namespace qvtest {

// A row source waiting on its database answers its reader at least this often.
inline constexpr std::chrono::milliseconds kAnswerEvery{200};
// How long a statement that was cancelled may take to answer before its connection is given up,
// and how long the end of a read (rollback, reset) may take in all on a server that does not
// answer (docs/report-sql.md).
inline constexpr std::chrono::milliseconds kCancelAnswer{10000};

// The bound a test puts on something a limit allows to take `allowed`.
constexpr std::chrono::milliseconds TenTimes(std::chrono::milliseconds allowed) {
    return 10 * allowed;
}

// The longest gap accepted between two answers to a waiting reader.
inline constexpr std::chrono::milliseconds kAnswerGapBound = TenTimes(kAnswerEvery);

} // namespace qvtest
