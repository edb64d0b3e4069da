// What a load leaves on a PostgreSQL server: a load given up on closes its session, calls the
// server still runs count against the cap on given-up calls until it ends them (a cancel thread
// that cannot start counted back), and report SQL runs only under a login with a temp_file_limit.
// The oracle is the server's own list of sessions, read from a second session.
#include "platform/SqlRowSource.h"
#include "platform/tests/PgServer.h"

#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

class SqlRowSourcePgHeldTest : public PgServerTest {
protected:
    static void SetUpTestSuite() {
        PgServerTest::SetUpTestSuite();
        if (!startError_().empty())
            return;
        // A value the LIKE below walks for seconds, without looking for a cancel.
        if (!Exec("CREATE TABLE held_text AS SELECT repeat('a', 16000000) AS v") ||
            !Exec("DO $$ BEGIN CREATE ROLE qv_held_reader LOGIN; EXCEPTION WHEN duplicate_object THEN NULL; "
                  "END $$") ||
            !Exec("GRANT pg_read_all_data TO qv_held_reader") ||
            !Exec(
                "DO $$ BEGIN CREATE ROLE qv_no_temp_limit LOGIN; EXCEPTION WHEN duplicate_object THEN NULL; "
                "END $$") ||
            !Exec("ALTER ROLE qv_no_temp_limit SET temp_file_limit = -1"))
            startError_() = "cannot set up the logins";
        HeldServer() = {Db().hostName(), Db().port()};
    }
    void TearDown() override { SqlRowSource::RefuseThreadForTests = nullptr; }

    // The suite's server, as its own connection reaches it: read on the main thread, which that
    // connection belongs to, before any load's thread connects.
    static std::pair<QString, int>& HeldServer() {
        static std::pair<QString, int> server;
        return server;
    }
    static QSqlDatabase HeldConnect(const QString& name, const char* user) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
        db.setHostName(HeldServer().first);
        db.setPort(HeldServer().second);
        db.setUserName(user);
        db.setDatabaseName("postgres");
        db.open();
        return db;
    }
    // Sessions of the reader's login the server lists (active ones alone when asked).
    static int ReaderSessions(bool activeOnly = false) {
        QSqlQuery q(Db());
        const QString sql =
            QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE usename = 'qv_held_reader'") +
            (activeOnly ? QStringLiteral(" AND state = 'active'") : QString());
        return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
    }
    // Waits up to a minute for the reader's sessions to end; true when they have.
    static bool ReaderSessionsEnd() {
        for (int i = 0; i < 600 && ReaderSessions() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return ReaderSessions() == 0;
    }
    // Loads stopped by their reader, before the server's own time limit.
    static SqlReadOptions StoppedOptions() {
        SqlReadOptions options;
        options.resetSession = true;
        return options;
    }
    static SqlReadOptions GivenUpOptions() {
        SqlReadOptions options;
        options.timeoutSeconds = 1;
        options.resetSession = true;
        return options;
    }
};

// A pattern of 63 bytes (within the literal limit) over a text of 16,000,000: seconds of work for the server.
const std::string kUninterruptible = "SELECT v LIKE '%" + std::string(60, 'a') + "b%' FROM held_text";

TEST_F(SqlRowSourcePgHeldTest, AGivenUpLoadClosesItsSessionAndAThreadThatCannotStartIsCountedBack) {
    // Stopped by its time limit: the cancel ends the statement, and the session goes.
    {
        QSqlDatabase db = HeldConnect("qv-held-timeout", "qv_held_reader");
        ASSERT_TRUE(db.isOpen());
        SqlRowSource src(db, "SELECT pg_sleep(30)", {}, GivenUpOptions());
        ASSERT_TRUE(src.IsActive()) << src.LastError();
        EXPECT_FALSE(src.First());
        EXPECT_EQ(src.LastError(),
                  "查询运行超过了1秒的上限（Option.ini中的StatementTimeoutSeconds），已停止");
        EXPECT_FALSE(db.isOpen());
    }
    Drop("qv-held-timeout");
    EXPECT_TRUE(ReaderSessionsEnd());
    // No thread can be started for a cancel: each load is given up at once, the threads counted
    // back, and the server ends each session once its call returns. More loads than the cap.
    SqlRowSource::RefuseThreadForTests = [] { return true; };
    for (int i = 0; i < QVLimits::MaxGivenUpCalls + 1; ++i) {
        SCOPED_TRACE(i);
        QSqlDatabase db = HeldConnect("qv-held-refused", "qv_held_reader");
        ASSERT_TRUE(db.isOpen());
        {
            SqlRowSource src(db, "SELECT pg_sleep(2)", {}, StoppedOptions());
            ASSERT_TRUE(src.IsActive()) << src.LastError();
            src.SetWaitHandler([] { return false; });
            EXPECT_FALSE(src.First());
            EXPECT_EQ(src.LastError(), "读取数据已停止");
        }
        db = QSqlDatabase();
        Drop("qv-held-refused");
        EXPECT_TRUE(ReaderSessionsEnd());
    }
    SqlRowSource::RefuseThreadForTests = nullptr;
    {
        QSqlDatabase db = HeldConnect("qv-held-after", "qv_held_reader");
        SqlRowSource src(db, "SELECT 1 AS n", {}, GivenUpOptions());
        EXPECT_TRUE(src.IsActive() && src.First()) << src.LastError();
    }
    Drop("qv-held-after");
}

