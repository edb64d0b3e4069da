// The run budget's backstops: the resident size read from any thread and in a forked child, and
// the processor-time clock (what it counts, when it stands, and the message past its allowance).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Limits.h"
#include "platform/RunBudget.h"

namespace {

void SpendProcessorTime(int ms) {
    const std::int64_t until = RunBudget::ThreadCpuNanoseconds() + std::int64_t(ms) * 1000000;
    volatile std::uint64_t sink = 1;
    while (RunBudget::ThreadCpuNanoseconds() < until)
        for (int i = 0; i < 10000; ++i)
            sink = sink * 6364136223846793005ULL + 1;
}

} // namespace

// Threads reading at once (a data source's reader beside the interface) all get the size; a
// forked child reads its own, not its parent's through a descriptor it inherited.
TEST(RunBudget, ResidentSizeIsReadFromAnyThreadAndInAForkedChild) {
    ASSERT_GT(RunBudget::ResidentBytes(), 0);
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&failed] {
            for (int i = 0; i < 2000; ++i)
                if (RunBudget::ResidentBytes() <= 0)
                    ++failed;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failed.load(), 0);

    constexpr size_t kGrowth = size_t(64) << 20;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::int64_t before = RunBudget::ResidentBytes();
        void* block = mmap(nullptr, kGrowth, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            _exit(2);
        std::memset(block, 1, kGrowth);
        std::thread other([] { RunBudget::ResidentBytes(); });
        other.join();
        const std::int64_t after = RunBudget::ResidentBytes();
        _exit(before > 0 && after - before >= std::int64_t(kGrowth) * 9 / 10 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The backstop's allowance is the work allowance at BackstopNanosecondsPerStep a step, at least
// MinBackstopSeconds. The clock runs from Start on the starting thread, stands while paused and
// counts nothing read on another thread; past its allowance (here one of 100 ms set for the test)
// a checkpoint raises the time message, and every further Spend is refused.
TEST(RunBudget, TheProcessorClockCountsTheRunsPartsAndStopsPastItsAllowance) {
    RunBudget budget;
    EXPECT_EQ(budget.ProcessorAllowanceNanoseconds(),
              QVLimits::FixedWorkSteps * RunBudget::BackstopNanosecondsPerStep);
    budget.SetLimits(0, 1, 200000);
    EXPECT_EQ(budget.ProcessorAllowanceNanoseconds(), RunBudget::MinBackstopSeconds * 1000000000);
    budget.AddRows(100000000);
    EXPECT_EQ(budget.ProcessorAllowanceNanoseconds(),
              (200000 + 100000000) * RunBudget::BackstopNanosecondsPerStep);
    budget.SetProcessorLimit(100000000);
    budget.Start();
    SpendProcessorTime(20);
    EXPECT_GE(budget.ProcessorNanoseconds(), 20000000);
    budget.PauseClock();
    const std::int64_t paused = budget.ProcessorNanoseconds();
    SpendProcessorTime(120);
    EXPECT_EQ(budget.ProcessorNanoseconds(), paused);
    EXPECT_NO_THROW(budget.AtPage());
    std::int64_t elsewhere = -1;
    {
        RunBudget::ClockScope part(budget);
        std::thread([&] { elsewhere = budget.ProcessorNanoseconds(); }).join();
        SpendProcessorTime(90);
        try {
            budget.AtPage();
            ADD_FAILURE() << "the backstop did not stop the run";
        } catch (const RunBudgetExceeded& e) {
            EXPECT_EQ(e.what(), budget.TimeMessage());
        }
    }
    EXPECT_EQ(elsewhere, paused);
    EXPECT_TRUE(budget.Passed());
    EXPECT_FALSE(budget.Spend(1));
    EXPECT_EQ(
        budget.TimeMessage(),
        "报表的计算用去的处理器时间超过了0.1秒的上限（计算每步500纳秒、至少10秒，每行1步，Option.ini中的"
        "WorkStepsPerRow），已停止");

    // A new start counts afresh; the test hook's processor time is seen at the next reading.
    budget.Start();
    EXPECT_FALSE(budget.Passed());
    RunBudget::BeforeBackstopForTests = [] { SpendProcessorTime(110); };
    EXPECT_THROW(budget.AtPage(), RunBudgetExceeded);
    RunBudget::BeforeBackstopForTests = nullptr;
    EXPECT_EQ(budget.Message(), budget.TimeMessage());
}
