// Point and rectangle arithmetic, grips, and the pixels of fills, frames and effects.
#include "model/Typesex.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "platform/tests/PaintSurface.h"

namespace {

// The pixels in [x0, x1] x [y0, y1] that differ from white.
int Inked(const QImage& im, int x0, int y0, int x1, int y1) {
    // Both bounds are inclusive, so Inked(im, 0, 0, 9, 9) looks at 10 by 10 = 100 pixels and adds
    // 1 for each one whose RGB is not white.
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            n += PixelRgb(im, x, y) != 0xFFFFFF;
    return n;
}

} // namespace

TEST(Geometry, GripHitTest) {
    struct Case {
        TRect r;
        TPoint p;
        int grip;
    };
    // The expected codes read as 1 inside, 2 left middle, 3 top-left, 4 bottom-left, 5 top middle,
    // 6 bottom middle, 7 right middle, 8 top-right, 9 bottom-right and 0 for no hit. A grip
    // reaches 3 units from its point: (103, 20) hits the right middle of the 100 by 40 box, while
    // (104, 40) and (-4, 20), 4 units off, miss. In the 2-wide rectangle the point (2, 20) is
    // within reach of both middle grips and gets 2.
    const TRect box(0, 0, 100, 40);
    const Case cases[] = {
        {box, {3, 23}, 2},   {box, {-3, -3}, 3},
        {box, {-2, 42}, 4},  {box, {47, 3}, 5},
        {box, {50, 43}, 6},  {box, {103, 20}, 7},
        {box, {97, -3}, 8},  {box, {100, 40}, 9},
        {box, {104, 40}, 0}, {box, {50, 20}, 1},
        {box, {-4, 20}, 0},  {TRect(0, 0, 2, 40), {2, 20}, 2}, // overlapping squares: the left-hand grips win
    };
    for (const Case& c : cases)
        EXPECT_EQ(GripHitTest(c.r, c.p), c.grip) << c.p.X << "," << c.p.Y;
}

TEST(Geometry, ResizeRectByGripMovesOnlyItsEdges) {
    const TRect r(0, 0, 20, 10);
    const TPoint d(5, 3);
    struct Case {
        int grip;
        TRect expected;
    };
    // With d = (5, 3), each code moves only the edges of its grip. Code 1 shifts all four, so (0,
    // 0, 20, 10) becomes (5, 3, 25, 13). Code 2 moves Left from 0 to 5. Code 9 moves Right from 20
    // to 25 and Bottom from 10 to 13. Code 0 and the out-of-range 12 and -1 leave the rectangle as
    // it is.
    const Case cases[] = {
        {0, r},
        {1, {5, 3, 25, 13}},
        {2, {5, 0, 20, 10}},
        {3, {5, 3, 20, 10}},
        {4, {5, 0, 20, 13}},
        {5, {0, 3, 20, 10}},
        {6, {0, 0, 20, 13}},
        {7, {0, 0, 25, 10}},
        {8, {0, 3, 25, 10}},
        {9, {0, 0, 25, 13}},
        {12, r},
        {-1, r},
    };
    for (const Case& c : cases) {
        TRect t = r;
        ResizeRectByGrip(t, static_cast<TGripCode>(c.grip), d);
        EXPECT_EQ(t, c.expected) << "grip " << c.grip;
    }
    TRect t = r; // dragged past the opposite edge: left as it is, inverted
    ResizeRectByGrip(t, 2, TPoint(50, 0));
    EXPECT_EQ(t, TRect(50, 0, 20, 10));
}

