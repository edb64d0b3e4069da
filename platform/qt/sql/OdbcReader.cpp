// ODBC through the driver manager, on the connection's own handle. A call that may wait for the
// server runs on a worker thread; the reader's thread meanwhile answers its handler and cancels
// the statement (SQLCancel) when its time is up or the reader gives up. On PostgreSQL the text
// is read through a cursor in a read-only transaction, in batches, as on libpq; elsewhere in a
// transaction that is rolled back, and the connection is closed after the load.

#include "platform/qt/sql/SqlReader.h"

#include "platform/qt/sql/PgLoad.h"
#include "platform/qt/sql/PgSizedSelect.h"
#include "platform/qt/sql/SqlLexer.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QTime>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>

namespace SqlReading {
namespace {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "ODBC's wide characters are UTF-16");

const char* const kNoCancel = "数据库服务器没有响应取消请求";
const char* const kBroken = "数据库连接已不可用";

// How long ending a load (closing the cursor, ROLLBACK, DISCARD ALL) may take per statement.
constexpr int kEndSeconds = QVLimits::OdbcEndSeconds;
// How long a cancelled call may take to return before the connection is given up.
constexpr auto kCancelGrace = std::chrono::seconds(QVLimits::OdbcCancelGraceSeconds);

QString FromWide(const SQLWCHAR* text, std::size_t length) {
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), static_cast<qsizetype>(length));
}

// The diagnostic records of a handle after a failed call: their texts, and the first SQLSTATE.
std::string OdbcDiagnostics(SQLSMALLINT type, SQLHANDLE handle, std::string* sqlState = nullptr) {
    std::string out;
    for (SQLSMALLINT record = 1; record <= 8; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR message[1024];
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRecW(type, handle, record, state, &native, message,
                                            static_cast<SQLSMALLINT>(std::size(message)), &length);
        if (!SQL_SUCCEEDED(rc))
            break;
        if (record == 1 && sqlState)
            *sqlState = Utf8(FromWide(state, 5));
        const std::string text =
            Utf8(FromWide(message,
                          std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)),
                                                std::size(message) - 1))
                     .trimmed());
        if (!text.empty())
            out += (out.empty() ? "" : "；") + text;
    }
    return out;
}

// One thread that runs a reader's calls, one at a time. A call that does not come back, not
// even after a cancel, keeps the thread and what the call holds (Abandon).
class OdbcWorker {
public:
    OdbcWorker() : shared(std::make_shared<Shared>()) {
        if (SqlRowSource::RefuseThreadForTests && SqlRowSource::RefuseThreadForTests())
            return;
        try {
            thread = std::thread(Loop, shared);
        } catch (const std::system_error&) {
        }
    }
    ~OdbcWorker() {
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->quit = true;
        }
        shared->changed.notify_all();
        if (thread.joinable())
            thread.join();
    }
    // False when the system could not start the thread: no call can be posted.
    bool Started() const { return thread.joinable(); }
    OdbcWorker(const OdbcWorker&) = delete;
    OdbcWorker& operator=(const OdbcWorker&) = delete;

    void Post(std::function<void()> job) {
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->job = std::move(job);
            shared->busy = true;
        }
        shared->changed.notify_all();
    }
    // True when the call posted last has returned.
    bool Wait(std::chrono::milliseconds interval) {
        std::unique_lock<std::mutex> lock(shared->mutex);
        return shared->changed.wait_for(lock, interval, [this] { return !shared->busy; });
    }
    void Abandon() {
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->quit = true; // it ends if its call ever returns
        }
        thread.detach();
    }
    // Whether the call posted last has returned, asked after the worker was abandoned too.
    std::function<bool()> Returned() const {
        return [s = shared] {
            std::lock_guard<std::mutex> lock(s->mutex);
            return !s->busy;
        };
    }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::function<void()> job;
        bool busy = false;
        bool quit = false;
    };
    static void Loop(std::shared_ptr<Shared> s) {
        std::unique_lock<std::mutex> lock(s->mutex);
        for (;;) {
            s->changed.wait(lock, [&s] { return s->quit || s->job; });
            if (s->quit)
                return;
            std::function<void()> job = std::move(s->job);
            s->job = nullptr;
            lock.unlock();
            job();
            lock.lock();
            s->busy = false;
            s->changed.notify_all();
        }
    }

    std::shared_ptr<Shared> shared;
    std::thread thread;
};

// The value type Qt's ODBC driver gives a column of an SQL type.
QMetaType::Type OdbcMetaType(SQLSMALLINT type, bool isUnsigned) {
    switch (type) {
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return QMetaType::Double;
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIT:
        return isUnsigned ? QMetaType::UInt : QMetaType::Int;
    case SQL_TINYINT:
        return QMetaType::UInt;
    case SQL_BIGINT:
        return isUnsigned ? QMetaType::ULongLong : QMetaType::LongLong;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return QMetaType::QByteArray;
    case SQL_DATE:
    case SQL_TYPE_DATE:
        return QMetaType::QDate;
    case SQL_TIME:
    case SQL_TYPE_TIME:
        return QMetaType::QTime;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
        return QMetaType::QDateTime;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_GUID:
        return QMetaType::QString;
    default:
        return QMetaType::QByteArray;
    }
}

