// The driver's exports on an SQLite file and on a real PostgreSQL server: the report catalogue
// with hostile texts, identifiers drawn by concurrent savers, the enumeration protocol, fields
// and their classes, record sets, and free SQL that would write.
#include "driver/tests/CatalogueFixture.h"
#include "platform/RowSource.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <thread>

namespace {

using namespace drivertest;

class CatalogueTest : public CatalogueFixture {
protected:
    CatalogueTest() : CatalogueFixture("catalogue") {}

    // Report SQL runs under a login that may only read, as administrators are told to.
    void Configure() override {
        if (OnServer())
            IniFile(config_->Path())
                .WriteString(kIniSettingSection, "ReportConnectionString",
                             Odbc() ? OdbcConnection(ReaderConnection(native_)) : ReaderConnection(native_));
    }

    int Count(const std::string& table) {
        QSqlQuery q(Other());
        if (!q.exec(QString::fromStdString("SELECT COUNT(*) FROM " + table)) || !q.next())
            return -1;
        return q.value(0).toInt();
    }
    std::vector<_QVReportXch> Reports() {
        std::vector<_QVReportXch> reports;
        EXPECT_TRUE(driver_->Reports(reports));
        return reports;
    }
};

void ExpectSame(const _QVReportXch& a, const _QVReportXch& b) {
    EXPECT_EQ(a.ID, b.ID);
    EXPECT_EQ(a.Name, b.Name);
    EXPECT_EQ(a.Caption, b.Caption);
    EXPECT_EQ(a.Description, b.Description);
    EXPECT_EQ(a.ReportStruct, b.ReportStruct);
}

std::string Repeat(const std::string& unit, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += unit;
    return s;
}

TEST_P(CatalogueTest, SavesListsAndDeletesHostileTexts) {
    // No report table yet: listing and deleting fail without a message.
    int n = -5;
    EXPECT_EQ(driver_->EnumReport(nullptr, 0, -1, &n), 0);
    _QVReportXch never;
    EXPECT_EQ(driver_->DeleteReport(&never), 0);
    EXPECT_TRUE(TakeMessages().empty());

    std::vector<_QVReportXch> saved = {
        Report("O'Brien", "它's", "a ' b '' c", "<ReportProperty=<Caption='x'#39'y'/>/>"),
        Report("';DROP TABLE t;--", "'; DROP TABLE tvqa_report; --", "\\' OR 1=1 --\"; DELETE FROM x; --",
               "'); DROP TABLE tvqa_report; --"),
        // Exactly at the widths (the name's in legacy units, a Chinese character counting two,
        // the others in characters); a long report text.
        Report(Repeat("报", 10), Repeat("表", 80), Repeat("说", 800), Repeat("<报表='内容'/>", 20000)),
        Report("", "", "", ""),
    };
    for (size_t i = 0; i < saved.size(); ++i) {
        ASSERT_EQ(driver_->SaveReport(&saved[i]), 1) << i << ": " << ::testing::PrintToString(TakeMessages());
        EXPECT_EQ(saved[i].ID, static_cast<int>(i) + 1); // the first save gives 1
    }
    std::vector<_QVReportXch> listed = Reports();
    ASSERT_EQ(listed.size(), saved.size());
    for (size_t i = 0; i < saved.size(); ++i)
        ExpectSame(listed[i], saved[i]);

    // Saving a stored report updates its row in place.
    saved[1].Caption = "改过的'标题";
    ASSERT_EQ(driver_->SaveReport(&saved[1]), 1);
    EXPECT_EQ(saved[1].ID, 2);
    ASSERT_EQ(driver_->DeleteReport(&saved[0]), 1);
    listed = Reports();
    ASSERT_EQ(listed.size(), 3u);
    ExpectSame(listed[0], saved[1]);
    EXPECT_EQ(Count("tvqa_report"), 3);

    // A report never stored is deleted as nothing at all.
    EXPECT_EQ(driver_->DeleteReport(&never), 1);
    EXPECT_EQ(Reports().size(), 3u);
    EXPECT_TRUE(TakeMessages().empty());
}

// Whether two texts are the same bytes; where not, a trace says where they part (a report text
// is megabytes, too long to print whole).
::testing::AssertionResult SameBytes(const std::string& a, const std::string& b) {
    if (a == b)
        return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    return ::testing::AssertionFailure()
           << "sizes " << a.size() << " and " << b.size() << ", first difference at " << at;
}

// A report with an embedded picture of 2 MB (its text 4 MB of hex) and names holding every kind of
// character a statement could take for its own (quotes, backslashes, "?", "$1", line ends, four-byte
// characters): saved, read back by identifier and saved again over itself, each time the same bytes
// as the caller's, and the same as another program reads from the row and writes into it.
TEST_P(CatalogueTest, AReportWithALargePictureIsStoredAndReadByteForByte) {
    std::minstd_rand random(68);
    std::string hex;
    for (int i = 0; i < 2 << 20; ++i) {
        static const char digits[] = "0123456789abcdef";
        const unsigned byte = random() & 0xff;
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    const std::string odd = "'\\'' ? $1 \"\r\n\t中文😀";
    const auto text = [&](char first) {
        return "<Name='P" + odd + "'/><ReportStruct=<TKTImage=<PictureType='1'/><ImageDetail='" + first +
               hex + "'/>/>/>\r\n";
    };
    _QVReportXch report = Report("图" + odd.substr(0, 8), odd, odd + odd, text('4'));
    ASSERT_EQ(driver_->SaveReport(&report), 1) << ::testing::PrintToString(TakeMessages());
    const auto readBack = [&] {
        _QVReportXch read;
        read.ID = report.ID;
        EXPECT_EQ(driver_->ReadReport(&read), 1) << ::testing::PrintToString(TakeMessages());
        EXPECT_EQ(read.Name, report.Name);
        EXPECT_EQ(read.Caption, report.Caption);
        EXPECT_EQ(read.Description, report.Description);
        return read.ReportStruct;
    };
    EXPECT_TRUE(SameBytes(readBack(), report.ReportStruct));
    const auto stored = [&] {
        QSqlQuery q(Other());
        EXPECT_TRUE(q.exec("SELECT ReportStruct FROM tvqa_report") && q.next());
        return q.value(0).toString().toStdString();
    };
    EXPECT_TRUE(SameBytes(stored(), report.ReportStruct));

    // Saved over itself (compared with the stored text first, then replaced).
    const _QVReportXch loaded = report;
    report.ReportStruct = text('5');
    ASSERT_EQ(driver_->SaveReportChecked(&report, &loaded), 1) << ::testing::PrintToString(TakeMessages());
    EXPECT_TRUE(SameBytes(readBack(), report.ReportStruct));
    EXPECT_TRUE(SameBytes(stored(), report.ReportStruct));

    // A text another program wrote is read as it wrote it, and met as the same by a checked save.
    QSqlQuery q(Other());
    ASSERT_TRUE(q.prepare("UPDATE tvqa_report SET ReportStruct = ?"));
    q.addBindValue(QString::fromStdString(text('6')));
    ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    const std::string theirs = readBack();
    EXPECT_TRUE(SameBytes(theirs, text('6')));
    _QVReportXch mine = report;
    mine.ReportStruct = theirs;
    report.ReportStruct = text('7');
    EXPECT_EQ(driver_->SaveReportChecked(&report, &mine), 1) << ::testing::PrintToString(TakeMessages());
    EXPECT_TRUE(SameBytes(stored(), text('7')));
    EXPECT_TRUE(TakeMessages().empty());

    // A NUL in the text is kept by SQLite; PostgreSQL's text cannot hold one, and the server
    // refuses it with its reason (never a text cut short at the NUL and the save reported done);
    // through ODBC, whose driver cut it there and said done, the driver refuses it first.
    _QVReportXch withNul = report;
    withNul.ReportStruct = text('8') + std::string("\0tail", 5);
    EXPECT_EQ(driver_->SaveReport(&withNul), OnServer() ? 0 : 1);
    if (OnServer()) {
        const std::vector<std::string> messages = TakeMessages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(Pg() ? "0x00" : "空字符"), std::string::npos) << messages[0];
        EXPECT_TRUE(SameBytes(readBack(), text('7')));
    } else {
        EXPECT_TRUE(SameBytes(readBack(), withNul.ReportStruct));
    }
}

TEST_P(CatalogueTest, TextsOverTheWidthsAreRefusedWithTheDatabasesMessage) {
    _QVReportXch stored = Report("kept", "kept", "kept", "kept");
    ASSERT_EQ(driver_->SaveReport(&stored), 1);
    const struct {
        const char* column;
        int width;
    } columns[] = {{"Name", 20}, {"Caption", 80}, {"Description", 800}};
    for (const auto& c : columns) {
        SCOPED_TRACE(c.column);
        _QVReportXch fresh = Report("n", "c", "d", "s");
        _QVReportXch update = stored;
        for (_QVReportXch* r : {&fresh, &update}) {
            std::string& text = std::string(c.column) == "Name"      ? r->Name
                                : std::string(c.column) == "Caption" ? r->Caption
                                                                     : r->Description;
            text = Repeat("长", c.width + 1);
        }
        EXPECT_EQ(driver_->SaveReport(&fresh), 0);
        std::vector<std::string> sources;
        const std::vector<std::string> messages = TakeMessages(&sources);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(std::to_string(c.width)), std::string::npos) << messages[0];
        EXPECT_EQ(sources[0], "QuilvaneDesignI");
        EXPECT_EQ(fresh.ID, -1); // no identifier for a row that was never written

        EXPECT_EQ(driver_->SaveReport(&update), 0);
        EXPECT_EQ(TakeMessages().size(), 1u);
    }
    const std::vector<_QVReportXch> listed = Reports();
    ASSERT_EQ(listed.size(), 1u);
    ExpectSame(listed[0], stored);
}

