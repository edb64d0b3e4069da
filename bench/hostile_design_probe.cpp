// The designer's side of bench_hostile: loads reports of the given numbers of groups into the
// designer's document (after "unnamed": groups whose headers have no name), in turns, five
// times each, and prints the median seconds of one load of each on one line. Both sizes are
// measured in one process so that how fast the process happens to run (virtual machines give
// whole processes fast and slow turns) cancels in their ratio.
#include "bench/HostileReports.h"
#include "bench/ProcStatus.h"
#include "designer/QVBand.h"
#include "designer/QVReport.h"
#include "designer/QVReportView.h"
#include "designer/forms/FrmPropertys.h"
#include "designer/surface/FramDesign.h"
#include "platform/ErrorChannel.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// With BENCH_VERBOSE, the seconds and resident size after each step of a shape, on stderr.
void Step(const char* what, std::chrono::steady_clock::time_point& since) {
    const auto now = std::chrono::steady_clock::now();
    if (std::getenv("BENCH_VERBOSE"))
        std::fprintf(stderr, "%s: %.2f s, %ld MB resident, %ld MB peak\n", what,
                     std::chrono::duration<double>(now - since).count(), StatusKb("VmRSS:") / 1024,
                     StatusKb("VmHWM:") / 1024);
    since = now;
}

// A design of `labels` labels in its detail band, as the designer loads a report text.
std::unique_ptr<TQVReport> LoadLabels(int labels) {
    auto report = std::make_unique<TQVReport>();
    report->SetDetail(true);
    report->Relayout();
    report->SetReportStruct(hostile::EmptyLabels(labels));
    return report;
}

// The first message the design window showed after a paint.
std::string& Shown() {
    static std::string shown;
    return shown;
}

// How the shape ended (the first message recorded or shown, or "finished") and the child's peak.
int PrintOutcome() {
    const std::vector<ErrorRecord> records = ErrorChannel::records();
    const std::string outcome = !records.empty() ? records.front().message : Shown();
    std::printf("%s\n", outcome.empty() ? "finished" : outcome.substr(0, 200).c_str());
    childpeak::Print();
    return 0;
}

// 99,990 labels loaded, all selected, aligned left, copied, deleted and pasted back, then the
// property window over the pasted ones, and the design closed.
void EditManyLabels() {
    auto since = std::chrono::steady_clock::now();
    auto report = LoadLabels(99990);
    Step("load", since);
    report->SelectAll();
    report->AlignLeft();
    Step("align left", since);
    const std::string copied = report->CopyText();
    Step("copy", since);
    report->DeleteSelection();
    Step("delete", since);
    report->GetDetail()->Select(true);
    std::string next;
    report->PasteText(copied, next);
    Step("paste", since);
    report->ShowPropertyWindow();
    Step("property window", since);
    if (report->Selection().Count() != 99990)
        std::printf("the paste selected %d labels\n", report->Selection().Count());
    report.reset();
    Step("close", since);
}

// 99,990 labels loaded and all selected, then Left, Alignment and Caption set through the property
// window's path for all of them, each undone and done again.
void SetPropertyOfManyLabels() {
    auto since = std::chrono::steady_clock::now();
    auto report = LoadLabels(99990);
    Step("load", since);
    report->GetDetail()->Select(true);
    report->SelectAll();
    if (report->Selection().Count() != 99990)
        std::printf("%d labels selected\n", report->Selection().Count());
    for (const auto& [key, text] : std::vector<std::pair<std::string, std::string>>{
             {"Left", "7"}, {"Alignment", "右对齐"}, {"Caption", "changed"}}) {
        if (!report->SetProperty(key, text))
            std::printf("setting %s changed nothing\n", key.c_str());
        Step(key.c_str(), since);
    }
    for (int i = 0; i < 3; ++i)
        report->Undo();
    Step("undo", since);
    for (int i = 0; i < 3; ++i)
        report->Redo();
    Step("redo", since);
    report.reset();
    Step("close", since);
}

// A report text opened in a shown design window, as the host opens a report, and the window's
// events run until it has drawn.
void OpenInDesignWindow(const std::string& text) {
    auto since = std::chrono::steady_clock::now();
    TFramDesign frame;
    frame.resize(1000, 700);
    frame.show();
    QApplication::processEvents();
    Step("window", since);
    frame.GetReport()->SetReportStruct(text);
    Step("load", since);
    QApplication::processEvents();
    Step("drawn", since);
    // The whole window painted once more, as a window uncovered paints.
    frame.grab();
    Step("painted", since);
    // What the paint says, shown once it is over.
    ErrorChannel::setPresenter([](const std::string&, const std::vector<ErrorRecord>& records) {
        if (Shown().empty() && !records.empty())
            Shown() = records.front().message;
    });
    QApplication::processEvents();
    if (frame.RulerV()->GetBandCount() != frame.GetReport()->Bands().Count())
        std::printf("the ruler shows %d bands of %d\n", frame.RulerV()->GetBandCount(),
                    frame.GetReport()->Bands().Count());
}

