// Repeated actions on one run: ordinary reports exported to PDF, viewed page by page and printed
// (to a file) again and again. Each action spends from an allowance of its own, so every repeat
// finishes; the figures are the repeats that finished, the steps one action spent against its
// allowance, and the time of the first and the last repeat (flat: nothing grows).
#include "bench/BenchTime.h"
#include "model/KTReport.h"
#include "model/QVRecordSet.h"
#include "platform/ErrorChannel.h"
#include "platform/RowSource.h"
#include "platform/RunBudget.h"
#include "print/QVPageDump.h"
#include "print/QVReport.h"
#include "print/QVReportPrinter.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using bench::Seconds;

// Rows of n and eight texts: a word a cell, or a French text of about 230 bytes.
class Rows : public RowSource {
public:
    // `count` is the number of rows, and `french` chooses the long French text over the short cell
    // words for the text field.
    Rows(int count, bool french) : count_(count), french_(french) {}
    int FieldCount() const override { return 2; }
    std::string FieldName(int i) const override { return i == 0 ? "n" : "s"; }
    TFieldType FieldType(int i) const override { return i == 0 ? ftInteger : ftString; }
    int RecordCount() const override { return count_; }
    // `First` and `Next` always succeed, and `Eof` turns true after `count_` rows, so the same
    // source can be read from row one again.
    bool First() override { return row_ = 0, true; }
    bool Next() override { return ++row_, true; }
    bool Eof() const override { return row_ >= count_; }
    // Field 0 gives `row_ + 1`, so rows are numbered from 1; any other index gives the text. The
    // short text repeats every 97 rows, so row 100 gives "cell3".
    bool Value(int i, Variant& out) override {
        if (i == 0)
            out = Variant(row_ + 1);
        else if (french_)
            out = Variant("Ligne " + std::to_string(row_ + 1) +
                          " : la crème brûlée du café de la façade, déjà servie à l'élève français "
                          "près de la fenêtre, où l'été s'achève ; garçon, ôtez ce gâteau à la "
                          "noix et apportez-nous deux thés glacés, s'il vous plaît.");
        else
            out = Variant("cell" + std::to_string(row_ % 97));
        return true;
    }
    std::string LastError() const override { return {}; }

private:
    int count_;
    bool french_;
    int row_ = 0;
};

// Builds one edit control's struct text, with `extra` spliced in before its close; for example
// `Edit(2, 44, 22, "[s]")` names it `E2`, puts it at Left 44, 22 wide and 5 high.
std::string Edit(int i, int left, int width, const std::string& field, const std::string& extra = "") {
    return "<TKTEdit=<Name='E" + std::to_string(i) + "'/><Left='" + std::to_string(left) + "'/><Width='" +
           std::to_string(width) + "'/><Height='5'/><Field='" + field + "'/>" + extra + "/>";
}

// Eight framed cells a row.
std::string Grid() {
    std::string cells;
    // Cell i starts at `i * 22`, so the eight cells cover 0 to 176 side by side; the first shows
    // [n] and the other seven all show the same [s] text.
    for (int i = 0; i < 8; ++i)
        cells += Edit(i, i * 22, 22, i == 0 ? "[n]" : "[s]", "<FrameStyle='0'/>");
    return "<ReportProperty=<PageHeaderType='0'/>/><ReportControl=<TQVDetail=<BandPropertys=<Height='5'/>/>"
           "<Controls=" +
           cells + "/>/>/>";
}

// One wrapped text a row.
std::string Wrapped() {
    return "<ReportProperty=<PageHeaderType='0'/>/><ReportControl=<TQVDetail=<BandPropertys=<Height='5'/>/>"
           "<Controls=" +
           Edit(0, 0, 170, "[s]", "<AutoSize='true'/><WordWrap='true'/>") + "/>/>/>";
}

// The record-set callback is set before the struct text is loaded, and it builds a fresh `Rows`
// each time it runs, so every load of the record set starts again from row one.
void Report(TQVReport& report, const std::string& text, int rows, bool french) {
    report.OnGetRecordSet = [rows, french](TQVReport* r) {
        Rows source(rows, french);
        r->RecordSet()->LoadFromRowSource(&source);
    };
    report.LoadStructText(text);
}

