// The SQL row source through ODBC (Debian's odbc-postgresql) against the test PostgreSQL server,
// as an attacker who writes the report's SQL would use it: only one SELECT that reads passes,
// whatever the driver's options; every load ends with nothing left on the connection; endless
// reads stop at their limits, and the reader's stop ends the statement; a login that could reach
// the server's files or the catalogue's own login runs no free SQL. Where the driver is
// installed, a connection that fails is a failure, not a skip.
#include "platform/SqlRowSource.h"

#include "platform/DateTime.h"
#include "platform/RunBudget.h"
#include "platform/tests/PgServer.h"
#include "platform/tests/TimeBounds.h"

#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using qvtest::kAnswerEvery;
using qvtest::kAnswerGapBound;
using qvtest::kCancelAnswer;
using qvtest::TenTimes;

class SqlRowSourceOdbcTest : public PgServerTest {
protected:
    static constexpr const char* kOdbc = "odbc-test";

    void SetUp() override {
        PgServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!PgOdbcDriverInstalled())
            GTEST_SKIP() << "the PostgreSQL ODBC driver (odbc-postgresql) is not installed";
        ASSERT_TRUE(QSqlDatabase::isDriverAvailable("QODBC")) << "the QODBC driver of QtSql is not available";
        if (!Exec("DROP TABLE IF EXISTS calls") ||
            !Exec("CREATE TABLE calls (id integer, Call text, Duration integer)") ||
            !Exec("INSERT INTO calls VALUES (1, 'a', 10), (2, 'b', 20)") ||
            !Exec("DROP SEQUENCE IF EXISTS odbc_seq CASCADE") || !Exec("CREATE SEQUENCE odbc_seq") ||
            !Exec("CREATE OR REPLACE FUNCTION odbc_write() RETURNS integer AS "
                  "'INSERT INTO calls VALUES (9, ''z'', 0); SELECT 1' LANGUAGE sql VOLATILE") ||
            // Report SQL reaches the database's own functions through views.
            !Exec("CREATE OR REPLACE VIEW odbc_next AS SELECT nextval('odbc_seq') AS n") ||
            !Exec("CREATE OR REPLACE VIEW odbc_written AS SELECT odbc_write() AS n"))
            return;
        ASSERT_TRUE(Connect(kOdbc).isOpen());
    }
    void TearDown() override {
        for (const char* name : {kOdbc, "odbc-other"})
            if (QSqlDatabase::contains(name)) {
                QSqlDatabase::database(name, false).close();
                QSqlDatabase::removeDatabase(name);
            }
    }

    // A connection through the ODBC driver with extra driver options; a test failure when it
    // does not open.
    static QSqlDatabase Connect(const char* name, const std::string& driverOptions = "",
                                const std::string& user = PgServer::kUser) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QODBC", name);
        db.setDatabaseName(QString::fromStdString(
            "DRIVER={PostgreSQL Unicode};Servername=" + server_()->SocketDir() + ";Port=" +
            std::to_string(server_()->Port()) + ";Database=postgres;UID=" + user + ";" + driverOptions));
        if (!db.open())
            ADD_FAILURE() << "the PostgreSQL ODBC driver is installed, but the connection fails: "
                          << db.lastError().text().toStdString();
        return db;
    }
    static QSqlDatabase Odbc() { return QSqlDatabase::database(kOdbc, false); }
    // How far a child grows in resident size (bytes) reading sql to its end on a connection of its
    // own under options, keeping every value when keep is set (as the record set does); a test failure unless
    // the load stops with a message holding message.
    static std::int64_t LoadPeakAbove(const QString& connection, const std::string& sql,
                                      const SqlReadOptions& options, const char* message, bool keep = false) {
        // The child starts with the pages of this process, which its peak counts: what the load
        // adds is measured above them.
        const std::int64_t inherited = std::max<std::int64_t>(RunBudget::ResidentBytes(), 0);
        const pid_t child = fork();
        if (child == 0) {
            // Its exit status says whether the load stopped as told.
            QSqlDatabase db = QSqlDatabase::addDatabase("QODBC", "odbc-child");
            db.setDatabaseName(connection);
            if (!db.open())
                _exit(2);
            SqlRowSource src(db, sql, {}, options);
            std::vector<Variant> kept;
            bool read = src.IsActive() && src.First();
            for (; read && !src.Eof(); read = src.Next())
                for (int i = 0; keep && i < src.FieldCount(); ++i)
                    src.Value(i, kept.emplace_back());
            if (read || src.LastError().find(message) == std::string::npos) {
                std::fprintf(stderr, "%s\n", src.LastError().c_str());
                _exit(3);
            }
            _exit(0);
        }
        int status = 0;
        rusage usage{};
        if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status)) {
            ADD_FAILURE() << "the child did not end";
            return -1;
        }
        EXPECT_EQ(WEXITSTATUS(status), 0);
        return static_cast<std::int64_t>(usage.ru_maxrss) * 1024 - inherited;
    }
    static std::string Scalar(const char* sql) {
        QSqlQuery q(Db());
        if (!q.exec(QString::fromUtf8(sql)) || !q.next())
            return "error";
        return q.value(0).toString().toStdString();
    }
    // Reads a source to its end; false when a move failed.
    static bool ReadAll(SqlRowSource& src, int* rows = nullptr) {
        if (!src.IsActive() || !src.First())
            return false;
        int n = 0;
        while (!src.Eof()) {
            ++n;
            if (!src.Next())
                return false;
        }
        if (rows)
            *rows = n;
        return true;
    }
};

