// Connecting: the messages for a missing or bad connection string and an unreachable server,
// the connection dialog (password masked and never shown), Option.ini, and the table picker.
#include "driver/tests/DriverTestKit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace drivertest;

// Every data export once, each expected to fail; the messages and their sources.
std::vector<std::pair<std::string, std::string>> FailEveryDataExport(DriverCopy& driver) {
    // Calls six exports in a fixed order (SaveReport, DeleteReport, EnumReport, EnumObject,
    // EnumField, GetRecordSet) and expects each to report failure with 0 or nullptr; the caller
    // clears the ErrorChannel first, so the records taken afterwards line up one per call with
    // that order.
    _QVReportXch report;
    _QVObjectXch object;
    // Type 1 is the type the table picker hands back for a picked table or view, so GetRecordSet
    // is asked for a plain table here.
    object.Type = 1;
    object.Name = "items";
    int n = 0;
    EXPECT_EQ(driver.SaveReport(&report), 0);
    EXPECT_EQ(driver.DeleteReport(&report), 0);
    // A null buffer, zero capacity and start -1 is the count query that opens the host's two-call
    // pattern (see DriverCopy::Reports), so no buffer is touched.
    EXPECT_EQ(driver.EnumReport(nullptr, 0, -1, &n), 0);
    EXPECT_EQ(driver.EnumObject(nullptr, 0, -1, &n), 0);
    EXPECT_EQ(driver.EnumField(&object, nullptr, 0, -1, &n), 0);
    EXPECT_EQ(driver.GetRecordSet(&object), nullptr);
    std::vector<std::string> sources;
    // TakeMessages also clears the channel, so a later call in the same test sees only newer
    // records.
    const std::vector<std::string> messages = TakeMessages(&sources);
    std::vector<std::pair<std::string, std::string>> result;
    // Messages and sources are filled from the same records, so both vectors have the same length
    // and index i pairs them.
    for (size_t i = 0; i < messages.size(); ++i)
        result.emplace_back(messages[i], sources[i]);
    return result;
}

// Builds six pairs: five from QuilvaneDesignI for the first five calls and one from QuilvanePrintI
// for GetRecordSet. Expected("") is used elsewhere only for this count and these sources.
std::vector<std::pair<std::string, std::string>> Expected(const std::string& message) {
    std::vector<std::pair<std::string, std::string>> expected(5, {message, "QuilvaneDesignI"});
    expected.emplace_back(message, "QuilvanePrintI");
    return expected;
}

