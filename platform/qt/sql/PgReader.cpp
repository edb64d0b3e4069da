// PostgreSQL through libpq: a cursor declared over the text in a read-only transaction, fetched
// in batches, every call sent asynchronously and waited for without blocking.

#include "platform/qt/sql/SqlReader.h"

#include "platform/qt/sql/PgLoad.h"
#include "platform/qt/sql/PgSizedSelect.h"
#include "platform/qt/sql/SqlLexer.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QTime>

#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace SqlReading {
namespace {

struct PgResult {
    PGresult* r = nullptr;
    PgResult() = default;
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;
    ~PgResult() { Reset(); }
    void Reset(PGresult* next = nullptr) {
        if (r)
            PQclear(r);
        r = next;
    }
};

// The value type Qt gives a column of a PostgreSQL type, by the type's oid.
QMetaType::Type PgMetaType(Oid type) {
    switch (type) {
    case 16:
        return QMetaType::Bool;
    case 20:
        return QMetaType::LongLong;
    case 21:
    case 23:
    case 26:
        return QMetaType::Int;
    case 700:
    case 701:
    case 1700:
        return QMetaType::Double;
    case 1082:
        return QMetaType::QDate;
    case 1083:
    case 1266:
        return QMetaType::QTime;
    case 1114:
    case 1184:
        return QMetaType::QDateTime;
    case 17:
        return QMetaType::QByteArray;
    default:
        return QMetaType::QString;
    }
}

// The calls given up on, each counted against its server (see ServerName): a server that stops
// answering holds only its own loads, never those of another. Cancels sent that have not
// returned hold a thread each, which a stopped server keeps; the sessions of loads given up on
// (their connection is closed, but a call that ignores its cancel runs on until it returns, and
// only then does the server end the session) count until the server no longer lists them. On
// the thread that opens the loads, but for the cancels' own threads.
struct GivenUpSession {
    std::string server;
    int pid;
};
std::mutex gGivenUpMutex;
std::vector<GivenUpSession>& GivenUpSessions() {
    static auto* sessions = new std::vector<GivenUpSession>;
    return *sessions;
}
std::map<std::string, int>& CancelsRunning() {
    static auto* running = new std::map<std::string, int>;
    return *running;
}

// The server as the connection names it (its host or socket directory, and port): what names it
// until it has said where it is.
std::string ConnectionServer(PGconn* conn) {
    const char* host = PQhost(conn);
    const char* port = PQport(conn);
    return std::string(host ? host : "") + ":" + (port ? port : "");
}

struct PgReader : SqlRowSource::Impl {
    static constexpr auto kEndWait = std::chrono::seconds(QVLimits::PgEndWaitSeconds);
    static constexpr auto kCancelWait = std::chrono::seconds(QVLimits::PgCancelWaitSeconds);

    QSqlDatabase db;
    PGconn* conn = nullptr;
    std::vector<QMetaType::Type> metaTypes;
    std::deque<PgResult> batch; // the rows of the last FETCH not read yet, one result each, the current first
    std::shared_ptr<std::atomic<bool>> cancelDone;         // the last cancel request has been delivered
    Clock::time_point giveUpAt = Clock::time_point::max(); // for the call a cancel was sent for
    bool inTransaction = false;
    bool ran = false;    // the text reached the server
    bool done = false;   // the cursor is exhausted
    bool broken = false; // a call never came back: the connection is unusable
    bool finishing = false;
    bool cancelSentOnce = false; // the load was given up on: its session goes with it
    std::string sqlState;
    std::string server; // the server the calls given up on count against (ServerName)
    // Single-row mode reads a FETCH row by row and can drop the rows past the bytes left.
    PgLoad load{{1, false, true}};

    PgReader(const QSqlDatabase& connection, const SqlReadOptions& o) : Impl(o), db(connection) {}
    ~PgReader() override {
        Finish();
        // A connection given up on is closed at once: its socket is shut already, so closing it
        // waits for nothing, and the server ends the session at its next interrupt check.
        if (broken && conn && db.isOpen() && CurrentConnection() == conn)
            db.close();
    }

    PGconn* CurrentConnection() const { return SqlRowSource::PgConnection(db); }

    static std::string Trimmed(const char* message) {
        std::string s = message ? message : "";
        while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
            s.pop_back();
        return s;
    }

