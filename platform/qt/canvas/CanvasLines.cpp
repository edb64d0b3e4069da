// Lines and paths: styled pens, lines and paths stroked for the part of them that can show, a
// pixel wide at least where the painter fills pixels.

#include "platform/RunBudget.h"
#include "platform/StrokeCost.h"
#include "platform/qt/canvas/CanvasInternal.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <cmath>

using namespace CanvasInternal;

StyledPen CreateStyledPen(TColor color, int style, int width) {
    StyledPen pen;
    pen.Color = color;
    pen.Style = style;
    pen.Width = std::clamp(width, 0, MaxPenWidth);
    const int w = pen.Width;
    pen.Visible = style != psClear && w > 0;
    if (w == 0 || style == psSolid || style == psClear)
        return pen;
    switch (style) {
    case psDash:
        pen.Pattern = {3 * w, 2 * w};
        break;
    case psDot:
        pen.Pattern = {w, 2 * w};
        pen.RoundCaps = true;
        break;
    case psDashDot:
        pen.Pattern = {3 * w, 2 * w, w, 2 * w};
        break;
    case psDashDotDot:
        pen.Pattern = {5 * w, 2 * w, w, 2 * w, w, 2 * w};
        break;
    default:
        break;
    }
    return pen;
}

namespace {

// Where a path through integer points runs so that a pen of this width covers whole pixels:
// through pixel centres for odd widths, along pixel edges for even ones. The small shift keeps
// dash ends and caps off pixel centres, where rasterisers disagree.
double PathOffset(int width) {
    return ((width % 2) ? 0.5 : 0.0) - 1.0 / 32;
}

// Device pixels a unit spans on a painter that fills pixels itself (a window, an image), 0 on
// a PDF file, a printer or a recorded picture, whose lines the viewer or printer draws.
double RasterScale(QPainter& painter) {
    const QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster)
        return 0;
    const QTransform t = painter.combinedTransform();
    return std::sqrt(std::fabs(t.determinant()));
}

// A pen a device pixel wide or thinner where the painter fills pixels drawn as a cosmetic pen one
// pixel wide at full strength, as a PDF viewer draws a hairline: the painter draws such a line a
// pixel wide, but faint in proportion to its width, and counts its dashes in a way of its own. Its
// dashes keep their lengths on the page, counted in pixels.
QPen PenAtLeastAPixel(QPainter& painter, QPen pen) {
    const double scale = RasterScale(painter);
    const double shown = pen.widthF() * scale;
    if (pen.isCosmetic() || scale <= 0 || shown > 1)
        return pen;
    if (pen.style() != Qt::SolidLine) {
        QList<qreal> dashes = pen.dashPattern();
        for (qreal& d : dashes)
            d *= shown;
        const double offset = pen.dashOffset() * shown;
        pen.setDashPattern(dashes);
        pen.setDashOffset(offset);
    }
    pen.setWidthF(1);
    pen.setCosmetic(true);
    return pen;
}

// The part of the plane a line can show in, in the painter's units: the device's sheet, the
// painter's clip and the shown area; empty when nothing bounds it (a recorded picture).
QRectF ShownPlane(QPainter& painter, const TRect& shownArea) {
    constexpr double kFar = 1e12;
    QRectF plane(QPointF(std::max(-kFar, double(shownArea.Left)), std::max(-kFar, double(shownArea.Top))),
                 QPointF(std::min(kFar, double(shownArea.Right)), std::min(kFar, double(shownArea.Bottom))));
    const QPaintDevice* device = painter.device();
    const QTransform toDevice = painter.combinedTransform();
    if (device && device->devType() != QInternal::Picture && toDevice.isInvertible())
        plane &= toDevice.inverted().mapRect(QRectF(0, 0, device->width(), device->height()));
    if (painter.hasClipping())
        plane &= painter.clipBoundingRect();
    return plane;
}