// Finds a widget by object name. A missing widget is recorded as a non-fatal failure that names
// it, and null is returned.
template <class W> W* Child(QDialog& dialog, const char* name) {
    W* widget = dialog.findChild<W*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Column-0 texts of the top-level rows in display order; empty when the dialog has no such list.
std::vector<std::string> Items(QDialog& dialog) {
    std::vector<std::string> items;
    auto* list = dialog.findChild<QTreeWidget*>("lstvTableList");
    for (int i = 0; list && i < list->topLevelItemCount(); ++i)
        items.push_back(list->topLevelItem(i)->text(0).toStdString());
    return items;
}

TEST(ConnectionTest, NoConnectionStringFailsEveryDataExport) {
    TempDir dir;
    // Covers both an empty file and a Setting section whose ConnectionString key is present but
    // empty.
    for (const char* content : {"", "[Setting]\nConnectionString=\n"}) {
        // An empty string makes ScopedConfig write nothing, so the next line writes the file's
        // content itself, replacing what an earlier pass left.
        ScopedConfig config(dir, "");
        std::ofstream(config.Path()) << content;
        DriverCopy driver(dir.Path());
        // Fatal here because the exports are called through these pointers next.
        ASSERT_TRUE(driver.Loaded());
        // Drops anything recorded while loading, so only the six export failures are compared.
        ErrorChannel::clear();
        EXPECT_EQ(FailEveryDataExport(driver), Expected("没有可链接数据库,重新初始化")) << content;
    }
}

// Each export says why the connection failed, as the database gave it, and where it is set; a
// password never shows.
TEST(ConnectionTest, BadConnectionStringsAndUnreachableServers) {
    TempDir dir;
    // The ';' and the quote force the password to be quoted inside the connection string; the
    // check below for "secret" proves no message repeats it.
    const std::string secret = "t0p;secret'pw";
    // A named pipe or a device where the database file should be: refused at once, not waited on.
    ASSERT_EQ(::mkfifo(dir.File("pipe.db").c_str(), 0644), 0);
    // Each pair is a connection string and a fragment that every one of the six messages must
    // contain.
    const std::pair<std::string, std::string> cases[] = {
        {"Driver=NOPE;Database=x", "没有这种数据库驱动：NOPE"},
        {"Driver=QSQLITE", "没有指定数据库文件"},
        {"Driver=QSQLITE;Database=/nonexistent/folder/reports.db", "unable to open database file"},
        {"Driver=QSQLITE;Database=" + dir.File("pipe.db"), "不是普通文件"},
        {"Driver=QSQLITE;Database=/dev/zero", "不是普通文件"},
        {"just some text", "连接字符串没有指定数据库驱动（Driver）"},
        {"Driver=QPSQL;Host=127.0.0.1;Port=" + std::to_string(ClosedPort()) +
             ";Database=reports;User ID=report;Password=\"" + secret + "\"",
         "Connection refused"},
    };
    for (const auto& [text, reason] : cases) {
        ScopedConfig config(dir, text);
        DriverCopy driver(dir.Path());
        ErrorChannel::clear();
        const auto failures = FailEveryDataExport(driver);
        // Fatal, so the loop below never indexes past the six expected entries.
        ASSERT_EQ(failures.size(), Expected("").size()) << text;
        for (size_t i = 0; i < failures.size(); ++i) {
            const std::string& message = failures[i].first;
            EXPECT_EQ(failures[i].second, Expected("")[i].second);
            // rfind with position 0 can only match at the start, so this is a prefix check.
            EXPECT_EQ(message.rfind("不能连接到数据库：", 0), 0u) << message;
            EXPECT_NE(message.find(reason), std::string::npos) << message;
            EXPECT_NE(message.find("“系统 → 初始化驱动程序”"), std::string::npos) << message;
            EXPECT_EQ(message.find("secret"), std::string::npos) << message;
        }
    }
}

// Once SaveReport has connected, rewriting the file with a bad driver does not stop EnumReport
// from reading the saved report.
TEST(ConnectionTest, TheSettingsFileIsReadOnlyWhileThereIsNoString) {
    TempDir dir;
    ScopedConfig config(dir, SqliteConnection(dir.File("a.db")));
    DriverCopy driver(dir.Path());
    _QVReportXch report = Report("a", "", "", "");
    // 1 means success, and this first call opens the connection to a.db.
    ASSERT_EQ(driver.SaveReport(&report), 1);
    IniFile(config.Path()).WriteString("Setting", "ConnectionString", "Driver=NOPE");
    std::vector<_QVReportXch> reports;
    EXPECT_TRUE(driver.Reports(reports));
    EXPECT_EQ(reports.size(), 1u);
}

TEST(ConnectionTest, TheConnectionDialogSetsTheStringKeepsThePasswordHidden) {
    TempDir dir;
    ScopedConfig config(dir, "");
    DriverCopy driver(dir.Path());
    AnsweringUi ui;
    const std::string password = "pa;ss\"word 秘密";
    // The combo items carry driver names as data, hence findData. The closed port makes the test
    // button fail.
    ui.onModal = [&](QDialog& dialog) {
        auto* kind = Child<QComboBox>(dialog, "cbKind");
        kind->setCurrentIndex(kind->findData("QPSQL"));
        Child<QLineEdit>(dialog, "edHost")->setText("127.0.0.1");
        Child<QLineEdit>(dialog, "edPort")->setText(QString::number(ClosedPort()));
        Child<QLineEdit>(dialog, "edDatabase")->setText("报表库");
        Child<QLineEdit>(dialog, "edUser")->setText("report");
        auto* edPassword = Child<QLineEdit>(dialog, "edPassword");
        edPassword->setText(QString::fromStdString(password));
        EXPECT_EQ(edPassword->echoMode(), QLineEdit::Password);
        // The file field belongs to embedded databases and is hidden while a server kind is
        // chosen.
        EXPECT_FALSE(Child<QLineEdit>(dialog, "edFile")->isVisibleTo(&dialog));
        Child<QPushButton>(dialog, "btTest")->click();
        // OK is still accepted after the failed test, so Initialize returns 1 below.
        Child<QPushButton>(dialog, "btOk")->click();
        return dialog.result();
    };
    ASSERT_EQ(driver.Initialize(nullptr), 1);
    // The only message box is the failed test's.
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].rfind("测试连接失败：", 0), 0u) << ui.messages[0];
    // The message must not carry any part of the password.
    EXPECT_EQ(ui.messages[0].find("pa;ss"), std::string::npos);

    struct stat st;
    ASSERT_EQ(stat(config.Path().c_str(), &st), 0);
    // After the password is written, the settings file is left readable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Parsing the saved text back must give the password exactly, with its ';', quote, space and
    // non-ASCII characters.
    const ConnectionString cs =
        ConnectionString::Parse(IniFile(config.Path()).ReadString("Setting", "ConnectionString", ""));
    EXPECT_EQ(cs.Get("Driver"), "QPSQL");
    EXPECT_EQ(cs.Get("Database"), "报表库");
    EXPECT_EQ(cs.Get("Password"), password);

    // The dialog opens on the string's settings; cancelling changes nothing.
    ui.onModal = [&](QDialog& dialog) {
        // The second opening is prefilled from the string saved above.
        EXPECT_EQ(Child<QLineEdit>(dialog, "edUser")->text(), "report");
        EXPECT_EQ(Child<QComboBox>(dialog, "cbKind")->currentData().toString(), "QPSQL");
        return static_cast<int>(QDialog::Rejected);
    };
    // Snapshot taken so the rejected dialog can be shown to have left the key byte-for-byte as it
    // was.
    const std::string before = IniFile(config.Path()).ReadString("Setting", "ConnectionString", "");
    EXPECT_EQ(driver.Initialize(nullptr), 0);
    EXPECT_EQ(IniFile(config.Path()).ReadString("Setting", "ConnectionString", ""), before);

    // An embedded database needs its file; then the catalogue works at once. The dialog fits
    // the fewer rows: no blank band is left above its buttons.
    ui.onModal = [&](QDialog& dialog) {
        auto* kind = Child<QComboBox>(dialog, "cbKind");
        // The dialog is shown and events processed so that the layout gives real geometries before
        // the gap is measured.
        dialog.show();
        QApplication::processEvents();
        auto* report = Child<QWidget>(dialog, "gbReport");
        auto* ok = Child<QPushButton>(dialog, "btOk");
        // The band is the vertical gap between the bottom of gbReport and the top of OK; after
        // switching to the embedded kind it must not grow.
        const auto band = [&] { return ok->geometry().top() - report->geometry().bottom(); };
        const int serverBand = band();
        kind->setCurrentIndex(kind->findData("QSQLITE"));
        QApplication::processEvents();
        EXPECT_LE(band(), serverBand);
        EXPECT_FALSE(Child<QLineEdit>(dialog, "edHost")->isVisibleTo(&dialog));
        // Optional picture for inspection, only when QV_SHOT_DIR is set.
        if (const char* shots = std::getenv("QV_SHOT_DIR"))
            dialog.grab().save(QString::fromUtf8(shots) + "/FrmDataLink-sqlite.png");
        // OK without a file keeps the dialog open (result Rejected) and shows the message checked
        // after Initialize returns.
        Child<QPushButton>(dialog, "btOk")->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        Child<QLineEdit>(dialog, "edFile")->setText(QString::fromStdString(dir.File("报表.db")));
        Child<QPushButton>(dialog, "btOk")->click();
        return dialog.result();
    };
    ASSERT_EQ(driver.Initialize(nullptr), 1);
    EXPECT_EQ(ui.messages.back(), "请指定数据库文件。");
    _QVReportXch report = Report("r", "", "", "");
    // The new SQLite file is usable at once: saving a report needs no further setup and records no
    // errors.
    EXPECT_EQ(driver.SaveReport(&report), 1);
    EXPECT_TRUE(TakeMessages().empty());
}