TEST_P(CatalogueTest, ReportWhoseRowHasGoneIsInsertedUnderANewIdentifier) {
    for (int i = 0; i < 3; ++i) {
        _QVReportXch r = Report("r" + std::to_string(i), "", "", "");
        ASSERT_EQ(driver_->SaveReport(&r), 1);
    }
    _QVReportXch gone = Report("gone", "", "", "");
    gone.ID = 7;
    ASSERT_EQ(driver_->SaveReport(&gone), 1);
    EXPECT_EQ(gone.ID, 4);
    EXPECT_EQ(Reports().back().Name, "gone");
}

TEST_P(CatalogueTest, EnumerationCountsThenFillsFromAStart) {
    for (const char* name : {"a", "b", "c"}) {
        _QVReportXch r = Report(name, "", "", "");
        ASSERT_EQ(driver_->SaveReport(&r), 1);
    }
    const struct {
        int count, start, result, out;
        const char* names;
    } cases[] = {
        {0, -1, 1, 3, ""},   // the count only
        {3, 0, 1, 3, "abc"}, // everything
        {1, 1, 1, 1, "b"},   // at most count records from start on
        {5, 2, 1, 1, "c"},   // fewer left than asked for
        {2, 3, 1, 0, ""},    // a start at the count fills nothing
        {2, 4, 0, 0, ""},    // a start beyond it fails, silently
    };
    for (const auto& c : cases) {
        std::vector<_QVReportXch> reports(5);
        int out = -1;
        EXPECT_EQ(driver_->EnumReport(c.start < 0 ? nullptr : reports.data(), c.count, c.start, &out),
                  c.result)
            << c.start;
        EXPECT_EQ(out, c.out) << c.start;
        std::string names;
        for (int i = 0; c.start >= 0 && i < out; ++i)
            names += reports[static_cast<size_t>(i)].Name;
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(reports[static_cast<size_t>(std::max(out, 0))].ID, -1); // nothing beyond out is touched
    }
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_P(CatalogueTest, TwoConnectionsSavingAtOnceKeepEveryReport) {
    constexpr int perDriver = 15;
    // The table first, so that the savers race for identifiers, not for the table. Each saver
    // is a driver of its own that connects from its own thread.
    _QVReportXch first = Report("first", "", "", "");
    ASSERT_EQ(driver_->SaveReport(&first), 1);
    DriverCopy one(dir_.Path()), other(dir_.Path());
    ASSERT_TRUE(one.Loaded() && other.Loaded());
    auto saver = [](DriverCopy* driver, const std::string& prefix, std::vector<int>* ids) {
        for (int i = 0; i < perDriver; ++i) {
            _QVReportXch r = Report(prefix + std::to_string(i), "", "", std::string(2000, 'x'));
            if (driver->SaveReport(&r))
                ids->push_back(r.ID);
        }
    };
    std::vector<int> idsA, idsB;
    std::thread a(saver, &one, "a", &idsA);
    std::thread b(saver, &other, "b", &idsB);
    a.join();
    b.join();
    EXPECT_EQ(idsA.size(), static_cast<size_t>(perDriver)) << ::testing::PrintToString(TakeMessages());
    EXPECT_EQ(idsB.size(), static_cast<size_t>(perDriver));
    std::set<int> ids(idsA.begin(), idsA.end());
    ids.insert(idsB.begin(), idsB.end());
    EXPECT_EQ(ids.size(), 2u * perDriver);

    std::set<std::string> names;
    for (const _QVReportXch& r : Reports()) {
        names.insert(r.Name);
        EXPECT_TRUE(r.Name == "first" || ids.count(r.ID)) << r.Name;
    }
    EXPECT_EQ(names.size(), 2u * perDriver + 1);
}

TEST_P(CatalogueTest, FieldsAreClassifiedByTheSharedClassifier) {
    const bool pg = OnServer();
    Sql(pg ? "CREATE TABLE kinds (i integer, big bigint, t text, v varchar(20), d double precision, "
             "n numeric(10,2), b boolean, by bytea, ts timestamp, dt date)"
           : "CREATE TABLE kinds (i INTEGER, big BIGINT, t TEXT, v VARCHAR(20), d REAL, n NUMERIC(10,2), "
             "b BOOLEAN, by BLOB, ts DATETIME, dt DATE)");
    const struct {
        const char* name;
        int dataType, ctrType;
    } expected[] = {{"i", 1, 1}, {"big", 1, 1}, {"t", 2, 1},  {"v", 2, 1},  {"d", 3, 1},
                    {"n", 3, 1}, {"b", 4, 3},   {"by", 5, 4}, {"ts", 6, 1}, {"dt", 6, 1}};
    // psqlODBC hands booleans over as characters unless its data source says BoolsAsChar=0: the
    // field is what the driver says it is, a text.
    const bool boolsAsText = Odbc();
    _QVObjectXch object;
    object.Type = 1;
    object.Name = "KINDS"; // the schema's name is matched without regard to case
    std::vector<_QVFieldXch> fields;
    ASSERT_TRUE(driver_->Fields(object, fields)) << ::testing::PrintToString(TakeMessages());
    ASSERT_EQ(fields.size(), std::size(expected));
    for (size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i].Name, expected[i].name);
        const bool asText = boolsAsText && expected[i].dataType == 4;
        EXPECT_EQ(fields[i].DataType, asText ? 2 : expected[i].dataType) << expected[i].name;
        EXPECT_EQ(fields[i].DefaultCtrType, asText ? 1 : expected[i].ctrType) << expected[i].name;
        EXPECT_EQ(fields[i].Reserved0, -1); // the rest stays as constructed
    }

    // From a start, at most count records; the count with start < 0.
    std::vector<_QVFieldXch> some(10);
    int out = 0;
    EXPECT_EQ(driver_->EnumField(&object, some.data(), 10, 8, &out), 1);
    EXPECT_EQ(out, 2);
    EXPECT_EQ(some[0].Name, "ts");
    EXPECT_EQ(some[2].Name, "");

    // A free SQL text is run itself.
    _QVObjectXch sql;
    sql.Type = 3;
    sql.Name = "SELECT t AS \"标题\", i FROM kinds WHERE t <> 'x'";
    ASSERT_TRUE(driver_->Fields(sql, fields));
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].Name, "标题");
    EXPECT_EQ(fields[1].DataType, 1);
    EXPECT_TRUE(TakeMessages().empty());
    // Only the columns were asked for: no transaction of the statement stays open on the server
    // (it would hold the table against others' changes until the next load).
    if (pg) {
        EXPECT_EQ(
            Count(
                "pg_stat_activity WHERE datname = current_database() AND state LIKE 'idle in transaction%'"),
            0);
        // A lock left behind fails the ALTER once the generous wait is over.
        Sql("SET lock_timeout = '20s'");
        Sql("ALTER TABLE kinds ADD COLUMN later integer");
    }
}

