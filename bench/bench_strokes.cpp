// What stroking a line costs for each class of line the canvas draws, in nanoseconds for each
// device pixel of its length that shows, at n and 4n lines: a class whose cost follows its length
// shows the same figure at both (growth 1). Every line crosses a view of 1,200 x 900 pixels from
// far outside it to far outside it, across or slanting, so what is stroked is the part that shows
// (the canvas cuts the rest away first). Classes: the line control's styled path (solid, dash, dot,
// dash-dot, dash-dot-dot) and the canvas pen (frames), at widths of 1 to 64 pixels, at 100 %, at
// 50 %, at 200 % and fitted (a page 10,000 mm high in 900 pixels). Beside them what one step of
// the work budget stands for, the charge each class would be given per pixel (charged units over
// pixels, see the canvas), and the nanoseconds a charged unit took in the worst class. The PDF
// writer's side: nanoseconds a line written, whose charge is per point written.
#include "bench/BenchTime.h"
#include "bench/StepCost.h"
#include "platform/Canvas.h"
#include "platform/Limits.h"
#include "platform/RunBudget.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using bench::Clock;

constexpr int kViewWidth = 1200;
constexpr int kViewHeight = 900;
constexpr int kSamples = 3;
// Fitted: a page of 10,000 mm (40,000 units) high in the view's height.
constexpr double kFit = kViewHeight / 40000.0;

struct StrokeClass {
    std::string name;
    int style = psSolid;
    int width = 1;   // units
    double zoom = 1; // device pixels a unit
    bool slanting = false;
    bool pen = false; // the canvas pen (LineTo), not a styled path
};

const char* StyleName(int style) {
    static const char* names[] = {"solid", "dash", "dot", "dashdot", "dashdotdot"};
    return style >= 0 && style < 5 ? names[style] : "other";
}

std::vector<StrokeClass> Classes() {
    std::vector<StrokeClass> classes;
    auto add = [&](int style, int width, double zoom, bool slanting, bool pen, const char* zoomName) {
        StrokeClass c;
        c.style = style;
        c.width = width;
        c.zoom = zoom;
        c.slanting = slanting;
        c.pen = pen;
        c.name = std::string(pen ? "pen_" : "path_") + StyleName(style) + "_w" + std::to_string(width) + "_" +
                 zoomName + (slanting ? "_slanting" : "_across");
        classes.push_back(c);
    };
    for (int style : {psSolid, psDash, psDot, psDashDot, psDashDotDot})
        for (int width : {1, 2, 3, 4, 8, 16, 64})
            for (bool slanting : {false, true})
                add(style, width, 1, slanting, false, "100");
    for (int style : {psSolid, psDash, psDot})
        for (int width : {1, 2, 4})
            for (bool slanting : {false, true})
                add(style, width, 1, slanting, true, "100");
    for (int style : {psSolid, psDash, psDot})
        for (bool slanting : {false, true}) {
            add(style, 2, 0.5, slanting, false, "50");
            add(style, 2, kFit, slanting, false, "fit");
            add(style, 2, 2, slanting, false, "200");
            add(style, 1, kFit, slanting, true, "fit");
        }
    // Round dots under a scale, which the stroker rounds more finely: device widths of 2 to 64.
    for (const auto& [zoom, zoomName] :
         {std::pair<double, const char*>{0.5, "50"}, {2, "200"}, {4, "400"}, {10, "1000"}})
        for (int device : {2, 4, 8, 16, 64}) {
            const int width = int(std::lround(device / zoom));
            if (width >= 1 && !(zoom == 2 && width == 2))
                for (bool slanting : {false, true})
                    add(psDot, width, zoom, slanting, false, zoomName);
        }
    return classes;
}

// The slope of a slanting line, and the device pixels of its length that show in the view.
constexpr double kSlope = 0.25;
double ShownPixels(const StrokeClass& c) {
    return c.slanting ? kViewWidth * std::sqrt(1 + kSlope * kSlope) : kViewWidth;
}

// Line i of a class, in units: from far left of the view to far right of it, crossing the whole
// view's width within its height.
void LineOf(const StrokeClass& c, int i, TPoint& from, TPoint& to) {
    const double unit = 1 / c.zoom;
    const int y = 10 + (i * 37) % (c.slanting ? 550 : 880); // device pixels at the view's left
    const int left = -int(2000 * unit), right = int((kViewWidth + 2000) * unit);
    const double rise = c.slanting ? kSlope : 0;
    from = TPoint(left, int(std::lround(y * unit + rise * left)));
    to = TPoint(right, int(std::lround(y * unit + rise * right)));
}

// Seconds to draw `lines` lines of a class on a view, and the steps their charge took.
double DrawSeconds(const StrokeClass& c, int lines, int64_t& steps) {
    QImage image(kViewWidth, kViewHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(c.zoom, c.zoom);
    Canvas canvas(&painter);
    RunBudget budget;
    budget.SetLimits(0, 1, int64_t(1) << 60);
    budget.Start();
    canvas.SetBudget(&budget);
    canvas.SetPenStyle(c.style);
    canvas.SetPenWidth(c.width);
    const StyledPen pen = CreateStyledPen(clBlack, c.style, c.width);
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < lines; ++i) {
        TPoint points[2];
        LineOf(c, i, points[0], points[1]);
        if (c.pen) {
            canvas.MoveTo(points[0].X, points[0].Y);
            canvas.LineTo(points[1].X, points[1].Y);
        } else {
            canvas.DrawStyledPath(points, 2, false, pen);
        }
    }
    const double seconds = bench::Seconds(start);
    steps = budget.Steps();
    return seconds;
}

struct Figure {
    double nsPerPixel = 0;
    double stepsPerPixel = 0;
};