// The stretch of a segment from a to b inside box, as parts t0 <= t1 of its length; false when
// none of it is.
bool SegmentInside(QPointF a, QPointF b, const QRectF& box, double& t0, double& t1) {
    t0 = 0;
    t1 = 1;
    const double d[2] = {b.x() - a.x(), b.y() - a.y()};
    const double from[2] = {a.x(), a.y()};
    const double low[2] = {box.left(), box.top()}, high[2] = {box.right(), box.bottom()};
    for (int k = 0; k < 2; ++k) {
        if (d[k] == 0) {
            if (from[k] < low[k] || from[k] > high[k])
                return false;
            continue;
        }
        double enter = (low[k] - from[k]) / d[k], leave = (high[k] - from[k]) / d[k];
        if (enter > leave)
            std::swap(enter, leave);
        t0 = std::max(t0, enter);
        t1 = std::min(t1, leave);
    }
    return t0 <= t1;
}

// The painter's state saved for a line and restored however its drawing ends: a budget spent
// raises its message.
class SavedPainter {
public:
    explicit SavedPainter(QPainter& painter) : FPainter(painter) { FPainter.save(); }
    ~SavedPainter() { FPainter.restore(); }
    SavedPainter(const SavedPainter&) = delete;
    SavedPainter& operator=(const SavedPainter&) = delete;

private:
    QPainter& FPainter;
};

// Charges a stroke to the budget, when there is one, before it is drawn (see StrokeCost.h).
void ChargeStroke(RunBudget* budget, const StrokeWork& work) {
    if (budget)
        budget->SpendOrStop(StrokeSteps(work));
}

