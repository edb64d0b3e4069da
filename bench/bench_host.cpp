// The program's start on a catalogue of 5,000 reports of about 4 KB report text each in an SQLite
// file: the main window built and its report list filled through the driver; in the same run one
// plain QSqlQuery reads the same rows into a QTreeWidget. Prints the times and the ratio.
#include "bench/BenchTime.h"
#include "host/FrmMain.h"

#include "bench/BenchCatalogue.h"

#include <QApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using bench::Clock;
using bench::Milliseconds;

constexpr int kReports = 5000;
constexpr int kTextBytes = 4 * 1024;
constexpr int kRepeats = 3;

std::string ReportText(int n) {
    std::string text = "<ReportProperty=<ObjectSource=<Name='sales'/><Type='1'/>/>/><ReportControl=";
    while (text.size() < kTextBytes)
        text += "<TKTLabel=<Name='标签" + std::to_string(n) + "'/><Left='10'/><Caption='金额合计'/>/>";
    return text + "/>";
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const std::string file = bench::UseScratchSettings(dir);

    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "plain");
    db.setDatabaseName(QString::fromStdString(file));
    if (!db.open() || !bench::MakeCatalogue(db, kReports, ReportText))
        return 1;

    double host = 1e12, plain = 1e12;
    long checksum = 0;
    for (int r = 0; r < kRepeats; ++r) {
        auto start = Clock::now();
        {
            TFrmMain main(QV_DRIVER_LIBRARY);
            host = std::min(host, Milliseconds(start));
            if (main.ReportList()->topLevelItemCount() != kReports)
                return 1;
            checksum += main.ReportList()->topLevelItemCount();
        }

        start = Clock::now();
        {
            QTreeWidget list;
            list.setColumnCount(2);
            QSqlQuery q(db);
            q.setForwardOnly(true);
            q.exec("SELECT Report_ID, Name, Caption, Description, ReportStruct FROM tvqa_report ORDER BY "
                   "Report_ID");
            while (q.next()) {
                auto* row = new QTreeWidgetItem(&list, {q.value(2).toString(), q.value(3).toString()});
                row->setData(0, Qt::UserRole, q.value(4).toString());
            }
            plain = std::min(plain, Milliseconds(start));
            checksum += list.topLevelItemCount();
        }
    }
    std::printf("host_start_list_ms: %.1f\n", host);
    std::printf("plain_list_ms: %.1f\n", plain);
    std::printf("host_list_ratio_vs_plain: %.3f\n", host / plain);
    std::fprintf(stderr, "checksum %ld\n", checksum);
    return 0;
}
