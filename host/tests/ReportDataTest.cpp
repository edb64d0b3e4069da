// What the program says about the data and files it is given: a data load that fails, a result
// without rows, a report file that does not read, a catalogue that cannot be reached at start.
#include "host/FrmPrintReport.h"

#include "host/tests/HostTestKit.h"
#include "platform/IniFile.h"
#include "platform/Limits.h"
#include "platform/tests/SqliteChains.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using namespace hosttest;

// A report over SQL: a title in the page header, the amounts, the page number in the footer.
std::string PagedReportFile(const std::string& sql) {
    return "<Name='paged'/>\r\n<Caption='分页表'/>\r\n<ReportStruct=<ReportProperty=<ObjectSource=<Name='" +
           sql +
           "'/><Type='3'/>/>/><ReportControl="
           "<TQVPageHeader=<BandPropertys=<Name='PageHeader1'/><Height='10'/>/><Controls="
           "<TKTLabel=<Name='Title'/><Width='60'/><Height='8'/><Caption='空表标题'/>/>/>/>"
           "<TQVDetail=<BandPropertys=<Name='Detail1'/><Height='6'/>/><Controls="
           "<TKTEdit=<Name='Amount'/><Width='40'/><Height='6'/><Field='[amount]'/>/>/>/>"
           "<TQVPageFooter=<BandPropertys=<Name='PageFooter1'/><Height='8'/>/><Controls="
           "<TKTEdit=<Name='PageNo'/><Width='60'/><Height='6'/><Field='\"页码 \" & Page'/>/>/>/>/>/>\r\n";
}

class ReportDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        main_ = StartShown(home_);
        TakeMessages();
    }
    void TearDown() override {
        main_.reset();
        ClassRegistry::SetRegistrationFile("");
    }
    // The report of that SQL imported and previewed through the list's action; its print window.
    TFrmPrintReport* Preview(const std::string& sql) {
        const std::string file = home_.dir.File("paged.qvx");
        std::ofstream(file, std::ios::binary) << PagedReportFile(sql);
        EXPECT_TRUE(main_->Manager().ImportReportFile(file)) << ::testing::PrintToString(TakeMessages());
        _QVReportItem* item = main_->Manager().Last();
        main_->ReportList()->setCurrentItem(main_->FindListItem(item));
        main_->Action("PreviewReport")->trigger();
        return dynamic_cast<TFrmPrintReport*>(item->Printer);
    }

    FreshHome home_;
    AskingUi ui_;
    ShownMessages shown_;
    std::unique_ptr<TFrmMain> main_;
};

// A load the database refuses is said once, and no page is made of what it left (every field
// unknown, the errors' texts in their cells); the PDF is not written.
TEST_F(ReportDataTest, AFailedLoadShowsItsMessageAndNoPage) {
    TFrmPrintReport* window = Preview("SELECT amount FROM nosuch");
    ASSERT_NE(window, nullptr);
    const std::vector<std::string> shown = shown_.Take();
    ASSERT_EQ(shown.size(), 1u) << ::testing::PrintToString(shown);
    EXPECT_EQ(shown[0].rfind("预览报表: ", 0), 0u) << shown[0];
    EXPECT_NE(shown[0].find("no such table: nosuch"), std::string::npos) << shown[0];
    const std::string pdf = home_.dir.File("failed.pdf");
    EXPECT_FALSE(window->Control()->QVPrintToFile(pdf).ok());
    EXPECT_FALSE(std::filesystem::exists(pdf));
    TakeMessages();
}

