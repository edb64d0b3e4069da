// The entry points: the report catalogue in the table "tvqa_report", the data objects of the
// connected database, their fields and their rows. Every value goes into SQL as a bound
// parameter; a table name goes in only when the schema lists it, quoted as an identifier.
#include "driver/QuilvaneI.h"

#include "driver/DmdADO.h"
#include "driver/FrmTableList.h"
#include "platform/ErrorChannel.h"
#include "platform/IniFile.h"
#include "platform/LegacyText.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <climits>
#include <initializer_list>
#include <random>
#include <thread>

static_assert(std::is_same_v<decltype(&QVInitialize), QVInitializeFunc>);
static_assert(std::is_same_v<decltype(&QVSelectObject), QVSelectObjectFunc>);
static_assert(std::is_same_v<decltype(&QVSaveReport), QVSaveReportFunc>);
static_assert(std::is_same_v<decltype(&QVSaveReportChecked), QVSaveReportCheckedFunc>);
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
const char* const kBadArguments = "接口函数的参数无效";
const char* const kReportTable = "tvqa_report";
// Keeps the highest identifier ever given, so that a deleted report's identifier is never given
// again: a one-row table, on PostgreSQL a sequence.
const char* const kIdKeeper = "tvqa_report_id";
const int kInsertAttempts = 50;
const int kNameUnits = 20;

enum class DbKind { Sqlite, Pg, Other };

DbKind Kind() {
    const QString driver = GDmdADO().Database().driverName();
    if (driver == QLatin1String("QSQLITE"))
        return DbKind::Sqlite;
    return driver == QLatin1String("QPSQL") ? DbKind::Pg : DbKind::Other;
}

QSqlQuery Run(const QString& sql, std::initializer_list<QVariant> params = {}) {
    return GDmdADO().Run(sql, params);
}

