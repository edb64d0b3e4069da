// The SQL row source against a real PostgreSQL server: column types from the driver's value
// types, values, bound parameters, and statements that would write.
#include "platform/SqlRowSource.h"

#include "platform/DateTime.h"
#include "platform/qt/sql/PgSizedSelect.h"
#include "platform/tests/ChildPeak.h"
#include "platform/tests/PgServer.h"
#include "platform/tests/TimeBounds.h"

#include <QScopeGuard>
#include <QSqlQuery>
#include <QVariant>

#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// One column of the table "kinds": its SQL type, the value of the first row (the second row
// is NULL everywhere), what the row source classifies it as and delivers.
struct Column {
    const char* name;
    const char* sqlType;
    const char* literal;
    TFieldType type;
    VarType valueType;
    double number; // numbers, booleans (-1/0) and dates
    const char* text;
};

const Column kColumns[] = {
    {"i", "integer", "42", ftInteger, varInteger, 42, nullptr},
    {"s", "smallint", "-7", ftInteger, varInteger, -7, nullptr},
    {"big", "bigint", "5000000000", ftLargeint, varDouble, 5000000000.0, nullptr},
    {"small_big", "bigint", "12", ftLargeint, varInteger, 12, nullptr},
    {"r", "real", "2.5", ftFloat, varDouble, 2.5, nullptr},
    {"dbl", "double precision", "-0.125", ftFloat, varDouble, -0.125, nullptr},
    {"num", "numeric(10,2)", "12.34", ftFloat, varDouble, 12.34, nullptr},
    {"txt", "text", "'报表 text'", ftString, varString, 0, "报表 text"},
    {"vc", "varchar(20)", "'abc'", ftString, varString, 0, "abc"},
    {"b", "boolean", "true", ftBoolean, varBoolean, -1, nullptr},
    {"d", "date", "'2024-02-29'", ftDate, varDate, EncodeDate(2024, 2, 29).Val, nullptr},
    {"ts", "timestamp", "'2024-02-29 18:00:00'", ftDateTime, varDate, EncodeDate(2024, 2, 29).Val + 0.75,
     nullptr},
    {"tm", "time", "'06:00'", ftTime, varDate, 0.25, nullptr},
    {"by", "bytea", "'\\x00ff7a'", ftBlob, varByteArray, 0, nullptr},
    {"nothing", "integer", "NULL", ftInteger, varNull, 0, nullptr},
};

class SqlRowSourcePgTest : public PgServerTest {
protected:
    // A database whose texts the server keeps in WIN1252 and sends in UTF-8.
    static constexpr const char* kWin1252 = "measured_win1252";

    static void SetUpTestSuite() {
        PgServerTest::SetUpTestSuite();
        if (!startError_().empty())
            return;
        std::string create = "CREATE TABLE kinds (";
        std::string insert = "INSERT INTO kinds VALUES (";
        std::string nulls = "INSERT INTO kinds VALUES (";
        for (const Column& c : kColumns) {
            const bool first = &c == kColumns;
            create += std::string(first ? "" : ", ") + c.name + " " + c.sqlType;
            insert += std::string(first ? "" : ", ") + c.literal;
            nulls += first ? "NULL" : ", NULL";
        }
        if (!Exec((create + ")").c_str()) || !Exec((insert + ")").c_str()) || !Exec((nulls + ")").c_str()) ||
            !Exec("CREATE TABLE t (id integer PRIMARY KEY, name text)") ||
            !Exec("INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')") || !Exec("CREATE SEQUENCE seq") ||
            !Exec((std::string("CREATE DATABASE ") + kWin1252 +
                   " ENCODING 'WIN1252' TEMPLATE template0 LC_COLLATE 'C' LC_CTYPE 'C'")
                      .c_str()))
            startError_() = "cannot create the test tables";
    }

    static std::string Scalar(const char* sql) {
        QSqlQuery q(Db());
        if (!q.exec(QString::fromUtf8(sql)) || !q.next())
            return "error: " + q.lastError().text().toStdString();
        return q.value(0).toString().toStdString();
    }

    // TheMeasureCountsWhatTheServerSends in one database.
    void MeasureEveryType(const std::string& database);
};

