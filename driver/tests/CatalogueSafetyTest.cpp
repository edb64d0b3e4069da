// A catalogue that never loses a report, on an SQLite file and on a real PostgreSQL server:
// failed lookups give the database's reason, a lost connection is found again for reads and
// never for writes, a save meets another program's change as a conflict, identifiers are never
// given twice, texts arrive as they are, and table names with a dot are data sources.
#include "driver/tests/CatalogueFixture.h"
#include "platform/RowSource.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

namespace {

using namespace drivertest;

// A lock held by another program is waited for briefly on SQLite, not for Qt's five seconds.
class CatalogueSafetyTest : public CatalogueFixture {
protected:
    CatalogueSafetyTest() : CatalogueFixture("safety", "QSQLITE_BUSY_TIMEOUT=100") {}

    std::string Value(const std::string& sql) {
        QSqlQuery q(Other());
        if (!q.exec(QString::fromStdString(sql)) || !q.next())
            return "<" + q.lastError().text().toStdString() + ">";
        return q.value(0).toString().toStdString();
    }
    std::string Stored(int id) {
        return Value("SELECT ReportStruct FROM tvqa_report WHERE Report_ID = " + std::to_string(id));
    }
    // The report as a program loaded it: r with the report text it saw.
    const _QVReportXch* As(const _QVReportXch& r, const std::string& text) {
        loaded_ = r;
        loaded_.ReportStruct = text;
        return &loaded_;
    }
    int Save(const std::string& name, const std::string& text = "") {
        _QVReportXch r = Report(name, "", "", text);
        EXPECT_EQ(driver_->SaveReport(&r), 1) << ::testing::PrintToString(TakeMessages());
        return r.ID;
    }

