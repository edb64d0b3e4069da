// What exporting the reports a user makes to PDF costs in each script (bench/CorpusReports.h):
// rows of a number and a wrapped text of about 230 bytes, formatted and written as the print
// command writes a PDF file. Samples of the scripts in turns, each the median of its samples; each
// script's seconds a byte of its texts against ASCII's, on the clock and in processor time (which
// other processes on a loaded machine move less), and the steps its run charged against its
// allowance.
#include "bench/BenchTime.h"
#include "bench/CorpusReports.h"
#include "model/KTReport.h"
#include "model/QVRecordSet.h"
#include "platform/ErrorChannel.h"
#include "print/QVReport.h"
#include "print/QVReportPrinter.h"

#include <QApplication>
#include <QFontDatabase>
#include <QRawFont>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

// The process's processor time, in seconds.
double ProcessorSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Export {
    double seconds = 0, processor = 0;
    int64_t steps = 0, allowance = 0;
    bool clean = false;
};

// Whether an installed font draws emoji in colour (bitmap or layered glyphs), which the system's
// fallback may reach for what the fallback fonts lack.
bool ColourEmojiFontInstalled() {
    for (const QString& family : QFontDatabase::families())
        if (QRawFont::fromFont(QFont(family)).fontTable("CBDT").size() > 0)
            return true;
    return false;
}

// BENCH_PDF names a folder to keep each script's PDF in, to look at.
Export ExportOnce(corpus::Rows& rows, const char* name) {
    ErrorChannel::clear();
    TQVReport report;
    report.OnGetRecordSet = [&rows](TQVReport* r) { r->RecordSet()->LoadFromRowSource(&rows); };
    report.LoadStructText(corpus::Report());
    QTemporaryDir dir;
    Export e;
    const bench::Clock::time_point start = bench::Clock::now();
    const double processor = ProcessorSeconds();
    const char* kept = std::getenv("BENCH_PDF");
    const std::string path =
        kept ? std::string(kept) + "/" + name + ".pdf" : dir.filePath("corpus.pdf").toStdString();
    const bool written = TQVReportPrinter(&report).PrintToPdf(path, 0, 0);
    e.seconds = bench::Seconds(start);
    e.processor = ProcessorSeconds() - processor;
    e.steps = report.Model->Budget.Steps();
    e.allowance = report.Model->Budget.Allowance();
    e.clean = written && ErrorChannel::records().empty();
    return e;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Arguments: the rows (default 20,000), the samples (default 3), the scripts to run (those
    // whose names hold the text).
    const int rows = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int samples = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string only = argc > 3 ? argv[3] : "";
    std::map<std::string, std::vector<double>> perByte, processorPerByte;
    // The first export of the process is of emoji, with some that only a colour emoji font has
    // (Unicode 11 and later), where one is installed: the fonts that draw them are found and loaded
    // then. Those are named by the run's message, as characters no font has are.
    for (const corpus::CorpusScript& script : corpus::kScripts) {
        if (std::string(script.name) != "emoji")
            continue;
        const std::string sentence = std::string(script.sentence) + "🥰 🥺 🫠 ";
        corpus::Rows source({"emoji_colour", sentence.c_str(), script.word}, rows);
        const Export e = ExportOnce(source, "emoji_first");
        std::printf("corpus_colour_emoji_font_installed: %d\n", ColourEmojiFontInstalled() ? 1 : 0);
        std::printf("corpus_emoji_first_export_s: %.2f\n", e.seconds);
        std::printf("corpus_emoji_first_export_processor_s: %.2f\n", e.processor);
        if (ErrorChannel::records().empty() || e.steps > e.allowance)
            std::fprintf(stderr, "bench_corpus: the first export named no emoji or stopped\n");
        std::fflush(stdout);
    }
    for (int k = 0; k < samples; ++k)
        for (const corpus::CorpusScript& script : corpus::kScripts) {
            if (std::string(script.name).find(only) == std::string::npos &&
                std::string(script.name) != "ascii")
                continue;
            corpus::Rows source(script, rows);
            const Export e = ExportOnce(source, script.name);
            perByte[script.name].push_back(e.seconds / double(source.Bytes()));
            processorPerByte[script.name].push_back(e.processor / double(source.Bytes()));
            if (k == 0) {
                std::printf("corpus_%s_steps: %lld\n", script.name, static_cast<long long>(e.steps));
                std::printf("corpus_%s_allowance: %lld\n", script.name, static_cast<long long>(e.allowance));
                if (!e.clean)
                    std::fprintf(stderr, "bench_corpus: %s: %s\n", script.name,
                                 ErrorChannel::records().empty()
                                     ? "not written"
                                     : ErrorChannel::records().front().message.c_str());
            }
            std::fflush(stdout);
        }
    const double ascii = bench::Median(perByte["ascii"]);
    const double asciiProcessor = bench::Median(processorPerByte["ascii"]);
    for (const corpus::CorpusScript& script : corpus::kScripts) {
        if (!perByte.count(script.name))
            continue;
        const double ns = bench::Median(perByte[script.name]) * 1e9;
        std::printf("corpus_%s_ns_per_byte: %.1f\n", script.name, ns);
        std::printf("corpus_%s_vs_ascii: %.2f\n", script.name, ns / (ascii * 1e9));
        const double processor = bench::Median(processorPerByte[script.name]);
        std::printf("corpus_%s_cpu_ns_per_byte: %.1f\n", script.name, processor * 1e9);
        std::printf("corpus_%s_cpu_vs_ascii: %.2f\n", script.name, processor / asciiProcessor);
    }
    return 0;
}
