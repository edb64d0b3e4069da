// Reads 1,000,000 rows of (integer, text, numeric, timestamptz) from a throw-away PostgreSQL
// server with SqlRowSource, every value of every row as a report does, natively (libpq) and
// through psqlODBC, against QSqlQuery (forward only) on the same connections; then, on the server
// alone, FETCH through a cursor over the text against FETCH through the sized select that the
// row source reads through (SqlLexer::PgSizedSelect, which measures each row on the server).
// Each figure is the median of three runs, the sides of a comparison interleaved. And what the
// server's analysis of a text costs each load (a temporary view of it, the query of what it
// resolved, in a transaction rolled back): a small report's load with SqlRowSource against the
// same text read with QSqlQuery, and the analysis alone through libpq, medians of interleaved
// samples. Parts can be named on the command line (native, odbc, server, analysis); none named
// runs all four.
#include "bench/BenchTime.h"
#include "platform/Limits.h"
#include "platform/SqlRowSource.h"
#include "platform/qt/sql/PgResolved.h"
#include "platform/qt/sql/PgSizedSelect.h"
#include "platform/tests/PgServerProcess.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using bench::Median;
using bench::Seconds;

constexpr int kRows = 1000000;
constexpr int kRuns = 3;
constexpr const char* kText = "SELECT * FROM load_rows";
// The columns of load_rows the server gives a fixed width, as both readers learn them: id
// (integer) and ts (timestamptz); name (text) and amount (numeric) are measured by their text.
const std::vector<SqlLexer::CellMeasure> kMeasures = {
    SqlLexer::CellMeasure::Size, SqlLexer::CellMeasure::Text, SqlLexer::CellMeasure::Text,
    SqlLexer::CellMeasure::Size};
constexpr const char* kNative = "pgload-native";
constexpr const char* kOdbc = "pgload-odbc";

// Seconds and ratios to four digits, counts and rates whole.
void Print(const char* name, double value) {
    std::printf(value < 1000 ? "%s: %.4g\n" : "%s: %.0f\n", name, value);
}

// What both readers of a side saw, to check that they read the same rows: the rows, the sum of
// the ids, the bytes of the names and the values that came as Null.
struct Tally {
    long long rows = 0, ids = 0, nameBytes = 0, nulls = 0;
    bool operator==(const Tally& o) const {
        return rows == o.rows && ids == o.ids && nameBytes == o.nameBytes && nulls == o.nulls;
    }
};

bool Exec(const QSqlDatabase& db, const char* sql) {
    QSqlQuery q(db);
    if (q.exec(QString::fromUtf8(sql)))
        return true;
    std::fprintf(stderr, "%s: %s\n", sql, q.lastError().text().toUtf8().constData());
    return false;
}

// Ids 1..kRows, names of 32 bytes, amounts of two decimals, one timestamp a minute; frozen and
// analysed, so that no read sets hint bits for the ones after it.
bool MakeTable(const QSqlDatabase& db) {
    return Exec(db, "CREATE TABLE load_rows (id integer, name text, amount numeric, ts timestamptz)") &&
           Exec(db, ("INSERT INTO load_rows SELECT i, md5(i::text), round((i::bigint * 7919 % 1000000) / "
                     "100.0, 2), "
                     "timestamptz '2024-01-01 00:00:00+00' + i * interval '1 minute' "
                     "FROM generate_series(1, " +
                     std::to_string(kRows) + ") AS i")
                        .c_str()) &&
           Exec(db, "VACUUM (FREEZE, ANALYZE) load_rows");
}

