#include "platform/SqlRowSource.h"

#include "platform/DateTime.h"
#include "platform/qt/sql/SqliteFunctionList.h"
#include "platform/tests/TimeBounds.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <utility>

namespace {

TEST(SqlRowSourceTypes, DeclaredSqliteTypes) {
    struct Case {
        const char* declared;
        TFieldType type;
    };
    const Case cases[] = {
        {"INTEGER", ftInteger},
        {"int", ftInteger},
        {"BIGINT", ftInteger},
        {"POINT", ftInteger}, // contains INT: integer, as SQLite's own affinity says
        {"BOOLEAN", ftBoolean},
        {"bool", ftBoolean},
        {"DATE", ftDateTime},
        {"DATETIME", ftDateTime},
        {"timestamp", ftDateTime},
        {"TIME", ftDateTime},
        {"REAL", ftFloat},
        {"FLOAT", ftFloat},
        {"DOUBLE PRECISION", ftFloat},
        {"NUMERIC(10,2)", ftFloat},
        {"DECIMAL", ftFloat},
        {"BLOB", ftBlob},
        {"TEXT", ftString},
        {"VARCHAR(20)", ftString},
        {"CLOB", ftString},
        {"", ftString},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declared);
        EXPECT_EQ(SqlRowSource::FieldTypeFromDeclaredType(c.declared), c.type);
    }
}

TEST(SqlRowSourceTypes, DriverValuesAsFieldValues) {
    struct Case {
        const char* name;
        QVariant value;
        TFieldType type;
        VarType expectedType;
        double expectedNumber; // numbers, booleans (-1/0) and dates
    };
    const Case cases[] = {
        {"null text", QVariant(QMetaType(QMetaType::QString)), ftString, varNull, 0},
        {"invalid", QVariant(), ftInteger, varNull, 0},
        {"int", QVariant(42LL), ftInteger, varInteger, 42},
        {"wide int", QVariant(5000000000LL), ftInteger, varDouble, 5000000000.0},
        {"double", QVariant(2.5), ftFloat, varDouble, 2.5},
        {"bool from 1", QVariant(1LL), ftBoolean, varBoolean, -1},
        {"bool from 0", QVariant(0LL), ftBoolean, varBoolean, 0},
        {"bool from text", QVariant("TRUE"), ftBoolean, varBoolean, -1},
        {"date text", QVariant("2024-02-29"), ftDateTime, varDate, EncodeDate(2024, 2, 29).Val},
        {"date-time text", QVariant("2024-02-29 06:00:00"), ftDateTime, varDate,
         EncodeDate(2024, 2, 29).Val + 0.25},
        {"ISO text", QVariant("2024-02-29T18:00:00.000"), ftDate, varDate,
         EncodeDate(2024, 2, 29).Val + 0.75},
        {"time text", QVariant("12:00"), ftTime, varDate, 0.5},
        {"QDate", QVariant(QDate(1899, 12, 31)), ftDate, varDate, 1},
        {"QDateTime before 1899-12-30", QVariant(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), ftDateTime,
         varDate, -1.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Variant v = SqlRowSource::ToVariant(c.value, c.type);
        ASSERT_EQ(v.type(), c.expectedType);
        if (v.isNumeric()) {
            EXPECT_DOUBLE_EQ(v.toDouble(), c.expectedNumber);
        }
    }
    // What cannot be read as the column's type arrives as it was delivered.
    EXPECT_EQ(SqlRowSource::ToVariant(QVariant("soon"), ftDateTime).toString(), "soon");
    EXPECT_EQ(SqlRowSource::ToVariant(QVariant("yes"), ftBoolean).toString(), "yes");
    EXPECT_EQ(SqlRowSource::ToVariant(QVariant("abc"), ftInteger).toString(), "abc");
    Variant blob = SqlRowSource::ToVariant(QVariant(QByteArray("\0z", 2)), ftBlob);
    ASSERT_EQ(blob.type(), varByteArray);
    EXPECT_EQ(blob.bytes(), (std::vector<uint8_t>{0, 'z'}));
}

class SqlRowSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        db = QSqlDatabase::addDatabase("QSQLITE", kConnection);
        db.setDatabaseName(dir.filePath("rows.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("CREATE TABLE t (id INTEGER, name TEXT)"));
        ASSERT_TRUE(q.exec("INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')"));
    }
    void TearDown() override {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(kConnection);
    }
    int RowsInT() {
        QSqlQuery q(db);
        q.exec("SELECT count(*) FROM t");
        q.next();
        return q.value(0).toInt();
    }

    static constexpr const char* kConnection = "sqlrowsource-test";
    QTemporaryDir dir;
    QSqlDatabase db;
};

TEST_F(SqlRowSourceTest, WalksRowsForwardWithBoundParameters) {
    SqlRowSource src(db, "SELECT name, id * 2 AS twice FROM t WHERE id >= ? ORDER BY id", {Variant(2)});
    ASSERT_TRUE(src.IsActive()) << src.LastError();
    EXPECT_EQ(src.RecordCount(), -1); // SQLite cannot tell before reading
    ASSERT_EQ(src.FieldCount(), 2);
    EXPECT_EQ(src.FieldName(1), "twice");
    EXPECT_EQ(src.FieldType(1), ftString); // an expression has no declared type

    std::vector<std::string> names;
    std::vector<int> twice;
    ASSERT_TRUE(src.First());
    while (!src.Eof()) {
        Variant a, b;
        ASSERT_TRUE(src.Value(0, a));
        ASSERT_TRUE(src.Value(1, b));
        names.push_back(a.toString());
        twice.push_back(b.toInt());
        ASSERT_TRUE(src.Next());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(twice, (std::vector<int>{4, 6}));
    Variant past;
    EXPECT_FALSE(src.Value(0, past));
    EXPECT_FALSE(src.LastError().empty());
}

TEST_F(SqlRowSourceTest, ParametersOfEachKindMatchStoredValues) {
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("CREATE TABLE k (d DATE, s DATETIME, f REAL, b BLOB, n TEXT)"));
    ASSERT_TRUE(q.exec("INSERT INTO k VALUES ('2024-02-29', '2024-02-29 13:45:10', 2.5, x'00ff', NULL)"));
    struct Case {
        const char* where;
        Variant param;
    };
    const Case cases[] = {
        {"d = ?", Variant(EncodeDate(2024, 2, 29))},
        {"s = ?", Variant(EncodeDateTime(DateParts{2024, 2, 29, 13, 45, 10, 0}))},
        {"f = ?", Variant(2.5)},
        {"b = ?", Variant::fromBytes({0x00, 0xff})},
        {"n IS ?", Variant::null()},
        {"d = ?", Variant("2024-02-29")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        SqlRowSource src(db, std::string("SELECT count(*) FROM k WHERE ") + c.where, {c.param});
        ASSERT_TRUE(src.IsActive()) << src.LastError();
        ASSERT_TRUE(src.First());
        Variant count;
        ASSERT_TRUE(src.Value(0, count));
        EXPECT_EQ(count.toInt(), 1);
    }
}

// A field value's type and content, bytes in hexadecimal.
std::string Shown(const Variant& v) {
    std::string shown = std::to_string(int(v.type())) + ":";
    if (v.type() == varByteArray) {
        for (uint8_t b : v.bytes())
            shown += "0123456789abcdef"[b >> 4] + std::string(1, "0123456789abcdef"[b & 15]);
        return shown;
    }
    if (v.isNumeric()) {
        char number[40];
        std::snprintf(number, sizeof number, "%.17g", v.asDouble());
        return shown + number;
    }
    return v.isNull() ? shown : shown + v.toString();
}

// Each kind of SQLite cell under each kind of declared type reads as converting the driver's
// value through Qt's types gives: numbers and UTF-8 texts are taken as they are, and texts that
// are not strict UTF-8 or start with a byte order mark come out as Qt decodes them.
TEST_F(SqlRowSourceTest, SqliteCellsOfEachKindReadAsTheirDriverValues) {
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("CREATE TABLE c (i INTEGER, r REAL, s TEXT, v VARCHAR(10), b BOOLEAN, d DATE, x BLOB, "
                       "u)"));
    const char* const cells[] = {"7",
                                 "-2147483648",
                                 "2147483648",
                                 "-9223372036854775808",
                                 "2.5",
                                 "-0.0",
                                 "1e308",
                                 "'商品第12号'",
                                 "''",
                                 "'true'",
                                 "'2026-12-15'",
                                 "'2026-12-15 08:30:00'",
                                 "'12'",
                                 "CAST(x'e59586ff41' AS TEXT)",
                                 "CAST(x'c0af' AS TEXT)",
                                 "CAST(x'eda080' AS TEXT)",
                                 "CAST(x'efbbbf41' AS TEXT)",
                                 "CAST(x'efbfbf00f4808080' AS TEXT)",
                                 "x'00ff'",
                                 "NULL"};
    for (const char* cell : cells) {
        SCOPED_TRACE(cell);
        ASSERT_TRUE(q.exec("DELETE FROM c"));
        const std::string v(cell);
        ASSERT_TRUE(q.exec(QString::fromStdString("INSERT INTO c VALUES (" + v + ", " + v + ", " + v + ", " +
                                                  v + ", " + v + ", " + v + ", " + v + ", " + v + ")")));
        SqlRowSource src(db, "SELECT i, r, s, v, b, d, x, u FROM c", {});
        ASSERT_TRUE(src.IsActive()) << src.LastError();
        ASSERT_TRUE(src.First());
        QSqlQuery raw(db);
        ASSERT_TRUE(
            raw.exec("SELECT i, r, s, v, b, d, x, u, typeof(i), typeof(r), typeof(s), typeof(v), "
                     "typeof(b), typeof(d), typeof(x), typeof(u), CAST(i AS BLOB), CAST(r AS BLOB), "
                     "CAST(s AS BLOB), CAST(v AS BLOB), CAST(b AS BLOB), CAST(d AS BLOB), CAST(x AS BLOB), "
                     "CAST(u AS BLOB) FROM c"));
        ASSERT_TRUE(raw.next());
        for (int f = 0; f < src.FieldCount(); ++f) {
            SCOPED_TRACE(src.FieldName(f));
            // The driver's value as SQLite stores it, built as the reader builds it for Qt.
            const QString storage = raw.value(8 + f).toString();
            const QByteArray bytes = raw.value(16 + f).toByteArray();
            QVariant driver;
            if (storage == "integer")
                driver = QVariant(raw.value(f).toLongLong());
            else if (storage == "real")
                driver = QVariant(raw.value(f).toDouble());
            else if (storage == "text")
                driver = QVariant(QString::fromUtf8(bytes));
            else if (storage == "blob")
                driver = QVariant(bytes);
            const Variant expected = SqlRowSource::ToVariant(driver, src.FieldType(f));
            Variant got;
            ASSERT_TRUE(src.Value(f, got));
            EXPECT_EQ(Shown(got), Shown(expected));
        }
    }
}

// Every form that writes, controls a transaction, attaches a file or changes the connection is
// refused before it runs, saying what and why; afterwards nothing has changed, no file exists,
// and a write on the connection commits for a fresh connection to read.
TEST_F(SqlRowSourceTest, SqliteRefusesEveryFormThatIsNotAReadAndChangesNothing) {
    const std::string attached = dir.filePath("made.db").toStdString();
    const std::string vacuumed = dir.filePath("vacuumed.db").toStdString();
    const std::pair<std::string, const char*> attacks[] = {
        {"DELETE FROM t", "它会修改数据"},
        {"INSERT INTO t VALUES (9, 'z')", "它会修改数据"},
        {"UPDATE t SET name = 'x'", "它会修改数据"},
        {"WITH a AS (SELECT 1) DELETE FROM t", "它会修改数据"},
        {"REPLACE INTO t VALUES (1, 'x')", "它会修改数据"},
        {"DROP TABLE t", "结构"},
        {"CREATE TABLE made (x)", "结构"},
        {"CREATE TEMP TABLE made (x)", "结构"},
        {"ALTER TABLE t ADD COLUMN x", "结构"},
        {"BEGIN", "事务"},
        {"BEGIN EXCLUSIVE", "事务"},
        {"SAVEPOINT s1", "事务"},
        {"COMMIT", "事务"},
        {"ATTACH DATABASE '" + attached + "' AS a", "ATTACH"},
        {"PRAGMA query_only=ON", "PRAGMA"},
        {"PRAGMA locking_mode=EXCLUSIVE", "PRAGMA"},
        {"PRAGMA journal_mode=DELETE", "PRAGMA"},
        {"VACUUM INTO '" + vacuumed + "'", "数据源的SQL被拒绝"},
        {"SELECT load_extension('x')", "函数“load_extension”"},
        // fts3_tokenizer answers a pointer into the library, and its two-argument form takes one.
        {"SELECT fts3_tokenizer('simple')", "函数“fts3_tokenizer”"},
        // Time growing with the square of keys or depth inside one call.
        {"SELECT json_patch('{}', '{}')", "函数“json_patch”"},
        {"SELECT key FROM json_tree('[[1]]')", "json_tree"},
        {"SELECT fts3_tokenizer('mine', x'0000000000000000')", "函数“fts3_tokenizer”"},
        {"SELECT fts5_source_id()", "函数“fts5_source_id”"},
        {"SELECT 1; DELETE FROM t", "多条语句"},
        {"SELECT 1; PRAGMA query_only=ON", "多条语句"},
        {"SELECT 1; BEGIN", "多条语句"},
        {"SELECT 1; SELECT 2", "多条语句"},
        {"", "空的"},
        {" ; -- nothing", "空的"},
    };
    for (const auto& [sql, why] : attacks) {
        SCOPED_TRACE(sql);
        SqlRowSource src(db, sql);
        EXPECT_FALSE(src.IsActive());
        EXPECT_NE(src.LastError().find(why), std::string::npos) << src.LastError();
        EXPECT_FALSE(src.First());
        EXPECT_TRUE(src.Eof());
    }
    EXPECT_EQ(RowsInT(), 3);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(attached)));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(vacuumed)));

    // Blanks, semicolons and comments after the one statement are no second statement; the
    // functions of the stated kinds (core, aggregate and window, date and time, JSON, math) run.
    for (const char* sql :
         {"SELECT * FROM t; -- the rows", "SELECT * FROM t ;; /* end */ ;",
          "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 3) SELECT x FROM c",
          "SELECT upper(name), length(name), coalesce(NULL, id), printf('%d', id), name LIKE 'a%', "
          "row_number() OVER (ORDER BY id), count(*) OVER () FROM t",
          "SELECT date('2026-12-15', '+1 day'), strftime('%Y', 'now'), julianday('2026-12-15'), "
          "sqrt(id), pow(id, 2), floor(2.5), pi(), json_extract('{\"a\":1}', '$.a'), "
          "'{\"a\":2}' ->> '$.a', json_array(id) FROM t",
          "SELECT j.value, e.key FROM json_each('[1, 2, 3]') AS j, json_each('{\"k\": 0}') AS e "
          "WHERE e.type = 'integer'"}) {
        SCOPED_TRACE(sql);
        SqlRowSource src(db, sql);
        ASSERT_TRUE(src.IsActive()) << src.LastError();
        int rows = 0;
        ASSERT_TRUE(src.First());
        while (!src.Eof()) {
            ++rows;
            ASSERT_TRUE(src.Next());
        }
        EXPECT_EQ(rows, 3);
    }

    // The connection is as it was: no transaction open, not query-only, and a write commits.
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("PRAGMA query_only") && q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);
    ASSERT_TRUE(q.exec("INSERT INTO t VALUES (4, 'd')")) << q.lastError().text().toStdString();
    {
        QSqlDatabase fresh = QSqlDatabase::addDatabase("QSQLITE", "sqlrowsource-fresh");
        fresh.setDatabaseName(dir.filePath("rows.db"));
        ASSERT_TRUE(fresh.open());
        QSqlQuery count(fresh);
        ASSERT_TRUE(count.exec("SELECT count(*) FROM t") && count.next());
        EXPECT_EQ(count.value(0).toInt(), 4);
        fresh.close();
    }
    QSqlDatabase::removeDatabase("sqlrowsource-fresh");
}

