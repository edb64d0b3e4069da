// Growth of band instances and their cuts where they cross the bottom of the printable area.
#include "print/tests/engine/PrintFixture.h"

#include "model/KTControl.h"
#include "print/KTPrintControl.h"
#include "print/QVControl.h"
#include "print/QVPaper.h"

#include <cstdlib>

using namespace qvtest;

namespace {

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

namespace {

// The growth of one instance as the plain walk makes it: every growing control in list order
// looks at every other control twice.
int PlainGrowth(std::vector<int>& top, std::vector<int>& bottom, const std::vector<uint8_t>& grows,
                const std::vector<int>& needs) {
    const size_t n = top.size();
    size_t first = 0;
    while (first < n && !grows[first])
        ++first;
    std::vector<uint8_t> pending(n, 0);
    for (size_t i = first; i < n; ++i)
        pending[i] = grows[i];
    auto stretches = [&](size_t o, int t, int b) {
        return (top[o] <= t && bottom[o] >= b) || (top[o] > t && bottom[o] == b);
    };
    int total = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!pending[i])
            continue;
        pending[i] = 0;
        int delta = needs[i] - (bottom[i] - top[i]);
        if (delta == 0)
            continue;
        const int t = top[i], b = bottom[i];
        for (size_t o = 0; o < n; ++o)
            if (o != i && stretches(o, t, b) && delta + bottom[o] - top[o] < needs[o])
                delta = needs[o] - (bottom[o] - top[o]);
        if (delta == 0)
            continue;
        bottom[i] += delta;
        for (size_t o = 0; o < n; ++o) {
            if (o == i)
                continue;
            if (stretches(o, t, b)) {
                bottom[o] += delta;
                pending[o] = 0;
            } else if (top[o] > t && bottom[o] > b) {
                top[o] += delta;
                bottom[o] += delta;
            }
        }
        total += delta;
    }
    return total;
}

} // namespace

// Growth in blocks of neighbours gives what the plain walk gives, on layouts of every kind:
// controls apart, stacked, nested, side by side with the same bounds, in list orders that follow
// the page or not, growing and shrinking, with controls of no height; each control's need is
// asked once at most.
TEST(PrintGrowth, GrowthInBlocksMatchesThePlainWalk) {
    std::srand(7);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const int n = 1 + std::rand() % (round < 200 ? 40 : 700);
        const int span = 1 + std::rand() % (round % 3 == 0 ? 10 : 400);
        std::vector<int> top(n), bottom(n), needs(n);
        std::vector<uint8_t> grows(n);
        for (int i = 0; i < n; ++i) {
            top[i] = std::rand() % span;
            bottom[i] = top[i] + (round % 5 == 0 ? std::rand() % 3 : std::rand() % 30);
            needs[i] = std::rand() % 25;
            grows[i] = std::rand() % 3 != 0;
        }
        if (round % 4 == 1) // the list in page order
            for (int i = 1; i < n; ++i)
                top[i] = std::max(top[i], top[i - 1]), bottom[i] = std::max(bottom[i], top[i]);
        std::vector<int> plainTop = top, plainBottom = bottom;
        const int plain = PlainGrowth(plainTop, plainBottom, grows, needs);
        std::vector<int> asked(n, 0);
        std::vector<uint8_t> changed;
        const int grown = GrowBounds(
            top, bottom, grows,
            [&](size_t i) {
                ++asked[i];
                return needs[i];
            },
            [](size_t) {}, changed);
        EXPECT_EQ(grown, plain);
        EXPECT_EQ(top, plainTop);
        EXPECT_EQ(bottom, plainBottom);
        for (int i = 0; i < n; ++i)
            EXPECT_LE(asked[i], 1) << i;
    }
}

// Auto-sized fields down a tall band, six side by side at each millimetre, each row shrinking to
// its text and moving every field below it: the growth looks at the blocks and into a few of
// them for each row, where the plain walk looked at every control twice.
TEST(PrintGrowth, FieldsDownATallBandAreGrownInLinearWork) {
    auto looked = [](int n) {
        std::vector<int> top(n), bottom(n);
        for (int i = 0; i < n; ++i) {
            top[i] = i / 6;
            bottom[i] = top[i] + 5;
        }
        std::vector<uint8_t> grows(n, 1), changed;
        int64_t count = 0;
        const int grown = GrowBounds(
            top, bottom, grows, [](size_t) { return 4; }, [&](size_t c) { count += int64_t(c); }, changed);
        // Each row shrinks by a millimetre and moves up by the rows above it: all end at the top.
        EXPECT_EQ(grown, -(n / 6));
        EXPECT_EQ(top.back(), 0);
        EXPECT_EQ(bottom.back(), 4);
        return count;
    };
    // Ten times the fields: about 32 times the work (100 for the plain walk).
    const int64_t small = looked(6000), large = looked(60000);
    EXPECT_LT(large, 40 * small) << small << " " << large;
}
