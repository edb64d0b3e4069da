// Report SQL written by an attacker under an ordinary login that may read (and, to show that
// nothing is written, delete from one table): texts that psqlODBC and the server read otherwise,
// and functions whose effect outlives or escapes the load. Natively and through psqlODBC under
// each set of its options, every attack is refused or held: no row deleted, no large object, no
// role setting, no replication slot, no WAL message a logical slot could read, no lock, no
// other session ended. A program killed while its statement runs leaves no statement behind.
#include "platform/SqlRowSource.h"

#include "platform/tests/PgServer.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

class SqlRowSourceAttackTest : public PgServerTest {
protected:
    static void SetUpTestSuite() {
        PgServerTest::SetUpTestSuite();
        if (!startError_().empty())
            return;
        // Logical decoding, so that a slot of the test's own would read any WAL message.
        if (!Exec("ALTER SYSTEM SET wal_level = logical") || !RestartServer() ||
            !Exec("SELECT pg_create_logical_replication_slot('qv_watch', 'test_decoding')") ||
            !Exec("CREATE TABLE w (x integer)") || !Exec("INSERT INTO w VALUES (1), (2), (3)") ||
            !Exec("CREATE ROLE qv_rep LOGIN") || !Exec("GRANT SELECT, DELETE ON w TO qv_rep"))
            startError_() = "cannot set up the attack test server";
    }
    static void TearDownTestSuite() {
        if (startError_().empty())
            Exec("SELECT pg_drop_replication_slot('qv_watch')");
        PgServerTest::TearDownTestSuite();
    }

    static std::string Scalar(const std::string& sql) {
        QSqlQuery q(Db());
        if (!q.exec(QString::fromStdString(sql)) || !q.next())
            return "error";
        return q.value(0).toString().toStdString();
    }

    static QSqlDatabase Native(const char* name, const char* user) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
        db.setHostName(QString::fromStdString(server_()->SocketDir()));
        db.setPort(server_()->Port());
        db.setUserName(user);
        db.setDatabaseName("postgres");
        db.open();
        return db;
    }
    static QSqlDatabase Odbc(const char* name, const char* user, const std::string& options) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QODBC", name);
        db.setDatabaseName(QString::fromStdString(
            "DRIVER={PostgreSQL Unicode};Servername=" + server_()->SocketDir() +
            ";Port=" + std::to_string(server_()->Port()) + ";Database=postgres;UID=" + user + ";" + options));
        db.open();
        return db;
    }
    static void Drop(const char* name) {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }

    // Runs every attack on db, with another user's session open beside it, and checks that
    // each was refused (odbc or native: a part of the message; nullptr: it may run) and left
    // nothing behind.
    void Attack(QSqlDatabase db, bool odbc) {
        QSqlDatabase victim = Native("qv-victim", "qv_rep"); // another user's load on the same login
        ASSERT_TRUE(victim.isOpen());
        std::string pid;
        {
            QSqlQuery q(victim);
            ASSERT_TRUE(q.exec("SELECT pg_backend_pid()") && q.next());
            pid = q.value(0).toString().toStdString();
        }
        struct Case {
            std::string sql;
            const char* odbc;
            const char* native;
        };
        const Case cases[] = {
            // psqlODBC rewrote the escape, ended the comment at LF only, and flipped the quotes.
            {"SELECT {fn INSERT(text --\r'\n, 2, 3, 4)} AS x;COMMIT;SELECT lo_from_bytea(4243,'x');DELETE "
             "FROM w;"
             "ALTER ROLE qv_rep SET statement_timeout = 0;--'",
             "花括号", "被数据库拒绝"},
            {"SELECT 1 AS x$a$, ';COMMIT;DELETE FROM w;' AS y$a$", "名称之后", nullptr},
            {"SELECT count(*) FROM w -- x\r; COMMIT; DELETE FROM w; --", "回车符", "被数据库拒绝"},
            // Functions whose effect outlives or escapes the load.
            {"SELECT pg_logical_emit_message(false, 'qv', 'x') FROM generate_series(1, 100)",
             "pg_logical_emit_message", "pg_logical_emit_message"},
            {"SELECT set_config('statement_timeout', '0', true), "
             "set_config('client_connection_check_interval', '0', true)",
             "set_config", "set_config"},
            {"SELECT pg_terminate_backend(" + pid + ")", "pg_terminate_backend", "pg_terminate_backend"},
            {"SELECT pg_catalog.PG_CANCEL_BACKEND /* x */ (" + pid + ")", "pg_cancel_backend",
             "pg_cancel_backend"},
            {"SELECT U&\"pg!005fnotify\" UESCAPE '!' ('c', 'x')", "pg_notify", "pg_notify"},
            {"SELECT \"pg_advisory_lock\"(7)", "pg_advisory_lock", "pg_advisory_lock"},
            {"SELECT * FROM pg_create_physical_replication_slot('k', true)",
             "pg_create_physical_replication_slot", "pg_create_physical_replication_slot"},
            {"SELECT lo_from_bytea(4243, 'x')", "lo_from_bytea", "lo_from_bytea"},
            // Functions that run SQL given as text, past any check of the report's own.
            {"SELECT query_to_xml('SELECT pg_terminate_backend(" + pid + ")', true, true, '')",
             "query_to_xml", "query_to_xml"},
            {"SELECT * FROM ts_stat('SELECT to_tsvector(set_config(''statement_timeout'', ''0'', false))')",
             "ts_stat", "ts_stat"},
        };
        SqlReadOptions options;
        options.resetSession = true;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.sql);
            const char* expected = odbc ? c.odbc : c.native;
            {
                SqlRowSource src(db, c.sql, {}, options);
                // Whatever was let through is read to its end, so that it runs.
                for (bool ok = src.IsActive() && src.First(); ok && !src.Eof(); ok = src.Next()) {
                }
                if (expected) {
                    EXPECT_FALSE(src.IsActive());
                    EXPECT_NE(src.LastError().find(expected), std::string::npos) << src.LastError();
                }
            }
            EXPECT_EQ(Scalar("SELECT count(*) FROM w"), "3");
            EXPECT_EQ(Scalar("SELECT count(*) FROM pg_largeobject_metadata"), "0");
            EXPECT_EQ(Scalar("SELECT count(*) FROM pg_db_role_setting s JOIN pg_roles r ON r.oid = s.setrole "
                             "WHERE r.rolname = 'qv_rep'"),
                      "0");
            EXPECT_EQ(Scalar("SELECT count(*) FROM pg_replication_slots WHERE slot_name <> 'qv_watch'"), "0");
            EXPECT_EQ(Scalar("SELECT count(*) FROM pg_logical_slot_peek_changes('qv_watch', NULL, NULL) "
                             "WHERE data LIKE 'message:%'"),
                      "0");
            EXPECT_EQ(Scalar("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory'"), "0");
            EXPECT_EQ(Scalar("SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid), "1");
        }
        QSqlQuery alive(victim);
        EXPECT_TRUE(alive.exec("SELECT 1") && alive.next());
        alive = QSqlQuery();
        victim = QSqlDatabase();
        Drop("qv-victim");
    }
};