TEST_P(CatalogueTest, TableNamesAreTakenOnlyFromTheSchemaAndQuoted) {
    Sql("CREATE TABLE \"odd 'name\"\"\" (a integer)");
    Sql("INSERT INTO \"odd 'name\"\"\" VALUES (1)");
    _QVObjectXch object;
    object.Type = 1;
    object.Name = "odd 'name\"";
    std::vector<_QVFieldXch> fields;
    ASSERT_TRUE(driver_->Fields(object, fields)) << ::testing::PrintToString(TakeMessages());
    ASSERT_EQ(fields.size(), 1u);

    for (const char* hostile :
         {"nope", "\"odd 'name\"\"\"; DROP TABLE tvqa_report", "kinds; DELETE FROM x"}) {
        object.Name = hostile;
        EXPECT_FALSE(driver_->Fields(object, fields));
        EXPECT_EQ(driver_->GetRecordSet(&object), nullptr);
        std::vector<std::string> sources;
        EXPECT_EQ(TakeMessages(&sources),
                  (std::vector<std::string>{"不存在指定表\"" + std::string(hostile) + "\"",
                                            "不存在指定表\"" + std::string(hostile) + "\""}));
        EXPECT_EQ(sources, (std::vector<std::string>{"QuilvaneDesignI", "QuilvanePrintI"}));
    }
    object.Name = "";
    int n = 0;
    EXPECT_EQ(driver_->EnumField(&object, nullptr, 0, -1, &n), 0);
    EXPECT_EQ(driver_->GetRecordSet(&object), nullptr);
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_EQ(Count("\"odd 'name\"\"\""), 1);
}