// The report connection is shown (its password masked) and set where the catalogue is chosen;
// moving the catalogue to another database clears one set for the old database, and says so,
// so that report SQL does not go on to a database the catalogue has left.
TEST(ConnectionTest, TheConnectionDialogShowsSetsAndClearsTheReportConnection) {
    TempDir dir;
    // pg and reader differ only in user and password, so the report string points at the
    // catalogue's server database.
    ConnectionString pg;
    pg.Set("Driver", "QPSQL");
    pg.Set("Host", "127.0.0.1");
    pg.Set("Port", std::to_string(ClosedPort()));
    pg.Set("Database", "reports");
    pg.Set("User ID", "owner");
    ConnectionString reader = pg;
    reader.Set("User ID", "reader");
    reader.Set("Password", "s3cret;pw");
    ScopedConfig config(dir, pg.ToString());
    IniFile(config.Path()).WriteString(kIniSettingSection, "ReportConnectionString", reader.ToString());
    // Prepared through a Qt connection with its own name, so it does not share a connection with
    // the driver. The block ends before removeDatabase so no QSqlDatabase copy is still alive when
    // the name is removed.
    const std::string data = dir.File("data.db");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "report-link-setup");
        db.setDatabaseName(QString::fromStdString(data));
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(QSqlQuery(db).exec("CREATE TABLE items (id integer)"));
        db.close();
    }
    QSqlDatabase::removeDatabase("report-link-setup");
    DriverCopy driver(dir.Path());
    AnsweringUi ui;
    // Rereads the file on each call, so each check sees what the last Initialize wrote.
    auto report = [&] { return IniFile(config.Path()).ReadString("Setting", "ReportConnectionString", ""); };

    // Shown masked; the catalogue moved to an SQLite file: cleared, and the dialog says so.
    ui.onModal = [&](QDialog& dialog) {
        auto* edReport = Child<QLineEdit>(dialog, "edReport");
        auto* note = Child<QLabel>(dialog, "lbReportNote");
        // The report string is shown with its user but without the password.
        EXPECT_NE(edReport->text().toStdString().find("User ID=reader"), std::string::npos);
        EXPECT_EQ(edReport->text().toStdString().find("s3cret"), std::string::npos);
        EXPECT_FALSE(note->isVisibleTo(&dialog));
        auto* kind = Child<QComboBox>(dialog, "cbKind");
        // Moving the catalogue to a file must empty the report field at once and show the note.
        kind->setCurrentIndex(kind->findData("QSQLITE"));
        Child<QLineEdit>(dialog, "edFile")->setText(QString::fromStdString(data));
        EXPECT_TRUE(edReport->text().isEmpty());
        EXPECT_TRUE(note->isVisibleTo(&dialog));
        EXPECT_NE(note->text().toStdString().find("将被清除"), std::string::npos);
        EXPECT_EQ(note->text().toStdString().find("s3cret"), std::string::npos);
        if (const char* shots = std::getenv("QV_SHOT_DIR"))
            dialog.grab().save(QString::fromUtf8(shots) + "/FrmDataLink-report-cleared.png");
        Child<QPushButton>(dialog, "btOk")->click();
        return dialog.result();
    };
    ASSERT_EQ(driver.Initialize(nullptr), 1);
    EXPECT_EQ(report(), "");
    IniFile ini(config.Path());
    // The key is removed outright, not left holding an empty value.
    EXPECT_FALSE(ini.ValueExists("Setting", "ReportConnectionString"));
    // Report SQL now reads the new catalogue's database.
    _QVObjectXch object;
    // Type 3 is SQL text. With no report connection it runs against the catalogue's new file,
    // where items exists; on failure the recorded messages are printed.
    object.Type = 3;
    object.Name = "SELECT id FROM items";
    EXPECT_NE(driver.GetRecordSet(&object), nullptr) << ::testing::PrintToString(TakeMessages());

    // Set through a dialog of its own; kept while the catalogue stays on its database.
    const std::string other = SqliteConnection(dir.File("other.db"));
    // One handler serves both dialogs, told apart by object name: btReportSet on the outer dialog
    // opens FrmReportDataLink through the same ExecModal.
    ui.onModal = [&](QDialog& dialog) {
        if (dialog.objectName() == "FrmReportDataLink") {
            // Tried as a load opens it: read-only, so a file that is not there is not made.
            Child<QLineEdit>(dialog, "edFile")->setText(QString::fromStdString(dir.File("other.db")));
            Child<QPushButton>(dialog, "btTest")->click();
            EXPECT_EQ(ui.messages.back().rfind("测试连接失败：", 0), 0u) << ui.messages.back();
            EXPECT_FALSE(std::filesystem::exists(dir.File("other.db")));
            // OK is accepted even though the test failed, and the outer field then shows the
            // string.
            Child<QPushButton>(dialog, "btOk")->click();
            return dialog.result();
        }
        Child<QPushButton>(dialog, "btReportSet")->click();
        EXPECT_EQ(Child<QLineEdit>(dialog, "edReport")->text().toStdString(), other);
        Child<QPushButton>(dialog, "btOk")->click();
        return dialog.result();
    };
    ASSERT_EQ(driver.Initialize(nullptr), 1);
    EXPECT_EQ(report(), other);
    // A load says which connection failed.
    EXPECT_EQ(driver.GetRecordSet(&object), nullptr);
    const std::vector<std::string> failed = TakeMessages();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].rfind("不能连接到报表SQL的连接所指的数据库：", 0), 0u) << failed[0];
    ui.onModal = [&](QDialog& dialog) {
        EXPECT_EQ(Child<QLineEdit>(dialog, "edReport")->text().toStdString(), other);
        // The note stays hidden because the catalogue has not moved since the report connection
        // was set.
        EXPECT_FALSE(Child<QLabel>(dialog, "lbReportNote")->isVisibleTo(&dialog));
        Child<QPushButton>(dialog, "btOk")->click();
        return dialog.result();
    };
    ASSERT_EQ(driver.Initialize(nullptr), 1);
    EXPECT_EQ(report(), other);

    // Cleared by hand: gone once confirmed, unchanged when cancelled.
    ui.onModal = [&](QDialog& dialog) {
        // Clearing only empties the field; the file changes only if the dialog is accepted.
        Child<QPushButton>(dialog, "btReportClear")->click();
        EXPECT_TRUE(Child<QLineEdit>(dialog, "edReport")->text().isEmpty());
        return static_cast<int>(QDialog::Rejected);
    };
    EXPECT_EQ(driver.Initialize(nullptr), 0);
    EXPECT_EQ(report(), other);
    ui.onModal = [&](QDialog& dialog) {
        Child<QPushButton>(dialog, "btReportClear")->click();
        Child<QPushButton>(dialog, "btOk")->click();
        return dialog.result();
    };
    ASSERT_EQ(driver.Initialize(nullptr), 1);
    EXPECT_EQ(report(), "");
    // Nothing in the whole sequence left an error record behind.
    EXPECT_TRUE(TakeMessages().empty());
}