// The first row of a query that must have one; throws with the reason when reading fails.
void First(QSqlQuery& q) {
    if (!q.next())
        throw ESqlFailure(q.lastError());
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

// What every data entry point does first: a connection string and an open catalogue
// connection. The report connection's query is left alone: a report may be reading it.
bool Prologue(const char* source) {
    TDmdADO& dm = GDmdADO();
    if (!dm.EnsureConnectionString()) {
        NVError(kNoConnectionString, source, __LINE__);
        return false;
    }
    try {
        dm.OpenConnection();
    } catch (const EDriverError& e) {
        NVError(CannotConnectMessage(e.what()), source, __LINE__);
        return false;
    }
    return true;
}

// Whether the connection has gone (a server restarted, a network cut): a trivial statement no
// longer runs. Asked only after a failure, outside any transaction.
bool ConnectionLost() {
    QSqlQuery probe(GDmdADO().Database());
    return !probe.exec(QStringLiteral("SELECT 1"));
}

// Runs a read. When it fails because the connection was lost, connects again once and repeats
// it; reads change nothing, so repeating them is safe. Writes never come through here.
template <class Body> auto Read(Body body) -> decltype(body()) {
    try {
        return body();
    } catch (const ESqlFailure&) {
        if (!ConnectionLost())
            throw;
    }
    TDmdADO& dm = GDmdADO();
    dm.CloseConnection();
    dm.OpenConnection(); // throws with the database's reason
    return body();
}

// A write that failed: with the connection lost, whether it took effect is not known, and the
// message says so instead of trying again. done names the write ("保存", "删除").
[[noreturn]] void WriteFailed(const ESqlFailure& failure, const char* done, bool outcomeKnown) {
    if (!ConnectionLost())
        throw failure;
    if (outcomeKnown)
        throw EDriverError(std::string("与数据库的连接已经中断，报表没有") + done + "：" + failure.what());
    throw EDriverError(std::string("与数据库的连接已经中断，不能确定报表是否已经") + done + "：" +
                       failure.what());
}

// Transactions. SQLite takes the write lock at the start, so that two writers wait for each
// other instead of failing when the first of them writes.
void Begin() {
    if (Kind() == DbKind::Sqlite) {
        Run(QStringLiteral("BEGIN IMMEDIATE"));
        return;
    }
    QSqlDatabase db = GDmdADO().Database();
    if (!db.transaction())
        throw ESqlFailure(db.lastError());
}

void Rollback() {
    GDmdADO().Database().rollback();
}

// Commits; a commit that fails on a lost connection leaves the outcome unknown.
void Commit(const char* done) {
    QSqlDatabase db = GDmdADO().Database();
    if (db.commit())
        return;
    const ESqlFailure failure(db.lastError());
    Rollback();
    WriteFailed(failure, done, false);
}

// A transaction that is rolled back unless committed, whatever leaves the scope: the shared
// connection never keeps one open after an entry point returns.
class TTransaction {
public:
    TTransaction() { Begin(); }
    ~TTransaction() {
        if (!FEnded)
            Rollback();
    }
    TTransaction(const TTransaction&) = delete;
    TTransaction& operator=(const TTransaction&) = delete;
    void Commit(const char* done) {
        FEnded = true;
        ::Commit(done);
    }
    void End() {
        FEnded = true;
        Rollback();
    }

private:
    bool FEnded = false;
};

// Whether a table or sequence of that name is there, asked of the database: a lookup that
// fails throws with its reason, never reads as "not there".
bool RelationExists(const char* name) {
    switch (Kind()) {
    case DbKind::Sqlite: {
        QSqlQuery q = Run(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND "
                                         "name = '%1' COLLATE NOCASE")
                              .arg(QLatin1String(name)));
        First(q);
        return q.value(0).toInt() > 0;
    }
    case DbKind::Pg: {
        QSqlQuery q = Run(QStringLiteral("SELECT to_regclass('%1') IS NOT NULL").arg(QLatin1String(name)));
        First(q);
        return q.value(0).toBool();
    }
    case DbKind::Other:
        break;
    }
    try {
        Run(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE 1 = 0").arg(QLatin1String(name)));
        return true;
    } catch (const ESqlFailure&) {
        // Missing, or the database failed: only its own listing can tell.
        const QStringList tables = GDmdADO().Database().tables(QSql::Tables);
        if (tables.isEmpty() || tables.contains(QLatin1String(name), Qt::CaseInsensitive))
            throw;
        return false;
    }
}

bool ReportTableExists() {
    return RelationExists(kReportTable);
}

// The identifier keeper, seeded from the highest identifier in the report table; made on the
// first need in a catalogue older than it. Another program making it at the same moment wins.
void EnsureIdKeeper() {
    if (RelationExists(kIdKeeper))
        return;
    const DbKind kind = Kind();
    try {
        TTransaction transaction;
        if (kind == DbKind::Sqlite && RelationExists(kIdKeeper)) // made while we waited for the lock
            return;
        if (kind == DbKind::Pg) {
            Run(QStringLiteral("CREATE SEQUENCE %1").arg(QLatin1String(kIdKeeper)));
            Run(QStringLiteral("SELECT setval('%1', COALESCE(MAX(Report_ID), 0) + 1, false) FROM tvqa_report")
                    .arg(QLatin1String(kIdKeeper)));
        } else {
            Run(QStringLiteral("CREATE TABLE %1 (Last_ID int NOT NULL)").arg(QLatin1String(kIdKeeper)));
            Run(QStringLiteral("INSERT INTO %1 (Last_ID) SELECT COALESCE(MAX(Report_ID), 0) FROM tvqa_report")
                    .arg(QLatin1String(kIdKeeper)));
        }
        transaction.Commit("保存");
    } catch (const ESqlFailure&) {
        if (!RelationExists(kIdKeeper))
            throw;
    }
}

// The report table, in SQL that the embedded and the server databases both take, and with it
// the identifier keeper. SQLite does not hold a text to its declared width, so there the widths
// are checked as well: a text too long is refused with the database's message on every database.
void CreateReportTable() {
    const bool sqlite = Kind() == DbKind::Sqlite;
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
    EnsureIdKeeper();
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

// The next identifier, inside the insert's transaction: above the highest ever given and above
// every row (a program without the keeper may have added rows).
int DrawIdentifier() {
    qint64 next = 0;
    if (Kind() == DbKind::Pg) {
        QSqlQuery q = Run(QStringLiteral("SELECT nextval('%1'), (SELECT MAX(Report_ID) FROM tvqa_report)")
                              .arg(QLatin1String(kIdKeeper)));
        First(q);
        next = q.value(0).toLongLong();
        const qint64 max = q.value(1).toLongLong();
        if (next <= max) {
            next = max + 1;
            Run(QStringLiteral("SELECT setval('%1', ?)").arg(QLatin1String(kIdKeeper)), {next});
        }
    } else {
        QSqlQuery last = Run(QStringLiteral("SELECT MAX(Last_ID) FROM %1").arg(QLatin1String(kIdKeeper)));
        First(last);
        QSqlQuery max = Run(QStringLiteral("SELECT MAX(Report_ID) FROM tvqa_report"));
        First(max);
        next = std::max(last.value(0).toLongLong(), max.value(0).toLongLong()) + 1;
        if (next <= INT_MAX) {
            QSqlQuery update =
                Run(QStringLiteral("UPDATE %1 SET Last_ID = ?").arg(QLatin1String(kIdKeeper)), {next});
            if (update.numRowsAffected() < 1)
                Run(QStringLiteral("INSERT INTO %1 (Last_ID) VALUES (?)").arg(QLatin1String(kIdKeeper)),
                    {next});
        }
    }
    if (next > INT_MAX)
        throw EDriverError("报表编号已经用完");
    return static_cast<int>(next);
}

// Draws the next identifier and inserts the row in one transaction; the identifier is known to
// the caller only once the row is committed. A clash with another writer draws again.
int InsertReport(const _QVReportXch& report) {
    EnsureIdKeeper();
    std::minstd_rand jitter(
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 1;; ++attempt) {
        int id = 0;
        try {
            TTransaction transaction;
            id = DrawIdentifier();
            Run(QStringLiteral(
                    "INSERT INTO tvqa_report (Report_ID, Name, Description, Caption, ReportStruct) "
                    "VALUES (?, ?, ?, ?, ?)"),
                {id, SqlText(report.Name), SqlText(report.Description), SqlText(report.Caption),
                 SqlText(report.ReportStruct)});
            transaction.Commit("保存");
            return id;
        } catch (const ESqlFailure& failure) {
            // Rolled back by now: nothing of this attempt is written.
            if (attempt >= kInsertAttempts || !IsWriteClash(failure, id))
                WriteFailed(failure, "保存", true);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + jitter() % 20));
    }
}

// A text handed to an export, as the catalogue keeps it: legacy GB18030 bytes are decoded, and
// bytes that are neither that nor UTF-8 are refused; so is a NUL where the text names, titles
// or describes a report (it would cut the text short in the database).
std::string TakeText(const std::string& text, const char* what, bool refuseNul) {
    std::string utf8;
    if (!LegacyText::TryDecodeInput(text, utf8))
        throw EDriverError(std::string(what) + "不是有效的 UTF-8 或 GB18030 文本");
    if (refuseNul && utf8.find('\0') != std::string::npos)
        throw EDriverError(std::string(what) + "中不能有空字符");
    return utf8;
}

// The report's texts as they are stored. The name's limit counts legacy units, as every text
// length does here: a Chinese character is two.
_QVReportXch TakeReport(const _QVReportXch& report) {
    _QVReportXch r = report;
    r.Name = TakeText(report.Name, "报表名称", true);
    r.Caption = TakeText(report.Caption, "报表标题", true);
    r.Description = TakeText(report.Description, "报表说明", true);
    r.ReportStruct = TakeText(report.ReportStruct, "报表内容", false);
    const size_t units = LegacyText::Width(r.Name);
    if (units > static_cast<size_t>(kNameUnits))
        throw EDriverError("报表名称太长：最多 " + std::to_string(kNameUnits) +
                           " 个字节（一个汉字算两个），现在是 " + std::to_string(units) + " 个");
    return r;
}

// Updates a stored report in place; false when it has no row. Runs on its own or inside the
// caller's transaction, which a failure ends (then nothing is written).
bool UpdateReport(const _QVReportXch& r, TTransaction* transaction) {
    try {
        QSqlQuery q =
            Run(QStringLiteral("UPDATE tvqa_report SET Name = ?, Description = ?, Caption = ?, "
                               "ReportStruct = ? WHERE Report_ID = ?"),
                {SqlText(r.Name), SqlText(r.Description), SqlText(r.Caption), SqlText(r.ReportStruct), r.ID});
        return q.numRowsAffected() > 0;
    } catch (const ESqlFailure& failure) {
        if (transaction)
            transaction->End();
        WriteFailed(failure, "保存", transaction != nullptr);
    }
}

std::string ColumnText(const QSqlQuery& q, int column) {
    return FromSqlText(q.value(column).toString());
}

// The rows of a data object on the report connection: the SQL text itself (type 3) or a table,
// view or system table the schema lists. With schemaOnly only the columns are asked for. Null,
// having recorded why, when the name is neither.
RowSource* OpenObject(const _QVObjectXch& object, const char* source, bool schemaOnly) {
    TDmdADO& dm = GDmdADO();
    const QSqlDatabase db = dm.ReportDatabase(true); // a fresh connection for each load
    if (object.Type == 3)
        return dm.OpenQuery(object.Name);
    // Looked up and quoted where it is read: the report connection may be another database,
    // login or kind of server than the catalogue.
    const std::string table = TDmdADO::TableExists(object.Name, db);
    if (table.empty()) {
        NVError("不存在指定表\"" + object.Name + "\"", source, __LINE__);
        return nullptr;
    }
    // A name from the schema, quoted here: it runs whatever the login may do.
    return dm.OpenQuery(
        "SELECT * FROM " + TDmdADO::QuoteIdentifier(table, db) + (schemaOnly ? " WHERE 1 = 0" : ""), false);
}

// The columns of a data object, opened on the report connection as a load opens it (the
// statement refused or failing as a load's would); null, the reason recorded, when it cannot.
RowSource* OpenColumns(const _QVObjectXch& object) {
    _QVObjectXch source = object;
    source.Name = TakeText(object.Name, "数据源", false);
    if (!Prologue(kDesignSource))
        return nullptr;
    return Read([&source] { return OpenObject(source, kDesignSource, true); });
}

// Only the columns were wanted: the statement ends now, not at the next load (on PostgreSQL its
// read-only transaction would hold its tables meanwhile).
void CloseColumns(RowSource& query) {
    query.Close();
    GDmdADO().CloseConnection();
}

// QVEnumReport after its prologue: a read, repeated once after a lost connection.
int ListReports(_QVReportXch* reports, int count, int start, int* out) {
    if (!ReportTableExists())
        return 0;
    if (start < 0) {
        QSqlQuery q = Run(QStringLiteral("SELECT COUNT(*) FROM tvqa_report"));
        First(q);
        *out = q.value(0).toInt();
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
}

} // namespace

int QVInitialize(void* parent) {
    return Guarded<int>(kDesignSource, __LINE__, [parent] {
        IniFile ini(OptionIniPath());
        std::string text = ini.ReadString(kIniSettingSection, kIniConnectionStringKey, std::string());
        std::string report = ini.ReadString(kIniSettingSection, kIniReportConnectionKey, std::string());
        TDmdADO& dm = GDmdADO();
        if (!dm.PromptDataLink(text, report, static_cast<QWidget*>(parent)))
            return 0;
        // Another user's settings file would pass the password on to them (or become ours).
        if ((IniFile::HoldsPassword(text) || IniFile::HoldsPassword(report)) &&
            IniFile::OwnedByOther(ini.FileName()))
            throw EDriverError("配置文件 " + ini.FileName() +
                               " 属于其他用户，不能在其中保存含密码的连接字符串；连接没有改变");
        dm.SetConnectionString(text);
        // The report connection first: a catalogue written without it would send report SQL to
        // the connection set for the catalogue before.
        if (report.empty())
            ini.DeleteKey(kIniSettingSection, kIniReportConnectionKey);
        else
            ini.WriteString(kIniSettingSection, kIniReportConnectionKey, report);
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
        _QVReportXch r = TakeReport(*report);
        if (!Prologue(kDesignSource))
            return 0;
        if (!Read(ReportTableExists))
            CreateReportTable();
        // A new report, or one whose row has gone meanwhile, is inserted under a new identifier.
        if (r.ID < 0 || !UpdateReport(r, nullptr))
            r.ID = InsertReport(r);
        report->Assign(r);
        GDmdADO().CloseConnection();
        return 1;
    });
}

int QVSaveReportChecked(_QVReportXch* report, const _QVReportXch* loaded) {
    return Guarded<int>(kDesignSource, __LINE__, [report, loaded] {
        if (!report) {
            NVError(kBadArguments, kDesignSource, __LINE__);
            return 0;
        }
        _QVReportXch r = TakeReport(*report);
        // What the caller loaded, as the catalogue keeps texts; each is compared with the stored one.
        const _QVReportXch none;
        const _QVReportXch& given = loaded ? *loaded : none;
        const std::string seen[] = {TakeText(given.Name, "打开时的报表名称", false),
                                    TakeText(given.Caption, "打开时的报表标题", false),
                                    TakeText(given.Description, "打开时的报表说明", false),
                                    TakeText(given.ReportStruct, "打开时的报表内容", false)};
        if (!Prologue(kDesignSource))
            return 0;
        if (!Read(ReportTableExists)) {
            if (r.ID >= 0)
                return 2; // its table has gone since
            CreateReportTable();
        }
        if (r.ID < 0) {
            r.ID = InsertReport(r);
        } else {
            // The stored report is compared and replaced in one transaction; on PostgreSQL the row
            // stays locked from the comparison to the commit, SQLite holds its write lock.
            TTransaction transaction;
            try {
                QSqlQuery q =
                    Run(QStringLiteral("SELECT Name, Caption, Description, ReportStruct FROM tvqa_report "
                                       "WHERE Report_ID = ?%1")
                            .arg(Kind() == DbKind::Pg ? QStringLiteral(" FOR UPDATE") : QString()),
                        {r.ID});
                bool same = q.next();
                for (int column = 0; same && column < 4; ++column)
                    same = ColumnText(q, column) == seen[column];
                if (q.lastError().isValid())
                    throw ESqlFailure(q.lastError());
                if (!same)
                    return 2; // changed or deleted by another program since; rolled back
            } catch (const ESqlFailure& failure) {
                transaction.End();
                WriteFailed(failure, "保存", true);
            }
            UpdateReport(r, &transaction);
            transaction.Commit("保存");
        }
        report->Assign(r);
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
        if (!Prologue(kDesignSource) || !Read(ReportTableExists))
            return 0;
        try {
            Run(QStringLiteral("DELETE FROM tvqa_report WHERE Report_ID = ?"), {report->ID});
        } catch (const ESqlFailure& failure) {
            WriteFailed(failure, "删除", false);
        }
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
        const std::vector<TQVSchemaObject> list = Read([] { return GDmdADO().ListObjects(); });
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
        RowSource* query = OpenColumns(*object);
        if (!query)
            return 0;
        *out = TDmdADO::FillFieldList(fields, count, start, *query);
        CloseColumns(*query);
        return 1;
    });
}

bool CheckDataObject(const std::string& name, int type) {
    return Guarded<bool>(kDesignSource, __LINE__, [&] {
        _QVObjectXch object;
        object.Name = name;
        object.Type = type;
        RowSource* query = OpenColumns(object);
        if (!query)
            return false;
        CloseColumns(*query);
        return true;
    });
}

int QVEnumReport(_QVReportXch* reports, int count, int start, int* out) {
    return Guarded<int>(kDesignSource, __LINE__, [=] {
        if (!out || (start >= 0 && count > 0 && !reports)) {
            NVError(kBadArguments, kDesignSource, __LINE__);
            return 0;
        }
        if (!Prologue(kDesignSource))
            return 0;
        return Read([=] { return ListReports(reports, count, start, out); });
    });
}

RowSource* QVGetRecordSet_ADO(_QVObjectXch* object) {
    return Guarded<RowSource*>(kPrintSource, __LINE__, [object]() -> RowSource* {
        if (!object) {
            NVError(kBadArguments, kPrintSource, __LINE__);
            return nullptr;
        }
        if (object->Name.empty())
            return nullptr;
        _QVObjectXch source = *object;
        source.Name = TakeText(object->Name, "数据源", false);
        if (!Prologue(kPrintSource))
            return nullptr;
        RowSource* rows = Read([&source] { return OpenObject(source, kPrintSource, false); });
        if (rows)
            PinDriverLibrary();
        return rows;
    });
}
