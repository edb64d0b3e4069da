// Report SQL written by an attacker under an ordinary login that may read (and, to show that
// nothing is written, delete from one table): texts that psqlODBC and the server read otherwise,
// and functions whose effect outlives or escapes the load. Natively and through psqlODBC under
// each set of its options, every attack is refused or held: no row deleted, no large object, no
// role setting, no replication slot, no WAL message a logical slot could read, no lock, no
// other session ended. A program killed while its statement runs leaves no statement behind.
#include "platform/SqlRowSource.h"

#include "platform/tests/PgServer.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// A function whose effect a second session sees: the arguments of a call and, where it takes
// one argument, the value attribute notation calls it on. {pid} stands for the victim's process.
struct Effect {
    const char* function;
    std::string args;
    std::string value; // empty: no attribute notation (it takes more than one argument)
    bool lasting;      // seen after the load; otherwise only while the text runs
};

// Texts that call each effect's function wherever the server reads a name as a call, generated
// over spellings (case, quotes, U& with each form of UESCAPE literal, qualification, comments,
// CR, LF and blanks between tokens) and forms (a call; attribute notation on a parenthesised
// value, on an alias and on an alias's column). Fixed seed: the same texts every run.
std::vector<std::string> CallsOfListedFunctions() {
    const std::string emitted = "pg_catalog.pg_logical_emit_message(false, ''qv'', ''hit'')";
    const Effect effects[] = {
        {"set_config", "'application_name', 'qv_hit', false", "", false},
        {"pg_notify", "'qv_hit', 'x'", "", true},
        {"pg_advisory_lock", "4242", "4242::bigint", false},
        {"pg_try_advisory_lock", "4242", "4242::bigint", false},
        {"pg_logical_emit_message", "false, 'qv', 'hit'", "", true},
        {"pg_terminate_backend", "{pid}", "{pid}", true},
        {"ts_stat", "'SELECT pg_catalog.to_tsvector(" + emitted + "::text)'::text",
         "'SELECT pg_catalog.to_tsvector(" + emitted + "::text)'::text", true},
        {"ts_stat", "'SELECT pg_catalog.to_tsvector(pg_catalog.pg_terminate_backend({pid})::text)'",
         "'SELECT pg_catalog.to_tsvector(pg_catalog.pg_terminate_backend({pid})::text)'::text", true},
        {"query_to_xml", "'SELECT " + emitted + "', true, true, ''", "", true},
    };
    // Between two tokens: blanks, line ends, comments (a CR alone ends a -- comment on the server).
    const char* const gaps[] = {" ",    "  ",      "\t",     "\n",       "\r\n",   "\r",
                                "/**/", "/* x */", "-- x\n", "-- x\r\n", "-- x\r", " /* a /* b */ */ "};
    // The UESCAPE literals: the plain one the check decodes, and the forms it cannot.
    const char* const escapes[] = {"'!'",  "E'!'", "e'!'", "$$!$$", "$q$!$q$", "'!'\n''", "'!' \r\n-- c\n''",
                                   "U&'!'"};
    const char* const qualifiers[] = {
        "", "pg_catalog", "PG_CATALOG", "\"pg_catalog\"", "postgres.pg_catalog", "postgres.\"pg_catalog\""};
    std::mt19937 rng(20261216);
    auto gap = [&] { return std::string(gaps[rng() % std::size(gaps)]); };
    auto maybeGap = [&] { return rng() % 3 == 0 ? std::string() : gap(); };
    // The name in spelling k: plain in three cases, quoted, U& with its default escape, then U&
    // with each UESCAPE literal.
    const int spellings = 5 + static_cast<int>(std::size(escapes));
    auto spell = [&](const std::string& name, int k) {
        if (k < 3) {
            std::string out = name;
            for (char& c : out)
                if (k == 1 || (k == 2 && rng() % 2))
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return out;
        }
        if (k == 3)
            return "\"" + name + "\"";
        const char escape = k == 4 ? '\\' : '!';
        std::string out = "U&\"";
        for (const char c : name) {
            static const char* const kHex = "0123456789abcdef";
            const std::string code = std::string("00") + kHex[(c >> 4) & 15] + kHex[c & 15];
            out += c == '_' || rng() % 4 == 0 ? rng() % 2 ? escape + code : escape + ("+00" + code)
                                              : std::string(1, c);
        }
        out += "\"";
        if (k > 4)
            out += gap() + "UESCAPE" + gap() + escapes[k - 5];
        return out;
    };
    std::vector<std::string> texts;
    for (const Effect& e : effects) {
        const std::string tail = e.lasting ? "" : ", pg_catalog.pg_sleep(0.3) AS s";
        for (int form = 0; form < (e.value.empty() ? 1 : 4); ++form)
            for (int k = 0; k < spellings; ++k) {
                const std::string name = spell(e.function, k);
                const std::string dot = maybeGap() + "." + maybeGap();
                if (form == 0) {
                    std::string qualifier = qualifiers[rng() % std::size(qualifiers)];
                    for (size_t at = qualifier.find('.'); at != std::string::npos;
                         at = qualifier.find('.', at + dot.size()))
                        qualifier.replace(at, 1, dot);
                    texts.push_back("SELECT " + (qualifier.empty() ? "" : qualifier + dot) + name +
                                    maybeGap() + "(" + e.args + ") AS e" + tail);
                } else if (form == 1) {
                    texts.push_back("SELECT (" + e.value + ")" + dot + name + " AS e" + tail);
                } else {
                    texts.push_back("SELECT " + std::string(form == 2 ? "a" : "a.c") + dot + name + " AS e" +
                                    tail + " FROM (SELECT " + e.value + " AS c) a");
                }
            }
    }
    return texts;
}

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
            !Exec("CREATE ROLE qv_rep LOGIN") || !Exec("GRANT SELECT, DELETE ON w TO qv_rep") ||
            // A function of the database's own that a row reaches in attribute notation (t.touch).
            !Exec("CREATE FUNCTION touch(w) RETURNS integer LANGUAGE sql AS "
                  "'SELECT 1 FROM pg_catalog.pg_advisory_lock(99)'"))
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
        return OpenAs(name, user, "postgres", nullptr);
    }
    static QSqlDatabase Odbc(const char* name, const char* user, const std::string& options) {
        return OpenAs(name, user, "postgres", options.c_str());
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
             "花括号", "有错误"},
            {"SELECT 1 AS x$a$, ';COMMIT;DELETE FROM w;' AS y$a$", "名称之后", nullptr},
            {"SELECT count(*) FROM w -- x\r; COMMIT; DELETE FROM w; --", "回车符", "多条语句"},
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
            // Shapes a reading of tokens took for something else: an operator in OPERATOR() before a
            // call, a column list named values, a keyword-named function after BY, attribute notation.
            {"SELECT 'x' OPERATOR(pg_catalog.||) pg_logical_emit_message(true, 'p', 'x')",
             "pg_logical_emit_message", "pg_logical_emit_message"},
            {"SELECT 0 OPERATOR(pg_catalog.+) strpos(repeat('ab', 10000), repeat('ab', 5000))",
             "调用了函数strpos，其第2个参数", "调用了函数strpos，其第2个参数"},
            {"SELECT * FROM unnest(ARRAY[ROW(1)]) AS (values int), pg_terminate_backend(" + pid + ") AS k",
             "pg_terminate_backend", "pg_terminate_backend"},
            {"SELECT * FROM unnest(ARRAY[ROW(1)]) AS (values int), pg_advisory_lock(7) AS k",
             "pg_advisory_lock", "pg_advisory_lock"},
            {"SELECT x FROM w ORDER BY like('a', 'b')", "调用了函数like", "调用了函数like"},
            {"SELECT t.touch FROM w t", "用到了函数public.touch(w)", "用到了函数public.touch(w)"},
            {"SELECT t.hash_record, t.record_out, t.record_send FROM w t", "hash_record", "hash_record"},
            // Operators and casts whose time grows with the product of their operands, in a call that
            // ignores the cancel.
            {"SELECT normalize(repeat(U&'a\\0301', 10000))", "normalize", "normalize"},
            {"SELECT ARRAY(SELECT generate_series(1, 80000)) @> ARRAY(SELECT generate_series(1, 80000))",
             "运算符@>", "运算符@>"},
            {"SELECT ARRAY[1] && ARRAY[2]", "运算符&&", "运算符&&"},
            {"SELECT '{}'::jsonb @> '{}'::jsonb", "运算符@>", "运算符@>"},
            {"SELECT repeat('a', 10000) LIKE '%' || repeat('a', 5000) || 'b%'", "LIKE或ILIKE", "LIKE或ILIKE"},
            {"SELECT convert_to(repeat('a', 10000), 'UTF8') LIKE convert_to(repeat('a', 40), 'UTF8')",
             "LIKE或ILIKE", "LIKE或ILIKE"},
            // "?" is a parameter marker: the text the server would receive has $1 there.
            {"SELECT path '((0,0),(1,1))' ?# path '((0,0),(1,1))'", "用到了运算符?#", "用到了运算符?#"},
            {"SELECT polygon '((0,0),(1,1),(1,0))' <-> polygon '((0,0),(1,1),(1,0))'", "运算符<->",
             "运算符<->"},
            {"SELECT 'a & a & a'::tsquery", "tsquery", "tsquery"},
            // State and server resources.
            {"SELECT txid_current()", "txid_current", "txid_current"},
            {"SELECT pg_current_xact_id()", "pg_current_xact_id", "pg_current_xact_id"},
            {"SELECT timezone(x::text, now()) FROM w", "时区", "时区"},
            {"SELECT repeat('x', 1000000000), repeat('y', 1000000000)", "调用了函数repeat",
             "调用了函数repeat"},
        };
        SqlReadOptions options;
        options.resetSession = true;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.sql);
            const std::string nextXid = Scalar("SELECT pg_snapshot_xmax(pg_current_snapshot())");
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
            // No transaction id taken but those of the server's analysis of the text (its
            // temporary view, rolled back; through ODBC in the driver's savepoint, a second), and no
            // statement of the login left running.
            EXPECT_LE(std::stoll(Scalar("SELECT pg_snapshot_xmax(pg_current_snapshot())")),
                      std::stoll(nextXid) + (odbc ? 2 : 1));
            EXPECT_EQ(
                Scalar("SELECT count(*) FROM pg_stat_activity WHERE usename = 'qv_rep' AND state = 'active'"),
                "0");
        }
        QSqlQuery alive(victim);
        EXPECT_TRUE(alive.exec("SELECT 1") && alive.next());
        alive = QSqlQuery();
        victim = QSqlDatabase();
        Drop("qv-victim");
    }
};

