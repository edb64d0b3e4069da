// Loading report texts into run-time bands, groups and controls.
#include "print/tests/engine/PrintFixture.h"

#include "model/KTBand.h"
#include "model/KTGroup.h"
#include "model/tests/ReportPropertyCases.h"
#include "platform/Limits.h"
#include "print/QVBand.h"
#include "print/QVControl.h"
#include "print/QVGroup.h"
#include "print/QVPaper.h"

using namespace qvtest;

TEST(PrintLoad, UnknownAndDuplicateNamesAreReportedAndTheRestLoads) {
    const std::string text = Report(Band("TQVDetail", Height(10),
                                         Label("L1", 0, 0, 20, 5, "a") + Control("TKTLabl", "<Name='X'/>") +
                                             Label("L2", 0, 5, 20, 5, "b")) +
                                    Band("TQVDetail", Height(12), "") + "<TQVBand=/>");
    Engine e(text);
    EXPECT_EQ(Errors(),
              "无法辨别的控件类型\"TKTLabl\"\n出现错误，已经存在数据区\n无法辨别的段类型\"TQVBand\"\n");
    ASSERT_NE(e.report.Detail, nullptr);
    EXPECT_EQ(e.report.Detail->Model->GetHeight(), 10);
    EXPECT_EQ(e.report.Bands.Count(), 1);
    EXPECT_EQ(e.report.Detail->ControlCount(), 2);
}

TEST(PrintLoad, BandWhoseControlsAreAllUnknownIsNotPrintable) {
    Engine e(Report(Band("TQVDetail", Height(10), Control("TKTNothing", "<Name='X'/>"))));
    EXPECT_FALSE(e.report.Detail->IsPrintable());
    EXPECT_TRUE(e.report.Format());
    // Only the blank page a report without anything to print shows.
    ASSERT_EQ(e.report.GetPageCount(), 1);
    EXPECT_EQ(e.report.PaperList[0]->PrintControls.Count(), 0);
}

TEST(PrintLoad, GroupsKeepTheirOrderAndBringTheirBands) {
    const std::string text =
        Report(Group("<Field='[a]'/>", GroupBand("GroupHeader", Height(5), Label("H1", 0, 0, 10, 5, "h")),
                     GroupBand("GroupFooter", Height(5), "")) +
               Group("<Field='[b]'/><SortOrder='1'/>", GroupBand("GroupHeader", Height(5), ""),
                     GroupBand("GroupFooter", Height(5), "")) +
               Band("TQVDetail", Height(5), Label("D", 0, 0, 10, 5, "d")));
    Engine e(text);
    ASSERT_EQ(e.report.Groups.Count(), 2);
    EXPECT_EQ(e.report.Groups[0]->Model->Field, "[a]");
    EXPECT_EQ(e.report.Groups[1]->Model->SortOrder, 1);
    EXPECT_EQ(e.report.Bands.Count(), 5);
    EXPECT_TRUE(e.report.Groups[0]->Header->IsClass("TQVGroupHeader"));
    EXPECT_TRUE(e.report.Groups[0]->Footer->IsClass("TQVBand"));
    EXPECT_FALSE(e.report.Groups[0]->Footer->IsClass("TQVGroupHeader"));
    EXPECT_FALSE(e.report.Groups[0]->Footer->IsClass("tqvgroupfooter"));
    // The detail band records the inner group's current run.
    EXPECT_EQ(e.report.Detail->GetGroup(), e.report.Groups[1]);
    EXPECT_EQ(Errors(), "");
}

TEST(PrintLoad, ReportPropertiesAndDefaults) {
    Engine e(
        Report(Band("TQVDetail", Height(10), Label("L", 0, 0, 5, 5, "x")), Paper(200, 100, 10, 3, 1), 2, 1));
    EXPECT_EQ(e.report.Model->PapeSet.Cols, 3);
    EXPECT_EQ(e.report.Model->PapeSet.Layout, 1);
    EXPECT_EQ(e.report.Model->GetPageHeaderType(), 2);
    EXPECT_EQ(e.report.Model->GetPageFooterType(), 1);
    // A text without page-header kinds prints the header everywhere.
    e.report.LoadStructText("<ReportProperty=<PapeSet=<Cols='1'/>/>/>");
    EXPECT_EQ(e.report.Model->GetPageHeaderType(), 0);
    EXPECT_EQ(e.report.Detail, nullptr);
}

