// A catalogue of 10,000 reports of 20 KB report text each in an SQLite file: enumerated through
// the driver's exports, and 1,000 more saved through them; in the same run plain QSqlQuery runs
// the same select and the same inserts. Prints the times and the ratios.
#include "bench/BenchCatalogue.h"
#include "bench/BenchTime.h"
#include "model/QVExchange.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using bench::Seconds;

// The enumeration is timed kRepeats times and the best run kept; the kSaves saves are timed once
// each way.
constexpr int kReports = 10000;
constexpr int kSaves = 1000;
constexpr int kTextBytes = 20 * 1024;
constexpr int kRepeats = 3;

// A report text of about 20 KB, some of it Chinese, different for each report.
std::string ReportText(int n) {
    // The caption carries n, and label elements are appended until the text reaches kTextBytes.
    // The check comes before each append, so a text ends at most one label element plus the
    // closing "/>" past 20 KB, counted in bytes.
    std::string text = "<ReportProperty=<Caption='报表" + std::to_string(n) + "'/>/><ReportControl=";
    while (text.size() < kTextBytes)
        text += "<TKTLabel=<Name='标签" + std::to_string(n) + "' Left='10' Top='20' Caption='金额合计'/>/>";
    return text + "/>";
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // The plain connection below opens the file path returned here, so both sides read and write
    // the same catalogue.
    const std::string file = bench::UseScratchSettings(dir);

    // RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here with
    // dlerror's message. RTLD_LOCAL keeps the library's symbols out of later global lookups.
    void* driver = dlopen(QV_DRIVER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!driver) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    auto enumReport = reinterpret_cast<QVEnumReportFunc>(dlsym(driver, "QVEnumReport"));
    auto saveReport = reinterpret_cast<QVSaveReportFunc>(dlsym(driver, "QVSaveReport"));

    // A named connection, "plain", leaves Qt's default connection name untouched.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "plain");
    db.setDatabaseName(QString::fromStdString(file));
    // The catalogue is filled with kReports rows built by ReportText; any failure ends the run
    // with status 1 and no message.
    if (!db.open() || !bench::MakeCatalogue(db, kReports, ReportText))
        return 1;

    // Seeded high so the first timed run always replaces them through std::min.
    double driverEnum = 1e9, plainEnum = 1e9;
    size_t checksum = 0;
    for (int r = 0; r < kRepeats; ++r) {
        auto start = Clock::now();
        int n = 0;
        // Two calls: the first, with no buffer, only reports the count in n; the second fills a
        // vector of that size and must bring back exactly kReports.
        if (!enumReport(nullptr, 0, -1, &n))
            return 1;
        std::vector<_QVReportXch> reports(static_cast<size_t>(n));
        if (!enumReport(reports.data(), n, 0, &n) || n != kReports)
            return 1;
        driverEnum = std::min(driverEnum, Seconds(start));
        // The last report's text size feeds a checksum printed to stderr, so the copied results
        // are used and stdout holds only the metrics.
        checksum += reports.back().ReportStruct.size();

        start = Clock::now();
        std::vector<_QVReportXch> plain;
        {
            // Counting first and reserving mirrors the driver's size-then-fill pattern, so neither
            // side pays for vector growth.
            QSqlQuery count(db);
            count.exec("SELECT COUNT(*) FROM tvqa_report");
            count.next();
            plain.reserve(static_cast<size_t>(count.value(0).toInt()));
            QSqlQuery q(db);
            // Forward-only lets the query drop rows it has passed instead of keeping them for
            // backward navigation.
            q.setForwardOnly(true);
            q.exec("SELECT Report_ID, Name, Caption, Description, ReportStruct FROM tvqa_report ORDER BY "
                   "Report_ID");
            while (q.next()) {
                _QVReportXch report;
                report.ID = q.value(0).toInt();
                report.Name = q.value(1).toString().toStdString();
                report.Caption = q.value(2).toString().toStdString();
                report.Description = q.value(3).toString().toStdString();
                report.ReportStruct = q.value(4).toString().toStdString();
                plain.push_back(std::move(report));
            }
        }
        plainEnum = std::min(plainEnum, Seconds(start));
        checksum += plain.back().ReportStruct.size();
    }

    // Saving: new reports through the driver, then the same inserts with plain queries, each
    // statement committed on its own as a save is.
    std::vector<std::string> texts;
    // Texts are built before either timer starts. They are numbered from kReports, so each differs
    // from every catalogue text.
    for (int i = 0; i < kSaves; ++i)
        texts.push_back(ReportText(kReports + i));
    auto start = Clock::now();
    for (int i = 0; i < kSaves; ++i) {
        _QVReportXch report;
        report.Name = "新报表" + std::to_string(i);
        report.Caption = "新的销售报表";
        report.Description = "保存的报表";
        report.ReportStruct = texts[static_cast<size_t>(i)];
        if (!saveReport(&report))
            return 1;
    }
    const double driverSave = Seconds(start);

    start = Clock::now();
    {
        QSqlQuery q(db);
        q.prepare("INSERT INTO tvqa_report (Report_ID, Name, Description, Caption, ReportStruct) VALUES (?, "
                  "?, ?, ?, ?)");
        for (int i = 0; i < kSaves; ++i) {
            // IDs run from 10000 + 1000 + 1 = 11001 to 12000.
            q.addBindValue(kReports + kSaves + 1 + i);
            // The column list puts Description before Caption, so the bind order follows it.
            q.addBindValue(QString::fromStdString("新报表" + std::to_string(i)));
            q.addBindValue(QString::fromUtf8("保存的报表"));
            q.addBindValue(QString::fromUtf8("新的销售报表"));
            q.addBindValue(QString::fromStdString(texts[static_cast<size_t>(i)]));
            if (!bench::Exec(q))
                return 1;
        }
    }
    const double plainSave = Seconds(start);

    std::printf("driver_enum_seconds: %.4f\n", driverEnum);
    std::printf("plain_enum_seconds: %.4f\n", plainEnum);
    // Above 1 means the driver is slower than plain QSqlQuery.
    std::printf("driver_enum_ratio_vs_plain: %.3f\n", driverEnum / plainEnum);
    std::printf("driver_save_seconds: %.4f\n", driverSave);
    std::printf("plain_save_seconds: %.4f\n", plainSave);
    std::printf("driver_save_ratio_vs_plain: %.3f\n", driverSave / plainSave);
    std::fprintf(stderr, "checksum %zu\n", checksum);
    return 0;
}