// Strokes a path through points with pen, cut to the part of it that can show: a line thousands
// of millimetres long costs the stretch of it on the sheet and in the clip, not its length, and
// each dash of the part lies where it lies on the whole line. A line wider than a device pixel is
// cut far enough outside what shows that caps and joins there show nothing, a dashed one a whole
// number of dash periods from its start. A line a pixel wide at most, which a painter that fills
// pixels draws pixel by pixel, is cut at a whole pixel on what shows, its dashes offset by what
// was cut away: that painter clips such a line itself but starts its dashes afresh where it does.
// What it will draw is charged to budget first: where pixels are filled, the length of the line
// within what shows, in device pixels, by its class; on a PDF page, the pieces and points written.
void StrokeShown(QPainter& painter, const QPointF* points, int count, bool closed, const QPen& pen,
                 const TRect& shownArea, RunBudget* budget) {
    if (count < 2)
        return;
    double left = points[0].x(), top = points[0].y(), right = left, bottom = top;
    for (int i = 1; i < count; ++i) {
        left = std::min(left, points[i].x());
        right = std::max(right, points[i].x());
        top = std::min(top, points[i].y());
        bottom = std::max(bottom, points[i].y());
    }
    const QRectF plane = ShownPlane(painter, shownArea);
    const QTransform toDevice = painter.combinedTransform();
    const double scale = std::sqrt(std::fabs(toDevice.determinant()));
    const bool raster = RasterScale(painter) > 0;
    const int segments = closed ? count : count - 1;
    // The charge for `strokes` strokes through `strokePoints` points in all.
    auto charge = [&](int64_t strokes, int64_t strokePoints) {
        if (!budget)
            return;
        StrokeWork work;
        if (!raster) {
            work.kind = StrokeWork::Vector;
            work.pieces = strokes;
            work.points = strokePoints;
            ChargeStroke(budget, work);
            return;
        }
        const bool cosmetic = pen.isCosmetic() || pen.widthF() == 0;
        const double width = cosmetic ? std::max(pen.widthF(), 1.0) : pen.widthF() * scale;
        // What shows of the line: its length within half its width of what shows.
        const double half = scale > 0 ? width / scale / 2 : 0;
        const QRectF shows = plane.adjusted(-half, -half, half, half);
        for (int i = 0; i < segments; ++i) {
            const QPointF a = points[i], b = points[(i + 1) % count];
            double t0 = 0, t1 = 0;
            if (SegmentInside(a, b, shows, t0, t1)) {
                const QPointF step = toDevice.map(b) - toDevice.map(a);
                work.length += std::hypot(step.x(), step.y()) * (t1 - t0);
            }
        }
        // The area filled lies on the device.
        const QPaintDevice* device = painter.device();
        work.width =
            std::min(width, device ? std::hypot(double(device->width()), double(device->height())) : 1e9);
        const bool solid = pen.style() == Qt::SolidLine || pen.style() == Qt::NoPen;
        if (!painter.testRenderHint(QPainter::Antialiasing) && (cosmetic ? pen.widthF() <= 1 : width <= 1)) {
            work.kind = StrokeWork::Thin;
        } else if (solid) {
            work.kind = StrokeWork::Solid;
        } else if (pen.capStyle() == Qt::RoundCap) {
            work.kind = StrokeWork::RoundDots;
            work.zoomed = scale > 1;
        } else {
            // Dashes in the length shown: a period of the pattern holds one for each pair.
            const QList<qreal> pattern = pen.dashPattern();
            double period = 0;
            for (const qreal d : pattern)
                period += d;
            period *= cosmetic ? std::max(pen.widthF(), 1.0) : width;
            work.kind = StrokeWork::Dashed;
            work.dashes =
                period > 0
                    ? std::ceil(work.length / period * double(std::max<qsizetype>(pattern.size() / 2, 1)))
                    : work.length;
        }
        ChargeStroke(budget, work);
    };
    auto whole = [&] {
        charge(1, count + (closed ? 1 : 0));
        QPainterPath path;
        path.moveTo(points[0]);
        for (int i = 1; i < count; ++i)
            path.lineTo(points[i]);
        if (closed)
            path.closeSubpath();
        painter.strokePath(path, pen);
    };
    if (plane.isEmpty())
        return;
    if (!(scale > 0)) {
        whole();
        return;
    }
    // What the pen's width and dash lengths count in, in units (a pixel of the device for a
    // cosmetic pen), and how far a cap or a miter join reaches past its point, and a pixel more.
    const double pixel = 1 / scale;
    const bool cosmetic = pen.isCosmetic() || pen.widthF() == 0;
    const double widthUnits = cosmetic ? std::max(pen.widthF(), 1.0) * pixel : pen.widthF();
    const bool thin = RasterScale(painter) > 0 && !painter.testRenderHint(QPainter::Antialiasing) &&
                      (cosmetic ? pen.widthF() <= 1 : pen.widthF() * scale <= 1);
    const double reach = thin ? 0 : 3 * std::max(widthUnits, pixel) + 2 * pixel;
    const QRectF box = plane.adjusted(-reach, -reach, reach, reach);
    if (box.left() <= left && right <= box.right() && box.top() <= top && bottom <= box.bottom()) {
        whole();
        return;
    }
    // Dashes count along the line in units, or for a thin line in pixels along its longer axis on
    // the device, as the painter steps it; the dash pattern's unit in the same measure.
    const double dashUnit = thin ? std::max(pen.widthF(), 1.0) : widthUnits;
    auto measure = [&](QPointF a, QPointF b) {
        const QPointF step = toDevice.map(b) - toDevice.map(a);
        return thin ? std::max(std::fabs(step.x()), std::fabs(step.y()))
                    : std::hypot(b.x() - a.x(), b.y() - a.y());
    };
    double period = 0;
    if (pen.style() != Qt::SolidLine && pen.style() != Qt::NoPen)
        for (const qreal d : pen.dashPattern())
            period += d * dashUnit;
    struct Piece {
        std::vector<QPointF> points;
        double phase = 0; // of its start along the line, in the dashes' measure
    };
    std::vector<Piece> pieces;
    bool open = false;
    double along = 0;
    for (int i = 0; i < segments; ++i) {
        const QPointF a = points[i], b = points[(i + 1) % count];
        const double length = measure(a, b);
        double t0 = 0, t1 = 0;
        if (length == 0 || !SegmentInside(a, b, box, t0, t1)) {
            open = open && length == 0;
            along += length;
            continue;
        }
        if (t0 > 0 || !open) {
            double cut = t0;
            if (thin && t0 > 0) {
                // Back to the last whole pixel before the cut along the longer axis, where the
                // painter steps from pixel to pixel.
                const QPointF from = toDevice.map(a), step = toDevice.map(b) - from;
                const bool across = std::fabs(step.x()) >= std::fabs(step.y());
                const double at = across ? from.x() : from.y(), span = across ? step.x() : step.y();
                const double entry = at + span * t0;
                cut = std::max(0.0, ((span > 0 ? std::floor(entry) : std::ceil(entry)) - at) / span);
            } else if (period > 0 && !thin) {
                // From the last start of a dash period before the cut, or the segment's start
                // where that lies before it.
                cut = std::max(0.0, std::floor((along + t0 * length) / period) * period - along) / length;
            }
            Piece piece;
            piece.points.push_back(cut == 0 ? a : a + (b - a) * cut);
            piece.phase = period > 0 ? std::fmod(along + cut * length, period) : 0;
            pieces.push_back(std::move(piece));
        }
        pieces.back().points.push_back(t1 >= 1 ? b : a + (b - a) * t1);
        open = t1 >= 1;
        along += length;
    }
    if (pieces.empty())
        return;
    // A closed solid line shown through its first point keeps the join there.
    if (closed && period == 0 && pieces.size() > 1 && open && pieces.front().points.front() == points[0]) {
        Piece& last = pieces.back();
        last.points.insert(last.points.end(), pieces.front().points.begin() + 1, pieces.front().points.end());
        pieces.front() = std::move(last);
        pieces.pop_back();
    }
    int64_t piecePoints = 0;
    for (const Piece& piece : pieces)
        piecePoints += int64_t(piece.points.size());
    charge(int64_t(pieces.size()), piecePoints);
    for (const Piece& piece : pieces) {
        QPainterPath path;
        path.moveTo(piece.points.front());
        for (size_t i = 1; i < piece.points.size(); ++i)
            path.lineTo(piece.points[i]);
        if (piece.phase == 0) {
            painter.strokePath(path, pen);
            continue;
        }
        QPen shifted = pen;
        shifted.setDashOffset(pen.dashOffset() + piece.phase / dashUnit);
        painter.strokePath(path, shifted);
    }
}

} // namespace