// The shared table of report texts, each read over a report that had every setting set: the
// same settings as the designer's document reads.
TEST(PrintLoad, ReportPropertyTableReadsAsTheDesignerReadsIt) {
    const std::string bands = "<ReportControl=" + Band("TQVDetail", Height(10), "") + "/>";
    for (const ReportPropertyCase& c : kReportPropertyCases) {
        Engine e(kEarlierProperty + bands);
        ASSERT_EQ(Settings(*e.report.Model), kEarlierSettings);
        ASSERT_TRUE(e.report.LoadStructText(c.property + bands)) << c.name;
        EXPECT_EQ(Settings(*e.report.Model), c.settings) << c.name;
        EXPECT_EQ(Errors(), "") << c.name;
    }
}

TEST(PrintLoad, ReloadingWhileBusyIsRefusedAndTheRunGoesOn) {
    const std::string text = Report(Band("TQVDetail", Height(10), Edit("E", 0, 0, 20, 5, "[s]")));
    Engine e(text, Numbers(3));
    int formatEvents = 0;
    bool reloaded = true;
    e.report.OnFormating = [&](int) {
        if (e.report.Model->State.Contains(rsFormatting) && ++formatEvents == 2)
            reloaded = e.report.LoadStructText(Report(""));
        return true;
    };
    EXPECT_TRUE(e.report.Format());
    EXPECT_FALSE(reloaded);
    EXPECT_NE(Errors().find("不能重新装入报表"), std::string::npos);
    ASSERT_NE(e.report.Detail, nullptr);
    EXPECT_EQ(e.report.GetPageCount(), 1);
    EXPECT_EQ(e.report.PaperList[0]->PrintControls.Count(), 3);

    // Once the run is over a new text loads, drops the old pages and formats afresh.
    EXPECT_TRUE(e.report.LoadStructText(text));
    EXPECT_EQ(e.report.GetPageCount(), 0);
    EXPECT_TRUE(e.report.Format());
    EXPECT_EQ(e.report.GetPageCount(), 1);
}

// A text over the control limit (the detail holds the limit, a group header one more) is
// refused before the report changes; many controls load, and are freed when the next text
// comes, in one pass.
TEST(PrintLoad, ControlLimitRefusesTheTextAndManyControlsComeAndGo) {
    std::string labels;
    for (int i = 0; i < 3000; ++i)
        labels += "<TKTLabel=/>";
    Engine e(Report(Band("TQVDetail", Height(10), labels)));
    EXPECT_EQ(e.report.Detail->ControlCount(), 3000);
    EXPECT_EQ(e.report.Model->Controls->Count(), 3000);

    std::string limit;
    limit.reserve(QVLimits::MaxControls * 12u);
    for (int i = 0; i < QVLimits::MaxControls; ++i)
        limit += "<TKTLabel=/>";
    const std::string over = Report(Band("TQVDetail", Height(10), limit) +
                                    "<TQVGroup=<Field='[a]'/><GroupHeader=<Controls=<TKTLabel=/>/>/>/>");
    EXPECT_FALSE(e.report.LoadStructText(over));
    EXPECT_EQ(Errors(), "报表的控件超过了100000个的上限\n");
    EXPECT_EQ(e.report.Detail->ControlCount(), 3000);

    ErrorChannel::clear();
    EXPECT_TRUE(
        e.report.LoadStructText(Report(Band("TQVDetail", Height(10), Label("L1", 0, 0, 20, 5, "a")))));
    EXPECT_EQ(e.report.Model->Controls->Count(), 1);
    EXPECT_EQ(Errors(), "");
}
