// What the control models paint, checked pixel by pixel on a QImage at 4 units per millimetre.
#include "model/KTCheckBox.h"
#include "model/KTImage.h"
#include "model/KTLabel.h"
#include "model/KTLine.h"
#include "model/KTRectangle.h"
#include "model/KTReport.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "platform/tests/PaintSurface.h"

#include <climits>

namespace {

// Paints one control on a white image of w by h units.
QImage Paint(TKTControl& control, int w, int h) {
    QImage im = WhiteImage(w, h);
    QPainter painter(&im);
    Canvas canvas(&painter);
    control.Paint(&canvas);
    return im;
}

// Bounding box of the dark pixels inside r (inclusive coordinates); Left > Right when none.
TRect InkBox(const QImage& im, TRect r) {
    TRect box(INT_MAX, INT_MAX, INT_MIN, INT_MIN);
    for (int y = r.Top; y <= r.Bottom; ++y)
        for (int x = r.Left; x <= r.Right; ++x)
            if (PixelDark(im, x, y)) {
                box.Left = std::min(box.Left, x);
                box.Top = std::min(box.Top, y);
                box.Right = std::max(box.Right, x);
                box.Bottom = std::max(box.Bottom, y);
            }
    return box;
}

// Runs of rows holding dark pixels inside r: one per painted text line.
int InkBands(const QImage& im, TRect r) {
    int bands = 0;
    bool previous = false;
    for (int y = r.Top; y <= r.Bottom; ++y) {
        bool any = false;
        for (int x = r.Left; x <= r.Right && !any; ++x)
            any = PixelDark(im, x, y);
        bands += any && !previous;
        previous = any;
    }
    return bands;
}

class ControlPaint : public ::testing::Test {
protected:
    TKTReport report;
};

} // namespace

TEST_F(ControlPaint, TextAlignmentAndLayout) {
    // A 40 by 15 mm label: outer 0..160 by 0..60 units, frame 1, inner 1..159 by 1..59.
    const TRect inside(2, 2, 157, 57);
    struct Case {
        int alignment, layout;
        int left, right; // expected ink columns, within a tolerance for side bearings
        bool top;
    };
    const int w = 24; // "中文" in the default font
    const Case cases[] = {
        {0, 0, 1 + 2, 1 + 2 + w, true},
        {2, 0, 1 + (158 - w) / 2, 1 + (158 - w) / 2 + w, true},
        {1, 2, 159 - w - 2, 159 - 2, false},
    };
    for (const Case& c : cases) {
        TKTLabel label(nullptr, &report);
        label.SetBoundsRect(TRect(0, 0, 40, 15));
        label.SetFont("宋体;0;-12;0;");
        label.SetText("中文");
        label.SetAlignment(c.alignment);
        label.SetLayout(c.layout);
        QImage im = Paint(label, 170, 70);
        TRect ink = InkBox(im, inside);
        EXPECT_NEAR(ink.Left, c.left, 2) << c.alignment;
        EXPECT_NEAR(ink.Right, c.right, 2) << c.alignment;
        if (c.top) {
            EXPECT_LT(ink.Bottom, 30) << c.alignment;
        } else {
            EXPECT_GT(ink.Top, 30) << c.alignment;
        }
        EXPECT_EQ(PixelRgb(im, 0, 0), 0u); // solid black frame, one unit
        EXPECT_EQ(PixelRgb(im, 160, 60), 0u);
        EXPECT_EQ(PixelRgb(im, 161, 61), 0xFFFFFFu);
    }
}

TEST_F(ControlPaint, WrappedChineseTextPaintsOneBandPerLine) {
    TKTLabel label(nullptr, &report);
    label.SetBoundsRect(TRect(0, 0, 11, 20));
    label.SetFont("宋体;0;-12;0;");
    label.SetWordWrap(true);
    label.SetText("中文报表设计打印\n页");
    EXPECT_EQ(label.GetLines(), (TStrings{"中文报", "表设计", "打印", "页"}));
    QImage im = Paint(label, 50, 90);
    EXPECT_EQ(InkBands(im, TRect(2, 2, 41, 77)), 4);
    EXPECT_EQ(InkBox(im, TRect(43, 2, 43, 77)).Left, INT_MAX); // nothing spills past the inner edge
}