// A hostile shape loaded into the designer's document (see bench_hostile); prints how it ended.
// `size` (when above 0) replaces the design window's number of groups, labels or pictures.
int RunShape(const std::string& name, int size) {
    std::string text;
    if (name == "design_window_groups") {
        OpenInDesignWindow(hostile::ManyGroups(size > 0 ? size : 5000));
        return PrintOutcome();
    }
    // Labels each in a font size of its own (see FontPerLabel), and truncated pictures of 8,192 x
    // 4,096 pixels holding 16 bytes of data (see TruncatedPictures), opened in a design window.
    if (name == "design_window_font_sizes") {
        OpenInDesignWindow(hostile::FontPerLabel(size > 0 ? size : 100000, "sizes"));
        return PrintOutcome();
    }
    if (name == "design_window_truncated_pictures") {
        OpenInDesignWindow(hostile::TruncatedPictures(size > 0 ? size : 1000));
        return PrintOutcome();
    }
    if (name == "design_groups_header_labels")
        text = hostile::ManyGroups(10000);
    else if (name == "design_large_pictures")
        text = hostile::LargePictures(64);
    else if (name == "design_unknown_fields")
        text = hostile::UnknownFields(8000000);
    else if (name == "design_import_unknown_fields") {
        // The same kind of text, larger, in an exchange file the designer imports.
        const std::string path = QDir::tempPath().toStdString() + "/quilvane-import-" +
                                 std::to_string(QCoreApplication::applicationPid()) + ".qvx";
        {
            std::ofstream file(path, std::ios::binary);
            file << "<Name='Big'/>\r\n<ReportStruct=" << hostile::UnknownFields(12000000) << "/>\r\n";
        }
        TQVReport report;
        report.SetDetail(true);
        report.Relayout();
        report.ImportFromFile(path);
        std::remove(path.c_str());
        return PrintOutcome();
    } else if (name == "design_combining_label") {
        // A label of "a" and 1,000,000 combining accents (2 MB) painted as its band's window paints
        // it, at 100 %.
        TQVReport report;
        report.SetDetail(true);
        report.Relayout();
        std::string caption = "a";
        for (int i = 0; i < 1000000; ++i)
            caption += "\xCC\x81";
        report.SetReportStruct(hostile::Report(
            hostile::Band("TQVDetail", "<Height='5'/>",
                          "<TKTLabel=<Name='L'/><Left='0'/><Top='0'/><Width='60'/><Height='5'/><Caption='" +
                              caption + "'/>/>")));
        QImage image(1200, 300, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        ::Canvas canvas(&painter);
        report.GetDetail()->Paint(&canvas);
        return PrintOutcome();
    } else if (name == "design_set_property_many_labels") {
        SetPropertyOfManyLabels();
        return PrintOutcome();
    } else if (name == "design_edit_many_labels") {
        QVRegisterDesignerWindows();
        EditManyLabels();
        // The process-wide windows go before the application, as the host lets them go.
        TQVToolWindows::Reset();
        return PrintOutcome();
    } else
        return 1;
    TQVReport report;
    report.SetDetail(true);
    report.Relayout();
    report.SetReportStruct(text);
    return PrintOutcome();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A first argument "unnamed" loads groups whose headers the text gives no name.
    const bool unnamed = argc > 1 && std::string(argv[1]) == "unnamed";
    if (argc > 2 && std::string(argv[1]) == "--shape")
        return RunShape(argv[2], argc > 3 ? std::atoi(argv[3]) : 0);
    std::vector<int> sizes;
    for (int i = unnamed ? 2 : 1; i < argc; ++i)
        sizes.push_back(std::stoi(argv[i]));
    if (sizes.empty())
        sizes.push_back(300);
    std::vector<std::string> texts;
    for (int groups : sizes)
        texts.push_back(unnamed ? hostile::UnnamedGroupHeaders(groups) : hostile::ManyGroups(groups));
    std::vector<std::vector<double>> samples(sizes.size());
    for (int round = 0; round < 5; ++round)
        for (size_t s = 0; s < sizes.size(); ++s) {
            TQVReport report;
            report.SetDetail(true);
            report.Relayout();
            const auto start = std::chrono::steady_clock::now();
            if (!report.SetReportStruct(texts[s])) {
                std::fprintf(stderr, "hostile_design_probe: the report did not load\n");
                return 1;
            }
            samples[s].push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            ErrorChannel::clear();
        }
    for (size_t s = 0; s < sizes.size(); ++s) {
        std::sort(samples[s].begin(), samples[s].end());
        std::printf("%s%.6f", s ? " " : "", samples[s][samples[s].size() / 2]);
    }
    std::printf("\n");
    return 0;
}