void Canvas::MoveTo(int x, int y) noexcept {
    pos_ = TPoint(x, y);
}

void Canvas::LineTo(int x, int y) {
    TPoint from = pos_;
    pos_ = TPoint(x, y);
    if (!painter_ || penStyle_ == psClear || (from.X == x && from.Y == y))
        return;
    const SavedPainter saved(*painter_);
    applyMode();
    QColor color = MakeQColor(penColor_);
    int w = std::max(penWidth_, 1);
    // A one-unit line is filled pixel for pixel where a unit is a pixel at least.
    const double scale = RasterScale(*painter_);
    bool plain = w == 1 && (penStyle_ == psSolid || penStyle_ == psInsideFrame) && (scale == 0 || scale >= 1);
    // A span is filled for the stretch of it that can show, and a pixel more.
    const QRectF plane = ShownPlane(*painter_, shownArea_).adjusted(-2, -2, 2, 2);
    auto shownSpan = [&](int64_t left, int64_t top, int64_t right, int64_t bottom) {
        if (plane.isEmpty())
            return;
        const int l = int(std::max<double>(double(left), std::floor(plane.left())));
        const int t = int(std::max<double>(double(top), std::floor(plane.top())));
        const int r = int(std::min<double>(double(right), std::ceil(plane.right())));
        const int b = int(std::min<double>(double(bottom), std::ceil(plane.bottom())));
        if (r <= l || b <= t)
            return;
        // Charged as filled: its length by a unit's pixels, or a rectangle written.
        StrokeWork work;
        work.kind = scale > 0 ? StrokeWork::Span : StrokeWork::Vector;
        work.length = double(std::max(int64_t(r) - l, int64_t(b) - t)) * scale;
        work.width = scale;
        work.pieces = 1;
        work.points = 2;
        ChargeStroke(budget_, work);
        fillSpan(l, t, r, b, color);
    };
    if (plain && from.Y == y) {
        // The end pixel is left out, as the platform's line drawing does.
        if (x > from.X)
            shownSpan(from.X, y, x, int64_t(y) + 1);
        else
            shownSpan(int64_t(x) + 1, y, int64_t(from.X) + 1, int64_t(y) + 1);
    } else if (plain && from.X == x) {
        if (y > from.Y)
            shownSpan(x, from.Y, int64_t(x) + 1, y);
        else
            shownSpan(x, int64_t(y) + 1, int64_t(x) + 1, int64_t(from.Y) + 1);
    } else {
        QPen pen(color, w);
        static const Qt::PenStyle styles[] = {Qt::SolidLine,      Qt::DashLine, Qt::DotLine,  Qt::DashDotLine,
                                              Qt::DashDotDotLine, Qt::NoPen,    Qt::SolidLine};
        pen.setStyle(penStyle_ >= 0 && penStyle_ <= 6 ? styles[penStyle_] : Qt::SolidLine);
        pen.setCapStyle(Qt::FlatCap);
        const double off = PathOffset(w);
        const QPointF ends[2] = {QPointF(from.X + off, from.Y + off), QPointF(x + off, y + off)};
        StrokeShown(*painter_, ends, 2, false, PenAtLeastAPixel(*painter_, pen), shownArea_, budget_);
    }
}

