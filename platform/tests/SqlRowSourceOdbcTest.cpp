// The SQL row source on a driver that holds nothing to reading: the test PostgreSQL server
// reached through ODBC (Debian's odbc-postgresql). Only one SELECT that reads passes the
// tokenizer, and it runs in a read-only transaction that is rolled back.
#include "platform/SqlRowSource.h"

#include "platform/tests/PgServer.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

class SqlRowSourceOdbcTest : public PgServerTest {
protected:
    static constexpr const char* kOdbc = "odbc-test";

    void SetUp() override {
        PgServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!QSqlDatabase::isDriverAvailable("QODBC"))
            GTEST_SKIP() << "the QODBC driver of QtSql is not available";
        if (!Exec("DROP TABLE IF EXISTS calls") ||
            !Exec("CREATE TABLE calls (id integer, Call text, Duration integer)") ||
            !Exec("INSERT INTO calls VALUES (1, 'a', 10), (2, 'b', 20)") ||
            !Exec("DROP SEQUENCE IF EXISTS odbc_seq") || !Exec("CREATE SEQUENCE odbc_seq") ||
            !Exec("CREATE OR REPLACE FUNCTION odbc_write() RETURNS integer AS "
                  "'INSERT INTO calls VALUES (9, ''z'', 0); SELECT 1' LANGUAGE sql VOLATILE"))
            return;
        QSqlDatabase db = QSqlDatabase::addDatabase("QODBC", kOdbc);
        db.setDatabaseName(QString::fromStdString(
            "DRIVER={PostgreSQL Unicode};Servername=" + server_()->SocketDir() + ";Port=" +
            std::to_string(server_()->Port()) + ";Database=postgres;UID=" + PgServer::kUser + ";"));
        if (!db.open())
            GTEST_SKIP() << "the PostgreSQL ODBC driver is not installed: "
                         << db.lastError().text().toStdString();
    }
    void TearDown() override {
        if (QSqlDatabase::contains(kOdbc)) {
            QSqlDatabase::database(kOdbc, false).close();
            QSqlDatabase::removeDatabase(kOdbc);
        }
    }
    static QSqlDatabase Odbc() { return QSqlDatabase::database(kOdbc, false); }
    static std::string Scalar(const char* sql) {
        QSqlQuery q(Db());
        if (!q.exec(QString::fromUtf8(sql)) || !q.next())
            return "error";
        return q.value(0).toString().toStdString();
    }
};

TEST_F(SqlRowSourceOdbcTest, OneReadingSelectRunsAndEverythingElseIsRefusedOrRolledBack) {
    {
        // Column names that are verbs elsewhere are only names.
        SqlRowSource src(Odbc(), "SELECT Call, Duration FROM calls WHERE id = 2");
        ASSERT_TRUE(src.IsActive()) << src.LastError();
        ASSERT_TRUE(src.First()) << src.LastError();
        Variant call;
        ASSERT_TRUE(src.Value(0, call));
        EXPECT_EQ(call.toString(), "b");
    }
    const std::pair<const char*, const char*> refused[] = {
        {"DELETE FROM calls", "SELECT"},
        {"SELECT 1; DELETE FROM calls", "多条语句"},
        {"SELECT 'x\\'; COMMIT; DELETE FROM calls; --'", "多条语句"},
        {"SELECT * FROM calls FOR UPDATE", "FOR UPDATE"},
        {"WITH gone AS (DELETE FROM calls RETURNING id) SELECT * FROM gone", "WITH"},
        {"SELECT * INTO copy FROM calls", "INTO"},
        {"CALL some_procedure()", "存储过程"},
        {"{call some_procedure}", "存储过程"},
        // Past the tokenizer: the read-only transaction refuses, and the rollback undoes.
        {"SELECT nextval('odbc_seq')", "被数据库拒绝"},
        {"SELECT odbc_write()", "被数据库拒绝"},
    };
    for (const auto& [sql, why] : refused) {
        SCOPED_TRACE(sql);
        SqlRowSource src(Odbc(), sql);
        bool failed = !src.IsActive();
        if (!failed) {
            failed = !src.First();
            while (!failed && !src.Eof())
                failed = !src.Next();
        }
        EXPECT_TRUE(failed);
        EXPECT_NE(src.LastError().find(why), std::string::npos) << src.LastError();
    }
    EXPECT_EQ(Scalar("SELECT count(*) FROM calls"), "2");
    EXPECT_EQ(Scalar("SELECT is_called FROM odbc_seq"), "false");
    EXPECT_EQ(Scalar("SELECT count(*) FROM pg_stat_activity WHERE state LIKE 'idle in transaction%'"), "0");
}

} // namespace