// Connections a load gave up on (a cancelled call that did not return within the grace): used
// no more, and closed only once the call and every cancel on them have returned, so that no call
// meets a connection freed under it. By connection name; on the thread that opens the loads.
// Each keeps a reference of its own to the connection, let go only when it is closed: the last
// reference closes a connection (SQLDisconnect, which waits for the call to return), and at the
// program's end Qt lets go of every connection it keeps; one still held is left to the process's
// end. The list itself is never destroyed, for the same reason.
struct GivenUpConnection {
    QString name;
    std::string server; // the server its call runs on (OdbcReader::serverName)
    std::function<bool()> returned;
    QSqlDatabase* held;
};
std::mutex gGivenUpMutex;
std::vector<GivenUpConnection>& GivenUpList() {
    static auto* list = new std::vector<GivenUpConnection>;
    return *list;
}

struct OdbcReader : SqlRowSource::Impl {
    QSqlDatabase db;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SqlServerKind server = SqlServerKind::Other;
    std::unique_ptr<OdbcWorker> worker = std::make_unique<OdbcWorker>();
    std::vector<QMetaType::Type> metaTypes;
    std::vector<SqlLexer::CellMeasure> measures; // PostgreSQL: how the server measures each column
    std::vector<QVariant> cells;                 // the current row
    std::vector<std::string> params;             // texts bound to the statement, kept while it runs
    std::vector<SQLLEN> indicators;
    // The cancels sent for the statement, each from a thread of its own (SQLCancel may wait for
    // a server that does not answer): how many have not returned yet.
    struct Cancels {
        std::mutex mutex;
        std::condition_variable returned;
        int running = 0;
    };
    std::shared_ptr<Cancels> cancels = std::make_shared<Cancels>();
    bool cancelSentOnce = false; // a cancel was sent during this load
    std::string sqlState;
    // The server its calls given up on count against: on PostgreSQL the address it reports for
    // the session and its port (over a Unix socket the host the driver names and the port), as
    // natively; elsewhere the server the driver names.
    std::string serverName;
    std::string savedEncoding;   // PostgreSQL: the client encoding the driver set, put back after DISCARD ALL
    bool inTransaction = false;  // PostgreSQL: BEGIN READ ONLY sent
    bool standardStrings = true; // PostgreSQL: the session's standard_conforming_strings
    bool manualCommit = false;   // elsewhere: autocommit turned off for the load
    bool ran = false;            // the text reached the server
    bool resultOpen = false;     // the statement holds rows to fetch
    bool done = false;           // PostgreSQL: the cursor is exhausted
    bool broken = false;         // a call never came back: the connection is given up
    bool finishing = false;
    std::int64_t batchRows = 0; // PostgreSQL: rows the last FETCH has given
    // The driver holds a FETCH whole before the first row is read: batches start at one row and
    // grow only while the bytes one FETCH may bring would hold them at the widest row read so far.
    PgLoad load{{1, true, false}};

    OdbcReader(const QSqlDatabase& connection, const SqlReadOptions& o) : Impl(o), db(connection) {}
    ~OdbcReader() override {
        Finish();
        if (broken)
            worker->Abandon();
    }

    // The connection was closed under the reader: its statements went with it.
    bool ConnectionGone() {
        if (db.isOpen()) {
            const QVariant handle = db.driver()->handle();
            if (handle.isValid() && *static_cast<SQLHDBC const*>(handle.constData()) == dbc)
                return false;
        }
        stmt = SQL_NULL_HSTMT;
        return true;
    }

    // True when every cancel sent has returned, waiting for them until then.
    bool CancelsReturned(Clock::time_point until) {
        std::unique_lock<std::mutex> lock(cancels->mutex);
        return cancels->returned.wait_until(lock, until, [this] { return cancels->running == 0; });
    }

    // Frees the statement, unless a call or a cancel that never came back still holds it.
    void FreeStatement() {
        if (stmt && !broken && CancelsReturned(Clock::now() + kCancelGrace))
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        stmt = SQL_NULL_HSTMT;
    }

    // A call or a cancel did not return within the grace: the connection is given up (see
    // GivenUpConnection), and the next load opens another.
    void GiveUp() {
        broken = true;
        deadline = Clock::time_point::max();
        auto calls = worker->Returned();
        const std::shared_ptr<Cancels> sent = cancels;
        const std::lock_guard<std::mutex> lock(gGivenUpMutex);
        GivenUpList().push_back({db.connectionName(), serverName,
                                 [calls, sent] {
                                     const std::lock_guard<std::mutex> cancelLock(sent->mutex);
                                     return sent->running == 0 && calls();
                                 },
                                 new QSqlDatabase(db)});
    }

    // False when no thread could be started for it (counted back: nothing was sent).
    bool SendCancel() {
        {
            const std::lock_guard<std::mutex> lock(cancels->mutex);
            ++cancels->running;
        }
        cancelSentOnce = true;
        auto cancelReturned = [](const std::shared_ptr<Cancels>& c) {
            {
                const std::lock_guard<std::mutex> lock(c->mutex);
                --c->running;
            }
            c->returned.notify_all();
        };
        if (StartDetached([handle = stmt, c = cancels, cancelReturned] {
                SQLCancel(handle);
                cancelReturned(c);
            }))
            return true;
        cancelReturned(cancels);
        return false;
    }