    _QVReportXch loaded_;
};

bool Contains(const std::vector<std::string>& messages, const std::string& part) {
    for (const std::string& m : messages)
        if (m.find(part) != std::string::npos)
            return true;
    return false;
}

TEST_P(CatalogueSafetyTest, TwoProgramsSavingOneReportMeetAConflict) {
    const int id = Save("共同", "v0");
    DriverCopy other(dir_.Path()); // the second program, with a connection of its own
    ASSERT_TRUE(other.Loaded());
    _QVReportXch mine = Report("共同", "", "", "mine");
    _QVReportXch theirs = Report("共同", "", "", "theirs");
    mine.ID = theirs.ID = id;

    // Both loaded "v0"; the first save wins, the second hears of the conflict and writes nothing.
    EXPECT_EQ(driver_->SaveReportChecked(&mine, As(mine, "v0")), 1);
    EXPECT_EQ(other.SaveReportChecked(&theirs, As(theirs, "v0")), 2);
    EXPECT_EQ(Stored(id), "mine");
    EXPECT_EQ(theirs.ID, id);
    // Having seen "mine", the second program saves.
    EXPECT_EQ(other.SaveReportChecked(&theirs, As(theirs, "mine")), 1);
    EXPECT_EQ(Stored(id), "theirs");

    // Deleted by the other program: a conflict too, and nothing comes back under that ID.
    ASSERT_EQ(other.DeleteReport(&theirs), 1);
    EXPECT_EQ(driver_->SaveReportChecked(&mine, As(mine, "theirs")), 2);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM tvqa_report"), "0");
    // A new report is simply inserted; a NULL text stored by someone else reads as empty.
    _QVReportXch fresh = Report("新", "", "", "");
    ASSERT_EQ(driver_->SaveReportChecked(&fresh, nullptr), 1);
    EXPECT_GT(fresh.ID, id);
    Sql("UPDATE tvqa_report SET ReportStruct = NULL");
    fresh.ReportStruct = "filled";
    EXPECT_EQ(driver_->SaveReportChecked(&fresh, As(fresh, "")), 1);
    EXPECT_EQ(Stored(fresh.ID), "filled");
    EXPECT_TRUE(TakeMessages().empty());
}

// Another program's change of any stored part of the report, not only its text, is a conflict:
// nothing is written, and the stored part stays as the other program left it.
TEST_P(CatalogueSafetyTest, AChangeOfNameCaptionOrDescriptionIsAConflictToo) {
    const struct {
        const char* column;
        const char* theirs;
    } changes[] = {{"Name", "他们的名"},
                   {"Caption", "他们的标题"},
                   {"Description", "他们的说明"},
                   {"ReportStruct", "their text"}};
    for (const auto& c : changes) {
        SCOPED_TRACE(c.column);
        _QVReportXch mine = Report("名", "标题", "说明", "text");
        ASSERT_EQ(driver_->SaveReport(&mine), 1);
        const _QVReportXch loaded = mine;
        Sql(std::string("UPDATE tvqa_report SET ") + c.column + " = '" + c.theirs +
            "' WHERE Report_ID = " + std::to_string(mine.ID));
        mine.ReportStruct = "my text";
        EXPECT_EQ(driver_->SaveReportChecked(&mine, &loaded), 2);
        EXPECT_EQ(Value(std::string("SELECT ") + c.column +
                        " FROM tvqa_report WHERE Report_ID = " + std::to_string(mine.ID)),
                  c.theirs);
        // Unchanged parts compare equal: the report saved from what is stored now goes through.
        _QVReportXch now = loaded;
        if (std::string(c.column) == "Name")
            now.Name = c.theirs;
        else if (std::string(c.column) == "Caption")
            now.Caption = c.theirs;
        else if (std::string(c.column) == "Description")
            now.Description = c.theirs;
        else
            now.ReportStruct = c.theirs;
        EXPECT_EQ(driver_->SaveReportChecked(&mine, &now), 1);
        EXPECT_EQ(Stored(mine.ID), "my text");
    }
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_P(CatalogueSafetyTest, IdentifiersOfDeletedReportsAreNeverGivenAgain) {
    EXPECT_EQ(Save("a"), 1);
    EXPECT_EQ(Save("b"), 2);
    _QVReportXch doomed;
    doomed.ID = 2;
    ASSERT_EQ(driver_->DeleteReport(&doomed), 1);
    EXPECT_EQ(Save("c"), 3);
    for (int id : {1, 3}) {
        doomed.ID = id;
        ASSERT_EQ(driver_->DeleteReport(&doomed), 1);
    }
    EXPECT_EQ(Save("d"), 4);
    // A window still holding a deleted report saves it under a new identifier (the old export).
    _QVReportXch stale = Report("stale", "", "", "");
    stale.ID = 3;
    ASSERT_EQ(driver_->SaveReport(&stale), 1);
    EXPECT_EQ(stale.ID, 5);
    // A row written by a program without the keeper is not overwritten either.
    Sql("INSERT INTO tvqa_report (Report_ID, Name) VALUES (9, 'older')");
    EXPECT_EQ(Save("e"), 10);
    EXPECT_EQ(Value("SELECT Name FROM tvqa_report WHERE Report_ID = 9"), "older");
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_P(CatalogueSafetyTest, AnOlderCatalogueGetsItsKeeperFromTheHighestIdentifier) {
    // The report table as older versions made it, without a keeper; the table itself stays.
    Sql("CREATE TABLE tvqa_report (Report_ID int NOT NULL PRIMARY KEY, Name varchar(20) NULL, "
        "Description varchar(800) NULL, Caption varchar(80) NULL, ReportStruct text NULL)");
    Sql("INSERT INTO tvqa_report (Report_ID, Name) VALUES (3, 'x'), (7, 'y')");
    const int id = Save("z");
    EXPECT_EQ(id, 8);
    _QVReportXch doomed;
    doomed.ID = id;
    ASSERT_EQ(driver_->DeleteReport(&doomed), 1);
    EXPECT_EQ(Save("w"), 9);
    EXPECT_EQ(Value(OnServer()
                        ? "SELECT COUNT(*) FROM information_schema.columns WHERE table_name = 'tvqa_report'"
                        : "SELECT COUNT(*) FROM pragma_table_info('tvqa_report')"),
              "5");
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_P(CatalogueSafetyTest, TextsArriveAsTheyAreOrAreRefusedWithTheReason) {
    // GB2312 bytes of older callers are decoded; UTF-8 stays.
    _QVReportXch legacy =
        Report("\xB1\xA8\xB1\xED", "\xCF\xFA\xCA\xDB", "\xCB\xB5\xC3\xF7", "<A='\xD6\xD0'/>");
    ASSERT_EQ(driver_->SaveReport(&legacy), 1) << ::testing::PrintToString(TakeMessages());
    EXPECT_EQ(legacy.Name, "报表"); // the record holds what was stored
    std::vector<_QVReportXch> reports;
    ASSERT_TRUE(driver_->Reports(reports));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].Name, "报表");
    EXPECT_EQ(reports[0].Caption, "销售");
    EXPECT_EQ(reports[0].Description, "说明");
    EXPECT_EQ(reports[0].ReportStruct, "<A='中'/>");
    // The checked save compares a legacy loaded text as the text it stands for.
    legacy.ReportStruct = "new";
    EXPECT_EQ(driver_->SaveReportChecked(&legacy, As(legacy, "<A='\xD6\xD0'/>")), 1);

    const struct {
        _QVReportXch report;
        const char* message;
    } refused[] = {
        {Report("\xFF\xFE", "", "", ""), "报表名称不是有效的 UTF-8 或 GB18030 文本"},
        {Report("a", "", "", "\x81"), "报表内容不是有效的 UTF-8 或 GB18030 文本"},
        {Report(std::string("a\0b", 3), "", "", ""), "报表名称中不能有空字符"},
        {Report(std::string("a\0", 2) + std::string(100000, 'x'), "", "", ""), "报表名称中不能有空字符"},
        {Report("a", std::string("c\0", 2), "", ""), "报表标题中不能有空字符"},
        {Report("a", "", std::string("\0d", 2), ""), "报表说明中不能有空字符"},
        {Report("一二三四五六七八九十一", "", "", ""),
         "报表名称太长：最多 20 个字节（一个汉字算两个），现在是 22 个"},
        {Report(std::string(21, 'n'), "", "", ""), "现在是 21 个"},
    };
    for (const auto& c : refused) {
        _QVReportXch r = c.report;
        EXPECT_EQ(driver_->SaveReport(&r), 0);
        EXPECT_EQ(r.ID, -1);
        r.ID = -1;
        EXPECT_EQ(driver_->SaveReportChecked(&r, As(r, "")), 0);
        const std::vector<std::string> messages = TakeMessages();
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_NE(messages[0].find(c.message), std::string::npos) << messages[0];
    }
    EXPECT_EQ(Value("SELECT COUNT(*) FROM tvqa_report"), "1");
    // The limit counts legacy units: ten Chinese characters or twenty letters fit.
    EXPECT_GT(Save("一二三四五六七八九十"), 0);
    EXPECT_GT(Save(std::string(20, 'n')), 0);

    // A data source named in GB2312 is found under its UTF-8 name; bad bytes are refused.
    Sql("CREATE TABLE 客户 (名称 varchar(20))");
    _QVObjectXch object;
    object.Type = 1;
    object.Name = "\xBF\xCD\xBB\xA7";
    std::vector<_QVFieldXch> fields;
    ASSERT_TRUE(driver_->Fields(object, fields)) << ::testing::PrintToString(TakeMessages());
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].Name, "名称");
    object.Name = "\xFF";
    EXPECT_FALSE(driver_->Fields(object, fields));
    EXPECT_EQ(driver_->GetRecordSet(&object), nullptr);
    EXPECT_EQ(TakeMessages(), (std::vector<std::string>(2, "数据源不是有效的 UTF-8 或 GB18030 文本")));
}

