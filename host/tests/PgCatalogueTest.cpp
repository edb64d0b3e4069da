// The program on a real PostgreSQL server: a database without the report table lists nothing
// and says nothing; reports saved in one start are listed by the next; a deleted one is gone.
#include "host/FrmDesignReport.h"

#include "host/tests/HostTestKit.h"
#include "platform/ClassRegistry.h"
#include "platform/tests/PgServer.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QMdiArea>

namespace {

using namespace hosttest;

class PgCatalogueTest : public PgServerTest {
protected:
    void SetUp() override {
        PgServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const std::string connection = NewDatabase("host");
        ASSERT_FALSE(connection.empty());
        config_ = std::make_unique<ScopedConfig>(home_.dir, connection);
        ClassRegistry::SetRegistrationFile(QV_CLASSES_FILE);
        ErrorChannel::clear();
    }
    void TearDown() override { ClassRegistry::SetRegistrationFile(""); }

    // A start of the program in a process of its own (a fresh copy of the driver).
    std::unique_ptr<TFrmMain> Start() { return std::make_unique<TFrmMain>(CopyDriver(home_.dir.Path())); }

    FreshHome home_;
    std::unique_ptr<ScopedConfig> config_;
    AskingUi ui_;
    ShownMessages shown_;
};

TEST_F(PgCatalogueTest, NoReportTableListsNothingSilently) {
    auto main = Start();
    EXPECT_EQ(main->ReportList()->topLevelItemCount(), 0);
    EXPECT_EQ(shown_.Take(), std::vector<std::string>{});
}

TEST_F(PgCatalogueTest, SavedReportsAreListedByTheNextStartUntilDeleted) {
    {
        auto main = Start();
        TQVReportManager& manager = main->Manager();
        // One saved from a report file, one designed in a design window and saved there.
        ASSERT_TRUE(manager.ImportReportFile(QVSampleReportFile()));
        ASSERT_TRUE(manager.SaveReport(manager.Last()));
        main->Action("NewReport")->trigger();
        auto* window = dynamic_cast<TFrmDesignReport*>(manager.Last()->Designer);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->Control()->SetReportName("second").ok());
        ASSERT_TRUE(window->Control()->SetReportCaption("第二张 'B'").ok());
        ASSERT_TRUE(window->Control()->QVSave().ok());
        EXPECT_GT(manager.Last()->Data->ID, manager.First()->Data->ID);
    }
    {
        auto main = Start();
        EXPECT_EQ(ListedCaptions(*main), (std::vector<std::string>{"示例报表", "第二张 'B'"}));
        main->ReportList()->setCurrentItem(main->ReportList()->topLevelItem(0));
        main->Action("DelReport")->trigger();
        EXPECT_EQ(ListedCaptions(*main), std::vector<std::string>{"第二张 'B'"});
    }
    auto main = Start();
    EXPECT_EQ(ListedCaptions(*main), std::vector<std::string>{"第二张 'B'"});
    EXPECT_EQ(shown_.Take(), std::vector<std::string>{});
}

} // namespace
