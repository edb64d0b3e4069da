// The memory and the work one report run may spend, each counted in one place for the whole run
// (formatting and every page painted after it), so that no product of sizes a report chooses can
// exhaust the machine while each size stays within its own limit.
//
// Memory: the bytes a run keeps for its pages (print objects, band records, texts, the record
// set) are counted where they are made, before they are made; a run that would pass
// MaxReportMemoryMB stops. Work: node evaluations and layout steps are counted against an
// allowance derived from what the report brings: WorkStepsPerRow for each row read, WorkStepsPerByte
// for each byte of text and pictures its rows hold, plus a fixed allowance, and what the pictures
// the account meets bring (BringPicture); once it is spent, every further step is refused, and the
// run stops at its next check. A byte is allowed more than the costliest class of text costs to
// shape and draw it, so that work that grows with what the report brings always fits, whatever its
// script or its rows' length; only work that grows faster stops. Both are deterministic: they
// count, they never read the clock, and they stop a report at the same place on every machine.
//
// A backstop for what no count sees (a cache of a library, an allocation nobody counted): the run
// reads the process's resident size when it starts, again after every ResidentCheckSteps steps
// and at every page; growth past the memory budget plus QVLimits::ResidentMarginMB stops the run
// with the memory message. Where it stops depends on the machine; the counts are the rule.
//
// A second backstop for work no count sees (a library call nobody charged): the processor time
// the run's thread spends while the run is at work, read where the resident size is read. Past
// QVLimits::BackstopNanosecondsPerStep for each step of the work allowance the run stops with the
// time message. The clock runs from Start on the thread that started it; a run that goes on later
// in parts (pages painted after formatting) pauses it between them (PauseClock, ResumeClock), so
// that what the thread does for others in between is not counted.
//
// Actions on a run's pages (a page viewed in the preview, an export, a print) draw on allowances
// of their own (ActionScope), each with its own backstops, so that repeating one never wears the
// run out; the run's memory is one count for all of them, as its pages are. A load of a report
// text counts in a budget of its own that reads no rows (StartLoad).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include "platform/IniFile.h"
#include "platform/Limits.h"

// What a run raises when it passes one of its budgets; its text is the budget's message.
class RunBudgetExceeded : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class RunBudget {
private:
    enum Kind { None, Memory, Work, Time };
    enum AccountKind { Run, Load, Action };
    // What one account spends: the run's (formatting, or a load), or an action's.
    struct Account {
        AccountKind kind = Run;
        std::string action;         // the action's name, for its messages
        std::int64_t allowance = 0; // an action's steps
        std::int64_t steps = 0;
        std::int64_t brought = 0; // steps its pictures brought (BringPicture)
        std::unordered_set<std::uint64_t> broughtPictures;
        Kind passed = None;
        std::int64_t residentStart = -1;
        std::int64_t nextResidentCheck = QVLimits::ResidentCheckSteps;
        std::int64_t clockUsed = 0;  // processor time of its parts done
        std::int64_t clockFrom = -1; // the thread's processor time when the part at work began
        int clockDepth = 0;          // parts at work, nested
        std::thread::id clockThread;
    };

public:
    RunBudget() = default;

