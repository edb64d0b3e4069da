// The entry points: the report catalogue in the table "tvqa_report", the data objects of the
// connected database, their fields and their rows. Every value goes into SQL as a bound
// parameter; a table name goes in only when the schema lists it, quoted as an identifier.
#include "driver/QuilvaneI.h"

#include "driver/DmdADO.h"
#include "driver/FrmTableList.h"
#include "platform/ErrorChannel.h"
#include "platform/IniFile.h"
#include "platform/LegacyText.h"
#include "platform/SqlRowSource.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

static_assert(std::is_same_v<decltype(&QVInitialize), QVInitializeFunc>);
static_assert(std::is_same_v<decltype(&QVSelectObject), QVSelectObjectFunc>);
static_assert(std::is_same_v<decltype(&QVSaveReport), QVSaveReportFunc>);
static_assert(std::is_same_v<decltype(&QVSaveReportChecked), QVSaveReportCheckedFunc>);
static_assert(std::is_same_v<decltype(&QVDeleteReport), QVDeleteReportFunc>);
static_assert(std::is_same_v<decltype(&QVEnumObject), QVEnumObjectFunc>);
static_assert(std::is_same_v<decltype(&QVEnumField), QVEnumFieldFunc>);
static_assert(std::is_same_v<decltype(&QVEnumReport), QVEnumReportFunc>);
static_assert(std::is_same_v<decltype(&QVEnumReportList), QVEnumReportFunc>);
static_assert(std::is_same_v<decltype(&QVReadReport), QVReadReportFunc>);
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

// The catalogue's own SQLite handle, where the catalogue is an SQLite file. A report's text goes in
// and out there as the UTF-8 it is stored as: through Qt it would be copied into UTF-16, which
// SQLite copies into UTF-8 again (six copies of a large report in all), and read the same way back.
sqlite3* NativeSqlite() {
    if (Kind() != DbKind::Sqlite)
        return nullptr;
    const QVariant handle = GDmdADO().Database().driver()->handle();
    if (!handle.isValid() || std::strcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

// A value bound to a statement that carries a report's text: an integer or a text, bound where it
// lies.
using TBound = std::variant<int, const std::string*>;

// One statement on the native handle, its values bound; finalized when it goes.
class TNativeStatement {
public:
    TNativeStatement(sqlite3* db, const char* sql, std::initializer_list<TBound> values) : FDb(db) {
        Check(sqlite3_prepare_v2(db, sql, -1, &FStatement, nullptr));
        int index = 0;
        for (const TBound& value : values) {
            ++index;
            if (const int* number = std::get_if<int>(&value))
                Check(sqlite3_bind_int(FStatement, index, *number));
            else
                Check(sqlite3_bind_text64(FStatement, index, std::get<const std::string*>(value)->data(),
                                          std::get<const std::string*>(value)->size(), SQLITE_STATIC,
                                          SQLITE_UTF8));
        }
    }
    ~TNativeStatement() { sqlite3_finalize(FStatement); }
    TNativeStatement(const TNativeStatement&) = delete;
    TNativeStatement& operator=(const TNativeStatement&) = delete;
    // The next row: false at the end.
    bool Step() {
        const int result = sqlite3_step(FStatement);
        if (result == SQLITE_ROW)
            return true;
        Check(result == SQLITE_DONE ? SQLITE_OK : result);
        return false;
    }
    std::string_view Text(int column) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStatement, column));
        return text ? std::string_view(text, size_t(sqlite3_column_bytes(FStatement, column)))
                    : std::string_view();
    }

private:
    // A failure as Qt's driver reports it, its code the database's (a busy or locked file is a clash).
    void Check(int result) {
        if (result != SQLITE_OK)
            throw ESqlFailure(QSqlError(QStringLiteral("Unable to execute statement"),
                                        QString::fromUtf8(sqlite3_errmsg(FDb)), QSqlError::StatementError,
                                        QString::number(sqlite3_extended_errcode(FDb) & 0xff)));
    }
    sqlite3* FDb;
    sqlite3_stmt* FStatement = nullptr;
};

// The catalogue's own libpq connection, where the catalogue is on PostgreSQL. A report's text goes
// out there as the UTF-8 bytes the caller holds, bound once as a parameter: Qt's driver copies a
// bound text into UTF-16, quotes it into the text of an EXECUTE statement (two more copies) and
// converts that to UTF-8 (nine to ten times the text at the peak), and reads a text back through
// UTF-16. The server stores and sends the same bytes either way.
PGconn* NativePg() {
    return Kind() == DbKind::Pg ? SqlRowSource::PgConnection(GDmdADO().Database()) : nullptr;
}

using TPgResult = std::unique_ptr<PGresult, decltype(&PQclear)>;