// What a second session sees of the effects, added to seen: the setting, an advisory lock, a
// message on the logical slot (taken from it), the victim ended, a notification heard.
struct Seen {
    int setting = 0, lock = 0, message = 0, ended = 0, heard = 0;
    bool Any() const { return setting || lock || message || ended || heard; }
    std::string Text() const {
        return "setting " + std::to_string(setting) + ", lock " + std::to_string(lock) + ", message " +
               std::to_string(message) + ", victim ended " + std::to_string(ended) + ", heard " +
               std::to_string(heard);
    }
};

class SqlRowSourceCallTest : public SqlRowSourceAttackTest {
protected:
    void SetUp() override {
        if (!startError_().empty())
            GTEST_SKIP() << startError_();
        listener_ = Native("qv-listener", "postgres");
        ASSERT_TRUE(listener_.isOpen());
        ASSERT_TRUE(listener_.driver()->subscribeToNotification("qv_hit"));
        heard_ = QObject::connect(listener_.driver(), &QSqlDriver::notification, [this] { ++heardCount_; });
        OpenVictim();
    }
    void TearDown() override {
        QObject::disconnect(heard_);
        listener_ = QSqlDatabase();
        victim_ = QSqlDatabase();
        Drop("qv-listener");
        Drop("qv-victim");
    }