TEST(ConnectionTest, ASettingsFileThatCannotBeWrittenIsReportedNotThrown) {
    TempDir dir;
    // Set directly, without ScopedConfig: a path under /dev/null cannot be created, since
    // /dev/null is not a directory.
    setenv("QUILVANE_CONFIG", "/dev/null/quilvane/Option.ini", 1);
    DriverCopy driver(dir.Path());
    AnsweringUi ui;
    ui.onModal = [&](QDialog& dialog) {
        // Only the file field is filled before OK; no kind is chosen.
        Child<QLineEdit>(dialog, "edFile")->setText(QString::fromStdString(dir.File("a.db")));
        Child<QPushButton>(dialog, "btOk")->click();
        return dialog.result();
    };
    ErrorChannel::clear();
    // 0 because saving failed, although the dialog was accepted.
    EXPECT_EQ(driver.Initialize(nullptr), 0);
    std::vector<std::string> sources;
    const std::vector<std::string> messages = TakeMessages(&sources);
    // Unset before the fatal check below, so a failure there cannot leave the setting to later
    // tests.
    unsetenv("QUILVANE_CONFIG");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("/dev/null/quilvane/Option.ini"), std::string::npos) << messages[0];
    EXPECT_EQ(sources[0], "QuilvaneDesignI");
    // The confirmed string is in use all the same.
    _QVReportXch report = Report("r", "", "", "");
    EXPECT_EQ(driver.SaveReport(&report), 1);
}