    // The budgets of later runs (the settings' values; tests lower the fixed allowance too); a
    // value below 1 leaves the one before.
    void SetLimits(std::int64_t memoryMB, std::int64_t stepsPerRow, std::int64_t fixedSteps = 0) {
        if (memoryMB > 0)
            FMemoryMB = std::min<std::int64_t>(memoryMB, std::numeric_limits<std::int64_t>::max() >> 21);
        if (stepsPerRow > 0)
            FStepsPerRow = stepsPerRow;
        if (fixedSteps > 0)
            FFixedSteps = fixedSteps;
    }
    // The limits of another budget (a load's, those of its report's runs).
    void SetLimitsFrom(const RunBudget& other) {
        SetLimits(other.MemoryMB(), other.StepsPerRow(), other.FixedSteps());
        SetProcessorLimit(other.ProcessorLimit());
    }
    // The settings of Option.ini (MaxReportMemoryMB, WorkStepsPerRow), read where a report's
    // runs, loads and design window take their limits.
    void SetLimitsFromSettings(const IniFile& ini) {
        SetLimits(
            ReadPositiveSetting(ini, QVLimits::MaxReportMemoryMBKey, QVLimits::DefaultMaxReportMemoryMB),
            ReadPositiveSetting(ini, QVLimits::WorkStepsPerRowKey, QVLimits::DefaultWorkStepsPerRow));
    }
    std::int64_t MemoryMB() const { return FMemoryMB; }
    std::int64_t StepsPerRow() const { return FStepsPerRow; }
    std::int64_t FixedSteps() const { return FFixedSteps; }

    // A new run: nothing kept, nothing spent, no row read. Until the first start (a report in
    // the designer) nothing is counted.
    void Start() {
        ++FRuns;
        FActive = true;
        FBytes = 0;
        FRows = 0;
        FRowBytes = 0;
        FFonts.clear();
        FFontsMade = 0;
        FPictures.clear();
        FNoted = 0;
        FSpent = 0;
        FClockSpent = 0;
        FLastActionMessage.clear();
        FAt = Account();
        FAt.residentStart = ResidentBytes();
        ResumeClock();
    }
    // A load of a report text: a new run that reads no rows, whose work is the fixed allowance
    // and whose messages say that no setting moves it.
    void StartLoad() {
        Start();
        FAt.kind = Load;
    }

    // An action on the run's pages (a page viewed, an export, a print): for its life the work,
    // the backstops and the budget passed are its own, against `allowance` steps (see
    // PagesAllowance), and its messages name it; the run's memory and what the run paid once
    // (fonts, pictures, messages said) stay the run's. The account at work before it (the run's,
    // or an action's that this one interrupts) goes on after it as it was. Nothing happens
    // before the run starts.
    class ActionScope {
    public:
        ActionScope(RunBudget& budget, std::string name, std::int64_t allowance)
            : FBudget(budget), FRun(budget.FRuns), FOpen(budget.FActive) {
            if (FOpen)
                FSaved = budget.BeginAction(std::move(name), allowance);
        }
        ~ActionScope() {
            // A run started within the action (none does) leaves nothing to go back to.
            if (FOpen && FBudget.FRuns == FRun)
                FBudget.EndAction(std::move(FSaved));
        }
        ActionScope(const ActionScope&) = delete;
        ActionScope& operator=(const ActionScope&) = delete;

    private:
        RunBudget& FBudget;
        std::uint64_t FRun;
        bool FOpen;
        Account FSaved;
    };
    // The allowance of an action that draws `pages` of the run's `runPages` pages: the fixed
    // allowance, and the share of the rows' allowance (their count's and their bytes') those pages
    // hold (all of it for every page, as the run has).
    std::int64_t PagesAllowance(std::int64_t pages, std::int64_t runPages) const {
        constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
        if (runPages < 1)
            return FFixedSteps;
        // Each factor is below 2^63: the rows' steps of every page fit 2^127, and past 2^63 the
        // allowance is saturated before the pages' share multiplies them.
        const __int128 steps = RowsSteps();
        if (steps >= most)
            return most;
        const __int128 share =
            (steps * std::clamp<std::int64_t>(pages, 0, runPages) + runPages - 1) / runPages;
        return share >= most - FFixedSteps ? most : std::int64_t(share) + FFixedSteps;
    }

