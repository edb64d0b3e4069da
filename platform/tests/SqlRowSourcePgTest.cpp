// The SQL row source against a real PostgreSQL server: column types from the driver's value
// types, values, bound parameters, and statements that would write.
#include "platform/SqlRowSource.h"

#include "platform/DateTime.h"
#include "platform/tests/PgServer.h"

#include <QSqlQuery>
#include <QVariant>

#include <gtest/gtest.h>

#include <chrono>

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
            !Exec("INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')") || !Exec("CREATE SEQUENCE seq"))
            startError_() = "cannot create the test tables";
    }

    static std::string Scalar(const char* sql) {
        QSqlQuery q(Db());
        if (!q.exec(QString::fromUtf8(sql)) || !q.next())
            return "error: " + q.lastError().text().toStdString();
        return q.value(0).toString().toStdString();
    }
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
    SqlReadOptions options;
    options.resetSession = true;
    for (const char* sql :
         {"SELECT pg_advisory_lock(42)", "SELECT set_config('application_name', 'x', false)"}) {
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

// Free SQL is refused for a login that may reach the server's files or programs.
TEST_F(SqlRowSourcePgTest, PrivilegedLoginsAreRefusedForFreeSql) {
    SqlReadOptions options;
    options.refusePrivilegedLogin = true;
    SqlRowSource src(Db(), "SELECT 1", {}, options); // the test server's superuser
    EXPECT_FALSE(src.IsActive());
    EXPECT_NE(src.LastError().find("ReportConnectionString"), std::string::npos) << src.LastError();
    EXPECT_NE(src.LastError().find("超级用户"), std::string::npos);

    ASSERT_TRUE(
        Exec("DO $$ BEGIN CREATE ROLE qv_files LOGIN; EXCEPTION WHEN duplicate_object THEN NULL; END $$"));
    ASSERT_TRUE(Exec("GRANT pg_read_server_files TO qv_files"));
    ASSERT_TRUE(Exec("SET ROLE qv_files"));
    SqlRowSource files(Db(), "SELECT 1", {}, options);
    EXPECT_FALSE(files.IsActive());
    EXPECT_NE(files.LastError().find("ReportConnectionString"), std::string::npos);
    ASSERT_TRUE(Exec("RESET ROLE"));
    ASSERT_TRUE(
        Exec("DO $$ BEGIN CREATE ROLE qv_plain LOGIN; EXCEPTION WHEN duplicate_object THEN NULL; END $$"));
    ASSERT_TRUE(Exec("GRANT SELECT ON t TO qv_plain"));
    ASSERT_TRUE(Exec("SET ROLE qv_plain"));
    {
        SqlRowSource plain(Db(), "SELECT count(*) FROM t", {}, options);
        EXPECT_TRUE(plain.IsActive()) << plain.LastError();
    }
    ASSERT_TRUE(Exec("RESET ROLE"));
}

// A sleeping and an endless statement: the reader is answered at least every 200 ms, its stop,
// and the time limit, end the statement on the server too.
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
            ASSERT_EQ(calls.size(), 3u);
            Clock::time_point previous = start;
            for (const Clock::time_point& call : calls) {
                EXPECT_LT(call - previous, std::chrono::milliseconds(200));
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