TEST_P(CatalogueTest, RecordSetsAreRowSourcesUntilTheNextStatement) {
    Sql("CREATE TABLE items (id integer, name varchar(20))");
    Sql("INSERT INTO items VALUES (1, '一'), (2, 'two''s')");
    _QVObjectXch object;
    object.Type = 1;
    object.Name = "items";
    RowSource* rows = driver_->GetRecordSet(&object);
    ASSERT_NE(rows, nullptr) << ::testing::PrintToString(TakeMessages());
    ASSERT_EQ(rows->FieldCount(), 2);
    std::vector<std::string> names;
    for (rows->First(); !rows->Eof(); rows->Next()) {
        Variant v;
        ASSERT_TRUE(rows->Value(1, v));
        names.push_back(v.asString());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"一", "two's"}));

    object.Type = 3;
    object.Name = "SELECT name FROM items WHERE id = 2";
    rows = driver_->GetRecordSet(&object); // the rows handed out before are gone now
    ASSERT_NE(rows, nullptr) << ::testing::PrintToString(TakeMessages());
    ASSERT_TRUE(rows->First());
    Variant v;
    ASSERT_TRUE(rows->Value(0, v));
    EXPECT_EQ(v.asString(), "two's");
}

// Report SQL that writes, controls a transaction, attaches a file or changes the connection is
// refused with its reason; nothing is written, no file made, and the next save of the catalogue
// really persists (read back through a connection of its own).
TEST_P(CatalogueTest, FreeSqlThatWouldWriteIsRefusedAndTheNextSavePersists) {
    Sql("CREATE TABLE items (id integer)");
    Sql("INSERT INTO items VALUES (1)");
    _QVReportXch report = Report("kept", "", "", "");
    ASSERT_EQ(driver_->SaveReport(&report), 1);
    const std::string file = dir_.File("attached.db");
    std::vector<std::string> attacks = {"DELETE FROM items",
                                        "INSERT INTO items VALUES (2)",
                                        "UPDATE items SET id = 5",
                                        "DROP TABLE items",
                                        "DELETE FROM tvqa_report",
                                        "SELECT 1; DELETE FROM items",
                                        "CREATE TABLE made (a integer)",
                                        "BEGIN",
                                        "SAVEPOINT s1",
                                        "COMMIT"};
    if (OnServer())
        attacks.insert(attacks.end(), {"SELECT 'x\\'; COMMIT; DELETE FROM items; --'",
                                       "SELECT 1 AS x$b$; COMMIT; DELETE FROM items; SELECT 1 AS y$b$",
                                       "COPY (SELECT 1) TO PROGRAM 'touch " + file + "'",
                                       "WITH gone AS (DELETE FROM items RETURNING id) SELECT * FROM gone"});
    else
        attacks.insert(attacks.end(), {"ATTACH DATABASE '" + file + "' AS a", "PRAGMA query_only=ON",
                                       "PRAGMA locking_mode=EXCLUSIVE", "PRAGMA journal_mode=DELETE"});
    for (const std::string& sql : attacks) {
        SCOPED_TRACE(sql);
        _QVObjectXch object;
        object.Type = 3;
        object.Name = sql;
        std::vector<_QVFieldXch> fields;
        EXPECT_FALSE(driver_->Fields(object, fields));
        EXPECT_EQ(driver_->GetRecordSet(&object), nullptr);
        const std::vector<std::string> messages = TakeMessages();
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0].rfind("数据源", 0), 0u) << messages[0]; // says what was refused, in Chinese
    }
    EXPECT_EQ(Count("items"), 1);
    EXPECT_EQ(Count("made"), -1);
    EXPECT_FALSE(std::filesystem::exists(file));

    report.ReportStruct = "changed";
    ASSERT_EQ(driver_->SaveReport(&report), 1);
    QSqlQuery q(Other());
    ASSERT_TRUE(q.exec("SELECT ReportStruct FROM tvqa_report") && q.next());
    EXPECT_EQ(q.value(0).toString().toStdString(), "changed");
}

