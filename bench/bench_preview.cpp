// The first page of a grouped 1,000,000-row report in the preview: one SQLite file holds the rows,
// already in the order of the groups. A preview sample runs QVPreview on a fresh print control
// whose host loads the rows through the data driver (QVGetRecordSet_ADO, FromADORecordSet) and
// ends when the canvas has finished its first paint of page 1; a load sample makes the same two
// calls alone. Each round takes one sample of each, first the one then the other; the times are
// medians over the rounds, the ratio the median of each round's own ratio, all on one processor
// (bench/OneCore.h).
#include "bench/BenchCatalogue.h"
#include "bench/BenchTime.h"
#include "bench/OneCore.h"
#include "model/QVExchange.h"
#include "platform/ClassRegistry.h"
#include "platform/RowSource.h"
#include "print/QVPrintX.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QWidget>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

using bench::Median;

constexpr int kRows = 1000000;
constexpr int kPerGroup = 50;
constexpr int kSamples = 5;

// Processor time of the process: the machines that run the benchmarks are shared, and wall time
// there measures the neighbours as much as the work.
double CpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

bool MakeRows(const std::string& file) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "seed");
    db.setDatabaseName(QString::fromStdString(file));
    if (!db.open())
        return false;
    QSqlQuery q(db);
    if (!q.exec("CREATE TABLE rows (grp INTEGER, n INTEGER, s TEXT)"))
        return false;
    db.transaction();
    q.prepare("INSERT INTO rows VALUES (?, ?, ?)");
    for (int i = 0; i < kRows; ++i) {
        q.addBindValue(i / kPerGroup);
        q.addBindValue(i);
        q.addBindValue(QString("商品第%1号").arg(i));
        if (!bench::Exec(q))
            return false;
    }
    return db.commit();
}

std::string Num(int v) {
    return std::to_string(v);
}

std::string Edit(const std::string& name, int left, int width, const std::string& field) {
    return "<TKTEdit=<Name='" + name + "'/><Left='" + Num(left) + "'/><Top='0'/><Width='" + Num(width) +
           "'/><Height='4'/><Field='" + field + "'/><Transparent='true'/><FrameWidth='0'/>/>";
}

// A4, groups of the rows by [grp] with a header, two fields a row.
std::string ReportText() {
    const std::string paper = "<PapeSize_cx='210000'/><PapeSize_cy='297000'/><PapeGap_Left='10000'/>"
                              "<PapeGap_Right='10000'/><PapeGap_Top='10000'/><PapeGap_Bottom='10000'/>";
    const std::string header =
        "<GroupHeader=<BandPropertys=<Height='8'/>/><Controls=" + Edit("g", 0, 60, "[grp]") + "/>/>";
    const std::string detail =
        "<TQVDetail=<BandPropertys=<Height='5'/>/><Controls=" + Edit("n", 0, 30, "[n]") +
        Edit("s", 40, 80, "[s]") + "/>/>";
    return "<ReportProperty=<PapeSet=" + paper + "/>/><ReportControl=<TQVGroup=<Field='[grp]'/>" + header +
           "/>" + detail + "/>";
}

// One run of the print control. Load only: the rows are loaded and the run stops before
// formatting. Preview: the run stops once the canvas has painted the first page.
class Run : public IQVPrintXEvents, public QObject {
public:
    Run(QVGetRecordSetFunc getRecordSet, bool loadOnly) : FGetRecordSet(getRecordSet), FLoadOnly(loadOnly) {}

    // Seconds of the sample; negative when it failed.
    double Sample() {
        std::string error;
        Ref<IQVPrintX> control =
            Ref<IQVPrintX>::Adopt(ClassRegistry::Create<IQVPrintX>("QVPrint.QVPrintX", error));
        if (!control) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return -1;
        }
        control->Advise(this);
        control->SetReportStruct(ReportText());
        QWidget* widget = control->Widget();
        widget->resize(900, 700);
        widget->show();
        QCoreApplication::processEvents(); // the first show's paints come before the clock starts
        for (QWidget* child : widget->findChildren<QWidget*>())
            if (std::string(child->metaObject()->className()) == "TQVReportClient")
                FCanvas = child;
        if (!FCanvas) {
            std::fprintf(stderr, "no preview canvas\n");
            return -1;
        }
        FCanvas->installEventFilter(this);
        FStart = CpuNow();
        control->QVPreview();
        FCanvas->removeEventFilter(this);
        if (FLoadOnly)
            return FLoaded > 0 ? FLoaded - FStart : -1;
        if (FPainted <= 0)
            return -1;
        // What the canvas shows is a page: white paper in the middle of the work space.
        const QImage shown = FCanvas->grab().toImage();
        if (shown.pixelColor(shown.width() / 2, shown.height() / 2) != QColor(Qt::white)) {
            std::fprintf(stderr, "the preview shows no page\n");
            return -1;
        }
        return FPainted - FStart;
    }

    void OnGetRecordSet(IPQVObject*, IPQVRecordSet* rs) override {
        _QVObjectXch object;
        object.Type = 1;
        object.Name = "rows";
        if (RowSource* rows = FGetRecordSet(&object))
            rs->FromADORecordSet(rows);
        FLoaded = CpuNow();
    }
    // The load raises the first; formatting the second.
    void OnBeginFormat(int, bool& cancel) override { cancel = FLoadOnly && ++FBegins == 2; }
    void OnFormating(int, bool& cancel) override { cancel = FPainted > 0; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != FCanvas || event->type() != QEvent::Paint || FPainted > 0 || FLoaded <= 0)
            return false;
        watched->event(event);
        FPainted = CpuNow();
        return true;
    }

private:
    QVGetRecordSetFunc FGetRecordSet;
    bool FLoadOnly;
    QWidget* FCanvas = nullptr;
    int FBegins = 0;
    double FStart = 0, FLoaded = 0, FPainted = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::PinToOneCore();
    QTemporaryDir dir;
    const std::string file = bench::UseScratchSettings(dir);
    if (!MakeRows(file))
        return 1;
    QSqlDatabase::removeDatabase("seed");

    void* driver = dlopen(QV_DRIVER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!driver) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    auto getRecordSet = reinterpret_cast<QVGetRecordSetFunc>(dlsym(driver, "QVGetRecordSet_ADO"));
    ClassRegistry::SetRegistrationFile(QV_CLASSES_FILE);

    std::vector<double> load, preview, ratios;
    for (int i = 0; i < kSamples; ++i) {
        for (bool loadOnly : {i % 2 == 0, i % 2 != 0}) {
            const double seconds = Run(getRecordSet, loadOnly).Sample();
            if (seconds < 0) {
                std::fprintf(stderr, "sample failed\n");
                return 1;
            }
            (loadOnly ? load : preview).push_back(seconds);
        }
        ratios.push_back(preview.back() / load.back());
    }
    std::printf("preview_load_seconds: %.3f\n", Median(load));
    std::printf("preview_first_page_seconds: %.3f\n", Median(preview));
    std::printf("preview_first_page_ratio_vs_load: %.2f\n", Median(ratios));
    return 0;
}