    // From a thread of its own: libpq waits for the server to close the request's connection,
    // which a stopped server never does.
    // A call that has not answered by giveUp (after its cancel) gives the connection up.
    void SendCancel(Clock::time_point giveUp) {
        giveUpAt = giveUp;
        auto delivered = std::make_shared<std::atomic<bool>>(false);
        cancelDone = delivered;
        cancelSentOnce = true;
        PGcancel* cancel = PQgetCancel(conn);
        if (!cancel) {
            delivered->store(true);
            return;
        }
        auto count = [](const std::string& at, int change) {
            const std::lock_guard<std::mutex> lock(gGivenUpMutex);
            if ((CancelsRunning()[at] += change) == 0)
                CancelsRunning().erase(at);
        };
        count(server, 1);
        if (!StartDetached([cancel, delivered, count, at = server] {
                char buffer[256];
                PQcancel(cancel, buffer, sizeof buffer);
                PQfreeCancel(cancel);
                delivered->store(true);
                count(at, -1);
            })) {
            // No cancel can be sent: counted back, and the connection given up at once.
            PQfreeCancel(cancel);
            count(server, -1);
            delivered->store(true);
            giveUpAt = Clock::now();
        }
    }

    // Gives up a connection whose server does not answer: its socket is shut, so libpq reads
    // it as closed and the server, when it runs again, ends the session and its transaction.
    void Abandon(std::string& why, const char* reason) {
        why = reason;
        broken = true;
        if (const int pid = PQbackendPID(conn)) {
            const std::lock_guard<std::mutex> lock(gGivenUpMutex);
            GivenUpSessions().push_back({server, pid});
        }
        shutdown(PQsocket(conn), SHUT_RDWR);
        PQconsumeInput(conn);
    }

    // Waits for every result of the call just sent, answering the reader meanwhile; the last
    // result in out, unless take (given each result first) keeps it. False with the reason when
    // the call failed. A cancel it had to send has reached the server when it returns, so that
    // it cannot stop the next call; one that does not within the wait gives the connection up.
    bool Await(PgResult& out, std::string& why, const std::function<bool(PGresult*)>& take = {}) {
        why.clear();
        sqlState.clear();
        cancelDone.reset();
        giveUpAt = Clock::time_point::max();
        const Clock::time_point sent = Clock::now();
        for (;;) {
            while (PQisBusy(conn)) {
                pollfd p{PQsocket(conn), POLLIN, 0};
                poll(&p, 1, 40);
                if (!PQconsumeInput(conn)) {
                    why = Trimmed(PQerrorMessage(conn));
                    broken = true;
                    return false;
                }
                const Clock::time_point now = Clock::now();
                if (finishing) {
                    // Ending the read (ROLLBACK, DISCARD ALL) is bounded too: a cancel after
                    // kEndWait, the connection given up after twice that.
                    if (answerWhileEnding)
                        Answer();
                    if (!cancelDone && now - sent > kEndWait)
                        SendCancel(sent + 2 * kEndWait);
                } else if (cancelDone) {
                    Answer();
                } else if (!Tick()) {
                    SendCancel(now + kCancelWait);
                }
                if (now > giveUpAt) {
                    Abandon(why, "数据库服务器没有响应，连接已断开");
                    return false;
                }
            }
            PGresult* r = PQgetResult(conn);
            if (!r)
                break;
            const ExecStatusType status = PQresultStatus(r);
            if ((status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE) && why.empty()) {
                why = Trimmed(PQresultErrorMessage(r));
                const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
                sqlState = state ? state : "";
                if (why.empty())
                    why = "数据库服务器返回了错误";
            }
            if (!take || !take(r))
                out.Reset(r);
        }
        while (cancelDone && !cancelDone->load()) {
            if (Clock::now() > giveUpAt) {
                Abandon(why, "数据库服务器没有响应，连接已断开");
                return false;
            }
            if (answerWhileEnding || !finishing)
                Answer();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (sqlState == "57014" && !cancelled) // the server's own statement timeout
            timedOut = true;
        return why.empty();
    }

    bool Run(const std::string& sql, PgResult& out, std::string& why,
             const std::vector<const char*>& values = {}, const std::vector<int>& lengths = {},
             const std::vector<int>& formats = {}) {
        if (broken) {
            why = "数据库连接已不可用";
            return false;
        }
        if (!finishing)
            RestartDeadline();
        if (!PQsendQueryParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                               lengths.data(), formats.data(), 0)) {
            why = Trimmed(PQerrorMessage(conn));
            return false;
        }
        return Await(out, why);
    }
    bool Run(const std::string& sql, std::string& why) {
        PgResult ignored;
        return Run(sql, ignored, why);
    }