TEST(Geometry, RectanglesTestsAndTransforms) {
    // The inverted (10, 10, 0, 0) still contains (10, 0), so the corners are ordered before the
    // test and a point on the right edge counts. x = 11, beyond the edge, does not.
    EXPECT_TRUE(RectContainsPoint(TRect(10, 10, 0, 0), TPoint(10, 0)));
    EXPECT_FALSE(RectContainsPoint(TRect(0, 0, 10, 10), TPoint(11, 5)));
    // Only a zero width or height is empty: (5, 5, 0, 9) has width -5 and is not.
    EXPECT_FALSE(RectIsEmpty(TRect(5, 5, 0, 9)));
    EXPECT_TRUE(RectIsEmpty(TRect(5, 5, 5, 9)));

    TRect out;
    // These two rectangles share only the edge x = 10. RectIntersection returns false yet writes
    // the zero-width overlap (10, 0, 10, 10), whereas RectsIntersect counts the touch.
    EXPECT_FALSE(RectIntersection(out, TRect(0, 0, 10, 10), TRect(10, 0, 20, 10)));
    EXPECT_EQ(out, TRect(10, 0, 10, 10));
    EXPECT_TRUE(RectsIntersect(TRect(0, 0, 10, 10), TRect(10, 0, 20, 10)));
    // With no overlap at all, the output is reset to the default TRect.
    EXPECT_FALSE(RectIntersection(out, TRect(0, 0, 10, 10), TRect(20, 20, 30, 30)));
    EXPECT_EQ(out, TRect());
    EXPECT_FALSE(RectsIntersect(TRect(0, 0, 10, 10), TRect(20, 20, 30, 30)));
    EXPECT_TRUE(RectIntersection(out, TRect(10, 10, 0, 0), TRect(5, 5, 20, 20))); // normalised first
    EXPECT_EQ(out, TRect(5, 5, 10, 10));
    // (5, 5, 0, 0) is ordered to (0, 0, 5, 5) before the union with (8, 2, 9, 3), giving (0, 0, 9,
    // 5).
    EXPECT_TRUE(RectUnion(out, TRect(5, 5, 0, 0), TRect(8, 2, 9, 3)));
    EXPECT_EQ(out, TRect(0, 0, 9, 5));

    TRect r(-5, 5, 9, -9);
    // Every coordinate is divided: -5 / 4 = -1, 5 / 4 = 1, 9 / 4 = 2 and -9 / 4 = -2.
    DivideRect(r, 4, 4);
    EXPECT_EQ(r, TRect(-1, 1, 2, -2)); // toward zero, not floor
    r = TRect(1, 2, 3, 4);
    // The first divisor applies to Left and Right, the second to Top and Bottom. A zero X divisor
    // gives 0 for both, while 2 / 2 = 1 and 4 / 2 = 2.
    DivideRect(r, 0, 2);
    EXPECT_EQ(r, TRect(0, 1, 0, 2)); // no crash on a zero divisor
    // Products are truncated toward zero: 3 * 1.5 = 4.5 gives 4, -4.5 gives -4, 7.5 gives 7 and
    // 10.5 gives 10. DividePoint truncates 3.5 and -3.5 the same way.
    EXPECT_EQ(ScaledRect(TRect(3, -3, 5, 7), 1.5), TRect(4, -4, 7, 10));
    EXPECT_EQ(DividePoint(TPoint(7, -7), 2.0), TPoint(3, -3));
    // Division is per axis: the zero X divisor gives 0, and 7 / 2 gives 3.
    EXPECT_EQ(DividePoint(TPoint(7, 7), TPoint(0, 2)), TPoint(0, 3));
    EXPECT_EQ(PointLength(TPoint(3, 4)), 5);
    // The true length, about 2.83e9, does not fit an int and is clamped to INT32_MAX.
    EXPECT_EQ(PointLength(TPoint(2000000000, 2000000000)), 2147483647);
    r = TRect(0, 0, 10, 10);
    // The four amounts shrink Left, Top, Right and Bottom in that order: (0 + 1, 0 + 2, 10 - 3, 10
    // - 4).
    DeflateRect(r, 1, 2, 3, 4);
    EXPECT_EQ(r, TRect(1, 2, 7, 6));

    // Values from report text may be anything: results saturate instead of overflowing.
    constexpr int limit = 1 << 30;
    // Coordinates are clamped to plus or minus 2^30, so INT32_MIN * 4 and INT32_MAX * 4 end at
    // -2^30 and 2^30, while -5 * 4 = -20 is kept.
    EXPECT_EQ(MultipliedRect(TRect(INT32_MIN, -5, INT32_MAX, 5), 4, 4), TRect(-limit, -20, limit, 20));
    r = TRect(0, 0, 10, 10);
    // One amount applies to all four edges. Left and Top, 0 + INT32_MAX, clamp to 2^30; Right and
    // Bottom, 10 - INT32_MAX, clamp to -2^30.
    DeflateRect(r, INT32_MAX);
    EXPECT_EQ(r, TRect(limit, limit, -limit, -limit));
    // The true width, 2^32 - 1, saturates at INT32_MAX.
    EXPECT_EQ(TRect(INT32_MIN, 0, INT32_MAX, 0).Width(), INT32_MAX);
    r = TRect(0, 0, INT32_MAX, 10);
    // Right, already INT32_MAX, stays there after adding 5, while Bottom moves from 10 to 15 as
    // usual.
    ResizeRectByGrip(r, 9, TPoint(5, 5));
    EXPECT_EQ(r, TRect(0, 0, INT32_MAX, 15));
}

