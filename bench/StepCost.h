// What one step of the work budget stands for, in nanoseconds: evaluating expressions over the rows
// of a record set, divided by the steps the run charged for them. The benchmarks that set a charge
// rate (a picture's pixels, a line's pixels) give their figures against it.
#pragma once

#include "bench/BenchTime.h"
#include "expr/QVExpManager.h"
#include "expr/QVExpresstion.h"
#include "model/KTReport.h"
#include "model/QVRecordSet.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace bench {

// One expression evaluated over `rows` rows, the fastest of `samples`, per step charged.
inline double StepNs(const char* text, int rows, int samples) {
    auto report = std::make_unique<TKTReport>();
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
    TQVExpresstion parser(report->ExpManager.get());
    parser.Evaluate(text);
    double least = 1e9;
    int64_t steps = 0;
    for (int i = 0; i < samples; ++i) {
        const int64_t before = report->Budget.Steps();
        const Clock::time_point start = Clock::now();
        double sum = 0;
        for (int row = 0; row < rows; ++row) {
            records.SetCursor(row);
            sum += parser.Evaluate(text).asDouble();
        }
        least = std::min(least, Seconds(start));
        steps = report->Budget.Steps() - before;
        if (!std::isfinite(sum))
            std::fprintf(stderr, "step cost: %s gave %f\n", text, sum);
    }
    return least * 1e9 / double(std::max<int64_t>(steps, 1));
}

// A step: the middle of three kinds of expression (arithmetic on fields as bench_expr times it, a
// long chain, string functions); prints each as step_ns_<kind> and the middle as step_ns.
inline double PrintStepNs(int samples) {
    std::vector<double> steps;
    for (const auto& [name, text] :
         {std::pair<const char*, const char*>{"arithmetic", "[Qty] * [Price] + 1"},
          {"long", "([Qty] + 1) * ([Price] - 2) / 3 + [Qty] * 4 - [Price] / 5 + 6"},
          {"functions", "Len(Mid(\"abcdef\", 2, 3)) + [Qty] > [Price]"}}) {
        const double ns = StepNs(text, 100000, samples);
        std::printf("step_ns_%s: %.1f\n", name, ns);
        steps.push_back(ns);
    }
    const double stepNs = Median(steps);
    std::printf("step_ns: %.1f\n", stepNs);
    std::fflush(stdout);
    return stepNs;
}

} // namespace bench