void Canvas::DrawStyledPath(const TPoint* points, int count, bool closed, const StyledPen& spec) {
    if (!painter_ || count < 2 || !spec.Visible)
        return;
    const int width = spec.Width;
    QPen pen(MakeQColor(spec.Color), width);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setCapStyle(Qt::SquareCap);
    if (!spec.Pattern.empty()) {
        // Qt counts dash lengths in pen widths; flat caps keep the dashes their exact length.
        // Round caps reach half a width beyond each end of a dash, so round-capped dashes are
        // drawn one width shorter and half a width later: a dot of the pattern's width becomes
        // a round dot over the same stretch of the line.
        // A dot two pixels wide or less on a line across or down a pixel-filling painter is drawn
        // with square ends: at that size round ends cover the same pixels (all of them at a whole
        // pixel) and cost the painter many times more, a line of dots over a page taking seconds.
        const double shown = width * RasterScale(*painter_);
        bool square = spec.RoundCaps && shown > 0 && shown <= 2;
        for (int i = 0; square && i < count; ++i) {
            const TPoint& a = points[i];
            const TPoint& b = points[(i + 1) % count];
            square = (i + 1 == count && !closed) || a.X == b.X || a.Y == b.Y;
        }
        const bool round = spec.RoundCaps && !square;
        QList<qreal> dashes;
        qreal period = 0;
        for (size_t i = 0; i + 1 < spec.Pattern.size(); i += 2) {
            const qreal on = static_cast<qreal>(spec.Pattern[i]) / width;
            const qreal off = static_cast<qreal>(spec.Pattern[i + 1]) / width;
            const qreal drawn = round ? std::max<qreal>(on - 1, 1.0 / 1024) : on;
            dashes << drawn << on + off - drawn;
            period += on + off;
        }
        pen.setDashPattern(dashes);
        pen.setCapStyle(round ? Qt::RoundCap : Qt::FlatCap);
        if (round)
            pen.setDashOffset(period - 0.5);
    }
    const double off = PathOffset(width);
    std::vector<QPointF> at(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        at[size_t(i)] = QPointF(points[i].X + off, points[i].Y + off);
    const SavedPainter saved(*painter_);
    applyMode();
    StrokeShown(*painter_, at.data(), count, closed, PenAtLeastAPixel(*painter_, pen), shownArea_, budget_);
}