// A statement that returns nothing for long answers its reader while it waits; the
// reader's stop, the time limit and the row limit each end it with their own message.
TEST_F(SqlRowSourceTest, SqliteWaitsAnsweringTheReaderAndStopsAtEachBound) {
    const char* endlessCount =
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";
    const char* endlessRows =
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c";
    using Clock = std::chrono::steady_clock;
    {
        SqlRowSource src(db, endlessCount);
        ASSERT_TRUE(src.IsActive()) << src.LastError();
        std::vector<Clock::time_point> calls;
        const Clock::time_point start = Clock::now();
        src.SetWaitHandler([&] {
            calls.push_back(Clock::now());
            return calls.size() < 4;
        });
        EXPECT_FALSE(src.First());
        EXPECT_TRUE(src.Cancelled());
        EXPECT_EQ(src.LastError(), "读取数据已停止");
        ASSERT_EQ(calls.size(), 4u);
        Clock::time_point previous = start;
        for (const Clock::time_point& call : calls) {
            EXPECT_LT(call - previous, qvtest::kAnswerGapBound);
            previous = call;
        }
    }
    {
        SqlReadOptions options;
        options.timeoutSeconds = 1;
        SqlRowSource src(db, endlessCount, {}, options);
        ASSERT_TRUE(src.IsActive());
        EXPECT_FALSE(src.First());
        EXPECT_FALSE(src.Cancelled());
        EXPECT_EQ(src.LastError(),
                  "查询运行超过了1秒的上限（Option.ini中的StatementTimeoutSeconds），已停止");
    }
    {
        SqlReadOptions options;
        options.maxRows = 5;
        SqlRowSource src(db, endlessRows, {}, options);
        ASSERT_TRUE(src.First());
        int rows = 1;
        while (src.Next())
            ++rows;
        EXPECT_EQ(rows, 5);
        EXPECT_EQ(src.LastError(), "数据源的记录超过了5条的上限（Option.ini中的MaxRowsPerLoad），读取已停止");
        EXPECT_FALSE(src.Reading());
    }
    // Exactly as many rows as allowed is no failure.
    SqlReadOptions three;
    three.maxRows = 3;
    SqlRowSource src(db, "SELECT * FROM t", {}, three);
    int rows = 0;
    ASSERT_TRUE(src.First());
    while (!src.Eof()) {
        ++rows;
        ASSERT_TRUE(src.Next()) << src.LastError();
    }
    EXPECT_EQ(rows, 3);
}

// What no count sees is backstopped by the resident size: memory taken between rows (as a record
// set's own growth would be), past the load's limit and its margin, stops the load with the
// limit's message within 65,536 cells, long before the count alone would.
TEST_F(SqlRowSourceTest, GrowthNoCountSeesStopsTheLoad) {
    constexpr std::int64_t kLimit = 16 << 20;
    SqlReadOptions options;
    options.maxBytes = kLimit;
    SqlRowSource src(db,
                     "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x, NULL FROM c",
                     {}, options);
    ASSERT_TRUE(src.First()) << src.LastError();
    std::vector<char> uncounted;
    std::int64_t rowsAfter = -1;
    for (int row = 1; src.Next() && !src.Eof(); ++row) {
        if (row == 10) {
            uncounted.assign(static_cast<std::size_t>(kLimit + ((QVLimits::ResidentMarginMB + 64) << 20)), 1);
            rowsAfter = 0;
        } else if (rowsAfter >= 0) {
            ++rowsAfter;
        }
    }
    EXPECT_EQ(src.LastError(), LoadBytes(kLimit).LimitMessage());
    EXPECT_GE(rowsAfter, 0);
    EXPECT_LE(rowsAfter, LoadBytes::ResidentCheckCells / 2);
    EXPECT_LT(src.BytesRead(), kLimit / 4);
}

