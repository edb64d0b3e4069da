// Growth of the steps a hostile report can stretch: each shape is measured at two sizes ten
// times apart, and the figure is the time per unit of size at the larger over the smaller (1 for
// linear work, 10 for quadratic). The designer's load runs in a child program of its own, since
// the designer and the print engine are two builds of one core.
#include "bench/BenchTime.h"
#include "bench/HostileReports.h"
#include "bench/OneCore.h"
#include "bench/ProcStatus.h"
#include "model/KTReport.h"
#include "model/QVRecordSet.h"
#include "platform/Canvas.h"
#include "platform/ConnectionString.h"
#include "platform/ErrorChannel.h"
#include "platform/Limits.h"
#include "platform/RowSource.h"
#include "print/QVPaper.h"
#include "print/QVReport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPicture>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using bench::Clock;
using bench::Median;
using bench::Seconds;

// Rows n = 1..count with a group key g that changes every ten rows and, given a picture's bytes,
// a field pic of them in every row.
class Rows : public RowSource {
public:
    explicit Rows(int count, std::string picture = {}) : count_(count), picture_(std::move(picture)) {}
    int FieldCount() const override { return picture_.empty() ? 2 : 3; }
    std::string FieldName(int i) const override { return i == 0 ? "n" : i == 1 ? "g" : "pic"; }
    TFieldType FieldType(int i) const override { return i < 2 ? ftInteger : ftBlob; }
    int RecordCount() const override { return count_; }
    bool First() override {
        row_ = 0;
        return true;
    }
    bool Next() override {
        ++row_;
        return true;
    }
    bool Eof() const override { return row_ >= count_; }
    bool Value(int i, Variant& out) override {
        out = i == 2 ? Variant::fromBytes(std::vector<uint8_t>(picture_.begin(), picture_.end()))
                     : Variant(i == 0 ? row_ + 1 : row_ / 10);
        return true;
    }
    std::string LastError() const override { return {}; }

private:
    int count_;
    std::string picture_;
    int row_ = 0;
};

std::unique_ptr<TQVReport> Load(const std::string& text, int rows, const std::string& picture = {}) {
    auto report = std::make_unique<TQVReport>();
    report->OnGetRecordSet = [rows, picture](TQVReport* r) {
        Rows source(rows, picture);
        r->RecordSet()->LoadFromRowSource(&source);
    };
    if (!report->LoadStructText(text))
        std::fprintf(stderr, "bench_hostile: a report text did not load\n");
    return report;
}

// Formats the report and frees it; the time of both.
double FormatSeconds(const std::string& text, int rows) {
    auto report = Load(text, rows);
    const Clock::time_point start = Clock::now();
    if (!report->Format())
        for (const ErrorRecord& r : ErrorChannel::records())
            std::fprintf(stderr, "bench_hostile: %s\n", r.message.c_str());
    if (getenv("BENCH_VERBOSE"))
        std::fprintf(stderr, "pages %d rows %d seconds %.4f\n", report->GetPageCount(),
                     report->RecordSet()->RecordCount(), Seconds(start));
    report.reset();
    ErrorChannel::clear();
    return Seconds(start);
}

// Formats the report and paints every page; the time of both.
double FormatAndPaintSeconds(const std::string& text, int rows) {
    auto report = Load(text, rows);
    const Clock::time_point start = Clock::now();
    report->Format();
    for (int i = 0; i < report->GetPageCount(); ++i) {
        QPicture picture;
        QPainter painter(&picture);
        Canvas canvas(&painter);
        report->PaintPage(i, &canvas, false);
    }
    const double seconds = Seconds(start);
    for (const ErrorRecord& r : ErrorChannel::records())
        std::fprintf(stderr, "bench_hostile: %s\n", r.message.c_str());
    ErrorChannel::clear();
    return seconds;
}

// Loads a report text into the print engine and frees it.
double EngineLoadSeconds(const std::string& text) {
    const Clock::time_point start = Clock::now();
    Load(text, 1).reset();
    ErrorChannel::clear();
    return Seconds(start);
}