// Each test gets a catalogue in data.db plus two tables and a view. Members are destroyed in
// reverse order, so the folder goes after the driver copy and the config.
class TablePickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The config comes first because the driver reads the settings file.
        config_ = std::make_unique<ScopedConfig>(dir_, SqliteConnection(dir_.File("data.db")));
        driver_ = std::make_unique<DriverCopy>(dir_.Path());
        _QVReportXch report = Report("r", "", "", "");
        // Saving a report makes the driver connect to data.db before the tables are added.
        ASSERT_EQ(driver_->SaveReport(&report), 1);
        // A separate named connection adds t_b before t_a, so the list order checked later comes
        // from sorting rather than creation order.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "picker-setup");
        db.setDatabaseName(QString::fromStdString(dir_.File("data.db")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        for (const char* sql : {"CREATE TABLE t_b (a integer)", "CREATE TABLE t_a (a integer)",
                                "CREATE VIEW v_a AS SELECT a FROM t_a"})
            ASSERT_TRUE(q.exec(sql));
        // Clears what SetUp recorded, so tests see only their own messages.
        ErrorChannel::clear();
    }
    void TearDown() override {
        // The false argument fetches the connection without opening it. The QSqlDatabase from
        // SetUp is already gone, so removal finds no copy in use.
        QSqlDatabase::database("picker-setup", false).close();
        QSqlDatabase::removeDatabase("picker-setup");
    }
    TempDir dir_;
    std::unique_ptr<ScopedConfig> config_;
    std::unique_ptr<DriverCopy> driver_;
    AnsweringUi ui_;
};