// The report's read: SqlRowSource to the end, every value of every row taken.
bool ReadWithSource(const QSqlDatabase& db, Tally& tally) {
    SqlRowSource src(db, kText);
    if (!src.IsActive() || !src.First()) {
        std::fprintf(stderr, "SqlRowSource: %s\n", src.LastError().c_str());
        return false;
    }
    tally = {};
    const int columns = src.FieldCount();
    Variant v;
    while (!src.Eof()) {
        ++tally.rows;
        for (int i = 0; i < columns; ++i) {
            if (!src.Value(i, v)) {
                std::fprintf(stderr, "SqlRowSource: %s\n", src.LastError().c_str());
                return false;
            }
            if (v.isNull())
                ++tally.nulls;
            else if (i == 0)
                tally.ids += v.asInt();
            else if (i == 1)
                tally.nameBytes += static_cast<long long>(v.textData() ? v.textData()->size() : 0);
        }
        if (!src.Next()) {
            std::fprintf(stderr, "SqlRowSource: %s\n", src.LastError().c_str());
            return false;
        }
    }
    return true;
}

// The peer: Qt's own query, forward only, every value taken.
bool ReadWithQuery(const QSqlDatabase& db, Tally& tally) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QString::fromUtf8(kText))) {
        std::fprintf(stderr, "QSqlQuery: %s\n", q.lastError().text().toUtf8().constData());
        return false;
    }
    tally = {};
    while (q.next()) {
        ++tally.rows;
        for (int i = 0; i < 4; ++i) {
            const QVariant v = q.value(i);
            if (v.isNull())
                ++tally.nulls;
            else if (i == 0)
                tally.ids += v.toInt();
            else if (i == 1)
                tally.nameBytes += v.toString().toUtf8().size();
        }
    }
    if (q.lastError().isValid()) {
        std::fprintf(stderr, "QSqlQuery: %s\n", q.lastError().text().toUtf8().constData());
        return false;
    }
    return true;
}

// Medians of the row source's and the query's seconds on one connection, runs interleaved;
// false when a read failed or the two read different rows.
bool CompareOnConnection(const QSqlDatabase& db, const char* what, double& source, double& query) {
    std::vector<double> sourceRuns, queryRuns;
    Tally bySource, byQuery;
    for (int run = 0; run < kRuns; ++run) {
        Clock::time_point start = Clock::now();
        if (!ReadWithSource(db, bySource))
            return false;
        sourceRuns.push_back(Seconds(start));
        start = Clock::now();
        if (!ReadWithQuery(db, byQuery))
            return false;
        queryRuns.push_back(Seconds(start));
        if (!(bySource == byQuery) || bySource.rows != kRows) {
            std::fprintf(
                stderr,
                "%s: the readers disagree: rows %lld and %lld, ids %lld and %lld, name bytes %lld and "
                "%lld, nulls %lld and %lld\n",
                what, bySource.rows, byQuery.rows, bySource.ids, byQuery.ids, bySource.nameBytes,
                byQuery.nameBytes, bySource.nulls, byQuery.nulls);
            return false;
        }
    }
    source = Median(sourceRuns);
    query = Median(queryRuns);
    return true;
}

// One libpq connection of its own whose statements the server logs with their durations, so that
// the time of its FETCHes on the server can be read back from the server's log.
class LoggedSession {
public:
    explicit LoggedSession(const PgServer& server) : log_(server.SocketDir() + "/server.log") {
        const std::string info = "host=" + server.SocketDir() + " port=" + std::to_string(server.Port()) +
                                 " dbname=postgres user=" + PgServer::kUser;
        conn_ = PQconnectdb(info.c_str());
    }
    ~LoggedSession() { PQfinish(conn_); }
    LoggedSession(const LoggedSession&) = delete;
    LoggedSession& operator=(const LoggedSession&) = delete;

    bool Open() {
        if (PQstatus(conn_) != CONNECTION_OK) {
            std::fprintf(stderr, "libpq: %s", PQerrorMessage(conn_));
            return false;
        }
        tag_ = "[" + std::to_string(PQbackendPID(conn_)) + "]";
        return Run("SET log_min_duration_statement = 0");
    }

    bool Run(const std::string& sql, long long* rows = nullptr) {
        PGresult* r = PQexec(conn_, sql.c_str());
        const ExecStatusType status = PQresultStatus(r);
        const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        if (!ok)
            std::fprintf(stderr, "%s: %s", sql.substr(0, 60).c_str(), PQresultErrorMessage(r));
        if (rows)
            *rows = PQntuples(r);
        PQclear(r);
        return ok;
    }

