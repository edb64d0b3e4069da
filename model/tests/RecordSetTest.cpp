/*
 * Tests the record set, which copies a row source's fields and values into its own store. Reads go
 * through a row order and a window (FirstRow..LastRow) that a cursor walks with First/Next/MoveTo.
 * ResetRowOrder must follow every load before any row can be read. Out-of-range reads and writes
 * leave a record in ErrorChannel and yield empty text instead of failing. Each change to fields,
 * values, order or window moves a generation counter on, which cached results over the record set
 * are keyed by.
 */
#include "model/QVRecordSet.h"

#include "model/QVExchange.h"
#include "platform/DateTime.h"
#include "platform/ErrorChannel.h"
#include "platform/RowSource.h"
#include "platform/SqlRowSource.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// An in-memory source: rows of values, an announced count that may differ from the rows held,
// and columns whose reads fail.
class TableSource : public RowSource {
public:
    // Field count comes from names. types needs an entry for each name, because FieldType indexes
    // it directly.
    std::vector<std::string> names;
    std::vector<TFieldType> types;
    std::vector<std::vector<Variant>> rows;
    int announced = -2; // -2: announce the rows held; -1: unknown
    std::vector<int> failingColumns;

    int FieldCount() const override { return static_cast<int>(names.size()); }
    std::string FieldName(int i) const override { return names[static_cast<size_t>(i)]; }
    TFieldType FieldType(int i) const override { return types[static_cast<size_t>(i)]; }
    // With -2 the held row count is returned; any other value, -1 or a wrong count, reaches the
    // record set as it stands.
    int RecordCount() const override { return announced == -2 ? static_cast<int>(rows.size()) : announced; }
    // First and Next always succeed; only Eof ends a walk.
    bool First() override {
        pos = 0;
        return true;
    }
    bool Next() override {
        ++pos;
        return true;
    }
    // Compares against the rows held, so a source that announces more rows than it has still stops
    // at its last held row.
    bool Eof() const override { return pos >= rows.size(); }
    // A column in failingColumns returns false and leaves out untouched; the record set then
    // records LastError.
    bool Value(int i, Variant& out) override {
        for (int f : failingColumns)
            if (f == i)
                return false;
        // Indexes rows[pos] directly, so it is only read while Eof is false.
        out = rows[pos][static_cast<size_t>(i)];
        return true;
    }
    // Fixed text that the failed-read test matches once per failing cell.
    std::string LastError() const override { return "read failed"; }

private:
    size_t pos = 0;
};

// Columns "Id" (integer) and "Name" (text); row i holds i + 1 and "r<i>".
TableSource MakeSource(int rowCount) {
    // MakeSource(3) gives Ids 1, 2, 3 with Names r0, r1, r2.
    TableSource s;
    s.names = {"Id", "Name"};
    s.types = {ftInteger, ftString};
    for (int i = 0; i < rowCount; ++i)
        s.rows.push_back({Variant(i + 1), Variant("r" + std::to_string(i))});
    return s;
}

class RecordSetTest : public ::testing::Test {
protected:
    // ErrorChannel is read through static calls, so records are cleared before and after each test
    // to keep one test's errors out of the next.
    void SetUp() override { ErrorChannel::clear(); }
    void TearDown() override { ErrorChannel::clear(); }

    // Message texts in the order they were recorded; tests compare the whole list, so an extra
    // record fails.
    static std::vector<std::string> Messages() {
        std::vector<std::string> out;
        for (const ErrorRecord& r : ErrorChannel::records())
            out.push_back(r.message);
        return out;
    }
    static std::vector<int> Lines() {
        std::vector<int> out;
        for (const ErrorRecord& r : ErrorChannel::records())
            out.push_back(r.line);
        return out;
    }
    // The Id column at every position of the window, walking with First/Next.
    static std::vector<int> WalkIds(TQVRecordSet& rs) {
        std::vector<int> ids;
        // Eof here is the record set's, so the walk stops at LastRow of the window, not at the end
        // of the store.
        for (rs.First(); !rs.Eof(); rs.Next())
            ids.push_back(rs.GetValue(0).toInt());
        return ids;
    }

    TQVRecordSet rs;
};

// Exact message texts the record set records, compared as they stand.
const char* const kFieldOutOfRange = "字段超出边界";
const char* const kNoCurrentRow = "记录集Eof和Bof有一个为真，而当前操作不允许";
const char* const kRecordOutOfRange = "记录超出边界";

TEST_F(RecordSetTest, NewRecordSetIsEmptyAndReadsFailWithEmptyText) {
    EXPECT_TRUE(rs.Eof());
    EXPECT_TRUE(rs.Bof());
    EXPECT_EQ(rs.Fields(), nullptr);
    EXPECT_EQ(rs.FirstRow(), -1);
    EXPECT_EQ(rs.LastRow(), -1);

    // On an empty record set the field check fails first and gives kFieldOutOfRange. After a load,
    // the same read fails the row check instead.
    Variant v = rs.GetValue(0);
    EXPECT_EQ(v.type(), varOleStr);
    EXPECT_EQ(v.toString(), "");
    EXPECT_EQ(Messages(), std::vector<std::string>{kFieldOutOfRange});
    // Pins the record's source and line as well as its message, so a different check reporting the
    // fault shows up.
    EXPECT_EQ(ErrorChannel::records()[0].source, "QVRecordSet");
    EXPECT_EQ(ErrorChannel::records()[0].line, 117);
}