TEST_F(ControlPaint, TransparencyAndDesignerOutline) {
    TKTLabel label(nullptr, &report);
    label.SetText("");
    label.SetColor(0x00FF00);
    label.SetFrameStyle(psClear);
    QImage im = Paint(label, 100, 30);
    EXPECT_EQ(PixelRgb(im, 10, 10), 0x00FF00u);
    EXPECT_EQ(PixelRgb(im, 0, 0), 0xC0DCC0u); // the designer's pale outline of a frameless control
    label.SetTransparent(true);
    im = Paint(label, 100, 30);
    EXPECT_EQ(PixelRgb(im, 10, 10), 0xFFFFFFu);
}

TEST_F(ControlPaint, ShadowSurvivesTheClearedTextBrush) {
    // The text is drawn with a clear brush; the shadow after it must still be filled.
    TKTLabel label(nullptr, &report); // 20 by 5 mm: outer 0..80 by 0..20
    label.SetSpecialEffect(4);
    QImage im = Paint(label, 100, 30);
    EXPECT_EQ(PixelRgb(im, 82, 22), 0u);
    EXPECT_EQ(PixelRgb(im, 81, 2), 0xFFFFFFu); // set off three units from the top
    EXPECT_EQ(PixelRgb(im, 2, 21), 0xFFFFFFu); // and from the left
    EXPECT_EQ(PixelRgb(im, 40, 21), 0u);
}

TEST_F(ControlPaint, CheckBoxPlacesItsBoxAndMark) {
    // 25 by 5 mm: outer 0..100 by 0..20, inner 1..99 by 1..19; the box is 13 units, centred.
    const int top = 1 + (18 - 13) / 2;
    struct Case {
        int alignment;
        bool checked;
        int boxLeft;
    };
    const Case cases[] = {{0, false, 3}, {0, true, 3}, {1, true, 99 - 15}};
    for (const Case& c : cases) {
        TKTCheckBox box(nullptr, &report);
        box.SetAlignment(c.alignment);
        QImage im = WhiteImage(110, 30);
        {
            QPainter painter(&im);
            Canvas canvas(&painter);
            box.PaintTo(&canvas, c.checked, box.GetBoundsRect());
        }
        EXPECT_EQ(PixelRgb(im, c.boxLeft, top), 0x808080u) << c.alignment;
        EXPECT_EQ(PixelRgb(im, c.boxLeft - 1, top + 6), 0xFFFFFFu) << c.alignment;
        EXPECT_EQ(PixelDark(im, c.boxLeft + 5, top + 8), c.checked) << c.alignment;
        EXPECT_EQ(PixelRgb(im, c.boxLeft + 6, top + 2), 0xFFFFFFu) << c.alignment;
    }

    TKTCheckBox box(nullptr, &report); // its own Paint uses Checked, which a bound box never stores
    box.SetCaption("已付");
    box.SetChecked(true);
    QImage im = Paint(box, 110, 30);
    EXPECT_TRUE(PixelDark(im, 3 + 5, top + 8));
    EXPECT_LT(InkBox(im, TRect(18, 2, 97, 17)).Left, 25); // the caption beside the box
}

