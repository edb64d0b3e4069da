// The entry points: the report catalogue in the table "tvqa_report", the data objects of the
// connected database, their fields and their rows. Every value goes into SQL as a bound
// parameter; a table name goes in only when the schema lists it, quoted as an identifier.
#include "driver/QuilvaneI.h"

#include "driver/DmdADO.h"
#include "driver/FrmTableList.h"
#include "platform/ErrorChannel.h"
#include "platform/IniFile.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <chrono>
#include <climits>
#include <initializer_list>
#include <random>
#include <thread>

static_assert(std::is_same_v<decltype(&QVInitialize), QVInitializeFunc>);
static_assert(std::is_same_v<decltype(&QVSelectObject), QVSelectObjectFunc>);
static_assert(std::is_same_v<decltype(&QVSaveReport), QVSaveReportFunc>);
static_assert(std::is_same_v<decltype(&QVDeleteReport), QVDeleteReportFunc>);
static_assert(std::is_same_v<decltype(&QVEnumObject), QVEnumObjectFunc>);
static_assert(std::is_same_v<decltype(&QVEnumField), QVEnumFieldFunc>);
static_assert(std::is_same_v<decltype(&QVEnumReport), QVEnumReportFunc>);
static_assert(std::is_same_v<decltype(&QVGetRecordSet_ADO), QVGetRecordSetFunc>);
static_assert(std::is_standard_layout_v<_QVReportXch> && std::is_standard_layout_v<_QVObjectXch> &&
              std::is_standard_layout_v<_QVFieldXch>);

namespace {

const char* const kDesignSource = "QuilvaneDesignI";
const char* const kPrintSource = "QuilvanePrintI";
const char* const kNoConnectionString = "没有可链接数据库,重新初始化";
const char* const kCannotConnect = "不能连接到数据库, 请调用初始化函数";
const char* const kBadArguments = "接口函数的参数无效";
const char* const kReportTable = "tvqa_report";
const int kInsertAttempts = 50;

// A statement the database refused: its message, and its code for telling a clash with another
// writer from a real failure.
class ESqlFailure : public EDriverError {
public:
    ESqlFailure(const QSqlError& error)
        : EDriverError(FromSqlText(error.text())), Code(error.nativeErrorCode()) {}
    QString Code;
};

// Runs a statement with its values bound in order; throws ESqlFailure when it fails.
QSqlQuery Run(const QString& sql, std::initializer_list<QVariant> params = {}) {
    QSqlQuery query(GDmdADO().Database());
    query.setForwardOnly(true);
    if (params.size() == 0) { // some servers prepare no definitions
        if (!query.exec(sql))
            throw ESqlFailure(query.lastError());
        return query;
    }
    if (!query.prepare(sql))
        throw ESqlFailure(query.lastError());
    for (const QVariant& p : params)
        query.addBindValue(p);
    if (!query.exec())
        throw ESqlFailure(query.lastError());
    return query;
}

// Runs one entry point: a raised error is recorded under the source and becomes the failure.
template <class Result, class Body> Result Guarded(const char* source, int line, Body body) {
    try {
        return body();
    } catch (const std::exception& e) {
        NVError(e.what(), source, line);
    } catch (...) {
        NVError("未知错误", source, line);
    }
    return Result{};
}

// What every data entry point does first: a connection string, an open connection, no query.
bool Prologue(const char* source) {
    TDmdADO& dm = GDmdADO();
    if (!dm.EnsureConnectionString()) {
        NVError(kNoConnectionString, source, __LINE__);
        return false;
    }
    dm.CloseQuery();
    try {
        dm.OpenConnection();
    } catch (const EDriverError&) {
        NVError(kCannotConnect, source, __LINE__);
        return false;
    }
    return true;
}

bool ReportTableExists() {
    return !GDmdADO().TableExists(kReportTable).empty();
}

// The report table, in SQL that the embedded and the server databases both take. SQLite does
// not hold a text to its declared width, so there the widths are checked as well: a text too
// long is refused with the database's message on every database.
void CreateReportTable() {
    const bool sqlite = GDmdADO().Database().driverName() == QLatin1String("QSQLITE");
    auto column = [sqlite](const char* name, int width) {
        QString text = QStringLiteral("%1 varchar(%2) NULL").arg(QLatin1String(name)).arg(width);
        if (sqlite)
            text += QStringLiteral(" CHECK (length(%1) <= %2)").arg(QLatin1String(name)).arg(width);
        return text;
    };
    const QString sql = QStringLiteral("CREATE TABLE %1 (Report_ID int NOT NULL PRIMARY KEY, %2, %3, %4, "
                                       "ReportStruct text NULL)")
                            .arg(QLatin1String(kReportTable), column("Name", 20), column("Description", 800),
                                 column("Caption", 80));
    try {
        Run(sql);
    } catch (const ESqlFailure&) {
        if (!ReportTableExists()) // not made by another program at the same moment
            throw;
    }
}

// Whether a failed write clashed with another writer, so that trying again can succeed: the
// database was busy or locked, the transaction could not be serialised, or the identifier drawn
// has been taken meanwhile.
bool IsWriteClash(const ESqlFailure& failure, int id) {
    static const char* const kClashCodes[] = {"5", "6", "40001", "40P01"};
    for (const char* code : kClashCodes)
        if (failure.Code == QLatin1String(code))
            return true;
    try {
        QSqlQuery q = Run(QStringLiteral("SELECT COUNT(*) FROM tvqa_report WHERE Report_ID = ?"), {id});
        return q.next() && q.value(0).toInt() > 0;
    } catch (const ESqlFailure&) {
        return false;
    }
}

// Draws the next identifier and inserts the row in one transaction; the identifier is known to
// the caller only once the row is committed. A clash with another writer draws again.
int InsertReport(const _QVReportXch& report) {
    QSqlDatabase db = GDmdADO().Database();
    std::minstd_rand jitter(
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 1;; ++attempt) {
        if (!db.transaction())
            throw ESqlFailure(db.lastError());
        int id = 0;
        try {
            {
                QSqlQuery q = Run(QStringLiteral("SELECT MAX(Report_ID) FROM tvqa_report"));
                const int max = q.next() ? q.value(0).toInt() : 0;
                if (max == INT_MAX)
                    throw EDriverError("报表编号已经用完");
                id = max + 1;
            }
            Run(QStringLiteral(
                    "INSERT INTO tvqa_report (Report_ID, Name, Description, Caption, ReportStruct) "
                    "VALUES (?, ?, ?, ?, ?)"),
                {id, SqlText(report.Name), SqlText(report.Description), SqlText(report.Caption),
                 SqlText(report.ReportStruct)});
            if (!db.commit())
                throw ESqlFailure(db.lastError());
            return id;
        } catch (const ESqlFailure& failure) {
            db.rollback();
            if (attempt >= kInsertAttempts || !IsWriteClash(failure, id))
                throw;
        } catch (...) {
            db.rollback();
            throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + jitter() % 20));
    }
}

