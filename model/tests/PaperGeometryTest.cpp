// The page in whole millimetres from the page settings.
#include <gtest/gtest.h>

#include "model/KTPaperGeometry.h"
#include "model/tests/PaperGeometryCases.h"

using namespace qvtest;

// Each case from PaperCases() becomes its own test, named by the case's name field (see the
// instantiation below).
class PaperGeometry : public ::testing::TestWithParam<PaperCase> {};

TEST_P(PaperGeometry, EachValueTruncatedThenSubtracted) {
    const PaperCase& c = GetParam();
    const _KTPapeSet settings = c.Settings();
    const TKTPaperGeometry g(settings);
    EXPECT_EQ(g.Width, c.width);
    EXPECT_EQ(g.Height, c.height);
    EXPECT_EQ(g.Printable, c.printable);
    EXPECT_EQ(g.Margins.Bottom, c.height - c.printable.Bottom);
    // QuarterMM is the page in quarter millimetres, so each whole-millimetre side is multiplied by
    // four.
    EXPECT_EQ(g.QuarterMM(), TPoint(c.width * 4, c.height * 4));
    EXPECT_EQ(g.ColumnWidth(), c.columnWidth);
    ASSERT_EQ(g.Cols, int(c.columnLefts.size()));
    for (int i = 0; i < g.Cols; ++i)
        EXPECT_EQ(g.ColumnLeft(i), c.columnLefts[i]) << "column " << i;
    // The settings' own rectangles are the geometry's.
    EXPECT_EQ(settings.GetPrintRect(), c.printable);
    EXPECT_EQ(settings.GetPaperRect(), TRect(0, 0, c.width, c.height));
    // SheetWidth keeps the fraction that the integer Width drops: a cx of 210500 gives a Width of
    // 210 but a SheetWidth of 210.5.
    EXPECT_DOUBLE_EQ(g.SheetWidth, c.size.cx / 1000.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, PaperGeometry, ::testing::ValuesIn(PaperCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PaperGeometry, ExtremeSettingsStayInRange) {
    _KTPapeSet s;
    s.PapeSize = {INT32_MAX, INT32_MIN};
    s.PapeGap = TRect(INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX);
    const TKTPaperGeometry g(s);
    EXPECT_EQ(g.Width, INT32_MAX / 1000);
    // Each operand is divided by 1000 before the subtraction, so 2147483 - (-2147483) = 4294966
    // stays in range. Subtracting first would overflow a 32-bit int.
    EXPECT_EQ(g.Printable.Right, INT32_MAX / 1000 - INT32_MIN / 1000);
    EXPECT_EQ(g.Printable.Bottom, INT32_MIN / 1000 - INT32_MAX / 1000);
    (void)g.ColumnLeft(0);
}