// A save while a preview reads its rows runs on the catalogue's connection, succeeds and
// persists; the rows being read stay valid. Only a second load meanwhile is refused.
TEST_P(CatalogueTest, SaveWhileRowsLoadSucceedsAndOnlyASecondLoadIsRefused) {
    Sql("CREATE TABLE items (id integer)");
    Sql(OnServer()
            ? "INSERT INTO items SELECT generate_series(1, 3000)"
            : "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 3000) INSERT INTO items "
              "SELECT x FROM c");
    _QVObjectXch object;
    object.Type = 3;
    object.Name = "SELECT id FROM items ORDER BY id";
    RowSource* rows = driver_->GetRecordSet(&object);
    ASSERT_NE(rows, nullptr) << ::testing::PrintToString(TakeMessages());
    _QVReportXch report = Report("during", "", "", "saved while loading");
    long long sum = 0;
    int read = 0;
    ASSERT_TRUE(rows->First());
    while (!rows->Eof()) {
        Variant v;
        ASSERT_TRUE(rows->Value(0, v));
        sum += v.asInt();
        if (++read == 1500) {
            ASSERT_EQ(driver_->SaveReport(&report), 1) << ::testing::PrintToString(TakeMessages());
            std::vector<_QVReportXch> listed;
            ASSERT_TRUE(driver_->Reports(listed));
            EXPECT_EQ(listed.size(), 1u);
            _QVObjectXch other;
            other.Type = 1;
            other.Name = "items";
            EXPECT_EQ(driver_->GetRecordSet(&other), nullptr);
            EXPECT_EQ(TakeMessages(),
                      std::vector<std::string>{"报表连接正在为另一个报表读取数据，请等它读完或停止后再试"});
        }
        ASSERT_TRUE(rows->Next()) << rows->LastError();
    }
    EXPECT_EQ(read, 3000);
    EXPECT_EQ(sum, 3000LL * 3001 / 2);
    EXPECT_EQ(Count("tvqa_report"), 1);

    // Once the read is over the next load runs.
    object.Name = "SELECT count(*) FROM items";
    rows = driver_->GetRecordSet(&object);
    ASSERT_NE(rows, nullptr) << ::testing::PrintToString(TakeMessages());
    rows->Close();
}