TEST_F(ControlPaint, RectangleFillsAndFrames) {
    TKTRectangle rect(nullptr, &report); // 25 by 25 mm, no fill, black frame one unit wide
    QImage im = Paint(rect, 110, 110);
    EXPECT_EQ(PixelRgb(im, 0, 0), 0u);
    EXPECT_EQ(PixelRgb(im, 100, 100), 0u);
    EXPECT_EQ(PixelRgb(im, 50, 50), 0xFFFFFFu);

    rect.SetBackGround(bsSolid);
    im = Paint(rect, 110, 110);
    EXPECT_EQ(PixelRgb(im, 50, 50), 0u);
    EXPECT_EQ(PixelRgb(im, 100, 50), 0u); // the frame
    EXPECT_EQ(PixelRgb(im, 101, 50), 0xFFFFFFu);

    rect.SetBackGround(bsDiagCross);
    im = Paint(rect, 110, 110);
    int inked = 0;
    for (int y = 10; y < 90; ++y)
        for (int x = 10; x < 90; ++x)
            inked += PixelDark(im, x, y);
    EXPECT_GT(inked, 80 * 80 / 8);
    EXPECT_LT(inked, 80 * 80 / 2);

    rect.SetBackGround(bsClear);
    rect.SetSpecialEffect(3);
    im = Paint(rect, 110, 110);
    EXPECT_EQ(PixelRgb(im, 0, 0), 0x808080u);
    EXPECT_EQ(PixelRgb(im, 1, 1), 0xFFFFFFu);
    EXPECT_EQ(PixelRgb(im, 100, 100), 0xFFFFFFu);
    EXPECT_EQ(PixelRgb(im, 99, 99), 0x808080u);

    rect.SetSpecialEffect(0);
    rect.SetFrameStyle(psDash);
    rect.SetFrameWidth(2);
    rect.SetFrameColor(0x0000FF);
    im = Paint(rect, 110, 110);
    std::string row;
    for (int x = 0; x < 20; ++x)
        row += PixelRgb(im, x, 0) == 0xFF0000u ? '#' : '.';
    EXPECT_EQ(row, "######....######....");
}

TEST_F(ControlPaint, PicturesClippedCentredOrStretched) {
    // A 100 by 60 picture whose red and green channels give its x and y; the image is 20 by
    // 10 mm with a frame of 1, so the area inside the frame is 78 by 38 units from (1, 1).
    QImage source(100, 60, QImage::Format_RGB32);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x)
            source.setPixel(x, y, qRgb(x, y, 200));
    struct Case {
        bool stretch, center;
        int x0, y0; // picture pixel shown at (1, 1)
        int x1, y1; // and at (78, 38)
        int tolerance;
    };
    const Case cases[] = {
        {false, false, 0, 0, 77, 37, 0},
        {false, true, 11, 11, 88, 48, 0},
        {true, false, 0, 0, 99, 59, 2},
    };
    for (const Case& c : cases) {
        TKTImage image(nullptr, &report);
        image.SetBoundsRect(TRect(0, 0, 20, 10));
        image.SetStretch(c.stretch);
        image.SetCenter(c.center);
        image.Picture.SetImage(source);
        QImage im = Paint(image, 90, 50);
        EXPECT_NEAR(qRed(im.pixel(1, 1)), c.x0, c.tolerance);
        EXPECT_NEAR(qGreen(im.pixel(1, 1)), c.y0, c.tolerance);
        EXPECT_NEAR(qRed(im.pixel(78, 38)), c.x1, c.tolerance);
        EXPECT_NEAR(qGreen(im.pixel(78, 38)), c.y1, c.tolerance);
        EXPECT_EQ(PixelRgb(im, 0, 0), 0u); // the frame after the picture
    }

    // A small picture is not stretched: it sits at the top-left on the background.
    TKTImage image(nullptr, &report);
    image.SetBoundsRect(TRect(0, 0, 20, 10));
    image.Picture.SetImage(source.copy(0, 0, 10, 10));
    QImage im = Paint(image, 90, 50);
    EXPECT_EQ(qBlue(im.pixel(10, 10)), 200);
    EXPECT_EQ(PixelRgb(im, 11, 11), 0xFFFFFFu);
}

TEST_F(ControlPaint, GripsAndDragFrame) {
    TKTRectangle rect(nullptr, &report);
    rect.SetBoundsRect(TRect(5, 5, 15, 10)); // units 20..60 by 20..40
    QImage im = WhiteImage(80, 60);
    {
        QPainter painter(&im);
        Canvas canvas(&painter);
        rect.DrawGrips(&canvas, false);
    }
    EXPECT_EQ(PixelRgb(im, 17, 17), 0xFFFFFFu); // white rim
    EXPECT_EQ(PixelRgb(im, 19, 19), 0x0000FFu); // blue centre, 0xFF0000 in the stored form
    EXPECT_EQ(PixelRgb(im, 41, 19), 0x0000FFu); // top middle grip at (40, 20)

    im = WhiteImage(80, 60);
    {
        QPainter painter(&im);
        Canvas canvas(&painter);
        rect.DrawGrips(&canvas, true); // corners only, grey centre
    }
    EXPECT_EQ(PixelRgb(im, 19, 19), 0x808080u);
    EXPECT_EQ(PixelRgb(im, 41, 19), 0xFFFFFFu);

    QImage before = WhiteImage(80, 60);
    im = before;
    QPainter painter(&im);
    Canvas canvas(&painter);
    rect.DrawDragFrame(&canvas, TPoint(3, 4));
    EXPECT_EQ(PixelRgb(im, 23, 24), 0u); // white XOR white
    rect.DrawDragFrame(&canvas, TPoint(3, 4));
    painter.end();
    EXPECT_EQ(im, before);
}