TEST_P(CatalogueSafetyTest, TablesWhoseNamesHoldADotAreDataSources) {
    if (!Pg())
        GTEST_SKIP() << (Odbc() ? "through ODBC the generic listing names tables without their schemas"
                                : "schemas are PostgreSQL's");
    Sql("CREATE SCHEMA s");
    Sql("CREATE SCHEMA \"odd.schema\"");
    Sql("CREATE TABLE s.\"a.b\" (x integer)");
    Sql("INSERT INTO s.\"a.b\" VALUES (1), (2)");
    Sql("CREATE TABLE \"c.d\" (y integer)");
    Sql("CREATE TABLE s.plain (z integer)");
    Sql("CREATE TABLE \"odd.schema\".t (w integer)");
    Sql("CREATE TABLE \"\"\"q\" (v integer)");         // starts with a quote
    Sql("CREATE TABLE \"odd 'name\"\"\" (u integer)"); // holds one, further on
    Sql("CREATE TABLE items (i integer)");
    std::vector<_QVObjectXch> objects(20);
    int n = 0;
    ASSERT_EQ(driver_->EnumObject(objects.data(), 20, 0, &n), 1) << ::testing::PrintToString(TakeMessages());
    std::set<std::string> names;
    for (int i = 0; i < n; ++i)
        if (objects[static_cast<size_t>(i)].Type == 1)
            names.insert(objects[static_cast<size_t>(i)].Name);
    // Plain names stay plain; a name that needs it is listed in SQL-quoted form.
    for (const char* listed :
         {"\"s\".\"a.b\"", "\"c.d\"", "s.plain", "\"odd.schema\".\"t\"", "\"\"\"q\"", "odd 'name\"", "items"})
        EXPECT_EQ(names.count(listed), 1u) << listed << " in " << ::testing::PrintToString(names);

    const struct {
        const char* name;
        const char* field;
    } sources[] = {{"\"s\".\"a.b\"", "x"},        {"\"c.d\"", "y"},   {"s.plain", "z"},     {"S.PLAIN", "z"},
                   {"\"odd.schema\".\"t\"", "w"}, {"\"\"\"q\"", "v"}, {"odd 'name\"", "u"}, {"items", "i"}};
    for (const auto& s : sources) {
        _QVObjectXch object;
        object.Type = 1;
        object.Name = s.name;
        std::vector<_QVFieldXch> fields;
        ASSERT_TRUE(driver_->Fields(object, fields)) << s.name << ::testing::PrintToString(TakeMessages());
        ASSERT_EQ(fields.size(), 1u) << s.name;
        EXPECT_EQ(fields[0].Name, s.field);
    }
    _QVObjectXch dotted;
    dotted.Type = 1;
    dotted.Name = "\"s\".\"a.b\"";
    RowSource* rows = driver_->GetRecordSet(&dotted);
    ASSERT_NE(rows, nullptr) << ::testing::PrintToString(TakeMessages());
    int count = 0;
    for (bool more = rows->First(); more && !rows->Eof(); more = rows->Next())
        ++count;
    EXPECT_EQ(count, 2);
    // The plain reading of a dotted name is no table: schema "s", table "a" does not exist.
    dotted.Name = "s.a.b";
    EXPECT_EQ(driver_->GetRecordSet(&dotted), nullptr);
    EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"不存在指定表\"s.a.b\""}));
}