Figure Measure(const StrokeClass& c, int lines) {
    std::vector<double> seconds;
    int64_t steps = 0;
    for (int i = 0; i < kSamples; ++i)
        seconds.push_back(DrawSeconds(c, lines, steps));
    const double pixels = ShownPixels(c) * lines;
    return {*std::min_element(seconds.begin(), seconds.end()) * 1e9 / pixels, double(steps) / pixels};
}

// Lines of a class that take at least 20 ms to draw, at most 1,000,000.
int Calibrate(const StrokeClass& c) {
    int lines = 8;
    int64_t steps = 0;
    while (lines < 1000000 && DrawSeconds(c, lines, steps) < 0.02)
        lines *= 2;
    return lines;
}

// What the canvas hands a PDF page (at 1,200 dots an inch, a unit a quarter millimetre), a line
// at a time, `lines` of them: a styled path of two points across a page 10,000 mm wide (cut to the
// page), a frame of four, a canvas pen's line across (filled as a span) or slanting. Seconds a line,
// the page written to its end.
enum class PdfLine { Path, Frame, PenAcross, PenSlanting };
double PdfSecondsPerLine(PdfLine kind, int style, int lines) {
    std::vector<double> seconds;
    for (int s = 0; s < kSamples; ++s) {
        QByteArray pdf;
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(1200);
        writer.setPageSize(QPageSize(QSizeF(10000, 200), QPageSize::Millimeter));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        painter.scale(1200 / 25.4 / 4, 1200 / 25.4 / 4);
        Canvas canvas(&painter);
        canvas.SetPenStyle(style);
        const StyledPen pen = CreateStyledPen(clBlack, style, 2);
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < lines; ++i) {
            const int y = (i % 200) * 4;
            if (kind == PdfLine::Path) {
                const TPoint points[2] = {TPoint(20, y), TPoint(39980, y)};
                canvas.DrawStyledPath(points, 2, false, pen);
            } else if (kind == PdfLine::Frame) {
                const TPoint points[4] = {TPoint(20, y), TPoint(400, y), TPoint(400, y + 20),
                                          TPoint(20, y + 20)};
                canvas.DrawStyledPath(points, 4, true, pen);
            } else {
                canvas.MoveTo(20, y);
                canvas.LineTo(39980, kind == PdfLine::PenAcross ? y : y + 100);
            }
        }
        painter.end();
        seconds.push_back(bench::Seconds(start));
    }
    return *std::min_element(seconds.begin(), seconds.end()) / lines;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // An argument runs only the classes whose names hold it.
    const std::string only = argc > 1 ? argv[1] : "";
    const double stepNs = bench::PrintStepNs(kSamples);

    double worstPerUnit = 0, worstPerPixel = 0;
    std::string worstUnitName, worstPixelName;
    for (const StrokeClass& c : Classes()) {
        if (c.name.find(only) == std::string::npos)
            continue;
        const int n = Calibrate(c);
        const Figure small = Measure(c, n);
        const Figure large = Measure(c, 4 * n);
        const std::string name = "stroke_" + c.name;
        std::printf("%s_ns_per_pixel_n: %.3f\n", name.c_str(), small.nsPerPixel);
        std::printf("%s_ns_per_pixel_4n: %.3f\n", name.c_str(), large.nsPerPixel);
        std::printf("%s_growth: %.2f\n", name.c_str(), large.nsPerPixel / small.nsPerPixel);
        std::printf("%s_steps_per_pixel: %.3f\n", name.c_str(), large.stepsPerPixel);
        // What a step of its charge paid for, against what a step stands for.
        if (large.stepsPerPixel > 0) {
            const double perStep = large.nsPerPixel / large.stepsPerPixel;
            std::printf("%s_ns_per_step: %.1f\n", name.c_str(), perStep);
            if (perStep > worstPerUnit) {
                worstPerUnit = perStep;
                worstUnitName = c.name;
            }
        }
        if (large.nsPerPixel > worstPerPixel) {
            worstPerPixel = large.nsPerPixel;
            worstPixelName = c.name;
        }
        std::fflush(stdout);
    }
    std::printf("stroke_worst_ns_per_pixel: %.3f\n", worstPerPixel);
    std::printf("stroke_worst_pixel_class: %s\n", worstPixelName.c_str());
    std::printf("stroke_worst_ns_per_step: %.1f\n", worstPerUnit);
    std::printf("stroke_worst_step_class: %s\n", worstUnitName.c_str());
    // Charged steps pay for at most what a step stands for when this is 1 or less.
    std::printf("stroke_worst_step_over_step_ns: %.2f\n", stepNs > 0 ? worstPerUnit / stepNs : 0);

    if (std::string("pdf").find(only) != std::string::npos || only == "pdf") {
        const std::pair<PdfLine, const char*> kinds[] = {{PdfLine::Path, "path"},
                                                         {PdfLine::Frame, "frame"},
                                                         {PdfLine::PenAcross, "pen_across"},
                                                         {PdfLine::PenSlanting, "pen_slanting"}};
        for (const auto& [kind, kindName] : kinds)
            for (int style : {psSolid, psDash, psDot}) {
                const double a = PdfSecondsPerLine(kind, style, 5000),
                             b = PdfSecondsPerLine(kind, style, 20000);
                const std::string name = std::string("pdf_") + kindName + "_" + StyleName(style);
                std::printf("%s_ns_per_line_n: %.0f\n", name.c_str(), a * 1e9);
                std::printf("%s_ns_per_line_4n: %.0f\n", name.c_str(), b * 1e9);
                std::printf("%s_growth: %.2f\n", name.c_str(), b / a);
                std::printf("%s_steps_per_line: %.1f\n", name.c_str(), stepNs > 0 ? b * 1e9 / stepNs : 0);
                std::fflush(stdout);
            }
    }
    return 0;
}
