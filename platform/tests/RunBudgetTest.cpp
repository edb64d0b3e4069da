// The run budget's backstops: the resident size read from any thread and in a forked child, and
// the processor-time clock (what it counts, when it stands, and the message past its allowance).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <limits>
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
        "报表的计算用去的处理器时间超过了0.1秒的上限（计算每步500纳秒、至少10秒，每行1步（Option.ini中的"
        "WorkStepsPerRow）、数据每字节320步），已停止");

    // A new start counts afresh; the test hook's processor time is seen at the next reading.
    budget.Start();
    EXPECT_FALSE(budget.Passed());
    RunBudget::BeforeBackstopForTests = [] { SpendProcessorTime(110); };
    EXPECT_THROW(budget.AtPage(), RunBudgetExceeded);
    RunBudget::BeforeBackstopForTests = nullptr;
    EXPECT_EQ(budget.Message(), budget.TimeMessage());
}

// An action on a run's pages spends from an allowance of its own: repeating it never wears the
// run out, an action that passes its allowance stops with a message naming it (the run's own
// account going on as it was), an action that interrupts another leaves the other's account as
// it found it, and each has its own processor-time backstop. Memory stays one count for all.
TEST(RunBudget, EachActionSpendsFromAnAllowanceOfItsOwn) {
    RunBudget budget;
    budget.SetLimits(1, 100, 1000);
    budget.Start();
    budget.AddRows(10);
    EXPECT_EQ(budget.Allowance(), 2000);
    // The fixed allowance and the pages' share of the rows', rounded up; every page: the run's.
    const struct {
        std::int64_t pages, runPages, allowance;
    } shares[] = {{1, 4, 1250}, {3, 4, 1750}, {4, 4, 2000}, {9, 4, 2000}, {1, 3, 1334}, {0, 0, 1000}};
    for (const auto& s : shares)
        EXPECT_EQ(budget.PagesAllowance(s.pages, s.runPages), s.allowance) << s.pages << "/" << s.runPages;
    {
        RunBudget many;
        many.Start();
        many.AddRows(std::numeric_limits<std::int64_t>::max() / 2);
        EXPECT_EQ(many.PagesAllowance(1, 1000000), std::numeric_limits<std::int64_t>::max());
    }
    ASSERT_TRUE(budget.Spend(1500));

    for (int i = 0; i < 10; ++i) {
        RunBudget::ActionScope job(budget, "导出PDF", budget.PagesAllowance(4, 4));
        EXPECT_TRUE(budget.Spend(1900)) << i;
        EXPECT_EQ(budget.Allowance(), 2000);
    }
    EXPECT_FALSE(budget.Passed());
    const std::string stopped = "预览第2页时，报表的计算超过了每行100步（Option."
                                "ini中的WorkStepsPerRow）、数据每字节320步的上限，已停止";
    {
        RunBudget::ActionScope job(budget, "导出PDF", 2000);
        ASSERT_TRUE(budget.Spend(500));
        {
            RunBudget::ActionScope view(budget, "预览第2页", budget.PagesAllowance(1, 4));
            EXPECT_FALSE(budget.Spend(1300));
            try {
                budget.Check();
                ADD_FAILURE() << "the page view did not stop";
            } catch (const RunBudgetExceeded& e) {
                EXPECT_EQ(e.what(), stopped);
            }
        }
        // The export goes on with what it had left.
        EXPECT_FALSE(budget.PassedAtWork());
        EXPECT_TRUE(budget.Spend(1500));
        EXPECT_FALSE(budget.Spend(1));
        EXPECT_EQ(budget.Message(), "导出PDF时，报表的计算超过了每行100步（Option."
                                    "ini中的WorkStepsPerRow）、数据每字节320步的上限，已停止");
    }
    // The run is as it was; what passed last is still told.
    EXPECT_FALSE(budget.PassedAtWork());
    EXPECT_TRUE(budget.Passed());
    EXPECT_EQ(budget.Message(), "导出PDF时，报表的计算超过了每行100步（Option."
                                "ini中的WorkStepsPerRow）、数据每字节320步的上限，已停止");
    EXPECT_NO_THROW(budget.Check());
    EXPECT_TRUE(budget.Spend(500));
    EXPECT_EQ(budget.Steps(), 1500 + 10 * 1900 + 500 + 1300 + 1501 + 500);
    {
        // Memory is the run's: what the run keeps is counted in the action's, and the message
        // names the action.
        budget.Keep(1000000);
        RunBudget::ActionScope job(budget, "打印", 2000);
        try {
            budget.Keep(100000);
            ADD_FAILURE() << "the print kept past the memory budget";
        } catch (const RunBudgetExceeded& e) {
            EXPECT_EQ(std::string(e.what()),
                      "打印时，报表占用的内存超过了1 MB的上限（Option.ini中的MaxReportMemoryMB），已停止");
        }
    }
    EXPECT_FALSE(budget.PassedAtWork());

    // Each action's clock and backstop are its own (100 ms here); the run's time counts all.
    budget.SetProcessorLimit(100000000);
    budget.Start();
    SpendProcessorTime(60);
    budget.PauseClock();
    for (int i = 0; i < 2; ++i) {
        RunBudget::ActionScope view(budget, "预览第1页", 1000);
        RunBudget::ClockScope part(budget);
        SpendProcessorTime(60);
        EXPECT_NO_THROW(budget.AtPage()) << i;
    }
    EXPECT_GE(budget.ProcessorNanoseconds(), 180000000);
    RunBudget::ActionScope view(budget, "预览第1页", 1000);
    RunBudget::ClockScope part(budget);
    SpendProcessorTime(110);
    EXPECT_THROW(budget.AtPage(), RunBudgetExceeded);
    EXPECT_EQ(budget.Message(), "预览第1页时，" + budget.TimeMessage());
}