// Cells are counted before they are copied: texts and blobs by their bytes, every cell at least 8
// (a NULL, an empty text or blob, any other value); the load stops at the row that would pass its
// limit, or at a cell over 64 MB.
TEST_F(SqlRowSourceTest, SqliteLoadsStopAtTheirByteLimit) {
    const std::string overLimit =
        "数据源读取的数据超过了100字节的上限（Option.ini中的MaxBytesPerLoad），读取已停止";
    struct Case {
        const char* sql;
        std::int64_t limit;
        int rows;           // rows delivered
        std::int64_t bytes; // counted when the load ended
        std::string error;  // empty: the load ended at its last row
    };
    const Case cases[] = {
        {"SELECT 'aaaaaaaaaa', 1, NULL, x'0102', '' FROM t", 200, 3, 3 * 42, ""},
        {"SELECT 'aaaaaaaaaa', 1, NULL, x'0102', '' FROM t", 126, 3, 126, ""}, // exactly at the limit
        {"SELECT 'aaaaaaaaaa', 1, NULL, x'0102', '' FROM t", 125, 2, 84,
         "数据源读取的数据超过了125字节的上限（Option.ini中的MaxBytesPerLoad），读取已停止"},
        {"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x, 'abcdefgh' FROM c", 100,
         6, 96, overLimit},
        {"SELECT 1, zeroblob(67108865)", QVLimits::DefaultMaxBytesPerLoad, 0, 0,
         "数据源的一个值超过了67108864字节的上限，读取已停止"},
        {"SELECT 1, zeroblob(67108864)", QVLimits::DefaultMaxBytesPerLoad, 1, 8 + 67108864, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sql) + " / " + std::to_string(c.limit));
        SqlReadOptions options;
        options.maxBytes = c.limit;
        SqlRowSource src(db, c.sql, {}, options);
        ASSERT_TRUE(src.IsActive()) << src.LastError();
        int rows = 0;
        bool moved = src.First();
        while (moved && !src.Eof()) {
            ++rows;
            moved = src.Next();
        }
        EXPECT_EQ(moved, c.error.empty());
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(src.BytesRead(), c.bytes);
        EXPECT_EQ(src.LastError(), c.error);
        EXPECT_FALSE(src.Reading());
    }
}

const char* const kEndless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) ";

// Reads a source to its end or its failure, keeping every cell as a record set does.
std::string ReadAllKeeping(SqlRowSource& src, std::vector<Variant>& kept) {
    bool moved = src.First();
    while (moved && !src.Eof()) {
        for (int f = 0; f < src.FieldCount(); ++f) {
            kept.emplace_back();
            if (!src.Value(f, kept.back()))
                return src.LastError();
        }
        moved = src.Next();
    }
    return src.LastError();
}

// A sort, a DISTINCT or a grouping over an endless stream spills into temporary files and
// delivers no row: the files stop at the load's byte limit instead of filling the disk. Below
// the limit, the sort through temporary files gives its rows in order.
TEST_F(SqlRowSourceTest, SqliteTemporaryFilesStopAtTheByteLimit) {
    const std::string spill =
        "数据源的查询用到的临时文件超过了16777216字节的上限（Option.ini中的MaxBytesPerLoad），读取已停止";
    for (const std::string tail : {"SELECT x, randomblob(1000) AS r FROM c ORDER BY r",
                                   "SELECT count(DISTINCT randomblob(1000)) FROM c",
                                   "SELECT x, count(*) FROM c GROUP BY randomblob(100) || x"}) {
        SCOPED_TRACE(tail);
        SqlReadOptions options;
        options.maxBytes = 16 * 1024 * 1024;
        options.timeoutSeconds = 60;
        SqlRowSource src(db, kEndless + tail, {}, options);
        ASSERT_TRUE(src.IsActive()) << src.LastError();
        EXPECT_FALSE(src.First());
        EXPECT_EQ(src.LastError(), spill);
        EXPECT_EQ(src.BytesRead(), 0);
    }
    SqlReadOptions options;
    options.maxBytes = 16 * 1024 * 1024;
    SqlRowSource src(db,
                     "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 8000) "
                     "SELECT x, randomblob(1000) FROM c ORDER BY -x",
                     {}, options);
    int expected = 8000;
    ASSERT_TRUE(src.First()) << src.LastError();
    while (!src.Eof()) {
        Variant x;
        ASSERT_TRUE(src.Value(0, x));
        ASSERT_EQ(x.asInt(), expected--);
        ASSERT_TRUE(src.Next()) << src.LastError();
    }
    EXPECT_EQ(expected, 0);
}

// The load runs on a connection of its own in the load process: the program's connection keeps
// its settings during the load and after it.
TEST_F(SqlRowSourceTest, SqliteLoadLeavesTheProgramsConnectionAsItWas) {
    sqlite3* handle = *static_cast<sqlite3* const*>(db.driver()->handle().constData());
    auto settings = [handle] {
        std::vector<int> values;
        for (const int op : {SQLITE_DBCONFIG_DEFENSIVE, SQLITE_DBCONFIG_TRUSTED_SCHEMA,
                             SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER}) {
            int value = -1;
            sqlite3_db_config(handle, op, -1, &value);
            values.push_back(value);
        }
        for (const int id : {SQLITE_LIMIT_LENGTH, SQLITE_LIMIT_WORKER_THREADS, SQLITE_LIMIT_COLUMN})
            values.push_back(sqlite3_limit(handle, id, -1));
        return values;
    };
    const std::vector<int> before = settings();
    {
        SqlRowSource src(db, "SELECT * FROM t");
        ASSERT_TRUE(src.First()) << src.LastError();
        EXPECT_EQ(settings(), before);
    }
    EXPECT_EQ(settings(), before);
}

// This process's peak resident size in bytes.
long long PeakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atoll(line.c_str() + 6) * 1024;
    return -1;
}

// A row of n values of 60,000,000 random bytes each.
std::string WideRow(int n) {
    std::string sql = "SELECT randomblob(60000000)";
    for (int i = 1; i < n; ++i)
        sql += ", randomblob(60000000)";
    return sql;
}

// Each attack on memory, run in a child process that keeps every cell it reads: the load ends
// with its message, and the child's peak resident size stays under the byte limit + 256 MB.
TEST_F(SqlRowSourceTest, SqliteMemoryAttacksEndUnderTheByteLimit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr std::int64_t kLimit = 64LL * 1024 * 1024;
    const std::string tooLarge = "数据源的一个值超过了67108864字节的上限";
    const std::string overLimit = "字节的上限（Option.ini中的MaxBytesPerLoad），读取已停止";
    const std::pair<std::string, std::string> attacks[] = {
        {"SELECT zeroblob(900000000), zeroblob(900000000), zeroblob(900000000)", tooLarge},
        {"SELECT replace(hex(zeroblob(30000000)), '0', 'abc')", tooLarge},
        {"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 100) "
         "SELECT group_concat(randomblob(1000000)) FROM c",
         tooLarge},
        {std::string(kEndless) + "SELECT x, zeroblob(30000000) FROM c", overLimit},
        {std::string(kEndless) + "SELECT x, randomblob(1000000), 'text' FROM c", overLimit},
        {std::string(kEndless) + "SELECT x, randomblob(1000) AS r FROM c ORDER BY r", overLimit},
        // SQLite's own memory for the load: many wide values in one row stop at it, two values at
        // the value limit still meet the value limit first.
        {WideRow(20), overLimit},
        {WideRow(2000), overLimit},
        {"SELECT randomblob(67108864) || randomblob(67108864)", tooLarge},
        {"SELECT length(randomblob(33554432) || randomblob(33554432))", "none"},
    };
    for (const auto& [sql, message] : attacks) {
        SCOPED_TRACE(sql);
        EXPECT_EXIT(
            {
                SqlReadOptions options;
                options.maxBytes = kLimit;
                options.timeoutSeconds = 120;
                SqlRowSource src(db, sql, {}, options);
                std::vector<Variant> kept;
                const std::string error = ReadAllKeeping(src, kept);
                const long long peak = PeakResidentBytes();
                std::fprintf(stderr, "error: %s\npeak: %lld\n", error.c_str(), peak);
                bool bounded = peak > 0 && peak < kLimit + 256LL * 1024 * 1024;
#if defined(QV_ASAN)
                bounded = true; // the sanitizer's shadow and quarantine are no part of the load
#endif
                const bool stopped = message == "none" ? error.empty() && kept.size() == 1
                                                       : error.find(message) != std::string::npos;
                std::_Exit(stopped && bounded ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// A save on another connection (the catalogue's) while a load holds nearly all the SQLite
// memory it may: the save's memory is not the load's, so it succeeds, and the load goes on to
// its stop.
TEST_F(SqlRowSourceTest, SqliteSaveSucceedsBesideALoadAtItsMemoryLimit) {
    QSqlDatabase catalogue = QSqlDatabase::addDatabase("QSQLITE", "sqlrowsource-catalogue");
    catalogue.setDatabaseName(dir.filePath("catalogue.db"));
    ASSERT_TRUE(catalogue.open());
    {
        QSqlQuery create(catalogue);
        ASSERT_TRUE(create.exec("CREATE TABLE report (id INTEGER PRIMARY KEY, body TEXT)"));
        SqlRowSource src(db, std::string(kEndless) +
                                 "SELECT randomblob(60000000), randomblob(60000000), randomblob(60000000), "
                                 "(SELECT count(*) FROM c)");
        ASSERT_TRUE(src.IsActive()) << src.LastError();
        bool saved = false;
        sqlite3_int64 heldWhileSaving = 0;
        src.SetWaitHandler([&] {
            if (saved)
                return false;
            heldWhileSaving = sqlite3_memory_used();
            QSqlQuery save(catalogue);
            save.prepare("INSERT INTO report (body) VALUES (?)");
            save.addBindValue(QString(16 * 1024 * 1024, QLatin1Char('r')));
            saved = save.exec();
            EXPECT_TRUE(saved) << save.lastError().text().toStdString();
            return true;
        });
        EXPECT_FALSE(src.First());
        EXPECT_EQ(src.LastError(), "读取数据已停止");
        EXPECT_TRUE(saved);
        // The load's values are held in the load process, none of them here.
        EXPECT_LT(heldWhileSaving, 32LL * 1024 * 1024);
        QSqlQuery check(catalogue);
        ASSERT_TRUE(check.exec("SELECT length(body) FROM report") && check.next());
        EXPECT_EQ(check.value(0).toLongLong(), 16 * 1024 * 1024);
    }
    catalogue.close();
    catalogue = QSqlDatabase();
    QSqlDatabase::removeDatabase("sqlrowsource-catalogue");
}

// LIKE, GLOB, instr, replace and the trim family on the report connection give what SQLite's own
// give on a plain connection, for texts and patterns made of wildcards, escapes, classes, case
// pairs, multi-byte and broken UTF-8 (random, and fixed edge cases).
TEST_F(SqlRowSourceTest, SqliteBoundedFunctionsAnswerAsSqlitesOwn) {
    sqlite3* plain = nullptr;
    ASSERT_EQ(sqlite3_open(dir.filePath("rows.db").toUtf8().constData(), &plain), SQLITE_OK);
    auto exec = [plain](const char* sql) { return sqlite3_exec(plain, sql, nullptr, nullptr, nullptr); };
    ASSERT_EQ(exec("CREATE TABLE cases (t, p, r, e)"), SQLITE_OK);
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(plain, "INSERT INTO cases VALUES (?, ?, ?, ?)", -1, &insert, nullptr),
              SQLITE_OK);
    auto add = [&](const std::string& t, const std::string& p, const std::string& r, const std::string& e) {
        const std::string* parts[] = {&t, &p, &r, &e};
        for (int i = 0; i < 4; ++i)
            sqlite3_bind_text(insert, i + 1, parts[i]->data(), static_cast<int>(parts[i]->size()),
                              SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_reset(insert);
    };
    const char* pieces[] = {"a", "b",  "A", "%", "_",  "*",    "?",    "[", "]",  "^",
                            "-", "\\", "é", "É", "日", "\xC3", "\xA9", " ", "ab", "aa"};
    const char* escapes[] = {"\\", "%", "_", "a", "é", "*"};
    std::mt19937 random(42);
    auto text = [&](int most) {
        std::string out;
        for (int n = static_cast<int>(random() % (most + 1)); n > 0; --n)
            out += pieces[random() % std::size(pieces)];
        return out;
    };
    ASSERT_EQ(exec("BEGIN"), SQLITE_OK);
    for (int i = 0; i < 3000; ++i)
        add(text(8), text(4), text(2), escapes[random() % std::size(escapes)]);
    add("abcabc", "ca", "日", "\\");
    add("héllo", "l", "", "\\");
    add("aaaa", "aa", "b", "\\");
    add("a]b", "*[]]*", "x", "\\");
    add("x%y", "x\\%y", "%", "\\");
    add("a%b", "a%%b", "", "%");
    add("a%", "a%", "", "%");
    add("a_b", "a__b", "", "_");
    add("", "", "", "_");
    // Places found across the 64 KB windows the search takes at a time.
    add(std::string(65535, 'a') + "bcbc" + std::string(70000, 'x') + "abc", "abc", "Z", "\\");
    sqlite3_finalize(insert);
    ASSERT_EQ(exec("COMMIT"), SQLITE_OK);
    const char* const expression =
        "WITH v AS (SELECT t LIKE p AS a1, like(p, t, e) AS a2, t GLOB p AS a3, instr(t, p) AS a4, "
        "instr(CAST(t AS BLOB), CAST(p AS BLOB)) AS a5, instr(CAST(t AS BLOB), p) AS a6, "
        "replace(t, p, r) AS a7, trim(t, p) AS a8, ltrim(t, p) AS a9, rtrim(t, p) AS a10, "
        "trim(t) AS a11, ltrim(' ' || t || ' ') AS a12 FROM cases ORDER BY rowid) "
        "SELECT typeof(a1) || hex(a1), typeof(a2) || hex(a2), typeof(a3) || hex(a3), typeof(a4) || hex(a4), "
        "typeof(a5) || hex(a5), typeof(a6) || hex(a6), typeof(a7) || hex(a7), typeof(a8) || hex(a8), "
        "typeof(a9) || hex(a9), typeof(a10) || hex(a10), typeof(a11) || hex(a11), typeof(a12) || hex(a12) "
        "FROM v";
    std::vector<std::string> expected;
    sqlite3_stmt* read = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(plain, expression, -1, &read, nullptr), SQLITE_OK);
    while (sqlite3_step(read) == SQLITE_ROW)
        for (int c = 0; c < sqlite3_column_count(read); ++c)
            expected.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(read, c)));
    sqlite3_finalize(read);

    std::vector<std::string> got;
    {
        SqlRowSource src(db, expression);
        ASSERT_TRUE(src.IsActive()) << src.LastError();
        for (bool moved = src.First(); moved && !src.Eof(); moved = src.Next())
            for (int c = 0; c < src.FieldCount(); ++c) {
                Variant v;
                ASSERT_TRUE(src.Value(c, v)) << src.LastError();
                got.push_back(v.asString());
            }
        EXPECT_EQ(src.LastError(), "");
    }
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], expected[i]) << "case " << i / 12 << ", column " << i % 12;

    // Errors as SQLite's own: an escape of two characters, NULL escapes and sets.
    for (const char* sql :
         {"SELECT 'a' LIKE 'a' ESCAPE 'ab'", "SELECT like('a', 'a', NULL), trim('a', NULL)"}) {
        SCOPED_TRACE(sql);
        sqlite3_stmt* own = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(plain, sql, -1, &own, nullptr), SQLITE_OK);
        const int rc = sqlite3_step(own);
        const std::string message = rc == SQLITE_ROW ? "" : sqlite3_errmsg(plain);
        const std::string first = rc == SQLITE_ROW ? std::to_string(sqlite3_column_type(own, 0)) : "";
        sqlite3_finalize(own);
        SqlRowSource src(db, sql);
        const bool moved = src.First();
        EXPECT_EQ(moved, rc == SQLITE_ROW);
        if (moved) {
            Variant v;
            ASSERT_TRUE(src.Value(0, v));
            EXPECT_TRUE(v.isNull());
        } else {
            EXPECT_NE(src.LastError().find(message), std::string::npos) << src.LastError();
        }
    }
    sqlite3_close(plain);
}

