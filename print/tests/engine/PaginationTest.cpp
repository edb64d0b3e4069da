// Page breaks, page header and footer kinds, columns and blank rows, checked as page dumps.
#include "print/tests/engine/PrintFixture.h"

using namespace qvtest;

namespace {

// A small page: 100 by 100 mm with 10 mm margins, so the printable area is 80 mm high.
const std::string kSmall = Paper(100, 100, 10);

std::string PageBands(int headerHeight = 8, int footerHeight = 8) {
    return Band("TQVPageHeader", Height(headerHeight), Edit("PH", 0, 0, 40, 5, "\"page \" & Page & \"/\" & Pages")) +
           Band("TQVPageFooter", Height(footerHeight), Edit("PF", 0, 0, 40, 5, "Page"));
}

} // namespace

TEST(PrintPagination, DetailRowsFlowOverPagesWithHeaderAndFooterInTheMargins) {
    Engine e(Report(PageBands() + Band("TQVDetail", Height(20), Edit("E", 0, 0, 30, 5, "[s]")), kSmall), Numbers(9));
    ExpectGolden("detail_flow", e.Dump());
    EXPECT_EQ(Errors(), "");
}
