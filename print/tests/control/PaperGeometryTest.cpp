// The print engine's page, the preview's extent and the model's band width come from the same
// whole millimetres as the designer's bands.
#include "model/tests/PaperGeometryCases.h"
#include "print/QVReportClient.h"
#include "print/tests/control/ControlTestSupport.h"

using namespace qvtest;

class PrintPaper : public ::testing::TestWithParam<PaperCase> {};

TEST_P(PrintPaper, PageColumnsAndPreviewFollowTheGeometry) {
    const PaperCase& c = GetParam();
    Engine e(Report(Band("TQVDetail", Height(10), ""), c.Text()));
    TQVPaper page(&e.report);
    EXPECT_EQ(page.Printable, c.printable);
    EXPECT_EQ(page.GetPixelSize(), TPoint(c.width * 4, c.height * 4));
    ASSERT_TRUE(e.report.Detail);
    // The detail band the designer draws is as wide as the engine's column of the printable area.
    EXPECT_EQ(e.report.Detail->Model->GetWidth(), c.columnWidth);
    EXPECT_EQ(page.Printable.Width() / int(c.columnLefts.size()), c.columnWidth);
    page.NextRow();
    for (size_t i = 0; i < c.columnLefts.size(); ++i) {
        EXPECT_EQ(page.Cur.Left, c.columnLefts[i]) << "column " << i;
        EXPECT_EQ(page.LastColumn(), i + 1 == c.columnLefts.size());
        if (!page.LastColumn())
            page.NextColumn();
    }
    // One page in the preview: the page and a gap on each side.
    EXPECT_EQ(QVGetExtent(&e.report), QSize(c.width * 4 + 20, c.height * 4 + 20));
    EXPECT_EQ(Errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, PrintPaper, ::testing::ValuesIn(PaperCases()),
                         [](const auto& info) { return std::string(info.param.name); });
