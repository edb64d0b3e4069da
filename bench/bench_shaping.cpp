// What drawing a long line costs for each class of text the shaper finds hardest, through each
// drawing path: one field of a 60 mm box holds the text of one row, formatted and its page painted
// (the preview at 100 %, at 50 %, fitted to its window, in bold, or into a PDF file), or a label
// holding it painted as the design window paints it. Each sample runs in a child of its own, at
// n and 4n bytes: its seconds and peak resident size.
#include "bench/BenchTime.h"
#include "bench/ProcStatus.h"
#include "model/KTLabel.h"
#include "model/QVRecordSet.h"
#include "platform/Canvas.h"
#include "platform/ErrorChannel.h"
#include "platform/RowSource.h"
#include "print/QVPaper.h"
#include "print/QVReport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using bench::Clock;

// A class of text: what starts it, the piece repeated after it up to the size asked, what ends it.
struct TextClass {
    const char* name;
    const char* head;
    const char* piece;
    const char* tail;
};

const std::vector<TextClass>& Classes() {
    static const std::vector<TextClass> classes = {
        {"ascii", "", "abcd efgh ", ""},
        {"cjk", "", "报表打印", ""},
        {"combining", "a", "\xCC\x81", ""},              // U+0301 after one letter
        {"alternating", "", "ab \xD7\x90\xD7\x91 ", ""}, // Latin and Hebrew in turns
        {"zero_width", "a", "\xE2\x80\x8B", ""},         // U+200B after one letter
        {"tabs", "a", "\t", "a"},                        //
        {"long_word", "", "\xC3\xA9", ""},               // é, one word
        {"devanagari", "", "\xE0\xA4\xB9\xE0\xA4\xBF\xE0\xA4\xA8\xE0\xA5\x8D\xE0\xA4\xA6\xE0\xA5\x80 ", ""},
        {"hebrew", "", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D ", ""},
        {"arabic", "", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 ", ""},
        {"emoji", "", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 ", ""},
    };
    return classes;
}

std::string Text(const TextClass& c, size_t bytes) {
    std::string text = c.head;
    const size_t piece = std::strlen(c.piece);
    text.reserve(bytes + piece);
    while (text.size() + piece + std::strlen(c.tail) <= bytes)
        text += c.piece;
    return text + c.tail;
}

// One row whose field t holds the text.
class OneRow : public RowSource {
public:
    explicit OneRow(std::string text) : text_(std::move(text)) {}
    int FieldCount() const override { return 1; }
    std::string FieldName(int) const override { return "t"; }
    TFieldType FieldType(int) const override { return ftMemo; }
    int RecordCount() const override { return 1; }
    bool First() override {
        row_ = 0;
        return true;
    }
    bool Next() override {
        ++row_;
        return true;
    }
    bool Eof() const override { return row_ >= 1; }
    bool Value(int, Variant& out) override {
        out = Variant(text_);
        return true;
    }
    std::string LastError() const override { return {}; }

private:
    std::string text_;
    int row_ = 0;
};

std::string FieldReport(bool bold) {
    return "<ReportProperty=<PapeSet=<Cols='1'/><Layout='0'/><PapeSize_cx='210000'/><PapeSize_cy='297000'/>"
           "<PapeGap_Left='10000'/><PapeGap_Right='10000'/><PapeGap_Top='10000'/><PapeGap_Bottom='10000'/>/>"
           "<PageHeaderType='0'/><PageFooterType='0'/>/><ReportControl=<TQVDetail=<BandPropertys=<Height='5'/"
           ">/>"
           "<Controls=<TKTEdit=<Name='E'/><Left='0'/><Top='0'/><Width='60'/><Height='5'/><Field='[t]'/>"
           "<Font='宋体;0;-12;" +
           std::string(bold ? "1" : "0") + ";'/>/>/>/>/>";
}

// The preview's view of the first page (1,200 by 900 pixels) at zoom, or fitted (zoom 0).
void PaintView(TQVReport& report, double zoom) {
    QImage image(1200, 900, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    const TPoint page = report.PaperList[0]->GetPixelSize();
    if (zoom == 0)
        zoom = std::min(1200.0 / std::max(page.X, 1), 900.0 / std::max(page.Y, 1));
    painter.scale(zoom, zoom);
    TRect area(0, 0, page.X, page.Y);
    report.ResolvePage(0, true);
    Canvas canvas(&painter);
    report.PaintPage(0, &canvas, true, &area);
}

void PaintPdf(TQVReport& report) {
    // BENCH_PDF names a file to keep the page in, to look at.
    QTemporaryDir dir;
    const char* kept = std::getenv("BENCH_PDF");
    QPdfWriter writer(kept ? QString::fromLocal8Bit(kept) : dir.path() + "/shaping.pdf");
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(1200);
    QPainter painter(&writer);
    painter.scale(1200 / 25.4 / 4.0, 1200 / 25.4 / 4.0);
    Canvas canvas(&painter);
    canvas.SetPictureDpi(300);
    report.PaintPage(0, &canvas, false);
}

// The child: draws the text on the path; prints its seconds, how it ended and its peak.
int RunOne(const std::string& className, const std::string& path, size_t bytes) {
    const TextClass* found = nullptr;
    for (const TextClass& c : Classes())
        if (className == c.name)
            found = &c;
    if (!found)
        return 1;
    std::string text = Text(*found, bytes);
    const Clock::time_point start = Clock::now();
    if (path == "design" || path == "wide" || path == "wide_pdf") {
        // As the design window paints a label: no run, the band's canvas at 100 %. A wide label
        // (10,000 mm) shows as much of its line as the canvas shapes: the rate of the worst class.
        TKTLabel label(nullptr, nullptr);
        label.SetWidth(path == "design" ? 60 : 10000);
        label.SetHeight(5);
        label.SetText(text);
        if (path == "wide_pdf") {
            QTemporaryDir dir;
            QPdfWriter writer(dir.path() + "/wide.pdf");
            writer.setPageSize(
                QPageSize(QSizeF(10000, 10), QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            writer.setResolution(1200);
            QPainter painter(&writer);
            painter.scale(1200 / 25.4 / 4.0, 1200 / 25.4 / 4.0);
            Canvas canvas(&painter);
            label.Paint(&canvas);
        } else {
            QImage image(path == "wide" ? 20000 : 1200, 300, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            Canvas canvas(&painter);
            label.Paint(&canvas);
        }
    } else {
        TQVReport report;
        report.OnGetRecordSet = [&text](TQVReport* r) {
            OneRow source(text);
            r->RecordSet()->LoadFromRowSource(&source);
        };
        report.LoadStructText(FieldReport(path == "bold"));
        if (report.Format() && report.GetPageCount() > 0) {
            if (path == "pdf")
                PaintPdf(report);
            else
                PaintView(report, path == "half" ? 0.5 : path == "fit" ? 0 : 1);
        }
    }
    const double seconds = bench::Seconds(start);
    const std::vector<ErrorRecord> records = ErrorChannel::records();
    std::printf("%.3f %s\n", seconds,
                records.empty() ? "finished" : records.front().message.substr(0, 160).c_str());
    if (std::getenv("BENCH_VERBOSE"))
        std::fprintf(stderr, "shaped %llu bytes in %llu texts\n",
                     static_cast<unsigned long long>(ShapedBytes()),
                     static_cast<unsigned long long>(ShapedTexts()));
    childpeak::Print();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc > 4 && std::string(argv[1]) == "--run")
        return RunOne(argv[2], argv[3], size_t(std::atoll(argv[4])));
    // Arguments: the size n in bytes (default 65,536), then the classes and paths to run.
    const size_t n = argc > 1 ? size_t(std::atoll(argv[1])) : 65536;
    const std::string only = argc > 2 ? argv[2] : "";
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    for (const TextClass& c : Classes())
        for (const char* path : {"view", "half", "fit", "bold", "pdf", "design", "wide", "wide_pdf"})
            for (const size_t bytes : {n, 4 * n}) {
                const std::string name = std::string(c.name) + "_" + path + "_" + std::to_string(bytes);
                if (name.find(only) == std::string::npos)
                    continue;
                QProcess child;
                child.start(QString::fromStdString(self),
                            {"--run", c.name, path, QString::number(qulonglong(bytes))});
                if (!child.waitForFinished(600000)) {
                    child.kill();
                    child.waitForFinished();
                    std::printf("shaping_%s_seconds: timeout\n", name.c_str());
                    continue;
                }
                const std::string out = child.readAllStandardOutput().toStdString();
                double seconds = 0;
                std::sscanf(out.c_str(), "%lf", &seconds);
                const size_t peak = out.find(childpeak::kPrefix);
                const double mb =
                    peak == std::string::npos
                        ? 0
                        : std::atof(out.c_str() + peak + std::strlen(childpeak::kPrefix)) / 1024;
                std::printf("shaping_%s_seconds: %.3f\n", name.c_str(), seconds);
                std::printf("shaping_%s_peak_mb: %.0f\n", name.c_str(), mb);
                const size_t space = out.find(' ');
                std::fprintf(stderr, "bench_shaping: %s: %s\n", name.c_str(),
                             out.substr(space + 1, out.find('\n') - space - 1).c_str());
                std::fflush(stdout);
            }
    return 0;
}
