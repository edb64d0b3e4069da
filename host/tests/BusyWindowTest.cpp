// Windows whose control is still running: closing the print window, deleting its report and
// leaving the program while a long report formats. The run is stopped, and the window goes only
// once the control has returned.
#include "host/tests/HostTestKit.h"

#include "platform/ClassRegistry.h"
#include "platform/ConnectionString.h"
#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QPointer>
#include <QProgressBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTimer>

namespace {

using namespace hosttest;

constexpr int kRows = 20000;

// Adds the table "big" of kRows numbered rows to the program's database.
void AddBigTable() {
    const std::string file =
        ConnectionString::Parse(
            IniFile(OptionIniPath()).ReadString(kIniSettingSection, kIniConnectionStringKey, ""))
            .Get("Database");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "big");
        db.setDatabaseName(QString::fromStdString(file));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        db.transaction();
        ASSERT_TRUE(q.exec("CREATE TABLE big (n INTEGER)"));
        q.prepare("INSERT INTO big VALUES (?)");
        for (int i = 1; i <= kRows; ++i) {
            q.addBindValue(i);
            ASSERT_TRUE(q.exec());
        }
        db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase("big");
}

class BusyWindowTest : public ::testing::TestWithParam<const char*> {};

TEST_P(BusyWindowTest, TheWindowGoesOnceTheStoppedRunHasReturned) {
    const std::string what = GetParam();
    FreshHome home;
    AnsweringUi ui;
    ClassRegistry::SetRegistrationFile(QV_CLASSES_FILE);
    auto main = Start(home);
    AddBigTable();
    TQVReportManager& manager = main->Manager();
    ASSERT_TRUE(manager.ImportReportFile(QVSampleReportFile()));
    _QVReportItem* item = manager.Last();
    item->Data->Caption = "两万行";
    item->Data->ReportStruct =
        "<ReportProperty=<ObjectSource=<Name='big'/><Type='1'/>/>/><ReportControl=<TQVDetail=<BandPropertys="
        "<Name='Detail1'/><Height='6'/>/><Controls=<TKTEdit=<Name='N'/><Width='30'/><Height='6'/"
        "><Field='[n]'/>/>/>/>/>";
    ASSERT_TRUE(manager.SaveReport(item));
    main->show();
    main->ReportList()->setCurrentItem(main->FindListItem(item));
    TakeMessages();

    // Asked for as soon as the control lets events through, which it does before its first
    // progress event.
    QPointer<QWidget> window;
    bool asked = false;
    QTimer::singleShot(0, main.get(), [&] {
        asked = true;
        window = dynamic_cast<QWidget*>(item->Printer);
        ASSERT_TRUE(window);
        EXPECT_TRUE(item->Printer->Busy());
        if (what == "close")
            window->close();
        else if (what == "delete")
            main->Action("DelReport")->trigger();
        else
            main->Action("Exit")->trigger();
        // Still there: its control is further up the stack.
        EXPECT_TRUE(window);
    });
    ShownMessages shown;
    main->Action("PreviewReport")->trigger();
    ASSERT_TRUE(asked);
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(window);
    auto* bar = main->findChild<QProgressBar*>("pgbHint");
    // Stopped while rows arrived, before their count was known: the bar showed "busy".
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(main->findChild<QStackedWidget*>("Panel2")->currentIndex(), 0);
    if (what == "close") {
        EXPECT_EQ(item->Printer, nullptr);
        EXPECT_EQ(manager.Count(), 2);
    } else if (what == "delete") {
        EXPECT_EQ(manager.Count(), 1);
        EXPECT_EQ(ListedCaptions(*main), std::vector<std::string>{"示例报表"});
    } else {
        EXPECT_FALSE(main->isVisible());
    }
    main.reset();
    ClassRegistry::SetRegistrationFile("");
}

INSTANTIATE_TEST_SUITE_P(Busy, BusyWindowTest, ::testing::Values("close", "delete", "exit"));

} // namespace
