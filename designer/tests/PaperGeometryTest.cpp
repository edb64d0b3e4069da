// The designer lays bands out on the page the print engine prints: the same whole millimetres.
#include "designer/QVBand.h"
#include "designer/tests/DesignerTestUtil.h"
#include "model/KTBand.h"
#include "model/tests/PaperGeometryCases.h"

using namespace qvtest;

class DesignerPaper : public ::testing::TestWithParam<PaperCase> {};

TEST_P(DesignerPaper, BandWidthIsThePrintableWidth) {
    const PaperCase& c = GetParam();
    auto report = NewDesign();
    report->GetModel()->PapeSet = c.Settings();
    report->SetPageHeader(true);
    report->SetPageFooter(true);
    ASSERT_GT(report->Bands().Count(), 0);
    for (int i = 0; i < report->Bands().Count(); ++i) {
        TQVBand* band = report->Bands()[i];
        // The detail bands are one column wide, the others span the printable width.
        const bool column = dynamic_cast<TKTDetail*>(band->GetModel()) != nullptr;
        EXPECT_EQ(band->GetModel()->GetWidth(), column ? c.columnWidth : c.printable.Width())
            << band->GetModel()->GetName();
        EXPECT_EQ(band->GetPageRect().Width(), c.printable.Width());
    }
    EXPECT_EQ(report->GetPageWidth(), c.width);
}

INSTANTIATE_TEST_SUITE_P(Cases, DesignerPaper, ::testing::ValuesIn(PaperCases()),
                         [](const auto& info) { return std::string(info.param.name); });
