// Groups at run time: sorting, keys, runs and keeping a group together.
#include "print/tests/engine/PrintFixture.h"

#include "model/KTGroup.h"
#include "platform/DateTime.h"
#include "print/QVGroup.h"

#include <algorithm>
#include <memory>
#include <numeric>

using namespace qvtest;

namespace {

// The texts of the controls named name over all pages, in page order.
std::vector<std::string> Texts(TQVReport& report, const std::string& name) {
    std::vector<std::string> out;
    for (const TQVDumpPage& p : QVDumpPages(report))
        for (const TQVDumpControl& c : p.Controls)
            if (c.Name == name)
                out.push_back(c.Text);
    return out;
}

Table Keys(const std::vector<Variant>& keys) {
    Table t{{"k", "n"}, {ftVariant, ftInteger}, {}};
    for (size_t i = 0; i < keys.size(); ++i)
        t.rows.push_back({keys[i], Variant(int(i + 1))});
    return t;
}

std::string SortedReport(int sortOrder, bool withHeader, const std::string& field = "[k]") {
    return Report(Group("<Field='" + field + "'/><SortOrder='" + std::to_string(sortOrder) + "'/>",
                        withHeader ? GroupBand("GroupHeader", Height(5), Edit("G", 0, 0, 20, 5, "[k]")) : "",
                        "") +
                      Band("TQVDetail", Height(5), Edit("E", 0, 0, 40, 5, "[k] & \":\" & [n]")),
                  Paper(100, 200, 10));
}

} // namespace

TEST(PrintGroups, SortIsStableInBothDirections) {
    const Table keys = Keys({Variant(3), Variant(1), Variant(2), Variant(1)});
    struct Case {
        int order;
        bool header;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {0, true, {"1:2", "1:4", "2:3", "3:1"}},
        {1, true, {"3:1", "2:3", "1:2", "1:4"}},
        // A group with neither header nor footer only sorts.
        {0, false, {"1:2", "1:4", "2:3", "3:1"}},
    };
    for (const Case& c : cases) {
        Engine e(SortedReport(c.order, c.header), keys);
        ASSERT_TRUE(e.report.Format());
        EXPECT_EQ(Texts(e.report, "E"), c.rows) << c.order;
        EXPECT_EQ(e.report.Groups[0]->GroupDataList.Count(), c.header ? 3 : 1);
    }
}