// Formats over one row, then times freeing the report alone.
double TeardownSeconds(int controls) {
    auto report = Load(hostile::EmptyLabels(controls), 1);
    report->Format();
    const Clock::time_point start = Clock::now();
    report.reset();
    ErrorChannel::clear();
    return Seconds(start);
}

double ConnectionSeconds(int keys) {
    std::string text;
    for (int i = 0; i < keys; ++i)
        text += "Key" + std::to_string(i) + "=v" + std::to_string(i) + ";";
    // Ten parses a sample: the first touches fresh pages (the allocator maps large blocks anew),
    // the rest show the steady cost a key.
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < 10; ++i) {
        const ConnectionString parsed = ConnectionString::Parse(text);
        if (parsed.ToString().empty())
            std::fprintf(stderr, "bench_hostile: no keys parsed\n");
    }
    return Seconds(start);
}

// The growth of the designer's load from `small` to `large` groups: each child measures both
// sizes in turns (see hostile_design_probe; shape "unnamed" for headers without names); the
// median of the children's growths.
double DesignLoadGrowth(const std::string& probe, int small, int large, int samples,
                        const char* shape = nullptr) {
    std::vector<double> growths;
    for (int i = 0; i < samples; ++i) {
        QProcess child;
        QStringList arguments{QString::number(small), QString::number(large)};
        if (shape)
            arguments.prepend(shape);
        child.start(QString::fromStdString(probe), arguments);
        double a = 0, b = 0;
        if (!child.waitForFinished(600000) || child.exitCode() != 0 ||
            std::sscanf(child.readAllStandardOutput().constData(), "%lf %lf", &a, &b) != 2 || a <= 0) {
            std::fprintf(stderr, "bench_hostile: %s failed\n", probe.c_str());
            return 0;
        }
        growths.push_back((b / large) / (a / small));
    }
    return Median(growths);
}

// The growth of one shape: samples of the two sizes taken in turns, the medians per unit.
double Growth(const std::function<double(int)>& run, int small, int large, int samples) {
    std::vector<double> a, b;
    for (int i = 0; i < samples; ++i) {
        a.push_back(run(small));
        b.push_back(run(large));
    }
    return (Median(b) / large) / (Median(a) / small);
}

// How a shape's pages are painted: every page on a recorded picture, the first page's view in
// the preview at 100 %, at 50 % or fitted to the window, or every page into a PDF file.
enum class Painted { Picture, View, HalfView, FitView, Pdf };

// The shapes of hostile reports each run in a child of their own, formatted and every page
// painted; the designer's shapes run in the designer's probe.
struct Shape {
    const char* name;
    std::function<std::string()> text;
    int rows;
    Painted painted = Painted::Picture;
    // Run only when its name is asked for: a comparison whose time follows the objects it makes
    // (minutes), not a shape with a bar.
    bool onRequest = false;
    // The bytes of the rows' field pic, when they have one.
    std::function<std::string()> picture = nullptr;
};