// Report SQL that SQLite cannot prepare within the time limit, or that overflows the stack of
// the process it prepares in (a chain of 30,000 WITH queries behind a parameter token SQLite reads
// whole, a chain doubling at each of 30 levels): the print window says why once, within the
// limit, and the program goes on.
TEST_F(ReportDataTest, ReportSqlSqliteCannotPrepareEndsTheLoadWithItsMessage) {
    IniFile(OptionIniPath()).WriteString(kIniSettingSection, QVLimits::StatementTimeoutKey, "1");
    const sqlite_chains::Form& parameter = sqlite_chains::Forms()[10]; // $v((()
    const sqlite_chains::Form& quoted = sqlite_chains::Forms()[1];     // "a0"
    for (const std::string& sql : {sqlite_chains::FormChain(parameter, sqlite_chains::Chain::Deep, 30000),
                                   sqlite_chains::FormChain(quoted, sqlite_chains::Chain::Doubled, 30)}) {
        const auto start = std::chrono::steady_clock::now();
        TFrmPrintReport* window = Preview(sql);
        ASSERT_NE(window, nullptr);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        const std::vector<std::string> shown = shown_.Take();
        ASSERT_EQ(shown.size(), 1u) << ::testing::PrintToString(shown);
        EXPECT_EQ(shown[0].rfind("预览报表: ", 0), 0u) << shown[0];
        EXPECT_TRUE(shown[0].find("查询运行超过了1秒的上限") != std::string::npos ||
                    shown[0].find("读取数据源的SQLite进程异常结束") != std::string::npos)
            << shown[0];
        TakeMessages();
    }
    TFrmPrintReport* window = Preview("SELECT amount FROM sales");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(shown_.Take(), std::vector<std::string>{});
}

// Printing a report whose data did not load says why, as the print's own message, before the
// print dialog asks for a file: nothing is written, the earlier PDF of that name is kept, the last
// PDF remembered stays, and no message is left for a later operation. The same from the list's
// action and from the print window's own button.
TEST_F(ReportDataTest, PrintingAfterAFailedLoadSaysWhyAndWritesNothing) {
    TFrmPrintReport* window = Preview("SELECT amount FROM nosuch");
    ASSERT_NE(window, nullptr);
    shown_.Take();
    const std::string pdf = home_.dir.File("earlier.pdf");
    std::ofstream(pdf, std::ios::binary) << "%PDF-1.4 earlier";
    ui_.pdf = pdf;
    const std::string lastPdf = IniFile(OptionIniPath()).ReadString("Folders", "LastPdf", "");
    QToolButton* button = nullptr;
    for (auto* b : window->findChildren<QToolButton*>())
        if (b->toolTip() == QStringLiteral("打印"))
            button = b;
    ASSERT_NE(button, nullptr);
    const std::function<void()> prints[] = {[&] { main_->Action("PrintReport")->trigger(); },
                                            [&] { button->click(); }};
    for (const auto& print : prints) {
        print();
        const std::vector<std::string> shown = shown_.Take();
        ASSERT_EQ(shown.size(), 1u) << ::testing::PrintToString(shown);
        EXPECT_EQ(shown[0].rfind("打印报表: ", 0), 0u) << shown[0];
        EXPECT_NE(shown[0].find("no such table: nosuch"), std::string::npos) << shown[0];
        EXPECT_EQ(ui_.printDialogs, 0);
        EXPECT_TRUE(ErrorChannel::records().empty());
        std::ifstream in(pdf, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "%PDF-1.4 earlier");
        EXPECT_EQ(IniFile(OptionIniPath()).ReadString("Folders", "LastPdf", ""), lastPdf);
    }
}

// A result without rows: the report's page all the same, with its page header and footer.
TEST_F(ReportDataTest, AnEmptyResultShowsThePageWithItsHeaderAndFooter) {
    TFrmPrintReport* window = Preview("SELECT amount FROM sales WHERE amount < 0");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(shown_.Take(), std::vector<std::string>{});
    if (const char* shots = std::getenv("QV_SHOT_DIR")) {
        window->showMaximized();
        main_->grab().save(QString::fromUtf8(shots) + "/PreviewEmpty.png");
    }
    const std::string pdf = home_.dir.File("empty.pdf");
    ASSERT_TRUE(window->Control()->QVPrintToFile(pdf).ok());
    const std::string text = PdfText(pdf);
    EXPECT_NE(text.find("空表标题"), std::string::npos) << text;
    EXPECT_NE(text.find("页码 1"), std::string::npos) << text;
}