TEST(PrintGroups, KeysThatCannotBeComparedKeepEveryRow) {
    // Texts that are no numbers cannot be compared with numbers: those rows follow the
    // sorted ones, and no row is lost or printed twice.
    Engine e(SortedReport(0, false), Keys({Variant(2), Variant("x"), Variant(1), Variant("y"), Variant(3)}));
    ASSERT_TRUE(e.report.Format());
    std::vector<std::string> rows = Texts(e.report, "E");
    EXPECT_EQ(rows, (std::vector<std::string>{"1:3", "2:1", "3:5", "x:2", "y:4"}));
    EXPECT_NE(Errors(), "");
    std::vector<int> order = e.report.RecordSet()->RowOrder();
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

// Long text keys are compared where they are kept: the bytes each comparison reads count in the
// run's work and the keys the sort keeps in its memory, until it lets them go. The order is the
// platform comparison's (legacy order, characters beyond ASCII in the shared beginning), and a
// sort whose keys do not fit stops the run with the memory message, recorded once.
TEST(PrintGroups, LongKeysCountWhatTheSortReadsAndKeeps) {
    const std::string pad(4000, ' ');
    const char* const endings[] = {"b", "A", "北京", "a", "南京", "北海", "北", "", "b1", "A"};
    std::vector<Variant> keys;
    for (int i = 0; i < 60; ++i)
        keys.push_back(Variant(pad + endings[i % 10] + (i % 3 ? "" : "北" + pad.substr(0, 100 + i))));
    // The order of the rows by the platform's comparison, stable.
    std::vector<int> expected(keys.size());
    std::iota(expected.begin(), expected.end(), 0);
    std::stable_sort(expected.begin(), expected.end(),
                     [&keys](int a, int b) { return varCompare(keys[size_t(a)], keys[size_t(b)]) < 0; });

    Engine e(SortedReport(0, true), Keys(keys));
    ASSERT_TRUE(e.report.FireGetRecordSet());
    RunBudget& budget = e.report.Model->Budget;
    budget.Start();
    e.report.Groups[0]->SortRows();
    EXPECT_EQ(e.report.RecordSet()->RowOrder(), expected);
    EXPECT_EQ(Errors(), "");
    // Each comparison reads the 4,000 blanks at least, and a sort of 60 rows makes 59 at least.
    EXPECT_GE(budget.Steps(), 59 * int64_t(pad.size()) / RunBudget::LayoutBytesPerStep);
    // The keys are let go; the key's parser keeps its plan.
    EXPECT_LT(budget.KeptBytes(), int64_t(pad.size()));

    // 300 keys of 4 KB made from short cells do not fit 1 MB.
    std::vector<Variant> many;
    for (int i = 0; i < 300; ++i)
        many.push_back(Variant(std::to_string(300 - i)));
    const std::string longKeys = SortedReport(0, true, "Space(4000) & [k]");
    Engine small(longKeys, Keys(many));
    small.report.Model->Budget.SetLimits(1, 0);
    EXPECT_FALSE(small.report.Format());
    const std::string message = small.report.Model->Budget.MemoryMessage();
    const std::string errors = Errors();
    ASSERT_NE(errors.find(message), std::string::npos) << errors;
    EXPECT_EQ(errors.find(message), errors.rfind(message)) << errors;
    Engine ample(longKeys, Keys(many));
    ample.report.Model->Budget.SetLimits(2, 0);
    EXPECT_TRUE(ample.report.Format()) << Errors();
}

TEST(PrintGroups, RowsAlreadyInOrderAreLeftAsTheSortWouldLeaveThem) {
    // Each order sorted once with the one-pass check and once by the sort alone: both must give
    // the same order and the same messages. The last column says whether the check finds the
    // rows in order (and the sort is left out).
    const Variant null = Variant::null();
    const TDateTime day = EncodeDate(2001, 5, 6);
    struct Case {
        const char* what;
        int order;
        std::vector<Variant> keys;
        bool onlyRead;
        const char* field = "[k]";
    };
    const Case cases[] = {
        {"ascending", 0, {Variant(1), Variant(2), Variant(2), Variant(5)}, true},
        {"descending", 1, {Variant(5), Variant(2), Variant(2), Variant(1)}, true},
        {"equal keys", 0, {Variant(4), Variant(4), Variant(4)}, true},
        {"equal keys, descending", 1, {Variant("x"), Variant("x")}, true},
        {"one out of place", 0, {Variant(1), Variant(2), Variant(4), Variant(3), Variant(5)}, false},
        {"one out of place, descending", 1, {Variant(5), Variant(3), Variant(4), Variant(1)}, false},
        {"ascending keys, descending order", 1, {Variant(1), Variant(2), Variant(3)}, false},
        {"descending keys, ascending order", 0, {Variant(3), Variant(2), Variant(1)}, false},
        {"the first out of place", 0, {Variant(9), Variant(1), Variant(2)}, false},
        {"the last out of place", 0, {Variant(1), Variant(2), Variant(0)}, false},
        {"numbers of several kinds",
         0,
         {null, Variant(), Variant(1), Variant(1.5), Variant(day), Variant(day)},
         true},
        {"texts in the legacy order",
         0,
         {null, Variant(""), Variant("A"), Variant("a"), Variant("北京"), Variant("南京")},
         true},
        {"texts out of the legacy order",
         0,
         {Variant("A"), Variant("a"), Variant("南京"), Variant("北京")},
         false},
        {"texts and numbers", 0, {Variant("10"), Variant(20), Variant("9")}, false},
        {"keys that cannot be compared", 0, {Variant(1), Variant("x"), Variant(2)}, false},
        {"one row", 0, {Variant(7)}, true},
        {"no rows", 0, {}, true},
        // Rows whose key fails report once, whichever way they are sorted.
        {"a key that fails", 0, {Variant(4), Variant(0), Variant(2)}, false, "8 / [k]"},
        {"every key fails", 0, {Variant(0), Variant(0)}, false, "8 / [k]"},
        {"an error value", 0, {Variant(1), Variant::error(), Variant(2)}, false},
        {"a pending value", 0, {Variant(1), Variant(3), Variant::pending()}, false},
        {"a key of one field in parentheses", 1, {Variant(3), Variant(1), Variant(2)}, false, "([k])"},
    };
    for (const Case& c : cases) {
        // running: as the formatting run sorts, a key of one field alone read from its column.
        auto sorted = [&c](bool check, bool running = false) {
            ErrorChannel::clear();
            Engine e(SortedReport(c.order, true, c.field), Keys(c.keys));
            EXPECT_TRUE(e.report.FireGetRecordSet());
            if (running)
                e.report.Model->State.Include(rsFormatting);
            TQVRecordSet* rs = e.report.RecordSet();
            TQVGroup* group = e.report.Groups[0];
            if (check) {
                group->SortRows();
            } else {
                TQVGroupFieldList list;
                EXPECT_TRUE(group->BuildKeys(list));
                group->ApplyOrder(list);
            }
            return std::make_pair(rs->RowOrder(), Errors());
        };
        const auto [checked, checkedErrors] = sorted(true);
        const auto [plain, plainErrors] = sorted(false);
        EXPECT_EQ(checked, plain) << c.what;
        EXPECT_EQ(checkedErrors, plainErrors) << c.what;
        for (bool check : {true, false}) {
            const auto [running, runningErrors] = sorted(check, true);
            EXPECT_EQ(running, plain) << c.what << " while running";
            EXPECT_EQ(runningErrors, plainErrors) << c.what << " while running";
        }
        Engine e(SortedReport(c.order, true, c.field), Keys(c.keys));
        ASSERT_TRUE(e.report.FireGetRecordSet());
        std::unique_ptr<_QVGroupField> stop;
        int stopPos = -1;
        const bool untouched = e.report.Groups[0]->InGroupOrder(stop, stopPos);
        if (std::string(c.field).find('/') != std::string::npos) {
            EXPECT_NE(checkedErrors, "") << c.what;
        }
        EXPECT_EQ(untouched, c.onlyRead) << c.what;
    }
}

TEST(PrintGroups, KeysByGroupType) {
    struct Case {
        int type;
        int interval;
        Variant value;
        Variant key;
    };
    const TDateTime jan15 = EncodeDate(1900, 1, 15), jan20 = EncodeDate(1900, 1, 20),
                    feb15 = EncodeDate(1900, 2, 15), mar1 = EncodeDate(1900, 3, 1);
    const Case cases[] = {
        {9, 10, Variant(7), Variant(0)},
        {9, 10, Variant(12), Variant(10)},
        {9, 10, Variant(19), Variant(10)},
        {9, 10, Variant(20), Variant(20)},
        {9, 5, Variant(-7), Variant(-5)},
        {1, 2, Variant("Beijing"), Variant("Be")},
        {1, 2, Variant("Berlin"), Variant("Be")},
        {1, 2, Variant("北京"), Variant("北")},
        {0, 1, Variant("same"), Variant("same")},
        {4, 1, Variant(jan15), Variant(0)},
        {4, 1, Variant(jan20), Variant(0)},
        {4, 1, Variant(feb15), Variant(1)},
        {4, 1, Variant(mar1), Variant(2)},
        {3, 1, Variant(EncodeDate(1901, 4, 2)), Variant(5)},
        {2, 1, Variant(EncodeDate(1950, 6, 1)), Variant(50)},
        {2, 1, Variant(EncodeDate(1899, 6, 1)), Variant(0)},
        {2, 1, Variant(EncodeDate(1898, 12, 31)), Variant(-1)},
        {6, 1, Variant(jan15), Variant(14)},
        {5, 1, Variant(jan15), Variant(2)},
        {7, 1, Variant(EncodeDateTime({1900, 1, 2, 5, 30})), Variant(29)},
        {8, 1, Variant(EncodeDateTime({1900, 1, 1, 1, 30})), Variant(90)},
        {6, 1, Variant("no date"), Variant(0)},
    };
    for (const Case& c : cases) {
        Engine e(Report(Group("<Field='[k]'/><GroupType='" + std::to_string(c.type) + "'/><GroupInterval='" +
                                  std::to_string(c.interval) + "'/>",
                              "", "")),
                 Keys({c.value}));
        ASSERT_TRUE(e.report.FireGetRecordSet());
        _QVGroupField record;
        e.report.Groups[0]->ComputeKey(&record);
        EXPECT_TRUE(varEquals(record.Key, c.key))
            << "type " << c.type << " value " << c.value.asString() << " key " << record.Key.asString();
    }
}

TEST(PrintGroups, GroupExpressionErrorsGiveOneEmptyKey) {
    Engine e(Report(Group("<Field='[nothere] + 1'/>", "", "")), Keys({Variant(1)}));
    ASSERT_TRUE(e.report.FireGetRecordSet());
    _QVGroupField record;
    e.report.Groups[0]->ComputeKey(&record);
    EXPECT_EQ(record.Key.asString(), "");
    EXPECT_NE(Errors().find("计算分组表达式\"[nothere] + 1\"出错"), std::string::npos);
    ErrorChannel::clear();
    Engine pending(Report(Group("<Field='Pages'/>", "", "")), Keys({Variant(1)}));
    ASSERT_TRUE(pending.report.FireGetRecordSet());
    pending.report.Groups[0]->ComputeKey(&record);
    EXPECT_NE(Errors().find("请确认分组表达式不能含有不确定值"), std::string::npos);
}

TEST(PrintGroups, FootersSeeOnlyTheirOwnRows) {
    // Deferred footers (no AutoSize) are computed at paint time in their own group's rows; the
    // first row of the next group never counts in the previous footer.
    Engine e(
        Report(Group("<Field='[k]'/>", "",
                     GroupBand("GroupFooter", Height(5),
                               Edit("F", 0, 0, 40, 5, "Sum([n]) & \"/\" & Count() & \"/\" & Max([n])"))) +
                   Band("TQVDetail", Height(5), Edit("E", 0, 0, 40, 5, "[n]")),
               Paper(100, 200, 10)),
        Keys({Variant(1), Variant(1), Variant(2), Variant(2), Variant(2), Variant(3)}));
    ASSERT_TRUE(e.report.Format());
    EXPECT_EQ(Texts(e.report, "F"), (std::vector<std::string>{"3/2/2", "12/3/5", "6/1/6"}));
}

TEST(PrintGroups, KeepTogetherOpensAPageWithHeaderFooterAndRepeatedDetailHeader) {
    const std::string bands = Band("TQVPageHeader", Height(5), Label("PH", 0, 0, 20, 5, "ph")) +
                              Band("TQVPageFooter", Height(5), Label("PF", 0, 0, 20, 5, "pf")) +
                              Band("TQVDetailHeader", Height(10), Label("DH", 0, 0, 20, 5, "dh")) +
                              Group("<Field='[k]'/><KeepTogether='1'/>",
                                    GroupBand("GroupHeader", Height(10), Edit("G", 0, 0, 20, 5, "[k]")), "") +
                              Band("TQVDetail", Height(10), Edit("E", 0, 0, 20, 5, "[n]"));
    // Group 1 takes 10 + 3 x 10 mm after the 10 mm header; group 2 (40 mm) would not fit
    // the 30 mm left, so it starts a new page.
    Engine e(Report(bands, kSmall),
             Keys({Variant(1), Variant(1), Variant(1), Variant(2), Variant(2), Variant(2)}));
    ASSERT_TRUE(e.report.Format());
    ASSERT_EQ(e.report.GetPageCount(), 2);
    const TQVDumpPage second = QVDumpPages(e.report)[1];
    std::vector<std::string> names;
    for (const TQVDumpControl& c : second.Controls)
        names.push_back(c.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"PH", "PF", "DH", "G", "E", "E", "E"}));
}

