// Growth of every string, conversion, check and date function with its arguments: each is
// evaluated over texts of n and 4n bytes chosen to cost it most (a needle of repeats of the
// text's own bytes, a picture of many "c", digits after many zeros), and the figure is the time
// at 4n over the time at n: 4 for linear work, 16 for quadratic.
#include "bench/BenchTime.h"
#include "expr/QVCompileExp.h"
#include "expr/QVExpManager.h"
#include "expr/QVExpresstion.h"
#include "model/KTReport.h"
#include "model/QVRecordSet.h"
#include "platform/ErrorChannel.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using bench::Clock;

// The values of the fields [A], [B] and [N] for a size.
struct Arguments {
    std::string a, b;
    long long n = 0;
};

struct Case {
    const char* name;
    const char* text;
    std::function<Arguments(size_t)> arguments;
};

// Whole copies of unit, at most bytes of them.
std::string Repeat(const std::string& unit, size_t bytes) {
    std::string out;
    out.reserve(bytes);
    while (out.size() + unit.size() <= bytes)
        out += unit;
    return out;
}

Arguments Text(const std::string& a) {
    return {a, "", 0};
}

// A number written after n bytes of zeros, and a date after n blanks: what the casts read whole.
Arguments Zeros(size_t n, const char* number) {
    return Text(std::string(n, '0') + number);
}
Arguments Blanks(size_t n, const char* date) {
    return Text(date + std::string(n, ' '));
}

