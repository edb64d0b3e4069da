// A record set loaded from a real PostgreSQL server through the SQL row source.
#include "model/QVRecordSet.h"

#include "model/QVExchange.h"
#include "platform/DateTime.h"
#include "platform/ErrorChannel.h"
#include "platform/SqlRowSource.h"
#include "platform/tests/PgServer.h"

#include <gtest/gtest.h>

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

} // namespace
