/*
 * Builds the sample that a first start puts into a new database. QVPrepareSettings decides whether
 * this start is the first and whether the SQLite database its settings name is still absent; only
 * then does FillDatabase create and fill the sales table there. A true result tells the caller to
 * run QVSaveSampleReport next, which imports the shipped report file and stores it through the
 * manager. Each failure is recorded on the error channel and returned as false.
 */
#include "host/QVSample.h"

#include "host/QVProgramFolder.h"
#include "host/QVReportManager.h"
#include "platform/ConnectionString.h"
#include "platform/ErrorChannel.h"
#include "platform/IniFile.h"

#include <QDate>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <unistd.h>

namespace {

const char* const kSource = "QVSample";

const char* const kRegions[] = {"华北", "华东", "华南", "西南"};
const char* const kProducts[] = {"绿茶", "红茶", "乌龙茶", "普洱茶", "茉莉花茶", "白茶"};

// Creates the table and its rows in one transaction on a connection of its own.
bool FillDatabase(const QString& file) {
    // A named connection leaves the default one alone; the inner block destroys db before
    // removeDatabase, which the Qt SQL module expects of a connection it removes.
    const QString name = QStringLiteral("quilvane-sample");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (!db.open()) {
            NVError("无法创建示例数据库：" + db.lastError().text().toStdString(), kSource, __LINE__);
        } else {
            QSqlQuery q(db);
            db.transaction();
            ok = q.exec(QStringLiteral("CREATE TABLE sales (id INTEGER PRIMARY KEY, region VARCHAR(20), "
                                       "product VARCHAR(40), sale_date DATE, amount NUMERIC(12,2))"));
            // Each step runs only when the one before succeeded, so the first failure leaves ok
            // false and ends both loops.
            ok = ok && q.prepare(QStringLiteral("INSERT INTO sales VALUES (?, ?, ?, ?, ?)"));
            // Rows go in by region, as the report groups them.
            int id = 0;
            const QDate first(2026, 1, 1);
            for (int r = 0; ok && r < 4; ++r) {
                for (int i = 0; ok && i < 75; ++i) {
                    // 4 regions of 75 rows each give 300 rows, with n running from 0 to 299.
                    const int n = r * 75 + i;
                    q.addBindValue(++id);
                    q.addBindValue(QString::fromUtf8(kRegions[r]));
                    // For n = 1, r = 0: product (7 + 0) % 6 = 1, date 2026-01-01 + 37 days =
                    // 2026-02-07, amount (7919 + 1000) / 100 = 89.19; amounts fall between 10.00
                    // and 909.99.
                    q.addBindValue(QString::fromUtf8(kProducts[(n * 7 + r) % 6]));
                    q.addBindValue(first.addDays((n * 37) % 360).toString(Qt::ISODate));
                    q.addBindValue(static_cast<double>((n * 7919) % 90000 + 1000) / 100.0);
                    ok = q.exec();
                }
            }
            if (ok)
                ok = db.commit();
            if (!ok) {
                NVError("无法创建示例数据：" + q.lastError().text().toStdString(), kSource, __LINE__);
                // Rolling back means a failed run leaves no partly filled table behind.
                db.rollback();
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace

std::string QVSampleReportFile() {
    return QVProgramFolder() + "Sample.qvx";
}

bool QVPrepareSettings() {
    try {
        // Tested before EnsureOptionIni, which creates the file, so only a start that had no
        // settings file counts as first.
        const bool firstStart = access(OptionIniPath().c_str(), F_OK) != 0;
        EnsureOptionIni();
        if (!firstStart)
            return false;
        IniFile ini(OptionIniPath());
        const auto connection =
            ConnectionString::Parse(ini.ReadString(kIniSettingSection, kIniConnectionStringKey, ""));
        const std::string file = connection.Get("Database");
        // Any other driver, an unnamed file or a file that already exists is left untouched.
        if (connection.Get("Driver") != "QSQLITE" || file.empty() || access(file.c_str(), F_OK) == 0)
            return false;
        return FillDatabase(QString::fromStdString(file));
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, __LINE__);
        return false;
    }
}

bool QVSaveSampleReport(TQVReportManager& manager) {
    if (!manager.ImportReportFile(QVSampleReportFile()))
        return false;
    _QVReportItem* item = manager.Last();
    if (manager.SaveReport(item))
        return true;
    // The imported item is taken off the list and freed, so a failed save leaves nothing listed.
    manager.Remove(item);
    delete item;
    return false;
}
