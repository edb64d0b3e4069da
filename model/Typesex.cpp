/*
 * Implements the geometry and painting helpers that report objects, the designer and the preview
 * share. Doubles pass through Trunc, which saturates at the int range. Sums, products and
 * deflations of rectangles are widened to 64 bits and clamped by Coord to plus or minus 2^30.
 * GripPoint, GripHitTest and ResizeRectByGrip share one grip numbering: the hit test finds a grip
 * at its point and the resize moves the edges through it. Canvas helpers restore the pen or brush
 * they change, by hand or through PenGuard and the scope classes, and most return at once on a
 * null canvas.
 */
#include "model/Typesex.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Truncation toward zero, saturated so that a huge factor cannot overflow.
int Trunc(double v) {
    // NaN fails every comparison below and cannot be cast to int, so it is caught first and reads
    // as 0.
    if (std::isnan(v))
        return 0;
    // Values at or beyond either limit saturate, e.g. 1e10 gives INT_MAX; only values strictly
    // inside reach the cast.
    if (v >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    // The cast truncates toward zero: -2.7 gives -2.
    return static_cast<int>(v);
}

// Drawing coordinates are kept within +-2^30 so that the small offsets frames and grips add to
// them cannot overflow; nothing a page shows lies that far out.
int Coord(int64_t v) {
    // 2^30 is 1073741824; callers widen to int64_t before adding, so a Left of 2^30 - 5 moved by
    // 10 clamps to 2^30 instead of wrapping.
    constexpr int64_t limit = int64_t(1) << 30;
    return static_cast<int>(std::clamp(v, -limit, limit));
}

int Div(int a, int b) {
    return b == 0 ? 0 : a / b;
}

// The reference point of grips 2 to 9, in the order the hit test tries them.
TPoint GripPoint(const TRect& r, int grip) {
    // Midpoint grips add half the width or height, rounded toward zero by integer division.
    switch (grip) {
    case 2:
        return TPoint(r.Left, r.Top + r.Height() / 2);
    case 3:
        return TPoint(r.Left, r.Top);
    case 4:
        return TPoint(r.Left, r.Bottom);
    case 5:
        return TPoint(r.Left + r.Width() / 2, r.Top);
    case 6:
        return TPoint(r.Left + r.Width() / 2, r.Bottom);
    case 7:
        return TPoint(r.Right, r.Top + r.Height() / 2);
    case 8:
        return TPoint(r.Right, r.Top);
    default:
        return TPoint(r.Right, r.Bottom);
    }
}

// Keeps the canvas pen as found, for the helpers that change it.
class PenGuard {
public:
    // All four pen settings are read before any change; the destructor writes them back, so every
    // exit from the guarded scope restores the pen.
    explicit PenGuard(Canvas* c)
        : c_(c), color_(c->PenColor()), style_(c->PenStyle()), width_(c->PenWidth()), mode_(c->PenMode()) {}
    ~PenGuard() {
        c_->SetPenColor(color_);
        c_->SetPenStyle(style_);
        c_->SetPenWidth(width_);
        c_->SetPenMode(mode_);
    }

private:
    Canvas* c_;
    TColor color_;
    int style_, width_, mode_;
};

struct Segment {
    int x1, y1, x2, y2;
};

void DrawFrameLines(Canvas* canvas, const TColor (&colors)[4], const Segment (&lines)[8]) {
    PenGuard guard(canvas);
    canvas->SetPenWidth(1);
    canvas->SetPenStyle(psSolid);
    for (int i = 0; i < 8; ++i) {
        // Lines go in pairs: 0 and 1 take colors[0], 2 and 3 take colors[1], and so on, as i / 2
        // picks.
        canvas->SetPenColor(colors[i / 2]);
        canvas->MoveTo(lines[i].x1, lines[i].y1);
        canvas->LineTo(lines[i].x2, lines[i].y2);
    }
}

} // namespace

TPoint AssignPoint(TPoint& dest, const TPoint& src) {
    dest = src;
    return dest;
}
TPoint AddPoint(const TPoint& a, const TPoint& b) {
    return TPoint(a.X + b.X, a.Y + b.Y);
}
TPoint SubtractPoint(const TPoint& a, const TPoint& b) {
    return TPoint(a.X - b.X, a.Y - b.Y);
}
TPoint ScalePoint(const TPoint& p, double k) {
    // The product is taken in double, so a large coordinate times k cannot overflow before Trunc
    // saturates it.
    return TPoint(Trunc(p.X * k), Trunc(p.Y * k));
}
TPoint DividePoint(const TPoint& a, const TPoint& b) {
    return TPoint(Div(a.X, b.X), Div(a.Y, b.Y));
}
TPoint DividePoint(const TPoint& p, const double& k) {
    if (k == 0.0)
        return TPoint();
    return TPoint(Trunc(p.X / k), Trunc(p.Y / k));
}
int PointLength(const TPoint& p) {
    // Squares are taken in double so that large coordinates do not overflow; (3, 4) gives 5, and
    // (1, 1) gives 1 because the root is truncated.
    double x = p.X, y = p.Y;
    return Trunc(std::sqrt(x * x + y * y));
}

