// Aggregates over the record-set window: a group footer's Sum once per group, and a share of
// the total ([Amt] / Sum([Amt])) evaluated for every row, whose cost per row must not grow with
// the number of rows.
#include "bench/BenchTime.h"
#include "expr/QVExpManager.h"
#include "expr/QVExpresstion.h"
#include "expr/QVRunTime.h"
#include "expr/functions/QVFuncAggregate.h"
#include "model/KTReport.h"
#include "model/QVExchange.h"
#include "model/QVRecordSet.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using bench::Clock;
using bench::Seconds;

// Answers the expression manager's run-time questions as for one unformatted page at row zero,
// with no parameters. Any control property evaluates to an error.
class BenchRunTime : public TQVRunTime {
public:
    bool CurrentPageIndex(int& index) override { return index = 0, true; }
    int PageCount() override { return 1; }
    bool Formatted() override { return false; }
    int RowCursor() override { return 0; }
    int WindowFirstRow() override { return 0; }
    int GroupCounter() override { return 0; }
    bool RequestParaValue(const std::string&, Variant&) override { return false; }
    Variant EvalControlProperty(TKTControl*, TQVExpresstion&) override { return Variant::error(); }
};

struct Report {
    explicit Report(int rows) {
        auto* field = new _QVFieldXch;
        field->Name = "Amt";
        field->DataType = 3;
        model.Fields->Add(field);
        TQVRecordSet& rs = *model.RecordSet;
        rs.SetSize(1, rows);
        rs.SetFieldName(0, "Amt");
        rs.ResetRowOrder();
        for (int r = 0; r < rows; ++r) {
            rs.SetCursor(r);
            // Each value is 1 plus a whole number from 0 to 999 divided by 8.0, so it is a
            // multiple of 0.125 from 1.0 to 125.875; row 1 gives 1 + 919 / 8.0 = 115.875. The same
            // value is kept in `amounts` so each result can be checked.
            rs.SetValue(0, Variant(1.0 + (r * 7919) % 1000 / 8.0));
            amounts.push_back(1.0 + (r * 7919) % 1000 / 8.0);
        }
        // Built last from the model and run time. Because `manager` is declared after them, it is
        // destroyed before either of them.
        manager = std::make_unique<TQVExpManager>(&model, &runTime);
    }
    TKTReport model;
    BenchRunTime runTime;
    std::unique_ptr<TQVExpManager> manager;
    std::vector<double> amounts;
};

// Every group footer of 100 rows sums its own rows; returns ns per row and checks each sum.
double GroupSum(bool& identical) {
    const int groups = 1000, size = 100;
    Report report(groups * size);
    TQVRecordSet& rs = *report.model.RecordSet;
    double best = 1e300;
    // Three passes keep the best time. `ForgetCaches` at the start of each pass stops a pass from
    // reusing aggregates cached by the one before.
    for (int pass = 0; pass < 3; ++pass) {
        report.manager->ForgetCaches();
        const auto start = Clock::now();
        for (int g = 0; g < groups; ++g) {
            // The window covers one group, and the cursor sits on the group's last row, as a group
            // footer would see it; group 3 covers rows 300 to 399.
            rs.SetFirstRow(g * size);
            rs.SetLastRow(g * size + size - 1);
            rs.SetCursor(g * size + size - 1);
            TQVExpresstion parser(report.manager.get());
            const Variant sum = parser.Evaluate("Sum([Amt])");
            double plain = 0;
            for (int r = g * size; r < g * size + size; ++r)
                plain += report.amounts[r];
            // Sums of multiples of 0.125 this small are exact in a double whatever the order of
            // adding, so exact equality is expected. One mismatch keeps `identical` false.
            identical = identical && sum.type() == varDouble && sum.toDouble() == plain;
        }
        best = std::min(best, Seconds(start));
    }
    // The best pass's seconds are scaled to nanoseconds and divided by all 100,000 rows.
    return best * 1e9 / (groups * size);
}

// [Amt] / Sum([Amt]) for every row; returns ns per row and checks every share.
double Shares(int rows, bool& identical) {
    Report report(rows);
    TQVRecordSet& rs = *report.model.RecordSet;
    double total = 0;
    for (double a : report.amounts)
        total += a;
    double best = 1e300;
    for (int pass = 0; pass < 3; ++pass) {
        report.manager->ForgetCaches();
        const auto start = Clock::now();
        for (int r = 0; r < rows; ++r) {
            rs.SetCursor(r);
            TQVExpresstion parser(report.manager.get());
            const Variant share = parser.Evaluate("[Amt] / Sum([Amt])");
            // The expected share divides by the total of every row, computed once before timing.
            identical =
                identical && share.type() == varDouble && share.toDouble() == report.amounts[r] / total;
        }
        best = std::min(best, Seconds(start));
    }
    return best * 1e9 / rows;
}

} // namespace

int main() {
    bool identical = true;
    const double group = GroupSum(identical);
    const double small = Shares(10000, identical);
    const double large = Shares(100000, identical);
    std::printf("aggregate_group_sum_ns_per_row: %.1f\n", group);
    std::printf("aggregate_percent_ns_per_row_10k: %.1f\n", small);
    std::printf("aggregate_percent_ns_per_row_100k: %.1f\n", large);
    // Near 1 when the cost per row does not grow with the rows; a cost per row that grew with the
    // row count would give about 10, since the large run has ten times the rows.
    std::printf("aggregate_percent_growth: %.2f\n", large / small);
    std::printf("aggregate_results_identical: %d\n", identical ? 1 : 0);
    // The exit status is 1 when any checked result differed.
    return identical ? 0 : 1;
}