// Runs one statement on the native connection, its "?" numbered for the server, integers bound as
// their text and texts as their bytes (a text whose bytes are not what the database takes is
// refused by the server, a NUL among them too). A failure is raised as Qt's driver reports it,
// its code the server's SQLSTATE (a clash is told by it).
TPgResult RunPg(PGconn* conn, const char* sql, std::initializer_list<TBound> values,
                ExecStatusType expected) {
    std::string statement;
    int placeholders = 0;
    for (const char* c = sql; *c; ++c)
        if (*c == '?')
            statement += '$' + std::to_string(++placeholders);
        else
            statement += *c;
    std::vector<std::string> numbers;
    numbers.reserve(values.size()); // the texts stay where they are while bound
    std::vector<const char*> data;
    std::vector<int> lengths, formats;
    for (const TBound& value : values) {
        if (const int* number = std::get_if<int>(&value)) {
            numbers.push_back(std::to_string(*number));
            data.push_back(numbers.back().c_str());
            lengths.push_back(0);
            formats.push_back(0);
        } else {
            const std::string& text = *std::get<const std::string*>(value);
            if (text.size() > static_cast<size_t>(INT_MAX))
                throw EDriverError("文本太长，数据库不能保存");
            data.push_back(text.data());
            lengths.push_back(static_cast<int>(text.size()));
            formats.push_back(1); // a text's binary form is its bytes
        }
    }
    TPgResult result(PQexecParams(conn, statement.c_str(), static_cast<int>(data.size()), nullptr,
                                  data.data(), lengths.data(), formats.data(), 0),
                     &PQclear);
    if (!result || PQresultStatus(result.get()) != expected) {
        const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
        const QString code = QString::fromLatin1(state ? state : "");
        QString why = QString::fromUtf8(PQerrorMessage(conn));
        if (!code.isEmpty())
            why += QStringLiteral("(%1)").arg(code);
        throw ESqlFailure(
            QSqlError(QStringLiteral("QPSQL: Unable to create query"), why, QSqlError::StatementError, code));
    }
    return result;
}

// Runs a write that carries a report's text: the rows it changed.
int Write(const char* sql, std::initializer_list<TBound> values) {
    if (sqlite3* db = NativeSqlite()) {
        TNativeStatement statement(db, sql, values);
        statement.Step();
        return sqlite3_changes(db);
    }
    if (PGconn* conn = NativePg())
        return std::atoi(PQcmdTuples(RunPg(conn, sql, values, PGRES_COMMAND_OK).get()));
    QSqlQuery q(GDmdADO().Database());
    q.setForwardOnly(true);
    if (!q.prepare(QString::fromUtf8(sql)))
        throw ESqlFailure(q.lastError());
    for (const TBound& value : values) {
        if (const int* number = std::get_if<int>(&value))
            q.addBindValue(*number);
        else
            q.addBindValue(SqlText(*std::get<const std::string*>(value)));
    }
    if (!q.exec())
        throw ESqlFailure(q.lastError());
    return q.numRowsAffected();
}