// A report file that does not read: the message names the file and says what is wrong in the
// user's words, not the parser's quote of the text; nothing is added.
TEST_F(ReportDataTest, AnImportThatFailsNamesTheFile) {
    const std::string sample = [] {
        std::ifstream in(QVSampleReportFile(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    const std::pair<const char*, std::string> files[] = {
        {"cut.qvx", sample.substr(0, sample.size() / 2)},
        {"unclosed.qvx", "<Name='a'/>\r\n<Caption='b'\r\n"},
        {"plain.qvx", "hello\r\n"},
    };
    const int count = main_->Manager().Count();
    for (const auto& [name, content] : files) {
        const std::string file = home_.dir.File(name);
        std::ofstream(file, std::ios::binary) << content;
        ui_.onModal = [&](QDialog& dialog) {
            static_cast<QFileDialog&>(dialog).selectFile(QString::fromStdString(file));
            return static_cast<int>(QDialog::Accepted);
        };
        main_->Action("ImportReport")->trigger();
        const std::vector<std::string> shown = shown_.Take();
        ASSERT_EQ(shown.size(), 1u) << name << ::testing::PrintToString(shown);
        EXPECT_EQ(shown[0].rfind("导入报表: ", 0), 0u) << shown[0];
        EXPECT_NE(shown[0].find(file), std::string::npos) << shown[0];
        EXPECT_EQ(shown[0].find("字段流"), std::string::npos) << shown[0];
    }
    EXPECT_EQ(main_->Manager().Count(), count);
}

// The catalogue's server down at start: the database's reason and where to set the connection,
// and the status bar names the catalogue, not the driver; once the connection is set, ready.
TEST(ReportDataStartTest, AnUnreachableCatalogueSaysWhyAndWhereToSetIt) {
    FreshHome home;
    AskingUi ui;
    ShownMessages shown;
    const std::string down = "Driver=QPSQL;Host=127.0.0.1;Port=" + std::to_string(ClosedPort()) +
                             ";Database=reports;User ID=report;Password=hidden1";
    IniFile(OptionIniPath()).WriteString(kIniSettingSection, kIniConnectionStringKey, down);
    auto main = Start(home);
    const std::vector<std::string> messages = shown.Take();
    ASSERT_EQ(messages.size(), 1u) << ::testing::PrintToString(messages);
    EXPECT_EQ(messages[0].rfind("打开报表目录: 不能连接到数据库：", 0), 0u) << messages[0];
    EXPECT_NE(messages[0].find("Connection refused"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("“系统 → 初始化驱动程序”"), std::string::npos) << messages[0];
    EXPECT_EQ(messages[0].find("hidden1"), std::string::npos) << messages[0];
    auto* state = main->findChild<QLabel*>("lblListState");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->text().toStdString().rfind("报表目录未能读出：不能连接到数据库：", 0), 0u)
        << state->text().toStdString();

    // Set to an SQLite file through 系统 → 初始化驱动程序: listed, and the status bar says so.
    ui.onModal = [&](QDialog& dialog) {
        auto* kind = dialog.findChild<QComboBox*>("cbKind");
        kind->setCurrentIndex(kind->findData("QSQLITE"));
        dialog.findChild<QLineEdit*>("edFile")->setText(QString::fromStdString(home.dir.File("new.db")));
        dialog.findChild<QPushButton*>("btOk")->click();
        return dialog.result();
    };
    main->Action("IninalizeSystem")->trigger();
    EXPECT_EQ(shown.Take(), std::vector<std::string>{});
    EXPECT_EQ(state->text().toStdString(), "就绪");
}

} // namespace