    // Runs call on the worker, answering the reader meanwhile; the statement is cancelled when it
    // runs past seconds or the reader gives up. False with the reason when the call failed.
    bool Await(const std::function<SQLRETURN()>& call, int seconds, std::string& why) {
        why.clear();
        sqlState.clear();
        if (broken) {
            why = kBroken;
            return false;
        }
        struct Result {
            SQLRETURN rc = SQL_ERROR;
            std::string diagnostics;
            std::string state;
        };
        auto result = std::make_shared<Result>();
        const SQLHSTMT handle = stmt;
        const SQLHDBC connection = dbc;
        worker->Post([call, result, handle, connection] {
            result->rc = call();
            if (!SQL_SUCCEEDED(result->rc) && result->rc != SQL_NO_DATA) {
                result->diagnostics = OdbcDiagnostics(SQL_HANDLE_STMT, handle, &result->state);
                if (result->diagnostics.empty())
                    result->diagnostics = OdbcDiagnostics(SQL_HANDLE_DBC, connection, &result->state);
            }
        });
        // The statement's own time: the reader's time between rows does not count.
        deadline = Clock::now() + std::chrono::seconds(seconds > 0 ? seconds : 1);
        bool cancelSent = false;
        Clock::time_point cancelAt;
        while (!worker->Wait(std::chrono::milliseconds(40))) {
            const Clock::time_point now = Clock::now();
            if (!cancelSent) {
                const bool late = now >= deadline;
                if (late || (!finishing && !Tick())) {
                    if (late && !finishing && !cancelled)
                        timedOut = true;
                    cancelSent = true;
                    cancelAt = now;
                    if (!SendCancel()) {
                        // The call cannot be stopped: the connection is given up at once.
                        GiveUp();
                        why = kNoCancel;
                        return false;
                    }
                }
            } else if (now - cancelAt > kCancelGrace) {
                GiveUp();
                why = kNoCancel;
                return false;
            }
        }
        // The next statement on the handle starts only once the cancel sent for this one has
        // returned (the server has it then), so that it cannot stop that statement instead.
        while (cancelSent && !CancelsReturned(Clock::now() + std::chrono::milliseconds(40))) {
            if (Clock::now() - cancelAt > kCancelGrace) {
                GiveUp();
                why = kNoCancel;
                return false;
            }
            if (!finishing || answerWhileEnding)
                Answer();
        }
        deadline = Clock::time_point::max();
        if (SQL_SUCCEEDED(result->rc) || result->rc == SQL_NO_DATA)
            return true;
        sqlState = result->state;
        why = result->diagnostics.empty() ? std::string("数据库返回了错误") : result->diagnostics;
        // The server's statement timeout, or the driver's query timeout.
        if ((sqlState == "57014" || sqlState == "HYT00") && !cancelled && !finishing)
            timedOut = true;
        return false;
    }