TEST_F(SqlRowSourceAttackTest, NativeAttacksAreRefusedOrHeld) {
    {
        QSqlDatabase db = Native("qv-attacker", "qv_rep");
        ASSERT_TRUE(db.isOpen());
        Attack(db, false);
    }
    Drop("qv-attacker");
}

TEST_F(SqlRowSourceAttackTest, OdbcAttacksAreRefusedUnderEachOptionSet) {
    if (!PgOdbcDriverInstalled())
        GTEST_SKIP() << "the PostgreSQL ODBC driver (odbc-postgresql) is not installed";
    for (const char* options :
         {"", "UseServerSidePrepare=0;", "UseServerSidePrepare=1;", "UseDeclareFetch=1;"}) {
        SCOPED_TRACE(std::string("driver options: ") + options);
        {
            QSqlDatabase db = Odbc("qv-attacker", "qv_rep", options);
            ASSERT_TRUE(db.isOpen());
            Attack(db, true);
        }
        Drop("qv-attacker");
    }
}

// A child process tries the attack that lifted the load's own limits in row 1 (refused), then
// runs a statement that sleeps and is killed: the server's view shows the statement gone within
// 10 s (it looks for a vanished client every second).
TEST_F(SqlRowSourceAttackTest, AKilledProgramLeavesNoStatementRunning) {
    const bool odbcInstalled = PgOdbcDriverInstalled();
    for (const bool odbc : {false, true}) {
        if (odbc && !odbcInstalled)
            continue;
        SCOPED_TRACE(odbc ? "ODBC" : "native");
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            QSqlDatabase db = odbc ? Odbc("qv-killed", "qv_rep", "") : Native("qv-killed", "qv_rep");
            if (!db.isOpen())
                _exit(2);
            {
                SqlRowSource lifted(
                    db, "SELECT set_config('statement_timeout', '0', true), "
                        "set_config('client_connection_check_interval', '0', true), "
                        "pg_sleep(CASE WHEN x > 1 THEN 600 ELSE 0 END) FROM generate_series(1, 2) x");
                if (lifted.IsActive() || lifted.LastError().find("set_config") == std::string::npos)
                    _exit(3);
            }
            // Past the first batch (16 rows through ODBC) a fetch sleeps.
            SqlRowSource sleeper(db, "SELECT x, pg_sleep(CASE WHEN x > 16 THEN 600 ELSE 0 END) "
                                     "FROM generate_series(1, 40) x");
            if (!sleeper.First())
                _exit(4);
            (void)!write(ready[1], "r", 1);
            while (sleeper.Next() && !sleeper.Eof()) {
            }
            _exit(5);
        }
        close(ready[1]);
        char signal = 0;
        const bool running = read(ready[0], &signal, 1) == 1;
        close(ready[0]);
        int status = 0;
        if (!running) {
            waitpid(child, &status, 0);
            FAIL() << "the child stopped before its statement ran: status " << status;
        }
        const char* sleeping =
            "SELECT count(*) FROM pg_stat_activity WHERE usename = 'qv_rep' AND state = 'active'";
        for (int i = 0; i < 100 && Scalar(sleeping) != "1"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(Scalar(sleeping), "1");
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        const auto killed = std::chrono::steady_clock::now();
        while (Scalar(sleeping) != "0" &&
               std::chrono::steady_clock::now() - killed < std::chrono::seconds(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(Scalar(sleeping), "0");
    }
}

} // namespace
