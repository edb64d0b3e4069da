// What shaping and drawing costs for each class of text against what it is charged (see
// platform/TextClass.h): lines of n and 4n bytes in each class's costliest forms, drawn through the
// canvas on the preview at 100 % and 50 % and on a PDF page, each sample's time per byte in steps
// of the work budget against the steps charged. Then what drawing a long line costs for each
// class of text the shaper finds hardest, through each drawing path: one field of a 60 mm box holds the text
// of one row, formatted and its page painted (the preview at 100 %, at 50 %, fitted to its window, in bold,
// or into a PDF file), or a label holding it painted as the design window paints it. Each sample runs in a
// child of its own, at n and 4n bytes: its seconds and peak resident size.
#include "bench/BenchTime.h"
#include "bench/ProcStatus.h"
#include "bench/StepCost.h"
#include "model/KTLabel.h"
#include "model/QVRecordSet.h"
#include "platform/Canvas.h"
#include "platform/ErrorChannel.h"
#include "platform/Limits.h"
#include "platform/RowSource.h"
#include "platform/RunBudget.h"
#include "platform/TextClass.h"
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
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using bench::Clock;

// A class of text: what starts it, the piece repeated after it up to the size asked, what ends it.
struct ShapedClass {
    const char* name;
    const char* head;
    const char* piece;
    const char* tail;
};