const std::string kMixed = "aB单ΩЖｚ ";

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"Mid", "Mid([A], 3, [N])",
         [](size_t n) {
             return Arguments{Repeat(kMixed, n), "", (long long)n / 2};
         }},
        {"Asc", "Asc([A])", [](size_t n) { return Text(Repeat(kMixed, n)); }},
        {"Chr", "Chr([A])", [](size_t n) { return Zeros(n, "65"); }},
        {"InStr", "InStr(1, [A], [B], 1)",
         [](size_t n) {
             return Arguments{std::string(n, 'a'), std::string(n / 1024, 'a') + "b", 0};
         }},
        {"LCase", "LCase([A])", [](size_t n) { return Text(Repeat(kMixed, n)); }},
        {"Left", "Left([A], [N])",
         [](size_t n) {
             return Arguments{Repeat(kMixed, n), "", (long long)n / 2};
         }},
        {"Len", "Len([A])", [](size_t n) { return Text(Repeat(kMixed, n)); }},
        {"LTrim", "LTrim([A])", [](size_t n) { return Text(std::string(n, ' ') + "x"); }},
        {"Right", "Right([A], [N])",
         [](size_t n) {
             return Arguments{Repeat(kMixed, n), "", (long long)n / 2};
         }},
        {"RTrim", "RTrim([A])", [](size_t n) { return Text("x" + std::string(n, ' ')); }},
        {"Space", "Space([N])",
         [](size_t n) {
             return Arguments{"", "", (long long)n};
         }},
        {"StrComp", "StrComp([A], [B], 1)",
         [](size_t n) {
             return Arguments{Repeat(kMixed, n) + "a", Repeat(kMixed, n) + "B", 0};
         }},
        {"String", "String([N], \"单\")",
         [](size_t n) {
             return Arguments{"", "", (long long)n / 3};
         }},
        {"Trim", "Trim([A])",
         [](size_t n) { return Text(std::string(n / 2, '\t') + "x" + std::string(n / 2, ' ')); }},
        {"UCase", "UCase([A])", [](size_t n) { return Text(Repeat(kMixed, n)); }},
        {"CBool", "CBool([A])", [](size_t n) { return Zeros(n, "1"); }},
        {"CByte", "CByte([A])", [](size_t n) { return Zeros(n, "7"); }},
        {"CDbl", "CDbl([A])", [](size_t n) { return Zeros(n, "1.5"); }},
        {"CDec", "CDec([A])", [](size_t n) { return Zeros(n, "1.5"); }},
        {"CInt", "CInt([A])", [](size_t n) { return Zeros(n, "7"); }},
        {"CLng", "CLng([A])", [](size_t n) { return Zeros(n, "7"); }},
        {"CSng", "CSng([A])", [](size_t n) { return Zeros(n, "1.5"); }},
        {"CStr", "CStr([A])", [](size_t n) { return Text(Repeat(kMixed, n)); }},
        {"Str", "Str([A])", [](size_t n) { return Text(Repeat(kMixed, n)); }},
        {"FormatNumber", "FormatNumber([A], -1234.5)",
         [](size_t n) {
             return Text("#,##0" + std::string(n / 2, '0') + ".\"x\"" + std::string(n / 2, '#'));
         }},
        {"IsDate", "IsDate([A])", [](size_t n) { return Blanks(n, "2001-02-03 04:05:06"); }},
        {"IsEmpty", "IsEmpty([A])", [](size_t n) { return Text(Repeat(kMixed, n)); }},
        {"IsNumeric", "IsNumeric([A])", [](size_t n) { return Zeros(n, "7"); }},
        {"TypeName", "TypeName([A])", [](size_t n) { return Text(Repeat(kMixed, n)); }},
        {"DateSerial", "DateSerial([A], [B], 1)",
         [](size_t n) {
             return Arguments{std::string(n, '0') + "2001", std::string(n, '0') + "2", 0};
         }},
        {"TimeSerial", "TimeSerial([A], [B], 1)",
         [](size_t n) {
             return Arguments{std::string(n, '0') + "12", std::string(n, '0') + "30", 0};
         }},
        {"DateValue", "DateValue([A])", [](size_t n) { return Blanks(n, "2001-02-03 04:05:06"); }},
        {"CDate", "CDate([A])", [](size_t n) { return Blanks(n, "2001-02-03 04:05:06"); }},
        {"DatePart", "DatePart([A])", [](size_t n) { return Zeros(n, "2.75"); }},
        {"TimePart", "TimePart([A])", [](size_t n) { return Zeros(n, "2.75"); }},
        {"Year", "Year([A])", [](size_t n) { return Blanks(n, "2001-02-03 04:05:06"); }},
        {"Quarter", "Quarter([A])", [](size_t n) { return Blanks(n, "2001-02-03 04:05:06"); }},
        {"Month", "Month([A])", [](size_t n) { return Blanks(n, "2001-02-03 04:05:06"); }},
        {"Weekday", "Weekday([A])", [](size_t n) { return Blanks(n, "2001-02-03 04:05:06"); }},
        {"Day", "Day([A])", [](size_t n) { return Blanks(n, "2001-02-03 04:05:06"); }},
        {"Hour", "Hour([A])", [](size_t n) { return Blanks(n, "2001-02-03 04:05:06"); }},
        {"Minute", "Minute([A])", [](size_t n) { return Blanks(n, "2001-02-03 04:05:06"); }},
        {"Second", "Second([A])", [](size_t n) { return Blanks(n, "2001-02-03 04:05:06"); }},
        {"Date", "Date()", [](size_t) { return Arguments{}; }},
        {"Now", "Now()", [](size_t) { return Arguments{}; }},
        {"DateAdd", "DateAdd([A], [B], 45000.5)",
         [](size_t n) {
             return Arguments{std::string(n / 2, ' ') + "M" + std::string(n / 2, ' '),
                              std::string(n, '0') + "5", 0};
         }},
        // A picture of n / 32 "c": a text of 19 bytes for each.
        {"FormatDate", "FormatDate([A], 45000.5)", [](size_t n) { return Text(std::string(n / 32, 'c')); }},
    };
    return cases;
}

