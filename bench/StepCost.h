// What one step of the work budget stands for, in nanoseconds: evaluating expressions over the rows
// of a record set, divided by the steps the run charged for them. The benchmarks that set a charge
// rate (a picture's pixels, a line's pixels) give their figures against it.
#pragma once

#include "bench/BenchTime.h"
#include "expr/QVExpManager.h"
#include "expr/QVExpresstion.h"
#include "model/KTReport.h"
#include "model/QVRecordSet.h"
#ifdef QV_PRINT_BUILD
#include "print/QVReport.h"
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace bench {

// One expression evaluated over `rows` rows, the least of `samples` as `meter` counts it (its
// reading before and after; by default nanoseconds of the clock), per step charged.
inline double StepNs(
    const char* text, int rows, int samples, const std::function<double()>& meter = [] {
        return double(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
    }) {
#ifdef QV_PRINT_BUILD
    // The print engine's core: the run-time report owns the model and its expression manager.
    TQVReport run;
    TKTReport* report = run.Model.get();
    TQVExpManager* manager = run.ExpManager.get();
#else
    auto report = std::make_unique<TKTReport>();
    TQVExpManager* manager = report->ExpManager.get();
#endif
    for (const char* name : {"Qty", "Price"}) {
        auto* field = new _QVFieldXch;
        field->Name = name;
        field->DataType = name[0] == 'Q' ? fdtInteger : fdtFloat;
        report->Fields->Add(field);
    }
    TQVRecordSet& records = *report->RecordSet;
    records.SetSize(2, rows);
    records.SetFieldName(0, "Qty");
    records.SetFieldName(1, "Price");
    records.ResetRowOrder();
    for (int row = 0; row < rows; ++row) {
        records.SetCursor(row);
        records.SetValue(0, Variant(row % 97 + 1));
        records.SetValue(1, Variant((row % 1013) * 0.25 + 0.5));
    }
    report->State.Include(rsFormatting);
    report->Budget.SetLimits(1 << 20, int64_t(1) << 40, int64_t(1) << 50);
    report->Budget.Start();
    TQVExpresstion parser(manager);
    parser.Evaluate(text);
    double least = 1e300;
    int64_t steps = 0;
    for (int i = 0; i < samples; ++i) {
        const int64_t before = report->Budget.Steps();
        const double start = meter();
        double sum = 0;
        for (int row = 0; row < rows; ++row) {
            records.SetCursor(row);
            sum += parser.Evaluate(text).asDouble();
        }
        least = std::min(least, meter() - start);
        steps = report->Budget.Steps() - before;
        if (!std::isfinite(sum))
            std::fprintf(stderr, "step cost: %s gave %f\n", text, sum);
    }
    return least / double(std::max<int64_t>(steps, 1));
}

// A step: the middle of three kinds of expression (arithmetic on fields as bench_expr times it, a
// long chain, string functions); prints each as step_<unit>_<kind> and the middle as step_<unit>,
// in nanoseconds or in what `meter` counts.
inline double PrintStepNs(int samples, const char* unit = "ns",
                          const std::function<double()>& meter = nullptr) {
    std::vector<double> steps;
    for (const auto& [name, text] :
         {std::pair<const char*, const char*>{"arithmetic", "[Qty] * [Price] + 1"},
          {"long", "([Qty] + 1) * ([Price] - 2) / 3 + [Qty] * 4 - [Price] / 5 + 6"},
          {"functions", "Len(Mid(\"abcdef\", 2, 3)) + [Qty] > [Price]"}}) {
        const double cost = meter ? StepNs(text, 100000, samples, meter) : StepNs(text, 100000, samples);
        std::printf("step_%s_%s: %.1f\n", unit, name, cost);
        steps.push_back(cost);
    }
    const double step = Median(steps);
    std::printf("step_%s: %.1f\n", unit, step);
    std::fflush(stdout);
    return step;
}

} // namespace bench