    // The processor-time clock of a run that goes on in parts: Start runs it; each part after
    // (a page painted) resumes it and pauses it when done, in pairs that may nest. Reading it on
    // a thread other than the one that resumed it counts nothing for that part.
    void ResumeClock() {
        if (!FActive || FAt.clockDepth++ > 0)
            return;
        FAt.clockThread = std::this_thread::get_id();
        FAt.clockFrom = ThreadCpuNanoseconds();
    }
    void PauseClock() {
        if (!FActive || FAt.clockDepth == 0)
            return;
        if (--FAt.clockDepth == 0)
            StopClockPart();
    }
    // A part of the run: resumes the clock for its life.
    class ClockScope {
    public:
        explicit ClockScope(RunBudget& budget) : FBudget(budget) { FBudget.ResumeClock(); }
        ~ClockScope() { FBudget.PauseClock(); }
        ClockScope(const ClockScope&) = delete;
        ClockScope& operator=(const ClockScope&) = delete;

    private:
        RunBudget& FBudget;
    };
    // The processor time counted since Start, the run's and its actions', and what the backstop
    // allows the account at work: its work allowance at BackstopNanosecondsPerStep a step, and
    // at least MinBackstopSeconds; or what SetProcessorLimit set.
    std::int64_t ProcessorNanoseconds() const { return FClockSpent + (FAt.clockDepth > 0 ? ClockPart() : 0); }
    std::int64_t ProcessorAllowanceNanoseconds() const {
        if (FProcessorLimit > 0)
            return FProcessorLimit;
        const std::int64_t steps = Allowance();
        return steps > std::numeric_limits<std::int64_t>::max() / BackstopNanosecondsPerStep
                   ? std::numeric_limits<std::int64_t>::max()
                   : std::max(steps * BackstopNanosecondsPerStep, MinBackstopSeconds * 1000000000);
    }
    // The backstop of later runs in nanoseconds, whatever their work allowance (tests: a shape
    // that spends processor time past a small one); 0 gives it back to the allowance.
    void SetProcessorLimit(std::int64_t nanoseconds) {
        FProcessorLimit = std::max<std::int64_t>(nanoseconds, 0);
    }
    std::int64_t ProcessorLimit() const { return FProcessorLimit; }
    static constexpr std::int64_t BackstopNanosecondsPerStep = QVLimits::BackstopNanosecondsPerStep;
    static constexpr std::int64_t MinBackstopSeconds = QVLimits::MinBackstopSeconds;
    // The calling thread's processor time in nanoseconds, or -1 when the system does not tell it.
    static std::int64_t ThreadCpuNanoseconds() {
        timespec now{};
        if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0)
            return -1;
        return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
    }
    // Tests only: called on every reading of the backstops, before they are read (a shape that
    // spends processor time where no count sees it).
    static inline void (*BeforeBackstopForTests)() = nullptr;

    // Bytes the run is about to keep. Raises the memory message, counting nothing, when they
    // would pass the budget.
    void Keep(std::int64_t bytes) {
        if (!FActive)
            return;
        if (bytes > MaxBytes() - FBytes) {
            if (FAt.passed == None)
                FAt.passed = Memory;
            throw RunBudgetExceeded(Named(MemoryMessage()));
        }
        FBytes += std::max<std::int64_t>(bytes, 0);
    }
    // Bytes a cache would keep for the run (it can do without them): counted and true when
    // they fit the budget; false, counting nothing and stopping nothing, when they would not.
    bool KeepIfRoom(std::int64_t bytes) {
        if (!FActive)
            return true;
        if (FAt.passed != None || bytes > MaxBytes() - FBytes)
            return false;
        FBytes += std::max<std::int64_t>(bytes, 0);
        return true;
    }
    // Bytes kept before that the run gave back.
    void Release(std::int64_t bytes) { FBytes -= std::clamp<std::int64_t>(bytes, 0, FBytes); }
    std::int64_t KeptBytes() const { return FBytes; }
    // Runs started so far: what is kept from one run into the next tells by it whether its
    // bytes were counted in the run at work.
    std::uint64_t Runs() const { return FRuns; }

    // Rows read: each adds WorkStepsPerRow to the allowance.
    void AddRows(std::int64_t rows) { FRows += std::max<std::int64_t>(rows, 0); }
    // Bytes of text and pictures the rows read hold: each adds WorkStepsPerByte to the allowance.
    void AddBytes(std::int64_t bytes) {
        FRowBytes += std::clamp<std::int64_t>(bytes, 0, std::numeric_limits<std::int64_t>::max() - FRowBytes);
    }
    static constexpr std::int64_t WorkStepsPerByte = QVLimits::WorkStepsPerByte;
    // Counts steps of work in the account at work; false once its allowance is spent, and from
    // then on (callers deep inside an evaluation give up, and the run stops at its next Check).
    bool Spend(std::int64_t steps) {
        if (!FActive)
            return true;
        if (FAt.passed != None)
            return false;
        steps = std::max<std::int64_t>(steps, 0);
        FAt.steps += steps;
        FSpent += steps;
        if (FAt.steps > Allowance()) {
            FAt.passed = Work;
            return false;
        }
        if (FAt.steps >= FAt.nextResidentCheck) {
            FAt.nextResidentCheck = FAt.steps + ResidentCheckSteps;
            return !BackstopPassed();
        }
        return true;
    }
    // A page made or painted, or a checkpoint of a load or a design window's paint: the backstops
    // read the resident size and the processor time, and raise the memory or the time message
    // when one passed. A budget passed before raises nothing here (its pages are shown).
    void AtPage() {
        if (FActive && FAt.passed == None && BackstopPassed())
            Check();
    }
    // Spend that raises the work message when the allowance is spent.
    void SpendOrStop(std::int64_t steps) {
        if (!Spend(steps))
            Check();
    }
    // Text laid out, measured or drawn: a step for each LayoutBytesPerStep bytes, and one for the
    // text itself; raises the work message when the allowance is spent.
    void SpendLayout(std::int64_t bytes) {
        SpendOrStop(1 + std::max<std::int64_t>(bytes, 0) / LayoutBytesPerStep);
    }
    // Text an evaluation copies or makes (a join's parts, a control's text read): a step for
    // each LayoutBytesPerStep bytes, as laying it out; false once the allowance is spent, as
    // Spend. A chain of controls doubling their text stops at the work it does.
    bool SpendText(std::int64_t bytes) {
        return Spend(std::max<std::int64_t>(bytes, 0) / LayoutBytesPerStep);
    }
    // Bytes of text one step stands for, and the steps of a print object placed.
    static constexpr std::int64_t LayoutBytesPerStep = QVLimits::LayoutBytesPerStep;
    // Text shaped to be drawn (see Canvas::TextRect), charged before the shaper runs by the
    // classes of its characters (ShapingSteps, platform/TextClass.h), the costliest at this rate;
    // what the shaper holds while it works, kept until the text is drawn.
    static constexpr std::int64_t ShapingStepsPerByte = QVLimits::ShapingStepsPerByte;
    static constexpr std::int64_t ShapingBytesPerByte = QVLimits::ShapingBytesPerByte;
    static constexpr std::int64_t PrintObjectSteps = QVLimits::PrintObjectSteps;
    // What a font made past the first FontsKept costs, and the fonts a run's account holds.
    static constexpr std::int64_t FontSteps = QVLimits::FontSteps;
    static constexpr std::int64_t FontBytes = QVLimits::FontBytes;
    static constexpr std::size_t FontsKept = QVLimits::FontsKept;
    // A font the run uses, by the canvas's key for it. The run keeps its own account of the fonts
    // a cache of FontsKept would hold (let go all at once when full, as the canvas's is): the
    // first FontsKept fonts it makes are part of the fixed allowance; each one after pays
    // FontSteps and counts FontBytes while it is made. What a run pays so depends on the run
    // alone, not on the fonts the process happens to hold. Raises the work message when spent.
    void UseFont(std::uint64_t key) {
        if (!FActive || FFonts.count(key))
            return;
        if (FFonts.size() >= FontsKept)
            FFonts.clear();
        FFonts.insert(key);
        if (++FFontsMade <= std::int64_t(FontsKept))
            return;
        SpendOrStop(FontSteps);
        Keep(FontBytes);
        Release(FontBytes);
    }
    // Pixels of a picture one step stands for, and the bytes a run keeps for a picture it paid for.
    static constexpr std::int64_t PicturePixelsPerStep = QVLimits::PicturePixelsPerStep;
    static constexpr std::int64_t PictureKeyBytes = QVLimits::PictureKeyBytes;
    // A picture decoded for drawing: `key` names the picture, its part and the pixels made (0:
    // none, paid at every drawing). The run pays for each once, whether or not the process's
    // cache of decoded pictures holds it, so that what it pays depends on the run alone: a step
    // for each PicturePixelsPerStep pixels, and PictureKeyBytes kept. Raises the work or the
    // memory message when the budget is spent.
    // `picture` names the picture itself (0: none): the first decoding of it the account at work
    // pays for is brought by it (see BringPicture).
    void DecodePicture(std::uint64_t key, std::int64_t pixels, std::uint64_t picture = 0) {
        if (!FActive || (key != 0 && FPictures.count(key)))
            return;
        const std::int64_t steps = 1 + std::max<std::int64_t>(pixels, 0) / PicturePixelsPerStep;
        BringPicture(picture, steps);
        SpendOrStop(steps);
        if (key == 0)
            return;
        Keep(PictureKeyBytes);
        FPictures.insert(key);
    }
    // What a picture brings to the account at work the first time the account meets it (`picture`
    // names it; 0 brings nothing): `steps` added to its allowance, those of its check or its first
    // drawing, so that a larger picture costs no more of the allowance than a small one. The steps
    // pictures bring one account stand for at most the pixels the memory budget holds at
    // QVLimits::PictureBroughtBytesPerPixel bytes a pixel; past them pictures spend the allowance.
    void BringPicture(std::uint64_t picture, std::int64_t steps) {
        if (!FActive || picture == 0 || !FAt.broughtPictures.insert(picture).second)
            return;
        FAt.brought += std::clamp<std::int64_t>(steps, 0, BroughtMost() - FAt.brought);
    }
    // The steps pictures may bring one account, and those they brought the account at work.
    std::int64_t BroughtMost() const {
        return MaxBytes() / QVLimits::PictureBroughtBytesPerPixel / PicturePixelsPerStep;
    }
    std::int64_t Brought() const { return FAt.brought; }
    // Messages a run records once, whatever meets their cause again (a text cut to what the
    // canvas shapes): true the first time the run asks for the message, false after.
    enum Note : unsigned { ShapingCut = 1, PdfPicturesCut = 2, CharactersMissing = 4 };
    bool FirstNote(Note note) {
        const bool first = !(FNoted & note);
        FNoted |= note;
        return first;
    }
    // Steps between two readings of the resident size.
    static constexpr std::int64_t ResidentCheckSteps = QVLimits::ResidentCheckSteps;

    // The process's resident size in bytes, or -1 when the system does not tell it.
    // Any thread may call it (a data source's reader and the interface alike).
    static std::int64_t ResidentBytes() {
        // Kept open: reading it again is cheaper than opening it; a forked child opens its own.
        // The owning process and the descriptor are one atomic word, so that two threads never
        // read through a descriptor one of them is replacing: a thread that finds another
        // process's descriptor opens its own and installs it, or closes it for the one another
        // thread installed first. A descriptor installed for this process is never closed.
        static std::atomic<std::uint64_t> kept{0};
        const std::uint64_t self = std::uint64_t(std::uint32_t(getpid())) << 32;
        std::uint64_t seen = kept.load(std::memory_order_acquire);
        while ((seen >> 32 << 32) != self) {
            const int opened = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
            if (opened < 0)
                return -1;
            if (kept.compare_exchange_strong(seen, self | std::uint32_t(opened), std::memory_order_acq_rel)) {
                if (seen != 0)
                    close(int(std::uint32_t(seen))); // the parent's, copied by a fork
                seen = self | std::uint32_t(opened);
            } else {
                close(opened);
            }
        }
        const int fd = int(std::uint32_t(seen));
        char text[128];
        const ssize_t n = pread(fd, text, sizeof text - 1, 0);
        if (n <= 0)
            return -1;
        text[n] = 0;
        long long size = 0, resident = 0;
        if (std::sscanf(text, "%lld %lld", &size, &resident) != 2)
            return -1;
        return resident * sysconf(_SC_PAGESIZE);
    }
    std::int64_t ResidentAtStart() const { return FAt.residentStart; }
    // The steps spent since Start, by the run and by its actions.
    std::int64_t Steps() const { return FSpent; }
    // The allowance of the account at work: an action's own, or the run's.
    // The steps its pictures brought are part of it (BringPicture).
    std::int64_t Allowance() const {
        constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
        std::int64_t own = FAt.allowance;
        if (FAt.kind != Action) {
            const __int128 steps = RowsSteps() + FFixedSteps;
            own = steps >= most ? most : std::int64_t(steps);
        }
        return own > most - FAt.brought ? most : own + FAt.brought;
    }
    // The part of the allowance the rows bring: their count's and their bytes'.
    __int128 RowsSteps() const {
        return __int128(FRows) * FStepsPerRow + __int128(FRowBytes) * WorkStepsPerByte;
    }

    // Whether the account at work passed a budget; Check raises its message then.
    bool PassedAtWork() const { return FAt.passed != None; }
    void Check() const {
        if (FAt.passed != None)
            throw RunBudgetExceeded(Message());
    }
    // Whether the account at work, or else the last action that ended, passed a budget.
    bool Passed() const { return FAt.passed != None || !FLastActionMessage.empty(); }
    // The message of the budget that was passed (see Passed), naming the action it stopped;
    // empty when none was.
    std::string Message() const {
        if (FAt.passed == None)
            return FLastActionMessage;
        return Named(FAt.passed == Memory ? MemoryMessage()
                     : FAt.passed == Work ? WorkMessage()
                                          : TimeMessage());
    }
    std::string MemoryMessage() const {
        return "报表占用的内存超过了" + std::to_string(FMemoryMB) + " MB的上限（Option.ini中的" +
               QVLimits::MaxReportMemoryMBKey + "），已停止";
    }
    // The work allowance's message: a run's (and its actions') moves with WorkStepsPerRow; a
    // load's is the fixed allowance, which no setting moves.
    std::string WorkMessage() const {
        if (FAt.kind == Load)
            return "装入报表的计算超过了" + std::to_string(Allowance()) + "步的上限（" + FixedLimitNote() +
                   "），已停止";
        return "报表的计算超过了" + RowsRule() + "的上限，已停止";
    }
    // How a run's allowance grows with what its report brings, as its messages state it.
    std::string RowsRule() const {
        return "每行" + std::to_string(FStepsPerRow) + "步（Option.ini中的" + QVLimits::WorkStepsPerRowKey +
               "）、数据每字节" + std::to_string(WorkStepsPerByte) + "步";
    }
    // The processor-time backstop's message: the time it allowed the account at work, and the rate.
    std::string TimeMessage() const {
        const std::int64_t tenths = ProcessorAllowanceNanoseconds() / 100000000;
        return std::string(FAt.kind == Load ? "装入报表" : "报表的计算") + "用去的处理器时间超过了" +
               std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "秒的上限（计算每步" +
               std::to_string(BackstopNanosecondsPerStep) + "纳秒、至少" +
               std::to_string(MinBackstopSeconds) + "秒，" +
               (FAt.kind == Load ? std::to_string(Allowance()) + "步，" + FixedLimitNote() : RowsRule()) +
               "），已停止";
    }