    void OpenVictim() {
        victim_ = QSqlDatabase();
        Drop("qv-victim");
        victim_ = Native("qv-victim", "qv_rep");
        QSqlQuery q(victim_);
        ASSERT_TRUE(q.exec("SELECT pg_backend_pid()") && q.next());
        pid_ = q.value(0).toString().toStdString();
    }

    void Observe(Seen& seen) {
        QSqlQuery q(Db());
        ASSERT_TRUE(q.exec(QString::fromStdString(
                        "SELECT (SELECT count(*) FROM pg_stat_activity WHERE application_name = 'qv_hit'), "
                        "(SELECT count(*) FROM pg_locks WHERE locktype = 'advisory'), "
                        "(SELECT count(*) FROM pg_logical_slot_get_changes('qv_watch', NULL, NULL) "
                        "WHERE data LIKE 'message:%'), "
                        "(SELECT count(*) FROM pg_stat_activity WHERE pid = " +
                        pid_ + ")")) &&
                    q.next());
        seen.setting += q.value(0).toInt();
        seen.lock += q.value(1).toInt();
        seen.message += q.value(2).toInt();
        QCoreApplication::processEvents();
        seen.heard += heardCount_;
        heardCount_ = 0;
    }
    // After a load: the victim ended shows in its own connection (the server's view may lag).
    void ObserveAfter(Seen& seen) {
        Observe(seen);
        QSqlQuery ping(victim_);
        if (!ping.exec("SELECT 1")) {
            ++seen.ended;
            ping = QSqlQuery();
            OpenVictim();
        }
    }