// The bounds come from Option.ini; a PostgreSQL superuser gets free SQL refused, naming the
// setting that gives reports a login of their own, while a table source still runs.
TEST_P(CatalogueTest, SettingsBoundTheReadAndPrivilegedLoginsRunOnlyTables) {
    Sql("CREATE TABLE items (id integer)");
    Sql("INSERT INTO items VALUES (1), (2), (3)");
    IniFile(config_->Path()).WriteString(kIniSettingSection, "MaxRowsPerLoad", "2");
    _QVObjectXch object;
    object.Type = 3;
    object.Name = "SELECT id FROM items";
    RowSource* rows = driver_->GetRecordSet(&object);
    ASSERT_NE(rows, nullptr) << ::testing::PrintToString(TakeMessages());
    ASSERT_TRUE(rows->First());
    ASSERT_TRUE(rows->Next());
    EXPECT_FALSE(rows->Next());
    EXPECT_EQ(rows->LastError(), "数据源的记录超过了2条的上限（Option.ini中的MaxRowsPerLoad），读取已停止");
    if (!OnServer())
        return;
    IniFile(config_->Path()).WriteString(kIniSettingSection, "ReportConnectionString", "");
    EXPECT_EQ(driver_->GetRecordSet(&object), nullptr);
    const std::vector<std::string> messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("ReportConnectionString"), std::string::npos) << messages[0];
    object.Type = 1;
    object.Name = "items";
    rows = driver_->GetRecordSet(&object);
    ASSERT_NE(rows, nullptr) << ::testing::PrintToString(TakeMessages());
    EXPECT_TRUE(rows->First());
}