TEST_F(SqlRowSourcePgTest, ColumnTypesAndValuesOfEachKind) {
    SqlRowSource src(Db(), "SELECT * FROM kinds ORDER BY i NULLS LAST");
    ASSERT_TRUE(src.IsActive()) << src.LastError();
    ASSERT_EQ(src.FieldCount(), static_cast<int>(std::size(kColumns)));
    ASSERT_TRUE(src.First()) << src.LastError();
    ASSERT_FALSE(src.Eof());
    for (int i = 0; i < src.FieldCount(); ++i) {
        const Column& c = kColumns[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(src.FieldName(i), c.name);
        EXPECT_EQ(src.FieldType(i), c.type);
        Variant v;
        ASSERT_TRUE(src.Value(i, v)) << src.LastError();
        ASSERT_EQ(v.type(), c.valueType) << v.asString();
        if (c.text) {
            EXPECT_EQ(v.toString(), c.text);
        } else if (v.isNumeric()) {
            EXPECT_NEAR(v.toDouble(), c.number, 1e-9);
        } else if (v.type() == varByteArray) {
            EXPECT_EQ(v.bytes(), (std::vector<uint8_t>{0x00, 0xff, 0x7a}));
        }
    }

    // The second row: NULL in every column stays Null, whatever the column's type.
    ASSERT_TRUE(src.Next()) << src.LastError();
    ASSERT_FALSE(src.Eof());
    for (int i = 0; i < src.FieldCount(); ++i) {
        SCOPED_TRACE(kColumns[i].name);
        Variant v;
        ASSERT_TRUE(src.Value(i, v));
        EXPECT_EQ(v.type(), varNull);
    }
    ASSERT_TRUE(src.Next());
    EXPECT_TRUE(src.Eof());
}

TEST_F(SqlRowSourcePgTest, BoundParametersOfEachKind) {
    struct Case {
        const char* where;
        Variant param;
    };
    const Case cases[] = {
        {"i = ?", Variant(42)},
        {"dbl = ?", Variant(-0.125)},
        {"txt = ?", Variant("报表 text")},
        {"b = ?", Variant(true)},
        {"d = ?", Variant(EncodeDate(2024, 2, 29))},
        {"ts = ?", Variant(EncodeDateTime(DateParts{2024, 2, 29, 18, 0, 0, 0}))},
        {"by = ?", Variant::fromBytes({0x00, 0xff, 0x7a})},
        {"vc = ? OR vc IS NULL", Variant("it's; DROP TABLE t; --")}, // a value, never SQL
        {"i IS NOT DISTINCT FROM ?", Variant::null()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        SqlRowSource src(Db(), std::string("SELECT count(*) FROM kinds WHERE ") + c.where, {c.param});
        ASSERT_TRUE(src.IsActive()) << src.LastError();
        ASSERT_TRUE(src.First()) << src.LastError();
        Variant count;
        ASSERT_TRUE(src.Value(0, count));
        EXPECT_EQ(count.asInt(-1), 1) << count.asString();
    }
    EXPECT_EQ(Scalar("SELECT count(*) FROM t"), "3");

    // Two parameters by position, with rows of a range.
    SqlRowSource range(Db(), "SELECT name FROM t WHERE id BETWEEN ? AND ? ORDER BY id",
                       {Variant(2), Variant(3)});
    ASSERT_TRUE(range.IsActive()) << range.LastError();
    std::vector<std::string> names;
    ASSERT_TRUE(range.First());
    while (!range.Eof()) {
        Variant name;
        ASSERT_TRUE(range.Value(0, name));
        names.push_back(name.toString());
        ASSERT_TRUE(range.Next());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"b", "c"}));
}

TEST_F(SqlRowSourcePgTest, StatementsThatWriteChangeNothing) {
    const char* writers[] = {
        "INSERT INTO t VALUES (9, 'z')",
        "INSERT INTO t VALUES (9, 'z') RETURNING id",
        "UPDATE t SET name = 'x' RETURNING name",
        "DELETE FROM t",
        "WITH gone AS (DELETE FROM t RETURNING id) SELECT count(*) FROM gone",
        "SELECT nextval('seq')",
        "DROP TABLE t",
        "CREATE TABLE made (x integer)",
        "COMMIT",
        // The server runs a second statement when it prepares the first.
        "SELECT 1; DELETE FROM t",
        "SELECT 1; COMMIT; DELETE FROM t",
        // Quotes read differently by a checker and by the server.
        "SELECT 'x\\'; COMMIT; DELETE FROM t; --'",
        "SELECT 1 AS x$b$; COMMIT; DELETE FROM t; SELECT 1 AS y$b$",
        "COPY t TO STDOUT",
        "COPY (SELECT 1) TO PROGRAM 'touch /tmp/qv-never'",
        "SELECT lo_import('/etc/hostname')",
        "VALUES (1); DELETE FROM t",
        "SELECT * FROM t FOR UPDATE",
        "BEGIN",
        "ROLLBACK; DELETE FROM t",
    };
    for (const char* sql : writers) {
        SCOPED_TRACE(sql);
        {
            SqlRowSource src(Db(), sql);
            if (src.IsActive()) {
                // Whatever ran is undone when the source goes.
                Variant v;
                if (src.First() && !src.Eof())
                    src.Value(0, v);
            } else {
                EXPECT_FALSE(src.LastError().empty());
                EXPECT_FALSE(src.First());
                EXPECT_TRUE(src.Eof());
            }
        }
        EXPECT_EQ(Scalar("SELECT string_agg(id || name, ',' ORDER BY id) FROM t"), "1a,2b,3c");
        EXPECT_EQ(Scalar("SELECT count(*) FROM pg_class WHERE relname = 'made'"), "0");
        EXPECT_EQ(Scalar("SELECT last_value FROM seq"), "1");
        EXPECT_EQ(Scalar("SELECT is_called FROM seq"), "false");
    }

    // The read's transaction has ended: the connection writes again and is not left read-only.
    {
        SqlRowSource read(Db(), "SELECT id FROM t");
        ASSERT_TRUE(read.IsActive()) << read.LastError();
        ASSERT_TRUE(read.First());
    }
    ASSERT_TRUE(Exec("CREATE TEMP TABLE scratch (x integer)"));
    ASSERT_TRUE(Exec("INSERT INTO scratch VALUES (1)"));
    EXPECT_EQ(Scalar("SELECT count(*) FROM scratch"), "1");
}

// Session state a text may leave (an advisory lock, a setting) goes with the read when the
// connection is reset after it.
TEST_F(SqlRowSourcePgTest, ResetSessionLeavesNoLockOrSetting) {
    // Report SQL cannot name these functions; functions of the database's own, offered through
    // views, can call them.
    ASSERT_TRUE(Exec("CREATE OR REPLACE FUNCTION take_lock() RETURNS bigint AS "
                     "'SELECT pg_advisory_lock(42); SELECT 1::bigint' LANGUAGE sql VOLATILE"));
    ASSERT_TRUE(Exec("CREATE OR REPLACE FUNCTION set_name() RETURNS text AS "
                     "'SELECT set_config(''application_name'', ''x'', false)' LANGUAGE sql VOLATILE"));
    ASSERT_TRUE(Exec("CREATE OR REPLACE VIEW locked AS SELECT take_lock() AS l"));
    ASSERT_TRUE(Exec("CREATE OR REPLACE VIEW named AS SELECT set_name() AS n"));
    SqlReadOptions options;
    options.resetSession = true;
    for (const char* sql : {"SELECT l FROM locked", "SELECT n FROM named"}) {
        SCOPED_TRACE(sql);
        SqlRowSource src(Db(), sql, {}, options);
        ASSERT_TRUE(src.IsActive()) << src.LastError();
        ASSERT_TRUE(src.First()) << src.LastError();
        src.Close();
        EXPECT_EQ(Scalar("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory'"), "0");
        EXPECT_EQ(Scalar("SELECT current_setting('application_name') = 'x'"), "false");
    }
    // The connection still reads texts as UTF-8 and runs Qt's own queries.
    EXPECT_EQ(Scalar("SELECT '报表'"), "报表");
}

