#include "designer/QVGrid.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// The nearest multiple of step from origin, halves away from zero; a step below 1 keeps v.
int snapCoordinate(int v, int origin, int step) {
    if (step < 1)
        return v;
    const double k = std::round((double(v) - origin) / step);
    return ClampToInt(int64_t(origin) + int64_t(k) * step);
}

// The first grid coordinate after the edge: the snapped start, one step on when it does not lie
// strictly past the edge.
int64_t firstLine(int snapped, int edge, int step) {
    return snapped <= edge ? int64_t(snapped) + step : snapped;
}

// The device rectangle seen through the painter's transform, within its clip: what a draw can
// reach (a paint of an exposed strip of a very high band draws only that strip's lines).
TRect deviceRect(Canvas* canvas) {
    QPainter* painter = canvas ? canvas->Painter() : nullptr;
    if (!painter || !painter->device())
        return TRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    QRect r = painter->transform().inverted().mapRect(
        QRect(0, 0, painter->device()->width(), painter->device()->height()));
    if (painter->hasClipping())
        r &= painter->clipBoundingRect().toAlignedRect();
    return TRect(r.left() - 1, r.top() - 1, r.right() + 2, r.bottom() + 2);
}

} // namespace

TQVGrid::TQVGrid() : Bounds(0, 0, 1920, 1080) {}

void TQVGrid::SnapPoint(TPoint& p) const {
    if (!Snap)
        return;
    p.X = snapCoordinate(p.X, Origin.X, SnapStepX);
    p.Y = snapCoordinate(p.Y, Origin.Y, SnapStepY);
}

void TQVGrid::Draw(Canvas* canvas) const {
    Draw(canvas, deviceRect(canvas));
}

void TQVGrid::Draw(Canvas* canvas, const TRect& clip) const {
    if (!canvas || !Visible || Style == 0 || StepX < 1 || StepY < 1)
        return;
    const TColor savedColor = canvas->PenColor();
    const int savedStyle = canvas->PenStyle();
    canvas->SetPenColor(Color);
    canvas->SetPenStyle(psDot);

    TPoint q(Bounds.Left, Bounds.Top);
    SnapPoint(q);
    int64_t x0 = firstLine(q.X, Bounds.Left, StepX);
    int64_t y0 = firstLine(q.Y, Bounds.Top, StepY);
    // Skip whole steps before the visible part; stop at its end.
    auto skipTo = [](int64_t start, int64_t from, int step) {
        return from > start ? start + (from - start) / step * step : start;
    };
    const int64_t right = std::min<int64_t>(Bounds.Right, clip.Right);
    const int64_t bottom = std::min<int64_t>(Bounds.Bottom, clip.Bottom);
    const int left = std::max(Bounds.Left, clip.Left);
    const int top = std::max(Bounds.Top, clip.Top);
    x0 = skipTo(x0, clip.Left, StepX);
    y0 = skipTo(y0, clip.Top, StepY);

    if (Style == 1) {
        for (int64_t y = y0; y < bottom; y += StepY)
            for (int64_t x = x0; x <= right; x += StepX) {
                canvas->MoveTo(int(x), int(y));
                canvas->LineTo(int(x) + 1, int(y));
            }
    } else {
        for (int64_t y = y0; y < bottom; y += StepY) {
            canvas->MoveTo(left, int(y));
            canvas->LineTo(int(right), int(y));
        }
        for (int64_t x = x0; x < right; x += StepX) {
            canvas->MoveTo(int(x), top);
            canvas->LineTo(int(x), int(bottom));
        }
    }
    canvas->SetPenColor(savedColor);
    canvas->SetPenStyle(savedStyle);
}