// Formats once, then exports the same formatted report `repeats` times over one file in a
// temporary directory that is removed when the function returns.
void Exports(const char* name, const std::string& text, int rows, bool french, int repeats) {
    QTemporaryDir dir;
    TQVReport report;
    Report(report, text, rows, french);
    report.Format();
    const RunBudget& budget = report.Model->Budget;
    int finished = 0;
    double first = 0, last = 0;
    int64_t spent = 0;
    for (int i = 0; i < repeats; ++i) {
        const int64_t before = budget.Steps();
        const Clock::time_point start = Clock::now();
        // A repeat counts as finished only when the export reports success and the budget was not
        // passed by the end of it.
        const bool ok = TQVReportPrinter(&report).PrintToPdf(dir.filePath("out.pdf").toStdString(), 0, 0) &&
                        !budget.Passed();
        (i == 0 ? first : last) = Seconds(start);
        // Overwritten on each repeat, so the printed steps are those of the final export only.
        spent = budget.Steps() - before;
        finished += ok ? 1 : 0;
    }
    std::printf("%s_pages: %d\n", name, report.GetPageCount());
    std::printf("%s_exports_finished: %d of %d\n", name, finished, repeats);
    std::printf("%s_export_steps: %lld\n", name, static_cast<long long>(spent));
    std::printf("%s_export_allowance: %lld\n", name,
                static_cast<long long>(budget.PagesAllowance(report.GetPageCount(), report.GetPageCount())));
    std::printf("%s_first_export_seconds: %.2f\n", name, first);
    std::printf("%s_last_export_seconds: %.2f\n", name, last);
    // Errors gathered during this action go to stderr, and the channel is then cleared so the next
    // action does not print them again.
    for (const ErrorRecord& r : ErrorChannel::records())
        std::fprintf(stderr, "bench_actions: %s: %s\n", name, r.message.c_str());
    ErrorChannel::clear();
    std::fflush(stdout);
}

// Formats once and renders pages in turn, wrapping with `i % pages`. With 300 views of a 10-page
// report, each page is drawn 30 times.
void PageViews(const char* name, const std::string& text, int rows, bool french, int views) {
    TQVReport report;
    Report(report, text, rows, french);
    report.Format();
    const RunBudget& budget = report.Model->Budget;
    const int pages = report.GetPageCount();
    int finished = 0;
    int64_t most = 0;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < views; ++i) {
        const int64_t before = budget.Steps();
        QVRenderPage(report, i % pages, 1.0, true);
        // `most` keeps the largest step count of any single view, and a view counts as finished
        // when the budget is not passed after it.
        most = std::max(most, budget.Steps() - before);
        finished += budget.Passed() ? 0 : 1;
    }
    std::printf("%s_page_views_finished: %d of %d\n", name, finished, views);
    std::printf("%s_page_view_most_steps: %lld\n", name, static_cast<long long>(most));
    std::printf("%s_page_view_allowance: %lld\n", name,
                static_cast<long long>(budget.PagesAllowance(1, pages)));
    // Averages the whole loop over every view, finished or not.
    std::printf("%s_page_view_ms: %.2f\n", name, Seconds(start) * 1000 / views);
    for (const ErrorRecord& r : ErrorChannel::records())
        std::fprintf(stderr, "bench_actions: %s: %s\n", name, r.message.c_str());
    ErrorChannel::clear();
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform is set before `QApplication` is built, so the program runs without a
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The optional first argument keeps the actions whose names contain it, and an empty string
    // keeps all of them. For example "2000" runs both french_2000 and ascii_grid_20000.
    const std::string only = argc > 1 ? argv[1] : "";
    auto wanted = [&only](const char* name) { return std::string(name).find(only) != std::string::npos; };
    if (wanted("french_200"))
        PageViews("french_200", Wrapped(), 200, true, 300);
    if (wanted("french_2000"))
        Exports("french_2000", Wrapped(), 2000, true, 3);
    if (wanted("ascii_grid_20000"))
        Exports("ascii_grid_20000", Grid(), 20000, false, 10);
    return 0;
}