class Bench {
public:
    Bench() {
        for (const char* name : {"A", "B", "N"}) {
            auto* field = new _QVFieldXch;
            field->Name = name;
            field->DataType = name[0] == 'N' ? fdtInteger : fdtString;
            report_->Fields->Add(field);
        }
        TQVRecordSet& records = *report_->RecordSet;
        records.SetSize(3, 1);
        for (int f = 0; f < 3; ++f)
            records.SetFieldName(f, report_->Fields->Get(f)->Name);
        records.ResetRowOrder();
        records.SetCursor(0);
        report_->State.Include(rsFormatting);
    }

    void Set(const Arguments& arguments) {
        TQVRecordSet& records = *report_->RecordSet;
        records.SetCursor(0);
        records.SetValue(0, Variant(arguments.a));
        records.SetValue(1, Variant(arguments.b));
        records.SetValue(2, Variant(static_cast<int>(arguments.n)));
    }

    // Seconds of `repeats` evaluations of the text.
    double Seconds(const char* text, int repeats) {
        TQVExpresstion parser(report_->ExpManager.get());
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < repeats; ++i) {
            const Variant value = parser.Evaluate(text);
            if (value.isError()) {
                std::string errors;
                for (const std::string& e : TQVCompileExp::GetErrors())
                    errors += e.substr(0, 120) + " ";
                std::fprintf(stderr, "bench_funcgrowth: %s failed: %s\n", text, errors.c_str());
                return 0;
            }
        }
        return bench::Seconds(start);
    }

private:
    std::unique_ptr<TKTReport> report_ = std::make_unique<TKTReport>();
};

// Writes over more memory than the processor caches hold.
void EmptyCaches() {
    static std::vector<char> memory(size_t(256) << 20);
    static char fill = 0;
    std::fill(memory.begin(), memory.end(), ++fill);
}

// The least of the samples: on a loaded machine a sample only gains time from others' work.
double Least(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

} // namespace

int main(int argc, char** argv) {
    // An argument runs only the functions whose names hold it; a second sets n in bytes.
    const std::string only = argc > 1 ? argv[1] : "";
    const size_t n = argc > 2 ? std::stoul(argv[2]) : size_t(16) << 20;
    // Freed blocks stay in the heap for the next evaluation: otherwise each text of more than a
    // few megabytes is mapped afresh, and on a virtual machine its page faults cost more a byte
    // at the larger size than at the smaller, which is the machine's growth, not the function's.
    // The sizes are past the processor's caches for the same reason.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    Bench bench;
    for (const Case& c : Cases()) {
        if (std::string(c.name).find(only) == std::string::npos)
            continue;
        const Arguments small = c.arguments(n), large = c.arguments(4 * n);
        // A function of texts is timed one evaluation at a time, each after the caches were
        // emptied: the smaller texts would stay in them from one evaluation to the next, the
        // larger not. One that takes no time on its arguments is timed over many evaluations.
        bench.Set(large);
        bench.Seconds(c.text, 1);
        bench.Set(small);
        bench.Seconds(c.text, 1);
        const bool oneAtATime = bench.Seconds(c.text, 1) >= 0.0002;
        int repeats = 1;
        while (!oneAtATime && repeats < (1 << 20) && bench.Seconds(c.text, repeats) < 0.02)
            repeats *= 2;
        std::vector<double> a, b;
        for (int i = 0; i < 11; ++i) {
            for (const Arguments* arguments : {&small, &large}) {
                bench.Set(*arguments);
                if (oneAtATime)
                    EmptyCaches();
                (arguments == &small ? a : b).push_back(bench.Seconds(c.text, repeats));
            }
        }
        if (std::getenv("BENCH_VERBOSE"))
            std::fprintf(stderr, "%s: %d evaluations, %.4f s and %.4f s\n", c.name, repeats, Least(a),
                         Least(b));
        std::printf("funcgrowth_%s: %.2f\n", c.name, Least(a) > 0 ? Least(b) / Least(a) : 0.0);
        std::fflush(stdout);
        ErrorChannel::clear();
    }
    return 0;
}