TEST_F(SqlRowSourceOdbcTest, ValuesOfEachKindArriveAsThroughTheNativeDriver) {
    SqlRowSource src(Odbc(),
                     "SELECT 42 AS i, 5000000000::bigint AS big, 12.5::numeric AS num, '报表'::text AS txt, "
                     "DATE '2024-02-29' AS d, TIMESTAMP '2024-02-29 18:00:00' AS ts, "
                     "'\\x00ff7a'::bytea AS by, NULL::integer AS nothing, repeat(k.s, 7) AS long "
                     "FROM (SELECT repeat('长', 10000) AS s) k");
    ASSERT_TRUE(src.IsActive()) << src.LastError();
    ASSERT_TRUE(src.First()) << src.LastError();
    const std::vector<std::string> names = {"i", "big", "num", "txt", "d", "ts", "by", "nothing", "long"};
    ASSERT_EQ(src.FieldCount(), static_cast<int>(names.size()));
    for (int i = 0; i < src.FieldCount(); ++i)
        EXPECT_EQ(src.FieldName(i), names[static_cast<size_t>(i)]);
    Variant v;
    ASSERT_TRUE(src.Value(0, v));
    EXPECT_EQ(v.type(), varInteger);
    EXPECT_EQ(v.asInt(), 42);
    ASSERT_TRUE(src.Value(1, v));
    EXPECT_DOUBLE_EQ(v.asDouble(), 5000000000.0);
    ASSERT_TRUE(src.Value(2, v));
    EXPECT_DOUBLE_EQ(v.asDouble(), 12.5);
    ASSERT_TRUE(src.Value(3, v));
    EXPECT_EQ(v.toString(), "报表");
    ASSERT_TRUE(src.Value(4, v));
    EXPECT_EQ(v.type(), varDate);
    EXPECT_DOUBLE_EQ(v.asDate().Val, EncodeDate(2024, 2, 29).Val);
    ASSERT_TRUE(src.Value(5, v));
    EXPECT_DOUBLE_EQ(v.asDate().Val, EncodeDate(2024, 2, 29).Val + 0.75);
    ASSERT_TRUE(src.Value(6, v));
    EXPECT_EQ(v.bytes(), (std::vector<uint8_t>{0x00, 0xff, 0x7a}));
    ASSERT_TRUE(src.Value(7, v));
    EXPECT_EQ(v.type(), varNull);
    ASSERT_TRUE(src.Value(8, v)); // longer than one part of a read
    EXPECT_EQ(v.toString().size(), 70000u * 3);
    EXPECT_TRUE(src.Next());
    EXPECT_TRUE(src.Eof());

    // Parameters bound by position.
    SqlRowSource bound(Odbc(), "SELECT ? + 1, ? || '表', CAST(? AS integer) IS NULL",
                       {Variant(41), Variant("报"), Variant::null()});
    ASSERT_TRUE(bound.First()) << bound.LastError();
    ASSERT_TRUE(bound.Value(0, v));
    EXPECT_EQ(v.asInt(), 42);
    ASSERT_TRUE(bound.Value(1, v));
    EXPECT_EQ(v.toString(), "报表");
    ASSERT_TRUE(bound.Value(2, v));
    EXPECT_TRUE(v.toString() == "1" || v.toString() == "true") << v.toString();
}

// Texts that are not one SELECT that reads, on a connection with the driver's defaults and on one
// where the driver sends the text as it is (UseServerSidePrepare=0), where the server would run
// every statement in it: refused or rolled back, and nothing changed.
TEST_F(SqlRowSourceOdbcTest, TextsThatWouldWriteAreRefusedWhateverTheDriverOptions) {
    const std::pair<const char*, const char*> refused[] = {
        {"DELETE FROM calls", "SELECT"},
        {"SELECT 1; DELETE FROM calls", "多条语句"},
        {"SELECT count(*) FROM calls -- x\r; COMMIT; DELETE FROM calls; --", "回车符"},
        {"SELECT 'x\\'; COMMIT; DELETE FROM calls; --'", "多条语句"},
        {"SELECT 1 ` ; COMMIT; DELETE FROM calls; -- `", "有错误"},
        {"SELECT * FROM calls FOR UPDATE", "FOR UPDATE"},
        {"WITH gone AS (DELETE FROM calls RETURNING id) SELECT * FROM gone", "WITH"},
        {"SELECT * INTO copy FROM calls", "INTO"},
        {"CALL some_procedure()", "SELECT"},
        {"{call some_procedure}", "花括号"},
        // Past the check: the read-only transaction refuses, and the rollback undoes.
        {"SELECT n FROM odbc_next", "被数据库拒绝"},
        {"SELECT n FROM odbc_written", "被数据库拒绝"},
        {"SELECT nextval('odbc_seq')", "nextval"},
        {"SELECT set_config('default_transaction_read_only', 'off', false), n FROM odbc_written",
         "set_config"},
    };
    for (const char* driverOptions : {"", "UseServerSidePrepare=0;"}) {
        SCOPED_TRACE(driverOptions);
        QSqlDatabase db = Connect("odbc-other", driverOptions);
        ASSERT_TRUE(db.isOpen());
        for (const auto& [sql, why] : refused) {
            SCOPED_TRACE(sql);
            SqlRowSource src(db, sql);
            EXPECT_FALSE(ReadAll(src));
            EXPECT_NE(src.LastError().find(why), std::string::npos) << src.LastError();
        }
        {
            // Column names that are verbs elsewhere are only names.
            SqlRowSource src(db, "SELECT Call, Duration FROM calls WHERE id = 2");
            ASSERT_TRUE(src.First()) << src.LastError();
            Variant call;
            ASSERT_TRUE(src.Value(0, call));
            EXPECT_EQ(call.toString(), "b");
        }
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("odbc-other");
    }
    EXPECT_EQ(Scalar("SELECT count(*) FROM calls"), "2");
    EXPECT_EQ(Scalar("SELECT is_called FROM odbc_seq"), "false");
    EXPECT_EQ(Scalar("SELECT count(*) FROM pg_stat_activity WHERE state LIKE 'idle in transaction%'"), "0");

    // The route is real: the same text outside the row source deletes on such a connection.
    QSqlDatabase raw = Connect("odbc-other", "UseServerSidePrepare=0;");
    QSqlQuery q(raw);
    q.exec("SELECT count(*) FROM calls -- x\r; COMMIT; DELETE FROM calls; --");
    q.finish();
    EXPECT_EQ(Scalar("SELECT count(*) FROM calls"), "0");
}

