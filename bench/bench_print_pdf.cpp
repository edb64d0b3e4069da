// The 100,000-row grouped report printed end to end to a PDF file through the print control
// (created by class id, rows handed over through its automation objects, formatted, painted),
// and in the same run the floor: plain QPdfWriter drawing the same rows as text lines on the
// same pages in the same font.
#include "platform/Canvas.h"
#include "platform/ClassRegistry.h"
#include "platform/RowSource.h"
#include "print/QVPrintX.h"

#include <QApplication>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 100000;
constexpr int kPerGroup = 50;
constexpr int kPaperW = 210, kPaperH = 297, kMargin = 10, kRowMM = 5, kHeaderMM = 8;

struct Row {
    int grp;
    int n;
    std::string s;
};

std::vector<Row> MakeRows() {
    std::vector<Row> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i)
        rows.push_back({i / kPerGroup, i, "商品第" + std::to_string(i) + "号"});
    return rows;
}

class Rows : public RowSource {
public:
    explicit Rows(const std::vector<Row>& rows) : rows_(rows) {}
    int FieldCount() const override { return 3; }
    std::string FieldName(int i) const override { return i == 0 ? "grp" : i == 1 ? "n" : "s"; }
    TFieldType FieldType(int i) const override { return i == 2 ? ftString : ftInteger; }
    int RecordCount() const override { return static_cast<int>(rows_.size()); }
    bool First() override {
        at_ = 0;
        return true;
    }
    bool Next() override {
        ++at_;
        return true;
    }
    bool Eof() const override { return at_ >= rows_.size(); }
    bool Value(int i, Variant& out) override {
        const Row& r = rows_[at_];
        out = i == 0 ? Variant(r.grp) : i == 1 ? Variant(r.n) : Variant(r.s);
        return true;
    }
    std::string LastError() const override { return {}; }

private:
    const std::vector<Row>& rows_;
    size_t at_ = 0;
};

struct Host : IQVPrintXEvents {
    const std::vector<Row>* rows;
    void OnGetRecordSet(IPQVObject*, IPQVRecordSet* rs) override {
        Rows source(*rows);
        rs->FromADORecordSet(&source);
    }
};

std::string Num(int v) {
    return std::to_string(v);
}

std::string Edit(const std::string& name, int left, int width, int height, const std::string& field) {
    return "<TKTEdit=<Name='" + name + "'/><Left='" + Num(left) + "'/><Top='0'/><Width='" + Num(width) +
           "'/><Height='" + Num(height) + "'/><Field='" + field + "'/><Transparent='true'/><FrameWidth='0'/>/>";
}

std::string ReportText() {
    auto t = [](int mm) { return Num(mm * 1000); };
    const std::string paper = "<PapeSize_cx='" + t(kPaperW) + "'/><PapeSize_cy='" + t(kPaperH) + "'/><PapeGap_Left='" +
                              t(kMargin) + "'/><PapeGap_Right='" + t(kMargin) + "'/><PapeGap_Top='" + t(kMargin) +
                              "'/><PapeGap_Bottom='" + t(kMargin) + "'/>";
    const std::string header = "<GroupHeader=<BandPropertys=<Height='" + Num(kHeaderMM) + "'/>/><Controls=" +
                               Edit("g", 0, 60, kHeaderMM - 2, "[grp]") + "/>/>";
    const std::string detail = "<TQVDetail=<BandPropertys=<Height='" + Num(kRowMM) + "'/>/><Controls=" +
                               Edit("n", 0, 30, kRowMM - 1, "[n]") + Edit("s", 40, 80, kRowMM - 1, "[s]") +
                               "/>/>";
    return "<ReportProperty=<PapeSet=" + paper + "/>/><ReportControl=<TQVGroup=<Field='[grp]'/>" + header + "/>" +
           detail + "/>";
}

// Processor time of the process: the machines that run the benchmarks are shared, and wall time
// there measures the neighbours as much as the work.
double CpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

// The same lines on the same pages: group headers and rows, in the report's font.
void PlainPdf(const std::vector<Row>& rows, const QString& path) {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QSizeF(kPaperW, kPaperH), QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(1200);
    QPainter p(&writer);
    const double unit = writer.resolution() / 25.4 / 4.0; // quarter millimetres
    p.scale(unit, unit);
    p.setFont(MakeQFont(FontSpec{}));
    const int bottom = (kPaperH - kMargin) * 4;
    int y = kMargin * 4;
    int group = -1;
    auto line = [&](int height) {
        if (y + height * 4 >= bottom) {
            writer.newPage();
            y = kMargin * 4;
        }
    };
    for (const Row& r : rows) {
        if (r.grp != group) {
            group = r.grp;
            line(kHeaderMM);
            p.drawText(QRect(kMargin * 4, y, 240, (kHeaderMM - 2) * 4), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::number(r.grp));
            y += kHeaderMM * 4;
        }
        line(kRowMM);
        p.drawText(QRect(kMargin * 4, y, 120, (kRowMM - 1) * 4), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::number(r.n));
        p.drawText(QRect((kMargin + 40) * 4, y, 320, (kRowMM - 1) * 4), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(r.s));
        y += kRowMM * 4;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const std::vector<Row> rows = MakeRows();

    ClassRegistry::SetRegistrationFile(QV_CLASSES_FILE);
    std::string error;
    Ref<IQVPrintX> control = Ref<IQVPrintX>::Adopt(ClassRegistry::Create<IQVPrintX>("QVPrint.QVPrintX", error));
    if (!control) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    Host host;
    host.rows = &rows;
    control->Advise(&host);
    control->SetReportStruct(ReportText());

    // The floor runs first: both runs then start from a heap of the same kind (the PDF writer's
    // per-page compression is sensitive to what the heap looks like when it runs).
    const double t1 = CpuNow();
    PlainPdf(rows, dir.filePath("plain.pdf"));
    const double plainSeconds = CpuNow() - t1;

    const double t0 = CpuNow();
    const Status printed = control->QVPrintToFile(dir.filePath("report.pdf").toStdString());
    const double reportSeconds = CpuNow() - t0;
    if (!printed.ok()) {
        std::fprintf(stderr, "%s\n", printed.message().c_str());
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double peakMb = usage.ru_maxrss / 1024.0;
    control = Ref<IQVPrintX>();

    std::printf("report_pdf_seconds: %.3f\n", reportSeconds);
    std::printf("plain_pdf_seconds: %.3f\n", plainSeconds);
    std::printf("report_pdf_ratio_vs_plain: %.2f\n", reportSeconds / plainSeconds);
    std::printf("report_pdf_peak_mb: %.1f\n", peakMb);
    return 0;
}