    // The server this connection reaches, as it names itself: the address it reports for the
    // connection (inet_server_addr) and its port, or over a Unix socket the socket's directory as
    // the connection names it and the port; asked once per connection (kept on the driver like the
    // server's facts). Two connections to one server by the same route count together, whatever
    // their connection strings say. False with why when it could not be asked.
    bool ServerName(std::string& why) {
        static const char* const kProperty = "qv_pg_server_name";
        const std::string connection = std::to_string(reinterpret_cast<std::uintptr_t>(conn)) + ":" +
                                       std::to_string(PQbackendPID(conn)) + "\n";
        QSqlDriver* driver = db.driver();
        const QByteArray kept = driver ? driver->property(kProperty).toByteArray() : QByteArray();
        if (kept.startsWith(QByteArray::fromStdString(connection))) {
            server = kept.mid(static_cast<qsizetype>(connection.size())).toStdString();
            return true;
        }
        server = ConnectionServer(conn);
        PgResult r;
        if (!Run("SELECT pg_catalog.host(pg_catalog.inet_server_addr()), pg_catalog.current_setting('port')",
                 r, why) ||
            !r.r || PQntuples(r.r) != 1 || PQnfields(r.r) != 2)
            return false;
        const char* host = PQhost(conn);
        server =
            (PQgetisnull(r.r, 0, 0) ? std::string("local ") + (host ? host : "") : PQgetvalue(r.r, 0, 0)) +
            ":" + PQgetvalue(r.r, 0, 1);
        if (driver)
            driver->setProperty(kProperty, QByteArray::fromStdString(connection + server));
        return true;
    }

    // Calls given up on that still run on this server: the cancels not returned, and the given-up
    // sessions it still lists.
    int Held() {
        std::string pids;
        {
            const std::lock_guard<std::mutex> lock(gGivenUpMutex);
            for (const GivenUpSession& s : GivenUpSessions())
                if (s.server == server)
                    pids += (pids.empty() ? "{" : ",") + std::to_string(s.pid);
        }
        PgResult listed;
        std::string why;
        std::vector<int> running;
        const bool asked = !pids.empty() && [&] {
            pids += "}";
            const std::vector<const char*> values{pids.c_str()};
            return Run("SELECT pid FROM pg_catalog.pg_stat_activity WHERE pid OPERATOR(pg_catalog.=) "
                       "ANY ($1::pg_catalog.int4[])",
                       listed, why, values, {0}, {0}) &&
                   listed.r;
        }();
        for (int row = 0; asked && row < PQntuples(listed.r); ++row)
            running.push_back(std::atoi(PQgetvalue(listed.r, row, 0)));
        const std::lock_guard<std::mutex> lock(gGivenUpMutex);
        std::vector<GivenUpSession>& sessions = GivenUpSessions();
        if (asked)
            sessions.erase(std::remove_if(sessions.begin(), sessions.end(),
                                          [&](const GivenUpSession& s) {
                                              return s.server == server &&
                                                     std::find(running.begin(), running.end(), s.pid) ==
                                                         running.end();
                                          }),
                           sessions.end());
        const auto cancels = CancelsRunning().find(server);
        return static_cast<int>(std::count_if(sessions.begin(), sessions.end(),
                                              [&](const GivenUpSession& s) { return s.server == server; })) +
               (cancels == CancelsRunning().end() ? 0 : cancels->second);
    }

