// Page breaks, page header and footer kinds, columns and blank rows, checked as page dumps.
#include "print/tests/engine/PrintFixture.h"

using namespace qvtest;

namespace {

// A small page: 100 by 100 mm with 10 mm margins, so the printable area is 80 mm high.

std::string PageBands(int headerHeight = 8, int footerHeight = 8) {
    return Band("TQVPageHeader", Height(headerHeight),
                Edit("PH", 0, 0, 40, 5, "\"page \" & Page & \"/\" & Pages")) +
           Band("TQVPageFooter", Height(footerHeight), Edit("PF", 0, 0, 40, 5, "Page"));
}

} // namespace

TEST(PrintPagination, DetailRowsFlowOverPagesWithHeaderAndFooterInTheMargins) {
    Engine e(Report(PageBands() + Band("TQVDetail", Height(20), Edit("E", 0, 0, 30, 5, "[s]")), kSmall),
             Numbers(9));
    ExpectGolden("detail_flow", e.Dump());
    EXPECT_EQ(Errors(), "");
}

namespace {

// Rows with a group text g ("A" for rows 1-3, "B" for 4-5, "C" for 6), an inner text h and a
// number v.
Table Grouped() {
    Table t{{"n", "g", "h", "v"}, {ftInteger, ftString, ftString, ftInteger}, {}};
    const char* groups[] = {"A", "A", "A", "B", "B", "C"};
    const char* inner[] = {"x", "y", "x", "y", "y", "x"};
    for (int i = 0; i < 6; ++i)
        t.rows.push_back({Variant(i + 1), Variant(groups[i]), Variant(inner[i]), Variant(10 * (i + 1))});
    return t;
}

std::string Detail(int height, const std::string& props = "", const std::string& field = "[n]") {
    return Band("TQVDetail", Height(height) + props, Edit("E", 0, 0, 30, 5, field));
}

struct LayoutCase {
    const char* golden;
    std::string text;
    Table rows;
};

} // namespace

class PrintLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(PrintLayout, MatchesGoldenDump) {
    const LayoutCase& c = GetParam();
    Engine e(c.text, c.rows);
    ExpectGolden(c.golden, e.Dump());
    EXPECT_EQ(Errors(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintLayout,
    ::testing::Values(
        // Printable 80 mm: the fourth row of 20 mm fits exactly; with KeepTogether the strict
        // test sends it to the next page; on 79 mm it is a unit too tall and is cut (its
        // control is placed, the empty rest dropped, the page full).
        LayoutCase{"exact_fit", Report(Detail(20), kSmall), Numbers(5)},
        LayoutCase{"exact_fit_keep_together", Report(Detail(20, "<KeepTogether='true'/>"), kSmall),
                   Numbers(5)},
        LayoutCase{"unit_too_tall", Report(Detail(20), Paper(100, 99, 10)), Numbers(5)},
        // A group header that forces a page before and after itself.
        LayoutCase{"group_header_force_new_page",
                   Report(PageBands() +
                              Group("<Field='[g]'/>",
                                    GroupBand("GroupHeader", Height(10) + "<ForceNewPage='3'/>",
                                              Edit("G", 0, 0, 20, 5, "[g]")),
                                    "") +
                              Detail(10),
                          kSmall),
                   Grouped()},
        // ForceNewPage before wins over a new column before.
        LayoutCase{"force_new_page_with_new_column",
                   Report(Group("<Field='[g]'/>",
                                GroupBand("GroupHeader", Height(10) + "<ForceNewPage='1'/><NewRowOrCol='1'/>",
                                          Edit("G", 0, 0, 20, 5, "[g]")),
                                "") +
                              Detail(10),
                          Paper(100, 100, 10, 2, 0)),
                   Grouped()},
        // Page header kind 1: not on the page the report header opens; the report header
        // with ForceNewPage 1 does not break, with 2 the detail starts a new page.
        LayoutCase{"report_header_kinds",
                   Report(PageBands() +
                              Band("TQVReportHeader", Height(15) + "<ForceNewPage='3'/>",
                                   Label("RH", 0, 0, 40, 10, "Title")) +
                              Detail(30),
                          kSmall, 1, 0),
                   Numbers(3)},
        // Page header kind 2: the report footer opens a page of its own without the header,
        // with the footer (kind 0).
        LayoutCase{"report_footer_own_page",
                   Report(PageBands() + Detail(10) +
                              Band("TQVReportFooter", Height(15), Edit("RF", 0, 0, 40, 5, "Sum([n])")),
                          kSmall, 2, 0),
                   Numbers(3)},
        // Two columns across: rows pair up in cells; row 7 meets 10 mm left and is cut.
        LayoutCase{"columns_across", Report(Detail(30), Paper(120, 120, 10, 2, 1)), Numbers(9)},
        // Two columns down with KeepTogether: a row that does not fit the rest of a column
        // goes to the top of the next column, and from the last one to a new page.
        LayoutCase{"columns_down_keep_together",
                   Report(Band("TQVReportHeader", Height(15), Label("RH", 0, 0, 40, 10, "Title")) +
                              Detail(30, "<KeepTogether='true'/>"),
                          Paper(120, 120, 10, 2, 0)),
                   Numbers(9)},
        // Blank rows fill the last page: the label repeats, the field stays empty.
        LayoutCase{"blank_rows",
                   Report(Band("TQVDetail", Height(20) + "<FillBlankRows='true'/>",
                               Label("L", 0, 0, 10, 5, "No.") + Edit("E", 10, 0, 30, 5, "[n]")) +
                              Band("TQVReportFooter", Height(10), Label("RF", 0, 0, 20, 5, "end")),
                          kSmall),
                   Numbers(5)},
        // Two levels of groups, footers summing their own rows only.
        LayoutCase{
            "groups_two_levels",
            Report(Group("<Field='[g]'/>",
                         GroupBand("GroupHeader", Height(6), Edit("GH", 0, 0, 30, 5, "\"group \" & [g]")),
                         GroupBand("GroupFooter", Height(6),
                                   Edit("GF", 0, 0, 60, 5, "Count() & \" rows, sum \" & Sum([v])"))) +
                       Group("<Field='[h]'/>",
                             GroupBand("GroupHeader", Height(6), Edit("IH", 5, 0, 30, 5, "[h]")),
                             GroupBand("GroupFooter", Height(6), Edit("IF", 5, 0, 30, 5, "Sum([v])"))) +
                       Band("TQVDetail", Height(6), Edit("E", 10, 0, 30, 5, "[n] & \" \" & [v]")) +
                       Band("TQVReportFooter", Height(6), Edit("RF", 0, 0, 30, 5, "Sum([v])")),
                   Paper(100, 200, 10)),
            Grouped()},
        // No rows: the report header and footer still print, the detail band does not.
        LayoutCase{
            "empty_record_set",
            Report(PageBands() + Band("TQVReportHeader", Height(10), Label("RH", 0, 0, 40, 5, "Title")) +
                       Detail(10) + Band("TQVReportFooter", Height(10), Edit("RF", 0, 0, 40, 5, "Count()")),
                   kSmall),
            Table{{"n"}, {ftInteger}, {}}},
        // Chinese captions and values pass through unchanged.
        LayoutCase{"chinese_text",
                   Report(Band("TQVDetailHeader", Height(8), Label("DH", 0, 0, 40, 6, "客户名称")) +
                              Band("TQVDetail", Height(8),
                                   Edit("E", 0, 0, 40, 6, "[name] & \"（\" & [city] & \"）\"")),
                          kSmall),
                   Table{{"name", "city"},
                         {ftString, ftString},
                         {{Variant("北京百货"), Variant("北京")}, {Variant("上海商行"), Variant("上海")}}}},
        // The detail header repeats on every page the detail rows open.
        LayoutCase{"repeated_detail_header",
                   Report(PageBands() +
                              Band("TQVDetailHeader", Height(10), Label("DH", 0, 0, 40, 5, "Number")) +
                              Detail(25),
                          kSmall),
                   Numbers(5)}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.golden); });
