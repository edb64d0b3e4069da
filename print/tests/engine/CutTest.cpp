// Growth of band instances and their cuts where they cross the bottom of the printable area.
#include "print/tests/engine/PrintFixture.h"

#include "model/KTControl.h"
#include "print/KTPrintControl.h"
#include "print/QVControl.h"
#include "print/QVPaper.h"

using namespace qvtest;

namespace {

const std::string kSmall = Paper(100, 100, 10); // printable 10..90

// A report header of 65 mm leaves 15 mm of the first page to the detail rows.
std::string Tall(int height = 65) {
    return Band("TQVReportHeader", Height(height), Label("RH", 0, 0, 40, 5, "head"));
}

struct CutCase {
    const char* golden;
    std::string text;
    int rows;
};

} // namespace

class PrintCuts : public ::testing::TestWithParam<CutCase> {};

TEST_P(PrintCuts, MatchesGoldenDump) {
    const CutCase& c = GetParam();
    Engine e(c.text, Numbers(c.rows));
    ExpectGolden(c.golden, e.Dump());
    EXPECT_EQ(Errors(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintCuts,
    ::testing::Values(
        // 15 mm left, a 40 mm band with one control at 0..10: the control is placed, the
        // empty rest dropped, and the next row starts a new page.
        CutCase{"cut_drops_empty_rest",
                Report(Tall() + Band("TQVDetail", Height(40), Edit("A", 0, 0, 20, 10, "[n]")), kSmall), 2},
        // A second control at 20..35 goes to the next page 5 mm below its top (20 - 15), and
        // the cursor moves on by the 25 mm of the band's second part.
        CutCase{"cut_continues_on_next_page",
                Report(Tall() + Band("TQVDetail", Height(40),
                                     Edit("A", 0, 0, 20, 10, "[n]") + Edit("B", 0, 20, 20, 15, "[s]")),
                       kSmall),
                2},
        // A control at 10..30 straddles the cut at 20 (70 mm of header): the cut moves up to
        // 10, so it starts the next page whole.
        CutCase{"cut_moves_above_straddling_control",
                Report(Tall(60) + Band("TQVDetail", Height(40),
                                       Edit("A", 0, 0, 20, 10, "[n]") + Edit("B", 0, 10, 20, 20, "[s]")),
                       kSmall),
                1},
        // A control taller than the printable height is placed whole at the cursor.
        CutCase{"overflow_tall_control",
                Report(Band("TQVDetail", Height(100), Edit("A", 0, 0, 20, 95, "[n]")), kSmall), 2},
        // A red band split over two pages: each page gets the rectangle of its own part.
        CutCase{"band_background_split",
                Report(Tall() + Band("TQVDetail", Height(40) + "<BackColor='255'/>",
                                     Edit("A", 0, 0, 20, 10, "[n]") + Edit("B", 0, 20, 20, 15, "[s]")),
                       kSmall),
                1},
        // White is no background: no rectangle at all.
        CutCase{
            "band_background_white",
            Report(Band("TQVDetail", Height(10) + "<BackColor='16777215'/>", Edit("A", 0, 0, 20, 5, "[n]")),
                   kSmall),
            1}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.golden); });

namespace {

// The print controls of a page by name.
TKTPrintControl* Find(TQVReport& report, int page, const std::string& name) {
    TQVPaper* paper = report.PaperList[page];
    for (int i = 0; i < paper->PrintControls.Count(); ++i) {
        TKTPrintControl* pc = paper->PrintControls[i];
        if (pc->Source() && pc->Source()->Model->GetName() == name)
            return pc;
    }
    return nullptr;
}

} // namespace

TEST(PrintGrowth, AutoSizedFieldGrowsItsFrameAndPushesWhatIsBelow) {
    // The text of three lines needs more than the field's 5 mm; the frame around the field
    // stretches with it, the label below moves down by the same amount, the band grows.
    const std::string frame =
        Control("TKTRectangle", "<Name='R'/><Left='0'/><Top='0'/><Width='50'/><Height='7'/>");
    Engine e(Report(Band("TQVDetail", Height(12),
                         frame + Edit("A", 1, 1, 40, 5, "[s]", "<AutoSize='true'/>") +
                             Label("L", 0, 7, 20, 5, "below")),
                    kSmall),
             Table{{"s"}, {ftString}, {{Variant("one\r\ntwo\r\nthree")}, {Variant("x")}}});
    ASSERT_TRUE(e.report.Format());
    TKTPrintControl* a = Find(e.report, 0, "A");
    ASSERT_NE(a, nullptr);
    const int grown = a->Height - 5;
    EXPECT_GT(grown, 5);
    EXPECT_EQ(a->NeededHeight(), a->Height);
    EXPECT_EQ(Find(e.report, 0, "R")->Height, 7 + grown);
    EXPECT_EQ(Find(e.report, 0, "L")->Top, 10 + 7 + grown);
    // The second row starts below the grown band.
    TQVControl* frameControl = e.report.Detail->OwnControls()[0];
    ASSERT_EQ(frameControl->PrintControls.Count(), 2);
    EXPECT_EQ(frameControl->PrintControls[1]->Top, 10 + 12 + grown);
    EXPECT_EQ(e.report.Detail->Model->GetHeight(), 12) << "the model height is put back";
}

TEST(PrintGrowth, SideBySideGrowersTakeTheLargerNeedOnce) {
    Engine e(
        Report(Band("TQVDetail", Height(10),
                    Edit("A", 0, 0, 30, 5, "[a]", "<AutoSize='true'/>") +
                        Edit("B", 40, 0, 30, 5, "[b]", "<AutoSize='true'/>") + Label("L", 0, 5, 20, 5, "x")),
               kSmall),
        Table{{"a", "b"}, {ftString, ftString}, {{Variant("1\r\n2"), Variant("1\r\n2\r\n3\r\n4")}}});
    ASSERT_TRUE(e.report.Format());
    TKTPrintControl* a = Find(e.report, 0, "A");
    TKTPrintControl* b = Find(e.report, 0, "B");
    EXPECT_EQ(a->Height, b->Height);
    EXPECT_EQ(b->Height, b->NeededHeight());
    EXPECT_EQ(Find(e.report, 0, "L")->Top, 10 + 5 + (b->Height - 5));
}