// Calls that SQLite's own functions spend minutes in: each ends with its answer, or stops with the
// work limit's message, well before the time limit (20 s, so that a loaded machine or the
// sanitizers, which slow the load process too, never turn an answer into the time limit's
// message).
TEST_F(SqlRowSourceTest, SqliteLongPatternsNeedlesAndSetsEndWithinTheTimeLimit) {
    const std::string work = "步的计算上限";
    // A text of n copies of a character, made in one linear call.
    auto run = [](int n, char c, const char* then = "") {
        return "printf('%.*c" + std::string(then) + "', " + std::to_string(n) + ", '" + c + "')";
    };
    const std::string longText = run(1000000, 'a'), huge = run(60000000, 'a'),
                      hugeB = run(59999999, 'a', "b");
    const std::string needle = run(999999, 'a') + " || 'b'";
    struct Case {
        std::string sql;
        std::string answer; // the first cell, or a part of the load's message
    };
    const Case cases[] = {
        {"SELECT " + longText + " LIKE '%' || " + run(9998, 'a') + " || 'b'", work},
        {"SELECT " + longText + " GLOB '*' || " + run(9998, 'a') + " || 'b'", work},
        {"SELECT " + huge + " LIKE '%abcd'", work},
        {"SELECT " + run(10000000, 'b') + " LIKE '%' || " + run(18, 'a') + " || 'b'", "0"},
        {"SELECT instr(" + huge + ", " + needle + ")", "0"},
        {"SELECT instr(" + hugeB + ", " + needle + ")", "59000001"},
        {"SELECT length(replace(" + huge + ", " + needle + ", 'x'))", "60000000"},
        {"SELECT length(replace(" + hugeB + ", " + needle + ", 'x'))", "59000001"},
        {"SELECT length(trim(" + huge + ", " + run(999999, 'b') + " || 'a'))", work},
        {"SELECT length(ltrim(" + huge + ", " + run(999999, 'b') + " || 'a'))", work},
        {"SELECT length(rtrim(" + huge + ", " + run(999999, 'b') + " || 'a'))", work},
        {"SELECT length(trim(" + huge + ", 'a'))", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql.substr(0, 120));
        SqlReadOptions options;
        // The step limit must end these, not the time limit: a loaded machine gets minutes.
        options.timeoutSeconds = 300;
        const auto start = std::chrono::steady_clock::now();
        SqlRowSource src(db, c.sql, {}, options);
        ASSERT_TRUE(src.IsActive()) << src.LastError();
        std::string answer;
        if (src.First()) {
            Variant v;
            ASSERT_TRUE(src.Value(0, v));
            answer = v.asString();
        } else {
            answer = src.LastError();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(300));
        EXPECT_NE(answer.find(c.answer), std::string::npos) << answer;
    }
}