std::string ColumnText(const QSqlQuery& q, int column) {
    return FromSqlText(q.value(column).toString());
}

// The rows of a data object: the SQL text itself (type 3) or a table, view or system table the
// schema lists. With schemaOnly only the columns are asked for. Null, having recorded why, when
// the name is neither.
RowSource* OpenObject(const _QVObjectXch& object, const char* source, bool schemaOnly) {
    TDmdADO& dm = GDmdADO();
    if (object.Type == 3)
        return dm.OpenQuery(object.Name);
    const std::string table = dm.TableExists(object.Name);
    if (table.empty()) {
        NVError("不存在指定表\"" + object.Name + "\"", source, __LINE__);
        return nullptr;
    }
    return dm.OpenQuery("SELECT * FROM " + dm.QuoteIdentifier(table) + (schemaOnly ? " WHERE 1 = 0" : ""));
}

} // namespace

int QVInitialize(void* parent) {
    return Guarded<int>(kDesignSource, __LINE__, [parent] {
        IniFile ini(OptionIniPath());
        std::string text = ini.ReadString(kIniSettingSection, kIniConnectionStringKey, std::string());
        TDmdADO& dm = GDmdADO();
        if (!dm.PromptDataLink(text, static_cast<QWidget*>(parent)))
            return 0;
        dm.SetConnectionString(text);
        ini.WriteString(kIniSettingSection, kIniConnectionStringKey, text);
        return 1;
    });
}

int QVSelectObject(_QVObjectXch* object) {
    return Guarded<int>(kDesignSource, __LINE__, [object] {
        if (!object) {
            NVError(kBadArguments, kDesignSource, __LINE__);
            return 0;
        }
        std::string name = object->Name;
        int type = object->Type;
        if (!ShowTableList(name, type))
            return 0;
        object->Name = name;
        object->Type = type;
        return 1;
    });
}

int QVSaveReport(_QVReportXch* report) {
    return Guarded<int>(kDesignSource, __LINE__, [report] {
        if (!report) {
            NVError(kBadArguments, kDesignSource, __LINE__);
            return 0;
        }
        if (!Prologue(kDesignSource))
            return 0;
        if (!ReportTableExists())
            CreateReportTable();
        bool updated = false;
        if (report->ID >= 0) {
            QSqlQuery q = Run(QStringLiteral("UPDATE tvqa_report SET Name = ?, Description = ?, Caption = ?, "
                                             "ReportStruct = ? WHERE Report_ID = ?"),
                              {SqlText(report->Name), SqlText(report->Description), SqlText(report->Caption),
                               SqlText(report->ReportStruct), report->ID});
            updated = q.numRowsAffected() > 0;
        }
        // A new report, or one whose row has gone meanwhile, is inserted under a new identifier.
        if (!updated)
            report->ID = InsertReport(*report);
        GDmdADO().CloseConnection();
        return 1;
    });
}