TPoint RectTopLeft(const TRect& r) {
    return TPoint(r.Left, r.Top);
}
TPoint RectTopRight(const TRect& r) {
    return TPoint(r.Right, r.Top);
}
TPoint RectBottomLeft(const TRect& r) {
    return TPoint(r.Left, r.Bottom);
}
TPoint RectBottomRight(const TRect& r) {
    return TPoint(r.Right, r.Bottom);
}

bool RectContainsPoint(const TRect& r, const TPoint& p) {
    // Comparing with the smaller and larger of each edge pair lets a flipped rectangle contain the
    // same points as its normalised form; edges count as inside.
    return std::min(r.Left, r.Right) <= p.X && p.X <= std::max(r.Left, r.Right) &&
           std::min(r.Top, r.Bottom) <= p.Y && p.Y <= std::max(r.Top, r.Bottom);
}
bool RectContainsPoints(const TRect& r, const TPoint& a, const TPoint& b) {
    return RectContainsPoint(r, a) && RectContainsPoint(r, b);
}
bool RectIsEmpty(const TRect& r) {
    return r.Width() == 0 || r.Height() == 0;
}

bool RectUnion(TRect& out, TRect a, TRect b) {
    // The inputs are copies, so normalising leaves the caller's rectangles alone and lets out
    // alias one of them.
    NormalizeRect(a);
    NormalizeRect(b);
    out = TRect(std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
                std::max(a.Bottom, b.Bottom));
    // An empty input still widens the result: (0, 0, 0, 0) and (10, 10, 20, 20) give (0, 0, 20,
    // 20).
    return !RectIsEmpty(out);
}

bool RectIntersection(TRect& out, TRect a, TRect b) {
    NormalizeRect(a);
    NormalizeRect(b);
    out = TRect(std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                std::min(a.Bottom, b.Bottom));
    // A crossed result from disjoint inputs is reset to zeros; rectangles that only share an edge
    // keep it, e.g. (0, 0, 10, 10) and (10, 0, 20, 10) give (10, 0, 10, 10) and false.
    if (out.Right < out.Left || out.Bottom < out.Top)
        ClearRect(out);
    return !RectIsEmpty(out);
}

bool RectsIntersect(const TRect& a, const TRect& b) {
    TRect out;
    RectIntersection(out, a, b);
    // Tests the coordinates rather than emptiness, so the edge-sharing case above counts as
    // intersecting here.
    return out.Left != 0 || out.Top != 0 || out.Right != 0 || out.Bottom != 0;
}

void NormalizeRect(TRect& r) {
    if (r.Left > r.Right)
        std::swap(r.Left, r.Right);
    if (r.Top > r.Bottom)
        std::swap(r.Top, r.Bottom);
}
void MoveRect(TRect& r, const TPoint& d) {
    r = TRect(Coord(int64_t(r.Left) + d.X), Coord(int64_t(r.Top) + d.Y), Coord(int64_t(r.Right) + d.X),
              Coord(int64_t(r.Bottom) + d.Y));
}
TRect AddRectPoint(const TRect& r, const TPoint& d) {
    TRect c = r;
    MoveRect(c, d);
    return c;
}
void ScaleRect(TRect& r, double k) {
    // Scaling goes through Trunc, not Coord, so it saturates at the int range rather than at 2^30.
    r = TRect(Trunc(r.Left * k), Trunc(r.Top * k), Trunc(r.Right * k), Trunc(r.Bottom * k));
}
TRect ScaledRect(const TRect& r, double k) {
    TRect c = r;
    ScaleRect(c, k);
    return c;
}
void DivideRect(TRect& r, double k) {
    if (k == 0.0) {
        ClearRect(r);
        return;
    }
    r = TRect(Trunc(r.Left / k), Trunc(r.Top / k), Trunc(r.Right / k), Trunc(r.Bottom / k));
}
TRect DividedRect(const TRect& r, double k) {
    TRect c = r;
    DivideRect(c, k);
    return c;
}
void MultiplyRect(TRect& r, int kx, int ky) {
    // A Left of 40000 times 40000 is 1.6e9 in 64 bits, clamped to 2^30.
    r = TRect(Coord(int64_t(r.Left) * kx), Coord(int64_t(r.Top) * ky), Coord(int64_t(r.Right) * kx),
              Coord(int64_t(r.Bottom) * ky));
}
TRect MultipliedRect(const TRect& r, int kx, int ky) {
    TRect c = r;
    MultiplyRect(c, kx, ky);
    return c;
}
void DivideRect(TRect& r, int kx, int ky) {
    // Each coordinate goes through Div on its own, so a zero kx zeroes only Left and Right.
    r = TRect(Div(r.Left, kx), Div(r.Top, ky), Div(r.Right, kx), Div(r.Bottom, ky));
}
void ClearRect(TRect& r) {
    r = TRect();
}
void DeflateRect(TRect& r, int d) {
    DeflateRect(r, d, d, d, d);
}
void DeflateRect(TRect& r, int dx, int dy) {
    DeflateRect(r, dx, dy, dx, dy);
}
void DeflateRect(TRect& r, int left, int top, int right, int bottom) {
    r = TRect(Coord(int64_t(r.Left) + left), Coord(int64_t(r.Top) + top), Coord(int64_t(r.Right) - right),
              Coord(int64_t(r.Bottom) - bottom));
}

