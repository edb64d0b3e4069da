// Evaluates "[Qty] * [Price] + 1" once per row of a 100,000-row record set through the
// expression engine of a report with 50 fields and 200 controls, and the same formula over the
// same values with muParser. Prints the rates and our time per row over muParser's.
#include "bench/BenchTime.h"
#include "expr/QVExpManager.h"
#include "expr/QVExpresstion.h"
#include "model/KTControl.h"
#include "model/KTReport.h"
#include "model/QVRecordSet.h"

#include <muParser.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using bench::Seconds;

// Only gives the report named controls during evaluation; painting does nothing.
class BenchControl : public TKTControl {
public:
    BenchControl(TKTReport* report, const std::string& name) : TKTControl(nullptr, report) { SetName(name); }
    void Paint(Canvas*) override {}
};

constexpr int kFields = 50;
constexpr int kControls = 200;
constexpr int kRows = 100000;

} // namespace

int main() {
    // Of the 50 fields, index 48 is "Qty" (integer) and index 49 is "Price"; the other 48 are
    // "Field0" to "Field47". Both operands therefore sit at the end of the field list.
    auto report = std::make_unique<TKTReport>();
    for (int f = 0; f < kFields; ++f) {
        auto* field = new _QVFieldXch;
        field->Name = f == kFields - 2 ? "Qty" : f == kFields - 1 ? "Price" : "Field" + std::to_string(f);
        field->DataType = f == kFields - 2 ? fdtInteger : fdtFloat;
        report->Fields->Add(field);
    }
    std::vector<std::unique_ptr<BenchControl>> controls;
    for (int c = 0; c < kControls; ++c)
        controls.push_back(std::make_unique<BenchControl>(report.get(), "Control" + std::to_string(c)));

    TQVRecordSet& records = *report->RecordSet;
    // Sized as kFields columns by kRows rows; the field names are copied from the report's fields
    // so that bracketed names resolve to columns.
    records.SetSize(kFields, kRows);
    for (int f = 0; f < kFields; ++f)
        records.SetFieldName(f, report->Fields->Get(f)->Name);
    records.ResetRowOrder();
    std::vector<double> qty(kRows), price(kRows);
    for (int row = 0; row < kRows; ++row) {
        // Qty cycles 1 to 97, and Price is a multiple of 0.25; row 5 gives 5 * 0.25 + 0.5 = 1.75,
        // and row 1013 wraps back to 0.5. Such values and their products plus 1 are exact in a
        // double, so the two engines can be compared with !=.
        qty[static_cast<size_t>(row)] = row % 97 + 1;
        price[static_cast<size_t>(row)] = (row % 1013) * 0.25 + 0.5;
        records.SetCursor(row);
        records.SetValue(kFields - 2, Variant(static_cast<int>(qty[static_cast<size_t>(row)])));
        records.SetValue(kFields - 1, Variant(price[static_cast<size_t>(row)]));
    }

    const std::string text = "[Qty] * [Price] + 1";
    std::vector<double> ours(kRows), theirs(kRows);

    // The engine evaluates the rows while it formats.
    report->State.Include(rsFormatting);
    TQVExpresstion parser(report->ExpManager.get());
    parser.Evaluate(text); // warm the caches as a real run's first row does
    const auto ourStart = Clock::now();
    for (int row = 0; row < kRows; ++row) {
        // The cursor chooses the row that [Qty] and [Price] read.
        records.SetCursor(row);
        ours[static_cast<size_t>(row)] = parser.Evaluate(text).asDouble();
    }
    const double ourSeconds = Seconds(ourStart);

    mu::Parser mu;
    double q = 0, p = 0;
    mu.DefineVar("Qty", &q);
    mu.DefineVar("Price", &p);
    mu.SetExpr("Qty * Price + 1");
    // Evaluated once before timing, as ours is, so both loops start warm.
    mu.Eval();
    const auto muStart = Clock::now();
    for (int row = 0; row < kRows; ++row) {
        // muParser reads the bound variables q and p at each Eval, so setting them is its per-row
        // cursor move.
        q = qty[static_cast<size_t>(row)];
        p = price[static_cast<size_t>(row)];
        theirs[static_cast<size_t>(row)] = mu.Eval();
    }
    const double muSeconds = Seconds(muStart);

    int mismatches = 0;
    // Exact comparison holds because every value here is exactly representable.
    for (int row = 0; row < kRows; ++row)
        if (ours[static_cast<size_t>(row)] != theirs[static_cast<size_t>(row)])
            ++mismatches;

    std::printf("expr_eval_per_s: %.0f\n", kRows / ourSeconds);
    std::printf("muparser_eval_per_s: %.0f\n", kRows / muSeconds);
    std::printf("expr_eval_ratio_vs_muparser: %.2f\n", ourSeconds / muSeconds);
    std::printf("expr_result_mismatches: %d\n", mismatches);
    controls.clear();
    // Any mismatch makes the run fail with status 1, even though the rates were printed.
    return mismatches == 0 ? 0 : 1;
}