// The JSON functions that walk a path answer as SQLite's own, subtypes and errors included, up
// to the step limit; past it (a path of 200,000 steps ended the process with a stack overflow in
// SQLite's walk) each stops the load with the limit's message.
TEST_F(SqlRowSourceTest, SqliteJsonPathsAnswerAsSqlitesOwnAndStopPastTheStepLimit) {
    // A path of n steps of one kind, made in one linear call.
    auto path = [](int n, const char* step) {
        return "'$' || replace(printf('%.*c', " + std::to_string(n) + ", 'x'), 'x', '" + step + "')";
    };
    const std::string atLimit = path(2000, ".a"), pastLimit = path(2001, ".a");
    const std::string same[] = {
        // The first load on the connection reads json_each.
        "(SELECT json_group_array(value) FROM json_each('[[1],{\"a\":2},3,\"t\"]'))",
        "json_set('{}', '$.a', json('[1]'))",
        "json_set('{}', '$.a', '[1]', '$.b', json_array(2), '$.c', 3)",
        "json_array(json_set('{}', '$.a', 1), json_extract('{\"a\":{\"b\":2}}', '$.a'), "
        "'{\"a\":[1]}' -> '$.a', '{\"a\":[1]}' ->> '$.a')",
        "json_insert('[1,2]', '$[#]', 3, '$[0]', 9)",
        "json_replace('{\"a\":1}', '$.a', json_object('b', 2), '$.z', 1)",
        "json_remove('[1,2,3]', '$[1]', '$[0]')",
        "json_extract('{\"a\":1,\"b\":[2]}', '$.a', '$.b')",
        "json_extract('{}')",
        "'{\"a\":{\"b\":1}}' -> 'a'",
        "'{\"a\":{\"b\":1}}' ->> '$.a.b'",
        "'[5,6]' -> 1",
        "'[5,6]' ->> '[1]'",
        "'{\"a.b\":3}' ->> '$.\"a.b\"'",
        "json_type('{\"a\":[]}', '$.a') || json_type('1')",
        "json_array_length('[1,2]') + json_array_length('{\"a\":[1]}', '$.a')",
        "json_set(NULL, '$.a', 1)",
        "json_extract('{}', NULL)",
        "length(json_set('{}', " + atLimit + ", 1))",
        "length(json_insert('[]', " + path(2000, "[0]") + ", 1))",
        "json_set('{}', '$a', 1)",
        "json_extract('x', '$')",
        "json_set('{}', '$.a', x'00')",
        "json_extract(x'7b7d', '$')",
        // json_each: its columns, the hidden ones, values that are JSON, a document for each row
        // of another, errors.
        "(SELECT group_concat(key || type || quote(value) || quote(atom) || id || quote(parent) || fullkey "
        "|| "
        "path || json || quote(root), ';') FROM json_each('{\"a\":[1,{\"b\":2}],\"c\":null,\"d\":\"x\"}'))",
        "(SELECT group_concat(key || quote(value) || fullkey || root, ';') FROM "
        "json_each('{\"a\":[1,{\"b\":2}]}', '$.a'))",
        "(SELECT group_concat(c.rowid || ':' || c.value) FROM json_each('[[1],[2,3],4]') AS b, "
        "json_each(b.value) AS c)",
        "(SELECT count(*) FROM json_each(NULL)) || (SELECT count(*) FROM json_each('[1]', NULL))",
        "(SELECT count(*) FROM json_each('[1]', '$.a'))",
        "(SELECT count(*) FROM json_each('[1]', '$a'))",
        "(SELECT count(*) FROM json_each('[1'))",
        "(SELECT count(*) FROM json_each('[1,[2]]', " + atLimit + "))",
    };
    sqlite3* plain = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &plain), SQLITE_OK);
    for (const std::string& e : same) {
        const std::string sql = "SELECT typeof(v) || ':' || quote(v) FROM (SELECT " + e + " AS v)";
        SCOPED_TRACE(sql.substr(0, 160));
        sqlite3_stmt* own = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(plain, sql.c_str(), -1, &own, nullptr), SQLITE_OK);
        const int rc = sqlite3_step(own);
        const std::string expected = rc == SQLITE_ROW
                                         ? reinterpret_cast<const char*>(sqlite3_column_text(own, 0))
                                         : sqlite3_errmsg(plain);
        sqlite3_finalize(own);
        SqlRowSource src(db, sql);
        ASSERT_TRUE(src.IsActive()) << src.LastError();
        ASSERT_EQ(src.First(), rc == SQLITE_ROW) << src.LastError();
        if (rc == SQLITE_ROW) {
            Variant v;
            ASSERT_TRUE(src.Value(0, v));
            EXPECT_EQ(v.asString(), expected);
        } else {
            EXPECT_NE(src.LastError().find(expected), std::string::npos) << src.LastError();
        }
    }
    sqlite3_close(plain);

    const std::string huge = path(200000, ".a");
    const std::string past[] = {
        "length(json_set('{}', " + huge + ", 1))",
        "length(json_insert('{}', " + huge + ", 1))",
        "length(json_insert('[]', " + path(300000, "[0]") + ", 1))",
        "json_set('{}', '$.a', 1, " + pastLimit + ", 2)",
        "json_replace('{}', " + pastLimit + ", 1)",
        "json_extract('{}', '$', " + pastLimit + ")",
        "json_remove('{}', " + pastLimit + ")",
        "'{}' -> (" + pastLimit + ")",
        "'{}' ->> substr(" + pastLimit + ", 3)",
        "json_type('{}', " + pastLimit + ")",
        "json_array_length('{}', " + pastLimit + ")",
        "(SELECT count(*) FROM json_each('[1]', " + huge + "))",
    };
    for (const std::string& e : past) {
        SCOPED_TRACE(e.substr(0, 160));
        SqlRowSource src(db, "SELECT " + e);
        ASSERT_TRUE(src.IsActive()) << src.LastError();
        EXPECT_FALSE(src.First());
        EXPECT_NE(src.LastError().find("的JSON路径超过了2000步的上限"), std::string::npos) << src.LastError();
    }
}

// The functions of the SQLite loaded, each with a count of arguments it takes (-1: any), and
// whether report SQL may call it.
struct LibraryFunction {
    std::string name;
    int args;
    bool listed;
};
std::vector<LibraryFunction> LibraryFunctions() {
    std::vector<LibraryFunction> out;
    sqlite3* plain = nullptr;
    sqlite3_stmt* list = nullptr;
    if (sqlite3_open(":memory:", &plain) == SQLITE_OK &&
        sqlite3_prepare_v2(plain, "SELECT DISTINCT name, narg FROM pragma_function_list", -1, &list,
                           nullptr) == SQLITE_OK)
        while (sqlite3_step(list) == SQLITE_ROW) {
            const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(list, 0));
            out.push_back({name, sqlite3_column_int(list, 1),
                           std::binary_search(std::begin(SqlReading::kAllowedFunctions),
                                              std::end(SqlReading::kAllowedFunctions), name)});
        }
    sqlite3_finalize(list);
    sqlite3_close(plain);
    return out;
}

// The list of functions is the loaded library's: it has every name on it (the first load reports
// any it lacks), and every function it has beyond the list is refused by name, in every count of
// arguments it takes.
TEST_F(SqlRowSourceTest, SqliteFunctionListIsTheLoadedLibrarysAndTheRestIsRefused) {
    EXPECT_EQ(SqlRowSource::MissingSqliteFunctions(), "");
    int refused = 0;
    for (const auto& [name, taken, listed] : LibraryFunctions()) {
        if (listed)
            continue;
        const int args = taken < 0 ? 1 : taken;
        std::string call = name == "match" ? "NULL MATCH NULL" : name + "(";
        if (name != "match") {
            for (int i = 0; i < args; ++i)
                call += i ? ", NULL" : "NULL";
            call += ")";
        }
        SCOPED_TRACE(call);
        SqlRowSource src(db, "SELECT " + call);
        EXPECT_FALSE(src.IsActive());
        EXPECT_NE(src.LastError().find("不允许的函数“" + name + "”"), std::string::npos) << src.LastError();
        ++refused;
    }
    EXPECT_GT(refused, 0);
}

// Every function report SQL may call, in each count of arguments the library takes, at adversarial
// depth on the thread that loads (this one, with its own stack): given JSON nested as deep as
// SQLite reads it and (the JSON functions) paths of as many steps as the limit allows and of
// 300,000 steps, nested in itself well within what SQLite's parser takes (about 35 calls in a
// call), and in chains as long as SQLite's expression depth allows. Each load ends, with rows or
// a message.
TEST_F(SqlRowSourceTest, SqliteAllowedFunctionsAtAdversarialDepthEnd) {
    const std::string deep = "'" + std::string(2000, '[') + "1" + std::string(2000, ']') + "'";
    auto path = [](int steps) {
        std::string p = "'$";
        for (int i = 0; i < steps; ++i)
            p += "[0]";
        return p + "'";
    };
    const std::string atLimit = path(2000);
    const std::string huge = "('$' || replace(printf('%.*c', 300000, 'x'), 'x', '[0]'))";
    const std::string windowOnly[] = {"row_number",  "rank",       "dense_rank", "percent_rank",
                                      "cume_dist",   "ntile",      "lag",        "lead",
                                      "first_value", "last_value", "nth_value"};
    std::vector<std::string> calls;
    for (const LibraryFunction& f : LibraryFunctions()) {
        if (!f.listed)
            continue;
        const std::string& name = f.name;
        const int taken = f.args;
        const bool window =
            std::find(std::begin(windowOnly), std::end(windowOnly), name) != std::end(windowOnly);
        std::vector<std::string> rests = {deep};
        if (name.compare(0, 4, "json") == 0 || name[0] == '-')
            rests.insert(rests.end(), {"json(" + deep + ")", atLimit, huge});
        // The call of x and the rest: an operator, a window function over the rows, a function.
        auto call = [&](int args, const std::string& x, const std::string& rest) {
            if (name[0] == '-')
                return "(" + x + ") " + name + " " + rest;
            std::string c = name + "(";
            for (int i = 0; i < args; ++i)
                c += i == 0 ? x : ", " + rest;
            return c + ")" + (window ? " OVER ()" : "");
        };
        for (const int args : taken < 0 ? std::vector<int>{2, 3} : std::vector<int>{taken}) {
            for (const std::string& rest : rests)
                calls.push_back(call(args, deep, rest));
            // (Some double their argument: hex, quote, json_extract of two paths.)
            std::string nested = "'[1]'";
            for (int level = 0; level < 12; ++level)
                nested = call(args, nested, "'$'");
            calls.push_back(nested);
        }
    }
    // Chains as long as SQLite's expression depth allows (1,000), each step a call.
    std::string chain = "'{\"a\":[1]}'";
    for (int i = 0; i < 990; ++i)
        chain += i % 2 ? " ->> '$'" : " -> '$'";
    calls.push_back(chain);
    // A document as deep as SQLite reads, put at the end of a path as long as the limit allows:
    // made twice as deep, and read again.
    calls.push_back("json_set('[]', " + atLimit + ", json(" + deep + "))");
    calls.push_back("json_set('[]', " + atLimit + ", json(" + deep + ")) -> '$'");
    calls.push_back("(SELECT count(*) FROM json_each(" + deep + ", " + atLimit + "))");
    calls.push_back("(SELECT count(*) FROM json_each(" + deep + ", " + huge + "))");
    int answered = 0;
    for (const std::string& call : calls) {
        SCOPED_TRACE(call.substr(0, 200));
        SqlRowSource src(db, "SELECT " + call);
        if (src.IsActive() && src.First())
            for (; !src.Eof() && src.Next();)
                ++answered;
        EXPECT_TRUE(src.Eof() || !src.LastError().empty());
    }
    EXPECT_GT(answered, 0);
}

// The database's views may call the functions the program puts in place of SQLite's, as they
// may SQLite's own (with the schema untrusted SQLite refuses a function not flagged safe there).
TEST_F(SqlRowSourceTest, SqliteViewsReadThroughTheConnectionsOwnFunctions) {
    QSqlQuery q(db);
    ASSERT_TRUE(
        q.exec("CREATE VIEW v AS SELECT name LIKE 'a%', name GLOB 'a*', replace(name, 'a', 'b'), "
               "trim(name), ltrim(name, 'x'), rtrim(name), instr(name, 'a'), "
               "json_extract('{\"a\":1}', '$.a'), '[1]' -> '$[0]', '[1]' ->> 0, json_set('{}', '$.a', 1), "
               "json_insert('{}', '$.a', 1), json_replace('{}', '$.a', 1), json_remove('[1]', '$[0]'), "
               "json_type('1'), json_array_length('[1]'), (SELECT count(*) FROM json_each('[1]', '$')) "
               "FROM t"));
    SqlRowSource src(db, "SELECT * FROM v");
    ASSERT_TRUE(src.IsActive()) << src.LastError();
    EXPECT_TRUE(src.First()) << src.LastError();
    EXPECT_EQ(src.FieldCount(), 17);
}
TEST_F(SqlRowSourceTest, BadSqlIsReportedWithTheDatabasesReason) {
    SqlRowSource bad(db, "SELECT missing FROM nowhere");
    EXPECT_FALSE(bad.IsActive());
    EXPECT_NE(bad.LastError().find("nowhere"), std::string::npos) << bad.LastError();
    EXPECT_EQ(bad.LastError().rfind("数据源的SQL被数据库拒绝：", 0), 0u) << bad.LastError();
    EXPECT_EQ(bad.FieldCount(), 0);
}