private:
    // A load's allowance: the fixed one, and what its pictures brought.
    std::string FixedLimitNote() const {
        if (FAt.brought == 0)
            return "固定的上限，没有可以改变它的设置";
        return "固定的" + std::to_string(FFixedSteps) + "步加上所装入图片带来的" +
               std::to_string(FAt.brought) + "步，没有可以改变它的设置";
    }
    // A message of the account at work, naming the action it stopped.
    std::string Named(std::string message) const {
        return FAt.kind == Action ? FAt.action + "时，" + message : message;
    }
    // Ends the part of the account's clock at work, counting it.
    void StopClockPart() {
        const std::int64_t part = ClockPart();
        FAt.clockUsed += part;
        FClockSpent += part;
    }
    Account BeginAction(std::string name, std::int64_t allowance) {
        if (FAt.clockDepth > 0)
            StopClockPart();
        Account saved = std::move(FAt);
        FAt = Account();
        FAt.kind = Action;
        FAt.action = std::move(name);
        FAt.allowance = std::max<std::int64_t>(allowance, 0);
        FAt.residentStart = ResidentBytes();
        FLastActionMessage.clear();
        return saved;
    }
    void EndAction(Account saved) {
        if (FAt.clockDepth > 0)
            StopClockPart();
        FLastActionMessage = FAt.passed != None ? Message() : std::string();
        FAt = std::move(saved);
        if (FAt.clockDepth > 0) {
            FAt.clockThread = std::this_thread::get_id();
            FAt.clockFrom = ThreadCpuNanoseconds();
        }
    }
    std::int64_t MaxBytes() const { return FMemoryMB << 20; }
    // Whether the process grew past the budget and its margin since the run started, or the
    // run's thread spent more processor time than the backstop allows; marks the budget passed
    // when one did.
    bool BackstopPassed() {
        if (BeforeBackstopForTests)
            BeforeBackstopForTests();
        const std::int64_t now = ResidentBytes();
        if (FAt.residentStart >= 0 && now >= 0 &&
            now - FAt.residentStart > MaxBytes() + (QVLimits::ResidentMarginMB << 20)) {
            FAt.passed = Memory;
            return true;
        }
        if (FAt.clockUsed + (FAt.clockDepth > 0 ? ClockPart() : 0) > ProcessorAllowanceNanoseconds()) {
            FAt.passed = Time;
            return true;
        }
        return false;
    }
    // The processor time of the part of the account at work: none when it is read on another
    // thread or the clock is not told.
    std::int64_t ClockPart() const {
        if (FAt.clockThread != std::this_thread::get_id() || FAt.clockFrom < 0)
            return 0;
        const std::int64_t now = ThreadCpuNanoseconds();
        return now >= FAt.clockFrom ? now - FAt.clockFrom : 0;
    }

    std::int64_t FMemoryMB = QVLimits::DefaultMaxReportMemoryMB;
    std::int64_t FStepsPerRow = QVLimits::DefaultWorkStepsPerRow;
    std::int64_t FFixedSteps = QVLimits::FixedWorkSteps;
    std::int64_t FBytes = 0;
    std::int64_t FSpent = 0; // steps of the run and its actions
    std::int64_t FRows = 0;
    std::int64_t FRowBytes = 0; // of text and pictures the rows read hold
    std::uint64_t FRuns = 0;
    std::unordered_set<std::uint64_t> FFonts;
    std::unordered_set<std::uint64_t> FPictures; // decodings paid for
    std::int64_t FFontsMade = 0;
    unsigned FNoted = 0;
    std::int64_t FProcessorLimit = 0; // the backstop set, or 0: the allowance's
    std::int64_t FClockSpent = 0;     // processor time of the parts of the run and its actions done
    Account FAt;                      // the account at work
    std::string FLastActionMessage;   // the message of the last action that ended, when it passed
    bool FActive = false;
};