// Reads the first row of a query of one report (its ID bound) whose columns are texts, a report's
// text among them: each column handed to take as it is stored. False without a row. With last,
// the statement is the entry point's last and the connection may close before the row is taken.
bool ReadReportRow(const char* sql, int id, int columns,
                   const std::function<void(int, std::string_view)>& take, bool last = false) {
    if (sqlite3* db = NativeSqlite()) {
        TNativeStatement statement(db, sql, {id});
        if (!statement.Step())
            return false;
        for (int column = 0; column < columns; ++column)
            take(column, statement.Text(column));
        return true;
    }
    if (PGconn* conn = NativePg()) {
        const TPgResult result = RunPg(conn, sql, {id}, PGRES_TUPLES_OK);
        if (PQntuples(result.get()) < 1)
            return false;
        // The result holds the row apart from libpq's input buffer, which grew to the row's size
        // and stays so while the connection is open: closed first, the row is held twice at the
        // peak of its reading (in the buffer and the result, then the result and the copy taken).
        if (last)
            GDmdADO().CloseConnection();
        for (int column = 0; column < columns; ++column)
            take(column, std::string_view(PQgetvalue(result.get(), 0, column),
                                          static_cast<size_t>(PQgetlength(result.get(), 0, column))));
        return true;
    }
    QSqlQuery q = Run(QString::fromUtf8(sql), {id});
    if (!q.next()) {
        if (q.lastError().isValid())
            throw ESqlFailure(q.lastError());
        return false;
    }
    for (int column = 0; column < columns; ++column)
        take(column, FromSqlText(q.value(column).toString()));
    return true;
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
        // Missing, or the database failed: only its own listing can tell. A new database lists no
        // table of its own, but a database that answers lists its system tables.
        const QSqlDatabase db = GDmdADO().Database();
        if (db.tables(QSql::Tables).contains(QLatin1String(name), Qt::CaseInsensitive) ||
            db.tables(QSql::AllTables).isEmpty())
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
            Write("INSERT INTO tvqa_report (Report_ID, Name, Description, Caption, ReportStruct) "
                  "VALUES (?, ?, ?, ?, ?)",
                  {id, &report.Name, &report.Description, &report.Caption, &report.ReportStruct});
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
// or describes a report (it would cut the text short in the database). Checked where it lies: a
// report's text is large, and UTF-8 (as it nearly always is) is not copied.
void TakeText(std::string& text, const char* what, bool refuseNul) {
    if (!LegacyText::IsValidUtf8(text)) {
        std::string utf8;
        if (!LegacyText::TryDecodeInput(text, utf8))
            throw EDriverError(std::string(what) + "不是有效的 UTF-8 或 GB18030 文本");
        text = std::move(utf8);
    }
    if (refuseNul && text.find('\0') != std::string::npos)
        throw EDriverError(std::string(what) + "中不能有空字符");
}

// The report's texts as they are stored, converted in the caller's record. The name's limit
// counts legacy units, as every text length does here: a Chinese character is two.
void TakeReport(_QVReportXch& r) {
    TakeText(r.Name, "报表名称", true);
    TakeText(r.Caption, "报表标题", true);
    TakeText(r.Description, "报表说明", true);
    TakeText(r.ReportStruct, "报表内容", false);
    const size_t units = LegacyText::Width(r.Name);
    if (units > static_cast<size_t>(kNameUnits))
        throw EDriverError("报表名称太长：最多 " + std::to_string(kNameUnits) +
                           " 个字节（一个汉字算两个），现在是 " + std::to_string(units) + " 个");
}

// A report text holding a NUL, on a database reached through ODBC: the driver may end the text
// at the NUL and report the write done (PostgreSQL's does), so it is refused before anything is
// written. SQLite keeps a NUL; PostgreSQL's own connection refuses it with the server's reason.
void RefuseNulWhereCut(const _QVReportXch& r) {
    if (Kind() == DbKind::Other && r.ReportStruct.find('\0') != std::string::npos)
        throw EDriverError("报表内容中有空字符，通过ODBC连接的数据库会在空字符处截断报表，报表没有保存");
}

// A text the caller holds as the catalogue keeps it: itself when it is UTF-8, else decoded from
// legacy GB18030 into decoded; null when it is neither.
const std::string* AsStored(const std::string& given, std::string& decoded) {
    if (LegacyText::IsValidUtf8(given))
        return &given;
    return LegacyText::TryDecodeInput(given, decoded) ? &decoded : nullptr;
}

// Whether a text the caller holds equals the stored one, as the catalogue keeps texts.
bool SameText(const std::string& given, std::string_view stored) {
    std::string decoded;
    const std::string* text = AsStored(given, decoded);
    return text && *text == stored;
}

// Whether the stored report of that identifier is there and holds the texts the caller loaded
// (name, caption, description, report text), as the catalogue keeps texts; on PostgreSQL its row
// stays locked until the transaction ends. There the server compares them byte for byte: they go
// out as the update after will (libpq's output buffer, kept for it), where the stored text read
// back would stand beside them and libpq's input buffer until the connection closes.
bool StoredIsSame(int id, const std::string* const (&seen)[4]) {
    if (PGconn* conn = NativePg()) {
        std::string decoded[4];
        const std::string* utf8[4];
        for (int i = 0; i < 4; ++i)
            if (!(utf8[i] = AsStored(*seen[i], decoded[i])) || utf8[i]->find('\0') != std::string::npos)
                return false; // a text PostgreSQL cannot hold is never the stored one
        const TPgResult result = RunPg(
            conn,
            "SELECT COALESCE(Name, '') COLLATE \"C\" = ? AND COALESCE(Caption, '') COLLATE \"C\" = ? AND "
            "COALESCE(Description, '') COLLATE \"C\" = ? AND COALESCE(ReportStruct, '') COLLATE \"C\" = ? "
            "FROM tvqa_report WHERE Report_ID = ? FOR UPDATE",
            {utf8[0], utf8[1], utf8[2], utf8[3], id}, PGRES_TUPLES_OK);
        return PQntuples(result.get()) == 1 && std::strcmp(PQgetvalue(result.get(), 0, 0), "t") == 0;
    }
    const std::string sql =
        std::string("SELECT Name, Caption, Description, ReportStruct FROM tvqa_report WHERE Report_ID = ?") +
        (Kind() == DbKind::Pg ? " FOR UPDATE" : "");
    bool same = true;
    const bool found = ReadReportRow(sql.c_str(), id, 4, [&](int column, std::string_view text) {
        same = same && SameText(*seen[column], text);
    });
    return found && same;
}

// Updates a stored report in place; false when it has no row. Runs on its own or inside the
// caller's transaction, which a failure ends (then nothing is written).
bool UpdateReport(const _QVReportXch& r, TTransaction* transaction) {
    try {
        return Write("UPDATE tvqa_report SET Name = ?, Description = ?, Caption = ?, ReportStruct = ? "
                     "WHERE Report_ID = ?",
                     {&r.Name, &r.Description, &r.Caption, &r.ReportStruct, r.ID}) > 0;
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
    TakeText(source.Name, "数据源", false);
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

// QVEnumReport and QVEnumReportList after their prologue: a read, repeated once after a lost
// connection. Without the texts only the list's columns are read.
int ListReports(_QVReportXch* reports, int count, int start, int* out, bool texts) {
    if (!ReportTableExists())
        return 0;
    if (start < 0) {
        QSqlQuery q = Run(QStringLiteral("SELECT COUNT(*) FROM tvqa_report"));
        First(q);
        *out = q.value(0).toInt();
        return 1;
    }
    // Ordered, so that a count and the fill that follows it see the rows alike.
    QSqlQuery q = Run(texts ? QStringLiteral("SELECT Report_ID, Name, Caption, Description, ReportStruct "
                                             "FROM tvqa_report ORDER BY Report_ID")
                            : QStringLiteral("SELECT Report_ID, Name, Caption, Description "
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
        report.ReportStruct = texts ? ColumnText(q, 4) : std::string();
        ++*out;
    }
    if (q.lastError().isValid())
        throw ESqlFailure(q.lastError());
    return 1;
}

// QVEnumReport and QVEnumReportList, with or without the texts.
int EnumReports(_QVReportXch* reports, int count, int start, int* out, bool texts) {
    return Guarded<int>(kDesignSource, __LINE__, [=] {
        if (!out || (start >= 0 && count > 0 && !reports)) {
            NVError(kBadArguments, kDesignSource, __LINE__);
            return 0;
        }
        if (!Prologue(kDesignSource))
            return 0;
        return Read([=] { return ListReports(reports, count, start, out, texts); });
    });
}

// QVReadReport after its prologue: a read, repeated once after a lost connection.
int ReadReport(_QVReportXch& report) {
    if (!ReportTableExists())
        return 2;
    std::string* columns[] = {&report.Name, &report.Caption, &report.Description, &report.ReportStruct};
    return ReadReportRow(
               "SELECT Name, Caption, Description, ReportStruct FROM tvqa_report WHERE Report_ID = ?",
               report.ID, 4, [&](int column, std::string_view text) { columns[column]->assign(text); }, true)
               ? 1
               : 2;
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
        _QVReportXch& r = *report;
        TakeReport(r);
        if (!Prologue(kDesignSource))
            return 0;
        RefuseNulWhereCut(r);
        if (!Read(ReportTableExists))
            CreateReportTable();
        // A new report, or one whose row has gone meanwhile, is inserted under a new identifier.
        if (r.ID < 0 || !UpdateReport(r, nullptr))
            r.ID = InsertReport(r);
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
        _QVReportXch& r = *report;
        TakeReport(r);
        // What the caller loaded; each is compared with the stored one as the catalogue keeps texts.
        const _QVReportXch none;
        const _QVReportXch& given = loaded ? *loaded : none;
        const std::string* seen[] = {&given.Name, &given.Caption, &given.Description, &given.ReportStruct};
        if (!Prologue(kDesignSource))
            return 0;
        RefuseNulWhereCut(r);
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
                if (!StoredIsSame(r.ID, seen))
                    return 2; // changed or deleted by another program since; rolled back
            } catch (const ESqlFailure& failure) {
                transaction.End();
                WriteFailed(failure, "保存", true);
            }
            UpdateReport(r, &transaction);
            transaction.Commit("保存");
        }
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
    return EnumReports(reports, count, start, out, true);
}

int QVEnumReportList(_QVReportXch* reports, int count, int start, int* out) {
    return EnumReports(reports, count, start, out, false);
}

int QVReadReport(_QVReportXch* report) {
    return Guarded<int>(kDesignSource, __LINE__, [report] {
        if (!report) {
            NVError(kBadArguments, kDesignSource, __LINE__);
            return 0;
        }
        if (!Prologue(kDesignSource))
            return 0;
        // Read aside: a failure leaves the caller's record as it was.
        _QVReportXch read;
        read.ID = report->ID;
        const int found = Read([&read] { return ReadReport(read); });
        if (found == 1)
            *report = std::move(read);
        GDmdADO().CloseConnection();
        return found;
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
        TakeText(source.Name, "数据源", false);
        if (!Prologue(kPrintSource))
            return nullptr;
        RowSource* rows = Read([&source] { return OpenObject(source, kPrintSource, false); });
        if (rows)
            PinDriverLibrary();
        return rows;
    });
}