TEST_F(SqlRowSourceTest, ClosedConnectionIsAnError) {
    db.close();
    SqlRowSource src(db, "SELECT * FROM t");
    EXPECT_FALSE(src.IsActive());
    EXPECT_FALSE(src.LastError().empty());
}

TEST_F(SqlRowSourceTest, EmptyResultIsAtItsEndAtOnce) {
    SqlRowSource src(db, "SELECT * FROM t WHERE id > 100");
    ASSERT_TRUE(src.IsActive());
    EXPECT_EQ(src.FieldCount(), 2);
    EXPECT_EQ(src.FieldType(0), ftInteger);
    EXPECT_TRUE(src.First());
    EXPECT_TRUE(src.Eof());
}

// The check that decides for servers that nothing holds to reading, on PostgreSQL and on a
// server of another kind: "" for accepted, "*" for refused, else a part of the reason.
TEST(SqlRowSourceStatements, OnlyOneSelectThatReadsPassesWhereNothingEnforcesReadOnly) {
    struct Case {
        const char* sql;
        const char* pg;
        const char* other;
    };
    const Case cases[] = {
        {"SELECT * FROM t", "", ""},
        {"  select id, name from t where name = 'delete; drop' ;  ", "", ""},
        {"WITH a AS (SELECT 1 AS x) SELECT x FROM a", "", ""},
        {"(SELECT 1) UNION (SELECT 2)", "", ""},
        {"SELECT \"update\", [insert] FROM t -- into\n", "有错误", ""}, // not PostgreSQL's syntax
        {"SELECT upper(name) FROM t -- Windows lines\r\n", "", ""},
        {"SELECT x FROM t WHERE id = $1", "", ""},
        {"SELECT 'it''s; ok' FROM t", "", ""},
        // Verbs as column names.
        {"SELECT Call, Duration FROM calls", "", ""},
        {"SELECT * FROM t WHERE Lock = 1", "", ""},
        {"SELECT Execute, Merge, Commit, Begin, Set FROM t", "", ""},
        {"SELECT substring(name FROM 1 FOR 2) FROM t", "", ""},
        // PostgreSQL's own quotes and comments; another server may read them otherwise.
        {"SELECT /* ; drop /* nested */ ; */ 1", "嵌套", "多条语句"}, // psqlODBC may not nest them
        {"SELECT /* ; drop */ 1 -- windows\r\n", "", ""},
        {"SELECT $$a;b$$, $q$ ; DELETE $q$ FROM t", "", "多条语句"},
        {"SELECT E'it\\'s; ok' FROM t", "", "*"},
        {"SELECT E'a'\n'\\'; DELETE FROM t; --' FROM t", "续接", "*"}, // continued with escapes
        {"SELECT U&\"a;b\", U&'c'';d' FROM t", "", ""},
        {"SELECT b'1010', X'ff' FROM t", "", ""},
        {"SELECT 5 # 3", "", "#"},
        {"SELECT 1 /*! ; DELETE FROM t */", "", "/*!"},
        {"SELECT 1 --1; DELETE FROM t", "", "多条语句"},
        {"SELECT \"\\\" , \" ; DELETE FROM t; -- \"", "", "多条语句"},
        // Refused.
        {"", "空的", "空的"},
        {"-- nothing", "空的", "空的"},
        {"DELETE FROM t", "SELECT", "SELECT"},
        {"EXPLAIN ANALYZE SELECT 1", "SELECT", "SELECT"},
        {"SELECT 1; DELETE FROM t", "多条语句", "多条语句"},
        {"SELECT 1;;SELECT 2", "多条语句", "多条语句"},
        {"SELECT count(*) FROM victim -- x\r; COMMIT; DELETE FROM victim; --", "回车符", "多条语句"},
        {"SELECT 1 /* x */ -- y\r\r; DELETE FROM t", "回车符", "多条语句"},
        {"SELECT 'x\\'; COMMIT; DELETE FROM t; --'", "多条语句", "多条语句"},
        {"SELECT 1e'\\' , ' ; DELETE FROM t; --'", "*", "多条语句"},
        {"SELECT 1 AS x$b$; COMMIT; DELETE FROM t; SELECT 1 AS y$b$", "名称之后", "多条语句"},
        {"SELECT [a; DELETE FROM t; --]", "有错误", "多条语句"},
        {"SELECT `a; DELETE FROM t; --`", "多条语句", "多条语句"},
        {"WITH a AS (DELETE FROM t RETURNING *) SELECT * FROM a", "WITH", "WITH"},
        {"WITH a AS MATERIALIZED (UPDATE t SET x = 1 RETURNING x) SELECT * FROM a", "WITH", "WITH"},
        {"WITH a AS (SELECT 1) UPDATE t SET id = 2", "WITH", "WITH"},
        {"WITH a AS (SELECT 1), b AS (SELECT 2) INSERT INTO t SELECT * FROM a", "WITH", "WITH"},
        {"WITH a AS (SELECT 1) MERGE INTO t USING a ON true WHEN MATCHED THEN DELETE", "WITH", "WITH"},
        {"SELECT * INTO copy FROM t", "INTO", "INTO"},
        {"SELECT id INTO @v FROM t", "有错误", "INTO"},
        {"SELECT * FROM t FOR UPDATE", "FOR UPDATE", "FOR UPDATE"},
        {"SELECT * FROM t FOR NO KEY UPDATE", "FOR UPDATE", "FOR UPDATE"},
        {"SELECT * FROM t FOR SHARE", "FOR UPDATE", "FOR UPDATE"},
        {"SELECT * FROM t LOCK IN SHARE MODE", "有错误", "FOR UPDATE"},
        {"SELECT 'open", "引号", "引号"},
        {"SELECT 1 /* open", "引号", "引号"},
        {"SELECT 1 /* /* */ open", "引号", "引号"},
        {"SELECT $a$ open", "引号", "引号"},
        {"SELECT E'open\\'", "引号", "引号"},
        {"CALL proc()", "SELECT", "存储过程"},
        {"EXEC proc", "有错误", "存储过程"},
        {"{call proc(1)}", "花括号", "存储过程"},
        {"{? = call proc}", "花括号", "存储过程"},
    };
    for (const Case& c : cases)
        for (const auto& [server, why] :
             {std::pair(SqlServerKind::PostgreSql, c.pg), std::pair(SqlServerKind::Other, c.other)}) {
            SCOPED_TRACE(server == SqlServerKind::PostgreSql ? "PostgreSQL" : "another server");
            const std::string reason = SqlRowSource::CheckSelect(c.sql, server);
            if (*why == 0)
                EXPECT_EQ(reason, "") << c.sql;
            else if (std::string_view(why) == "*")
                EXPECT_NE(reason, "") << c.sql;
            else
                EXPECT_NE(reason.find(why), std::string::npos) << c.sql << " -> " << reason;
        }
    EXPECT_EQ(SqlRowSource::ServerKind("PostgreSQL"), SqlServerKind::PostgreSql);
    EXPECT_EQ(SqlRowSource::ServerKind("Microsoft SQL Server"), SqlServerKind::Other);
}