TEST_P(CatalogueSafetyTest, AHeldLockIsReportedWithItsReasonAndLosesNothing) {
    if (OnServer())
        GTEST_SKIP() << "a file lock is SQLite's";
    Save("kept", "text");
    QSqlQuery lock(Other());
    ASSERT_TRUE(lock.exec("BEGIN EXCLUSIVE"));
    // Listing either still reads (a journal that lets readers in) or fails with the reason; it
    // never comes back as an empty catalogue without a word.
    int n = -1;
    if (driver_->EnumReport(nullptr, 0, -1, &n) == 1)
        EXPECT_EQ(n, 1);
    else
        EXPECT_TRUE(Contains(TakeMessages(), "locked"));
    _QVReportXch r = Report("new", "", "", "");
    EXPECT_EQ(driver_->SaveReport(&r), 0);
    EXPECT_EQ(r.ID, -1);
    EXPECT_TRUE(Contains(TakeMessages(), "locked"));
    _QVReportXch old = Report("kept", "", "", "changed");
    old.ID = 1;
    EXPECT_EQ(driver_->SaveReportChecked(&old, As(old, "text")), 0);
    EXPECT_TRUE(Contains(TakeMessages(), "locked"));
    ASSERT_TRUE(lock.exec("COMMIT"));

    // Once the lock is gone, everything is there and saves go through.
    EXPECT_EQ(driver_->SaveReportChecked(&old, As(old, "text")), 1);
    EXPECT_EQ(driver_->SaveReport(&r), 1);
    std::vector<_QVReportXch> reports;
    ASSERT_TRUE(driver_->Reports(reports));
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_P(CatalogueSafetyTest, ALostConnectionIsFoundAgainForReadsButNeverRepeatsAWrite) {
    if (!OnServer())
        GTEST_SKIP() << "a server connection is PostgreSQL's";
    Save("kept", "text");
    std::vector<_QVReportXch> reports;
    ASSERT_TRUE(driver_->Reports(reports)); // the listing leaves its connection open
    ASSERT_TRUE(RestartServer());
    // Reads connect again once: the list, the objects and the fields come back as they were.
    ASSERT_TRUE(driver_->Reports(reports)) << ::testing::PrintToString(TakeMessages());
    EXPECT_EQ(reports.size(), 1u);
    // The driver's connection cut again (as a restart does, but at once) before each call.
    const std::string cutDriver = "SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE "
                                  "datname = current_database() AND pid <> pg_backend_pid()";
    // Through ODBC the cut finds no connection of the driver's open at this point: there the calls
    // are checked to succeed all the same.
    const std::string cut = Value(cutDriver);
    if (Pg())
        EXPECT_EQ(cut, "1");
    int n = 0;
    EXPECT_EQ(driver_->EnumObject(nullptr, 0, -1, &n), 1) << ::testing::PrintToString(TakeMessages());
    const std::string cutAgain = Value(cutDriver);
    if (Pg())
        EXPECT_EQ(cutAgain, "1");
    EXPECT_EQ(Save("after"), 2); // the save's own lookup finds the connection again
    EXPECT_TRUE(TakeMessages().empty());

    // A connection cut in the middle of a write: the message says what is known, and the write
    // is sent once (the trigger counts each time it is reached, outside any transaction).
    Sql("CREATE SEQUENCE cuts");
    Sql("CREATE FUNCTION cut() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN PERFORM nextval('cuts'); "
        "PERFORM pg_terminate_backend(pg_backend_pid()); RETURN OLD; END $$");
    Sql("CREATE TRIGGER cut BEFORE UPDATE OR DELETE ON tvqa_report FOR EACH ROW EXECUTE FUNCTION cut()");
    _QVReportXch report = Report("kept", "", "", "new text");
    report.ID = 1;
    EXPECT_EQ(driver_->SaveReport(&report), 0);
    EXPECT_TRUE(Contains(TakeMessages(), "与数据库的连接已经中断，不能确定报表是否已经保存"));
    EXPECT_EQ(driver_->SaveReportChecked(&report, As(report, "text")), 0);
    EXPECT_TRUE(Contains(TakeMessages(), "与数据库的连接已经中断，报表没有保存"));
    EXPECT_EQ(driver_->DeleteReport(&report), 0);
    EXPECT_TRUE(Contains(TakeMessages(), "与数据库的连接已经中断，不能确定报表是否已经删除"));
    EXPECT_EQ(Value("SELECT last_value FROM cuts"), "3");
    Sql("DROP TRIGGER cut ON tvqa_report");
    EXPECT_EQ(Stored(1), "text");
    EXPECT_EQ(driver_->SaveReportChecked(&report, As(report, "text")), 1);
    EXPECT_EQ(Stored(1), "new text");
    EXPECT_TRUE(TakeMessages().empty());
}

// The connection dialog says in one line where a typed password goes; another user's settings
// file takes none, and the connection stays as it was.
TEST(CatalogueSettingsTest, APasswordIsKeptForTheUserAloneOrRefusedWithTheReason) {
    TempDir dir;
    const std::string before = SqliteConnection(dir.File("a.db"));
    ScopedConfig config(dir, before);
    chmod(config.Path().c_str(), 0644);
    DriverCopy driver(dir.Path());
    ASSERT_TRUE(driver.Loaded());
    AnsweringUi ui;
    std::string note;
    ui.onModal = [&](QDialog& dialog) {
        auto* kind = dialog.findChild<QComboBox*>("cbKind");
        auto* label = dialog.findChild<QLabel*>("lbPasswordNote");
        EXPECT_TRUE(kind && label);
        if (!kind || !label)
            return static_cast<int>(QDialog::Rejected);
        kind->setCurrentIndex(kind->findData("QPSQL"));
        EXPECT_FALSE(label->isVisibleTo(&dialog)); // no password, nothing to say
        dialog.findChild<QLineEdit*>("edDatabase")->setText("reports");
        dialog.findChild<QLineEdit*>("edPassword")->setText("secret");
        EXPECT_TRUE(label->isVisibleTo(&dialog));
        note = label->text().toStdString();
        if (const char* shots = std::getenv("QV_SHOT_DIR"))
            dialog.grab().save(QString::fromUtf8(shots) + "/FrmDataLink-password.png");
        dialog.findChild<QPushButton*>("btOk")->click();
        return dialog.result();
    };
    ASSERT_EQ(driver.Initialize(nullptr), 1) << ::testing::PrintToString(TakeMessages());
    EXPECT_EQ(note, "密码保存在 Option.ini 中，该文件将只允许您本人读写。");
    struct stat st;
    ASSERT_EQ(stat(config.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give the settings file to another user";
    IniFile(config.Path()).WriteString("Setting", "ConnectionString", before);
    ASSERT_EQ(chown(config.Path().c_str(), 65534, 65534), 0); // nobody
    DriverCopy second(dir.Path());                            // a new start, on the string in the file
    ErrorChannel::clear();
    EXPECT_EQ(second.Initialize(nullptr), 0);
    EXPECT_EQ(note, "Option.ini 属于其他用户，不能在其中保存密码。");
    const std::vector<std::string> messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("属于其他用户，不能在其中保存含密码的连接字符串"), std::string::npos)
        << messages[0];
    EXPECT_EQ(IniFile(config.Path()).ReadString("Setting", "ConnectionString", ""), before);
    // The catalogue still works on the connection it had.
    _QVReportXch r = Report("r", "", "", "");
    EXPECT_EQ(second.SaveReport(&r), 1) << ::testing::PrintToString(TakeMessages());
    EXPECT_EQ(r.ID, 1);
}

// A folder made unwritable for the test, in a way that holds for root: the folder mounted
// read-only at a second place (a read-only bind mount), else the folder marked immutable
// (chattr +i). Why neither could be made, when so.
class ReadOnlyPlace {
public:
    ReadOnlyPlace(const std::string& folder, const std::string& mountPoint) {
        if (mount(folder.c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) == 0) {
            mounted_ = mountPoint;
            if (mount(nullptr, mountPoint.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0) {
                path_ = mountPoint;
                return;
            }
        }
        why_ = std::string("read-only bind mount: ") + strerror(errno);
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            if (ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0) {
                immutable_ = folder;
                path_ = folder;
            }
        }
        if (path_.empty())
            why_ += std::string("; chattr +i: ") + strerror(errno);
        if (fd >= 0)
            close(fd);
    }
    ~ReadOnlyPlace() {
        if (!mounted_.empty())
            umount2(mounted_.c_str(), MNT_DETACH);
        if (!immutable_.empty()) {
            const int fd = open(immutable_.c_str(), O_RDONLY | O_DIRECTORY);
            int flags = 0;
            if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0)
                close(fd);
        }
    }
    ReadOnlyPlace(const ReadOnlyPlace&) = delete;
    ReadOnlyPlace& operator=(const ReadOnlyPlace&) = delete;

    // The unwritable folder; empty when none could be made.
    const std::string& Path() const { return path_; }
    const std::string& Why() const { return why_; }

private:
    std::string path_, mounted_, immutable_, why_;
};

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A catalogue copied, in write-ahead-log mode, into a folder that refuses writes (an archive, a
// shared mount) lists its reports and previews their data; a save fails with the database's
// message, and the file stays as it was, with no journal or shared memory made beside it.
TEST(ReadOnlyCatalogue, ListsAndPreviewsButSavingFailsWithTheDatabasesMessage) {
    TempDir dir;
    const std::string made = dir.File("made.db");
    {
        ScopedConfig config(dir, SqliteConnection(made));
        DriverCopy driver(dir.Path());
        ASSERT_TRUE(driver.Loaded());
        _QVReportXch report;
        report.Name = "存档";
        report.ReportStruct = "text";
        ASSERT_EQ(driver.SaveReport(&report), 1) << ::testing::PrintToString(TakeMessages());
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "readonly-setup");
        db.setDatabaseName(QString::fromStdString(made));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("CREATE TABLE sales (name TEXT)"));
        ASSERT_TRUE(q.exec("INSERT INTO sales VALUES ('一'), ('二')"));
        ASSERT_TRUE(q.exec("PRAGMA journal_mode") && q.next());
        EXPECT_EQ(q.value(0).toString(), "wal");
        ASSERT_TRUE(q.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("readonly-setup");
    ASSERT_EQ(mkdir(dir.File("archive").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.File("mount").c_str(), 0755), 0);
    std::filesystem::copy_file(made, dir.File("archive/reports.db"));
    const std::string stored = FileBytes(dir.File("archive/reports.db"));

    ReadOnlyPlace place(dir.File("archive"), dir.File("mount"));
    if (place.Path().empty())
        GTEST_SKIP() << "no way to make a folder unwritable here: " << place.Why();
    const std::string file = place.Path() + "/reports.db";
    ScopedConfig config(dir, SqliteConnection(file));
    DriverCopy driver(dir.Path());
    ASSERT_TRUE(driver.Loaded());
    ErrorChannel::clear();

    std::vector<_QVReportXch> reports;
    ASSERT_TRUE(driver.Reports(reports)) << ::testing::PrintToString(TakeMessages());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].Name, "存档");
    for (const auto& [type, name] :
         {std::pair<int, const char*>{1, "sales"}, {3, "SELECT name FROM sales"}}) {
        _QVObjectXch object;
        object.Type = type;
        object.Name = name;
        RowSource* rows = driver.GetRecordSet(&object);
        ASSERT_NE(rows, nullptr) << ::testing::PrintToString(TakeMessages());
        std::vector<std::string> names;
        for (rows->First(); !rows->Eof(); rows->Next()) {
            Variant v;
            ASSERT_TRUE(rows->Value(0, v));
            names.push_back(v.asString());
        }
        EXPECT_EQ(names, (std::vector<std::string>{"一", "二"}));
    }

    _QVReportXch changed = reports[0];
    changed.ReportStruct = "changed";
    EXPECT_EQ(driver.SaveReport(&changed), 0);
    EXPECT_EQ(driver.SaveReportChecked(&changed, &reports[0]), 0);
    _QVReportXch fresh;
    fresh.Name = "新";
    EXPECT_EQ(driver.SaveReport(&fresh), 0);
    const std::vector<std::string> messages = TakeMessages();
    ASSERT_EQ(messages.size(), 3u);
    for (const std::string& m : messages)
        EXPECT_NE(m.find("readonly database"), std::string::npos) << m;
    EXPECT_EQ(FileBytes(file), stored);
    EXPECT_FALSE(std::filesystem::exists(file + "-wal"));
    EXPECT_FALSE(std::filesystem::exists(file + "-shm"));
}

