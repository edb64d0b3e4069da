// What the catalogue benchmarks share: a settings file naming an SQLite database in a scratch
// folder, and that database's report table as the driver makes it, filled in one transaction.
#pragma once

#include "platform/ConnectionString.h"
#include "platform/IniFile.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace bench {

// Runs a prepared query; a failure is printed.
inline bool Exec(QSqlQuery& q) {
    if (q.exec())
        return true;
    std::fprintf(stderr, "%s\n", q.lastError().text().toUtf8().constData());
    return false;
}

// Writes Option.ini in `dir` naming the SQLite file "reports.db" there, points QUILVANE_CONFIG
// at it and answers the database file's path.
inline std::string UseScratchSettings(const QTemporaryDir& dir) {
    const std::string file = dir.filePath("reports.db").toStdString();
    const std::string ini = dir.filePath("Option.ini").toStdString();
    setenv("QUILVANE_CONFIG", ini.c_str(), 1);
    ConnectionString cs;
    cs.Set("Driver", "QSQLITE");
    cs.Set("Database", file);
    IniFile(ini).WriteString(kIniSettingSection, kIniConnectionStringKey, cs.ToString());
    return file;
}

// The catalogue table with reports 1 … `reports`, each with the report text `text`(n).
inline bool MakeCatalogue(QSqlDatabase& db, int reports, const std::function<std::string(int)>& text) {
    QSqlQuery q(db);
    if (!q.exec("CREATE TABLE tvqa_report (Report_ID int NOT NULL PRIMARY KEY, Name varchar(20) NULL, "
                "Description varchar(800) NULL, Caption varchar(80) NULL, ReportStruct text NULL)"))
        return false;
    db.transaction();
    q.prepare("INSERT INTO tvqa_report (Report_ID, Name, Description, Caption, ReportStruct) VALUES (?, ?, "
              "?, ?, ?)");
    for (int i = 1; i <= reports; ++i) {
        q.addBindValue(i);
        q.addBindValue(QString("报表%1").arg(i));
        q.addBindValue(QString("第%1张报表的说明").arg(i));
        q.addBindValue(QString("销售报表%1").arg(i));
        q.addBindValue(QString::fromStdString(text(i)));
        if (!Exec(q))
            return false;
    }
    return db.commit();
}

} // namespace bench