// A connection of its own to the test server (closed and removed by the fixture's Drop).
QSqlDatabase Connect(const QString& name, const char* user, const char* database, const char* options = "") {
    QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
    db.setHostName(QSqlDatabase::database("pg-test", false).hostName());
    db.setPort(QSqlDatabase::database("pg-test", false).port());
    db.setUserName(user);
    db.setDatabaseName(database);
    db.setConnectOptions(options);
    db.open();
    return db;
}

// Free SQL under a login that reaches a superuser or the server's files and programs by any
// route is refused before it runs: nothing written, no file made, no lock or session left, and
// the connection keeps its own search path.
TEST_F(SqlRowSourcePgTest, PrivilegedLoginsAreRefusedByEveryRoute) {
    const char* setup[] = {
        "CREATE ROLE qv_su_member LOGIN",
        "GRANT postgres TO qv_su_member",
        "CREATE ROLE qv_files_mid NOINHERIT",
        "GRANT pg_execute_server_program TO qv_files_mid",
        "CREATE ROLE qv_chain LOGIN NOINHERIT",
        "GRANT qv_files_mid TO qv_chain",
        "CREATE ROLE qv_plain LOGIN",
        "GRANT SELECT ON t TO qv_plain",
        "CREATE DATABASE qv_shadow",
        "CREATE ROLE qv_repl LOGIN REPLICATION",
        "CREATE ROLE qv_repl_role REPLICATION",
        "CREATE ROLE qv_repl_member LOGIN NOINHERIT",
        "GRANT qv_repl_role TO qv_repl_member",
        "CREATE ROLE qv_signal_mid NOINHERIT",
        "GRANT pg_signal_backend TO qv_signal_mid",
        "CREATE ROLE qv_signal_chain LOGIN NOINHERIT",
        "GRANT qv_signal_mid TO qv_signal_chain",
    };
    for (const char* sql : setup)
        ASSERT_TRUE(Exec(sql));
    // A database whose owner put a schema of its own ahead of pg_catalog: a pg_roles that
    // says nobody is a superuser, a pg_has_role that says no, an = that never matches.
    {
        QSqlDatabase owner = Connect("qv-shadow-owner", PgServer::kUser, "qv_shadow");
        ASSERT_TRUE(owner.isOpen()) << owner.lastError().text().toStdString();
        QSqlQuery q(owner);
        const auto drop = qScopeGuard([&] {
            q = QSqlQuery();
            owner = QSqlDatabase();
            Drop("qv-shadow-owner");
        });
        for (const char* sql : {
                 "CREATE SCHEMA evil",
                 "CREATE VIEW evil.pg_roles AS SELECT oid, rolname, false AS rolsuper FROM "
                 "pg_catalog.pg_roles",
                 "CREATE FUNCTION evil.pg_has_role(name, oid, text) RETURNS boolean LANGUAGE sql "
                 "AS 'SELECT false'",
                 "CREATE FUNCTION evil.never(name, name) RETURNS boolean LANGUAGE sql AS 'SELECT false'",
                 "CREATE OPERATOR evil.= (LEFTARG = name, RIGHTARG = name, FUNCTION = evil.never)",
                 "GRANT USAGE ON SCHEMA evil TO PUBLIC",
                 "ALTER DATABASE qv_shadow SET search_path = evil, pg_catalog, public",
             })
            ASSERT_TRUE(q.exec(sql)) << sql << ": " << q.lastError().text().toStdString();
    }

    const std::string file = "/tmp/qv-refused-" + std::to_string(getpid());
    const std::string attack =
        "SELECT pg_catalog.set_config('role', 'postgres', false), pg_advisory_lock(7), "
        "lo_export(lo_from_bytea(0, 'x'), '" +
        file + "')";
    struct Attack {
        const char* route;
        const char* user;
        const char* database;
        const char* options;
    };
    const Attack attacks[] = {
        {"a superuser", PgServer::kUser, "postgres", ""},
        {"GRANT postgres TO a login", "qv_su_member", "postgres", ""},
        {"a two-level NOINHERIT chain to pg_execute_server_program", "qv_chain", "postgres", ""},
        {"a superuser whose connection option sets a plain role", PgServer::kUser, "postgres",
         "options='-c role=qv_plain'"},
        {"a shadow pg_roles view ahead of pg_catalog", PgServer::kUser, "qv_shadow", ""},
        {"a shadow = operator ahead of pg_catalog", "qv_su_member", "qv_shadow", ""},
        {"a REPLICATION login", "qv_repl", "postgres", ""},
        {"a member of a REPLICATION role", "qv_repl_member", "postgres", ""},
        {"a two-level NOINHERIT chain to pg_signal_backend", "qv_signal_chain", "postgres", ""},
    };
    SqlReadOptions options;
    options.refusePrivilegedLogin = true;
    for (const Attack& a : attacks) {
        SCOPED_TRACE(a.route);
        {
            QSqlDatabase db = Connect("qv-attack", a.user, a.database, a.options);
            ASSERT_TRUE(db.isOpen()) << db.lastError().text().toStdString();
            QSqlQuery path(db);
            ASSERT_TRUE(path.exec("SHOW search_path") && path.next());
            const QString ownPath = path.value(0).toString();
            path.finish();
            {
                SqlRowSource src(db, attack, {}, options);
                EXPECT_FALSE(src.IsActive());
                EXPECT_NE(src.LastError().find("超级用户"), std::string::npos) << src.LastError();
                EXPECT_NE(src.LastError().find("ReportConnectionString"), std::string::npos);
            }
            ASSERT_TRUE(path.exec("SHOW search_path") && path.next());
            EXPECT_EQ(path.value(0).toString(), ownPath);
            path.finish();
        }
        Drop("qv-attack");
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ(Scalar("SELECT count(*) FROM pg_largeobject_metadata"), "0");
        EXPECT_EQ(Scalar("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory'"), "0");
        EXPECT_EQ(Scalar("SELECT count(*) FROM pg_stat_activity WHERE state LIKE 'idle in transaction%'"),
                  "0");
    }

    // A login with only read rights runs its text, on the search path of its own.
    {
        QSqlDatabase db = Connect("qv-plain", "qv_plain", "qv_shadow");
        ASSERT_TRUE(db.isOpen()) << db.lastError().text().toStdString();
        // Its database's own = (name, name) is what the server resolves for a comparison of names
        // there: refused, naming the function it runs; a comparison of texts is pg_catalog's.
        {
            SqlRowSource shadowed(db, "SELECT rolname FROM pg_catalog.pg_roles WHERE rolname = 'qv_plain'",
                                  {}, options);
            EXPECT_NE(shadowed.LastError().find("用到了函数evil.never(name, name)（运算符"),
                      std::string::npos)
                << shadowed.LastError();
            SqlRowSource texts(db, "SELECT setting FROM pg_catalog.pg_settings WHERE name = 'search_path'",
                               {}, options);
            EXPECT_TRUE(texts.IsActive()) << texts.LastError();
        }
        SqlRowSource plain(db, "SELECT setting FROM pg_catalog.pg_settings WHERE name LIKE 'search_path'", {},
                           options);
        ASSERT_TRUE(plain.IsActive()) << plain.LastError();
        ASSERT_TRUE(plain.First()) << plain.LastError();
        Variant path;
        ASSERT_TRUE(plain.Value(0, path));
        EXPECT_EQ(path.toString(), "evil, pg_catalog, public");
    }
    Drop("qv-plain");
}