TRect GripRect(const TPoint& c, int half) {
    // A half of 3 spans c - 3 to c + 3, seven pixels across with the inclusive edges of
    // RectContainsPoint.
    return TRect(Coord(int64_t(c.X) - half), Coord(int64_t(c.Y) - half), Coord(int64_t(c.X) + half),
                 Coord(int64_t(c.Y) + half));
}

TGripCode GripHitTest(const TRect& r, const TPoint& p) {
    // The first grip hit wins, which settles overlaps on small rectangles: in (0, 0, 4, 4) the
    // point (0, 1) lies in grips 2 and 3, and 2 is returned.
    for (int grip = 2; grip <= 9; ++grip)
        if (RectContainsPoint(GripRect(GripPoint(r, grip), 3), p))
            return static_cast<TGripCode>(grip);
    // Off every grip, a point inside or on the rectangle means the body (1); anywhere else gives
    // 0.
    return RectContainsPoint(r, p) ? 1 : 0;
}

void ResizeRectByGrip(TRect& r, TGripCode grip, const TPoint& d) {
    // Mouse offsets on bounds read from report text: saturate rather than overflow.
    auto Add = [](int& edge, int delta) { edge = ClampToInt(int64_t(edge) + delta); };
    // Each grip moves the edges passing through its GripPoint; grip 1 moves all four, keeping the
    // size; 0 and unknown codes change nothing.
    switch (grip) {
    case 1:
        Add(r.Left, d.X);
        Add(r.Right, d.X);
        Add(r.Top, d.Y);
        Add(r.Bottom, d.Y);
        break;
    case 2:
        Add(r.Left, d.X);
        break;
    case 3:
        Add(r.Left, d.X);
        Add(r.Top, d.Y);
        break;
    case 4:
        Add(r.Left, d.X);
        Add(r.Bottom, d.Y);
        break;
    case 5:
        Add(r.Top, d.Y);
        break;
    case 6:
        Add(r.Bottom, d.Y);
        break;
    case 7:
        Add(r.Right, d.X);
        break;
    case 8:
        Add(r.Right, d.X);
        Add(r.Top, d.Y);
        break;
    case 9:
        Add(r.Right, d.X);
        Add(r.Bottom, d.Y);
        break;
    default:
        break;
    }
}

void DrawCornerGrips(const TRect& r, Canvas* canvas, TColor color, int half) {
    // Together with DrawEdgeGrips this fills the same eight points GripHitTest tries.
    for (TPoint c : {RectTopLeft(r), RectTopRight(r), RectBottomRight(r), RectBottomLeft(r)})
        FillRectColor(GripRect(c, half), canvas, color);
}

void DrawEdgeGrips(const TRect& r, Canvas* canvas, TColor color, int half) {
    for (TPoint c : {TPoint(r.Left + r.Width() / 2, r.Top), TPoint(r.Left + r.Width() / 2, r.Bottom),
                     TPoint(r.Left, r.Top + r.Height() / 2), TPoint(r.Right, r.Top + r.Height() / 2)})
        FillRectColor(GripRect(c, half), canvas, color);
}

void DrawGrips(const TRect& r, Canvas* canvas, TColor color, int half) {
    DrawCornerGrips(r, canvas, color, half);
    DrawEdgeGrips(r, canvas, color, half);
}

