// The print engine over a 100,000-row SQLite table: 50 groups with a footer of Count and Sum, a
// page footer with Page and Pages, five fields a row, A4. Load, format all pages and paint
// every page into a QPicture; beside it, the floor: a plain loop over the same rows that turns
// the same five values into text with the value layer, measures each in the same font, stacks
// the lines into pages of the same height and draws them into a QPicture per page.
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPicture>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/BenchTime.h"
#include "model/KTReport.h"
#include "model/QVRecordSet.h"
#include "platform/Canvas.h"
#include "platform/SqlRowSource.h"
#include "print/QVPaper.h"
#include "print/QVReport.h"

namespace {

using bench::Clock;
using bench::Seconds;

constexpr int kRows = 100000;
constexpr int kGroups = 50;
const char* const kConnection = "bench_print";
const char* const kQuery = "SELECT id, grp, name, qty, price FROM items ORDER BY id";

double PeakMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void MakeTable(QSqlDatabase& db) {
    QSqlQuery q(db);
    q.exec("CREATE TABLE items (id INTEGER, grp INTEGER, name TEXT, qty INTEGER, price REAL)");
    db.transaction();
    q.prepare("INSERT INTO items VALUES (?, ?, ?, ?, ?)");
    for (int i = 0; i < kRows; ++i) {
        q.addBindValue(i + 1);
        q.addBindValue((i * 7) % kGroups);
        q.addBindValue(QString("item %1").arg(i * 13 % 9973));
        q.addBindValue(i % 17 + 1);
        q.addBindValue((i % 1000) / 4.0);
        q.exec();
    }
    db.commit();
}

std::string Edit(const std::string& name, int left, const std::string& field) {
    return "<TKTEdit=<Name='" + name + "'/><Left='" + std::to_string(left) +
           "'/><Width='30'/><Height='5'/><Transparent='true'/><FrameStyle='5'/><Field='" + field + "'/>/>";
}

std::string ReportText() {
    const std::string detail = "<TQVDetail=<BandPropertys=<Height='5'/>/><Controls=" + Edit("E1", 0, "[id]") +
                               Edit("E2", 30, "[grp]") + Edit("E3", 60, "[name]") + Edit("E4", 90, "[qty]") +
                               Edit("E5", 120, "[price]") + "/>/>";
    const std::string group =
        "<TQVGroup=<Field='[grp]'/><GroupFooter=<BandPropertys=<Height='6'/>/><Controls=" +
        Edit("C", 0, "Count()") + Edit("S", 60, "Sum([price])") + "/>/>/>";
    const std::string footer =
        "<TQVPageFooter=<BandPropertys=<Height='8'/>/><Controls=" + Edit("P", 0, "Page & \"/\" & Pages") +
        "/>/>";
    return "<ReportProperty=<PageHeaderType='0'/>/><ReportControl=" + footer + group + detail + "/>";
}

struct Phases {
    double load = 0, layout = 0, paint = 0;
};

// Our engine: load, format, paint every page.
int RunEngine(QSqlDatabase& db, double& seconds, Phases& phases) {
    const Clock::time_point start = Clock::now();
    TQVReport report;
    report.OnGetRecordSet = [&db, &phases](TQVReport* r) {
        const Clock::time_point loading = Clock::now();
        SqlRowSource source(db, kQuery);
        r->RecordSet()->LoadFromRowSource(&source);
        phases.load = Seconds(loading);
    };
    report.LoadStructText(ReportText());
    report.Format();
    phases.layout = Seconds(start) - phases.load;
    const Clock::time_point painting = Clock::now();
    for (int i = 0; i < report.GetPageCount(); ++i) {
        QPicture picture;
        QPainter painter(&picture);
        Canvas canvas(&painter);
        report.PaintPage(i, &canvas, false);
    }
    phases.paint = Seconds(painting);
    seconds = Seconds(start);
    return report.GetPageCount();
}

// The floor: the same rows as text lines stacked into pages.
int RunPlain(QSqlDatabase& db, double& seconds) {
    const Clock::time_point start = Clock::now();
    const QFont font = MakeQFont(FontSpec());
    QFontMetricsF metrics(font);
    const int pageHeight = (272 - 25) * 4;
    const int lineHeight = 5 * 4;
    SqlRowSource source(db, kQuery);
    int pages = 0;
    auto picture = std::make_unique<QPicture>();
    auto painter = std::make_unique<QPainter>(picture.get());
    painter->setFont(font);
    int y = 0;
    double widths = 0;
    source.First();
    Variant value;
    while (!source.Eof()) {
        if (y + lineHeight > pageHeight) {
            painter.reset();
            picture = std::make_unique<QPicture>();
            painter = std::make_unique<QPainter>(picture.get());
            painter->setFont(font);
            ++pages;
            y = 0;
        }
        for (int f = 0; f < 5; ++f) {
            source.Value(f, value);
            const QString text = QString::fromStdString(value.toString());
            widths += metrics.horizontalAdvance(text);
            painter->drawText(QPointF(f * 120, y + metrics.ascent()), text);
        }
        y += lineHeight;
        source.Next();
    }
    painter.reset();
    ++pages;
    seconds = Seconds(start);
    return widths > 0 ? pages : 0;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", kConnection);
        db.setDatabaseName(dir.filePath("bench.db"));
        db.open();
        MakeTable(db);

        // Each side runs twice, interleaved, and keeps its faster run: other work on the
        // machine then weighs on both alike.
        double plain = 1e9, ours = 1e9;
        Phases phases;
        int pages = 0;
        for (int round = 0; round < 2; ++round) {
            double p = 0, o = 0;
            Phases ph;
            RunPlain(db, p);
            pages = RunEngine(db, o, ph);
            plain = std::min(plain, p);
            if (o < ours) {
                ours = o;
                phases = ph;
            }
        }
        std::printf("format_rows_per_s: %.0f\n", kRows / ours);
        std::printf("format_pages: %d\n", pages);
        std::printf("format_seconds: %.3f\n", ours);
        std::printf("format_load_seconds: %.3f\n", phases.load);
        std::printf("format_layout_seconds: %.3f\n", phases.layout);
        std::printf("format_paint_seconds: %.3f\n", phases.paint);
        std::printf("plain_seconds: %.3f\n", plain);
        std::printf("format_ratio_vs_plain: %.2f\n", ours / plain);
        std::printf("format_peak_mb: %.1f\n", PeakMB());
        db.close();
    }
    QSqlDatabase::removeDatabase(kConnection);
    return 0;
}