    // Runs one statement on the reader's handle, its earlier rows dropped.
    bool Exec(const std::string& sql, int seconds, std::string& why) {
        resultOpen = false;
        const SQLHSTMT handle = stmt;
        auto text =
            std::make_shared<QString>(QString::fromUtf8(sql.data(), static_cast<qsizetype>(sql.size())));
        if (!Await(
                [handle, text] {
                    SQLFreeStmt(handle, SQL_CLOSE);
                    return SQLExecDirectW(
                        handle, const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(text->utf16())),
                        static_cast<SQLINTEGER>(text->size()));
                },
                seconds, why))
            return false;
        SQLSMALLINT columns = 0;
        resultOpen = SQL_SUCCEEDED(SQLNumResultCols(stmt, &columns)) && columns > 0;
        return true;
    }

    // A statement's answer as texts, for the login check and the settings.
    bool Ask(const std::string& sql, std::vector<std::vector<std::string>>& rows, std::string& why) {
        rows.clear();
        if (!Exec(sql, options.timeoutSeconds, why))
            return false;
        if (!resultOpen)
            return true;
        SQLSMALLINT columns = 0;
        SQLNumResultCols(stmt, &columns);
        while (SQL_SUCCEEDED(SQLFetch(stmt))) {
            std::vector<std::string>& row = rows.emplace_back();
            for (SQLUSMALLINT c = 1; c <= columns; ++c) {
                SQLWCHAR buffer[512];
                SQLLEN length = 0;
                const SQLRETURN rc = SQLGetData(stmt, c, SQL_C_WCHAR, buffer, sizeof buffer, &length);
                row.push_back(
                    SQL_SUCCEEDED(rc) && length > 0
                        ? Utf8(FromWide(buffer, std::min<std::size_t>(static_cast<std::size_t>(length) / 2,
                                                                      std::size(buffer) - 1)))
                        : std::string());
            }
        }
        SQLFreeStmt(stmt, SQL_CLOSE);
        resultOpen = false;
        return true;
    }

    void Open(const std::string& sql, const std::vector<Variant>& values) {
        if (!worker->Started()) {
            Fail("无法启动读取数据的线程，读取被拒绝");
            return;
        }
        if (OdbcGivenUp(db)) {
            Fail(kBroken);
            return;
        }
        const QVariant handle = db.driver()->handle();
        if (!handle.isValid() ||
            (std::strcmp(handle.typeName(), "void*") != 0 &&
             std::strcmp(handle.typeName(), "SQLHANDLE") != 0) ||
            !(dbc = *static_cast<SQLHDBC const*>(handle.constData()))) {
            Fail(kNotOpen);
            return;
        }
        auto info = [this](SQLUSMALLINT what) {
            SQLWCHAR name[256] = {};
            SQLSMALLINT length = 0;
            if (!SQL_SUCCEEDED(SQLGetInfoW(dbc, what, name, sizeof name, &length)))
                return std::string();
            return Utf8(FromWide(
                name, std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)) / 2,
                                            std::size(name) - 1)));
        };
        const std::string dbms = info(SQL_DBMS_NAME);
        server = SqlRowSource::ServerKind(dbms);
        serverName = dbms + " " + info(SQL_SERVER_NAME);
        if (server != SqlServerKind::PostgreSql) {
            if (const std::string refusal = HeldCallsRefusal(OdbcHeld(serverName)); !refusal.empty()) {
                Fail(refusal);
                return;
            }
        }
        SQLULEN autocommit = SQL_AUTOCOMMIT_ON;
        if (SQL_SUCCEEDED(SQLGetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr)) &&
            autocommit != SQL_AUTOCOMMIT_ON) {
            Fail(kInTransaction); // the connection's own transaction is open
            return;
        }
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) {
            stmt = SQL_NULL_HSTMT;
            Fail(std::string(kDatabaseRefused) + OdbcDiagnostics(SQL_HANDLE_DBC, dbc));
            return;
        }
        // The text goes to the server as it was checked: no escape clauses rewritten.
        SQLSetStmtAttr(stmt, SQL_ATTR_NOSCAN, reinterpret_cast<SQLPOINTER>(SQL_NOSCAN_ON), 0);
        SQLSetStmtAttr(
            stmt, SQL_ATTR_QUERY_TIMEOUT,
            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(std::max(options.timeoutSeconds, 1))), 0);
        // The login is judged before the text reaches the server, by the check the native path
        // runs; its statements go on this handle before any parameter is bound to it.
        if (server == SqlServerKind::PostgreSql && options.refusePrivilegedLogin) {
            const std::string refusal = SqlRowSource::CheckPgLogin(
                [this](const std::string& statement, std::vector<std::vector<std::string>>& rows,
                       std::string& reason) { return Ask(statement, rows, reason); },
                options);
            if (!refusal.empty()) {
                Fail(refusal);
                return;
            }
        }
        // How this session reads strings, which the check reads the text by.
        PgServerFacts facts;
        if (server == SqlServerKind::PostgreSql) {
            std::vector<std::vector<std::string>> session;
            std::string why;
            if (!Ask("SELECT pg_catalog.pg_backend_pid(), "
                     "pg_catalog.current_setting('standard_conforming_strings'), "
                     "pg_catalog.host(pg_catalog.inet_server_addr()), pg_catalog.current_setting('port')",
                     session, why) ||
                session.empty() || session[0].size() < 4) {
                Fail(std::string(kDatabaseRefused) + why);
                return;
            }
            serverName = (session[0][2].empty() ? "local " + info(SQL_SERVER_NAME) : session[0][2]) + ":" +
                         session[0][3];
            if (const std::string refusal = HeldCallsRefusal(OdbcHeld(serverName)); !refusal.empty()) {
                Fail(refusal);
                return;
            }
            facts.standardStrings = session[0][1] != "off";
            standardStrings = facts.standardStrings;
        }
        if (server == SqlServerKind::PostgreSql) {
            // The driver puts a parameter at every "?" it finds outside literals, names and
            // comments (the check below holds its reading to the server's).
            if (const std::string refusal = PlaceholderRefusal(sql, facts.standardStrings, values.size());
                !refusal.empty()) {
                Fail(refusal);
                return;
            }
        }
        if (const std::string refusal = SqlRowSource::CheckSelect(sql, server, &facts); !refusal.empty()) {
            Fail(refusal);
            return;
        }
        if (!BindParams(values, server == SqlServerKind::PostgreSql))
            return;
        if (server == SqlServerKind::PostgreSql)
            OpenPg(sql);
        else
            OpenOther(sql);
    }

    // The parameters by position, as texts (bytes as binary), NULL as the null indicator. asText
    // (PostgreSQL): every one a text of unknown type, bytes in hex, as libpq sends them: of any
    // other SQL type the driver writes a cast after the parameter ($1::int4, '1.5'::float8,
    // $1::bytea) that the login's search path could resolve to a type of the database's own, and
    // the server types each as the text around it asks, as the check has it analysed.
    bool BindParams(const std::vector<Variant>& values, bool asText) {
        params.assign(values.size(), std::string());
        indicators.assign(values.size(), 0);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const QVariant v = BindValue(values[i], false);
            SQLSMALLINT cType = SQL_C_WCHAR, sqlType = SQL_WVARCHAR;
            if (v.isNull()) {
                indicators[i] = SQL_NULL_DATA;
            } else if (v.typeId() == QMetaType::QByteArray && asText) {
                const QString hex = QStringLiteral("\\x") + QString::fromLatin1(v.toByteArray().toHex());
                params[i].assign(reinterpret_cast<const char*>(hex.utf16()),
                                 static_cast<std::size_t>(hex.size()) * sizeof(char16_t));
            } else if (v.typeId() == QMetaType::QByteArray) {
                const QByteArray b = v.toByteArray();
                params[i].assign(b.constData(), static_cast<std::size_t>(b.size()));
                cType = SQL_C_BINARY;
                sqlType = SQL_VARBINARY;
            } else {
                QString text;
                if (v.typeId() == QMetaType::Bool)
                    text = v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
                else if (v.typeId() == QMetaType::Double)
                    text = QString::number(v.toDouble(), 'g', 17);
                else if (v.typeId() == QMetaType::QDateTime)
                    text = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
                else
                    text = v.toString();
                if (asText)
                    ; // SQL_WVARCHAR: of unknown type
                else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::Bool)
                    sqlType = SQL_INTEGER;
                else if (v.typeId() == QMetaType::Double)
                    sqlType = SQL_DOUBLE;
                else if (v.typeId() == QMetaType::QDateTime)
                    sqlType = SQL_TYPE_TIMESTAMP;
                params[i].assign(reinterpret_cast<const char*>(text.utf16()),
                                 static_cast<std::size_t>(text.size()) * sizeof(char16_t));
            }
            if (!indicators[i])
                indicators[i] = static_cast<SQLLEN>(params[i].size());
            const SQLRETURN rc =
                SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, cType, sqlType,
                                 std::max<SQLULEN>(params[i].size(), 1), 0, params[i].data(),
                                 static_cast<SQLLEN>(params[i].size()), &indicators[i]);
            if (!SQL_SUCCEEDED(rc)) {
                Fail(std::string(kDatabaseRefused) + OdbcDiagnostics(SQL_HANDLE_STMT, stmt));
                return false;
            }
        }
        return true;
    }

    void OpenPg(const std::string& sql) {
        std::string why;
        std::vector<std::vector<std::string>> rows;
        // What the server resolves for the text, each parameter of unknown type (BindParams).
        if (const std::string refusal = CheckPgResolved(
                [this](const std::string& statement, std::vector<std::vector<std::string>>& answer,
                       std::string& reason) { return Ask(statement, answer, reason); },
                sql, standardStrings, options.timeoutSeconds);
            !refusal.empty()) {
            Fail(refusal);
            return;
        }
        if (!Ask("BEGIN READ ONLY", rows, why)) {
            Fail(std::string(kDatabaseRefused) + why);
            return;
        }
        inTransaction = true;
        // From version 14 the server looks for a vanished client every second while a statement
        // runs, so a killed program's statement ends within seconds, not at its time limit.
        const std::string ms =
            std::to_string(static_cast<long long>(std::max(options.timeoutSeconds, 1)) * 1000);
        if (!Ask("SELECT pg_catalog.current_setting('client_encoding'), "
                 "pg_catalog.set_config('statement_timeout', '" +
                     ms +
                     "', true), pg_catalog.current_setting('standard_conforming_strings'), "
                     "pg_catalog.set_config('" +
                     SqlLexer::kPgLoadBytes +
                     "', '0', true), "
                     "CASE WHEN pg_catalog.current_setting('server_version_num')::pg_catalog.int4 "
                     "OPERATOR(pg_catalog.>=) 140000 THEN "
                     "pg_catalog.set_config('client_connection_check_interval', '1000', true) END, "
                     "pg_catalog.current_setting('server_encoding'), pg_catalog.set_config('" +
                     SqlLexer::kPgRowMarker + "', '" + load.Marker() +
                     "', true), pg_catalog.set_config('work_mem', '" + std::to_string(QVLimits::PgWorkMemKB) +
                     "kB', true)",
                 rows, why)) {
            Fail(std::string(kDatabaseRefused) + why);
            return;
        }
        if (!rows.empty() && !rows[0].empty())
            savedEncoding = rows[0][0];
        const bool standardStrings = rows.empty() || rows[0].size() < 3 || rows[0][2] != "off";
        const bool utf8Server = rows.empty() || rows[0].size() < 6 || rows[0][5] == "UTF8";
        ran = true;
        // A cursor takes a SELECT or VALUES alone; FETCH 0 reads no row but describes them.
        if (!Exec(PgLoad::Declare(sql), options.timeoutSeconds, why) ||
            !Exec(std::string("FETCH FORWARD 0 FROM ") + PgLoad::kCursor, options.timeoutSeconds, why)) {
            Fail(std::string(kDatabaseRefused) + why);
            return;
        }
        Describe();
        SQLFreeStmt(stmt, SQL_CLOSE);
        resultOpen = false;
        // That cursor only described the rows; they come through the program's query around the
        // text, which measures each row on the server and keeps the load's running total there:
        // the server refuses, before sending it, a row larger than a row may be or one that takes
        // the load past its bytes, so the driver, which holds a FETCH whole, never holds more.
        if (!names.empty()) {
            std::string sized;
            if (const std::string refusal =
                    load.Sized(sql, standardStrings, utf8Server, measures, bytes, true, sized);
                !refusal.empty()) {
                Fail(refusal);
                return;
            }
            if (!Exec(PgLoad::Close(), options.timeoutSeconds, why) ||
                !Exec(PgLoad::Declare(sized), options.timeoutSeconds, why)) {
                Fail(std::string(kDatabaseRefused) + why);
                return;
            }
            resultOpen = false;
        }
        active = true;
    }

    void OpenOther(const std::string& sql) {
        SQLUSMALLINT capable = SQL_TC_NONE;
        if (!SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_TXN_CAPABLE, &capable, sizeof capable, nullptr)) ||
            capable == SQL_TC_NONE ||
            !SQL_SUCCEEDED(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                                             reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0))) {
            Fail(kNoReadGuard);
            return;
        }
        manualCommit = true;
        std::string why;
        // Read-only where the server takes it; one that does not starts a fresh transaction.
        if (!Exec("SET TRANSACTION READ ONLY", options.timeoutSeconds, why)) {
            if (broken || cancelled || timedOut) {
                Fail(std::string(kDatabaseRefused) + why);
                return;
            }
            SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
        }
        ran = true;
        if (!Exec(sql, options.timeoutSeconds, why)) {
            Fail(std::string(kDatabaseRefused) + why);
            return;
        }
        Describe();
        active = true;
    }

    void Describe() {
        SQLSMALLINT columns = 0;
        SQLNumResultCols(stmt, &columns);
        for (SQLUSMALLINT c = 1; c <= columns; ++c) {
            SQLWCHAR name[256] = {};
            SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            SQLDescribeColW(stmt, c, name, static_cast<SQLSMALLINT>(std::size(name)), &nameLength, &type,
                            &size, &digits, &nullable);
            SQLLEN isUnsigned = SQL_FALSE;
            SQLColAttribute(stmt, c, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &isUnsigned);
            // The server's own name of the type: char(n) comes as any text type otherwise.
            SQLWCHAR typeName[64] = {};
            SQLSMALLINT typeNameBytes = 0;
            SQLColAttributeW(stmt, c, SQL_DESC_TYPE_NAME, typeName, sizeof typeName, &typeNameBytes, nullptr);
            names.push_back(Utf8(FromWide(
                name, std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(nameLength, 0)),
                                            std::size(name) - 1))));
            metaTypes.push_back(OdbcMetaType(type, isUnsigned == SQL_TRUE));
            types.push_back(SqlRowSource::FieldTypeFromMetaType(metaTypes.back()));
            const QString server = FromWide(
                typeName,
                std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(typeNameBytes, 0)) / 2,
                                      std::size(typeName) - 1));
            const bool padded = server == QLatin1String("char") || server == QLatin1String("bpchar");
            measures.push_back(SqlLexer::PgOdbcCellMeasure(type, padded));
        }
    }

    // Reads the row the statement stands on into cells, each counted in bytes before it is kept;
    // false with the reason on a failure (overLimit set, the reason the limit's message, past the
    // byte limits). Runs on the reader's thread where the driver holds the rows already, else on
    // the worker (the counter is atomic, and the reader's thread waits meanwhile).
    static bool ReadRow(SQLHSTMT handle, const std::vector<QMetaType::Type>& kinds,
                        std::vector<QVariant>& out, LoadBytes& bytes, bool& overLimit, std::string& why) {
        out.assign(kinds.size(), QVariant());
        overLimit = false;
        auto refuse = [&](std::string message) {
            overLimit = true;
            why = std::move(message);
            return false;
        };
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            const SQLUSMALLINT column = static_cast<SQLUSMALLINT>(i + 1);
            SQLLEN length = 0;
            SQLRETURN rc = SQL_SUCCESS;
            QVariant& cell = out[i];
            std::int64_t charged = 0; // what the cell has counted so far
            auto take = [&](std::int64_t n) {
                if (!bytes.Take(n))
                    return false;
                charged += n;
                return true;
            };
            // A value of fixed size into v; true when it is there and counted.
            auto fixed = [&](SQLSMALLINT cType, void* v) {
                rc = SQLGetData(handle, column, cType, v, 0, &length);
                return SQL_SUCCEEDED(rc) && length != SQL_NULL_DATA;
            };
            switch (kinds[i]) {
            case QMetaType::Double: {
                double v = 0;
                if (fixed(SQL_C_DOUBLE, &v))
                    cell = QVariant(v);
                break;
            }
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong: {
                SQLBIGINT v = 0;
                if (fixed(SQL_C_SBIGINT, &v))
                    cell = kinds[i] == QMetaType::Int && v >= INT_MIN && v <= INT_MAX
                               ? QVariant(static_cast<int>(v))
                               : QVariant(static_cast<qlonglong>(v));
                break;
            }
            case QMetaType::QDate: {
                SQL_DATE_STRUCT v{};
                if (fixed(SQL_C_TYPE_DATE, &v))
                    cell = QVariant(QDate(v.year, v.month, v.day));
                break;
            }
            case QMetaType::QTime: {
                SQL_TIME_STRUCT v{};
                if (fixed(SQL_C_TYPE_TIME, &v))
                    cell = QVariant(QTime(v.hour, v.minute, v.second));
                break;
            }
            case QMetaType::QDateTime: {
                SQL_TIMESTAMP_STRUCT v{};
                if (fixed(SQL_C_TYPE_TIMESTAMP, &v))
                    cell = QVariant(
                        QDateTime(QDate(v.year, v.month, v.day),
                                  QTime(v.hour, v.minute, v.second, static_cast<int>(v.fraction / 1000000))));
                break;
            }
            default: {
                // Texts and bytes in parts, to the end: the whole cell counted at its first part
                // where the driver tells its size, else each part, and held to one value's size.
                const bool text = kinds[i] == QMetaType::QString;
                QByteArray data;
                QString textData; // texts straight into their string: one copy of a large cell
                char part[65536];
                bool counted = false;
                for (;;) {
                    rc = SQLGetData(handle, column, text ? SQL_C_WCHAR : SQL_C_BINARY, part, sizeof part,
                                    &length);
                    if (rc == SQL_NO_DATA) {
                        rc = SQL_SUCCESS;
                        break;
                    }
                    if (!SQL_SUCCEEDED(rc) || length == SQL_NULL_DATA)
                        break;
                    // The part holds what fits, less the terminating zero of a text.
                    const std::size_t room = text ? sizeof part - sizeof(SQLWCHAR) : sizeof part;
                    const std::size_t got = length == SQL_NO_TOTAL || static_cast<std::size_t>(length) > room
                                                ? room
                                                : static_cast<std::size_t>(length);
                    if (!counted && length != SQL_NO_TOTAL) {
                        if (!take(length))
                            return refuse(bytes.Why());
                        counted = true;
                        if (text)
                            textData.reserve(static_cast<qsizetype>(length / 2));
                        else
                            data.reserve(static_cast<qsizetype>(length));
                    } else if (!counted) {
                        const std::int64_t held = text ? textData.size() * 2 : data.size();
                        if (held + static_cast<std::int64_t>(got) > QVLimits::MaxTextBytes)
                            return refuse(LoadBytes::ValueTooLargeMessage());
                        if (!take(static_cast<std::int64_t>(got)))
                            return refuse(bytes.Why());
                    }
                    if (text)
                        textData.append(FromWide(reinterpret_cast<const SQLWCHAR*>(part), got / 2));
                    else
                        data.append(part, static_cast<qsizetype>(got));
                    if (rc == SQL_SUCCESS)
                        break;
                }
                if (SQL_SUCCEEDED(rc) && length != SQL_NULL_DATA)
                    cell = text ? QVariant(std::move(textData)) : QVariant(std::move(data));
                break;
            }
            }
            if (!SQL_SUCCEEDED(rc)) {
                why = OdbcDiagnostics(SQL_HANDLE_STMT, handle);
                if (why.empty())
                    why = "数据库返回了错误";
                return false;
            }
            // Every cell counts at least LoadBytes::CellBytes: one of fixed width, NULL, an empty text.
            if (charged < LoadBytes::FixedCellBytes && !take(LoadBytes::FixedCellBytes - charged))
                return refuse(bytes.Why());
        }
        return true;
    }

    bool Fetch() override {
        std::string why;
        for (;;) {
            if (resultOpen) {
                SQLRETURN rc;
                std::vector<QVariant> row;
                bool overLimit = false;
                const std::int64_t before = bytes.Count();
                if (server == SqlServerKind::PostgreSql) {
                    // The batch is in the driver's memory: nothing here waits for the server.
                    rc = SQLFetch(stmt);
                    if (SQL_SUCCEEDED(rc) && !ReadRow(stmt, metaTypes, row, bytes, overLimit, why)) {
                        Fail(overLimit ? why : std::string(kDatabaseRefused) + why);
                        return false;
                    }
                } else {
                    struct Read {
                        SQLRETURN fetched = SQL_ERROR;
                        std::vector<QVariant> row;
                        bool overLimit = false;
                        std::string why;
                    };
                    auto read = std::make_shared<Read>();
                    const SQLHSTMT handle = stmt;
                    const std::vector<QMetaType::Type> kinds = metaTypes;
                    LoadBytes* counter = &bytes;
                    if (!Await(
                            [handle, kinds, read, counter] {
                                read->fetched = SQLFetch(handle);
                                if (SQL_SUCCEEDED(read->fetched) &&
                                    !ReadRow(handle, kinds, read->row, *counter, read->overLimit, read->why))
                                    return SQLRETURN(SQL_ERROR);
                                return read->fetched;
                            },
                            options.timeoutSeconds, why)) {
                        Fail(read->overLimit
                                 ? read->why
                                 : std::string(kDatabaseRefused) + (read->why.empty() ? why : read->why));
                        return false;
                    }
                    rc = read->fetched;
                    row = std::move(read->row);
                }
                if (SQL_SUCCEEDED(rc)) {
                    cells = std::move(row);
                    load.Saw(bytes.Count() - before);
                    ++batchRows;
                    onRow = true;
                    return true;
                }
                if (rc != SQL_NO_DATA) {
                    Fail(std::string(kDatabaseRefused) + OdbcDiagnostics(SQL_HANDLE_STMT, stmt));
                    return false;
                }
                resultOpen = false;
                if (server != SqlServerKind::PostgreSql || batchRows < load.Asked())
                    done = true;
            }
            if (done || server != SqlServerKind::PostgreSql) {
                onRow = false;
                return true;
            }
            batchRows = 0;
            if (!Exec(load.Fetch(std::max<std::int64_t>(options.maxRows - rows + 1, 1), bytes.Left()),
                      options.timeoutSeconds, why)) {
                const std::string oversized = load.Refusal(why, bytes);
                Fail(oversized.empty() ? std::string(kDatabaseRefused) + why : oversized);
                return false;
            }
            if (!CheckResident())
                return false;
            // Rows of no columns (SELECT alone) come as no result to read: the end, not another
            // FETCH.
            if (!resultOpen)
                done = true;
        }
    }

    bool Cell(int index, Variant& out) override {
        out = SqlRowSource::ToVariant(cells[static_cast<std::size_t>(index)],
                                      types[static_cast<std::size_t>(index)]);
        return true;
    }

    void Finish() override {
        cells.clear();
        if (!stmt || broken || finishing || ConnectionGone())
            return;
        finishing = true;
        std::string why;
        bool clean = true;
        // The server may take a cancel it got as the statement it was sent for ended when the
        // next one starts: an ending statement stopped so, after a cancel, runs once more.
        auto end = [&](const std::string& sql) {
            return Exec(sql, kEndSeconds, why) ||
                   (!broken && cancelSentOnce && sqlState == "57014" && Exec(sql, kEndSeconds, why));
        };
        if (inTransaction) {
            // Ends the cursor too.
            clean = end("ROLLBACK");
            inTransaction = false;
        }
        if (manualCommit) {
            const SQLHDBC connection = dbc;
            clean = Await([connection] { return SQLEndTran(SQL_HANDLE_DBC, connection, SQL_ROLLBACK); },
                          kEndSeconds, why) &&
                    clean;
            SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
            manualCommit = false;
        }
        if (ran && options.resetSession) {
            if (server == SqlServerKind::PostgreSql && clean) {
                // Session state the text may have left (advisory locks, settings) goes; the
                // connection keeps the encoding its driver set.
                clean = end("DISCARD ALL");
                if (clean && !savedEncoding.empty() &&
                    savedEncoding.find_first_not_of(
                        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") ==
                        std::string::npos)
                    clean = end("SET client_encoding TO '" + savedEncoding + "'");
            } else {
                clean = false; // no way to reset another server's session: the connection goes
            }
            ran = false;
        }
        resultOpen = false;
        if (broken) {
            finishing = false;
            return; // the worker keeps the statement
        }
        FreeStatement();
        // A load given up on (its time limit, here or on the server, the reader's stop), or any
        // with closeSession, closes its session too: the
        // server ends the backend and lets go of all it held.
        if (!clean || (server == SqlServerKind::PostgreSql && options.closeSession) ||
            ((cancelSentOnce || timedOut || cancelled) && options.resetSession))
            db.close();
        finishing = false;
    }
};

} // namespace