// What another process, Python's SQLite, prints for the query on the file (its last line), or
// "<failed>".
std::string OtherProcessReads(const std::string& file, const std::string& sql) {
    const std::string command = "python3 -c 'import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
                                "print(c.execute(sys.argv[2]).fetchall()); c.close()' '" +
                                file + "' \"" + sql + "\" 2>&1";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, p))
            out = buffer;
        if (::pclose(p) != 0)
            return "<failed> " + out;
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// The POSIX locks this process holds on the file, as the kernel lists them for every process.
int LocksHeld(const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return -1;
    char inode[64];
    std::snprintf(inode, sizeof inode, ":%lu ", static_cast<unsigned long>(st.st_ino));
    const std::string pid = " " + std::to_string(::getpid()) + " ";
    std::ifstream locks("/proc/locks");
    int held = 0;
    for (std::string line; std::getline(locks, line);)
        if (line.find("POSIX") != std::string::npos && line.find(pid) != std::string::npos &&
            line.find(inode) != std::string::npos)
            ++held;
    return held;
}

// The catalogue's file is opened by SQLite alone: a data load on the same file (the report
// connection's check of the path) leaves the locks SQLite holds in place, so another process
// that reads and closes the file does not take itself for the last one and delete the
// write-ahead log this program still writes into; every save it reported is in the file.
TEST_P(CatalogueSafetyTest, SavesAfterADataLoadReachTheFileForOtherProcesses) {
    if (OnServer())
        GTEST_SKIP() << "the file's locks are SQLite's";
    const std::string file = dir_.File("reports.db");
    const int first = Save("甲", "first");
    Sql("CREATE TABLE items (x)");
    Sql("INSERT INTO items VALUES (1)");
    _QVObjectXch object;
    object.Type = 3;
    object.Name = "SELECT x FROM items";
    RowSource* rows = driver_->GetRecordSet(&object);
    ASSERT_NE(rows, nullptr) << ::testing::PrintToString(TakeMessages());
    ASSERT_TRUE(rows->First());
    EXPECT_GT(LocksHeld(file), 0);
    EXPECT_EQ(OtherProcessReads(file, "SELECT count(*) FROM tvqa_report"), "[(1,)]");
    EXPECT_GT(LocksHeld(file), 0);
    const int second = Save("乙", "second");
    for (const auto& [id, text] : {std::pair{first, "first"}, std::pair{second, "second"}})
        EXPECT_EQ(OtherProcessReads(file, "SELECT ReportStruct FROM tvqa_report WHERE Report_ID = " +
                                              std::to_string(id)),
                  std::string("[('") + text + "',)]");
    EXPECT_EQ(Stored(second), "second");
}