// Calls the server still runs after their loads gave them up count against the cap until the
// server no longer lists them: four at once, each load on a thread and connection of its own.
// The cap is the server's: a second server's loads pass meanwhile.
TEST_F(SqlRowSourcePgHeldTest, CallsTheServerStillRunsHoldTheCapUntilTheyEnd) {
    PgServer other;
    std::string error;
    ASSERT_TRUE(other.Start(error)) << error;
    SqlRowSource::RefuseThreadForTests = [] { return true; };
    std::vector<std::string> errors(QVLimits::MaxGivenUpCalls);
    std::vector<std::thread> loads;
    for (int t = 0; t < QVLimits::MaxGivenUpCalls; ++t)
        loads.emplace_back([t, &errors] {
            const QString name = QStringLiteral("qv-held-%1").arg(t);
            {
                QSqlDatabase db = HeldConnect(name, "qv_held_reader");
                if (!db.isOpen()) {
                    errors[static_cast<std::size_t>(t)] = db.lastError().text().toStdString();
                    return;
                }
                SqlRowSource src(db, kUninterruptible, {}, StoppedOptions());
                src.SetWaitHandler([] { return false; });
                src.First();
                errors[static_cast<std::size_t>(t)] = src.LastError();
            }
            Drop(name);
        });
    for (std::thread& load : loads)
        load.join();
    SqlRowSource::RefuseThreadForTests = nullptr;
    for (const std::string& error : errors)
        EXPECT_EQ(error, "读取数据已停止");
    // Their connections are closed; the server still runs the four calls.
    ASSERT_EQ(ReaderSessions(true), QVLimits::MaxGivenUpCalls);
    {
        QSqlDatabase db = HeldConnect("qv-held-next", "qv_held_reader");
        SqlRowSource src(db, "SELECT 1 AS n", {}, GivenUpOptions());
        EXPECT_EQ(src.LastError(), "数据库服务器上还有4个已放弃的调用仍在运行（同时最多4个），读取被拒绝");
    }
    Drop("qv-held-next");
    // They hold their own server alone: another server's loads are taken meanwhile.
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "qv-held-other");
            db.setHostName(QString::fromStdString(other.SocketDir()));
            db.setPort(other.Port());
            db.setUserName(PgServer::kUser);
            db.setDatabaseName("postgres");
            ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
            SqlRowSource src(db, "SELECT 1 AS n", {}, GivenUpOptions());
            EXPECT_TRUE(src.IsActive() && src.First()) << src.LastError();
        }
        Drop("qv-held-other");
    }
    // Once the server has ended them, loads are taken again.
    ASSERT_TRUE(ReaderSessionsEnd());
    {
        QSqlDatabase db = HeldConnect("qv-held-next", "qv_held_reader");
        SqlRowSource src(db, "SELECT 1 AS n", {}, GivenUpOptions());
        EXPECT_TRUE(src.IsActive() && src.First()) << src.LastError();
    }
    Drop("qv-held-next");
}