const std::vector<Shape>& Shapes() {
    static const std::vector<Shape> shapes = {
        {"labels_every_row", [] { return hostile::LabelsEveryRow(20); }, 990000},
        {"filler_rows_wide_band", [] { return hostile::FillerRowsWideBand(1900); }, 1},
        {"large_pictures", [] { return hostile::LargePictures(64); }, 1},
        {"long_text_every_row", [] { return hostile::LongTextEveryRow(60000000); }, 40},
        {"doubling_chain", [] { return hostile::DoublingChain(60); }, 10},
        {"date_picture_of_many", [] { return hostile::DatePictureOfMany(60000000); }, 1},
        {"instr_repeated_needle", [] { return hostile::RepeatedNeedle(60000000, 1000000); }, 1},
        {"nested_groups", [] { return hostile::NestedEmptyHeaders(1000); }, 20000},
        {"autosize_text_limit", [] { return hostile::TextAtTheLimit(67000000, false); }, 1},
        {"wordwrap_text_limit", [] { return hostile::TextAtTheLimit(67000000, true); }, 1},
        {"autosize_growth", [] { return hostile::AutoSizeGrowth(60000); }, 1},
        {"page_aggregate", [] { return hostile::PageAggregateEveryRow(); }, 8000},
        {"page_footer_aggregates", [] { return hostile::PageFooterAggregates(500); }, 2000},
        {"keep_together_page", [] { return hostile::KeepTogetherOnPage(100); }, 6000},
        {"long_expression", [] { return hostile::LongExpression(600000); }, 2000},
        {"unknown_fields", [] { return hostile::UnknownFields(8000000); }, 1},
        {"long_term_chain", [] { return hostile::LongTermFields(1, 8000000); }, 1},
        {"many_term_fields", [] { return hostile::LongTermFields(4000, 8000); }, 1},
        {"long_group_keys", [] { return hostile::LongGroupKeys(150000); }, 8000},
        {"group_keys_compared", [] { return hostile::LongGroupKeys(100000); }, 2000},
        // 4,989,501 labels on one page of filler rows, and the same labels over 2,000 pages.
        {"filler_rows_one_page_pdf", [] { return hostile::LabelRows(499, 10000, true); }, 1, Painted::Pdf},
        {"label_rows_2000_pages_pdf", [] { return hostile::LabelRows(499, 5, false); }, 9999, Painted::Pdf,
         true},
        {"filler_rows_one_page", [] { return hostile::LabelRows(499, 10000, true); }, 1},
        // 199,600 labels, under the limit of one page, on one page and over 80 pages.
        {"filler_rows_page_limit_pdf", [] { return hostile::LabelRows(499, 400, true); }, 1, Painted::Pdf,
         true},
        {"label_rows_80_pages_pdf", [] { return hostile::LabelRows(499, 5, false); }, 400, Painted::Pdf,
         true},
        {"large_boxed_pictures_pdf", [] { return hostile::PicturesInLargeBoxes(16); }, 1, Painted::Pdf},
        // 99,990 pictures of 1,024 x 1,024 pixels in boxes of 2 mm, in the preview at 100 %, fitted to
        // the window, and in a PDF file.
        {"small_boxed_pictures_view", [] { return hostile::PicturesInSmallBoxes(99990); }, 1, Painted::View},
        {"small_boxed_pictures_fit_view", [] { return hostile::PicturesInSmallBoxes(99990); }, 1,
         Painted::FitView},
        {"small_boxed_pictures_pdf", [] { return hostile::PicturesInSmallBoxes(99990); }, 1, Painted::Pdf},
        {"autosize_tall_band", [] { return hostile::AutoSizeTallBand(60000); }, 1},
        // 99,990 auto-sized labels, each in a font of its own (or all in one, to compare).
        {"fonts_sizes_view", [] { return hostile::FontPerLabel(99990, "sizes"); }, 1, Painted::View},
        {"fonts_sizes_fit_view", [] { return hostile::FontPerLabel(99990, "sizes"); }, 1, Painted::FitView},
        {"fonts_sizes_pdf", [] { return hostile::FontPerLabel(99990, "sizes"); }, 1, Painted::Pdf},
        {"fonts_families_pdf", [] { return hostile::FontPerLabel(99990, "families"); }, 1, Painted::Pdf},
        {"fonts_one_view", [] { return hostile::FontPerLabel(99990, "one"); }, 1, Painted::View},
        {"fonts_one_fit_view", [] { return hostile::FontPerLabel(99990, "one"); }, 1, Painted::FitView},
        {"fonts_one_pdf", [] { return hostile::FontPerLabel(99990, "one"); }, 1, Painted::Pdf},
        // 99,990 dotted lines 9,990 mm long that all cross the view: at 100 % it shows 295 mm of each;
        // and the same lines dashed and solid.
        {"dotted_lines_view", [] { return hostile::LongLines(99990); }, 1, Painted::View},
        {"dotted_lines_fit_view", [] { return hostile::LongLines(99990); }, 1, Painted::FitView},
        {"dashed_lines_view", [] { return hostile::LongLines(99990, 1); }, 1, Painted::View},
        {"dashed_lines_fit_view", [] { return hostile::LongLines(99990, 1); }, 1, Painted::FitView},
        {"solid_lines_view", [] { return hostile::LongLines(99990, 0); }, 1, Painted::View},
        {"solid_lines_fit_view", [] { return hostile::LongLines(99990, 0); }, 1, Painted::FitView},
        // Texts that cost the shaper most, each within the text limit, one row (run on one core).
        {"shaping_combining_wordwrap",
         [] { return hostile::TextField(hostile::CombiningMarks(30000000), 60, true); }, 1, Painted::View},
        {"shaping_alternating_half", [] { return hostile::LongCaption(hostile::kAlternating, 2000000); }, 1,
         Painted::HalfView},
        {"shaping_alternating_bold",
         [] { return hostile::LongCaption(hostile::kAlternating, 2000000, "宋体;0;-12;1;"); }, 1,
         Painted::View},
        {"shaping_alternating_bold_pdf",
         [] { return hostile::LongCaption(hostile::kAlternating, 2000000, "宋体;0;-12;1;"); }, 1,
         Painted::Pdf},
        {"shaping_alternating_fit", [] { return hostile::LongCaption(hostile::kAlternating, 2000000); }, 1,
         Painted::FitView},
        {"shaping_zero_width_half",
         [] { return hostile::TextField(hostile::ZeroWidthSpaces(8000000), 60, false); }, 1,
         Painted::HalfView},
        {"shaping_zero_width_bold",
         [] { return hostile::TextField(hostile::ZeroWidthSpaces(8000000), 60, false, "宋体;0;-12;1;"); }, 1,
         Painted::View},
        {"shaping_accented_view",
         [] { return hostile::TextField(hostile::Repeated(30000000, hostile::kLatinAccented), 60, false); },
         1, Painted::View},
        {"shaping_accented_half",
         [] { return hostile::TextField(hostile::Repeated(30000000, hostile::kLatinAccented), 60, false); },
         1, Painted::HalfView},
        {"shaping_accented_pdf",
         [] { return hostile::TextField(hostile::Repeated(30000000, hostile::kLatinAccented), 60, false); },
         1, Painted::Pdf},
        {"shaping_hebrew_view",
         [] { return hostile::TextField(hostile::Repeated(30000000, hostile::kHebrew), 60, false); }, 1,
         Painted::View},
        {"shaping_devanagari_view",
         [] { return hostile::TextField(hostile::Repeated(20000000, hostile::kDevanagari), 60, false); }, 1,
         Painted::View},
        {"shaping_tabs_view", [] { return hostile::TextField(hostile::Tabs(60000000), 60, false); }, 1,
         Painted::View},
        {"shaping_accented_large_font",
         [] {
             return hostile::TextField(hostile::Repeated(4000000, hostile::kLatinAccented), 60, false,
                                       "宋体;0;-2000;0;");
         },
         1, Painted::View},
        {"shaping_accented_rows_pdf",
         [] {
             return hostile::TextField(hostile::Repeated(20000, hostile::kLatinAccented) + " & [n]", 60,
                                       false);
         },
         2000, Painted::Pdf},
        {"shaping_wordwrap_narrow", [] { return hostile::TextField("String(60000000, \"a\")", 1, true); }, 1,
         Painted::View},
        // Pictures of 8 bits, 2 colours, declared 8,192 x 4,096 with 16 bytes of data: loaded, then
        // the preview; 100 and 4 x 100, and 1,000.
        {"pictures_truncated_100_view",
         [] { return hostile::EmbeddedPictures(100, hostile::TruncatedBmp()); }, 1, Painted::View},
        {"pictures_truncated_400_view",
         [] { return hostile::EmbeddedPictures(400, hostile::TruncatedBmp()); }, 1, Painted::View},
        {"pictures_truncated_1000_view",
         [] { return hostile::EmbeddedPictures(1000, hostile::TruncatedBmp()); }, 1, Painted::View},
        // One-bit pictures of 8,192 x 4,096 with a one-colour table and all their data: 15 and 60.
        {"pictures_one_bit_15_view", [] { return hostile::OneBitPictures(15); }, 1, Painted::View},
        {"pictures_one_bit_60_view", [] { return hostile::OneBitPictures(60); }, 1, Painted::View},
        // A data-bound picture whose value is those 78 bytes on every row: 250 and 1,000 rows.
        {"pictures_data_250_view", [] { return hostile::DataBoundPicture(); }, 250, Painted::View, false,
         [] { return hostile::TruncatedBmp(); }},
        {"pictures_data_1000_view", [] { return hostile::DataBoundPicture(); }, 1000, Painted::View, false,
         [] { return hostile::TruncatedBmp(); }},
        {"pictures_data_250_pdf", [] { return hostile::DataBoundPicture(); }, 250, Painted::Pdf, false,
         [] { return hostile::TruncatedBmp(); }},
        {"pictures_data_1000_pdf", [] { return hostile::DataBoundPicture(); }, 1000, Painted::Pdf, false,
         [] { return hostile::TruncatedBmp(); }},
        // The same with a picture whose every pixel is checked (256 x 256, 8 bits, 3 colours).
        {"pictures_data_checked_250_view", [] { return hostile::DataBoundPicture(); }, 250, Painted::View,
         false, [] { return hostile::UncompressedBmp(256, 256, 8, 3, 65536); }},
        {"pictures_data_checked_1000_view", [] { return hostile::DataBoundPicture(); }, 1000, Painted::View,
         false, [] { return hostile::UncompressedBmp(256, 256, 8, 3, 65536); }},
    };
    return shapes;
}