    // Reads a cursor over select to its end in batches of 1,000 rows, as the row source does,
    // in a read-only transaction that is rolled back; before runs first. The client's seconds
    // in wall, the server's own (its logged FETCH durations) in server.
    bool ReadCursor(const std::string& select, const std::string& before, double& wall, double& server) {
        std::ifstream probe(log_, std::ios::ate | std::ios::binary);
        const std::streamoff from = probe ? static_cast<std::streamoff>(probe.tellg()) : 0;
        if (!Run("BEGIN READ ONLY") || (!before.empty() && !Run(before)) ||
            !Run("DECLARE bench_rows NO SCROLL CURSOR FOR " + select))
            return false;
        const Clock::time_point start = Clock::now();
        long long rows = 0, total = 0;
        do {
            if (!Run("FETCH FORWARD 1000 FROM bench_rows", &rows))
                return false;
            total += rows;
        } while (rows > 0);
        wall = Seconds(start);
        if (!Run("ROLLBACK"))
            return false;
        if (total != kRows) {
            std::fprintf(stderr, "the cursor gave %lld rows, not %d\n", total, kRows);
            return false;
        }
        server = LoggedFetchSeconds(from);
        return server > 0;
    }

private:
    // The durations the server logged for this session's FETCHes past a place in its log.
    double LoggedFetchSeconds(std::streamoff from) const {
        std::ifstream in(log_, std::ios::binary);
        in.seekg(from);
        double ms = 0;
        for (std::string line; std::getline(in, line);) {
            const size_t at = line.find("duration: ");
            if (line.find(tag_) == std::string::npos || at == std::string::npos ||
                line.find("statement: FETCH") == std::string::npos)
                continue;
            ms += std::strtod(line.c_str() + at + 10, nullptr);
        }
        return ms / 1000;
    }

    std::string log_;
    std::string tag_;
    PGconn* conn_ = nullptr;
};

// FETCH on the server through a plain cursor over the text, against the sized select the
// native reader declares and the one the ODBC reader declares (which keeps the load's running
// total in a setting too); runs interleaved.
bool CompareOnServer(const PgServer& server) {
    LoggedSession session(server);
    if (!session.Open())
        return false;
    const std::int64_t rowLimit = std::min(QVLimits::MaxRowBytes, QVLimits::DefaultMaxBytesPerLoad);
    std::string sized, sizedLoad;
    if (const std::string why = SqlLexer::PgSizedSelect(kText, true, true, kMeasures, rowLimit, 0, sized);
        !why.empty()) {
        std::fprintf(stderr, "PgSizedSelect: %s\n", why.c_str());
        return false;
    }
    if (const std::string why = SqlLexer::PgSizedSelect(kText, true, true, kMeasures, rowLimit,
                                                        QVLimits::DefaultMaxBytesPerLoad, sizedLoad);
        !why.empty()) {
        std::fprintf(stderr, "PgSizedSelect: %s\n", why.c_str());
        return false;
    }
    const std::string resetTotal =
        std::string("SELECT pg_catalog.set_config('") + SqlLexer::kPgLoadBytes + "', '0', true)";
    struct Side {
        std::string select, before;
        std::vector<double> wall, server;
    };
    Side sides[] = {{kText, "", {}, {}}, {sized, "", {}, {}}, {sizedLoad, resetTotal, {}, {}}};
    for (int run = 0; run < kRuns; ++run)
        for (Side& side : sides) {
            double wall = 0, onServer = 0;
            if (!session.ReadCursor(side.select, side.before, wall, onServer))
                return false;
            side.wall.push_back(wall);
            side.server.push_back(onServer);
        }
    const double plain = Median(sides[0].server), measured = Median(sides[1].server),
                 measuredLoad = Median(sides[2].server);
    Print("pg_plain_cursor_server_seconds", plain);
    Print("pg_measured_rows_server_seconds", measured);
    Print("pg_measured_rows_server_ratio", measured / plain);
    Print("pg_measured_load_rows_server_seconds", measuredLoad);
    Print("pg_measured_load_rows_server_ratio", measuredLoad / plain);
    Print("pg_plain_cursor_fetch_seconds", Median(sides[0].wall));
    Print("pg_measured_rows_fetch_ratio", Median(sides[1].wall) / Median(sides[0].wall));
    return true;
}