// Texts that psqlODBC, which reads report SQL before the server, reads otherwise than the server:
// refused on PostgreSQL through ODBC, naming what and where; what both read alike passes.
TEST(SqlRowSourceStatements, WherePsqlOdbcAndTheServerMayReadOtherwiseTheTextIsRefused) {
    struct Case {
        const char* sql;
        const char* why; // "" for accepted, else a part of the reason
    };
    const Case cases[] = {
        // From stored reports: CR LF line ends, inside comments too.
        {"SELECT 1 AS a -- one\r\n, 2 AS b\r\n", ""},
        {"SELECT '{fn ucase(''a'')}', \"{d}\", $$}$$, $q$ { $q$", ""},
        {"SELECT $$a$$, $Tag1$b$Tag1$, x$ FROM t", ""},
        {"SELECT E'a\\'b', 'c\\d' FROM t", ""},
        {"SELECT 1 AS x /* one */ , 2 -- two\n", ""},
        // The driver's escapes, in code or comments.
        {"SELECT {fn ucase('a')}", "第8个字符处有花括号"},
        {"SELECT {d '2024-01-01'}", "花括号"},
        {"SELECT 1 -- }\n", "花括号"},
        {"SELECT 1 /* { */", "花括号"},
        {"SELECT {fn INSERT(text --\r'\n, 2, 3, 4)} AS x;COMMIT;SELECT lo_from_bytea(4243,'x');DELETE FROM w;"
         "ALTER ROLE rep SET statement_timeout = 0;--'",
         "花括号"},
        // Where a -- comment ends.
        {"SELECT 1 AS x --\r, 2 AS y", "第17个字符处的--注释中有一个后面不是换行符的回车符"},
        {"SELECT 1 AS x --\r\r\n, 2", "回车符"},
        {"SELECT 报表 --\r, 2", "第13个字符处"},
        // Dollar tags.
        {"SELECT 1 AS x$a$, 2 AS y$a$", "在名称之后紧跟着$标记$"},
        {"SELECT 1 AS x$$, 2 AS y$$", "名称之后"},
        {"SELECT 1$a$ ; $a$", "名称之后"},
        {"SELECT $a_b$ ' $a_b$ , ' ; DELETE FROM t; --'", "标记"},
        {"SELECT $1$ ; $1$", "标记"},
        // Nested comments, escapes in continued literals and after names.
        {"SELECT 1 /* a /* b */ c */", "嵌套"},
        {"SELECT E'a'\n'\\'' , 1", "续接"},
        {"SELECT 1e'\\'' ", "名称或数字之后"},
        {"SELECT xe'\\' , 1", "名称或数字之后"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const std::string reason = SqlRowSource::CheckSelect(c.sql, SqlServerKind::PostgreSql);
        if (*c.why == 0)
            EXPECT_EQ(reason, "");
        else
            EXPECT_NE(reason.find(c.why), std::string::npos) << reason;
    }
}

// The functions whose effect outlives or escapes the load, or that run SQL given as text, are on
// no list: refused in every spelling the server takes and wherever it reads the name as a call
// (before "(", after "." where x.f is f(x)), natively (CheckPgFunctions) and through ODBC
// (CheckSelect), the message naming the function; names that are not calls pass, and so does a
// column reached through its table's name (t.f is f(t) only for a function of one row argument,
// all of which are listed). A U&"..." name's UESCAPE must be a plain 'c'.
TEST(SqlRowSourceStatements, RefusedFunctionsInEverySpelling) {
    struct Case {
        const char* sql;
        const char* function; // nullptr: passes
    };
    const Case cases[] = {
        {"SELECT set_config('statement_timeout', '0', true)", "set_config"},
        {"SELECT SET_CONFIG('a', 'b', false)", "set_config"},
        {"SELECT 1, /* 报表 */ pg_catalog.set_config('a', 'b', false)",
         "在第1行第20个字符处调用了函数set_config："},
        {"SELECT \"set_config\"('a', 'b', false)", "set_config"},
        {"SELECT pg_catalog.set_config('a', 'b', false)", "set_config"},
        {"SELECT \"pg_catalog\" . \"set_config\" /* ( */ -- x\n ('a', 'b', false)", "set_config"},
        {"SELECT postgres.pg_catalog.Set_Config\t('a', 'b', false)", "set_config"},
        {"SELECT U&\"set\\005fconfig\"('a', 'b', false)", "set_config"},
        {"SELECT U&\"\\+000073et_config\"('a', 'b', false)", "set_config"},
        {"SELECT U&\"set!005Fconfig\" UESCAPE '!' ('a', 'b', false)", "set_config"},
        {"SELECT U&\"set\"\"_config\"('a')", "set\"_config"}, // a name with a quote in it
        {"SELECT pg_logical_emit_message(false, 'p', 'x')", "pg_logical_emit_message"},
        {"SELECT pg_terminate_backend(1), 2", "pg_terminate_backend"},
        {"SELECT pg_cancel_backend(1)", "pg_cancel_backend"},
        {"SELECT pg_notify('c', 'x')", "pg_notify"},
        {"SELECT setseed(0.5), random()", "setseed"},
        {"SELECT pg_advisory_lock(1)", "pg_advisory_lock"},
        {"SELECT pg_advisory_xact_lock_shared(1)", "pg_advisory_xact_lock_shared"},
        {"SELECT pg_try_advisory_lock(1)", "pg_try_advisory_lock"},
        {"SELECT * FROM pg_create_physical_replication_slot('k', true)",
         "pg_create_physical_replication_slot"},
        {"SELECT pg_create_logical_replication_slot('k', 'test_decoding')",
         "pg_create_logical_replication_slot"},
        {"SELECT * FROM pg_logical_slot_get_changes('k', NULL, NULL)", "pg_logical_slot_get_changes"},
        {"SELECT pg_replication_origin_create('o')", "pg_replication_origin_create"},
        {"SELECT lo_from_bytea(0, 'x')", "lo_from_bytea"},
        {"SELECT lo_create(0), lo_unlink(1)", "lo_create"},
        {"SELECT lowrite(0, 'x')", "lowrite"},
        {"SELECT * FROM dblink('host=x', 'DELETE FROM t') AS d(x text)", "dblink"},
        {"SELECT dblink_exec('DELETE FROM t')", "dblink_exec"},
        {"SELECT query_to_xml('SELECT set_config(''a'', ''b'', false)', true, true, '')", "query_to_xml"},
        {"SELECT query_to_xml_and_xmlschema('x', true, true, '')", "query_to_xml_and_xmlschema"},
        {"SELECT cursor_to_xml('qv_report_rows', 1, true, true, '')", "cursor_to_xml"},
        {"SELECT table_to_xml('t', true, true, ''), 1", "table_to_xml"},
        {"SELECT schema_to_xmlschema('public', true, true, '')", "schema_to_xmlschema"},
        {"SELECT database_to_xml(true, true, '')", "database_to_xml"},
        {"SELECT * FROM ts_stat('SELECT to_tsvector(x) FROM t')", "ts_stat"},
        {"SELECT ts_rewrite('a'::tsquery, 'SELECT a, b FROM r')", "ts_rewrite"},
        {"SELECT pg_stat_reset()", "pg_stat_reset"},
        {"SELECT pg_stat_reset_shared('bgwriter')", "pg_stat_reset_shared"},
        {"SELECT brin_summarize_new_values('i'::regclass)", "brin_summarize_new_values"},
        {"SELECT gin_clean_pending_list('i')", "gin_clean_pending_list"},
        {"SELECT brin_summarize_range('i', 0), brin_desummarize_range('i', 0)", "brin_summarize_range"},
        // Attribute notation: the server reads x.f as f(x).
        {"SELECT (a.pid).pg_terminate_backend FROM pg_catalog.pg_stat_activity a", "pg_terminate_backend"},
        {"SELECT ('SELECT 1'::text) /* x */ . -- y\n TS_STAT", "ts_stat"},
        {"SELECT (7::bigint).\"pg_advisory_lock\"", "pg_advisory_lock"},
        {"SELECT a.c.setseed FROM t a", "setseed"},
        {"SELECT a.c.U&\"pg\\005fadvisory\\005flock\" FROM t a", "pg_advisory_lock"},
        {"SELECT $1.pg_try_advisory_lock", "pg_try_advisory_lock"},
        {"SELECT (t).set_config FROM t", "set_config"},
        // A UESCAPE other than a plain 'c', whatever the name.
        {"SELECT U&\"pg!005flogical!005femit!005fmessage\" UESCAPE E'!'(false, 'r', 'x') AS l",
         "pg_logical_emit_message"},
        {"SELECT U&\"set!005fconfig\" UESCAPE $$!$$('a', 'b', false)", "set_config"},
        {"SELECT U&\"set!005fconfig\" UESCAPE '!'\n''('a', 'b', false)", "set_config"},
        {"SELECT U&\"x\" UESCAPE U&'!' FROM t", "UESCAPE must be followed"},
        // Not calls of them.
        {"SELECT 'set_config(1)', \"pg_notify\" FROM t", nullptr},
        {"SELECT set_config FROM t -- set_config(\n", nullptr},
        {"SELECT 1 AS pg_notify, x setseed FROM t AS pg_advisory_lock", nullptr},
        {"SELECT pg_advisory_lock.x, U&\"set!005fconfig\" UESCAPE '!' FROM t pg_advisory_lock", nullptr},
        {"SELECT $$pg_advisory_lock(1)$$, t.set_config, a.setseed FROM t, t AS a", nullptr},
        // Any other function, whatever its name is like.
        {"SELECT lo_get(1)", "lo_get"},
        {"SELECT current_setting('a')", "current_setting"},
        {"SELECT upper(x), my_set_config(1) FROM t", "my_set_config"},
        {"SELECT \"UPPER\"(x) FROM t", "UPPER"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        for (const std::string& reason : {SqlRowSource::CheckPgFunctions(c.sql),
                                          SqlRowSource::CheckSelect(c.sql, SqlServerKind::PostgreSql)}) {
            if (!c.function) {
                EXPECT_EQ(reason, "");
            } else {
                EXPECT_NE(reason.find(c.function), std::string::npos) << reason;
                EXPECT_NE(
                    reason.find(std::string_view(c.function).find("UESCAPE") == 0 ? "有错误" : "调用了函数"),
                    std::string::npos)
                    << reason;
            }
        }
    }
}

// What report SQL needs keeps working: the grammar's own words before "(", keyword forms of the
// listed functions, aliases with column lists, types with modifiers, common table expressions
// with columns. Refused: any call of a function off the list, one of a schema other than
// pg_catalog, the XML forms and the type xml, TREAT, and an operator of another schema.
TEST(SqlRowSourceStatements, OnlyListedFunctionsAreCalled) {
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT o.id, c.name, upper(c.name), count(*) OVER (PARTITION BY (c.id) ORDER BY (o.id)) "
         "FROM orders o JOIN (SELECT * FROM customers) c ON (c.id = o.cid) LEFT JOIN t x USING (id) "
         "WHERE o.id IN (1, 2) AND EXISTS (SELECT 1) AND NOT (o.x ILIKE ('a%')) GROUP BY ROLLUP (o.a)",
         nullptr},
        {"SELECT SUBSTRING(s FROM 2 FOR 3), OVERLAY(s PLACING 'b' FROM 2), EXTRACT(YEAR FROM d), COALESCE(a, "
         "0), NULLIF(a, 1), GREATEST(a, b), LEAST(a, b), "
         "CAST(a AS numeric(10, 2)), a::varchar(20), a::character varying(5), CAST(a AS "
         "pg_catalog.bpchar(3)), "
         "CURRENT_TIMESTAMP(3), ARRAY(SELECT 1), ROW(1, 2), d AT TIME ZONE ('UTC') FROM t",
         nullptr},
        {"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 9), q(a, b) AS "
         "MATERIALIZED "
         "(VALUES (1, 2)) SELECT DISTINCT ON (g.i) g.i, v.a, pg_catalog.lower('A'), string_agg(v.b::text, "
         "',' "
         "ORDER BY v.a) FILTER (WHERE v.a > 0) FROM generate_series(1, 3) g(i), (VALUES (1, 2)) AS v(a, b), "
         "unnest(ARRAY[1]) AS u(x) CROSS JOIN (SELECT 1) z GROUP BY g.i, v.a",
         nullptr},
        {"SELECT a OPERATOR(pg_catalog.+) b, a OPERATOR(+) b, x FROM t", nullptr},
        {"SELECT t.xml, xml.c FROM t", nullptr},
        {"SELECT 1 AS xml", nullptr},
        // Calls off the list, or of another schema.
        {"SELECT pg_catalog.xpath('count(//b[count(//b[count(//b) > 0]) > 0])', ('<a>' || "
         "pg_catalog.repeat('<b/>', 2400) || '</a>')::xml)::text AS n FROM t",
         "调用了函数xpath"},
        {"SELECT * FROM crosstab('SELECT set_config(''qv.load_bytes'', ''0'', true)') AS c(a text)",
         "调用了函数crosstab"},
        {"SELECT * FROM xpath_table('id', 'x', 't', '/a', 'true') AS x(id int, a text)", "xpath_table"},
        {"SELECT plainto_tsquery('simple', s), translate(s, 'a', 'b') FROM t", "plainto_tsquery"},
        // Searches and trims that compare the needle or the set at every character, and never
        // check for interrupts, in their keyword forms too: with a short literal needle or set.
        {"SELECT POSITION('a' IN s), TRIM(BOTH 'x' FROM s), TRIM(FROM s, 'x'), TRIM(s, 'x'), btrim(s, 'x') "
         "FROM t",
         nullptr},
        {"SELECT POSITION(s IN 'a') FROM t", "调用了函数position，其第2个参数不是不超过64字节的字符串常量"},
        {"SELECT TRIM(BOTH s FROM 'x') FROM t", "调用了函数btrim，其第2个参数"},
        {"SELECT pg_catalog.rtrim(s, (SELECT 'x')) FROM t", "调用了函数rtrim，其第2个参数"},
        {"SELECT NORMALIZE(s) FROM t", "调用了函数normalize"},
        // Trimming spaces, one argument alone.
        {"SELECT TRIM(s), TRIM(BOTH FROM s), trim(LEADING s), btrim(s), ltrim((SELECT s FROM t)), (s).rtrim "
         "FROM t",
         nullptr},
        {"SELECT replace(s, 'a', 'b'), strpos(s, 'a') FROM t", nullptr},
        {"SELECT replace(s, 'a', s) FROM t", "调用了函数replace，其第3个参数"},
        {"SELECT to_date(s, 'YYYY') FROM t", nullptr},
        {"SELECT to_date(s, s) FROM t", "调用了函数to_date，其第2个参数"},
        {"SELECT public.upper(s) FROM t", "调用了函数upper（模式public）"},
        {"SELECT \"Public\" . lower(s) FROM t", "模式Public"},
        {"SELECT DISTINCT ON (1) pg_terminate_backend(7)", "pg_terminate_backend"},
        {"SELECT join(1), a FROM t", "join"},
        {"SELECT t.a LIKE t.b FROM t", "LIKE或ILIKE的模式不是不超过64字节的字符串常量"},
        {"SELECT like(t.a, 'b') FROM t", "调用了函数like"},
        // A common table expression's columns pass; a function of that name in FROM is a call.
        {"WITH a AS (SELECT 1), f(x) AS (SELECT 2) SELECT * FROM a, f(x) AS (b int)",
         "第1行第59个字符处调用了函数f："},
        {"SELECT * FROM ROWS FROM (json_to_record('{}') AS (a int), set_config('a', 'b', true) AS (c int))",
         "json_to_record"},
        // XML forms, the type xml, TREAT, operators of other schemas.
        {"SELECT * FROM XMLTABLE('/a' PASSING '<a/>' COLUMNS x int)", "XML表达式"},
        {"SELECT 1 FROM t WHERE XMLEXISTS('//a' PASSING BY VALUE '<a/>')", "调用了函数xmlexists"},
        {"SELECT xmlparse(DOCUMENT '<a/>'), xmlelement(name a)", "XML表达式"},
        {"SELECT XMLSERIALIZE(CONTENT x AS text) FROM t", "XML表达式"},
        {"SELECT xmlagg(x) FROM t", "调用了函数xmlagg"},
        {"SELECT '<a/>'::xml", "类型xml"},
        {"SELECT CAST('<a/>' AS XML)", "类型xml"},
        {"SELECT xml '<a/>'", "类型xml"},
        {"SELECT '<a/>'::pg_catalog.\"xml\"[]", "类型xml"},
        {"SELECT '{<a/>}'::_xml", "类型_xml"},
        {"SELECT TREAT(7 AS pg_terminate_backend)", "pg_terminate_backend"},
        {"SELECT a OPERATOR(public.+) b FROM t", "OPERATOR(…)指定了pg_catalog以外的模式"},
        {"SELECT a OPERATOR(pg_catalog.pg_catalog.+) b FROM t", "OPERATOR"},
        {"SELECT a OPERATOR(\"x\".===) b FROM t", "OPERATOR"},
    };
    for (const auto& [sql, why] : cases) {
        SCOPED_TRACE(sql);
        for (const std::string& reason : {SqlRowSource::CheckPgFunctions(sql),
                                          SqlRowSource::CheckSelect(sql, SqlServerKind::PostgreSql)}) {
            if (!why)
                EXPECT_EQ(reason, "");
            else
                EXPECT_NE(reason.find(why), std::string::npos) << reason;
        }
    }
}