// Paints a formatted report as `painted` says. A view is a window of 1,200 by 900 pixels on the
// first page, at 100 % or at the zoom that fits the whole page into it, as the preview paints it.
void PaintShape(TQVReport& report, Painted painted) {
    if (painted == Painted::Pdf) {
        // As the printer writes a PDF file: 1,200 dots an inch, a sheet of the page's size.
        QTemporaryDir dir;
        QPdfWriter writer(dir.path() + "/shape.pdf");
        const TPoint page =
            report.GetPageCount() > 0 ? report.PaperList[0]->GetPixelSize() : TPoint(840, 1188);
        writer.setPageSize(QPageSize(QSizeF(page.X / 4.0, page.Y / 4.0), QPageSize::Millimeter, QString(),
                                     QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(1200);
        QPainter painter(&writer);
        painter.scale(1200 / 25.4 / 4.0, 1200 / 25.4 / 4.0);
        for (int i = 0; i < report.GetPageCount(); ++i) {
            if (i > 0)
                writer.newPage();
            Canvas canvas(&painter);
            canvas.SetPictureDpi(QVLimits::PdfPictureDpi);
            report.PaintPage(i, &canvas, false);
        }
        return;
    }
    if (painted == Painted::View || painted == Painted::HalfView || painted == Painted::FitView) {
        QImage image(1200, 900, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        TRect area(0, 0, 1200, 900);
        if (painted == Painted::FitView && report.GetPageCount() > 0) {
            const TPoint page = report.PaperList[0]->GetPixelSize();
            const double zoom = std::min(1200.0 / std::max(page.X, 1), 900.0 / std::max(page.Y, 1));
            painter.scale(zoom, zoom);
            area = TRect(0, 0, page.X, page.Y);
        } else if (painted == Painted::HalfView) {
            painter.scale(0.5, 0.5);
            area = TRect(0, 0, 2400, 1800);
        }
        // As the preview does, the page's deferred values are resolved before it is shown.
        if (report.GetPageCount() > 0)
            report.ResolvePage(0, true);
        Canvas canvas(&painter);
        report.PaintPage(0, &canvas, true, &area);
        return;
    }
    for (int i = 0; i < report.GetPageCount(); ++i) {
        QPicture picture;
        QPainter painter(&picture);
        Canvas canvas(&painter);
        report.PaintPage(i, &canvas, false);
    }
}

// The child's side: formats the shape and, when the run finished, paints every page; prints how
// it ended (the first message recorded, or "finished").
int RunShape(const std::string& name) {
    for (const Shape& shape : Shapes()) {
        if (name != shape.name)
            continue;
        const Clock::time_point start = Clock::now();
        const std::string text = shape.text();
        const double made = Seconds(start);
        auto report = Load(text, shape.rows, shape.picture ? shape.picture() : std::string());
        const double loaded = Seconds(start);
        const bool formatted = report->Format();
        const double laid = Seconds(start);
        if (formatted)
            PaintShape(*report, shape.painted);
        // The phases' times, to see where a shape spends them.
        if (getenv("BENCH_VERBOSE"))
            std::fprintf(stderr, "text %.2f s, load %.2f s, format %.2f s, paint %.2f s\n", made,
                         loaded - made, laid - loaded, Seconds(start) - laid);
        const std::vector<ErrorRecord> records = ErrorChannel::records();
        std::printf("%s\n", records.empty() ? "finished" : records.front().message.substr(0, 200).c_str());
        childpeak::Print();
        return 0;
    }
    std::fprintf(stderr, "bench_hostile: no shape %s\n", name.c_str());
    return 1;
}

// What an ordinary report spends of the run's budgets, formatted and every page painted: the
// most memory it kept and the work it did per row (the figures the defaults were chosen from).
void PrintBudgetUse(const char* name, const std::string& text, int rows) {
    auto report = Load(text, rows);
    const bool formatted = report->Format();
    for (int i = 0; formatted && i < report->GetPageCount(); ++i) {
        QPicture picture;
        QPainter painter(&picture);
        Canvas canvas(&painter);
        report->PaintPage(i, &canvas, false);
    }
    const RunBudget& budget = report->Model->Budget;
    std::printf("budget_%s_kept_mb: %.0f\n", name, budget.KeptBytes() / 1048576.0);
    std::printf("budget_%s_steps_per_row: %.1f\n", name, double(budget.Steps()) / rows);
    std::printf("budget_%s_print_objects: %lld\n", name, static_cast<long long>(report->PrintObjects()));
    for (const ErrorRecord& r : ErrorChannel::records())
        std::fprintf(stderr, "bench_hostile: %s: %s\n", name, r.message.c_str());
    ErrorChannel::clear();
    std::fflush(stdout);
}

struct ChildRun {
    double seconds = 0;
    double peakMB = 0;
    std::string outcome;
};

// Runs a program pinned to two cores (taskset -c 0,1); its wall time, peak resident size (as the
// child reports it) and first line of output.
ChildRun RunPinned(const std::vector<std::string>& args) {
    ChildRun run;
    int out[2];
    if (pipe(out) != 0)
        return run;
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string output;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    run.seconds = Seconds(start);
    // The child's own figure; the rusage one only for a child that died before it printed it.
    const size_t peak = output.find(childpeak::kPrefix);
    run.peakMB = peak == std::string::npos
                     ? usage.ru_maxrss / 1024.0
                     : std::atof(output.c_str() + peak + std::strlen(childpeak::kPrefix)) / 1024.0;
    run.outcome = output.substr(0, output.find('\n'));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        run.outcome = "failed (status " + std::to_string(status) + ")";
    return run;
}

// Each shape in three pinned children: the medians of their wall times and peak resident sizes.
void PrintShape(const std::string& name, const std::vector<std::string>& args) {
    std::vector<double> seconds, peaks;
    std::string outcome;
    for (int i = 0; i < 3; ++i) {
        const ChildRun run = RunPinned(args);
        seconds.push_back(run.seconds);
        peaks.push_back(run.peakMB);
        outcome = run.outcome;
    }
    std::printf("hostile_%s_seconds: %.2f\n", name.c_str(), Median(seconds));
    std::printf("hostile_%s_peak_mb: %.0f\n", name.c_str(), Median(peaks));
    std::fprintf(stderr, "bench_hostile: %s: %s\n", name.c_str(), outcome.c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 2 && std::string(argv[1]) == "--shape") {
        QGuiApplication app(argc, argv);
        return RunShape(argv[2]);
    }
    QGuiApplication app(argc, argv);
    const std::string probe = QCoreApplication::applicationDirPath().toStdString() + "/hostile_design_probe";
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    // An argument runs only the figures whose names hold it.
    const std::string only = argc > 1 ? argv[1] : "";
    auto print = [&only](const char* name, const std::function<double()>& figure) {
        if (std::string(name).find(only) != std::string::npos)
            std::printf("%s: %.2f\n", name, figure());
        std::fflush(stdout);
    };

    print("format_footer_controls_growth", [] {
        return Growth([](int n) { return FormatSeconds(hostile::FooterControls(n), 100000); }, 1000, 10000,
                      3);
    });
    print("design_groups_load_growth", [&probe] { return DesignLoadGrowth(probe, 300, 3000, 3); });
    // Per level: the rows stay, the levels grow.
    print("format_keep_together_growth", [] {
        return Growth([](int n) { return FormatSeconds(hostile::KeepTogether(n), 20000); }, 10, 100, 3);
    });
    // Rows scaled with the columns: a thousand rows a column.
    print("hostile_columns_growth", [] {
        return Growth([](int n) { return FormatSeconds(hostile::ColumnsAcross(n), 1000 * n); }, 100, 1000, 5);
    });
    print("hostile_teardown_growth", [] { return Growth(TeardownSeconds, 10000, 100000, 3); });
    print("connection_keys_growth", [] { return Growth(ConnectionSeconds, 1000, 10000, 5); });
    // Aggregates over arguments that read the print date, a control's property while the
    // report is laid out, and a field's text while pages are painted: per row.
    print("aggregate_print_date_growth", [] {
        return Growth([](int n) { return FormatSeconds(hostile::PrintDateAggregate(), n); }, 200, 2000, 3);
    });
    // Boxes scaled with the rows: one box for every ten rows.
    print("aggregate_control_layout_growth", [] {
        return Growth([](int n) { return FormatSeconds(hostile::ControlAggregateBoxes(n / 10), n); }, 300,
                      3000, 3);
    });
    print("aggregate_control_paint_growth", [] {
        return Growth([](int n) { return FormatAndPaintSeconds(hostile::PagedControlAggregate(), n); }, 300,
                      3000, 3);
    });
    // A sum over the row and the page in the detail, one row a page, per row; and fifty
    // page-footer sums over the row, the page and a number, per row (the pages grow with the
    // rows): the rows' share is walked once, each page adds its own.
    print("aggregate_page_growth", [] {
        return Growth([](int n) { return FormatAndPaintSeconds(hostile::PageAggregateEveryRow(), n); }, 400,
                      4000, 3);
    });
    print("aggregate_page_footer_growth", [] {
        return Growth([](int n) { return FormatAndPaintSeconds(hostile::PageFooterAggregates(50), n); }, 500,
                      5000, 3);
    });
    print("engine_groups_load_growth", [] {
        return Growth([](int n) { return EngineLoadSeconds(hostile::ManyGroups(n)); }, 1000, 10000, 5);
    });
    // Per level, over a thousand rows.
    print("format_keep_together_unsorted_growth", [] {
        return Growth([](int n) { return FormatSeconds(hostile::KeepTogetherUnsorted(n), 1000); }, 10, 100,
                      3);
    });
    // Nested groups whose headers show nothing, per row.
    print("format_nested_empty_groups_growth", [] {
        return Growth([](int n) { return FormatSeconds(hostile::NestedEmptyHeaders(100), n); }, 200, 2000, 3);
    });
    // Auto-sized fields at one place, per field: the first to grow stretches the others.
    print("format_grow_at_one_place_growth", [] {
        return Growth([](int n) { return FormatSeconds(hostile::GrowingAtOnePlace(n), 10); }, 300, 3000, 3);
    });
    // Pages that each paint the same long wrapped text, per page.
    print("paint_wrapped_header_growth", [] {
        return Growth([](int n) { return FormatAndPaintSeconds(hostile::WrappedHeaderText(200000), n); }, 20,
                      200, 3);
    });
    // A field that adds the row number many times, per term.
    print("format_long_sum_growth",
          [] { return Growth([](int n) { return FormatSeconds(hostile::LongSum(n), 200); }, 200, 2000, 3); });
    // A chain of fields each reading the next one's text, per field: each is computed once a
    // row and read from where it is kept.
    print("paint_read_chain_growth", [] {
        return Growth([](int n) { return FormatAndPaintSeconds(hostile::ReadChain(n, 1000), 10); }, 100, 1000,
                      3);
    });
    // One auto-sized text laid out and painted, per character: laid out once, and painted for
    // the lines its page shows.
    print("paint_autosize_text_growth", [] {
        return Growth([](int n) { return FormatAndPaintSeconds(hostile::TextAtTheLimit(n, false), 1); },
                      500000, 5000000, 3);
    });
    print("design_unnamed_group_headers_load_growth",
          [&probe] { return DesignLoadGrowth(probe, 300, 3000, 3, "unnamed"); });
    if (std::string("budget_").find(only) != std::string::npos || only.rfind("budget_", 0) == 0) {
        PrintBudgetUse("grouped_1m", hostile::Ordinary(true), 1000000);
        PrintBudgetUse("detail_5m", hostile::Ordinary(false), 5000000);
    }
    // Each hostile shape finishes or stops with its message (bars: 5 s and 1,000 MB each).
    // The fonts', the lines', the shaper's, the pictures', the functions' and the design window's
    // shapes on one processor.
    const std::vector<int> cores = bench::AllowedCores();
    const std::string oneCore = cores.empty() ? "0" : std::to_string(cores.front());
    auto pinnedFor = [&oneCore](const std::string& name) -> std::string {
        for (const char* prefix :
             {"fonts_", "dotted_", "dashed_", "solid_", "shaping_", "small_boxed_", "large_boxed_",
              "date_picture_", "instr_", "design_window_", "design_combining_", "pictures_"})
            if (name.rfind(prefix, 0) == 0)
                return oneCore;
        return "0,1";
    };
    for (const Shape& shape : Shapes()) {
        const std::string name = shape.name;
        const std::string pinned = pinnedFor(name);
        if (shape.onRequest ? !only.empty() && name.find(only) != std::string::npos
                            : name.find(only) != std::string::npos ||
                                  std::string("hostile_").find(only) != std::string::npos)
            PrintShape(name, {"taskset", "-c", pinned, self, "--shape", name});
    }
    for (const char* name :
         {"design_groups_header_labels", "design_window_groups", "design_large_pictures",
          "design_unknown_fields", "design_edit_many_labels", "design_set_property_many_labels",
          "design_import_unknown_fields", "design_combining_label"})
        if (std::string(name).find(only) != std::string::npos)
            PrintShape(name, {"taskset", "-c", pinnedFor(name), probe, "--shape", name});
    // Opened in a design window and painted, at n and 4n (bars: 5 s at 4n): labels each in a font
    // size of their own, and truncated pictures of 8,192 x 4,096 pixels holding 16 bytes of data.
    for (const auto& [name, sizes] : std::vector<std::pair<std::string, std::vector<int>>>{
             {"design_window_font_sizes", {25000, 100000}},
             {"design_window_truncated_pictures", {250, 1000}}})
        for (const int size : sizes) {
            const std::string sized = name + "_" + std::to_string(size);
            if (sized.find(only) != std::string::npos)
                PrintShape(sized,
                           {"taskset", "-c", pinnedFor(name), probe, "--shape", name, std::to_string(size)});
        }
    return 0;
}