// A load reads no rows: its allowance is the fixed one, and its messages say so and that no
// setting moves it, whatever WorkStepsPerRow says.
TEST(RunBudget, ALoadsMessagesNameTheFixedAllowance) {
    RunBudget budget;
    budget.SetLimits(0, 7, 1000);
    budget.SetProcessorLimit(100000000);
    budget.StartLoad();
    EXPECT_EQ(budget.Allowance(), 1000);
    EXPECT_FALSE(budget.Spend(1001));
    EXPECT_EQ(budget.Message(),
              "装入报表的计算超过了1000步的上限（固定的上限，没有可以改变它的设置），已停止");
    EXPECT_EQ(budget.TimeMessage(),
              "装入报表用去的处理器时间超过了0.1秒的上限（计算每步500纳秒、至少10秒，1000步，"
              "固定的上限，没有可以改变它的设置），已停止");
    // A run started after it is a run again.
    budget.Start();
    EXPECT_EQ(budget.WorkMessage(),
              "报表的计算超过了每行7步（Option.ini中的WorkStepsPerRow）、数据每字节320步的上限，已停止");
}

// A run's allowance grows with what its rows bring: their count and the bytes of their texts and
// pictures, each byte at WorkStepsPerByte; an action's is the share of it its pages hold. Sizes
// near the range of 64 bits saturate.
TEST(RunBudget, TheAllowanceGrowsWithTheRowsAndTheirBytes) {
    RunBudget budget;
    budget.SetLimits(64, 100, 1000);
    budget.Start();
    EXPECT_EQ(budget.Allowance(), 1000);
    budget.AddRows(10);
    budget.AddBytes(5000);
    const std::int64_t rows = 10 * 100 + 5000 * RunBudget::WorkStepsPerByte;
    EXPECT_EQ(budget.Allowance(), 1000 + rows);
    EXPECT_EQ(budget.PagesAllowance(1, 4), 1000 + rows / 4);
    EXPECT_EQ(budget.PagesAllowance(4, 4), 1000 + rows);
    EXPECT_TRUE(budget.Spend(1000 + rows));
    EXPECT_FALSE(budget.Spend(1));
    // A new run starts from nothing brought.
    budget.Start();
    EXPECT_EQ(budget.Allowance(), 1000);
    budget.AddBytes(std::numeric_limits<std::int64_t>::max());
    budget.AddRows(std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(budget.Allowance(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(budget.PagesAllowance(1, 3), std::numeric_limits<std::int64_t>::max());
}

// A picture brings the steps of its first check or drawing to the account that meets it, once a
// picture and an account: a load of larger pictures is not stopped for their size, while a picture
// drawn again at other sizes and work that is not a picture's spend the allowance. What pictures
// bring one account stands for at most the pixels the memory budget holds at four bytes a pixel,
// and a load's message then names both parts of its allowance.
TEST(RunBudget, PicturesBringTheirFirstDecodingOnceAnAccountWithinTheMemoryBudget) {
    RunBudget budget;
    budget.SetLimits(1, 7, 1000); // 1 MB: pictures bring at most 2^20 / 4 / 3 steps
    budget.StartLoad();
    const std::int64_t most = (std::int64_t(1) << 20) / 4 / RunBudget::PicturePixelsPerStep;
    EXPECT_EQ(budget.BroughtMost(), most);
    budget.DecodePicture(0, 3 * 4999, 1); // a check of 5,000 steps
    EXPECT_EQ(budget.Steps(), 5000);
    EXPECT_EQ(budget.Allowance(), 6000);
    budget.DecodePicture(11, 3 * 499, 1); // the same picture, at another size: spent
    budget.DecodePicture(11, 3 * 499, 1); // that decoding again: paid once a run
    budget.DecodePicture(12, 3 * 99, 0);  // a picture given as an image brings nothing
    EXPECT_EQ(budget.Steps(), 5600);
    EXPECT_EQ(budget.Allowance(), 6000);
    EXPECT_THROW(budget.DecodePicture(13, 3 * 499, 1), RunBudgetExceeded);
    EXPECT_EQ(budget.Message(), "装入报表的计算超过了6000步的上限（固定的1000步加上所装入图片带来的5000步，"
                                "没有可以改变它的设置），已停止");

    // Within the memory budget: a picture larger than it brings what is left.
    budget.StartLoad();
    EXPECT_EQ(budget.Allowance(), 1000);
    budget.DecodePicture(0, 3 * (most - 1), 2);
    budget.DecodePicture(0, 3 * 99, 3);
    EXPECT_EQ(budget.Brought(), most);
    EXPECT_EQ(budget.Steps(), most + 100);
    EXPECT_EQ(budget.Allowance(), 1000 + most);

    // An action has its own account: the run's pictures bring to it again, and the run's
    // allowance is as it was after it.
    budget.Start();
    budget.AddRows(2);
    budget.DecodePicture(0, 3 * 99, 4);
    EXPECT_EQ(budget.Allowance(), 1014 + 100);
    {
        RunBudget::ActionScope view(budget, "预览第1页", 500);
        EXPECT_EQ(budget.Allowance(), 500);
        budget.DecodePicture(21, 3 * 99, 4);
        EXPECT_EQ(budget.Allowance(), 600);
        budget.DecodePicture(22, 3 * 299, 4);
        EXPECT_EQ(budget.Allowance(), 600);
        EXPECT_TRUE(budget.Spend(200));
        EXPECT_FALSE(budget.Spend(1));
    }
    EXPECT_EQ(budget.Allowance(), 1114);
}