// Free SQL on the catalogue's own login is refused, the login asked of the catalogue's server;
// a login of its own runs it.
TEST_F(SqlRowSourcePgTest, FreeSqlNeedsALoginOtherThanTheCatalogues) {
    ASSERT_TRUE(Exec("DO $$ BEGIN CREATE ROLE qv_report LOGIN; EXCEPTION WHEN duplicate_object THEN NULL; "
                     "END $$"));
    ASSERT_TRUE(Exec("GRANT SELECT ON t TO qv_report"));
    struct Case {
        const char* catalogue; // the catalogue's login, nullptr when it cannot be asked
        const char* refusal;   // part of the message, nullptr when the text runs
    };
    const Case cases[] = {
        {"qv_report", "报表SQL需要只读的报表登录：请在“系统 → "
                      "初始化驱动程序”的“报表SQL的连接”中设置（Option.ini的[Setting]"
                      "中的ReportConnectionString，见docs/report-sql.md）"},
        {nullptr, "连接中断"},
        {"postgres", nullptr},
        {"", nullptr}, // a catalogue without logins
    };
    {
        QSqlDatabase db = Connect("qv-report", "qv_report", "postgres");
        ASSERT_TRUE(db.isOpen()) << db.lastError().text().toStdString();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.catalogue ? c.catalogue : "(cannot be asked)");
            SqlReadOptions options;
            options.refusePrivilegedLogin = true;
            options.catalogueLogin = [&c](std::string& login, std::string& why) {
                if (!c.catalogue) {
                    why = "连接中断";
                    return false;
                }
                login = c.catalogue;
                return true;
            };
            SqlRowSource src(db, "SELECT count(*) FROM t", {}, options);
            if (c.refusal) {
                EXPECT_FALSE(src.IsActive());
                EXPECT_NE(src.LastError().find(c.refusal), std::string::npos) << src.LastError();
            } else {
                ASSERT_TRUE(src.IsActive()) << src.LastError();
                ASSERT_TRUE(src.First());
            }
        }
    }
    Drop("qv-report");
}

