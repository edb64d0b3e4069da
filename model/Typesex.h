// Point and rectangle arithmetic, the eight-grip hit test and resize, and the fills, frames and
// lines that report objects, the designer and the preview draw with. No state, no allocation;
// every canvas helper leaves the canvas's pen and brush as it found them.
#pragma once

#include "platform/Canvas.h"

#include <QPoint>

#include <cstdint>
#include <string>

// 0 nothing, 1 body (move), 2 left middle, 3 top-left, 4 bottom-left, 5 top middle,
// 6 bottom middle, 7 right middle, 8 top-right, 9 bottom-right.
using TGripCode = int8_t;
// 0 flat, 1 raised, 2 sunken, 3 etched, 4 shadow.
using TEffectCode = int8_t;

// Points.
TPoint AssignPoint(TPoint& dest, const TPoint& src);
TPoint AddPoint(const TPoint& a, const TPoint& b);
TPoint SubtractPoint(const TPoint& a, const TPoint& b);
TPoint ScalePoint(const TPoint& p, double k);
TPoint DividePoint(const TPoint& a, const TPoint& b); // a coordinate divided by 0 gives 0
TPoint DividePoint(const TPoint& p, const double& k); // division by 0 gives (0, 0)
int PointLength(const TPoint& p);                     // saturates at the int range

// Corners and tests.
TPoint RectTopLeft(const TRect& r);
TPoint RectTopRight(const TRect& r);
TPoint RectBottomLeft(const TRect& r);
TPoint RectBottomRight(const TRect& r);
bool RectContainsPoint(const TRect& r, const TPoint& p);
bool RectContainsPoints(const TRect& r, const TPoint& a, const TPoint& b);
bool RectIsEmpty(const TRect& r);
bool RectUnion(TRect& out, TRect a, TRect b);
bool RectIntersection(TRect& out, TRect a, TRect b);
bool RectsIntersect(const TRect& a, const TRect& b);

// Transformations: the in-place form changes its argument, the copy form returns a copy.
// Moving, multiplying and deflating saturate at +-2^30, so that values read from report text
// never overflow in the painting arithmetic after them.
void NormalizeRect(TRect& r);
void MoveRect(TRect& r, const TPoint& d);
TRect AddRectPoint(const TRect& r, const TPoint& d);
void ScaleRect(TRect& r, double k);
TRect ScaledRect(const TRect& r, double k);
void DivideRect(TRect& r, double k);
TRect DividedRect(const TRect& r, double k);
void MultiplyRect(TRect& r, int kx, int ky);
TRect MultipliedRect(const TRect& r, int kx, int ky);
void DivideRect(TRect& r, int kx, int ky); // truncates toward zero; a divisor of 0 gives 0
void ClearRect(TRect& r);
void DeflateRect(TRect& r, int d);
void DeflateRect(TRect& r, int dx, int dy);
void DeflateRect(TRect& r, int left, int top, int right, int bottom);

// Window coordinates, for any window type that maps points to and from the screen the way
// QWidget and QWindow do (mapToGlobal, mapFromGlobal); a null window stands for the screen.
template <class Window> TPoint ScreenToClientPoint(const TPoint& p, const Window* window) {
    if (!window)
        return p;
    const auto q = window->mapFromGlobal(QPoint(p.X, p.Y));
    return TPoint(q.x(), q.y());
}
template <class Window> TPoint ClientToScreenPoint(const TPoint& p, const Window* window) {
    if (!window)
        return p;
    const auto q = window->mapToGlobal(QPoint(p.X, p.Y));
    return TPoint(q.x(), q.y());
}
template <class Window> TPoint MapClientPoint(const TPoint& p, const Window* from, const Window* to) {
    return ScreenToClientPoint(ClientToScreenPoint(p, from), to);
}
template <class Window> TRect ClientToScreenRect(const TRect& r, const Window* window) {
    TRect moved = r;
    MoveRect(moved, ClientToScreenPoint(TPoint(), window));
    return moved;
}
template <class Window> TRect MapClientRect(const TRect& r, const Window* from, const Window* to) {
    TRect moved = r;
    MoveRect(moved, MapClientPoint(TPoint(), from, to));
    return moved;
}