// A program (this test's program run again) saves, loads data from its catalogue, lets another
// process read the file, saves again, and is killed (-9) at once: every save it reported is in
// the file for a process that opens it afterwards.
TEST_P(CatalogueSafetyTest, EverySaveReportedIsInTheFileAfterTheProgramIsKilled) {
    if (OnServer())
        GTEST_SKIP() << "the file's locks are SQLite's";
    const std::string file = dir_.File("killed.db");
    const std::string command = "QV_KILLED_PROGRAM_CATALOGUE='" + file + "' /proc/" +
                                std::to_string(::getpid()) +
                                "/exe --gtest_filter=CatalogueKilledProgram.* 2>&1";
    std::string out;
    int status = -1;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, p))
            out += buffer;
        status = ::pclose(p);
    }
    ASSERT_NE(out.find("saved 2"), std::string::npos) << out;
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGKILL)) << status;
    EXPECT_EQ(OtherProcessReads(file, "SELECT ReportStruct FROM tvqa_report ORDER BY Report_ID"),
              "[('killed 1',), ('killed 2',)]");
}

INSTANTIATE_TEST_SUITE_P(Backends, CatalogueSafetyTest, ::testing::Values("sqlite", "pg", "odbc"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

// The program the test above kills: run only by it, on the catalogue it names.
TEST(CatalogueKilledProgram, SavesLoadsAndIsKilled) {
    const char* catalogue = std::getenv("QV_KILLED_PROGRAM_CATALOGUE");
    if (!catalogue)
        GTEST_SKIP() << "run by CatalogueSafetyTest.EverySaveReportedIsInTheFileAfterTheProgramIsKilled";
    TempDir dir;
    ScopedConfig config(dir, SqliteConnection(catalogue));
    DriverCopy driver(dir.Path());
    ASSERT_TRUE(driver.Loaded());
    _QVReportXch first = Report("被杀一", "", "", "killed 1");
    ASSERT_EQ(driver.SaveReport(&first), 1);
    _QVObjectXch object;
    object.Type = 3;
    object.Name = "SELECT count(*) FROM tvqa_report";
    RowSource* rows = driver.GetRecordSet(&object);
    ASSERT_NE(rows, nullptr);
    ASSERT_TRUE(rows->First());
    ASSERT_EQ(OtherProcessReads(catalogue, "SELECT count(*) FROM tvqa_report"), "[(1,)]");
    _QVReportXch second = Report("被杀二", "", "", "killed 2");
    ASSERT_EQ(driver.SaveReport(&second), 1);
    std::printf("saved 2\n");
    std::fflush(stdout);
    ::raise(SIGKILL);
}

} // namespace
