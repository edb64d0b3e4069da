#include "platform/SqlRowSource.h"

#include "platform/DateTime.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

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

TEST_F(SqlRowSourceTest, RefusesStatementsThatWriteAndReportsBadSql) {
    const char* writers[] = {"DELETE FROM t", "UPDATE t SET name = 'x'", "DROP TABLE t",
                             "INSERT INTO t VALUES (9, 'z')"};
    for (const char* sql : writers) {
        SCOPED_TRACE(sql);
        SqlRowSource src(db, sql);
        EXPECT_FALSE(src.IsActive());
        EXPECT_EQ(src.LastError(), "数据源只能是读取数据的查询");
        EXPECT_FALSE(src.First());
        EXPECT_TRUE(src.Eof());
    }
    EXPECT_EQ(RowsInT(), 3);

    SqlRowSource bad(db, "SELECT missing FROM nowhere");
    EXPECT_FALSE(bad.IsActive());
    EXPECT_NE(bad.LastError().find("nowhere"), std::string::npos) << bad.LastError();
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

TEST(SqlRowSourceStatements, OnlyOneSelectPassesWhereNothingEnforcesReadOnly) {
    const struct {
        const char* sql;
        bool accepted;
    } cases[] = {
        {"SELECT * FROM t", true},
        {"  select id, name from t where name = 'delete; drop' ;  ", true},
        {"WITH a AS (SELECT 1 AS x) SELECT x FROM a", true},
        {"SELECT \"update\", [insert] FROM t -- into\n", true},
        {"SELECT /* ; drop */ 1", true},
        {"SELECT replace(name, 'a', 'b') FROM t", true},
        {"", false},
        {"-- nothing", false},
        {"DELETE FROM t", false},
        {"SELECT 1; DELETE FROM t", false},
        {"SELECT 1;;SELECT 2", false},
        {"WITH a AS (DELETE FROM t RETURNING *) SELECT * FROM a", false},
        {"WITH a AS (SELECT 1) UPDATE t SET id = 2", false},
        {"SELECT * INTO copy FROM t", false},
        {"SELECT * FROM t FOR UPDATE", false},
        {"EXPLAIN ANALYZE SELECT 1", false},
        {"SELECT 'open", false},
        {"SELECT 1 /* open", false},
        {"CALL proc()", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SqlRowSource::IsSingleSelect(c.sql), c.accepted) << c.sql;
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
                 "此数据库只接受一条SELECT（或WITH … SELECT）查询语句"},
                {"SELECT 1; DELETE FROM t", "数据源只能是一条查询语句"},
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