TEST_F(TablePickerTest, ListsTablesViewsAndSystemTablesAndPicksOne) {
    _QVObjectXch object;
    ui_.onModal = [&](QDialog& dialog) {
        const std::vector<std::string> all = Items(dialog);
        // Three user objects plus at least one system table.
        EXPECT_GE(all.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 3),
                  (std::vector<std::string>{"t_a", "t_b", "v_a"}));
        // tvqa_report must not be listed.
        EXPECT_EQ(std::count(all.begin(), all.end(), "tvqa_report"), 0);
        // The first click drops t_a and t_b and keeps the view and the system tables; the second
        // click restores the full list.
        Child<QCheckBox>(dialog, "tablechecek")->click();
        EXPECT_EQ(Items(dialog), std::vector<std::string>(all.begin() + 2, all.end()));
        Child<QCheckBox>(dialog, "tablechecek")->click();
        EXPECT_EQ(Items(dialog), all);

        // OK with nothing selected beeps and stays open.
        Child<QPushButton>(dialog, "btnOk")->click();
        EXPECT_EQ(ui_.beeps, 1);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        auto* list = Child<QTreeWidget>(dialog, "lstvTableList");
        // Row 2 is v_a after sorting.
        list->setCurrentItem(list->topLevelItem(2));
        Child<QPushButton>(dialog, "btnOk")->click();
        return dialog.result();
    };
    ASSERT_EQ(driver_->SelectObject(&object), 1);
    EXPECT_EQ(object.Name, "v_a");
    // A picked view comes back with Type 1, like a table.
    EXPECT_EQ(object.Type, 1);

    // It opens on the view with the view selected.
    ui_.onModal = [&](QDialog& dialog) {
        EXPECT_EQ(Child<QTabWidget>(dialog, "PageControl")->currentWidget()->objectName(), "tbsTables");
        EXPECT_EQ(Child<QTreeWidget>(dialog, "lstvTableList")->currentItem()->text(0), "v_a");
        return static_cast<int>(QDialog::Rejected);
    };
    // The Name is still v_a, so the picker opens on the tables page despite Type 2.
    object.Type = 2;
    EXPECT_EQ(driver_->SelectObject(&object), 0);
    // Cancelling returns 0 and leaves the object untouched.
    EXPECT_EQ(object.Type, 2); // cancelled: unchanged
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(TablePickerTest, SqlTextOpensOnTheSqlPageAndComesBackUnchanged) {
    _QVObjectXch object;
    object.Type = 3;
    // The quoted alias, the comment and the stray quote check that the text passes through without
    // being parsed or re-quoted.
    object.Name = "SELECT a AS \"金额\" FROM t_a -- 'x'";
    ui_.onModal = [&](QDialog& dialog) {
        EXPECT_EQ(Child<QTabWidget>(dialog, "PageControl")->currentWidget()->objectName(), "tbsSQL");
        EXPECT_EQ(Child<QPlainTextEdit>(dialog, "edtSQL")->toPlainText().toStdString(), object.Name);
        Child<QPushButton>(dialog, "btnOk")->click();
        return dialog.result();
    };
    const std::string name = object.Name;
    ASSERT_EQ(driver_->SelectObject(&object), 1);
    EXPECT_EQ(object.Type, 3);
    // OK on the SQL page returns the same type and text.
    EXPECT_EQ(object.Name, name);
}

