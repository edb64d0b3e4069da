// What stroking a line costs the run's work budget, charged before the stroker runs by what it
// will draw: where pixels are filled, the device pixels of the line's length that show (after the
// cut to what shows), its width and the dashes in that length, at the rate of its class (see
// QVLimits::Stroke*, measured by bench_strokes); on a PDF page or a print job, the pieces and points
// handed to the writer. A line thousands of millimetres long costs what shows of it, and a page of
// lines all crossing the view costs what each of them draws, overdrawn or not.
#pragma once

#include "platform/Limits.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// A stroke as the canvas hands it over.
struct StrokeWork {
    enum Kind {
        Span,      // a one-unit solid pen across or down, filled as a rectangle
        Thin,      // a pixel wide or thinner, stepped pixel by pixel, any pattern
        Solid,     // wider than a pixel
        Dashed,    // wider than a pixel, in dashes with flat ends
        RoundDots, // wider than a pixel, in dots with round ends
        Vector,    // written to a PDF page or a print job
    };
    Kind kind = Solid;
    double length = 0;       // device pixels of the line that show
    double width = 1;        // device pixels across
    double dashes = 0;       // of a Dashed line, in the length that shows
    bool zoomed = false;     // RoundDots on a painter of more than a device pixel a unit
    std::int64_t pieces = 0; // of a Vector line, and the points of them
    std::int64_t points = 0;
};

// The steps a stroke is charged; at least one for a stroke that draws anything.
inline std::int64_t StrokeSteps(const StrokeWork& w) {
    using namespace QVLimits;
    if (w.kind == StrokeWork::Vector)
        return std::max<std::int64_t>(w.pieces, 0) * StrokeVectorPieceSteps +
               std::max<std::int64_t>(w.points, 0) * StrokeVectorPointSteps;
    const double length = std::isfinite(w.length) ? std::max(w.length, 0.0) : 1e18;
    if (length == 0)
        return 0;
    double perPixel = 0;
    double dashes = 0;
    switch (w.kind) {
    case StrokeWork::Span:
        perPixel = StrokeSpanStepsPer16Pixels / 16.0;
        break;
    case StrokeWork::Thin:
        perPixel = StrokeThinStepsPer16Pixels / 16.0;
        break;
    case StrokeWork::Dashed:
        dashes = std::isfinite(w.dashes) ? std::max(w.dashes, 0.0) : 1e18;
        perPixel = StrokeWideStepsPer16Pixels / 16.0;
        break;
    case StrokeWork::RoundDots:
        perPixel = double(w.zoomed ? StrokeZoomedRoundDotStepsPerPixel : StrokeRoundDotStepsPerPixel);
        break;
    default:
        perPixel = StrokeWideStepsPer16Pixels / 16.0;
        break;
    }
    // The area a thin line fills is its length; a wider one's its width times its length.
    const double width = w.kind == StrokeWork::Thin ? 1
                         : std::isfinite(w.width)   ? std::max(w.width, 1.0)
                                                    : 1e18;
    const double steps = length * perPixel + length * width / double(StrokeAreaPixelsPerStep) +
                         dashes * double(StrokeDashSteps);
    return steps >= 9e18 ? std::int64_t(9e18) : std::max<std::int64_t>(1, std::int64_t(std::ceil(steps)));
}