// Free SQL through the driver meets the native path's login check: a login that is or may become
// a superuser, or may reach the server's programs through a chain of roles it does not inherit,
// and the catalogue's own login, are refused before the text runs; no file is written on the
// server, no file's text read, and the connection is left out of any transaction. A login that
// may only read reads.
TEST_F(SqlRowSourceOdbcTest, PrivilegedLoginsAreRefusedBeforeTheTextRuns) {
    for (const char* sql : {
             "CREATE ROLE qv_odbc_su_member LOGIN",
             "GRANT postgres TO qv_odbc_su_member",
             "CREATE ROLE qv_odbc_files_mid NOINHERIT",
             "GRANT pg_execute_server_program TO qv_odbc_files_mid",
             "CREATE ROLE qv_odbc_chain LOGIN NOINHERIT",
             "GRANT qv_odbc_files_mid TO qv_odbc_chain",
             "CREATE ROLE qv_odbc_repl LOGIN REPLICATION",
             "CREATE ROLE qv_odbc_signal LOGIN NOINHERIT",
             "GRANT pg_signal_backend TO qv_odbc_signal",
             "CREATE ROLE qv_odbc_plain LOGIN",
             "GRANT SELECT ON calls TO qv_odbc_plain",
             "SELECT lo_from_bytea(4242, 'secret')",
         })
        ASSERT_TRUE(Exec(sql));
    // The server writes the file as its own user, on this machine's file system.
    const std::string file = "/tmp/qv-odbc-refused-" + std::to_string(getpid());
    const auto removeFile = qScopeGuard([&] { std::filesystem::remove(file); });
    // Reads a file of the server's and writes one, as whatever role the text can take.
    const std::string attack = "SELECT pg_catalog.set_config('role', 'postgres', false), lo_export(4242, '" +
                               file + "'), pg_read_file('PG_VERSION') AS stolen";
    // The route is real: unchecked, a superuser's text writes the file and reads the server's.
    {
        QSqlQuery unchecked(Odbc());
        ASSERT_TRUE(unchecked.exec(QString::fromStdString(attack)) && unchecked.next());
        EXPECT_FALSE(unchecked.value(2).toString().isEmpty());
    }
    ASSERT_TRUE(std::filesystem::exists(file));
    std::filesystem::remove(file);

    struct Attack {
        const char* route;
        const char* user;
        const char* catalogue; // the catalogue connection's login
        const char* message;
    };
    const Attack attacks[] = {
        {"a superuser", PgServer::kUser, "qv_catalogue", "超级用户"},
        {"GRANT postgres TO a login", "qv_odbc_su_member", "qv_catalogue", "超级用户"},
        {"a two-level NOINHERIT chain to pg_execute_server_program", "qv_odbc_chain", "qv_catalogue",
         "超级用户"},
        {"a REPLICATION login", "qv_odbc_repl", "qv_catalogue", "REPLICATION"},
        {"a NOINHERIT member of pg_signal_backend", "qv_odbc_signal", "qv_catalogue", "pg_signal_backend"},
        {"the catalogue's own login", "qv_odbc_plain", "qv_odbc_plain",
         "报表SQL需要只读的报表登录：请在“系统 → "
         "初始化驱动程序”的“报表SQL的连接”中设置（Option.ini的[Setting]"
         "中的ReportConnectionString，见docs/report-sql.md）"},
    };
    for (const char* driverOptions : {"", "UseServerSidePrepare=0;"}) {
        SCOPED_TRACE(driverOptions);
        for (const Attack& a : attacks) {
            SCOPED_TRACE(a.route);
            QSqlDatabase db = Connect("odbc-other", driverOptions, a.user);
            ASSERT_TRUE(db.isOpen());
            SqlReadOptions options;
            options.refusePrivilegedLogin = true;
            options.resetSession = true;
            options.catalogueLogin = [&a](std::string& login, std::string&) {
                login = a.catalogue;
                return true;
            };
            {
                SqlRowSource src(db, attack, {}, options);
                EXPECT_FALSE(src.IsActive());
                EXPECT_FALSE(src.First()); // no row: nothing of the server's file read
                EXPECT_NE(src.LastError().find(a.message), std::string::npos) << src.LastError();
                EXPECT_NE(src.LastError().find("ReportConnectionString"), std::string::npos);
            }
            EXPECT_FALSE(std::filesystem::exists(file));
            // The check left the connection as it found it: its own role, no transaction.
            EXPECT_EQ(Scalar("SELECT count(*) FROM pg_stat_activity WHERE state LIKE 'idle in transaction%'"),
                      "0");
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec("SELECT current_user") && q.next());
            EXPECT_EQ(q.value(0).toString().toStdString(), a.user);
            q = QSqlQuery();
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase("odbc-other");
        }
    }

    // A login that may only read, not the catalogue's, reads; the attack gets no further on it.
    QSqlDatabase db = Connect("odbc-other", "", "qv_odbc_plain");
    ASSERT_TRUE(db.isOpen());
    SqlReadOptions options;
    options.refusePrivilegedLogin = true;
    options.catalogueLogin = [](std::string& login, std::string&) {
        login = PgServer::kUser;
        return true;
    };
    {
        int rows = 0;
        SqlRowSource src(db, "SELECT Call FROM calls ORDER BY id", {}, options);
        EXPECT_TRUE(ReadAll(src, &rows)) << src.LastError();
        EXPECT_EQ(rows, 2);
    }
    {
        SqlRowSource src(db, attack, {}, options);
        EXPECT_FALSE(ReadAll(src));
        EXPECT_NE(src.LastError().find("set_config"), std::string::npos) << src.LastError();
    }
    EXPECT_FALSE(std::filesystem::exists(file));
}