TEST_F(ControlPaint, LineFollowsItsBias) {
    struct Case {
        int bias;
        std::vector<std::pair<int, int>> dark, light;
    };
    // 25 by 5 mm: from (0, 0) to (100, 20).
    const Case cases[] = {
        {0, {{0, 0}, {50, 10}, {100, 20}}, {{100, 0}, {0, 20}}},
        {1, {{100, 0}, {50, 10}, {0, 20}}, {{0, 0}, {100, 20}}},
        {2, {{0, 0}, {100, 0}}, {{50, 10}, {0, 20}}},
        {3, {{0, 0}, {0, 20}}, {{50, 10}, {100, 0}}},
        {4, {}, {{0, 0}, {50, 10}}},
    };
    for (const Case& c : cases) {
        TKTLine line(nullptr, &report);
        line.SetBias(c.bias);
        QImage im = Paint(line, 110, 30);
        for (auto [x, y] : c.dark)
            EXPECT_TRUE(PixelDark(im, x, y)) << "bias " << c.bias << " at " << x << "," << y;
        for (auto [x, y] : c.light)
            EXPECT_FALSE(PixelDark(im, x, y)) << "bias " << c.bias << " at " << x << "," << y;
    }
    TKTLine line(nullptr, &report);
    line.SetLineStyle(psClear);
    QImage im = Paint(line, 110, 30);
    EXPECT_EQ(InkBox(im, TRect(0, 0, 109, 29)).Left, INT_MAX);
}

namespace {

// Paints the label, then its lines again without any clip where the label places them (left
// aligned, top layout): the label cuts nothing when its inner area shows exactly those pixels
// and none of them falls outside that area.
void ExpectNothingCut(TKTLabel& label, int w, int h) {
    const QImage painted = Paint(label, w, h);
    TRect inner = MultipliedRect(label.GetBoundsRect(), 4, 4);
    DeflateRect(inner, label.GetFrameWidth());
    PaintSurface free(w, h);
    ASSERT_TRUE(free.canvas.SetFontText(label.GetFont()));
    free.canvas.SetBrushStyle(bsClear);
    const int lineHeight = free.canvas.TextHeight("ABC");
    int y = inner.Top + 2;
    for (const std::string& line : label.GetLines()) {
        free.canvas.TextRect(TRect(0, 0, w, h), inner.Left + 2, y, line);
        y += lineHeight + 2;
    }
    ASSERT_LE(y - 2, inner.Bottom) << "the lines must fit the label's height for this check";
    const QImage unclipped = free.done();
    int cut = 0, differ = 0;
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px) {
            const bool inside = px >= inner.Left && px < inner.Right && py >= inner.Top && py < inner.Bottom;
            if (!inside)
                cut += PixelRgb(unclipped, px, py) != 0xFFFFFFu;
            else
                differ += PixelRgb(unclipped, px, py) != PixelRgb(painted, px, py);
        }
    EXPECT_EQ(cut, 0) << "pixels of the text fall outside the frame";
    EXPECT_EQ(differ, 0) << "the label does not show its text as drawn unclipped";
}

} // namespace

// Lines are measured against the width left inside the frame, so a thick frame cuts nothing.
TEST_F(ControlPaint, FramedWrappedLabelCutsNoCharacter) {
    for (int frame : {1, 4}) {
        SCOPED_TRACE(frame);
        TKTLabel label(nullptr, &report);
        label.SetBoundsRect(TRect(0, 0, 16, 60));
        label.SetFrameWidth(frame);
        label.SetWordWrap(true);
        label.SetText("Quilvane 报表设计器 prints banded reports; 每一行都不应被截断。WWWW mmmm");
        label.RebuildLines();
        ASSERT_GT(label.GetLines().size(), 4u);
        ExpectNothingCut(label, 80, 250);
    }
}