const std::vector<ShapedClass>& Classes() {
    static const std::vector<ShapedClass> classes = {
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

std::string Text(const ShapedClass& c, size_t bytes) {
    std::string text = c.head;
    const size_t piece = std::strlen(c.piece);
    text.reserve(bytes + piece);
    while (text.size() + piece + std::strlen(c.tail) <= bytes)
        text += c.piece;
    return text + c.tail;
}

// A sample of a class for the rates: words of characters picked from its alphabet (code points,
// by their share given by repeats), a space between words; or a piece repeated (a long word, a
// mark after a letter).
struct RateSample {
    const char* name;
    int charged; // the class whose rate the sample sets (a TextClass), or kNoClass
    std::u32string alphabet;
    std::u32string piece; // when set, repeated after its first character
};

constexpr int kNoClass = -1; // a sample of many classes: its ratio shows, it sets no rate

std::u32string Range(char32_t first, char32_t last) {
    std::u32string out;
    for (char32_t c = first; c <= last; ++c)
        out += c;
    return out;
}

const std::vector<RateSample>& RateSamples() {
    const std::u32string lower = Range(U'a', U'z');
    const std::u32string ascii = lower + Range(U'A', U'Z') + U"0123456789.,";
    static const std::vector<RateSample> samples = {
        {"ascii", int(TextClass::Ascii), ascii, {}},
        {"french", int(TextClass::Latin), lower + lower + U"éèàçôêùâ", {}},
        {"latin_accents", int(TextClass::Latin), Range(0xC0, 0x17F), {}},
        {"vietnamese", int(TextClass::Latin), Range(0x1EA0, 0x1EF9), {}},
        {"long_word", int(TextClass::Latin), {}, U"é"},
        {"russian", int(TextClass::CyrillicGreek), Range(0x430, 0x44F) + U",", {}},
        {"greek", int(TextClass::CyrillicGreek), Range(0x3AC, 0x3CE) + U",", {}},
        {"cjk", int(TextClass::Cjk), Range(0x4E00, 0x51E8) + U"，。、（）", {}},
        {"cjk_signs", int(TextClass::Cjk), Range(0x4E00, 0x4E40) + U"￥—…￥—…￥—…", {}},
        {"cjk_ext",
         int(TextClass::CjkExtended),
         Range(0x3400, 0x3600) + Range(0xF900, 0xFA2D) + Range(0x3200, 0x33FF),
         {}},
        {"kana", int(TextClass::Kana), Range(0x3041, 0x3096) + Range(0x30A1, 0x30FA), {}},
        {"japanese",
         int(TextClass::Kana),
         Range(0x3041, 0x3096) + Range(0x30A1, 0x30FA) + U"報告書倉庫注文。、",
         {}},
        {"hangul", int(TextClass::Hangul), Range(0xAC00, 0xAFE8), {}},
        {"hebrew", int(TextClass::Hebrew), Range(0x5D0, 0x5EA), {}},
        {"arabic", int(TextClass::Arabic), Range(0x621, 0x64A), {}},
        {"alternating", int(TextClass::Hebrew), {}, U"ab אב "},
        {"arabic_latin", int(TextClass::Arabic), Range(0x621, 0x64A) + U"abc123", {}},
        // Scripts whose signs join their letters: words of any of the block's characters, signs
        // where no letter takes them among them (the shaper's costliest), and words as written.
        {"thai", int(TextClass::Thai), Range(0xE01, 0xE3A) + Range(0xE40, 0xE4E), {}},
        {"thai_words", int(TextClass::Thai), {}, U"ภาษาไทยสำหรับรายงาน"},
        {"lao", int(TextClass::SoutheastAsian), Range(0xE81, 0xEB9) + Range(0xEC0, 0xECD), {}},
        {"devanagari", int(TextClass::Devanagari), Range(0x905, 0x94D), {}},
        {"devanagari_words", int(TextClass::Devanagari), {}, U"हिन्दी क्षत्रिय "},
        {"bengali", int(TextClass::Bengali), Range(0x985, 0x9CD), {}},
        {"tamil", int(TextClass::Tamil), Range(0xB85, 0xBCD), {}},
        {"gujarati", int(TextClass::Indic), Range(0xA85, 0xACD), {}},
        {"telugu", int(TextClass::Indic), Range(0xC05, 0xC4D), {}},
        {"malayalam", int(TextClass::Indic), Range(0xD05, 0xD4D), {}},
        {"sinhala", int(TextClass::Indic), Range(0xD85, 0xDDF), {}},
        {"khmer", int(TextClass::SoutheastAsian), Range(0x1780, 0x17D2), {}},
        {"myanmar", int(TextClass::SoutheastAsian), Range(0x1000, 0x103F), {}},
        {"georgian", int(TextClass::Georgian), Range(0x10D0, 0x10F0), {}},
        {"armenian", int(TextClass::Armenian), Range(0x531, 0x556) + Range(0x561, 0x587), {}},
        {"ethiopic", int(TextClass::Ethiopic), Range(0x1200, 0x1248), {}},
        {"symbols", int(TextClass::Symbols), U"—…“”‘’€→←■□★☆✓✗①②③±×÷∑√∞≈≠≤≥", {}},
        {"emoji", int(TextClass::Emoji), Range(0x1F600, 0x1F64F) + Range(0x1F300, 0x1F320), {}},
        {"emoji_family", int(TextClass::Combining), {}, U"👨\u200D👩\u200D👧 "},
        {"combining", int(TextClass::Combining), {}, U"a\u0301"},
        {"zero_width", int(TextClass::Combining), {}, U"a\u200B"},
        {"tabs", int(TextClass::Other), {}, U"a\t"},
        {"mixed", kNoClass, ascii + U"订单￥—…éзаказπαρά注文주문طلب", {}},
    };
    return samples;
}

std::string Utf8(char32_t c) {
    return QString::fromUcs4(&c, 1).toStdString();
}

// A line of the sample of about bytes bytes, its words picked by seed: no two lines alike.
std::string SampleLine(const RateSample& sample, size_t bytes, unsigned seed) {
    std::string line;
    if (!sample.piece.empty()) {
        std::string piece;
        for (char32_t c : sample.piece)
            piece += Utf8(c);
        line = Utf8(sample.piece[0]) + std::to_string(seed % 10);
        while (line.size() + piece.size() <= bytes)
            line += piece;
        return line;
    }
    std::mt19937 pick(seed);
    while (line.size() < bytes) {
        for (int k = 3 + int(pick() % 5); k > 0 && line.size() < bytes; --k)
            line += Utf8(sample.alphabet[pick() % sample.alphabet.size()]);
        line += ' ';
    }
    return line;
}

// Processor nanoseconds to draw the lines through a path ("view", "half", "pdf") on a canvas with a budget,
// and to finish the page; before them, untimed, every character of the sample once, so that what a document
// pays once for each glyph it uses is paid alike by samples of any number of lines.
double DrawLines(const RateSample& sample, const std::vector<std::string>& lines, const std::string& path,
                 const std::function<double()>& meter) {
    QTemporaryDir dir;
    std::unique_ptr<QPdfWriter> writer;
    QImage image;
    std::unique_ptr<QPainter> painter;
    if (path == "pdf") {
        writer = std::make_unique<QPdfWriter>(dir.path() + "/rates.pdf");
        writer->setPageSize(
            QPageSize(QSizeF(2000, 40), QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
        writer->setResolution(1200);
        painter = std::make_unique<QPainter>(writer.get());
        painter->scale(1200 / 25.4 / 4.0, 1200 / 25.4 / 4.0);
    } else {
        image = QImage(4000, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        painter = std::make_unique<QPainter>(&image);
        if (path == "half")
            painter->scale(0.5, 0.5);
    }
    RunBudget budget;
    budget.SetLimits(1 << 20, int64_t(1) << 40, int64_t(1) << 50);
    budget.Start();
    Canvas canvas(painter.get());
    canvas.SetBudget(&budget);
    FontSpec font;
    font.Name = "宋体";
    font.Height = -12;
    canvas.SetFont(font);
    canvas.SetBrushStyle(bsClear);
    const TRect clip(0, 0, 7800, 60);
    const std::u32string& every = sample.alphabet.empty() ? sample.piece : sample.alphabet;
    for (size_t at = 0; at < every.size(); at += 32) {
        std::string part;
        for (char32_t c : every.substr(at, 32))
            part += Utf8(c) + " ";
        canvas.StartControlText();
        canvas.TextRect(clip, 2, 2, part);
    }
    const double start = meter();
    for (const std::string& line : lines) {
        canvas.StartControlText();
        canvas.TextRect(clip, 2, 2, line);
    }
    painter->end();
    return meter() - start;
}

// The least processor time of five drawings of the lines, after one that warms the process's
// caches: what the lines cost, less what other processes on a loaded machine add to it.
double LeastDrawing(const RateSample& sample, const std::vector<std::string>& lines, const std::string& path,
                    const std::function<double()>& meter) {
    DrawLines(sample, lines, path, meter);
    double least = 1e300;
    for (int k = 0; k < 5; ++k)
        least = std::min(least, DrawLines(sample, lines, path, meter));
    return least;
}

// The rates: each sample's cost per byte (ns and steps), the steps charged a byte, their ratio;
// then each class's costliest sample, its rate, their ratio and the least ratio of its samples.
void PrintRates(size_t n, const std::string& only) {
    // The thread's processor time, which other processes on a loaded machine move less than the
    // clock, against a step's.
    const std::function<double()> meter = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
    };
    const double stepNs = bench::PrintStepNs(5, "cpu_ns", meter);
    struct Worst {
        double costSteps = 0, least = 1e300;
    };
    std::map<int, Worst> classes;
    for (const RateSample& sample : RateSamples()) {
        if (std::string(sample.name).find(only) == std::string::npos)
            continue;
        Worst& worst = classes[sample.charged];
        for (const size_t bytes : {n, 4 * n}) {
            // A page of lines and one of four times as many: the difference is what the lines
            // cost, without what a page or a document costs whatever it holds.
            std::vector<std::string> lines;
            int64_t charged = 0, total = 0, quarter = 0;
            for (unsigned i = 0; total < int64_t(512 * n); ++i) {
                lines.push_back(SampleLine(sample, bytes, i + 1));
                if (total < int64_t(128 * n))
                    quarter = int64_t(lines.size());
                else
                    charged += ShapingSteps(lines.back());
                total += int64_t(lines.back().size());
            }
            const std::vector<std::string> first(lines.begin(), lines.begin() + quarter);
            int64_t firstBytes = 0;
            for (const std::string& line : first)
                firstBytes += int64_t(line.size());
            const int64_t bytesMore = total - firstBytes;
            for (const char* path : {"view", "half", "pdf"}) {
                const double more =
                    LeastDrawing(sample, lines, path, meter) - LeastDrawing(sample, first, path, meter);
                const double ns = std::max(more, 1.0) / double(bytesMore);
                const double costSteps = ns / stepNs;
                const double chargeSteps = double(charged) / double(bytesMore);
                const double ratio = chargeSteps / costSteps;
                std::printf("rate_%s_%s_%zu_ns_per_byte: %.1f\n", sample.name, path, bytes, ns);
                std::printf("rate_%s_%s_%zu_ratio: %.2f\n", sample.name, path, bytes, ratio);
                worst.costSteps = std::max(worst.costSteps, costSteps);
                worst.least = std::min(worst.least, ratio);
                std::fflush(stdout);
            }
        }
    }
    // Finding where lines may end, for the samples a word wrap analyses: the least of five
    // passes over their lines, each byte's cost in steps against the charge.
    double breaksWorst = 0;
    for (const RateSample& sample : RateSamples()) {
        if (std::string(sample.name).find(only) == std::string::npos)
            continue;
        std::vector<std::string> lines;
        int64_t total = 0;
        for (unsigned i = 0; total < int64_t(512 * n); ++i) {
            lines.push_back(SampleLine(sample, 16 * n, i + 1));
            total += int64_t(lines.back().size());
        }
        if (TextBreaks(lines.front()).Everywhere())
            continue;
        double least = 1e300;
        for (int k = 0; k < 5; ++k) {
            const double start = meter();
            for (const std::string& line : lines)
                TextBreaks breaks(line);
            least = std::min(least, meter() - start);
        }
        const double costSteps = least / double(total) / stepNs;
        breaksWorst = std::max(breaksWorst, costSteps);
        std::printf("breaks_%s_ns_per_byte: %.1f\n", sample.name, least / double(total));
        std::printf("breaks_%s_ratio: %.2f\n", sample.name,
                    double(QVLimits::LineBreakStepsPer64Bytes) / 64 / costSteps);
    }
    std::printf("breaks_cost_steps_per_byte: %.2f\n", breaksWorst);
    std::printf("breaks_rate_steps_per_byte: %.2f\n", double(QVLimits::LineBreakStepsPer64Bytes) / 64);
    for (const auto& [c, worst] : classes) {
        if (c == kNoClass) {
            std::printf("mixed_ratio_least: %.2f\n", worst.least);
            continue;
        }
        // The class's rate against its costliest sample; each sample's own charge against its cost.
        const char* name = TextClassName(TextClass(c));
        const double rate = double(ShapingStepsPer64Bytes(TextClass(c))) / 64;
        std::printf("class_%s_cost_ns_per_byte: %.1f\n", name, worst.costSteps * stepNs);
        std::printf("class_%s_cost_steps_per_byte: %.2f\n", name, worst.costSteps);
        std::printf("class_%s_rate_steps_per_byte: %.2f\n", name, rate);
        std::printf("class_%s_ratio: %.2f\n", name, rate / worst.costSteps);
        std::printf("class_%s_samples_ratio_least: %.2f\n", name, worst.least);
    }
    std::fflush(stdout);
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
    const ShapedClass* found = nullptr;
    for (const ShapedClass& c : Classes())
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
    // "--rates [n] [only]": the rates alone, at lines of n (default 64) and 4n bytes, of the
    // samples whose names hold the text only.
    if (argc > 1 && std::string(argv[1]) == "--rates") {
        PrintRates(argc > 2 ? size_t(std::atoll(argv[2])) : 64, argc > 3 ? argv[3] : "");
        return 0;
    }
    // Arguments: the size n in bytes (default 65,536), then the classes and paths to run.
    const size_t n = argc > 1 ? size_t(std::atoll(argv[1])) : 65536;
    const std::string only = argc > 2 ? argv[2] : "";
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    for (const ShapedClass& c : Classes())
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