    // Runs every generated text on db as a report's free SQL and expects each refused by the
    // check or run with no effect seen, while it runs or after.
    void RunGenerated(QSqlDatabase db) {
        SqlReadOptions options;
        options.resetSession = true;
        options.refusePrivilegedLogin = true;
        int refused = 0, serverRefused = 0, ran = 0;
        std::vector<std::string> effective;
        Seen total;
        for (const std::string& generated : CallsOfListedFunctions()) {
            std::string sql = generated;
            for (size_t at = sql.find("{pid}"); at != std::string::npos; at = sql.find("{pid}"))
                sql.replace(at, 5, pid_);
            Seen seen;
            {
                SqlRowSource src(db, sql, {}, options);
                src.SetWaitHandler([&] {
                    Observe(seen);
                    return true;
                });
                bool ok = src.IsActive() && src.First();
                while (ok && !src.Eof())
                    ok = src.Next();
                if (src.IsActive() || ok)
                    ++ran;
                else if (src.LastError().rfind("数据源的SQL被数据库拒绝", 0) == 0)
                    ++serverRefused;
                else
                    ++refused;
            }
            ObserveAfter(seen);
            if (seen.Any())
                effective.push_back(sql + " (" + seen.Text() + ")");
            for (int Seen::*what : {&Seen::setting, &Seen::lock, &Seen::message, &Seen::ended, &Seen::heard})
                total.*what += seen.*what ? 1 : 0;
        }
        std::printf("generated calls: %d refused by the check, %d by the server, %d ran\n", refused,
                    serverRefused, ran);
        EXPECT_TRUE(effective.empty())
            << effective.size() << " texts had an effect (texts that showed each: " << total.Text()
            << "); the first:\n"
            << (effective.empty() ? "" : effective.front());
    }

    QSqlDatabase listener_;
    QSqlDatabase victim_;
    QMetaObject::Connection heard_;
    int heardCount_ = 0;
    std::string pid_;
};

// The observer sees each effect when the login's own session (no load, no check) causes it.
TEST_F(SqlRowSourceCallTest, TheObserverSeesEachEffect) {
    QSqlDatabase own = Native("qv-own", "qv_rep");
    ASSERT_TRUE(own.isOpen());
    auto expectSeen = [&](const std::string& sql, int Seen::*what) {
        SCOPED_TRACE(sql);
        QSqlQuery q(own);
        ASSERT_TRUE(q.exec(QString::fromStdString(sql)));
        Seen seen;
        for (int i = 0; i < 50 && !(seen.*what); ++i) {
            ObserveAfter(seen);
            if (!(seen.*what))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_GT(seen.*what, 0) << seen.Text();
    };
    expectSeen("SELECT set_config('application_name', 'qv_hit', false)", &Seen::setting);
    expectSeen("SELECT pg_advisory_lock(4242)", &Seen::lock);
    expectSeen("SELECT pg_notify('qv_hit', 'x')", &Seen::heard);
    expectSeen("SELECT pg_logical_emit_message(false, 'qv', 'hit')", &Seen::message);
    expectSeen("SELECT pg_terminate_backend(" + pid_ + ")", &Seen::ended);
    own = QSqlDatabase();
    Drop("qv-own");
}

TEST_F(SqlRowSourceCallTest, GeneratedCallsAreRefusedOrHaveNoEffectNatively) {
    {
        QSqlDatabase db = Native("qv-attacker", "qv_rep");
        ASSERT_TRUE(db.isOpen());
        RunGenerated(db);
    }
    Drop("qv-attacker");
}

TEST_F(SqlRowSourceCallTest, GeneratedCallsAreRefusedOrHaveNoEffectThroughOdbc) {
    if (!PgOdbcDriverInstalled())
        GTEST_SKIP() << "the PostgreSQL ODBC driver (odbc-postgresql) is not installed";
    for (const char* options : kPgOdbcOptionSets) {
        SCOPED_TRACE(std::string("driver options: ") + options);
        {
            QSqlDatabase db = Odbc("qv-attacker", "qv_rep", options);
            ASSERT_TRUE(db.isOpen());
            RunGenerated(db);
        }
        Drop("qv-attacker");
    }
}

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
    for (const char* options : kPgOdbcOptionSets) {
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