TEST_P(CatalogueTest, ObjectsAreListedWithTheirPositions) {
    for (const char* table : {"t1", "t2", "t3", "t4"})
        Sql(std::string("CREATE TABLE ") + table + " (a integer)");
    Sql("CREATE VIEW v1 AS SELECT a FROM t1");
    int total = 0;
    ASSERT_EQ(driver_->EnumObject(nullptr, 0, -1, &total), 1);
    ASSERT_GE(total, 5);
    std::vector<_QVObjectXch> all(static_cast<size_t>(total));
    int out = 0;
    ASSERT_EQ(driver_->EnumObject(all.data(), total, 0, &out), 1);
    ASSERT_EQ(out, total);
    std::map<std::string, int> types;
    for (const _QVObjectXch& o : all)
        types[o.Name] = o.Type;
    EXPECT_EQ(types["t1"], 1);
    EXPECT_EQ(types["v1"], 2);

    std::vector<_QVObjectXch> two(2);
    ASSERT_EQ(driver_->EnumObject(two.data(), 2, 3, &out), 1);
    ASSERT_EQ(out, 2);
    EXPECT_EQ(two[0].ID, 3);
    EXPECT_EQ(two[1].ID, 4);
    EXPECT_EQ(two[0].Name, all[3].Name);
    EXPECT_EQ(driver_->EnumObject(two.data(), 2, total + 1, &out), 0);
    EXPECT_TRUE(TakeMessages().empty());
}