TEST(GeometryPixels, FillIsExclusiveFrameIsInclusive) {
    PaintSurface s;
    // The fill stops short of Right and Bottom. It inks columns and rows 2 to 5, 16 pixels, and
    // leaves (6, 5) white, while the frame includes (20, 15).
    FillRectColor(TRect(2, 2, 6, 6), &s.canvas, clBlack);
    FrameRectColor(TRect(10, 10, 20, 15), &s.canvas, clBlack);
    QImage im = s.done();
    EXPECT_EQ(Inked(im, 0, 0, 9, 9), 16);
    EXPECT_TRUE(PixelDark(im, 5, 5));
    EXPECT_FALSE(PixelDark(im, 6, 5));
    // The 11 by 6 frame's perimeter is two full rows of 11 plus two side columns of 4 between
    // them, 30 pixels.
    EXPECT_EQ(Inked(im, 10, 10, 39, 39), 2 * 11 + 2 * 4); // columns 10..20, rows 10..15
    EXPECT_TRUE(PixelDark(im, 20, 15));
    // After both calls the pen reads black and the brush white, so the black passed to the fill is
    // not left on the brush.
    EXPECT_EQ(s.canvas.PenColor(), clBlack);
    EXPECT_EQ(s.canvas.BrushColor(), clWhite);

    // A coloured fill shows on a cleared brush too, and the brush stays clear afterwards.
    PaintSurface t;
    t.canvas.SetBrushStyle(bsClear);
    // Each grip is a square twice the given size wide, here 4 by 4. The eight grips ink 8 * 16 =
    // 128 pixels even though the brush style was clear.
    DrawGrips(TRect(10, 10, 30, 30), &t.canvas, clBlack, 2);
    EXPECT_EQ(t.canvas.BrushStyle(), bsClear);
    EXPECT_EQ(t.canvas.BrushColor(), clWhite);
    EXPECT_EQ(Inked(t.done(), 0, 0, 39, 39), 8 * 16);
}

TEST(GeometryPixels, XorFrameTwiceRestoresTheCanvas) {
    PaintSurface s;
    // The red fill gives the NotXor frames pixels to invert, and the copy holds them before any
    // frame is drawn.
    FillRectColor(TRect(0, 0, 20, 40), &s.canvas, clRed);
    const QImage before = s.image.copy();
    s.canvas.SetPenMode(pmNotXor);
    XorFrameRect(TRect(5, 5, 30, 30), &s.canvas, clWhite);
    EXPECT_NE(s.image, before);
    // A second identical frame in pmNotXor undoes the first pixel by pixel, and the pen mode set
    // by the test stays in force afterwards.
    XorFrameRect(TRect(5, 5, 30, 30), &s.canvas, clWhite);
    EXPECT_EQ(s.canvas.PenMode(), pmNotXor);
    EXPECT_EQ(s.done(), before);
}