int QVDeleteReport(_QVReportXch* report) {
    return Guarded<int>(kDesignSource, __LINE__, [report] {
        if (!report) {
            NVError(kBadArguments, kDesignSource, __LINE__);
            return 0;
        }
        if (!Prologue(kDesignSource) || !ReportTableExists())
            return 0;
        Run(QStringLiteral("DELETE FROM tvqa_report WHERE Report_ID = ?"), {report->ID});
        GDmdADO().CloseConnection();
        return 1;
    });
}

int QVEnumObject(_QVObjectXch* objects, int count, int start, int* out) {
    return Guarded<int>(kDesignSource, __LINE__, [=] {
        if (!out || (start >= 0 && count > 0 && !objects)) {
            NVError(kBadArguments, kDesignSource, __LINE__);
            return 0;
        }
        if (!Prologue(kDesignSource))
            return 0;
        const std::vector<TQVSchemaObject> list = GDmdADO().ListObjects();
        const int total = static_cast<int>(list.size());
        if (start < 0) {
            *out = total;
            return 1;
        }
        if (total < start)
            return 0;
        *out = 0;
        for (int i = start; *out < count && i < total; ++i) {
            _QVObjectXch& object = objects[*out];
            object.Name = list[static_cast<size_t>(i)].Name;
            object.Type = list[static_cast<size_t>(i)].Kind == "VIEW" ? 2 : 1;
            object.ID = i;
            ++*out;
        }
        GDmdADO().CloseConnection();
        return 1;
    });
}

int QVEnumField(_QVObjectXch* object, _QVFieldXch* fields, int count, int start, int* out) {
    return Guarded<int>(kDesignSource, __LINE__, [=] {
        if (!object || !out || (start >= 0 && count > 0 && !fields)) {
            NVError(kBadArguments, kDesignSource, __LINE__);
            return 0;
        }
        if (object->Name.empty())
            return 0;
        if (!Prologue(kDesignSource))
            return 0;
        RowSource* query = OpenObject(*object, kDesignSource, true);
        if (!query)
            return 0;
        *out = TDmdADO::FillFieldList(fields, count, start, *query);
        GDmdADO().CloseConnection();
        return 1;
    });
}

int QVEnumReport(_QVReportXch* reports, int count, int start, int* out) {
    return Guarded<int>(kDesignSource, __LINE__, [=] {
        if (!out || (start >= 0 && count > 0 && !reports)) {
            NVError(kBadArguments, kDesignSource, __LINE__);
            return 0;
        }
        if (!Prologue(kDesignSource) || !ReportTableExists())
            return 0;
        if (start < 0) {
            QSqlQuery q = Run(QStringLiteral("SELECT COUNT(*) FROM tvqa_report"));
            *out = q.next() ? q.value(0).toInt() : 0;
            return 1;
        }
        // Ordered, so that a count and the fill that follows it see the rows alike.
        QSqlQuery q = Run(QStringLiteral("SELECT Report_ID, Name, Caption, Description, ReportStruct "
                                         "FROM tvqa_report ORDER BY Report_ID"));
        *out = 0;
        for (int skipped = 0; skipped < start; ++skipped)
            if (!q.next()) {
                if (q.lastError().isValid())
                    throw ESqlFailure(q.lastError());
                return 0;
            }
        while (*out < count && q.next()) {
            _QVReportXch& report = reports[*out];
            report.ID = q.value(0).toInt();
            report.Name = ColumnText(q, 1);
            report.Caption = ColumnText(q, 2);
            report.Description = ColumnText(q, 3);
            report.ReportStruct = ColumnText(q, 4);
            ++*out;
        }
        if (q.lastError().isValid())
            throw ESqlFailure(q.lastError());
        return 1;
    });
}

RowSource* QVGetRecordSet_ADO(_QVObjectXch* object) {
    return Guarded<RowSource*>(kPrintSource, __LINE__, [object]() -> RowSource* {
        if (!object) {
            NVError(kBadArguments, kPrintSource, __LINE__);
            return nullptr;
        }
        if (object->Name.empty() || !Prologue(kPrintSource))
            return nullptr;
        RowSource* rows = OpenObject(*object, kPrintSource, false);
        if (rows)
            PinDriverLibrary();
        return rows;
    });
}