// The catalogue on a plain login: report SQL may not share it, whatever the strings look like.
class ReportLoginTest : public CatalogueFixture {
protected:
    ReportLoginTest() : CatalogueFixture("reportlogin") {}
    void Configure() override {
        IniFile(config_->Path())
            .WriteString(kIniSettingSection, kIniConnectionStringKey, ReaderConnection(connection_));
    }
    void SetReportConnection(const std::string& text) {
        IniFile(config_->Path()).WriteString(kIniSettingSection, "ReportConnectionString", text);
    }
    // The rows' count of a data object, or -1 with the messages recorded.
    int Load(int type, const std::string& name, std::vector<std::string>& messages) {
        _QVObjectXch object;
        object.Type = type;
        object.Name = name;
        RowSource* rows = driver_->GetRecordSet(&object);
        messages = TakeMessages();
        if (!rows)
            return -1;
        int n = 0;
        for (bool ok = rows->First(); ok && !rows->Eof(); ok = rows->Next())
            ++n;
        rows->Close();
        return n;
    }
};

// Free SQL runs only on a login other than the catalogue's (asked of both servers, so another
// spelling of the same login is the same); a table source runs on either. A table is looked up
// and quoted on the connection that reads it, which may be another database.
TEST_P(ReportLoginTest, FreeSqlNeedsItsOwnLoginAndTablesAreFoundWhereTheyAreRead) {
    Sql("CREATE TABLE items (id integer)");
    Sql("INSERT INTO items VALUES (1), (2), (3)");
    Sql("DO $$ BEGIN CREATE ROLE qv_report LOGIN; EXCEPTION WHEN duplicate_object THEN NULL; END $$");
    Sql("GRANT pg_read_all_data TO qv_report");
    const std::string sameLogin = "报表SQL需要只读的报表登录：请在“系统 → "
                                  "初始化驱动程序”的“报表SQL的连接”中设置（Option.ini的[Setting]"
                                  "中的ReportConnectionString，见docs/report-sql.md）";
    ConnectionString spelled = ConnectionString::Parse(ReaderConnection(connection_));
    spelled.Set("Options", "connect_timeout=7"); // another string, the same login
    ConnectionString own = ConnectionString::Parse(connection_);
    own.Set("User ID", "qv_report");
    std::vector<std::string> messages;
    for (const std::string& report : {std::string(), spelled.ToString()}) {
        SCOPED_TRACE(report);
        SetReportConnection(report);
        EXPECT_EQ(Load(3, "SELECT id FROM items", messages), -1);
        EXPECT_EQ(messages, std::vector<std::string>{sameLogin});
        EXPECT_EQ(Load(1, "items", messages), 3) << ::testing::PrintToString(messages);
    }
    SetReportConnection(own.ToString());
    EXPECT_EQ(Load(3, "SELECT id FROM items", messages), 3) << ::testing::PrintToString(messages);

    // The report connection on another database: its tables are the ones found.
    ConnectionString elsewhere = ConnectionString::Parse(NewDatabase("elsewhere"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "elsewhere-setup");
        db.setHostName(QString::fromStdString(elsewhere.Get("Host")));
        db.setPort(std::stoi(elsewhere.Get("Port")));
        db.setUserName(PgServer::kUser);
        db.setDatabaseName(QString::fromStdString(elsewhere.Get("Database")));
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec("CREATE SCHEMA s"));
        EXPECT_TRUE(q.exec("CREATE TABLE s.\"Only There\" (x integer)"));
        EXPECT_TRUE(q.exec("INSERT INTO s.\"Only There\" VALUES (1), (2)"));
    }
    QSqlDatabase::removeDatabase("elsewhere-setup");
    elsewhere.Set("User ID", "qv_report");
    SetReportConnection(elsewhere.ToString());
    EXPECT_EQ(Load(1, "s.only there", messages), 2) << ::testing::PrintToString(messages);
    EXPECT_EQ(Load(1, "items", messages), -1);
    EXPECT_EQ(messages, std::vector<std::string>{"不存在指定表\"items\""});
}

INSTANTIATE_TEST_SUITE_P(Backends, ReportLoginTest, ::testing::Values("pg"),
                         [](const auto& info) { return std::string(info.param); });

INSTANTIATE_TEST_SUITE_P(Backends, CatalogueTest, ::testing::Values("sqlite", "pg", "odbc"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
