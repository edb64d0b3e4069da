// Peak resident memory of a report of 100,000 labels: loaded into the designer's document, and
// loaded into the print control and formatted over one row. Each measurement runs in a child
// process of its own (this program started again with the measurement's name), which reports
// its peak (VmHWM) when it is done.
#include "bench/ProcStatus.h"
#include "designer/QVReport.h"
#include "platform/ClassRegistry.h"
#include "platform/RowSource.h"
#include "print/QVPrintX.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

constexpr int kLabels = 100000;

// Labels spread over a 200 x 50 mm detail band, each with a name and a place.
std::string ReportText() {
    std::string controls;
    controls.reserve(static_cast<size_t>(kLabels) * 64);
    for (int i = 0; i < kLabels; ++i)
        controls += "<TKTLabel=<Name='L" + std::to_string(i) + "'/><Left='" + std::to_string(i % 100 * 2) +
                    "'/><Top='" + std::to_string(i / 100 % 50) + "'/>/>";
    return "<ReportControl=<TQVDetail=<BandPropertys=<Height='50'/>/><Controls=" + controls + "/>/>/>";
}

// One row of one field.
class OneRow : public RowSource {
public:
    int FieldCount() const override { return 1; }
    std::string FieldName(int) const override { return "n"; }
    TFieldType FieldType(int) const override { return ftInteger; }
    int RecordCount() const override { return 1; }
    bool First() override {
        at_ = 0;
        return true;
    }
    bool Next() override {
        ++at_;
        return true;
    }
    bool Eof() const override { return at_ >= 1; }
    bool Value(int, Variant& out) override {
        out = Variant(1);
        return true;
    }
    std::string LastError() const override { return {}; }

private:
    int at_ = 0;
};

struct Host : IQVPrintXEvents {
    void OnGetRecordSet(IPQVObject*, IPQVRecordSet* rs) override {
        OneRow source;
        rs->FromADORecordSet(&source);
    }
};

// VmHWM of this process, in megabytes.
double PeakMB() {
    const long kb = StatusKb("VmHWM:", -1);
    return kb < 0 ? -1 : kb / 1024.0;
}

int Design(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const std::string text = ReportText();
    TQVReport report;
    if (!report.SetReportStruct(text) || report.Controls().Count() != kLabels) {
        std::fprintf(stderr, "the designer loaded %d controls\n", report.Controls().Count());
        return 1;
    }
    std::printf("%.1f\n", PeakMB());
    return 0;
}

int Format(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    ClassRegistry::SetRegistrationFile(QV_CLASSES_FILE);
    std::string error;
    Ref<IQVPrintX> control =
        Ref<IQVPrintX>::Adopt(ClassRegistry::Create<IQVPrintX>("QVPrint.QVPrintX", error));
    if (!control) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    Host host;
    control->Advise(&host);
    const Status loaded = control->SetReportStruct(ReportText());
    const Status printed =
        loaded.ok() ? control->QVPrintToFile(dir.filePath("report.pdf").toStdString()) : loaded;
    if (!printed.ok()) {
        std::fprintf(stderr, "%s\n", printed.message().c_str());
        return 1;
    }
    std::printf("%.1f\n", PeakMB());
    return 0;
}

// Runs this program again for one measurement; its one line of output is the peak.
double Child(const char* self, const char* what) {
    const std::string command = std::string("'") + self + "' " + what;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    double mb = -1;
    if (std::fscanf(pipe, "%lf", &mb) != 1)
        mb = -1;
    return pclose(pipe) == 0 ? mb : -1;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1 && std::strcmp(argv[1], "design") == 0)
        return Design(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "format") == 0)
        return Format(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return 1;
    std::printf("design_100k_controls_peak_mb: %.1f\n", Child(self, "design"));
    std::printf("format_100k_controls_peak_mb: %.1f\n", Child(self, "format"));
    return 0;
}