TEST(GeometryPixels, ClearFillsAndUnknownEffectsDrawNothing) {
    PaintSurface s;
    s.canvas.SetBrushColor(clRed);
    // Each call here must ink nothing: a clear brush style, effect codes 5 and -1 that match no
    // effect, a clear pen, and a pen width of 0. The canvas brush keeps the red colour and solid
    // style set before them.
    FillRectStyled(TRect(0, 0, 40, 40), &s.canvas, clBlack, bsClear);
    DrawEffectFrame(TRect(2, 2, 30, 30), &s.canvas, 5);
    DrawEffectFrame(TRect(2, 2, 30, 30), &s.canvas, -1);
    FrameRectStyled(TRect(2, 2, 30, 30), &s.canvas, clBlack, psClear, 3);
    FrameRectStyled(TRect(2, 2, 30, 30), &s.canvas, clBlack, psSolid, 0);
    EXPECT_EQ(s.canvas.BrushColor(), clRed);
    EXPECT_EQ(s.canvas.BrushStyle(), bsSolid);
    QImage im = s.done();
    EXPECT_EQ(Inked(im, 0, 0, 39, 39), 0);
}

TEST(GeometryPixels, EffectFrames) {
    // Colours at the corners and the inner ring, per effect (0xRRGGBB).
    struct Case {
        int effect;
        uint32_t topLeft, innerTopLeft, innerBottomRight, bottomRight;
    };
    // The ring drawn for (5, 5, 30, 25) includes Right and Bottom. Its outer corners are (5, 5)
    // and (30, 25) and its inner ones (6, 6) and (29, 24), and the blue fill shows just outside
    // and in the middle.
    const Case cases[] = {
        {1, 0xFFFFFF, 0xC0C0C0, 0x808080, 0x000000}, // raised
        {2, 0x808080, 0x000000, 0xC0C0C0, 0xFFFFFF}, // sunken
        {3, 0x808080, 0xFFFFFF, 0x808080, 0xFFFFFF}, // etched
    };
    for (const Case& c : cases) {
        PaintSurface s;
        FillRectColor(TRect(0, 0, 40, 40), &s.canvas, clBlue);
        DrawEffectFrame(TRect(5, 5, 30, 25), &s.canvas, static_cast<TEffectCode>(c.effect));
        // Each effect leaves the pen width at 1.
        EXPECT_EQ(s.canvas.PenWidth(), 1);
        QImage im = s.done();
        EXPECT_EQ(PixelRgb(im, 5, 5), c.topLeft) << c.effect;
        EXPECT_EQ(PixelRgb(im, 6, 6), c.innerTopLeft) << c.effect;
        EXPECT_EQ(PixelRgb(im, 29, 24), c.innerBottomRight) << c.effect;
        EXPECT_EQ(PixelRgb(im, 30, 25), c.bottomRight) << c.effect;
        EXPECT_EQ(PixelRgb(im, 31, 26), 0x0000FFu) << c.effect; // nothing outside
        EXPECT_EQ(PixelRgb(im, 15, 15), 0x0000FFu) << c.effect; // nor inside the ring
    }

    PaintSurface s; // shadow: outline in the pen colour, right and bottom three units thick
    s.canvas.SetPenColor(clRed);
    // Effect 4 outlines the rectangle in the pen colour and adds a band on the right and bottom
    // out to x = 32 and y = 27. The band starts 3 units in, at y = 8 down the right and at x = 8
    // along the bottom.
    DrawEffectFrame(TRect(5, 5, 30, 25), &s.canvas, 4);
    QImage im = s.done();
    EXPECT_EQ(PixelRgb(im, 5, 5), 0xFF0000u);
    EXPECT_EQ(PixelRgb(im, 32, 27), 0xFF0000u);
    EXPECT_EQ(PixelRgb(im, 32, 7), 0xFFFFFFu); // set off from the top
    EXPECT_EQ(PixelRgb(im, 32, 8), 0xFF0000u);
    EXPECT_EQ(PixelRgb(im, 7, 27), 0xFFFFFFu); // and from the left
    EXPECT_EQ(PixelRgb(im, 8, 27), 0xFF0000u);
}