    void Open(const std::string& sql, const std::vector<Variant>& params) {
        if (!(conn = CurrentConnection()) || PQstatus(conn) != CONNECTION_OK) {
            Fail(kNotOpen);
            return;
        }
        if (PQtransactionStatus(conn) != PQTRANS_IDLE) {
            Fail(kInTransaction);
            return;
        }
        StartClock();
        server = ConnectionServer(conn);
        if (std::string why; !ServerName(why)) {
            Fail(std::string(kDatabaseRefused) + why);
            return;
        }
        if (const std::string refusal = HeldCallsRefusal(Held()); !refusal.empty()) {
            Fail(refusal);
            return;
        }
        std::string why;
        // One statement through the native connection, its rows as texts (NULL as an empty text).
        const SqlRowSource::PgAsk ask = [this](const std::string& statement,
                                               std::vector<std::vector<std::string>>& rows,
                                               std::string& reason) {
            PgResult r;
            if (!Run(statement, r, reason))
                return false;
            rows.clear();
            const int columns = r.r ? PQnfields(r.r) : 0;
            for (int row = 0; r.r && row < PQntuples(r.r); ++row) {
                std::vector<std::string>& cells = rows.emplace_back();
                for (int column = 0; column < columns; ++column)
                    cells.emplace_back(PQgetvalue(r.r, row, column),
                                       static_cast<size_t>(PQgetlength(r.r, row, column)));
            }
            return true;
        };
        if (options.refusePrivilegedLogin) {
            const std::string refusal = SqlRowSource::CheckPgLogin(ask, options);
            if (!refusal.empty()) {
                Fail(refusal);
                return;
            }
        }
        // The text as this server's lexer reads it: no function that report SQL may not call,
        // neither by the tree nor by what the server resolves for it (each "?" a parameter of
        // unknown type, as sent below).
        const char* scs = PQparameterStatus(conn, "standard_conforming_strings");
        const bool standardStrings = !scs || std::strcmp(scs, "off") != 0;
        if (const std::string refusal = PlaceholderRefusal(sql, standardStrings, params.size());
            !refusal.empty()) {
            Fail(refusal);
            return;
        }
        if (const std::string refusal = CheckPgResolved(ask, sql, standardStrings, options.timeoutSeconds);
            !refusal.empty()) {
            Fail(refusal);
            return;
        }
        if (!Run("BEGIN READ ONLY", why)) {
            Fail(std::string(kDatabaseRefused) + why);
            return;
        }
        inTransaction = true;
        const std::string ms = std::to_string(
            static_cast<long long>(options.timeoutSeconds > 0 ? options.timeoutSeconds : 1) * 1000);
        const std::vector<const char*> settings{ms.c_str(), load.Marker().c_str()};
        PgResult ignored;
        // From version 14 the server looks for a vanished client every second while a statement
        // runs, so a killed program's statement ends within seconds, not at its time limit; per
        // load, as DISCARD ALL resets it.
        std::string setConfig =
            "SELECT pg_catalog.set_config('statement_timeout', $1, true), "
            "pg_catalog.set_config('DateStyle', 'ISO', true), pg_catalog.set_config('bytea_output', 'hex', "
            "true), "
            "pg_catalog.set_config('extra_float_digits', '3', true), pg_catalog.set_config('work_mem', '" +
            std::to_string(QVLimits::PgWorkMemKB) +
            "kB', true), "
            "pg_catalog.set_config('" +
            std::string(SqlLexer::kPgRowMarker) + "', $2, true)";
        if (PQserverVersion(conn) >= 140000)
            setConfig += ", pg_catalog.set_config('client_connection_check_interval', '1000', true)";
        if (!Run(setConfig, ignored, why, settings, {0, 0}, {0, 0})) {
            Fail(std::string(kDatabaseRefused) + why);
            return;
        }

        // The parameters as texts (bytes in binary), NULL as a null pointer.
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size());
        std::vector<int> lengths(params.size()), formats(params.size());
        for (size_t i = 0; i < params.size(); ++i) {
            const QVariant v = BindValue(params[i], false);
            if (v.isNull()) {
                values[i] = nullptr;
                continue;
            }
            if (v.typeId() == QMetaType::QByteArray) {
                const QByteArray b = v.toByteArray();
                texts[i].assign(b.constData(), static_cast<size_t>(b.size()));
                formats[i] = 1;
            } else if (v.typeId() == QMetaType::Bool) {
                texts[i] = v.toBool() ? "true" : "false";
            } else if (v.typeId() == QMetaType::Double) {
                texts[i] = QString::number(v.toDouble(), 'g', 17).toStdString();
            } else if (v.typeId() == QMetaType::QDateTime) {
                texts[i] = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
            } else {
                texts[i] = Utf8(v.toString());
            }
            values[i] = texts[i].c_str();
            lengths[i] = static_cast<int>(texts[i].size());
        }
        // One statement by the protocol itself; a cursor takes a SELECT or VALUES alone. The text
        // the check parsed, byte for byte.
        ran = true;
        const std::string text = SqlLexer::PgParsedText(sql, standardStrings);
        if (!Run(PgLoad::Declare(text), ignored, why, values, lengths, formats)) {
            Fail(std::string(kDatabaseRefused) + why);
            return;
        }
        if (!PQsendDescribePortal(conn, PgLoad::kCursor)) {
            Fail(std::string(kDatabaseRefused) + Trimmed(PQerrorMessage(conn)));
            return;
        }
        PgResult description;
        if (!Await(description, why) || !description.r) {
            Fail(std::string(kDatabaseRefused) + why);
            return;
        }
        const int n = PQnfields(description.r);
        std::vector<SqlLexer::CellMeasure> measures;
        for (int i = 0; i < n; ++i) {
            measures.push_back(SqlLexer::PgCellMeasure(PQftype(description.r, i)));
            names.emplace_back(PQfname(description.r, i));
            metaTypes.push_back(PgMetaType(PQftype(description.r, i)));
            types.push_back(SqlRowSource::FieldTypeFromMetaType(metaTypes.back()));
        }
        // That cursor only described the rows (it never ran); they come through the program's
        // query around the text, which measures each row on the server and refuses there, before
        // sending it, one larger than a row may be or than the load could take.
        if (n > 0) {
            std::string sized;
            const char* encoding = PQparameterStatus(conn, "server_encoding");
            const bool utf8Server = !encoding || std::strcmp(encoding, "UTF8") == 0;
            if (const std::string refusal =
                    load.Sized(text, standardStrings, utf8Server, measures, bytes, false, sized);
                !refusal.empty()) {
                Fail(refusal);
                return;
            }
            if (!Run(PgLoad::Close(), why) ||
                !Run(PgLoad::Declare(sized), ignored, why, values, lengths, formats)) {
                Fail(std::string(kDatabaseRefused) + why);
                return;
            }
        }
        active = true;
    }