// After a load that resets its session nothing of the text stays on the connection: no lock,
// no setting, no transaction; the connection still reads Chinese text.
TEST_F(SqlRowSourceOdbcTest, LoadLeavesNoLockOrSessionState) {
    // Report SQL cannot name these functions; one of the database's own, offered through a view,
    // can call them.
    ASSERT_TRUE(
        Exec("CREATE OR REPLACE FUNCTION odbc_state() RETURNS integer AS 'SELECT pg_advisory_lock(7); "
             "SELECT set_config(''application_name'', ''x'', false); SELECT 1' LANGUAGE sql VOLATILE"));
    ASSERT_TRUE(
        Exec("CREATE OR REPLACE VIEW odbc_states AS SELECT odbc_state() AS s, g FROM generate_series(1, "
             "3000) g"));
    SqlReadOptions options;
    options.resetSession = true;
    for (const char* sql : {"SELECT s FROM odbc_states WHERE g = 1", "SELECT s FROM odbc_states"}) {
        SCOPED_TRACE(sql);
        {
            SqlRowSource src(Odbc(), sql, {}, options);
            ASSERT_TRUE(src.IsActive()) << src.LastError();
            ASSERT_TRUE(src.First()) << src.LastError(); // left before its end
        }
        EXPECT_EQ(Scalar("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory'"), "0");
        EXPECT_EQ(Scalar("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'x' OR "
                         "state LIKE 'idle in transaction%'"),
                  "0");
    }
    SqlRowSource src(Odbc(), "SELECT '报表' AS t");
    ASSERT_TRUE(src.First()) << src.LastError();
    Variant v;
    ASSERT_TRUE(src.Value(0, v));
    EXPECT_EQ(v.toString(), "报表");
}

// A sleeping and an endless statement: the reader is answered while it waits; its stop, and the
// time limit of each statement, end the statement on the server too.
TEST_F(SqlRowSourceOdbcTest, ReaderStopAndTimeLimitEndTheStatementOnTheServer) {
    const char* running =
        "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND pid <> pg_backend_pid() "
        "AND (query LIKE '%pg_sleep%' OR query LIKE '%FETCH%')";
    for (const char* sql :
         {"SELECT pg_sleep(600)",
          "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c"}) {
        SCOPED_TRACE(sql);
        {
            SqlRowSource src(Odbc(), sql);
            ASSERT_TRUE(src.IsActive()) << src.LastError();
            std::vector<Clock::time_point> calls;
            const Clock::time_point start = Clock::now();
            src.SetWaitHandler([&] {
                calls.push_back(Clock::now());
                return calls.size() < 3;
            });
            EXPECT_FALSE(src.First());
            EXPECT_TRUE(src.Cancelled());
            EXPECT_EQ(src.LastError(), "读取数据已停止");
            // Three answers, the third one's stop, then the cancel's answer; the handler is
            // answered again while a slow cancel returns (a loaded machine), never stopping less.
            EXPECT_LT(Clock::now() - start, TenTimes(3 * kAnswerEvery + kCancelAnswer));
            ASSERT_GE(calls.size(), 3u);
            Clock::time_point previous = start;
            for (const Clock::time_point& call : calls) {
                EXPECT_LT(call - previous, kAnswerGapBound);
                previous = call;
            }
        }
        EXPECT_EQ(Scalar(running), "0");
        {
            SqlReadOptions options;
            options.timeoutSeconds = 1;
            SqlRowSource src(Odbc(), sql, {}, options);
            ASSERT_TRUE(src.IsActive()) << src.LastError();
            const Clock::time_point start = Clock::now();
            EXPECT_FALSE(src.First());
            EXPECT_LT(Clock::now() - start, TenTimes(std::chrono::seconds(1) + kCancelAnswer));
            EXPECT_EQ(src.LastError(),
                      "查询运行超过了1秒的上限（Option.ini中的StatementTimeoutSeconds），已停止");
        }
        EXPECT_EQ(Scalar(running), "0");
    }
    // The limit is the time of each statement: a reader slower than it between rows reads on.
    SqlReadOptions options;
    options.timeoutSeconds = 1;
    SqlRowSource src(Odbc(), "SELECT x FROM generate_series(1, 3) x", {}, options);
    ASSERT_TRUE(src.First()) << src.LastError();
    int rows = 1;
    for (; src.Next() && !src.Eof(); ++rows)
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(rows, 3) << src.LastError();
}