bool OdbcGivenUp(const QSqlDatabase& db) {
    const QString name = db.connectionName();
    std::vector<GivenUpConnection> closable;
    bool givenUp = false;
    {
        const std::lock_guard<std::mutex> lock(gGivenUpMutex);
        std::vector<GivenUpConnection>& list = GivenUpList();
        for (auto it = list.begin(); it != list.end();) {
            if (it->returned()) {
                closable.push_back(std::move(*it));
                it = list.erase(it);
                continue;
            }
            givenUp = givenUp || (it->name == name && !name.isEmpty());
            ++it;
        }
    }
    // Everything on them has returned: closed now, under no lock (closing waits on the driver).
    for (const GivenUpConnection& gone : closable) {
        gone.held->close();
        delete gone.held;
        if (QSqlDatabase::contains(gone.name))
            QSqlDatabase::removeDatabase(gone.name);
    }
    return givenUp;
}

int OdbcHeld(const std::string& server) {
    const std::lock_guard<std::mutex> lock(gGivenUpMutex);
    return static_cast<int>(std::count_if(GivenUpList().begin(), GivenUpList().end(),
                                          [&](const GivenUpConnection& c) { return c.server == server; }));
}

std::unique_ptr<SqlRowSource::Impl> OpenOdbcReader(const QSqlDatabase& db, const std::string& sql,
                                                   const std::vector<Variant>& params,
                                                   const SqlReadOptions& options) {
    auto reader = std::make_unique<OdbcReader>(db, options);
    reader->Open(sql, params);
    return reader;
}

} // namespace SqlReading
