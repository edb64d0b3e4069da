// Report SQL is checked where it is set, the table picker's OK, as a load would run it, on the
// embedded and the server database alike: a text a load refuses never becomes the data source.
// The picker lists the tables of the connection that SQL runs on.
#include "driver/tests/CatalogueFixture.h"
#include "platform/IniFile.h"
#include "platform/Limits.h"
#include "platform/tests/SqliteChains.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace drivertest;

class SqlCheckTest : public CatalogueFixture {
protected:
    SqlCheckTest() : CatalogueFixture("sqlcheck") {}
};

TEST_P(SqlCheckTest, RefusedSqlKeepsThePickerOpenAndIsNotTaken) {
    Sql("CREATE TABLE items (id integer)");
    AnsweringUi ui;
    // Each text typed on the SQL page in turn; the dialog's result after each OK.
    std::vector<std::string> texts = {"SELECT id FROM nosuch", "DELETE FROM items", "SELECT id FROM items"};
    if (Pg())
        // On its own login first: free SQL needs a login of its own, and says so at once.
        texts.insert(texts.begin(), "SELECT id FROM items");
    std::vector<int> results;
    ui.onModal = [&](QDialog& dialog) {
        dialog.findChild<QTabWidget*>("PageControl")->setCurrentIndex(1);
        for (size_t i = 0; i < texts.size(); ++i) {
            if (Pg() && i == 1)
                IniFile(config_->Path())
                    .WriteString(kIniSettingSection, "ReportConnectionString", ReaderConnection(connection_));
            dialog.findChild<QPlainTextEdit*>("edtSQL")->setPlainText(QString::fromStdString(texts[i]));
            dialog.findChild<QPushButton*>("btnOk")->click();
            results.push_back(dialog.result());
        }
        return dialog.result();
    };
    _QVObjectXch object;
    object.Type = 1;
    object.Name = "items";
    ASSERT_EQ(driver_->SelectObject(&object), 1);
    EXPECT_EQ(object.Type, 3);
    EXPECT_EQ(object.Name, "SELECT id FROM items");
    std::vector<int> expected(texts.size(), QDialog::Rejected);
    expected.back() = QDialog::Accepted;
    EXPECT_EQ(results, expected);
    // Each refusal said why in the dialog's own box; nothing is left for a later operation.
    ASSERT_EQ(ui.messages.size(), texts.size() - 1);
    for (const std::string& message : ui.messages)
        EXPECT_EQ(message.rfind("这条SQL语句不能作为报表的数据源：", 0), 0u) << message;
    EXPECT_NE(ui.messages[Pg() ? 1 : 0].find("nosuch"), std::string::npos) << ui.messages[Pg() ? 1 : 0];
    if (Pg()) {
        EXPECT_NE(ui.messages[0].find("ReportConnectionString"), std::string::npos) << ui.messages[0];
    }
    EXPECT_TRUE(TakeMessages().empty());

    // Cancelled after a refusal: the data source stays what it was.
    ui.onModal = [&](QDialog& dialog) {
        dialog.findChild<QTabWidget*>("PageControl")->setCurrentIndex(1);
        dialog.findChild<QPlainTextEdit*>("edtSQL")->setPlainText("SELECT nope FROM items");
        dialog.findChild<QPushButton*>("btnOk")->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        return static_cast<int>(QDialog::Rejected);
    };
    EXPECT_EQ(driver_->SelectObject(&object), 0);
    EXPECT_EQ(object.Name, "SELECT id FROM items");
}

// Report SQL on SQLite that SQLite cannot prepare within the time limit, or that overflows the
// stack of the process it prepares in: the table picker's OK, the designer's field list and the
// print engine's load each end within the limit with the program's message, and the driver goes
// on serving loads.
class HostileSqliteSqlTest : public CatalogueFixture {
protected:
    HostileSqliteSqlTest() : CatalogueFixture("hostilesql") {}
    void Configure() override {
        IniFile(config_->Path()).WriteString(kIniSettingSection, QVLimits::StatementTimeoutKey, "1");
    }
};

bool EndedWithItsMessage(const std::string& message) {
    return message.find("查询运行超过了1秒的上限") != std::string::npos ||
           message.find("读取数据源的SQLite进程异常结束") != std::string::npos;
}

TEST_P(HostileSqliteSqlTest, EveryPathEndsWithinTheLimit) {
    Sql("CREATE TABLE items (id integer)");
    using sqlite_chains::Chain;
    const std::vector<std::string> texts = {
        sqlite_chains::FormChain(sqlite_chains::Forms()[10], Chain::Deep, 30000),  // $v((()
        sqlite_chains::FormChain(sqlite_chains::Forms()[2], Chain::Doubled, 30),   // 'a0'
        sqlite_chains::FormChain(sqlite_chains::Forms()[12], Chain::Wide, 10000)}; // @v(--)
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 100));
        const auto start = std::chrono::steady_clock::now();
        _QVObjectXch object;
        object.Type = 3;
        object.Name = text;
        EXPECT_EQ(driver_->GetRecordSet(&object), nullptr);
        std::vector<std::string> messages = TakeMessages();
        ASSERT_EQ(messages.size(), 1u) << ::testing::PrintToString(messages);
        EXPECT_TRUE(EndedWithItsMessage(messages[0])) << messages[0];

        int n = 0;
        EXPECT_EQ(driver_->EnumField(&object, nullptr, 0, -1, &n), 0);
        messages = TakeMessages();
        ASSERT_EQ(messages.size(), 1u) << ::testing::PrintToString(messages);
        EXPECT_TRUE(EndedWithItsMessage(messages[0])) << messages[0];

        AnsweringUi ui;
        ui.onModal = [&](QDialog& dialog) {
            dialog.findChild<QTabWidget*>("PageControl")->setCurrentIndex(1);
            dialog.findChild<QPlainTextEdit*>("edtSQL")->setPlainText(QString::fromStdString(text));
            dialog.findChild<QPushButton*>("btnOk")->click();
            EXPECT_EQ(dialog.result(), QDialog::Rejected);
            return static_cast<int>(QDialog::Rejected);
        };
        _QVObjectXch picked;
        picked.Type = 1;
        picked.Name = "items";
        EXPECT_EQ(driver_->SelectObject(&picked), 0);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_TRUE(EndedWithItsMessage(ui.messages[0])) << ui.messages[0];
        EXPECT_EQ(picked.Name, "items");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    }
    _QVObjectXch object;
    object.Type = 3;
    object.Name = "SELECT count(*) FROM items";
    RowSource* rows = driver_->GetRecordSet(&object);
    ASSERT_NE(rows, nullptr) << ::testing::PrintToString(TakeMessages());
    EXPECT_TRUE(rows->First());
}