// A thousand loads stopped at random moments around the end of their statement, on eight
// connections at once: a cancel that comes late never stops a later statement on the handle (the
// load's rollback and reset, the next load), and no handle is freed while a cancel is in it (the
// sanitizer build runs this too). After each stopped load the next one on the connection reads.
TEST_F(SqlRowSourceOdbcTest, LoadsCancelledAtRandomMomentsLeaveTheConnectionToTheNext) {
    // In a child process, so that what its threads leave behind (a sanitizer's quarantine) is not
    // in the peak of the children that later tests measure.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr int kThreads = 8, kLoadsEach = 125;
        const QString name = Odbc().databaseName();
        std::atomic<int> stopped{0}, finished{0}, broken{0};
        std::vector<std::string> failures(kThreads);
        std::vector<std::thread> threads;
        // The driver sets the process's locale while it connects, which no other thread may do
        // at the same time: connections are opened one at a time (the program opens its report
        // connection on one thread).
        std::mutex connecting;
        const auto open = [&connecting](QSqlDatabase& db) {
            const std::lock_guard<std::mutex> one(connecting);
            return db.open();
        };
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                const QString connection = QStringLiteral("odbc-stress-%1").arg(t);
                {
                    QSqlDatabase db = QSqlDatabase::addDatabase("QODBC", connection);
                    db.setDatabaseName(name);
                    if (!open(db)) {
                        failures[t] = "no connection: " + db.lastError().text().toStdString();
                        return;
                    }
                    std::mt19937 random(static_cast<unsigned>(t));
                    SqlReadOptions options;
                    options.resetSession = true;
                    for (int i = 0; i < kLoadsEach && failures[t].empty(); ++i) {
                        // The reader stops at its first answer, 100-140 ms in; the statement ends
                        // between 40 and 160 ms.
                        const std::string sleep = std::to_string(0.04 + 0.12 * (random() % 1000) / 1000.0);
                        bool read = false, stoppedThis = false;
                        {
                            SqlRowSource src(db, "SELECT pg_sleep(" + sleep + ") FROM generate_series(1, 2)",
                                             {}, options);
                            src.SetWaitHandler([] { return false; });
                            read = ReadAll(src);
                            stoppedThis = src.Cancelled();
                            if (read)
                                ++finished;
                            else if (src.LastError() == "读取数据已停止")
                                ++stopped;
                            else
                                failures[t] = "load " + std::to_string(i) + ": " + src.LastError();
                        }
                        // A load its reader stopped closes its session (even one whose rows all came
                        // before the cancel); any other keeps it unless an ending statement failed
                        // (the connection given up).
                        if (!db.isOpen()) {
                            if (!stoppedThis)
                                ++broken;
                            open(db);
                        }
                        SqlRowSource next(db, "SELECT 7 AS n", {}, options);
                        Variant v;
                        if (!next.IsActive() || !next.First() || !next.Value(0, v) || v.asInt() != 7)
                            failures[t] = "after load " + std::to_string(i) + ": " + next.LastError();
                    }
                    db.close();
                }
                QSqlDatabase::removeDatabase(connection);
            });
        for (std::thread& thread : threads)
            thread.join();
        bool ok = stopped + finished == kThreads * kLoadsEach && stopped > 0 && broken == 0;
        for (const std::string& failure : failures)
            if (!failure.empty()) {
                std::fprintf(stderr, "%s\n", failure.c_str());
                ok = false;
            }
        std::fprintf(stderr, "stopped %d, finished %d, connections given up %d\n", stopped.load(),
                     finished.load(), broken.load());
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Endless reads through the driver, each in a child process: stopped at the row limit, the byte
// limit and the time limit with the child's peak resident size under the byte limit and 256 MB,
// where the driver alone would hold the whole result before the first row.
// The server's running total of the load counts a cell of fixed width (a timestamp, a number) by
// its size there, as the program counts it (8 bytes), not by its text (about 30 bytes for a
// timestamp): a load under MaxBytesPerLoad by the program's count reads to its end.
TEST_F(SqlRowSourceOdbcTest, TheServersRunningTotalCountsFixedWidthCellsAsTheProgramDoes) {
    SqlReadOptions options;
    options.maxBytes = 1000000;
    std::string sql = "SELECT now() AS t0";
    for (int i = 1; i < 10; ++i)
        sql += ", now() + interval '" + std::to_string(i) + " day' AS t" + std::to_string(i);
    sql += " FROM generate_series(1, 10000)";
    SqlRowSource src(Odbc(), sql, {}, options);
    int rows = 0;
    EXPECT_TRUE(ReadAll(src, &rows)) << src.LastError();
    EXPECT_EQ(rows, 10000);
    EXPECT_EQ(src.BytesRead(), 10000 * 10 * LoadBytes::FixedCellBytes);
}

