// A record set loaded from a real PostgreSQL server through the SQL row source.
#include "model/QVRecordSet.h"

#include "model/QVExchange.h"
#include "platform/DateTime.h"
#include "platform/ErrorChannel.h"
#include "platform/SqlRowSource.h"
#include "platform/tests/ChildPeak.h"
#include "platform/tests/PgServer.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace {

class RecordSetPgTest : public PgServerTest {
protected:
    static void SetUpTestSuite() {
        PgServerTest::SetUpTestSuite();
        if (!startError_().empty())
            return;
        // 250 rows: id 1..250, every tenth with NULLs.
        if (!Exec("CREATE TABLE sales (id integer, qty bigint, price numeric(8,2), region varchar(10), "
                  "paid boolean, day date, note text, scan bytea)") ||
            !Exec("INSERT INTO sales SELECT g, g * 10, g + 0.5, 'r' || (g % 3), g % 2 = 0, "
                  "date '2024-01-01' + g, CASE WHEN g % 10 = 0 THEN NULL ELSE 'n' || g END, "
                  "CASE WHEN g % 10 = 0 THEN NULL ELSE decode('0a0b', 'hex') END "
                  "FROM generate_series(1, 250) AS g"))
            startError_() = "cannot create the test table";
    }
};

TEST_F(RecordSetPgTest, LoadsEveryRowWithFieldClassification) {
    const int errorsBefore = NVGetErrorCount();
    SqlRowSource src(Db(), "SELECT * FROM sales WHERE id > ? ORDER BY id", {Variant(50)});
    ASSERT_TRUE(src.IsActive()) << src.LastError();
    TQVRecordSet rs;
    rs.LoadFromRowSource(&src);
    rs.ResetRowOrder();
    EXPECT_EQ(NVGetErrorCount(), errorsBefore);
    EXPECT_EQ(rs.RecordCount(), 200);
    EXPECT_EQ(rs.StoredRows(), 200);
    ASSERT_EQ(rs.FieldCount(), 8);

    struct Expected {
        const char* name;
        int dataType;
        int ctrType;
    };
    const Expected fields[] = {
        {"id", 1, 1},   {"qty", 1, 1}, {"price", 3, 1}, {"region", 2, 1},
        {"paid", 4, 3}, {"day", 6, 1}, {"note", 2, 1},  {"scan", 5, 4},
    };
    for (int i = 0; i < rs.FieldCount(); ++i) {
        SCOPED_TRACE(fields[i].name);
        EXPECT_EQ(rs.Fields()[i].Name, fields[i].name);
        EXPECT_EQ(rs.Fields()[i].DataType, fields[i].dataType);
        EXPECT_EQ(rs.Fields()[i].DefaultCtrType, fields[i].ctrType);
    }

    // The last row (id 250) has NULLs; the first (id 51) has a value in every column.
    rs.First();
    EXPECT_EQ(rs.FieldValueByName("id").asInt(), 51);
    EXPECT_EQ(rs.FieldValueByName("qty").asInt(), 510);
    EXPECT_DOUBLE_EQ(rs.FieldValueByName("price").asDouble(), 51.5);
    EXPECT_EQ(rs.FieldValueByName("region").toString(), "r0");
    EXPECT_EQ(rs.FieldValueByName("paid").type(), varBoolean);
    EXPECT_FALSE(rs.FieldValueByName("paid").asBool());
    EXPECT_EQ(rs.FieldValueByName("day").type(), varDate);
    EXPECT_EQ(rs.FieldValueByName("day").asDate(), EncodeDate(2024, 2, 21));
    EXPECT_EQ(rs.FieldValueByName("scan").bytes(), (std::vector<uint8_t>{0x0a, 0x0b}));
    rs.Last();
    EXPECT_EQ(rs.FieldValueByName("id").asInt(), 250);
    EXPECT_EQ(rs.FieldValueByName("note").type(), varNull);
    EXPECT_EQ(rs.FieldValueByName("scan").type(), varNull);
    EXPECT_TRUE(rs.FieldValueByName("paid").asBool());
}

TEST_F(RecordSetPgTest, EmptyResultKeepsItsFields) {
    SqlRowSource src(Db(), "SELECT id, note FROM sales WHERE id < 0");
    ASSERT_TRUE(src.IsActive()) << src.LastError();
    TQVRecordSet rs;
    rs.LoadFromRowSource(&src);
    rs.ResetRowOrder();
    EXPECT_EQ(rs.RecordCount(), 0);
    ASSERT_EQ(rs.FieldCount(), 2);
    EXPECT_EQ(rs.Fields()[1].Name, "note");
    EXPECT_TRUE(rs.Eof());
}

// Peak resident size, in MB, of a child that loads sql into a record set as the print window does
// (announced as -1, read whole), on the connection open makes there, under a load limit of
// maxBytes; the load's last error in error. -1 when the child failed.
long ChildLoadPeakMB(const std::function<QSqlDatabase()>& open, const std::string& sql, std::int64_t maxBytes,
                     std::string& error) {
    return qvtest::ChildPeakMB(
        [&] {
            QSqlDatabase db = open();
            if (!db.isOpen())
                return std::string("no connection");
            SqlReadOptions options;
            options.maxBytes = maxBytes;
            SqlRowSource src(db, sql, {}, options);
            TQVRecordSet rs;
            rs.OnLoadProgress = [](int) { return true; };
            rs.LoadFromRowSource(&src);
            return std::to_string(rs.StoredRows()) + " rows: " + src.LastError();
        },
        error);
}