// A sleeping and an endless statement: the reader is answered while it waits, its stop, and the
// time limit, end the statement on the server too.
TEST_F(SqlRowSourcePgTest, SleepingAndEndlessStatementsAreStoppedOnTheServer) {
    using Clock = std::chrono::steady_clock;
    const char* running =
        "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND pid <> pg_backend_pid() "
        "AND (query LIKE '%pg_sleep%' OR query LIKE '%FETCH%')";
    for (const char* sql :
         {"SELECT pg_sleep(600)", "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                  "SELECT count(*) FROM c"}) {
        SCOPED_TRACE(sql);
        {
            SqlRowSource src(Db(), sql);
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
            // Answered on while the cancel reaches the server; the stop stands.
            ASSERT_GE(calls.size(), 3u);
            Clock::time_point previous = start;
            for (const Clock::time_point& call : calls) {
                EXPECT_LT(call - previous, qvtest::kAnswerGapBound);
                previous = call;
            }
        }
        EXPECT_EQ(Scalar(running), "0");
        {
            SqlReadOptions options;
            options.timeoutSeconds = 1;
            SqlRowSource src(Db(), sql, {}, options);
            ASSERT_TRUE(src.IsActive()) << src.LastError();
            EXPECT_FALSE(src.First());
            EXPECT_EQ(src.LastError(),
                      "查询运行超过了1秒的上限（Option.ini中的StatementTimeoutSeconds），已停止");
        }
        EXPECT_EQ(Scalar(running), "0");
    }
    // An endless stream of rows ends at the row limit.
    SqlReadOptions options;
    options.maxRows = 2500;
    SqlRowSource src(Db(), "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c",
                     {}, options);
    ASSERT_TRUE(src.First()) << src.LastError();
    int rows = 1;
    while (src.Next())
        ++rows;
    EXPECT_EQ(rows, 2500);
    EXPECT_EQ(src.LastError(), "数据源的记录超过了2500条的上限（Option.ini中的MaxRowsPerLoad），读取已停止");
    EXPECT_EQ(Scalar("SELECT count(*) FROM pg_stat_activity WHERE state LIKE 'idle in transaction%'"), "0");
}

// The time limit is the server's time for each statement or fetch: a reader that takes its time
// between rows reads them all.
TEST_F(SqlRowSourcePgTest, TheTimeLimitCountsNoTimeBetweenRows) {
    SqlReadOptions options;
    options.timeoutSeconds = 1;
    SqlRowSource src(Db(), "SELECT x FROM generate_series(1, 3) x", {}, options);
    ASSERT_TRUE(src.IsActive()) << src.LastError();
    int rows = 0;
    for (bool ok = src.First(); ok && !src.Eof(); ok = src.Next()) {
        ++rows;
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
    EXPECT_EQ(rows, 3) << src.LastError();
    EXPECT_EQ(src.LastError(), "");
}

// A server that stops answering (SIGSTOP, the postmaster too, so that a cancel request waits as
// well) during a load: the reader is still answered, and the load ends, whether it waits on a
// fetch or on the rollback that ends the read: the limits allow the statement's second and the
// cancel's ten. The session goes once the server runs.
TEST_F(SqlRowSourcePgTest, AStoppedServerEndsTheLoadInBoundedTime) {
    using Clock = std::chrono::steady_clock;
    std::ifstream pidFile(QSqlDatabase::database("pg-test", false).hostName().toStdString() +
                          "/data/postmaster.pid");
    pid_t postmaster = 0;
    ASSERT_TRUE(pidFile >> postmaster);
    struct Case {
        const char* waitsOn;
        std::int64_t maxRows; // 1: the second row, from the batch, ends the read
    };
    for (const Case& c : {Case{"a fetch", 1000000}, Case{"the rollback", 1}}) {
        SCOPED_TRACE(c.waitsOn);
        pid_t backend = 0;
        {
            QSqlDatabase db = Connect("qv-stopped", PgServer::kUser, "postgres");
            ASSERT_TRUE(db.isOpen()) << db.lastError().text().toStdString();
            {
                QSqlQuery q(db);
                ASSERT_TRUE(q.exec("SELECT pg_backend_pid()") && q.next());
                backend = q.value(0).toInt();
            }
            SqlReadOptions options;
            options.timeoutSeconds = 1;
            options.maxRows = c.maxRows;
            options.resetSession = true;
            SqlRowSource src(db, "SELECT x FROM generate_series(1, 100000) x", {}, options);
            ASSERT_TRUE(src.IsActive()) << src.LastError();
            ASSERT_TRUE(src.First()) << src.LastError();
            std::vector<Clock::time_point> calls;
            src.SetWaitHandler([&] {
                calls.push_back(Clock::now());
                return true;
            });
            ASSERT_EQ(kill(backend, SIGSTOP), 0);
            ASSERT_EQ(kill(postmaster, SIGSTOP), 0);
            const Clock::time_point start = Clock::now();
            while (src.Next() && !src.Eof()) {
            }
            const Clock::time_point end = Clock::now();
            kill(postmaster, SIGCONT);
            kill(backend, SIGCONT);
            EXPECT_LT(end - start, qvtest::TenTimes(std::chrono::seconds(1) + qvtest::kCancelAnswer));
            EXPECT_FALSE(src.LastError().empty());
            ASSERT_GT(calls.size(), 10u);
            Clock::time_point previous = start;
            for (const Clock::time_point& call : calls) {
                EXPECT_LT(call - previous, qvtest::kAnswerGapBound);
                previous = call;
            }
            EXPECT_LT(end - calls.back(), qvtest::kAnswerGapBound);
        }
        Drop("qv-stopped");
        const std::string gone =
            "SELECT count(*) FROM pg_stat_activity WHERE pid = " + std::to_string(backend);
        for (int i = 0; i < 100 && Scalar(gone.c_str()) != "0"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(Scalar(gone.c_str()), "0");
    }
}

// Peak resident size, in MB, of a child that reads sql to its end on a connection of its own
// under the given bounds; its last error in error. -1 when the child failed.
long ChildPeakMB(const std::string& sql, const SqlReadOptions& options, std::string& error) {
    return qvtest::ChildPeakMB(
        [&] {
            QSqlDatabase db = Connect("qv-child", PgServer::kUser, "postgres");
            if (!db.isOpen())
                return std::string("no connection");
            SqlRowSource src(db, sql, {}, options);
            Variant v;
            for (bool ok = src.First(); ok && !src.Eof(); ok = src.Next())
                src.Value(0, v);
            return src.LastError();
        },
        error);
}

// Columns c1 ... cn of empty char(10485760) from the table padded (three rows; report SQL may not
// write char(n) past PgCountLiteralMax): 10 MB of blanks each as the server sends them.
std::string CharColumns(int n) {
    std::string columns;
    for (int i = 1; i <= n; ++i)
        columns += (i > 1 ? ", " : "") + std::string("p.c AS c") + std::to_string(i);
    return columns;
}

// Rows that are large, or grow, are fetched in batches the row limit and the bytes seen bound:
// a child reading them stays under MaxBytesPerLoad + 256 MB, and the load ends naming the
// setting that stopped it.
TEST_F(SqlRowSourcePgTest, LargeRowsAreFetchedWithinTheByteLimit) {
#if defined(QV_ASAN)
    // Peaks are the optimised build's to show: the sanitizer keeps freed blocks, and these loads of
    // hundreds of megabytes took minutes under it. The same paths run there in smaller loads.
    GTEST_SKIP() << "peak sizes are measured in the optimised build";
#endif
    ASSERT_TRUE(Exec(
        "CREATE TABLE IF NOT EXISTS padded AS SELECT ''::char(10485760) AS c FROM generate_series(1, 3)"));
    struct Attack {
        const char* what;
        std::string sql;
        std::int64_t maxRows, maxBytes;
        const char* setting;
    };
    const Attack attacks[] = {
        {"endless 1 MB rows",
         "SELECT repeat(k.s, 128) FROM generate_series(1, 100000), (SELECT repeat('x', 8192) AS s) k",
         5000000, 64LL << 20, "MaxBytesPerLoad"},
        {"10 MB rows past a row limit of 3",
         "SELECT repeat(k.s, 1280) FROM generate_series(1, 100), (SELECT repeat('x', 8192) AS s) k", 3,
         QVLimits::DefaultMaxBytesPerLoad, "MaxRowsPerLoad"},
        {"a small row, then 8 MB ones",
         "SELECT CASE WHEN x = 1 THEN 'x' ELSE repeat(k.s, 1024) END "
         "FROM generate_series(1, 100) x, (SELECT repeat('x', 8192) AS s) k",
         5000000, 64LL << 20, "MaxBytesPerLoad"},
        // Rows the server measures and refuses before sending them: larger than a row may be,
        // or than the load could take (large values made of 1,000-byte pieces, which the server
        // repeats a thousand times faster than single bytes).
        {"a value of 900 MB",
         "SELECT repeat(k.s, 90) FROM (SELECT repeat(j.s, 10000) AS s FROM (SELECT repeat('x', 1000) AS s) "
         "j) k",
         5000000, 64LL << 20, "一行数据超过了"},
        {"a row of three 300 MB values",
         "SELECT repeat(k.s, 30) AS a, repeat(translate(k.s, 'x', 'y'), 30) AS b, "
         "repeat(translate(k.s, 'x', 'z'), 30) AS c FROM (SELECT repeat(j.s, 10000) AS s FROM (SELECT "
         "repeat('x', 1000) AS s) j) k",
         5000000, 64LL << 20, "一行数据超过了"},
        {"16 rows of 100 MB",
         "SELECT 1 AS n, repeat(k.s, 16) FROM generate_series(1, 16), (SELECT repeat(j.s, 6400) AS s FROM "
         "(SELECT repeat('x', 1024) AS s) j) k",
         5000000, 64LL << 20, "一行数据超过了"},
        {"a row of 80 MB past a byte limit of 64 MB",
         "SELECT repeat(k.s, 8) FROM (SELECT repeat(j.s, 10000) AS s FROM (SELECT repeat('x', 1000) AS s) j) "
         "k;",
         5000000, 64LL << 20, "MaxBytesPerLoad"},
        // char(n) is measured with the padding the server sends (a cast to text drops it).
        {"50 columns of char(10485760) over 3 rows", "SELECT " + CharColumns(50) + " FROM padded p", 5000000,
         64LL << 20, "一行数据超过了"},
        {"7 columns of char(10485760) past a byte limit of 64 MB",
         "SELECT " + CharColumns(7) + " FROM padded p", 5000000, 64LL << 20, "MaxBytesPerLoad"},
    };
    for (const Attack& a : attacks) {
        SCOPED_TRACE(a.what);
        SqlReadOptions options;
        options.maxRows = a.maxRows;
        options.maxBytes = a.maxBytes;
        // What is measured is memory: a loaded machine may take minutes to build these values on
        // the server, which must not end the statement first.
        options.timeoutSeconds = 300;
        std::string error;
        const long peak = ChildPeakMB(a.sql, options, error);
        std::printf("%s: peak %ld MB\n", a.what, peak);
        ASSERT_GT(peak, 0);
        EXPECT_LT(peak, (a.maxBytes >> 20) + 256);
        EXPECT_NE(error.find(a.setting), std::string::npos) << error;
    }
}

TEST_F(SqlRowSourcePgTest, BadSqlIsReportedAndLeavesTheConnectionUsable) {
    {
        SqlRowSource bad(Db(), "SELECT missing FROM nowhere");
        EXPECT_FALSE(bad.IsActive());
        EXPECT_NE(bad.LastError().find("nowhere"), std::string::npos) << bad.LastError();
        EXPECT_EQ(bad.FieldCount(), 0);
    }
    {
        SqlRowSource failsWhileRunning(Db(), "SELECT 1 / (id - 2) FROM t ORDER BY id");
        if (failsWhileRunning.IsActive()) {
            // The error arrives with the rows: a failed move, never a silent end.
            bool failed = !failsWhileRunning.First();
            while (!failed && !failsWhileRunning.Eof())
                failed = !failsWhileRunning.Next();
            EXPECT_TRUE(failed);
        }
        EXPECT_NE(failsWhileRunning.LastError().find("division by zero"), std::string::npos)
            << failsWhileRunning.LastError();
    }
    SqlRowSource good(Db(), "SELECT count(*) FROM t");
    ASSERT_TRUE(good.IsActive()) << good.LastError();
    ASSERT_TRUE(good.First());
    Variant count;
    ASSERT_TRUE(good.Value(0, count));
    EXPECT_EQ(count.asInt(), 3);
}

} // namespace

namespace {

// Placeholders numbered where the server reads them: a -- comment ends at a carriage return,
// /* */ comments nest; both parameters bind to their own columns.
TEST_F(SqlRowSourcePgTest, PlaceholdersBindWhereTheServerReadsThem) {
    for (const char* sql : {"SELECT 1 AS x --\r, ?::int AS a, ?::int AS b",
                            "SELECT 1 AS x /* /* */ ? */ , ?::int AS a, ?::int AS b"}) {
        SCOPED_TRACE(sql);
        SqlRowSource src(Db(), sql, {Variant(7), Variant(8)});
        ASSERT_TRUE(src.IsActive()) << src.LastError();
        ASSERT_TRUE(src.First()) << src.LastError();
        ASSERT_EQ(src.FieldCount(), 3);
        Variant a, b;
        ASSERT_TRUE(src.Value(1, a) && src.Value(2, b));
        EXPECT_EQ(a.asInt(), 7);
        EXPECT_EQ(b.asInt(), 8);
    }
}

} // namespace

// Rows come through the program's query that measures each on the server: the text's own rows,
// names and order, whatever its form and however it ends; a large row that the text's own
// conditions leave out is never measured.
TEST_F(SqlRowSourcePgTest, RowsAreMeasuredAroundTheTextsOwnQuery) {
    ASSERT_TRUE(Exec("CREATE TABLE wide (id integer, v text)"));
    ASSERT_TRUE(Exec("INSERT INTO wide VALUES (1, 'x'), (2, repeat(repeat(repeat('y', 8192), 6400), 2))"));
    struct Case {
        const char* sql;
        const char* rows;
    };
    const Case cases[] = {
        {"VALUES (1, 'a'), (2, 'b')", "1|a;2|b"},
        {"TABLE t", "1|a;2|b;3|c"},
        {"(SELECT id FROM t WHERE id = 1) UNION ALL (SELECT id FROM t WHERE id = 3) ;  -- the end", "1;3"},
        {"WITH x AS (SELECT 2 AS a) SELECT a, a FROM x /* after */ ; ; ", "2|2"},
        {"SELECT id FROM t ORDER BY id DESC LIMIT 2", "3;2"},
        {"SELECT id, v FROM wide WHERE id = 1", "1|x"},
        {"SELECT id, length(v) FROM wide WHERE id > 1", "2|104857600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        SqlRowSource src(Db(), c.sql);
        ASSERT_TRUE(src.IsActive()) << src.LastError();
        std::string rows;
        for (bool ok = src.First(); ok && !src.Eof(); ok = src.Next()) {
            rows += rows.empty() ? "" : ";";
            for (int i = 0; i < src.FieldCount(); ++i) {
                Variant v;
                ASSERT_TRUE(src.Value(i, v)) << src.LastError();
                rows += (i ? "|" : "") + v.asString();
            }
        }
        EXPECT_EQ(rows, c.rows) << src.LastError();
        EXPECT_EQ(src.LastError(), "");
    }
    {
        SqlRowSource named(Db(), "WITH x AS (SELECT 2 AS a) SELECT a, a FROM x");
        ASSERT_TRUE(named.IsActive() && named.FieldCount() == 2);
        EXPECT_EQ(named.FieldName(1), "a");
    }
    // The measured row takes a column of the server's 1,664: a text of 1,663 reads, one of 1,664 is
    // refused with a message.
    for (int columns : {1663, 1664}) {
        std::string sql = "SELECT 1";
        for (int i = 1; i < columns; ++i)
            sql += ", 1";
        SqlRowSource src(Db(), sql);
        if (columns == 1663) {
            ASSERT_TRUE(src.IsActive()) << src.LastError();
            ASSERT_TRUE(src.First()) << src.LastError();
            EXPECT_EQ(src.FieldCount(), 1663);
        } else {
            EXPECT_FALSE(src.IsActive());
            EXPECT_NE(src.LastError().find("1663列"), std::string::npos) << src.LastError();
        }
    }
}

// Every cell counts at least 8 bytes, NULL and an empty text too (the record set keeps a place for
// each), a text the bytes the server sends for it.
TEST_F(SqlRowSourcePgTest, EveryCellCountsAtLeastEightBytes) {
    SqlRowSource src(
        Db(), "SELECT 'aaaaaaaaaa', 1, NULL::integer, ''::text, 'ab'::char(12) FROM generate_series(1, 3)");
    int rows = 0;
    for (bool ok = src.First(); ok && !src.Eof(); ok = src.Next())
        ++rows;
    EXPECT_EQ(rows, 3) << src.LastError();
    EXPECT_EQ(src.BytesRead(), 3 * (10 + 8 + 8 + 8 + 12));
}

// A text's own error is reported as its own, even when it holds what the program's refusal of a
// row once held, or what the text can read of the program's query while it runs.
TEST_F(SqlRowSourcePgTest, ATextsOwnErrorIsNotTakenForTheRowLimit) {
    for (const char* sql : kRowRefusalForgeries) {
        SCOPED_TRACE(sql);
        SqlRowSource src(Db(), sql);
        EXPECT_FALSE(src.IsActive() && src.First()); // a constant is computed when the cursor is declared
        // Refused by the server, or by the check where the text calls what report SQL may not.
        EXPECT_TRUE(src.LastError().find("数据源的SQL被数据库拒绝") != std::string::npos ||
                    src.LastError().find("调用了函数") != std::string::npos)
            << src.LastError();
        EXPECT_EQ(src.LastError().find("上限"), std::string::npos) << src.LastError();
    }
}

// The server's measure of a row is at least what it sends: over every base type the server has
// (each castable to text), with values of the literals each takes, the longest texts of the types
// measured by their size, NULL and char(n), the measure the row source's query computes for a
// cell is at least the bytes libpq receives for it and at least 8, but for the types measured by
// their size on the server, whose text exceeds that size by at most SqlLexer::kPgSizeSlack. In a
// database of UTF-8 and in one of WIN1252, whose texts the client receives in UTF-8 (the euro
// sign a byte there, three sent).
TEST_F(SqlRowSourcePgTest, TheMeasureCountsWhatTheServerSends) {
    for (const char* database : {"postgres", kWin1252}) {
        SCOPED_TRACE(database);
        MeasureEveryType(database);
    }
}

void SqlRowSourcePgTest::MeasureEveryType(const std::string& database) {
    const std::string info = "host=" + server_()->SocketDir() + " port=" + std::to_string(server_()->Port()) +
                             " user=" + PgServer::kUser + " dbname=" + database + " client_encoding=UTF8";
    PGconn* conn = PQconnectdb(info.c_str());
    const auto closeConn = qScopeGuard([conn] { PQfinish(conn); });
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    // The reader's settings, and a zone whose offset has seconds before 1835 (+00:19:32): long
    // timestamps. The longest, 4714 BC at +15:59:59, is 38 bytes against 8.
    auto exec = [conn](const std::string& sql) {
        PGresult* r = PQexec(conn, sql.c_str());
        const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK || PQresultStatus(r) == PGRES_COMMAND_OK;
        return std::unique_ptr<PGresult, void (*)(PGresult*)>(ok ? r : (PQclear(r), nullptr), PQclear);
    };
    ASSERT_TRUE(exec("SET DateStyle = ISO; SET bytea_output = hex; SET extra_float_digits = 3; "
                     "SET TimeZone = 'Europe/Amsterdam'; SET IntervalStyle = postgres"));
    auto types = exec("SELECT oid, format_type(oid, NULL) FROM pg_type WHERE typtype = 'b' AND typisdefined "
                      "AND typname NOT IN ('cstring', 'unknown') ORDER BY oid");
    ASSERT_TRUE(types);
    const char* const literals[] = {"",
                                    "0",
                                    "1",
                                    "-1.5e300",
                                    "t",
                                    "abc",
                                    "报表",
                                    "€ é",
                                    "{}",
                                    "{1,2}",
                                    "[1,2]",
                                    "(1,2)",
                                    "((1,2),(3,4))",
                                    "<(1,2),3>",
                                    "{1,2,3}",
                                    "[(1,2),(3,4)]",
                                    "{\"a\": [1, 2]}",
                                    "<a>b</a>",
                                    "10.0.0.1/8",
                                    "08:00:2b:01:02:03",
                                    "08:00:2b:01:02:03:04:05",
                                    "16/B374D848",
                                    "1 day 02:03:04",
                                    "a & b",
                                    "a:1 b:2",
                                    "1:2:",
                                    "1 2",
                                    "(0,1)",
                                    "-9223372036854775808",
                                    "-2147483648",
                                    "-32768",
                                    "4294967295",
                                    "-3.4028235e+38",
                                    "-1.17549435e-38",
                                    "-2.2250738585072014e-308",
                                    "-1.7976931348623157e+308",
                                    "5874897-12-31",
                                    "4714-11-24 BC",
                                    "23:59:59.999999",
                                    "23:59:59.999999-15:59:59",
                                    "294276-12-31 23:59:59.999999",
                                    "4714-11-24 00:00:00.000001 BC",
                                    "294276-12-30 23:59:59.999999+00",
                                    "4714-11-25 00:00:00.000001+00 BC",
                                    "1800-01-01 00:00:00.000001+00",
                                    "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11",
                                    "-178956970 years -8 mons -2147483648 days -2562047788:00:54.775808",
                                    "-92233720368547758.08"};
    int measured = 0, sizeCells = 0;
    for (int t = 0; t < PQntuples(types.get()); ++t) {
        const std::string type = PQgetvalue(types.get(), t, 1);
        std::vector<std::string> values = {"NULL::" + type};
        for (const char* literal : literals) {
            std::string quoted = "'";
            for (const char* c = literal; *c; ++c)
                quoted += *c == '\'' ? std::string("''") : std::string(1, *c);
            if (exec("SELECT " + quoted + "'::" + type))
                values.push_back(quoted + "'::" + type);
        }
        if (type == "character")
            for (const char* padded : {"'ab'::char(12)", "''::char(100)", "'报表'::char(9)", "'€€'::char(9)"})
                if (exec(std::string("SELECT ") + padded))
                    values.push_back(padded);
        for (const std::string& value : values) {
            SCOPED_TRACE(value);
            const std::string text = "SELECT " + value + " AS v";
            auto described = exec(text);
            ASSERT_TRUE(described);
            const SqlLexer::CellMeasure measure = SqlLexer::PgCellMeasure(PQftype(described.get(), 0));
            std::string sized;
            const bool utf8 = std::strcmp(PQparameterStatus(conn, "server_encoding"), "UTF8") == 0;
            ASSERT_EQ(SqlLexer::PgSizedSelect(text, true, utf8, {measure}, QVLimits::MaxRowBytes, 0, sized),
                      "");
            // The measure beside the row: the sized select's own, its bytes column shown.
            ASSERT_EQ(sized.rfind("SELECT c1 FROM (", 0), 0u);
            auto row = exec("SELECT qv_bytes, c1" + sized.substr(9));
            ASSERT_TRUE(row);
            ASSERT_EQ(PQntuples(row.get()), 1);
            const std::int64_t bytes = std::stoll(PQgetvalue(row.get(), 0, 0));
            const std::int64_t sent = PQgetisnull(row.get(), 0, 1) ? 0 : PQgetlength(row.get(), 0, 1);
            const std::int64_t slack = measure == SqlLexer::CellMeasure::Size ? SqlLexer::kPgSizeSlack : 0;
            EXPECT_GE(bytes, LoadBytes::FixedCellBytes);
            EXPECT_GE(bytes + slack, sent) << PQgetvalue(row.get(), 0, 1);
            ++measured;
            sizeCells += slack > 0;
        }
    }
    EXPECT_GT(PQntuples(types.get()), 50);
    EXPECT_GT(measured, 300);
    EXPECT_GT(sizeCells, 40);
}