TEST(TablePickerNoConnectionTest, AsksForAConnectionFirst) {
    TempDir dir;
    ScopedConfig config(dir, "");
    DriverCopy driver(dir.Path());
    AnsweringUi ui;
    std::vector<std::string> shown;
    // Every dialog is rejected. The connection dialog comes first; the table list then opens
    // anyway, with viewcheck disabled and no rows.
    ui.onModal = [&](QDialog& dialog) {
        shown.push_back(dialog.objectName().toStdString());
        if (dialog.objectName() == "FrmTableList") {
            EXPECT_FALSE(Child<QCheckBox>(dialog, "viewcheck")->isEnabled());
            EXPECT_TRUE(Items(dialog).empty());
        }
        return static_cast<int>(QDialog::Rejected);
    };
    ErrorChannel::clear();
    _QVObjectXch object;
    EXPECT_EQ(driver.SelectObject(&object), 0);
    EXPECT_EQ(shown, (std::vector<std::string>{"FrmDataLink", "FrmTableList"}));
    std::vector<std::string> sources;
    // Exactly one message, recorded by FrmTableListUnit.
    EXPECT_EQ(TakeMessages(&sources), (std::vector<std::string>{"没有可链接数据库"}));
    EXPECT_EQ(sources, (std::vector<std::string>{"FrmTableListUnit"}));
}

} // namespace