// Grips.
TRect GripRect(const TPoint& centre, int half);
TGripCode GripHitTest(const TRect& r, const TPoint& p);
void ResizeRectByGrip(TRect& r, TGripCode grip, const TPoint& d);
void DrawCornerGrips(const TRect& r, Canvas* canvas, TColor color, int half);
void DrawEdgeGrips(const TRect& r, Canvas* canvas, TColor color, int half);
void DrawGrips(const TRect& r, Canvas* canvas, TColor color, int half);

// Fills.
void FillRectColor(const TRect& r, Canvas* canvas, TColor color);
void FillRectStyled(const TRect& r, Canvas* canvas, TColor color, int brushStyle);
void FillRectOutside(const TRect& outer, Canvas* canvas, TColor color, const TRect& inner);

// Lines and frames.
void DrawLine(Canvas* canvas, int x1, int y1, int x2, int y2);
void DrawStyledLine(Canvas* canvas, int x1, int y1, int x2, int y2, TColor color, int penStyle, int width);
#ifdef QV_PRINT_BUILD
void DrawStyledLine(Canvas* canvas, const TPoint& from, const TPoint& to, TColor color, int penStyle,
                    int width);
#endif
void FrameRectColor(const TRect& r, Canvas* canvas, TColor color);
void FrameRectStyled(const TRect& r, Canvas* canvas, TColor color, int penStyle, int width);
void XorFrameRect(const TRect& r, Canvas* canvas, TColor color);
void DrawEffectFrame(const TRect& r, Canvas* canvas, TEffectCode effect);
void DrawRaisedFrame(const TRect& r, Canvas* canvas);
void DrawSunkenFrame(const TRect& r, Canvas* canvas);
void DrawEtchedFrame(const TRect& r, Canvas* canvas);
void DrawShadow(const TRect& r, Canvas* canvas, TColor color, int size);

// The frame of the framed control kinds, drawn on the whole control after its content: an
// effect frame, else (designer only) a pale outline for the "no line" style, else the styled
// frame.
void DrawControlFrame(const TRect& r, Canvas* canvas, int effect, TColor frameColor, int frameStyle,
                      int frameWidth);

// Sets the canvas font from a font text for a scope (a bad text keeps the font and records an
// error) and puts the previous font back at its end.
class CanvasFontScope {
public:
    CanvasFontScope(Canvas* canvas, const std::string& fontText);
    ~CanvasFontScope();
    CanvasFontScope(const CanvasFontScope&) = delete;
    CanvasFontScope& operator=(const CanvasFontScope&) = delete;

private:
    Canvas* canvas_;
    FontSpec saved_;
};

// Sets the budget the canvas counts in for a scope (a run measuring its texts on the measuring
// canvas) and puts the previous one back at its end.
class CanvasBudgetScope {
public:
    CanvasBudgetScope(Canvas* canvas, RunBudget* budget) : canvas_(canvas), saved_(canvas->Budget()) {
        canvas_->SetBudget(budget);
    }
    ~CanvasBudgetScope() { canvas_->SetBudget(saved_); }
    CanvasBudgetScope(const CanvasBudgetScope&) = delete;
    CanvasBudgetScope& operator=(const CanvasBudgetScope&) = delete;

private:
    Canvas* canvas_;
    RunBudget* saved_;
};

// Keeps the canvas brush colour and style as found.
class CanvasBrushScope {
public:
    explicit CanvasBrushScope(Canvas* canvas);
    ~CanvasBrushScope();
    CanvasBrushScope(const CanvasBrushScope&) = delete;
    CanvasBrushScope& operator=(const CanvasBrushScope&) = delete;

private:
    Canvas* canvas_;
    TColor color_;
    int style_;
};
