// Band painting through the canvas onto a QImage: the page area, the margins of the page
// header and footer, the columns, the grid, the controls and the grips.
#include "DesignerTestUtil.h"

using namespace qvtest;

namespace {

class Paint : public DesignerTest {};

constexpr QRgb kUnpainted = qRgb(1, 2, 3);

QImage PaintBand(TQVBand* band, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(kUnpainted);
    QPainter painter(&image);
    Canvas canvas(&painter);
    band->Paint(&canvas);
    return image;
}

bool HasColor(const QImage& image, int x0, int y0, int x1, int y1, QRgb color) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (image.pixel(x, y) == color)
                return true;
    return false;
}

TEST_F(Paint, PageHeaderTallerThanItsMarginPaintsTheMarginOnly) {
    auto report = NewDesign();
    report->SetPageHeader(true);
    TQVBand* header = report->GetPageHeader();
    header->SetHeight(40);
    header->GetModel()->SetBackColor(0x0000FF); // red
    const QImage image = PaintBand(header, 900, 160);
    EXPECT_EQ(image.pixel(10, 4 * 10), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(10, 4 * 25 - 1), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(10, 4 * 25 + 2), kUnpainted);
    EXPECT_EQ(image.pixel(4 * 160 + 2, 10), kUnpainted); // right of the printable width
    // The grid: dotted silver lines every 10 mm, none on the top or left edge.
    EXPECT_TRUE(HasColor(image, 0, 40, 600, 41, qRgb(192, 192, 192)));
    EXPECT_FALSE(HasColor(image, 1, 0, 39, 1, qRgb(192, 192, 192)));
    EXPECT_FALSE(HasColor(image, 0, 1, 1, 39, qRgb(192, 192, 192)));
    // A page footer paints the bottom margin.
    report->SetPageFooter(true);
    report->GetModel()->PapeSet.PapeGap.Bottom = 10000;
    report->GetPageFooter()->GetModel()->SetBackColor(0x00FF00);
    const QImage footer = PaintBand(report->GetPageFooter(), 900, 100);
    EXPECT_EQ(footer.pixel(10, 4 * 10 - 1), qRgb(0, 255, 0));
    EXPECT_EQ(footer.pixel(10, 4 * 10 + 2), kUnpainted);
}

TEST_F(Paint, TwoColumnsGreyTheOtherColumn) {
    auto report = NewDesign();
    report->GetModel()->PapeSet.Cols = 2;
    report->SetPageHeader(true);
    const QImage detail = PaintBand(report->GetDetail(), 900, 100);
    const QRgb white = qRgb(255, 255, 255);
    const QRgb inactiveBorder = ColorToRgb(static_cast<TColor>(0x8000000B)) | 0xFF000000u;
    EXPECT_EQ(detail.pixel(4 * 80 - 3, 4 * 5 + 1), white);
    EXPECT_EQ(detail.pixel(4 * 80 + 3, 4 * 5 + 1), inactiveBorder);
    EXPECT_EQ(detail.pixel(4 * 160 - 3, 4 * 5 + 1), inactiveBorder);
    // The page header spans the whole width.
    const QImage header = PaintBand(report->GetPageHeader(), 900, 100);
    EXPECT_EQ(header.pixel(4 * 80 + 3, 4 * 5 + 1), white);
}

TEST_F(Paint, ControlsInZOrderAndGripsOfTheSelection) {
    auto report = NewDesign();
    TQVControl* below = report->AddControl(report->GetDetail(), 21, TRect(10, 5, 30, 15), "below");
    TQVControl* above = report->AddControl(report->GetDetail(), 21, TRect(20, 5, 40, 15), "above");
    for (TQVControl* c : {below, above})
        static_cast<TKTRectangle*>(c->GetModel())->SetBackGround(0);
    static_cast<TKTRectangle*>(below->GetModel())->SetColor(0x0000FF);
    static_cast<TKTRectangle*>(above->GetModel())->SetColor(0x00FF00);
    report->ClearSelection();
    QImage image = PaintBand(report->GetDetail(), 900, 100);
    EXPECT_EQ(image.pixel(4 * 15, 4 * 10), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(4 * 25, 4 * 10), qRgb(0, 255, 0));        // the later control covers
    EXPECT_FALSE(HasColor(image, 0, 0, 900, 100, qRgb(0, 0, 255))); // no grips without a selection
    report->SendToBack(above);
    image = PaintBand(report->GetDetail(), 900, 100);
    EXPECT_EQ(image.pixel(4 * 25, 4 * 10), qRgb(255, 0, 0));
    // A selected control draws its grips around its corners.
    report->SelectControl(below);
    image = PaintBand(report->GetDetail(), 900, 100);
    EXPECT_TRUE(HasColor(image, 4 * 30 - 3, 4 * 15 - 3, 4 * 30 + 3, 4 * 15 + 3, qRgb(0, 0, 255)));
    // Nothing of another band's controls.
    report->SetReportHeader(true);
    const QImage other = PaintBand(report->GetReportHeader(), 900, 100);
    EXPECT_FALSE(HasColor(other, 0, 0, 900, 100, qRgb(0, 0, 255)));
}

} // namespace