// A kept-together group is measured on its inner runs as they print: the inner level sorts
// the group's rows before they print, and a level with neither header nor footer is one run
// over its window, its inner level sorted across it. The second group fits the 60 mm left
// when measured so (10 + 2 x 5 + 6 x 5 mm); counted on the rows as they arrive it would take
// six inner headers and a page of its own. With nine rows it does not fit and moves.
TEST(PrintGroups, KeepTogetherMeasuresTheInnerRunsThatPrint) {
    struct Case {
        const char* what;
        bool plainLevel; // a group on [n] with neither header nor footer between the two
        std::vector<int> inner;
        int pages;
        std::vector<std::string> innerKeys;
    };
    const Case cases[] = {
        {"inner keys out of order", false, {1, 2, 1, 2, 1, 2}, 1, {"1", "1", "2"}},
        {"rows in order under a level that only sorts", true, {1, 1, 1, 2, 2, 2}, 1, {"1", "1", "2"}},
        {"too tall as printed", false, {1, 2, 1, 2, 1, 2, 1, 2, 1}, 2, {"1", "1", "2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Table rows{
            {"k", "j", "n"}, {ftInteger, ftInteger, ftInteger}, {{Variant(1), Variant(1), Variant(1)}}};
        for (size_t i = 0; i < c.inner.size(); ++i)
            rows.rows.push_back({Variant(2), Variant(c.inner[i]), Variant(int(i) + 2)});
        Engine e(Report(Group("<Field='[k]'/><KeepTogether='1'/>",
                              GroupBand("GroupHeader", Height(10), Edit("G", 0, 0, 20, 5, "[k]")), "") +
                            (c.plainLevel ? Group("<Field='[n]'/>", "", "") : "") +
                            Group("<Field='[j]'/>",
                                  GroupBand("GroupHeader", Height(5), Edit("H", 0, 0, 20, 5, "[j]")), "") +
                            Band("TQVDetail", Height(5), Edit("E", 0, 0, 20, 5, "[n]")),
                        kSmall),
                 rows);
        ASSERT_TRUE(e.report.Format());
        EXPECT_EQ(e.report.GetPageCount(), c.pages);
        EXPECT_EQ(Texts(e.report, "H"), c.innerKeys);
        // The second group's header starts the last page.
        const std::vector<TQVDumpPage> pages = QVDumpPages(e.report);
        ASSERT_FALSE(pages.empty());
        const auto& last = pages.back().Controls;
        const auto header = std::find_if(
            last.begin(), last.end(), [](const TQVDumpControl& d) { return d.Name == "G" && d.Text == "2"; });
        ASSERT_NE(header, last.end());
        EXPECT_EQ(header->Bounds.Top, c.pages == 1 ? 30 : 10);
        EXPECT_EQ(Errors(), "");
    }
}

TEST(PrintGroups, GroupedReportWithPageTotalsMatchesItsGoldenDump) {
    // Page header and footer with the page total, groups of five rows with a header and a
    // footer holding Count and Sum, three fields a row: one repeating the group text, one
    // auto-sized text that grows and one deferred until painting.
    Table rows{{"g", "n", "s"}, {ftString, ftInteger, ftString}, {}};
    for (int i = 0; i < 23; ++i)
        rows.rows.push_back(
            {Variant("组" + std::to_string(i / 5)), Variant(i),
             Variant(i % 7 == 3 ? "商品第" + std::to_string(i) + "号，说明写得很长很长，要换到下一行"
                                : "商品第" + std::to_string(i) + "号")});
    const std::string pageText = "\"第 \" & Page & \" 页 共 \" & Pages & \" 页\"";
    Engine e(
        Report(
            Band("TQVPageHeader", Height(8), Edit("PH", 0, 0, 60, 5, pageText)) +
                Band("TQVPageFooter", Height(8), Edit("PF", 0, 0, 60, 5, pageText)) +
                Group("<Field='[g]'/>", GroupBand("GroupHeader", Height(6), Edit("GH", 0, 0, 30, 5, "[g]")),
                      GroupBand("GroupFooter", Height(6),
                                Edit("GC", 0, 0, 20, 5, "Count()") + Edit("GS", 25, 0, 20, 5, "Sum([n])"))) +
                Band("TQVDetail", Height(5),
                     Edit("DG", 0, 0, 15, 4, "[g]") + Edit("DN", 16, 0, 10, 4, "[n]") +
                         Edit("DS", 27, 0, 40, 4, "[s]", "<AutoSize='true'/>")),
            Paper(100, 100, 10)),
        rows);
    ExpectGolden("grouped_page_totals", e.Dump());
    EXPECT_EQ(Errors(), "");
}