// The columns "'text' AS t, NULL AS n1, ..., NULL AS nN" (cast to integer for PostgreSQL).
std::string NullColumns(int n, const char* cast) {
    std::string columns = "'text' AS t";
    for (int i = 1; i <= n; ++i)
        columns += ", NULL" + std::string(cast) + " AS n" + std::to_string(i);
    return columns;
}

// What a report can make a load keep that no value's bytes show (NULL cells, each a place in the
// record set), and an ordinary load at the limits (rows of a 60 MB and a 35 MB value): loaded into a
// record set on SQLite, natively on PostgreSQL and through psqlODBC, each ends with the
// MaxBytesPerLoad message and its child's peak under the load's limit + 256 MB.
TEST_F(RecordSetPgTest, LoadsOfManyCellsOrLargeValuesStayWithinTheByteLimit) {
#if defined(QV_ASAN)
    // The sanitizer's redzones and quarantine are not the program's memory, and these loads of
    // millions of cells take minutes under it; the bounds are the optimised build's to show.
    GTEST_SKIP() << "peak sizes are measured in the optimised build";
#endif
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("shapes.db");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "shapes-make");
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery(db).exec("CREATE TABLE t (x)");
        db.close();
    }
    QSqlDatabase::removeDatabase("shapes-make");
    const std::string rows =
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3000000) ";
    struct Route {
        const char* name;
        std::function<QSqlDatabase()> open;
        bool postgres;
    };
    std::vector<Route> routes = {
        {"SQLite",
         [file] {
             QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "shapes-child");
             db.setDatabaseName(file);
             db.setConnectOptions("QSQLITE_OPEN_READONLY");
             db.open();
             return db;
         },
         false},
        {"native",
         [] {
             QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "shapes-child");
             db.setHostName(QString::fromStdString(server_()->SocketDir()));
             db.setPort(server_()->Port());
             db.setUserName(PgServer::kUser);
             db.setDatabaseName("postgres");
             db.open();
             return db;
         },
         true},
    };
    if (PgOdbcDriverInstalled())
        routes.push_back({"ODBC",
                          [] {
                              QSqlDatabase db = QSqlDatabase::addDatabase("QODBC", "shapes-child");
                              db.setDatabaseName(QString::fromStdString(
                                  "DRIVER={PostgreSQL Unicode};Servername=" + server_()->SocketDir() +
                                  ";Port=" + std::to_string(server_()->Port()) +
                                  ";Database=postgres;UID=" + PgServer::kUser + ";"));
                              db.open();
                              return db;
                          },
                          true});
    for (const Route& route : routes) {
        const char* cast = route.postgres ? "::integer" : "";
        const std::string from = route.postgres ? " FROM generate_series(1, 3000000)" : " FROM c";
        const std::string with = route.postgres ? "" : rows;
        // The cells' shapes load under a quarter of the default limit, which the same accounting
        // reaches four times sooner; the large values under the default, since a row of 95 MB is
        // held in a few copies while it is taken.
        struct Shape {
            std::string what, sql;
            std::int64_t maxBytes;
        };
        const Shape shapes[] = {
            {"3,000,000 rows of a text and 100 NULLs", with + "SELECT " + NullColumns(100, cast) + from,
             QVLimits::DefaultMaxBytesPerLoad / 4},
            {"999 NULL columns", with + "SELECT " + NullColumns(998, cast) + from,
             QVLimits::DefaultMaxBytesPerLoad / 4},
            {"rows of a 60 MB and a 35 MB value",
             route.postgres
                 ? "SELECT repeat(k.x, 6000) AS a, repeat(k.y, 3500) AS b FROM generate_series(1, 10), "
                   "(SELECT repeat('x', 10000) AS x, repeat('y', 10000) AS y) k"
                 : with + "SELECT hex(zeroblob(30000000)) AS a, hex(zeroblob(17500000)) AS b FROM c "
                          "WHERE x <= 10",
             QVLimits::DefaultMaxBytesPerLoad},
        };
        for (const auto& [what, sql, maxBytes] : shapes) {
            SCOPED_TRACE(std::string(route.name) + ": " + what);
            std::string error;
            const long peak = ChildLoadPeakMB(route.open, sql, maxBytes, error);
            std::fprintf(stderr, "%s, %s: peak %ld MB, %s\n", route.name, what.c_str(), peak, error.c_str());
            ASSERT_GT(peak, 0);
            EXPECT_LT(peak, (maxBytes >> 20) + 256);
            // Past the load's bytes, or past a value's own limit where the driver hands a row whole.
            EXPECT_TRUE(error.find("MaxBytesPerLoad") != std::string::npos ||
                        error.find("数据源的一个值超过了") != std::string::npos)
                << error;
        }
    }
}

} // namespace