// One side's figures, prefixed with its name (pg_native_..., pg_odbc_...).
void PrintSide(const std::string& side, double source, double query) {
    Print(("pg_" + side + "_seconds").c_str(), source);
    Print(("pg_" + side + "_rows_per_second").c_str(), kRows / source);
    Print(("pg_" + side + "_qsqlquery_seconds").c_str(), query);
    Print(("pg_" + side + "_ratio_vs_qsqlquery").c_str(), source / query);
}

// The comparison through psqlODBC; true, with a line on stderr, when the driver is missing.
bool CompareOverOdbc(const PgServer& server) {
    if (!PgOdbcDriverInstalled()) {
        std::fprintf(stderr,
                     "bench_pgload: ODBC skipped: the PostgreSQL ODBC driver (odbc-postgresql) is not "
                     "installed\n");
        return true;
    }
    if (!QSqlDatabase::isDriverAvailable("QODBC")) {
        std::fprintf(stderr, "bench_pgload: ODBC skipped: the QODBC driver of QtSql is not available\n");
        return true;
    }
    QSqlDatabase odbc = QSqlDatabase::addDatabase("QODBC", kOdbc);
    odbc.setDatabaseName(QString::fromStdString(
        "DRIVER={PostgreSQL Unicode};Servername=" + server.SocketDir() +
        ";Port=" + std::to_string(server.Port()) + ";Database=postgres;UID=" + PgServer::kUser + ";"));
    if (!odbc.open()) {
        std::fprintf(stderr, "cannot connect through ODBC: %s\n",
                     odbc.lastError().text().toUtf8().constData());
        return false;
    }
    double source = 0, query = 0;
    const bool ok = CompareOnConnection(odbc, "odbc", source, query);
    if (ok)
        PrintSide("odbc", source, query);
    odbc.close();
    return ok;
}

} // namespace