TEST_F(SqlRowSourceOdbcTest, EndlessReadsStopWithinTheirLimitsAndBoundedMemory) {
#if defined(QV_ASAN)
    // Peaks are the optimised build's to show: the sanitizer keeps freed blocks, and these loads of
    // hundreds of megabytes took about a minute under it. The same paths run there in smaller loads.
    GTEST_SKIP() << "peak sizes are measured in the optimised build";
#endif
    struct Attack {
        const char* route;
        const char* sql;
        std::int64_t maxRows;
        int timeoutSeconds;
        const char* message;
    };
    const char* endless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) ";
    const std::string wide = std::string(endless) +
                             "SELECT x, repeat(k.s, 100) AS wide FROM c, (SELECT repeat('x', 10000) AS s) k";
    const std::string counted = std::string(endless) + "SELECT count(*) FROM c";
    const std::int64_t kMaxBytesPerLoad = 64LL * 1024 * 1024;
    // Report SQL may not write char(n) past PgCountLiteralMax: the padded values are a table's.
    ASSERT_TRUE(Exec(
        "CREATE TABLE IF NOT EXISTS padded AS SELECT ''::char(10485760) AS c FROM generate_series(1, 3)"));
    std::string charColumns = "SELECT p.c AS c1";
    for (int i = 2; i <= 30; ++i)
        charColumns += ", p.c AS c" + std::to_string(i);
    charColumns += " FROM padded p";
    const Attack attacks[] = {
        {"rows of 1 MB past the row limit", wide.c_str(), 20, 300, "MaxRowsPerLoad"},
        {"rows of 1 MB past the byte limit", wide.c_str(), 1000000, 300, "MaxBytesPerLoad"},
        {"a row of three 30 MB cells",
         "SELECT repeat(k.x, 3000) AS a, repeat(k.y, 3000) AS b, repeat(k.z, 3000) AS c "
         "FROM (SELECT repeat('x', 10000) AS x, repeat('y', 10000) AS y, repeat('z', 10000) AS z) k",
         1000000, 300, "MaxBytesPerLoad"},
        {"no first row before the time limit", counted.c_str(), 1000000, 2, "StatementTimeoutSeconds"},
        // The server measures each row and keeps the load's running total: it refuses a row
        // larger than a row may be, or one past the load's bytes, before sending it, so the
        // driver (which holds a FETCH whole) never holds more than the load may take.
        // Three times the largest row a load may take, and more than the driver could hold within
        // the bound below; its time limit is generous, since what is measured is memory, and a
        // loaded machine takes a while to build the value on the server.
        {"a value of 300 MB",
         "SELECT repeat(k.s, 30) FROM (SELECT repeat(j.s, 10000) AS s FROM (SELECT repeat('x', 1000) AS s) "
         "j) k",
         1000000, 300, "一行数据超过了"},
        {"16 rows of 100 MB",
         "SELECT repeat(k.s, 16) FROM generate_series(1, 16), (SELECT repeat(j.s, 6400) AS s FROM (SELECT "
         "repeat('x', 1024) AS s) j) k",
         1000000, 300, "一行数据超过了"},
        {"16 rows of 50 MB",
         "SELECT repeat(k.s, 5) FROM generate_series(1, 16), (SELECT repeat(j.s, 10000) AS s FROM (SELECT "
         "repeat('x', 1000) AS s) j) k",
         1000000, 300, "上限"},
        // char(n) is measured with the padding the server sends (a cast to text drops it).
        {"30 columns of char(10485760)", charColumns.c_str(), 1000000, 300, "一行数据超过了"},
        {"2,000 small rows, then 50 MB ones",
         "SELECT g, CASE WHEN g <= 2000 THEN 'x' ELSE repeat(k.s, 5000) END "
         "FROM generate_series(1, 2100) g, (SELECT repeat('x', 10000) AS s) k",
         1000000, 300, "MaxBytesPerLoad"},
    };
    for (const Attack& a : attacks) {
        SCOPED_TRACE(a.route);
        SqlReadOptions options;
        options.maxRows = a.maxRows;
        options.timeoutSeconds = a.timeoutSeconds;
        options.maxBytes = kMaxBytesPerLoad;
        EXPECT_LT(LoadPeakAbove(Odbc().databaseName(), a.sql, options, a.message),
                  kMaxBytesPerLoad + (256LL << 20));
    }
}

// Rows of tens of megabytes, which the driver holds a FETCH of whole beside the rows the load has
// taken, under every option set, and texts the server sends in more bytes than the database
// keeps them in: the child's growth stays within the load's limit + 256 MB.
TEST_F(SqlRowSourceOdbcTest, WhatTheDriverHoldsStaysWithinTheByteLimit) {
#if defined(QV_ASAN)
    GTEST_SKIP() << "peaks are measured in the optimised build (the sanitizer keeps freed blocks)";
#endif
    ASSERT_TRUE(Exec("DROP DATABASE IF EXISTS odbc_win1252"));
    ASSERT_TRUE(Exec(
        "CREATE DATABASE odbc_win1252 ENCODING 'WIN1252' TEMPLATE template0 LC_COLLATE 'C' LC_CTYPE 'C'"));
    const QString utf8 = Odbc().databaseName();
    const QString win1252 = QString(utf8).replace("Database=postgres;", "Database=odbc_win1252;");
    // The ASCII rows load under a quarter of the default limit, which the same batches reach four
    // times sooner; the euro signs under the default, since a row of 96 MB is held in a few
    // encodings while it is taken.
    struct Shape {
        const char* what;
        const char* sql;
        bool inWin1252;
        std::int64_t maxBytes;
    };
    const Shape shapes[] = {
        {"16 rows of 32 MB",
         "SELECT repeat(k.s, 4) FROM generate_series(1, 16), (SELECT repeat(j.s, 8000) AS s FROM (SELECT "
         "repeat('x', 1000) AS s) j) k",
         false, QVLimits::DefaultMaxBytesPerLoad / 4},
        {"16 rows of 60 MB",
         "SELECT repeat(k.s, 6) FROM generate_series(1, 16), (SELECT repeat(j.s, 10000) AS s FROM (SELECT "
         "repeat('x', 1000) AS s) j) k",
         false, QVLimits::DefaultMaxBytesPerLoad / 4},
        {"16 rows of 32,000,000 euro signs in WIN1252",
         "SELECT repeat(k.s, 4) FROM generate_series(1, 16), (SELECT repeat(j.s, 8000) AS s FROM (SELECT "
         "repeat('€', 1000) AS s) j) k",
         true, QVLimits::DefaultMaxBytesPerLoad},
    };
    for (const Shape& shape : shapes)
        for (const char* optionSet : kPgOdbcOptionSets) {
            if (shape.inWin1252 && *optionSet)
                continue; // the measure is the server's, whatever the driver's options
            SCOPED_TRACE(std::string(shape.what) + " " + optionSet);
            SqlReadOptions options;
            options.maxBytes = shape.maxBytes;
            const std::int64_t peak = LoadPeakAbove((shape.inWin1252 ? win1252 : utf8) + optionSet, shape.sql,
                                                    options, "上限", true);
            EXPECT_LT(peak, options.maxBytes + (256LL << 20));
            std::printf("%s %s: %lld MB above the start\n", shape.what, optionSet,
                        static_cast<long long>(peak >> 20));
        }
}