void FillRectColor(const TRect& r, Canvas* canvas, TColor color) {
    if (!canvas)
        return;
    // Giving a clear brush a colour makes it solid, as on the platform the painting code was
    // written for: grips and shadows drawn after a text with a clear brush still show.
    const TColor oldColor = canvas->BrushColor();
    const int oldStyle = canvas->BrushStyle();
    canvas->SetBrushColor(color);
    if (oldStyle == bsClear)
        canvas->SetBrushStyle(bsSolid);
    canvas->FillRect(r);
    // Colour and then style are put back, so a brush that was clear is clear again after the fill.
    canvas->SetBrushColor(oldColor);
    canvas->SetBrushStyle(oldStyle);
}

void FillRectStyled(const TRect& r, Canvas* canvas, TColor color, int brushStyle) {
    // A clear style draws nothing; any other is set first, so FillRectColor fills with it and
    // keeps it, and it is undone afterwards.
    if (!canvas || brushStyle == bsClear)
        return;
    int old = canvas->BrushStyle();
    canvas->SetBrushStyle(brushStyle);
    FillRectColor(r, canvas, color);
    canvas->SetBrushStyle(old);
}

void FillRectOutside(const TRect& outer, Canvas* canvas, TColor color, const TRect& inner) {
    // The four strips wind round inner like a pinwheel, each holding one corner, so they cover
    // outer minus inner without overlapping.
    TRect strips[4] = {
        TRect(outer.Left, outer.Top, inner.Right, inner.Top),
        TRect(inner.Right, outer.Top, outer.Right, inner.Bottom),
        TRect(inner.Left, inner.Bottom, outer.Right, outer.Bottom),
        TRect(outer.Left, inner.Top, inner.Left, outer.Bottom),
    };
    // Each strip is clipped to outer in place, and one that comes out empty, as when inner touches
    // an edge of outer, is skipped.
    for (TRect& strip : strips)
        if (RectIntersection(strip, strip, outer))
            FillRectColor(strip, canvas, color);
}

void DrawLine(Canvas* canvas, int x1, int y1, int x2, int y2) {
    if (!canvas)
        return;
    canvas->MoveTo(x1, y1);
    canvas->LineTo(x2, y2);
}

void DrawStyledLine(Canvas* canvas, int x1, int y1, int x2, int y2, TColor color, int penStyle, int width) {
    if (!canvas)
        return;
    TPoint points[2] = {TPoint(x1, y1), TPoint(x2, y2)};
    // The styled pen goes to the path, not to the canvas, so the canvas pen stays as it was; false
    // leaves the two-point path open.
    canvas->DrawStyledPath(points, 2, false, CreateStyledPen(color, penStyle, width));
}

#ifdef QV_PRINT_BUILD
void DrawStyledLine(Canvas* canvas, const TPoint& from, const TPoint& to, TColor color, int penStyle,
                    int width) {
    DrawStyledLine(canvas, from.X, from.Y, to.X, to.Y, color, penStyle, width);
}
#endif

void FrameRectColor(const TRect& r, Canvas* canvas, TColor color) {
    if (!canvas)
        return;
    TColor old = canvas->PenColor();
    canvas->SetPenColor(color);
    // Only the colour is set, so the current style, width and mode apply; XorFrameRect relies on
    // this for its xor mode.
    canvas->MoveTo(r.Left, r.Top);
    canvas->LineTo(r.Right, r.Top);
    canvas->LineTo(r.Right, r.Bottom);
    canvas->LineTo(r.Left, r.Bottom);
    canvas->LineTo(r.Left, r.Top);
    canvas->SetPenColor(old);
}

void FrameRectStyled(const TRect& r, Canvas* canvas, TColor color, int penStyle, int width) {
    if (!canvas)
        return;
    TPoint points[4] = {RectTopLeft(r), RectTopRight(r), RectBottomRight(r), RectBottomLeft(r)};
    canvas->DrawStyledPath(points, 4, true, CreateStyledPen(color, penStyle, width));
}

void XorFrameRect(const TRect& r, Canvas* canvas, TColor color) {
    if (!canvas)
        return;
    int old = canvas->PenMode();
    // In xor mode a second identical call puts the pixels back, which erases the frame.
    canvas->SetPenMode(pmXor);
    FrameRectColor(r, canvas, color);
    canvas->SetPenMode(old);
}