INSTANTIATE_TEST_SUITE_P(Backends, HostileSqliteSqlTest, ::testing::Values("sqlite"),
                         [](const auto& info) { return std::string(info.param); });

INSTANTIATE_TEST_SUITE_P(Backends, SqlCheckTest, ::testing::Values("sqlite", "pg"),
                         [](const auto& info) { return std::string(info.param); });

// The picker lists what the report's SQL will read, for each pair of catalogue and report
// connection: the report connection's tables, none of the catalogue's, and OK takes what it lists.
class PickerListTest : public PgServerTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        const std::string pair = GetParam();
        const bool pgCatalogue = pair.rfind("pg", 0) == 0;
        const bool pgReport = pair.find("_pg") != std::string::npos;
        if (pgCatalogue || pgReport) {
            PgServerTest::SetUp();
            if (IsSkipped() || HasFatalFailure())
                return;
        }
        const std::string catalogue =
            pgCatalogue ? NewDatabase("pickcat") : SqliteConnection(dir_.File("reports.db"));
        const std::string report = pgReport ? NewDatabase("pickrep") : SqliteConnection(dir_.File("data.db"));
        ASSERT_FALSE(catalogue.empty());
        ASSERT_FALSE(report.empty());
        Run(catalogue, "CREATE TABLE catalogue_only (a integer)");
        Run(report, "CREATE TABLE report_only (a integer)");
        config_ = std::make_unique<ScopedConfig>(dir_, catalogue);
        IniFile(config_->Path())
            .WriteString(kIniSettingSection, "ReportConnectionString",
                         pgReport ? ReaderConnection(report) : report);
        driver_ = std::make_unique<DriverCopy>(dir_.Path());
        ASSERT_TRUE(driver_->Loaded());
        ErrorChannel::clear();
    }
    // Runs set-up SQL on a connection of the test's own to the database of `connection`.
    static void Run(const std::string& connection, const char* sql) {
        const ConnectionString cs = ConnectionString::Parse(connection);
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QString::fromStdString(cs.Get("Driver")), "picker-setup");
            db.setDatabaseName(QString::fromStdString(cs.Get("Database")));
            db.setHostName(QString::fromStdString(cs.Get("Host")));
            if (cs.Has("Port"))
                db.setPort(std::stoi(cs.Get("Port")));
            db.setUserName(QString::fromStdString(cs.Get("User ID")));
            ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec(QString::fromUtf8(sql))) << sql << ": " << q.lastError().text().toStdString();
            db.close();
        }
        QSqlDatabase::removeDatabase("picker-setup");
    }
    TempDir dir_;
    std::unique_ptr<ScopedConfig> config_;
    std::unique_ptr<DriverCopy> driver_;
};

TEST_P(PickerListTest, ListsTheReportConnectionsTablesAndTakesThem) {
    const bool sqliteReport = std::string(GetParam()).find("_sqlite") != std::string::npos;
    AnsweringUi ui;
    std::vector<std::string> listed;
    ui.onModal = [&](QDialog& dialog) {
        auto* list = dialog.findChild<QTreeWidget*>("lstvTableList");
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            listed.push_back(list->topLevelItem(i)->text(0).toStdString());
        const auto found = list->findItems("report_only", Qt::MatchExactly);
        if (!found.isEmpty())
            list->setCurrentItem(found.front());
        dialog.findChild<QPushButton*>("btnOk")->click();
        return dialog.result();
    };
    _QVObjectXch object;
    EXPECT_EQ(driver_->SelectObject(&object), 1) << ::testing::PrintToString(ui.messages);
    EXPECT_EQ(object.Name, "report_only");
    const auto has = [&](const std::string& name) {
        return std::find(listed.begin(), listed.end(), name) != listed.end();
    };
    EXPECT_FALSE(has("catalogue_only")) << ::testing::PrintToString(listed);
    // A system table is listed for the report connection's kind alone.
    EXPECT_EQ(has("sqlite_master"), sqliteReport) << ::testing::PrintToString(listed);
    EXPECT_TRUE(ui.messages.empty()) << ::testing::PrintToString(ui.messages);
    EXPECT_TRUE(TakeMessages().empty());
}

INSTANTIATE_TEST_SUITE_P(Pairs, PickerListTest, ::testing::Values("sqlite_sqlite", "sqlite_pg", "pg_pg"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