// A small report (a join, a grouping, an order) loaded whole, each load as a report makes it,
// against the plain read of the same text, and the server's analysis of the text alone.
bool MeasureAnalysis(const PgServer& server, const QSqlDatabase& db) {
    const char* const kReport =
        "SELECT c.name, count(o.id) AS n, sum(o.amount) AS total, max(o.placed) FROM bench_customers c "
        "LEFT JOIN bench_orders o ON o.customer_id = c.id AND o.status = 'paid' WHERE c.city LIKE 'P%' "
        "GROUP BY c.name ORDER BY total DESC NULLS LAST";
    if (!Exec(db, "CREATE TABLE bench_customers (id integer, name text, city text)") ||
        !Exec(db, "INSERT INTO bench_customers SELECT g, 'name ' || g, CASE WHEN g % 2 = 0 THEN 'Paris' "
                  "ELSE 'Lima' END FROM generate_series(1, 20) g") ||
        !Exec(db, "CREATE TABLE bench_orders (id integer, customer_id integer, amount numeric, placed "
                  "timestamptz, status text)") ||
        !Exec(db, "INSERT INTO bench_orders SELECT g, 1 + g % 20, g * 1.5, now(), CASE WHEN g % 3 = 0 THEN "
                  "'paid' ELSE 'open' END FROM generate_series(1, 200) g") ||
        !Exec(db, "ANALYZE bench_customers, bench_orders"))
        return false;
    const std::string info = "host=" + server.SocketDir() + " port=" + std::to_string(server.Port()) +
                             " dbname=postgres user=" + PgServer::kUser;
    PGconn* conn = PQconnectdb(info.c_str());
    std::vector<std::string> statements = PgResolved::Statements("SELECT 1", 30);
    statements[1] = SqlRowSource::PgAnalysisStatement(kReport);
    statements.insert(statements.begin(), "BEGIN READ WRITE");
    statements.push_back("ROLLBACK");
    auto analyse = [&] {
        for (const std::string& sql : statements) {
            PGresult* r = PQexec(conn, sql.c_str());
            const ExecStatusType status = PQresultStatus(r);
            PQclear(r);
            if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
                std::fprintf(stderr, "analysis: %s", PQerrorMessage(conn));
                return false;
            }
        }
        return true;
    };
    constexpr int kSamples = 200;
    std::vector<double> loads, plains, analyses;
    bool ok = PQstatus(conn) == CONNECTION_OK;
    for (int i = 0; ok && i < kSamples; ++i) {
        Clock::time_point start = Clock::now();
        {
            SqlRowSource src(db, kReport);
            ok = src.IsActive() && src.First();
            for (; ok && !src.Eof(); ok = src.Next())
                for (int c = 0; c < src.FieldCount(); ++c) {
                    Variant v;
                    src.Value(c, v);
                }
            if (!ok)
                std::fprintf(stderr, "SqlRowSource: %s\n", src.LastError().c_str());
        }
        loads.push_back(Seconds(start));
        start = Clock::now();
        {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            ok = ok && q.exec(QString::fromUtf8(kReport));
            while (ok && q.next())
                for (int c = 0; c < 4; ++c)
                    q.value(c);
        }
        plains.push_back(Seconds(start));
        start = Clock::now();
        ok = ok && analyse();
        analyses.push_back(Seconds(start));
    }
    PQfinish(conn);
    if (!ok)
        return false;
    Print("pg_small_report_load_ms", Median(loads) * 1000);
    Print("pg_small_report_plain_ms", Median(plains) * 1000);
    Print("pg_small_report_load_vs_plain", Median(loads) / Median(plains));
    Print("pg_analysis_ms", Median(analyses) * 1000);
    Print("pg_analysis_share_of_load", Median(analyses) / Median(loads));
    return true;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList named = app.arguments().mid(1);
    auto part = [&named](const char* name) { return named.isEmpty() || named.contains(QLatin1String(name)); };
    if (!QSqlDatabase::isDriverAvailable("QPSQL")) {
        std::fprintf(stderr, "bench_pgload: skipped: the QPSQL driver of QtSql is not available\n");
        return 0;
    }
    PgServer server;
    std::string error;
    bool notInstalled = false;
    if (!server.Start(error, &notInstalled)) {
        std::fprintf(stderr, "bench_pgload: %s%s\n", notInstalled ? "skipped: " : "", error.c_str());
        return notInstalled ? 0 : 1;
    }
    bool ok = true;
    {
        QSqlDatabase native = QSqlDatabase::addDatabase("QPSQL", kNative);
        native.setHostName(QString::fromStdString(server.SocketDir()));
        native.setPort(server.Port());
        native.setUserName(PgServer::kUser);
        native.setDatabaseName("postgres");
        ok = native.open();
        if (!ok)
            std::fprintf(stderr, "cannot connect: %s\n", native.lastError().text().toUtf8().constData());
        ok = ok && MakeTable(native);
        if (ok)
            Print("pg_rows", kRows);
        double source = 0, query = 0;
        if (ok && part("native") && (ok = CompareOnConnection(native, "native", source, query)))
            PrintSide("native", source, query);
        ok = ok && (!part("odbc") || CompareOverOdbc(server));
        ok = ok && (!part("server") || CompareOnServer(server));
        ok = ok && (!part("analysis") || MeasureAnalysis(server, native));
        native.close();
    }
    for (const char* name : {kNative, kOdbc})
        if (QSqlDatabase::contains(name))
            QSqlDatabase::removeDatabase(name);
    return ok ? 0 : 1;
}