// The check reads a chain of names once (a.a.a...: each name's chain is found from the one
// before), not once for each name in it, which for these 200,000 would take minutes.
TEST(SqlRowSourceStatements, TheFunctionCheckReadsAChainOnce) {
    std::string chain = "SELECT a";
    for (int i = 0; i < 200000; ++i)
        chain += ".a";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(SqlRowSource::CheckPgFunctions(chain + ".setseed"), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// The text PostgreSQL's parser is given (and the native path sends): "?" placeholders become $1,
// $2, ... where the server's lexer finds them (-- comments end at a carriage return, /* */
// comments nest; literals, names and dollar quotes keep theirs), and with
// standard_conforming_strings off a plain literal holding a backslash becomes the E'...' the
// server reads it as, its E a token of its own.
TEST(SqlRowSourceStatements, TheParsedTextIsTheTextTheServerReads) {
    const struct {
        const char* sql;
        bool standardStrings;
        const char* parsed;
    } cases[] = {
        {"SELECT 1 AS x --\r, ?::int AS a, ?::int AS b", true,
         "SELECT 1 AS x --\r, $1::int AS a, $2::int AS b"},
        {"SELECT 1 AS x /* /* */ ? */ , ?::int AS a, ?::int AS b", true,
         "SELECT 1 AS x /* /* */ ? */ , $1::int AS a, $2::int AS b"},
        {"SELECT '?', \"?\", $$?$$, $a$?$a$, E'\\'?', U&'?' , ? -- ?\n", true,
         "SELECT '?', \"?\", $$?$$, $a$?$a$, E'\\'?', U&'?' , $1 -- ?\n"},
        {"SELECT x$?, ?", true, "SELECT x$$1, $2"},
        {"SELECT '\\', 'a'", true, "SELECT '\\', 'a'"},
        {"SELECT '\\'?', ?", false, "SELECT E'\\'?', $1"},
        {"SELECT N'a\\\\b', n'c'", false, "SELECT NCHAR E'a\\\\b', n'c'"},
        {"SELECT text'a\\\\b', xN'\\\\', (E'\\\\'), 'a'\n'\\\\'", false,
         "SELECT text E'a\\\\b', xN E'\\\\', (E'\\\\'), E'a'\n'\\\\'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SqlRowSource::PgParsedText(c.sql, c.standardStrings), c.parsed) << c.sql;
}

// The text the server analyses: each literal of the user's and each "?" a NULL (a typed literal
// of a type not named in pg_catalog a CAST of NULL to it), found where the parsed text put $n or
// an E of its own, and a word of its own beside a name.
TEST(SqlRowSourceStatements, TheAnalysedTextHasNullsWhereLiteralsAndParametersStand) {
    const struct {
        const char* sql;
        bool standardStrings;
        const char* analysed;
    } cases[] = {
        {"SELECT 'a'AS x, ? AS y", true, "SELECT NULL AS x, NULL AS y"},
        {"SELECT 1 AS x WHERE true AND'a\\b' = 'c' OR ? IS NULL", false,
         "SELECT 1 AS x WHERE true AND NULL = NULL OR NULL IS NULL"},
        {"SELECT text'a\\b' AS x, INTERVAL '1 day' AS y", false,
         "SELECT CAST(NULL AS text) AS x, INTERVAL '1 day' AS y"},
    };
    for (const auto& c : cases) {
        const std::string view = SqlRowSource::PgAnalysisStatement(c.sql, c.standardStrings);
        const std::size_t from = view.find("(\n"), to = view.rfind("\n) AS qv_text");
        ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << c.sql << ": " << view;
        EXPECT_EQ(view.substr(from + 2, to - from - 2), c.analysed) << c.sql;
    }
}

// A driver that enforces no read-only mode: it runs statements on an SQLite connection and may
// or may not offer transactions.
class UnguardedDriver : public QSqlDriver {
public:
    UnguardedDriver(QSqlDriver* inner, bool transactions) : FInner(inner), FTransactions(transactions) {}
    bool hasFeature(DriverFeature feature) const override {
        return feature == Transactions ? FTransactions : FInner->hasFeature(feature);
    }
    bool open(const QString&, const QString&, const QString&, const QString&, int, const QString&) override {
        setOpen(true);
        setOpenError(false);
        return true;
    }
    void close() override { setOpen(false); }
    QSqlResult* createResult() const override { return FInner->createResult(); }
    bool beginTransaction() override { return FTransactions && FInner->beginTransaction(); }
    bool rollbackTransaction() override { return FInner->rollbackTransaction(); }
    bool commitTransaction() override { return FInner->commitTransaction(); }

private:
    QSqlDriver* FInner;
    bool FTransactions;
};

TEST_F(SqlRowSourceTest, ElsewhereOneSelectRunsInATransactionThatIsRolledBack) {
    for (bool transactions : {true, false}) {
        SCOPED_TRACE(transactions);
        const QString name = QStringLiteral("unguarded");
        {
            QSqlDatabase other =
                QSqlDatabase::addDatabase(new UnguardedDriver(db.driver(), transactions), name);
            ASSERT_TRUE(other.open());
            {
                SqlRowSource src(other, "SELECT id FROM t ORDER BY id");
                if (transactions) {
                    ASSERT_TRUE(src.IsActive()) << src.LastError();
                    ASSERT_TRUE(src.First());
                    Variant id;
                    ASSERT_TRUE(src.Value(0, id));
                    EXPECT_EQ(id.toInt(), 1);
                    EXPECT_FALSE(db.transaction()); // the read's own transaction is open
                } else {
                    EXPECT_FALSE(src.IsActive());
                    EXPECT_EQ(src.LastError(), "数据库不支持事务，无法保证查询只读，查询被拒绝");
                }
            }
            EXPECT_TRUE(db.transaction()); // rolled back when the source ended
            EXPECT_TRUE(db.rollback());
            const std::pair<const char*, const char*> writers[] = {
                {"DELETE FROM t", "此数据库只接受一条SELECT（或WITH … SELECT）查询语句"},
                {"WITH a AS (SELECT 1) UPDATE t SET id = 2",
                 "WITH中含有INSERT、UPDATE、DELETE或MERGE，会修改数据，数据源只能读取数据"},
                {"SELECT 1; DELETE FROM t", "数据源只能是一条查询语句，这段SQL含有多条语句"},
            };
            for (const auto& [writer, message] : writers) {
                SqlRowSource src(other, writer);
                EXPECT_FALSE(src.IsActive()) << writer;
                EXPECT_EQ(src.LastError(), message) << writer;
            }
            other.close();
        }
        QSqlDatabase::removeDatabase(name);
        EXPECT_EQ(RowsInT(), 3);
    }
}

} // namespace