// The default label (20 by 5 mm, 宋体 -12) keeps the whole cell: descenders are inked below
// the baseline and nothing of them is clipped.
TEST_F(ControlPaint, DefaultLabelShowsItsDescenders) {
    TKTLabel label(nullptr, &report);
    ASSERT_EQ(label.GetBoundsRect(), TRect(0, 0, 20, 5));
    FontSpec font;
    std::string error;
    ASSERT_TRUE(ReadFontText(label.GetFont(), font, error)) << error;
    // The first row below the baseline: the text's cell starts 2 units inside the frame.
    const int baseline = label.GetFrameWidth() + 2 + MeasureFont(font).Ascent;
    const struct {
        const char* text;
        bool descends;
    } cases[] = {{"gjpqy", true}, {"aceo", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        label.SetText(c.text);
        label.RebuildLines();
        ExpectNothingCut(label, 90, 30);
        const TRect ink = InkBox(Paint(label, 90, 30), TRect(2, 2, 76, 18));
        if (c.descends)
            EXPECT_GE(ink.Bottom, baseline);
        else
            EXPECT_LT(ink.Bottom, baseline);
    }
}

// A long word-wrapped text in a wide box measures each character about once, not once per
// character of its line so far.
TEST_F(ControlPaint, LongWrappedLabelMeasuresEachCharacterBoundedTimes) {
    std::string text;
    size_t characters = 0;
    while (characters < 20000) {
        text += characters % 7 == 3 ? "报" : "a";
        ++characters;
    }
    TKTLabel label(nullptr, &report);
    label.SetBoundsRect(TRect(0, 0, 1000, 20));
    label.SetWordWrap(true);
    // Setting the text lays it out (a label keeps its lines while nothing they depend on
    // changes, so laying it out again measures nothing).
    const uint64_t before = MeasuredCharacters();
    label.SetText(text);
    label.RebuildLines();
    const uint64_t measured = MeasuredCharacters() - before;
    EXPECT_GE(measured, characters);
    EXPECT_LE(measured, characters + label.GetLines().size()); // a line's first character twice
    EXPECT_GT(label.GetLines().size(), 4u);
    std::string joined;
    for (const std::string& line : label.GetLines())
        joined += line;
    EXPECT_EQ(joined, text);
}

// Font heights at the ends of the integer range lay out and paint like the largest font, and a
// height of 0 like the default; nothing overflows (the sanitizer build checks).
TEST_F(ControlPaint, ExtremeFontHeightsPaintWithoutOverflow) {
    const struct {
        const char* font;
        bool huge;
    } cases[] = {
        {"宋体;0;-2147483648;0;", true},
        {"宋体;0;2147483647;0;", true},
        {"宋体;0;-2147483647;1;", true},
        {"宋体;0;0;0;", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.font);
        TKTLabel label(nullptr, &report);
        label.SetBoundsRect(TRect(0, 0, 20, 5));
        label.SetFont(c.font);
        label.SetWordWrap(true);
        label.SetText("中文ab\ngj");
        label.RebuildLines();
        // The largest font holds no two characters on a line; the default one holds them all.
        EXPECT_EQ(label.GetLines().size(), c.huge ? 6u : 2u);
        const TPoint extent = label.GetTextExtent();
        EXPECT_GT(extent.X, 0);
        EXPECT_GT(extent.Y, 0);
        if (c.huge) {
            EXPECT_GT(extent.Y, 6 * MaxFontPixels / 4);
        }
        const QImage im = Paint(label, 90, 30);
        EXPECT_EQ(PixelRgb(im, 0, 0), 0u); // the frame is still drawn
        EXPECT_EQ(PixelRgb(im, 80, 20), 0u);
        if (!c.huge) {
            EXPECT_NE(InkBox(im, TRect(2, 2, 76, 18)).Left, INT_MAX); // and the text inside it
        }
        label.SetAlignment(1);
        label.SetLayout(2);
        Paint(label, 90, 30);
    }
}