void DrawEffectFrame(const TRect& r, Canvas* canvas, TEffectCode effect) {
    if (!canvas)
        return;
    switch (effect) {
    case 0:
        FrameRectColor(r, canvas, canvas->PenColor());
        break;
    case 1:
        DrawRaisedFrame(r, canvas);
        break;
    case 2:
        DrawSunkenFrame(r, canvas);
        break;
    case 3:
        DrawEtchedFrame(r, canvas);
        break;
    case 4:
        FrameRectColor(r, canvas, canvas->PenColor());
        // The shadow also takes the pen colour, three pixels deep, after the frame.
        DrawShadow(r, canvas, canvas->PenColor(), 3);
        break;
    default:
        break;
    }
}

namespace {

// Raised and sunken frames: the same eight lines, outer top-left, inner top-left, inner
// bottom-right and outer bottom-right, in their own colours.
void DrawBevel(const TRect& r, Canvas* canvas, const TColor (&colors)[4]) {
    if (!canvas)
        return;
    const int L = r.Left, T = r.Top, R = r.Right, B = r.Bottom;
    DrawFrameLines(canvas, colors,
                   {{L, T, L, B},
                    {L, T, R, T},
                    {L + 1, T + 1, L + 1, B - 1},
                    {L + 1, T + 1, R - 1, T + 1},
                    {R - 1, B - 1, L, B - 1},
                    {R - 1, B - 1, R - 1, T},
                    {R, B, L - 1, B},
                    {R, B, R, T - 1}});
}

} // namespace

void DrawRaisedFrame(const TRect& r, Canvas* canvas) {
    DrawBevel(r, canvas, {clWhite, clBtnFace, clInactiveCaption, clBlack});
}

void DrawSunkenFrame(const TRect& r, Canvas* canvas) {
    // The same lines as the raised frame with the colour pairs reordered.
    DrawBevel(r, canvas, {clInactiveCaption, clBlack, clBtnFace, clWhite});
}

void DrawEtchedFrame(const TRect& r, Canvas* canvas) {
    if (!canvas)
        return;
    const int L = r.Left, T = r.Top, R = r.Right, B = r.Bottom;
    // The first pair reaches one pixel past B and R, and the colours alternate pair by pair.
    DrawFrameLines(canvas, {clInactiveCaption, clWhite, clInactiveCaption, clWhite},
                   {{L, T, L, B + 1},
                    {L, T, R + 1, T},
                    {L + 1, T + 1, L + 1, B},
                    {L + 1, T + 1, R, T + 1},
                    {R - 1, B - 1, L + 1, B - 1},
                    {R - 1, B - 1, R - 1, T + 1},
                    {R, B, L, B},
                    {R, B, R, T}});
}

void DrawShadow(const TRect& r, Canvas* canvas, TColor color, int size) {
    // With r = (10, 10, 50, 30) and size 3 the strips are (50, 13, 53, 33) at the right and (13,
    // 30, 50, 33) below.
    FillRectColor(TRect(r.Right, r.Top + size, r.Right + size, r.Bottom + size), canvas, color);
    FillRectColor(TRect(r.Left + size, r.Bottom, r.Right, r.Bottom + size), canvas, color);
}

void DrawControlFrame(const TRect& r, Canvas* canvas, int effect, TColor frameColor, int frameStyle,
                      int frameWidth) {
    if (effect != 0) {
        // An effect outside 0 to 4, e.g. 7, is passed as -1, which DrawEffectFrame ignores, so no
        // frame is drawn.
        DrawEffectFrame(r, canvas, static_cast<TEffectCode>(effect >= 0 && effect <= 4 ? effect : -1));
        return;
    }
#ifndef QV_PRINT_BUILD
    // Outside the print build a clear style still gets a solid outline in a fixed colour so the
    // control stays visible; the print build draws the style as given.
    if (frameStyle == psClear) {
        FrameRectStyled(r, canvas, 0xC0DCC0, psSolid, frameWidth);
        return;
    }
#endif
    FrameRectStyled(r, canvas, frameColor, frameStyle, frameWidth);
}

CanvasFontScope::CanvasFontScope(Canvas* canvas, const std::string& fontText)
    : canvas_(canvas), saved_(canvas->Font()) {
    // The font is saved before the text is applied, so the destructor restores it whatever
    // SetFontText makes of the text.
    canvas_->SetFontText(fontText);
}

CanvasFontScope::~CanvasFontScope() {
    canvas_->SetFont(saved_);
}

CanvasBrushScope::CanvasBrushScope(Canvas* canvas)
    : canvas_(canvas), color_(canvas->BrushColor()), style_(canvas->BrushStyle()) {}

CanvasBrushScope::~CanvasBrushScope() {
    canvas_->SetBrushColor(color_);
    canvas_->SetBrushStyle(style_);
}
