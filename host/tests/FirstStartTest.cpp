// The program's first start in a fresh settings folder: the settings file, the sample database
// and report, listed in the main window; a second start adds nothing.
#include "host/FrmPrintReport.h"
#include "host/QVHostUi.h"

#include "host/tests/HostTestKit.h"
#include "platform/ClassRegistry.h"
#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QMdiArea>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTranslator>
#include <QTreeWidget>

#include <sys/stat.h>

#include <filesystem>

namespace {

using namespace hosttest;

TEST(FirstStartTest, WritesSettingsAndSampleOnceAndListsIt) {
    FreshHome home;
    AnsweringUi ui;
    {
        auto main = Start(home);
        EXPECT_EQ(TakeMessages(), std::vector<std::string>{});
        struct stat st {};
        ASSERT_EQ(stat(OptionIniPath().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(ListedCaptions(*main), std::vector<std::string>{"示例报表"});
        EXPECT_EQ(main->ReportList()->topLevelItem(0)->text(1).toStdString(),
                  "茶叶销售明细：按地区分组，小计、合计和页码");
        if (const char* shots = std::getenv("QV_SHOT_DIR")) {
            main->show();
            main->grab().save(QString::fromUtf8(shots) + "/FrmMain.png");
        }
    }
    // A second start finds the settings and the database and adds no second sample.
    auto again = Start(home);
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{});
    EXPECT_EQ(ListedCaptions(*again), std::vector<std::string>{"示例报表"});
}

TEST(FirstStartTest, LeavesAnExistingDatabaseAlone) {
    FreshHome home;
    AnsweringUi ui;
    // A settings file naming a database that already exists: not a first start of ours.
    const std::string db = home.dir.File("data/quilvane/reports.db");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(home.dir.File("data/quilvane"))));
    {
        // The database exists before the first start (made by someone else).
        QSqlDatabase::addDatabase("QSQLITE", "other").setDatabaseName(QString::fromStdString(db));
        QSqlDatabase other = QSqlDatabase::database("other");
        ASSERT_TRUE(other.open());
        QSqlQuery(other).exec("CREATE TABLE theirs (x INTEGER)");
        other.close();
    }
    QSqlDatabase::removeDatabase("other");
    EXPECT_FALSE(QVPrepareSettings());
    QSqlDatabase::addDatabase("QSQLITE", "check").setDatabaseName(QString::fromStdString(db));
    {
        QSqlDatabase check = QSqlDatabase::database("check");
        ASSERT_TRUE(check.open());
        EXPECT_EQ(check.tables(), QStringList{"theirs"});
        check.close();
    }
    QSqlDatabase::removeDatabase("check");
}

TEST(FirstStartTest, PreviewOfTheSampleShowsPagesOfItsRows) {
    FreshHome home;
    AnsweringUi ui;
    ClassRegistry::SetRegistrationFile(QV_CLASSES_FILE);
    auto main = Start(home);
    main->resize(1100, 760);
    main->show();
    main->ReportList()->setCurrentItem(main->ReportList()->topLevelItem(0));
    ShownMessages shown;
    main->Action("PreviewReport")->trigger();
    EXPECT_EQ(shown.Take(), std::vector<std::string>{});
    auto* window = dynamic_cast<TFrmPrintReport*>(main->MdiArea()->activeSubWindow());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle().toStdString(), "示例报表");
    ASSERT_NE(window->Control(), nullptr);
    if (const char* shots = std::getenv("QV_SHOT_DIR")) {
        window->showMaximized();
        main->grab().save(QString::fromUtf8(shots) + "/Preview.png");
    }
    // The pages it formatted, printed to a file: rows of every region, sub-totals and numbers.
    const std::string pdf = home.dir.File("sample.pdf");
    ASSERT_TRUE(window->Control()->QVPrintToFile(pdf).ok());
    if (const char* shots = std::getenv("QV_SHOT_DIR"))
        std::filesystem::copy_file(pdf, std::string(shots) + "/Sample.pdf",
                                   std::filesystem::copy_options::overwrite_existing);
    const std::string text = PdfText(pdf);
    for (const char* expected : {"茶叶销售明细表", "华北", "西南", "小计", "合计", "第 1 ", "第 2 "})
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    ClassRegistry::SetRegistrationFile("");
}

} // namespace

namespace {

TEST(FirstStartTest, ToolkitTextsAreChinese) {
    ASSERT_TRUE(QVLoadToolkitTranslations());
    EXPECT_TRUE(QVLoadToolkitTranslations()); // a second call installs nothing more
    EXPECT_EQ(QCoreApplication::instance()->findChildren<QTranslator*>().size(), 1);
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes);
    EXPECT_EQ(box.button(QDialogButtonBox::Ok)->text().toStdString(), "确定");
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text().toStdString(), "取消");
}

} // namespace
