// Report SQL nested or chained deep in every way SQLite's preparation recurses on: each text is
// refused or answered on the loading thread, and the program goes on.
#include "platform/Limits.h"
#include "platform/SqlRowSource.h"
#include "platform/tests/SqliteNestingShapes.h"

#include <QSqlDatabase>

#include <gtest/gtest.h>

#include <string>

namespace {

class SqliteNestingTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = QSqlDatabase::addDatabase("QSQLITE", kNestingConnection);
        db.setDatabaseName(":memory:");
        ASSERT_TRUE(db.open());
    }
    void TearDown() override {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(kNestingConnection);
    }

    // The rows a text gives, or -1 with its error.
    int NestedRows(const std::string& sql, std::string& error) {
        SqlRowSource src(db, sql);
        int rows = 0;
        if (src.IsActive() && src.First())
            for (; !src.Eof(); src.Next())
                ++rows;
        error = src.LastError();
        return error.empty() ? rows : -1;
    }

    static constexpr const char* kNestingConnection = "sqlite-nesting-test";
    QSqlDatabase db;
};

TEST_F(SqliteNestingTest, EveryShapeDeepOrLongIsRefusedOrAnswered) {
#if defined(QV_ASAN)
    const int sizes[] = {1000, 10000, 30000};
#else
    const int sizes[] = {1000, 10000, 100000};
#endif
    for (const sqlite_nesting::Shape& shape : sqlite_nesting::Shapes())
        for (const int n : sizes) {
            SCOPED_TRACE(std::string(shape.name) + " " + std::to_string(n));
            std::string error;
            const int rows = NestedRows(shape.text(n), error);
            EXPECT_TRUE(rows >= 0 || !error.empty());
        }
    // The load after them reads as any.
    std::string error;
    EXPECT_EQ(NestedRows("VALUES (1), (2), (3)", error), 3) << error;
}

TEST_F(SqliteNestingTest, ChainsPastTheLimitsAreRefusedWithTheirMessage) {
    const struct {
        std::string sql;
        const char* message;
    } cases[] = {
        // These overflowed the stack, and took 78 s, inside SQLite's preparation.
        {sqlite_nesting::WithChain(30000, 1), "个WITH查询，多于"},
        {sqlite_nesting::WithChain(10000, 20), "个WITH查询，多于"},
        {sqlite_nesting::WithChain(QVLimits::SqliteWithQueries + 1, 1), "个WITH查询，多于"},
        {sqlite_nesting::WithChain(QVLimits::SqliteWithQueries, 1), "嵌套"},
        {sqlite_nesting::WithChain(60, 1), "步的上限"},
        {sqlite_nesting::WithDoubling(30, 1), "步的上限"},
        {"SELECT " + sqlite_nesting::Times("(", QVLimits::SqliteNestingLevels + 1) + "1" +
             sqlite_nesting::Times(")", QVLimits::SqliteNestingLevels + 1),
         "嵌套"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql.substr(0, 80));
        std::string error;
        EXPECT_EQ(NestedRows(c.sql, error), -1);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// What reports write: WITH queries read by others, one referring to itself, a name used again in
// a subquery, columns named like a query, all answered as SQLite answers them.
TEST_F(SqliteNestingTest, OrdinaryWithQueriesAreAnswered) {
    const struct {
        std::string sql;
        int rows;
    } cases[] = {
        {"WITH t(id, name) AS (VALUES (1, 'a'), (2, 'b'), (3, 'c')), a AS (SELECT id, name FROM t), b AS "
         "(SELECT * FROM a WHERE id > 1), "
         "c AS (SELECT b.id FROM b JOIN a ON a.id = b.id) SELECT * FROM c, b AS b2 WHERE c.id = b2.id",
         2},
        {"WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 50) SELECT x FROM n", 50},
        {"WITH a AS (SELECT 1 AS a) SELECT a.a FROM a, (WITH a AS (SELECT 2 AS a) SELECT a FROM a) b", 1},
        {"WITH \"q\" AS (SELECT 1), [r] AS (SELECT * FROM q), `s` AS (SELECT * FROM \"R\") SELECT * FROM s",
         1},
        {sqlite_nesting::WithChain(8, 20), 1},
        {sqlite_nesting::WithDoubling(5, 3), 1},
        {"SELECT # FROM x", -1},
        {"SELECT 1 /* open to the end", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql.substr(0, 120));
        std::string error;
        if (c.rows >= 0)
            EXPECT_EQ(NestedRows(c.sql, error), c.rows) << error;
        else
            EXPECT_EQ(error.find("查询被拒绝"), std::string::npos) << error; // SQLite's own message
    }
}

} // namespace