TEST_F(RecordSetTest, LoadedRowsAreUnreadableUntilTheRowOrderIsBuilt) {
    TableSource src = MakeSource(3);
    // The load fills the store and the count, but leaves the row order empty; until it is built no
    // row can be read.
    rs.LoadFromRowSource(&src);
    ASSERT_EQ(rs.RecordCount(), 3);
    EXPECT_TRUE(rs.Eof());
    EXPECT_EQ(rs.GetValue(0).toString(), "");
    EXPECT_EQ(Messages(), std::vector<std::string>{kNoCurrentRow});
    EXPECT_EQ(Lines(), std::vector<int>{126});

    // Builds the identity order 0..n-1 and sets the window to cover all of it.
    rs.ResetRowOrder();
    EXPECT_EQ(rs.RowOrder(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(rs.FirstRow(), 0);
    EXPECT_EQ(rs.LastRow(), 2);
    rs.First();
    std::vector<bool> eofs;
    for (int i = 0; i < 3; ++i) {
        eofs.push_back(rs.Eof());
        rs.Next();
    }
    eofs.push_back(rs.Eof());
    EXPECT_EQ(eofs, (std::vector<bool>{false, false, false, true}));
    // Walking past the last row leaves the cursor one past LastRow (3 for rows 0..2), which is
    // where Eof turns true.
    EXPECT_EQ(rs.Cursor(), 3);
}

TEST_F(RecordSetTest, FieldsCarryNamesAndClassification) {
    TableSource src;
    src.names = {"Id", "Flag", "Photo", "Memo", "When", "Price", "Guid"};
    src.types = {ftLargeint, ftBoolean, ftBlob, ftMemo, ftDate, ftBCD, ftGuid};
    // A source with fields but no rows still gives the field records, with classification taken
    // from each declared type.
    rs.LoadFromRowSource(&src);
    ASSERT_EQ(rs.FieldCount(), 7);
    // Pairs are (DataType, DefaultCtrType). Blob and memo both give 5 and 4, boolean gives 4 and
    // 3, and the GUID counts as text (2, 1).
    const std::vector<std::pair<int, int>> expected = {{1, 1}, {4, 3}, {5, 4}, {5, 4},
                                                       {6, 1}, {3, 1}, {2, 1}};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(src.names[static_cast<size_t>(i)]);
        EXPECT_EQ(rs.Fields()[i].Name, src.names[static_cast<size_t>(i)]);
        EXPECT_EQ(rs.Fields()[i].DataType, expected[static_cast<size_t>(i)].first);
        EXPECT_EQ(rs.Fields()[i].DefaultCtrType, expected[static_cast<size_t>(i)].second);
    }
    EXPECT_EQ(rs.RecordCount(), 0);
    EXPECT_TRUE(rs.Eof());
}

TEST_F(RecordSetTest, MoveToClampsToTheWindowWithAnError) {
    TableSource src = MakeSource(3);
    rs.LoadFromRowSource(&src);
    rs.ResetRowOrder();
    struct Case {
        int position, cursor;
        bool eof, error;
    };
    // Below the window the cursor is clamped to FirstRow 0 and is not Eof. Above it, it is clamped
    // to one past LastRow, 3, and is Eof. Only the clamped moves record kRecordOutOfRange.
    for (const Case& c : {Case{-5, 0, false, true}, Case{9, 3, true, true}, Case{1, 1, false, false},
                          Case{2, 2, false, false}}) {
        SCOPED_TRACE(c.position);
        // Cleared per case so each case sees only its own records.
        ErrorChannel::clear();
        rs.MoveTo(c.position);
        EXPECT_EQ(rs.Cursor(), c.cursor);
        EXPECT_EQ(rs.Eof(), c.eof);
        if (c.error) {
            EXPECT_EQ(Messages(), std::vector<std::string>{kRecordOutOfRange});
            EXPECT_EQ(Lines(), std::vector<int>{193});
        } else {
            EXPECT_TRUE(Messages().empty());
        }
    }
}

TEST_F(RecordSetTest, NarrowedWindowBoundsTheWalkAndGuardsRestoreIt) {
    TableSource src = MakeSource(8);
    rs.LoadFromRowSource(&src);
    rs.ResetRowOrder();
    rs.MoveTo(1);
    {
        // Both guards restore on leaving the block. Destruction runs in reverse order, so the
        // window is put back before the cursor.
        TQVRecordSet_KeepCurrentRow keepRow(&rs);
        TQVRecordSet_KeepFirstAndLastRow keepWindow(&rs);
        rs.SetFirstRow(4);
        rs.SetLastRow(6);
        rs.First();
        EXPECT_EQ(rs.Cursor(), 4);
        // SetCursor is not clamped: 3, one below FirstRow 4, gives Bof, and 7, one past LastRow 6,
        // gives Eof.
        rs.SetCursor(3);
        EXPECT_TRUE(rs.Bof());
        EXPECT_FALSE(rs.Eof());
        rs.SetCursor(7);
        EXPECT_TRUE(rs.Eof());
        // Positions 4..6 hold Ids 5..7 under the identity order.
        EXPECT_EQ(WalkIds(rs), (std::vector<int>{5, 6, 7}));
    }
    EXPECT_EQ(rs.Cursor(), 1);
    EXPECT_EQ(rs.FirstRow(), 0);
    EXPECT_EQ(rs.LastRow(), 7);
    EXPECT_EQ(rs.GetValue(1).toString(), "r1");
}

TEST_F(RecordSetTest, ReorderingTheRowOrderNeverMovesValues) {
    TableSource src = MakeSource(4);
    rs.LoadFromRowSource(&src);
    rs.ResetRowOrder();
    // The row order maps positions to stored rows: position 0 reads stored row 3, so Id 4 and Name
    // r3.
    rs.SetRowOrder({3, 1, 0, 2});
    EXPECT_EQ(WalkIds(rs), (std::vector<int>{4, 2, 1, 3}));
    rs.MoveTo(0);
    EXPECT_EQ(rs.GetValue(1).toString(), "r3");
}

TEST_F(RecordSetTest, SetValueWritesAtTheCursorOnly) {
    TableSource src = MakeSource(2);
    rs.LoadFromRowSource(&src);
    rs.ResetRowOrder();
    rs.MoveTo(1);
    // Writes go to the stored row under the cursor's position and reach no other row.
    rs.SetValue(1, Variant("changed"));
    EXPECT_EQ(rs.GetValue(1).toString(), "changed");
    rs.First();
    EXPECT_EQ(rs.GetValue(1).toString(), "r0");

    // LastRow is 1 here, so position 2 is outside the window.
    rs.SetCursor(2); // past the window
    rs.SetValue(1, Variant("lost"));
    rs.SetValue(5, Variant("lost"));
    // The field check still comes first: field 5 gives kFieldOutOfRange even with no current row.
    // Neither write lands, as the read at position 1 below shows.
    EXPECT_EQ(Messages(), (std::vector<std::string>{kNoCurrentRow, kFieldOutOfRange}));
    rs.SetCursor(1);
    EXPECT_EQ(rs.GetValue(1).toString(), "changed");
}

TEST_F(RecordSetTest, FieldLookupIgnoresCase) {
    TableSource src;
    src.names = {"Name", "Ωmega", "名称"};
    src.types = {ftString, ftString, ftString};
    src.rows = {{Variant("a"), Variant("b"), Variant("c")}};
    rs.LoadFromRowSource(&src);
    rs.ResetRowOrder();
    rs.First();
    // Case is folded for non-ASCII letters too (Ω and ω). Anything else must match exactly, so a
    // trailing space gives -1.
    EXPECT_EQ(rs.FieldIndex("NAME"), 0);
    EXPECT_EQ(rs.FieldIndex("ωMEGA"), 1);
    EXPECT_EQ(rs.FieldIndex("名称"), 2);
    EXPECT_EQ(rs.FieldIndex("Name "), -1);
    EXPECT_EQ(rs.FieldValueByName("name").toString(), "a");
    EXPECT_TRUE(Messages().empty());

    // A missing name gives the same empty-text value and record as a field index out of range.
    Variant missing = rs.FieldValueByName("Nope");
    EXPECT_EQ(missing.type(), varOleStr);
    EXPECT_EQ(Messages(), std::vector<std::string>{kFieldOutOfRange});

    // A field renamed through its record is found by its new name only.
    rs.SetFieldName(0, "Title");
    EXPECT_EQ(rs.FieldIndex("name"), -1);
    EXPECT_EQ(rs.FieldIndex("TITLE"), 0);
}

TEST_F(RecordSetTest, RowCountFollowsWhatTheSourceDelivers) {
    struct Case {
        const char* name;
        int held, announced, expectedRows;
    };
    // Loading stops at whichever ends first, the announced count or the source's rows. An unknown
    // count (-1) reads to the source's end, including when it is empty.
    for (const Case& c : {Case{"more than announced", 5, 2, 2}, Case{"fewer than announced", 2, 5, 2},
                          Case{"unknown count", 4, -1, 4}, Case{"unknown and empty", 0, -1, 0}}) {
        SCOPED_TRACE(c.name);
        TableSource src = MakeSource(c.held);
        src.announced = c.announced;
        int announcedToHost = -99;
        // OnLoadBegin receives the announced count, or -1 when the source cannot tell it.
        rs.OnLoadBegin = [&](int total) {
            announcedToHost = total;
            return true;
        };
        rs.LoadFromRowSource(&src);
        EXPECT_EQ(rs.RecordCount(), c.expectedRows);
        EXPECT_EQ(rs.StoredRows(), c.expectedRows);
        EXPECT_EQ(announcedToHost, c.announced < 0 ? -1 : c.announced); // -1: not known before reading
        rs.ResetRowOrder();
        // The second column proves the columns were laid out for the final row count.
        std::vector<std::string> names;
        // Walking the whole window shows every delivered row, with no row cut off and none past
        // the count.
        for (rs.First(); !rs.Eof(); rs.Next())
            names.push_back(rs.GetValue(1).toString());
        std::vector<std::string> expected;
        for (int i = 0; i < c.expectedRows; ++i)
            expected.push_back("r" + std::to_string(i));
        EXPECT_EQ(names, expected);
        EXPECT_TRUE(Messages().empty());
    }
}

TEST_F(RecordSetTest, HostStopsTheLoad) {
    TableSource src = MakeSource(4);
    int ends = 0;
    std::vector<int> progress;
    rs.OnLoadEnd = [&] { ++ends; };

    // Stopped before any row: empty, and no end call.
    rs.OnLoadBegin = [](int) { return false; };
    rs.LoadFromRowSource(&src);
    EXPECT_EQ(rs.FieldCount(), 0);
    EXPECT_EQ(rs.RecordCount(), 0);
    EXPECT_EQ(ends, 0);

    // Stopped at the first progress call: one row stays, the end call still comes.
    for (int announced : {-2, -1}) {
        SCOPED_TRACE(announced);
        src.announced = announced;
        ends = 0;
        progress.clear();
        rs.OnLoadBegin = [](int) { return true; };
        // The progress call comes after a row is stored; refusing at index 0 keeps that row, and
        // OnLoadEnd still runs.
        rs.OnLoadProgress = [&](int index) {
            progress.push_back(index);
            return false;
        };
        rs.LoadFromRowSource(&src);
        EXPECT_EQ(progress, std::vector<int>{0});
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(rs.RecordCount(), 1);
        rs.ResetRowOrder();
        rs.First();
        EXPECT_EQ(rs.GetValue(1).toString(), "r0");
    }

    // Going on: one progress call per row, numbered from 0.
    progress.clear();
    src.announced = -2;
    // One call per delivered row, numbered from 0; with 4 rows, 0..3.
    rs.OnLoadProgress = [&](int index) {
        progress.push_back(index);
        return true;
    };
    rs.LoadFromRowSource(&src);
    EXPECT_EQ(progress, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(RecordSetTest, StoredRowCountNeverChangesTheLayout) {
    TableSource src = MakeSource(3);
    rs.LoadFromRowSource(&src);

    // A smaller count: the row order covers fewer rows, the values stay where they are.
    rs.SetRecordCount(2);
    rs.ResetRowOrder();
    EXPECT_EQ(rs.StoredRows(), 3);
    rs.MoveTo(1);
    EXPECT_EQ(rs.GetValue(1).toString(), "r1");
    EXPECT_EQ(WalkIds(rs), (std::vector<int>{1, 2}));

    // A larger count: reads never leave the store.
    rs.SetRecordCount(10);
    rs.ResetRowOrder();
    EXPECT_EQ(rs.LastRow(), 2);
    EXPECT_EQ(WalkIds(rs), (std::vector<int>{1, 2, 3}));
    // Forcing the window past the store and reading position 5 returns empty text with an error
    // record, not a value from outside the store.
    rs.SetLastRow(9);
    rs.SetCursor(5);
    EXPECT_EQ(rs.GetValue(0).toString(), "");
    EXPECT_FALSE(Messages().empty());
}

// Results remembered over a record set are keyed by its address and generation: a record set
// made where another one lived must not share the other's generation.
TEST(RecordSetGeneration, ANewRecordSetAtTheSameAddressIsANewGeneration) {
    std::optional<TQVRecordSet> slot;
    slot.emplace();
    // std::optional keeps its value inside itself, so the second emplace builds the new record set
    // at the same address, as the assert confirms.
    const TQVRecordSet* first = &*slot;
    const uint64_t before = slot->Generation();
    slot.reset();
    slot.emplace();
    ASSERT_EQ(&*slot, first);
    // A generation equal to the old one would let results remembered for the destroyed set pass
    // for the new one.
    EXPECT_NE(slot->Generation(), before);
}

TEST_F(RecordSetTest, FailedValueReadsAreRecordedAndTheRestLoads) {
    TableSource src = MakeSource(2);
    src.failingColumns = {0};
    rs.LoadFromRowSource(&src);
    // One record per failed cell, here column 0 in each of 2 rows; the load goes on to the
    // remaining cells and rows.
    EXPECT_EQ(Messages(), (std::vector<std::string>{"read failed", "read failed"}));
    EXPECT_EQ(Lines(), (std::vector<int>{246, 246}));
    rs.ResetRowOrder();
    rs.MoveTo(1);
    // A failed cell is stored as Empty.
    EXPECT_TRUE(rs.GetValue(0).isEmpty());
    EXPECT_EQ(rs.GetValue(1).toString(), "r1");
}

TEST_F(RecordSetTest, LoadingReplacesAndNullLoadEmpties) {
    TableSource big = MakeSource(5);
    rs.LoadFromRowSource(&big);
    rs.ResetRowOrder();
    TableSource small;
    small.names = {"Only"};
    small.types = {ftString};
    small.rows = {{Variant("x")}};
    // A second load replaces fields and rows and clears the row order (FirstRow -1), so
    // ResetRowOrder is needed again.
    rs.LoadFromRowSource(&small);
    EXPECT_EQ(rs.FieldCount(), 1);
    EXPECT_EQ(rs.RecordCount(), 1);
    EXPECT_EQ(rs.FirstRow(), -1);
    // A null source empties the record set.
    rs.LoadFromRowSource(nullptr);
    EXPECT_EQ(rs.FieldCount(), 0);
    EXPECT_EQ(rs.RecordCount(), 0);
    EXPECT_TRUE(rs.Eof());
}

TEST(RecordSetClassification, AdoTypesToDataAndControlTypes) {
    struct Case {
        int ado, dataType, ctrType;
    };
    // Triples are (ADO code, data type, control type). Long text and long binary give
    // database-image controls, while short binary counts as text.
    const Case cases[] = {
        {203, 5, 4}, // long wide text: database image
        {201, 5, 4}, // long text
        {205, 5, 4}, // long binary
        {204, 2, 1}, // variable binary counts as text
        {128, 2, 1}, // binary likewise
        {11, 4, 3},  // boolean: check box
        {3, 1, 1},   {20, 1, 1},  {17, 1, 1},  {2, 1, 1},   {5, 3, 1},   {6, 3, 1},  {131, 3, 1}, {7, 6, 1},
        {133, 6, 1}, {134, 6, 1}, {135, 6, 1}, {200, 2, 1}, {202, 2, 1}, {72, 2, 1}, {999, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ado);
        EXPECT_EQ(QVAdoTypeToDataType(c.ado), c.dataType);
        EXPECT_EQ(QVDataTypeToCtrType(QVAdoTypeToDataType(c.ado)), c.ctrType);
    }
    // An unknown code still gives text (2, 1) as its data type, but ftUnknown as its field type.
    EXPECT_EQ(QVAdoTypeToFieldType(999), ftUnknown);
    EXPECT_EQ(QVAdoTypeToFieldType(6), ftBCD);
}

TEST(RecordSetValueToStream, BytesAndTextFormsAreWritten) {
    std::vector<uint8_t> stream = {7};
    // Empty, null and empty bytes return false and leave the stream as it was, still {7}.
    EXPECT_FALSE(QVVariantToStream(Variant(), stream));
    EXPECT_FALSE(QVVariantToStream(Variant::null(), stream));
    EXPECT_FALSE(QVVariantToStream(Variant::fromBytes({}), stream));
    EXPECT_EQ(stream, std::vector<uint8_t>{7});

    std::vector<uint8_t> bytes(100);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 3);
    ASSERT_TRUE(QVVariantToStream(Variant::fromBytes(bytes), stream));
    // The stream is replaced, not appended to: it now holds exactly the 100 bytes, and the 7 is
    // gone.
    EXPECT_EQ(stream, bytes);

    // Text is written as the bytes of its string.
    ASSERT_TRUE(QVVariantToStream(Variant("图片"), stream));
    EXPECT_EQ(std::string(stream.begin(), stream.end()), "图片");
}

// A record set loaded through the SQL row source from a real SQLite file.
class RecordSetSqliteTest : public RecordSetTest {
protected:
    // Each test gets a fresh SQLite file in a temporary directory with three rows: one full, one
    // partly NULL and one mostly NULL.
    void SetUp() override {
        RecordSetTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", kConnection);
            db.setDatabaseName(dir.filePath("data.db"));
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec("CREATE TABLE item (id INTEGER, price REAL, name TEXT, born DATE, "
                               "active BOOLEAN, photo BLOB, note VARCHAR(20), big BIGINT)"));
            ASSERT_TRUE(q.prepare("INSERT INTO item VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
            // A default QVariant binds as SQL NULL.
            const QVariant null;
            const QList<QVariantList> rows = {
                {1, 9.5, "苹果", "2024-02-29", 1, QByteArray("\x00\x01\xff", 3), "first", 5000000000LL},
                {2, null, "pear", "2024-03-01 13:45:10", 0, null, null, -3},
                {null, -0.25, null, null, null, QByteArray("BM", 2), "", null},
            };
            for (const QVariantList& row : rows) {
                for (const QVariant& v : row)
                    q.addBindValue(v);
                ASSERT_TRUE(q.exec());
            }
        }
        // Fetched by name after the block has ended, so the member handle is the only one left.
        db = QSqlDatabase::database(kConnection);
    }
    void TearDown() override {
        // The handle is dropped before removeDatabase, since Qt warns when a connection is removed
        // while a handle to it remains.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(kConnection);
        RecordSetTest::TearDown();
    }

    static constexpr const char* kConnection = "recordset-test";
    QTemporaryDir dir;
    QSqlDatabase db;
};

TEST_F(RecordSetSqliteTest, ColumnsRowsAndValuesArrive) {
    SqlRowSource src(db, "SELECT * FROM item ORDER BY rowid");
    ASSERT_TRUE(src.IsActive()) << src.LastError();
    rs.LoadFromRowSource(&src);
    ASSERT_EQ(rs.FieldCount(), 8);
    ASSERT_EQ(rs.RecordCount(), 3);

    const std::vector<std::string> names = {"id", "price", "name", "born", "active", "photo", "note", "big"};
    // Classification follows the declared column types: DATE gives 6, BOOLEAN gives 4 with a check
    // box (3), BLOB gives 5 with an image (4), and BIGINT counts as integer.
    const std::vector<int> dataTypes = {1, 3, 2, 6, 4, 5, 2, 1};
    const std::vector<int> ctrTypes = {1, 1, 1, 1, 3, 4, 1, 1};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(names[static_cast<size_t>(i)]);
        EXPECT_EQ(rs.Fields()[i].Name, names[static_cast<size_t>(i)]);
        EXPECT_EQ(rs.Fields()[i].DataType, dataTypes[static_cast<size_t>(i)]);
        EXPECT_EQ(rs.Fields()[i].DefaultCtrType, ctrTypes[static_cast<size_t>(i)]);
    }

    rs.ResetRowOrder();
    rs.First();
    // Lookup by "ID" finds the lowercase column.
    EXPECT_EQ(rs.FieldValueByName("ID").type(), varInteger);
    EXPECT_EQ(rs.FieldValueByName("id").toInt(), 1);
    EXPECT_EQ(rs.FieldValueByName("price").toDouble(), 9.5);
    EXPECT_EQ(rs.FieldValueByName("name").toString(), "苹果");
    Variant born = rs.FieldValueByName("born");
    EXPECT_EQ(born.type(), varDate);
    // Date text stored by SQLite arrives as a varDate.
    EXPECT_EQ(born.toDate(), EncodeDate(2024, 2, 29));
    EXPECT_EQ(rs.FieldValueByName("active").type(), varBoolean);
    EXPECT_TRUE(rs.FieldValueByName("active").toBool());
    Variant photo = rs.FieldValueByName("photo");
    ASSERT_EQ(photo.type(), varByteArray);
    EXPECT_EQ(photo.bytes(), (std::vector<uint8_t>{0x00, 0x01, 0xff}));
    EXPECT_EQ(rs.FieldValueByName("note").toString(), "first");
    // 5000000000 exceeds 32 bits, so it is checked as a double.
    EXPECT_EQ(rs.FieldValueByName("big").toDouble(), 5000000000.0);

    rs.Next();
    EXPECT_TRUE(rs.FieldValueByName("price").isNull());
    // A date column holding a time of day keeps the time.
    EXPECT_EQ(rs.FieldValueByName("born").toDate(), EncodeDateTime(DateParts{2024, 3, 1, 13, 45, 10, 0}));
    EXPECT_FALSE(rs.FieldValueByName("active").toBool());
    EXPECT_TRUE(rs.FieldValueByName("photo").isNull());
    EXPECT_TRUE(rs.FieldValueByName("note").isNull());
    EXPECT_EQ(rs.FieldValueByName("big").type(), varInteger);

    rs.Next();
    for (const char* name : {"id", "name", "born", "active", "big"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(rs.FieldValueByName(name).isNull());
    }
    // An empty string stays a string and does not turn into NULL.
    EXPECT_EQ(rs.FieldValueByName("note").type(), varString);
    EXPECT_EQ(rs.FieldValueByName("note").toString(), "");
    EXPECT_EQ(rs.FieldValueByName("price").toDouble(), -0.25);

    rs.Next();
    EXPECT_TRUE(rs.Eof());
    EXPECT_TRUE(Messages().empty());
}

TEST_F(RecordSetSqliteTest, SeveralStatementsAreRefused) {
    // A text holding two statements leaves the source inactive, and loading from it gives no
    // fields.
    SqlRowSource src(db, "SELECT * FROM item; DELETE FROM item");
    EXPECT_FALSE(src.IsActive());
    rs.LoadFromRowSource(&src);
    EXPECT_EQ(rs.FieldCount(), 0);
    SqlRowSource count(db, "SELECT count(*) FROM item");
    ASSERT_TRUE(count.IsActive());
    // The same connection still serves a single statement afterwards; count(*) gives the 3 rows.
    rs.LoadFromRowSource(&count);
    rs.ResetRowOrder();
    rs.First();
    EXPECT_EQ(rs.GetValue(0).toInt(), 3);
}

TEST_F(RecordSetSqliteTest, GroupWindowOverSortedRows) {
    // The row with a NULL id is left out, and the descending order gives ids 2 then 1.
    SqlRowSource src(db, "SELECT id, name FROM item WHERE id IS NOT NULL ORDER BY id DESC");
    rs.LoadFromRowSource(&src);
    rs.ResetRowOrder();
    ASSERT_EQ(rs.RecordCount(), 2);
    // Raising FirstRow to 1 leaves only the second row, id 1, in the walk.
    rs.SetFirstRow(1);
    EXPECT_EQ(WalkIds(rs), std::vector<int>{1});
    rs.SetFirstRow(0);
    EXPECT_EQ(WalkIds(rs), (std::vector<int>{2, 1}));
}

} // namespace

// The field records and the row order are read-only outside the record set: a change can only go
// through a member, and every member that can change an answer over the rows moves the
// generation on, while moving the cursor does not.
static_assert(std::is_const_v<std::remove_pointer_t<decltype(std::declval<TQVRecordSet&>().Fields())>>);
// Fields() hands out pointers to const and RowOrder() a const reference, so every change passes
// through a member that can move the generation on.
static_assert(std::is_const_v<std::remove_reference_t<decltype(std::declval<TQVRecordSet&>().RowOrder())>>);

TEST_F(RecordSetTest, EveryChangeMovesTheGenerationOn) {
    TableSource src = MakeSource(4);
    struct Case {
        const char* name;
        std::function<void(TQVRecordSet&)> change;
        bool moves;
    } const cases[] = {
        {"rename", [](TQVRecordSet& r) { r.SetFieldName(1, "Title"); }, true},
        {"field type",
         [](TQVRecordSet& r) {
             // Fields() is const, so the record is copied, changed and written back through
             // SetField.
             _QVFieldXch field = r.Fields()[0];
             field.DataType = fdtFloat;
             r.SetField(0, field);
         },
         true},
        {"value", [](TQVRecordSet& r) { r.SetValue(0, Variant(9)); }, true},
        {"row order",
         [](TQVRecordSet& r) {
             r.SetRowOrder({3, 2, 1, 0});
         },
         true},
        {"sort", [](TQVRecordSet& r) { r.SortRowOrder(0, 3, [](int a, int b) { return a > b; }); }, true},
        {"first row", [](TQVRecordSet& r) { r.SetFirstRow(1); }, true},
        {"last row", [](TQVRecordSet& r) { r.SetLastRow(2); }, true},
        {"row count", [](TQVRecordSet& r) { r.SetRecordCount(2); }, true},
        {"reset order", [](TQVRecordSet& r) { r.ResetRowOrder(); }, true},
        {"reload", [&src](TQVRecordSet& r) { r.LoadFromRowSource(&src); }, true},
        {"cursor",
         [](TQVRecordSet& r) {
             r.Next();
             r.MoveTo(2);
             r.SetCursor(1);
             r.Last();
         },
         false},
        {"same window",
         [](TQVRecordSet& r) {
             // Setting the window to its present bounds is not a change and leaves the generation
             // alone.
             r.SetFirstRow(r.FirstRow());
             r.SetLastRow(r.LastRow());
         },
         false},
        {"rename out of range", [](TQVRecordSet& r) { r.SetFieldName(7, "x"); }, false},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh load and order, so no case sees an earlier case's change.
        rs.LoadFromRowSource(&src);
        rs.ResetRowOrder();
        rs.First();
        const uint64_t before = rs.Generation();
        c.change(rs);
        EXPECT_EQ(rs.Generation() != before, c.moves) << c.name;
    }
}

TEST_F(RecordSetTest, SortingKeepsEqualRowsInOrderAndStaysInsideItsRange) {
    TableSource src = MakeSource(6);
    rs.LoadFromRowSource(&src);
    rs.ResetRowOrder();
    // Rows 1..4 by parity, odd first; rows 0 and 5 stay where they are.
    rs.SortRowOrder(1, 4, [](int a, int b) { return (a % 2) > (b % 2); });
    EXPECT_EQ(rs.RowOrder(), (std::vector<int>{0, 1, 3, 2, 4, 5}));
    // -3..99 is clamped to positions 0..5, so the whole order is reversed.
    rs.SortRowOrder(-3, 99, [](int a, int b) { return a > b; }); // clamped to the row order
    EXPECT_EQ(rs.RowOrder(), (std::vector<int>{5, 4, 3, 2, 1, 0}));
}

namespace {

// Same type code and same value, texts and byte arrays by their content.
void ExpectSameValue(const Variant& got, const Variant& want, const std::string& where) {
    // A mismatch returns from this helper only; the calling test goes on.
    ASSERT_EQ(got.type(), want.type()) << where;
    if (want.type() == varByteArray) {
        EXPECT_EQ(got.bytes(), want.bytes()) << where;
    } else if (!want.isEmpty() && !want.isNull() && !want.isMarker()) {
        EXPECT_TRUE(varEquals(got, want)) << where << ": " << got.asString() << " vs " << want.asString();
    }
}

// Every value kind the store keeps, in columns of one kind each and in columns that mix them.
std::vector<Variant> EveryKind() {
    // Nineteen values, including both ends of the integer and currency ranges, a huge negative
    // double, null and Empty side by side, empty and long texts, and empty bytes.
    return {Variant(7),
            Variant(-7),
            Variant(2147483647),
            Variant::fromCurrency(-9000000000000LL),
            Variant(0.1),
            Variant(-1e300),
            Variant(TDateTime(45000.75)),
            Variant(true),
            Variant::fromSmallint(-3),
            Variant::fromByte(200),
            Variant::fromSingle(1.5f),
            Variant::null(),
            Variant(),
            Variant(""),
            Variant("商品第123456号"),
            Variant::fromOleStr("ole"),
            Variant(std::string(100000, 'x')),
            Variant::fromBytes({0x42, 0x4D, 0x00}),
            Variant::fromBytes({})};
}

} // namespace

TEST_F(RecordSetTest, EveryValueKindReadsBackAsStoredInUniformAndMixedColumns) {
    const std::vector<Variant> kinds = EveryKind();
    TableSource src;
    // Column 0 mixes every kind row by row; each further column holds one kind in every row,
    // and the last repeats one text, so equal texts are kept once.
    src.names = {"mixed"};
    src.types = {ftVariant};
    for (size_t k = 0; k < kinds.size(); ++k) {
        src.names.push_back("k" + std::to_string(k));
        src.types.push_back(ftVariant);
    }
    // Row r puts kinds[r] in column 0, while column k+1 holds kinds[k] in every row.
    for (size_t r = 0; r < kinds.size(); ++r) {
        std::vector<Variant> row{kinds[r]};
        for (const Variant& kind : kinds)
            row.push_back(kind);
        src.rows.push_back(row);
    }
    // The unknown count makes the load grow its columns as rows arrive, instead of laying them out
    // from the count.
    for (int announced : {-2, -1}) { // a source that tells its size and one that cannot
        src.announced = announced;
        rs.LoadFromRowSource(&src);
        rs.ResetRowOrder();
        ASSERT_EQ(rs.RecordCount(), static_cast<int>(kinds.size()));
        for (size_t r = 0; r < kinds.size(); ++r) {
            rs.MoveTo(static_cast<int>(r));
            const std::string where = "announced " + std::to_string(announced) + ", row " + std::to_string(r);
            ExpectSameValue(rs.CellValue(0), kinds[r], where + ", mixed");
            for (size_t k = 0; k < kinds.size(); ++k)
                ExpectSameValue(rs.CellValue(static_cast<int>(k + 1)), kinds[k],
                                where + ", kind " + std::to_string(k));
        }
    }
    EXPECT_TRUE(ErrorChannel::records().empty());
}

TEST_F(RecordSetTest, WritesOfAnyKindReplaceOneCellAndKeepTheOthers) {
    const std::vector<Variant> kinds = EveryKind();
    TableSource src = MakeSource(3);
    rs.LoadFromRowSource(&src);
    rs.ResetRowOrder();
    for (const Variant& kind : kinds) {
        // Each kind is written over an integer cell and over a text cell in row 1. Rows 0 and 2
        // must still read their original Ids and names afterwards.
        for (int field : {0, 1}) {
            rs.MoveTo(1);
            rs.SetValue(field, kind);
            ExpectSameValue(rs.GetValue(field), kind, "written to field " + std::to_string(field));
            rs.MoveTo(0);
            ExpectSameValue(rs.GetValue(0), Variant(1), "row 0 after a write");
            ExpectSameValue(rs.GetValue(1), Variant("r0"), "row 0 after a write");
            rs.MoveTo(2);
            ExpectSameValue(rs.GetValue(0), Variant(3), "row 2 after a write");
            ExpectSameValue(rs.GetValue(1), Variant("r2"), "row 2 after a write");
        }
    }
    // A store sized by a caller holds Empty cells until they are written, in any order.
    TQVRecordSet sized;
    // Two fields and four rows: MoveTo(3) and field 1 work below without any error record.
    sized.SetSize(2, 4);
    sized.ResetRowOrder();
    sized.MoveTo(3);
    sized.SetValue(1, Variant("last"));
    sized.MoveTo(0);
    // A cell never written reads as Empty, even after a later row in the same column was written.
    ExpectSameValue(sized.GetValue(1), Variant(), "unwritten cell");
    sized.SetValue(1, Variant(2.5));
    ExpectSameValue(sized.GetValue(1), Variant(2.5), "written after a later row");
    sized.MoveTo(3);
    ExpectSameValue(sized.GetValue(1), Variant("last"), "the later row");
    ExpectSameValue(sized.GetValue(0), Variant(), "a column never written");
    EXPECT_TRUE(ErrorChannel::records().empty());
}

TEST_F(RecordSetTest, ValuesOfDifferentFieldsReadTogetherStayApart) {
    // Expression plans hold the values of several fields of one row at once.
    TableSource src = MakeSource(2);
    rs.LoadFromRowSource(&src);
    rs.ResetRowOrder();
    rs.MoveTo(1);
    // CellValue hands out references, and three are held at once. Reading field 1 must not change
    // what the reference to field 0 shows.
    const Variant& id = rs.CellValue(0);
    const Variant& name = rs.CellValue(1);
    const Variant& again = rs.CellValue(0);
    EXPECT_EQ(id.toInt(), 2);
    EXPECT_EQ(name.toString(), "r1");
    EXPECT_EQ(again.toInt(), 2);
}