// Every cell counts at least 8 bytes, NULL and an empty text too; a text its UTF-16 bytes.
TEST_F(SqlRowSourceOdbcTest, EveryCellCountsAtLeastEightBytes) {
    SqlRowSource src(
        Odbc(), "SELECT 'aaaaaaaaaa', 1, NULL::integer, ''::text, 'ab'::char(12) FROM generate_series(1, 3)");
    int rows = 0;
    EXPECT_TRUE(ReadAll(src, &rows)) << src.LastError();
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(src.BytesRead(), 3 * (20 + 8 + 8 + 8 + 24));
}

// A text's own error is reported as its own, even when it holds what the program's refusal of a
// row once held, or what the text can read of the program's query while it runs.
TEST_F(SqlRowSourceOdbcTest, ATextsOwnErrorIsNotTakenForTheRowLimit) {
    for (const char* sql : kRowRefusalForgeries) {
        SCOPED_TRACE(sql);
        SqlRowSource src(Odbc(), sql);
        EXPECT_FALSE(ReadAll(src));
        // Refused by the server, or by the check where the text calls what report SQL may not.
        EXPECT_TRUE(src.LastError().find("数据源的SQL被数据库拒绝") != std::string::npos ||
                    src.LastError().find("调用了函数") != std::string::npos)
            << src.LastError();
        EXPECT_EQ(src.LastError().find("上限"), std::string::npos) << src.LastError();
    }
}