TEST(GeometryPixels, StyledFramesAndLines) {
    PaintSurface s(60, 60);
    FrameRectStyled(TRect(2, 2, 40, 20), &s.canvas, clBlack, psSolid, 1);
    FrameRectStyled(TRect(10, 30, 50, 50), &s.canvas, clBlack, psSolid, 3);
    DrawStyledLine(&s.canvas, 0, 55, 30, 55, clBlack, psDot, 1);
    QImage im = s.done();
    // The width-1 frame covers exactly its edges: (40, 20) is inked, while (41, 20) outside and
    // (3, 3) inside stay white.
    EXPECT_TRUE(PixelDark(im, 2, 2));
    EXPECT_TRUE(PixelDark(im, 40, 20));
    EXPECT_FALSE(PixelDark(im, 41, 20));
    EXPECT_FALSE(PixelDark(im, 3, 3));
    for (int y : {29, 30, 31})
        EXPECT_TRUE(PixelDark(im, 30, y)) << y; // a width of 3 is centred on the edge
    EXPECT_FALSE(PixelDark(im, 30, 32));
    std::string dots;
    // psDot at width 1 inks one pixel in every three, starting at x = 0.
    for (int x = 0; x < 9; ++x)
        dots += PixelDark(im, x, 55) ? '#' : '.';
    EXPECT_EQ(dots, "#..#..#..");
}

TEST(GeometryPixels, GripsAndOutsideFill) {
    PaintSurface s(60, 60);
    DrawGrips(TRect(10, 10, 50, 30), &s.canvas, clBlack, 3);
    QImage im = s.done();
    // Eight 6 by 6 squares starting at (c.X - 3, c.Y - 3).
    EXPECT_EQ(Inked(im, 0, 0, 59, 59), 8 * 36);
    EXPECT_TRUE(PixelDark(im, 7, 7));
    EXPECT_TRUE(PixelDark(im, 12, 12));
    EXPECT_FALSE(PixelDark(im, 13, 13));
    EXPECT_TRUE(PixelDark(im, 27, 7)); // top middle at (30, 10)

    PaintSurface t(30, 30);
    // Everything in (0, 0, 30, 30) except the hole is filled. Like a fill, the hole excludes Right
    // and Bottom, so it covers columns 5 to 19 and rows 5 to 24, 15 * 20 = 300 pixels, and (20, 5)
    // is inked.
    FillRectOutside(TRect(0, 0, 30, 30), &t.canvas, clBlack, TRect(5, 5, 20, 25));
    QImage o = t.done();
    EXPECT_EQ(Inked(o, 0, 0, 29, 29), 900 - 15 * 20);
    EXPECT_FALSE(PixelDark(o, 5, 5));
    EXPECT_TRUE(PixelDark(o, 20, 5));
}

namespace {
// A window whose client origin sits at a fixed screen position.
struct FakeWindow {
    // This offset is added to client points to reach screen points and subtracted on the way back.
    QPoint origin;
    QPoint mapToGlobal(const QPoint& p) const { return p + origin; }
    QPoint mapFromGlobal(const QPoint& p) const { return p - origin; }
};
} // namespace

TEST(Geometry, WindowCoordinates) {
    const FakeWindow a{QPoint(100, 50)}, b{QPoint(30, 20)};
    // With a at (100, 50) and b at (30, 20), (110, 55) - (100, 50) = (10, 5). Mapping from a to b
    // adds (100, 50) and takes off (30, 20), giving (80, 35).
    EXPECT_EQ(ScreenToClientPoint(TPoint(110, 55), &a), TPoint(10, 5));
    EXPECT_EQ(MapClientPoint(TPoint(10, 5), &a, &b), TPoint(80, 35));
    EXPECT_EQ(ClientToScreenRect(TRect(1, 2, 3, 4), &a), TRect(101, 52, 103, 54));
    // Rectangles move corner by corner by the same offset, (70, 30). A null target window maps to
    // screen coordinates, as ClientToScreenRect does.
    EXPECT_EQ(MapClientRect(TRect(1, 2, 3, 4), &a, &b), TRect(71, 32, 73, 34));
    EXPECT_EQ(MapClientRect(TRect(1, 2, 3, 4), &a, static_cast<const FakeWindow*>(nullptr)),
              TRect(101, 52, 103, 54));
}