// A report can make a backend ask for more memory than any setting of the server bounds (an
// aggregate's state: array_agg of 300,000 texts of 10,000 bytes held 2.9-3.8 GB). Under the
// administrator's recipe, each server process's address space bounded (here 400 MB, RLIMIT_AS on
// the postmaster), the backend's request fails with the server's "out of memory" error: the load
// reports it, the server runs on, and the next load is taken.
TEST_F(SqlRowSourcePgHeldTest, ABackendThatAsksTooMuchFailsWithTheServersErrorUnderTheRecipe) {
    PgServer bounded;
    bounded.addressSpaceLimit = 400u << 20;
    std::string error;
    ASSERT_TRUE(bounded.Start(error)) << error;
    QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "qv-held-bounded");
    db.setHostName(QString::fromStdString(bounded.SocketDir()));
    db.setPort(bounded.Port());
    db.setUserName(PgServer::kUser);
    db.setDatabaseName("postgres");
    ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
    SqlReadOptions options;
    options.resetSession = true;
    options.timeoutSeconds = 60;
    {
        SqlRowSource src(db, "SELECT array_agg(repeat('x', 10000)) FROM generate_series(1, 300000)", {},
                         options);
        EXPECT_FALSE(src.IsActive() && src.First());
        EXPECT_NE(src.LastError().find("out of memory"), std::string::npos) << src.LastError();
    }
    if (!db.isOpen())
        db.open();
    {
        SqlRowSource src(db, "SELECT count(*) AS n FROM generate_series(1, 1000)", {}, options);
        ASSERT_TRUE(src.IsActive() && src.First()) << src.LastError();
        Variant n;
        ASSERT_TRUE(src.Value(0, n));
        EXPECT_EQ(n.asInt(), 1000);
    }
    db = QSqlDatabase();
    Drop("qv-held-bounded");
}

// A load of a connection that closes its session leaves the server nothing: no session, so no
// memory its calls left (as an idle session would keep).
TEST_F(SqlRowSourcePgHeldTest, ALoadThatClosesItsSessionLeavesNoneOnTheServer) {
    SqlReadOptions options;
    options.resetSession = options.closeSession = true;
    {
        QSqlDatabase db = HeldConnect("qv-held-closed", "qv_held_reader");
        ASSERT_EQ(ReaderSessions(), 1);
        SqlRowSource src(db, "SELECT x FROM generate_series(1, 3) x", {}, options);
        int rows = 0;
        for (bool on = src.IsActive() && src.First(); on && !src.Eof(); on = src.Next())
            ++rows;
        EXPECT_EQ(rows, 3) << src.LastError();
        EXPECT_FALSE(db.isOpen());
    }
    Drop("qv-held-closed");
    EXPECT_TRUE(ReaderSessionsEnd());
}

TEST_F(SqlRowSourcePgHeldTest, ALoginWithoutATempFileLimitIsRefusedWithHowToSetIt) {
    SqlReadOptions options;
    options.refusePrivilegedLogin = true;
    {
        QSqlDatabase db = HeldConnect("qv-no-temp", "qv_no_temp_limit");
        ASSERT_TRUE(db.isOpen());
        SqlRowSource src(db, "SELECT 1 AS n", {}, options);
        EXPECT_FALSE(src.IsActive());
        EXPECT_NE(src.LastError().find("temp_file_limit为-1"), std::string::npos) << src.LastError();
        EXPECT_NE(src.LastError().find("ALTER ROLE \"qv_no_temp_limit\" SET temp_file_limit = '1GB'"),
                  std::string::npos)
            << src.LastError();
    }
    Drop("qv-no-temp");
    // Set by the administrator, the next session runs report SQL, its sorts and hashes held to the
    // load's work_mem whatever the login's own.
    ASSERT_TRUE(Exec("ALTER ROLE qv_no_temp_limit SET temp_file_limit = '100MB'"));
    ASSERT_TRUE(Exec("ALTER ROLE qv_no_temp_limit SET work_mem = '1GB'"));
    ASSERT_TRUE(Exec("GRANT pg_read_all_data TO qv_no_temp_limit"));
    {
        QSqlDatabase db = HeldConnect("qv-no-temp", "qv_no_temp_limit");
        SqlRowSource src(db, "SELECT setting FROM pg_settings WHERE name = 'work_mem'", {}, options);
        ASSERT_TRUE(src.IsActive() && src.First()) << src.LastError();
        Variant v;
        ASSERT_TRUE(src.Value(0, v));
        EXPECT_EQ(v.asString(), std::to_string(QVLimits::PgWorkMemKB));
    }
    Drop("qv-no-temp");
    ASSERT_TRUE(Exec("ALTER ROLE qv_no_temp_limit SET temp_file_limit = -1"));
}

} // namespace