// A server call that never checks for interrupts outlasts its cancel: the load ends at its time
// limit and the grace, the connection is given up (used no more, closed once the call returns),
// and the next load, on a new connection, is done within its own time limit and the grace.
TEST_F(SqlRowSourceOdbcTest, AConnectionHeldByAnUninterruptibleCallIsNotUsedAgain) {
    using Clock = std::chrono::steady_clock;
    const auto bound = std::chrono::seconds(3 + QVLimits::OdbcCancelGraceSeconds + 2);
    QSqlDatabase held = Connect("odbc-held");
    SqlReadOptions options;
    options.timeoutSeconds = 3;
    options.resetSession = true;
    Clock::time_point start = Clock::now();
    {
        // Such a function is no report SQL's to call; a view of the database's offers it.
        ASSERT_TRUE(
            Exec("CREATE OR REPLACE VIEW odbc_slow AS SELECT pg_catalog.length(pg_catalog.plainto_tsquery("
                 "'simple', pg_catalog.repeat(repeat('a ', 10000), 30))::text) AS n"));
        SqlRowSource src(held, "SELECT n FROM odbc_slow", {}, options);
        EXPECT_FALSE(ReadAll(src));
        EXPECT_FALSE(src.LastError().empty());
    }
    EXPECT_LT(Clock::now() - start, bound);
    ASSERT_TRUE(SqlRowSource::GivenUp(held)) << "the call returned within the grace: make it longer";
    {
        SqlRowSource again(held, "SELECT 42", {}, options);
        EXPECT_FALSE(again.IsActive()); // refused at once, not queued behind the call in the driver
    }
    start = Clock::now();
    {
        QSqlDatabase fresh = Connect("odbc-other");
        SqlRowSource next(fresh, "SELECT 42", {}, options);
        ASSERT_TRUE(next.IsActive()) << next.LastError();
        ASSERT_TRUE(next.First()) << next.LastError();
        Variant v;
        ASSERT_TRUE(next.Value(0, v));
        EXPECT_EQ(v.asInt(), 42);
    }
    EXPECT_LT(Clock::now() - start, bound);
    // Once the call has returned the connection is closed and removed, by the row source.
    held = QSqlDatabase();
    for (int i = 0; i < 240 && QSqlDatabase::contains("odbc-held"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        SqlRowSource::GivenUp(QSqlDatabase());
    }
    EXPECT_FALSE(QSqlDatabase::contains("odbc-held"));
}

// A cancel for which no thread can be started: the connection is given up at once and counted
// while its call runs, then closed by the row source; the cancel counts nothing once it failed,
// so more such loads than the cap, each after the last one's call returned, all run.
TEST_F(SqlRowSourceOdbcTest, ACancelWithoutAThreadGivesTheConnectionUpAndCountsBack) {
    const auto threadsBack = qScopeGuard([] { SqlRowSource::RefuseThreadForTests = nullptr; });
    SqlReadOptions options;
    options.resetSession = true;
    for (int i = 0; i < QVLimits::MaxGivenUpCalls + 1; ++i) {
        SCOPED_TRACE(i);
        // Each load's own call thread starts; its cancel's does not.
        SqlRowSource::RefuseThreadForTests = [] {
            static int started = 0;
            return ++started % 2 == 0;
        };
        {
            QSqlDatabase db = Connect("odbc-no-cancel");
            SqlRowSource src(db, "SELECT pg_sleep(1)", {}, options);
            ASSERT_TRUE(src.IsActive()) << src.LastError();
            src.SetWaitHandler([] { return false; });
            EXPECT_FALSE(ReadAll(src));
            EXPECT_TRUE(SqlRowSource::GivenUp(db));
        }
        SqlRowSource::RefuseThreadForTests = nullptr;
        for (int wait = 0; wait < 100 && QSqlDatabase::contains("odbc-no-cancel"); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            SqlRowSource::GivenUp(QSqlDatabase());
        }
        ASSERT_FALSE(QSqlDatabase::contains("odbc-no-cancel"));
    }
    SqlRowSource next(Odbc(), "SELECT 42", {}, options);
    EXPECT_TRUE(next.IsActive() && next.First()) << next.LastError();
}

// Loads whose server call never returns (each backend stopped mid-call, as a server stopped
// mid-call would): at most MaxGivenUpCalls connections are held, each with its session and a
// thread, later loads are refused with a message that says calls are still running, and the
// program ends at once, not disconnecting a connection whose call still runs. The program is a
// child running DISABLED_LoadsThatNeverReturn below.
TEST_F(SqlRowSourceOdbcTest, GivenUpCallsAreHeldAtTheirLimitAndTheProgramStillEnds) {
    if (!Exec("DO $$ BEGIN CREATE ROLE qv_held LOGIN; EXCEPTION WHEN duplicate_object THEN NULL; END $$"))
        return;
    const std::string connection = Odbc().databaseName().toStdString();
    const std::string held = connection.substr(0, connection.find("UID=")) + "UID=qv_held;";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        setenv("QV_HELD_CONNECTION", held.c_str(), 1);
        const char* asan = getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
        execl("/proc/self/exe", "test_platform",
              "--gtest_filter=SqlRowSourceOdbcHeldChild.DISABLED_LoadsThatNeverReturn",
              "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    // Every backend of the login stopped once it runs the load's statement.
    std::set<int> stopped;
    const std::string running =
        "SELECT pid FROM pg_stat_activity WHERE usename = 'qv_held' AND state = 'active' "
        "AND query LIKE '%qv_report_rows%'";
    const Clock::time_point until = Clock::now() + std::chrono::seconds(60);
    while (static_cast<int>(stopped.size()) < QVLimits::MaxGivenUpCalls && Clock::now() < until) {
        QSqlQuery q(Db());
        if (!q.exec(QString::fromStdString(running)))
            std::fprintf(stderr, "%s\n", q.lastError().text().toStdString().c_str());
        else
            while (q.next())
                if (stopped.insert(q.value(0).toInt()).second)
                    kill(q.value(0).toInt(), SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto resumeAll = [&] {
        for (int pid : stopped)
            kill(pid, SIGCONT);
        stopped.clear();
    };
    auto resume = qScopeGuard(resumeAll);
    ASSERT_EQ(static_cast<int>(stopped.size()), QVLimits::MaxGivenUpCalls);
    // What the child says, up to its last line ("done"), then how long it takes to end.
    std::string said;
    char buffer[4096];
    for (ssize_t n;
         said.find("done\n") == std::string::npos && (n = read(out[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<size_t>(n));
    const Clock::time_point done = Clock::now();
    const std::string sessions = Scalar("SELECT count(*) FROM pg_stat_activity WHERE usename = 'qv_held' AND "
                                        "state = 'active'");
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && Clock::now() - done < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto exitTime = Clock::now() - done;
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    close(out[0]);
    EXPECT_NE(said.find("given up: " + std::to_string(QVLimits::MaxGivenUpCalls) + "\n"), std::string::npos)
        << said;
    EXPECT_NE(said.find("refused: 数据库服务器上还有" + std::to_string(QVLimits::MaxGivenUpCalls) +
                        "个已放弃的调用仍在运行"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("threads held within the limit\n"), std::string::npos) << said;
    EXPECT_EQ(sessions, std::to_string(QVLimits::MaxGivenUpCalls));
    EXPECT_EQ(ended, child) << "the program did not end within 30 s of its last load";
    EXPECT_LT(exitTime, std::chrono::seconds(5));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
    resumeAll();
    for (int i = 0;
         i < 200 && Scalar("SELECT count(*) FROM pg_stat_activity WHERE usename = 'qv_held'") != "0"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// The program of the test above: ten loads over ODBC, the first ones on threads of their own at
// once, each on its connection, whose calls the test stops on the server; then the rest, one by
// one. It says how many were given up, why the later ones were refused and whether its threads
// grew by at most two for each connection held (its calling thread and a cancel's).
TEST(SqlRowSourceOdbcHeldChild, DISABLED_LoadsThatNeverReturn) {
    const char* connection = getenv("QV_HELD_CONNECTION");
    ASSERT_NE(connection, nullptr);
    auto threads = [] {
        std::error_code ec;
        return std::distance(std::filesystem::directory_iterator("/proc/self/task", ec),
                             std::filesystem::directory_iterator());
    };
    const auto threadsBefore = threads();
    std::atomic<int> givenUp{0};
    std::vector<std::thread> loads;
    for (int i = 0; i < QVLimits::MaxGivenUpCalls; ++i)
        loads.emplace_back([&, i] {
            QSqlDatabase db = QSqlDatabase::addDatabase("QODBC", QString("held-%1").arg(i));
            db.setDatabaseName(QString::fromUtf8(connection));
            if (!db.open())
                return;
            SqlReadOptions options;
            options.timeoutSeconds = 2;
            SqlRowSource src(
                db, "SELECT count(*) FROM generate_series(1, 100000000) a, generate_series(1, 100) b", {},
                options);
            src.First();
            if (SqlRowSource::GivenUp(db))
                ++givenUp;
        });
    for (std::thread& t : loads)
        t.join();
    std::printf("given up: %d\n", givenUp.load());
    if (threads() - threadsBefore <= 2 * QVLimits::MaxGivenUpCalls)
        std::printf("threads held within the limit\n");
    for (int i = QVLimits::MaxGivenUpCalls; i < 11; ++i) {
        const QString name = QString("held-%1").arg(i);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QODBC", name);
            db.setDatabaseName(QString::fromUtf8(connection));
            if (!db.open())
                continue;
            SqlRowSource src(db, "SELECT 1", {}, SqlReadOptions());
            if (!src.IsActive())
                std::printf("refused: %s\n", src.LastError().c_str());
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    std::printf("done\n");
    std::fflush(stdout);
}

} // namespace