    // What the load counts for a row: the bytes of each cell as the server sent it, at least
    // LoadBytes::CellBytes (NULL too); and the bytes of its largest cell.
    static std::int64_t RowBytes(const PGresult* r, int row, std::int64_t* largest = nullptr) {
        std::int64_t size = 0;
        for (int i = 0, n = PQnfields(r); i < n; ++i) {
            const std::int64_t cell = PQgetisnull(r, row, i) ? 0 : PQgetlength(r, row, i);
            size += LoadBytes::CellBytes(cell);
            if (largest)
                *largest = std::max(*largest, cell);
        }
        return size;
    }

    // One FETCH, its rows taken one by one (single-row mode): the batch never holds more than
    // the bytes the load may still take and one row more. Past them the rest of the FETCH is
    // read and dropped (a cancel would wait for the server to finish sending a row anyway, and
    // could meet the next statement), no further batch is asked for, and the load's count ends
    // the read on the rows held.
    bool FetchBatch(std::string& why) {
        if (broken) {
            why = "数据库连接已不可用";
            return false;
        }
        RestartDeadline();
        const std::string sql = load.Fetch(options.maxRows - rows + 1, bytes.Left());
        if (!PQsendQueryParams(conn, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0)) {
            why = Trimmed(PQerrorMessage(conn));
            return false;
        }
        PQsetSingleRowMode(conn);
        const std::int64_t room = bytes.Left();
        std::int64_t held = 0;
        bool full = false;
        PgResult last;
        const bool ok = Await(last, why, [&](PGresult* r) {
            if (PQresultStatus(r) != PGRES_SINGLE_TUPLE)
                return false;
            if (full) {
                PQclear(r);
                return true;
            }
            const std::int64_t size = RowBytes(r, 0);
            load.Saw(size);
            held += size;
            batch.emplace_back().Reset(r);
            full = held > room;
            return true;
        });
        if (full)
            done = true;
        return ok;
    }

    bool Fetch() override {
        // The row read goes: a batch holds only the rows not read yet.
        if (!batch.empty())
            batch.pop_front();
        if (!batch.empty())
            return TakeCurrentRow();
        if (done) {
            onRow = false;
            return true;
        }
        std::string why;
        if (!FetchBatch(why)) {
            const std::string oversized = load.Refusal(why, bytes);
            Fail(oversized.empty() ? std::string(kDatabaseRefused) + why : oversized);
            return false;
        }
        if (!CheckResident())
            return false;
        if (batch.empty()) {
            done = true;
            onRow = false;
            return true;
        }
        return TakeCurrentRow();
    }

    // Counts the current row's cells before any is copied.
    bool TakeCurrentRow() {
        std::int64_t largest = 0;
        const std::int64_t size = RowBytes(batch.front().r, 0, &largest);
        onRow = TakeRow(size, largest, PQnfields(batch.front().r));
        return onRow;
    }

    bool Cell(int index, Variant& out) override {
        const PGresult* row = batch.front().r;
        if (PQgetisnull(row, 0, index)) {
            out = Variant::null();
            return true;
        }
        const char* text = PQgetvalue(row, 0, index);
        const int length = PQgetlength(row, 0, index);
        if (metaTypes[static_cast<size_t>(index)] == QMetaType::QString &&
            types[static_cast<size_t>(index)] == ftString) {
            // A text as the server sent it (UTF-8): one copy of a large cell, not three.
            out = Variant(std::string(text, static_cast<size_t>(length)));
            return true;
        }
        QVariant value;
        switch (metaTypes[static_cast<size_t>(index)]) {
        case QMetaType::Bool:
            value = QVariant(text[0] == 't');
            break;
        case QMetaType::LongLong:
            value = QVariant(static_cast<qlonglong>(std::strtoll(text, nullptr, 10)));
            break;
        case QMetaType::Int: {
            const long long v = std::strtoll(text, nullptr, 10);
            value = v >= INT_MIN && v <= INT_MAX ? QVariant(static_cast<int>(v))
                                                 : QVariant(static_cast<qlonglong>(v));
            break;
        }
        case QMetaType::Double:
            value = QVariant(QByteArray(text, length).toDouble());
            break;
        case QMetaType::QByteArray: {
            size_t size = 0;
            unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size);
            if (bytes) {
                value =
                    QVariant(QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size)));
                PQfreemem(bytes);
            }
            break;
        }
        default:
            // Dates and times as the server writes them (ISO), read by the field's type.
            value = QVariant(QString::fromUtf8(text, length));
            break;
        }
        out = SqlRowSource::ToVariant(value, types[static_cast<size_t>(index)]);
        return true;
    }

    void Finish() override {
        batch.clear();
        if (!conn || broken || finishing)
            return;
        finishing = true;
        std::string why;
        // A rollback or reset that fails leaves what the text did on the session: the
        // connection is given up instead, and the server ends the session with it.
        if (inTransaction) {
            if (!Run("ROLLBACK", why) && !broken)
                Abandon(why, "");
            inTransaction = false;
        }
        if (ran && options.resetSession && !broken) {
            // Session state the text may have left (advisory locks, settings, prepared
            // statements) goes; the connection keeps speaking UTF-8.
            if (!Run("DISCARD ALL", why))
                Abandon(why, "");
            else
                PQsetClientEncoding(conn, "UTF8");
            ran = false;
        }
        // A load given up on (its time limit, here or on the server, the reader's stop), or any
        // with closeSession, closes its session: the server
        // ends the backend and lets go of all it held (its memory, its caches).
        if ((options.closeSession || ((cancelSentOnce || timedOut || cancelled) && options.resetSession)) &&
            !broken && db.isOpen() && CurrentConnection() == conn) {
            db.close();
            conn = nullptr;
        }
        finishing = false;
    }
};

} // namespace

std::unique_ptr<SqlRowSource::Impl> OpenPgReader(const QSqlDatabase& db, const std::string& sql,
                                                 const std::vector<Variant>& params,
                                                 const SqlReadOptions& options) {
    auto reader = std::make_unique<PgReader>(db, options);
    reader->Open(sql, params);
    return reader;
}

} // namespace SqlReading

pg_conn* SqlRowSource::PgConnection(const QSqlDatabase& db) {
    QSqlDriver* driver = db.driver();
    const QVariant handle = driver ? driver->handle() : QVariant();
    if (!handle.isValid() ||
        (std::strcmp(handle.typeName(), "PGconn*") != 0 && std::strcmp(handle.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn* const*>(handle.constData());
}
