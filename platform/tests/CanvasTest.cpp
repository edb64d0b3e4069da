// The canvas over QPainter: font text reading, colours, styled pens, pictures and the pixels of
// its primitives on a QImage.
#include "platform/Canvas.h"
#include "platform/ErrorChannel.h"
#include "platform/Limits.h"
#include "platform/RunBudget.h"
#include "platform/StrokeCost.h"
#include "platform/TextClass.h"

#include <QBuffer>
#include <QImage>
#include <QPageSize>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "platform/tests/BmpKinds.h"
#include "platform/tests/PaintSurface.h"
#include "platform/tests/PictureDrawings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

// The image as Qt saves it to a BMP file.
std::vector<uint8_t> SavedBmp(const QImage& image) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return std::vector<uint8_t>(data.begin(), data.end());
}

std::vector<uint8_t> BmpBytes(int w, int h, QColor color) {
    QImage im(w, h, QImage::Format_RGB32);
    im.fill(color);
    return SavedBmp(im);
}

// A BMP with a 40-byte info header, the given colour table (0xRRGGBB) and pixel data as written.
std::vector<uint8_t> IndexedBmp(int w, int h, int bits, int compression, const std::vector<uint32_t>& colors,
                                const std::vector<uint8_t>& data) {
    std::vector<uint8_t> b;
    auto put = [&b](uint32_t v, int size) {
        for (int i = 0; i < size; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const uint32_t offset = 14 + 40 + 4 * static_cast<uint32_t>(colors.size());
    b.push_back('B');
    b.push_back('M');
    put(offset + static_cast<uint32_t>(data.size()), 4);
    put(0, 4);
    put(offset, 4);
    put(40, 4);
    put(static_cast<uint32_t>(w), 4);
    put(static_cast<uint32_t>(h), 4);
    put(1, 2);
    put(static_cast<uint32_t>(bits), 2);
    put(static_cast<uint32_t>(compression), 4);
    put(static_cast<uint32_t>(data.size()), 4);
    put(2835, 4);
    put(2835, 4);
    put(static_cast<uint32_t>(colors.size()), 4);
    put(0, 4);
    for (uint32_t c : colors)
        put(c, 4); // blue, green, red, 0 in the file
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

} // namespace

TEST(CanvasFontText, ReadsAndWritesTheFourFields) {
    struct Case {
        const char* text;
        FontSpec expected;
    };
    const Case cases[] = {
        {"Arial;255;-16;3;", {"Arial", 255, -16, 3}},
        {"宋体;-2147483640;-12;0;", {"宋体", clWindowText, -12, 0}},
        {"Arial;0;10;31;", {"Arial", 0, 10, 15}},           // only the four style bits count
        {"Arial;0;10;1;ignored;more", {"Arial", 0, 10, 1}}, // text after the fourth semicolon
        {"Arial;$FF;-9;0;", {"Arial", 255, -9, 0}},
    };
    for (const Case& c : cases) {
        FontSpec font{"x", 1, 2, 4};
        std::string error;
        EXPECT_TRUE(ReadFontText(c.text, font, error)) << c.text;
        EXPECT_EQ(font, c.expected) << c.text;
    }
    EXPECT_EQ(WriteFontText({"Arial", 255, -16, 3}), "Arial;255;-16;3;");
    EXPECT_EQ(WriteFontText(FontSpec()), "宋体;-2147483640;-12;0;");
}

TEST(CanvasFontText, BadTextNeverRaisesAndKeepsTheFont) {
    const FontSpec before{"Arial", 255, -16, 3};
    for (const char* text : {"", "Arial;255;-16;", "Arial;red;-16;0;", "Arial;0;big;0;", "Arial;0;-16;x;",
                             "Arial;0;99999999999;0;"}) {
        FontSpec font = before;
        std::string error;
        const bool ok = ReadFontText(text, font, error);
        EXPECT_EQ(ok, std::string(text).empty()) << text;
        EXPECT_EQ(font, before) << text;
    }

    ErrorChannel::clear();
    QImage image(4, 4, QImage::Format_RGB32);
    QPainter painter(&image);
    Canvas canvas(&painter);
    canvas.SetFont(before);
    EXPECT_FALSE(canvas.SetFontText("Arial;0;oops;0;"));
    EXPECT_EQ(canvas.Font(), before);
    ASSERT_EQ(ErrorChannel::records().size(), 1u);
    EXPECT_NE(ErrorChannel::records()[0].message.find("Arial;0;oops;0;"), std::string::npos);
    ErrorChannel::clear();
}

// The canvas keeps the last font text it read: set again and again, between other fonts, bad
// texts and empty ones, it gives what reading the text each time gives.
TEST(CanvasFontText, ATextReadAgainGivesWhatReadingItGives) {
    ErrorChannel::clear();
    QImage image(4, 4, QImage::Format_RGB32);
    QPainter painter(&image);
    Canvas canvas(&painter);
    FontSpec plain; // the font as reading every text gives it
    const FontSpec other{"黑体", 255, -9, 1};
    const char* const texts[] = {"Arial;255;-16;3;",    "Arial;255;-16;3;", "",      "Arial;255;-16;3;",
                                 "Arial;0;oops;0;",     "Arial;255;-16;3;", nullptr, "Arial;255;-16;3;",
                                 "宋体;0;-12;0;",       "Arial;255;-16;3;", nullptr, "",
                                 "Arial;255;-16;3;tail"};
    for (const char* text : texts) {
        if (!text) { // a font set as a whole in between
            canvas.SetFont(other);
            plain = other;
            continue;
        }
        std::string error;
        const bool read = ReadFontText(text, plain, error);
        EXPECT_EQ(canvas.SetFontText(text), read) << text;
        EXPECT_EQ(canvas.Font(), plain) << text;
    }
    ErrorChannel::clear();
}

TEST(CanvasColors, StoredFormAndSystemColours) {
    EXPECT_EQ(ColorToRgb(0x0000FF), 0xFF0000u); // 0x00BBGGRR
    EXPECT_EQ(ColorToRgb(0xFF0000), 0x0000FFu);
    EXPECT_EQ(ColorToRgb(0x123456), 0x563412u);
    EXPECT_EQ(ColorToRgb(clWindowText), 0x000000u);
    EXPECT_EQ(ColorToRgb(clBtnFace), 0xC0C0C0u);
    EXPECT_EQ(ColorToRgb(static_cast<TColor>(0x800000FFu)), 0x000000u); // unknown index
}

TEST(CanvasStyledPen, PatternsScaleWithTheWidth) {
    struct Case {
        int style, width;
        bool visible;
        std::vector<int> pattern;
        bool round;
    };
    const Case cases[] = {
        {psSolid, 3, true, {}, false},
        {psDash, 0, false, {}, false}, // width 0 takes the pass-through row and draws nothing
        {psDash, 1, true, {3, 2}, false},
        {psDot, 2, true, {2, 4}, true},
        {psDashDot, 1, true, {3, 2, 1, 2}, false},
        {psDashDotDot, 2, true, {10, 4, 2, 4, 2, 4}, false},
        {psClear, 3, false, {}, false},
        {psInsideFrame, 2, true, {}, false},
    };
    for (const Case& c : cases) {
        StyledPen pen = CreateStyledPen(clRed, c.style, c.width);
        EXPECT_EQ(pen.Visible, c.visible) << c.style << "/" << c.width;
        EXPECT_EQ(pen.Pattern, c.pattern) << c.style << "/" << c.width;
        EXPECT_EQ(pen.RoundCaps, c.round) << c.style << "/" << c.width;
    }
}

TEST(CanvasPixels, LinesLeaveOutTheirEndPixel) {
    PaintSurface s;
    s.canvas.MoveTo(2, 2);
    s.canvas.LineTo(10, 2);
    s.canvas.MoveTo(20, 10);
    s.canvas.LineTo(20, 4);
    QImage im = s.done();
    EXPECT_TRUE(PixelDark(im, 2, 2));
    EXPECT_TRUE(PixelDark(im, 9, 2));
    EXPECT_FALSE(PixelDark(im, 10, 2));
    EXPECT_TRUE(PixelDark(im, 20, 10));
    EXPECT_TRUE(PixelDark(im, 20, 5));
    EXPECT_FALSE(PixelDark(im, 20, 4));
}

TEST(CanvasPixels, DashedPathFollowsItsPattern) {
    PaintSurface s(40, 8);
    TPoint points[2] = {TPoint(0, 3), TPoint(29, 3)};
    s.canvas.DrawStyledPath(points, 2, false, CreateStyledPen(clBlack, psDash, 1));
    QImage im = s.done();
    std::string row;
    for (int x = 0; x < 15; ++x)
        row += PixelDark(im, x, 3) ? '#' : '.';
    EXPECT_EQ(row, "###..###..###..");
}

TEST(CanvasPixels, DottedPathHasRoundDotsAlongItsPattern) {
    // Width 6: a dot 6 units long every 18, starting where the line starts; round, so the
    // corners of each dot's square stay white.
    PaintSurface s(60, 20);
    TPoint points[2] = {TPoint(4, 10), TPoint(58, 10)};
    s.canvas.DrawStyledPath(points, 2, false, CreateStyledPen(clBlack, psDot, 6));
    QImage im = s.done();
    for (int dot : {4, 22, 40}) {
        std::string row;
        for (int x = dot - 2; x < dot + 8; ++x)
            row += PixelDark(im, x, 10) ? '#' : '.';
        EXPECT_EQ(row, "..######..") << dot;
        EXPECT_TRUE(PixelDark(im, dot + 3, 8)) << dot; // the middle of the dot
        for (int x : {dot, dot + 5})
            for (int y : {7, 12})
                EXPECT_FALSE(PixelDark(im, x, y)) << dot << ": corner " << x << "," << y;
    }
}

namespace {

// A line as the canvas draws it: a styled path through points, or with the canvas pen from the
// first point to each next (LineTo).
struct LineCase {
    const char* name;
    std::vector<TPoint> points;
    bool closed;
    int style, width;
    bool withPen;
};

void DrawLineCase(Canvas& canvas, const LineCase& c) {
    if (!c.withPen) {
        canvas.DrawStyledPath(c.points.data(), int(c.points.size()), c.closed,
                              CreateStyledPen(clBlack, c.style, c.width));
        return;
    }
    canvas.SetPenStyle(c.style);
    canvas.SetPenWidth(c.width);
    canvas.MoveTo(c.points[0].X, c.points[0].Y);
    for (size_t i = 1; i < c.points.size(); ++i)
        canvas.LineTo(c.points[i].X, c.points[i].Y);
}

const std::vector<LineCase>& LineCases() {
    static const std::vector<LineCase> cases = {
        {"solid across", {{-3000, 21}, {3000, 21}}, false, psSolid, 1, false},
        {"solid 3 down", {{27, -3000}, {27, 2500}}, false, psSolid, 3, false},
        {"dash across", {{-2999, 30}, {3001, 30}}, false, psDash, 1, false},
        {"dash 2 down, upward", {{40, 3003}, {40, -1999}}, false, psDash, 2, false},
        {"dot 2 across", {{-3001, 35}, {2000, 35}}, false, psDot, 2, false},
        {"dot 6 down", {{33, -2005}, {33, 3000}}, false, psDot, 6, false},
        {"dash-dot slanting", {{-600, -607}, {700, 693}}, false, psDashDot, 1, false},
        {"dash-dot-dot 3 across", {{-3000, 40}, {2500, 40}}, false, psDashDotDot, 3, false},
        {"dotted frame", {{-700, 20}, {52, 20}, {52, 1500}, {-700, 1500}}, true, psDot, 2, false},
        {"solid frame", {{10, -900}, {2000, -900}, {2000, 46}, {10, 46}}, true, psSolid, 2, false},
        {"dashed polyline", {{-500, 25}, {45, 25}, {45, 2000}, {95, 2000}}, false, psDash, 1, false},
        {"pen dots", {{-1501, 39}, {50, 39}, {50, 1500}}, false, psDot, 1, true},
        {"pen dash-dot 2", {{25, 3000}, {25, -3000}}, false, psDashDot, 2, true},
        {"pen solid", {{-3001, 44}, {3000, 44}}, false, psSolid, 1, true},
    };
    return cases;
}

// A paint device that keeps the bounds on the device of every path it is asked to stroke.
class StrokeRecorder : public QPaintDevice {
public:
    StrokeRecorder(int width, int height) : engine_(this), width_(width), height_(height) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    std::vector<QRectF> strokes;

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth:
            return width_;
        case PdmHeight:
            return height_;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return 1;
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        explicit Engine(StrokeRecorder* device) : QPaintEngine(AllFeatures), device_(device) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& state) override {
            if (state.state() & DirtyTransform)
                transform_ = state.transform();
        }
        void drawPath(const QPainterPath& path) override {
            device_->strokes.push_back(transform_.mapRect(path.controlPointRect()));
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        Type type() const override { return User; }

    private:
        StrokeRecorder* device_;
        QTransform transform_;
    };
    mutable Engine engine_;
    int width_, height_;
};

} // namespace

TEST(CanvasPixels, ALineCutToWhatShowsDrawsTheWholeLinesPixels) {
    // Each line reaches far past a small image, whose pixels must be those of the same part of a
    // large image that holds the whole line: on the image itself, inside a clip, inside the shown
    // area, and on a page scaled as the preview's.
    for (const double zoom : {1.0, 0.5, 2.0}) {
        for (const LineCase& c : LineCases()) {
            // The large image: the line's extent on the device and the small image, a margin about.
            QRect extent(0, 0, 120, 100);
            for (const TPoint& p : c.points)
                extent |= QRect(int(std::floor(p.X * zoom)), int(std::floor(p.Y * zoom)), 1, 1);
            extent.adjust(-40, -40, 40, 40);
            QImage whole = WhiteImage(extent.width(), extent.height());
            {
                QPainter painter(&whole);
                painter.translate(-extent.left(), -extent.top());
                painter.scale(zoom, zoom);
                Canvas canvas(&painter);
                DrawLineCase(canvas, c);
            }
            const QImage expected = whole.copy(-extent.left(), -extent.top(), 120, 100);
            for (const int bound : {0, 1, 2}) {
                SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(zoom) + ", bounded by " +
                             (bound == 0   ? "the image"
                              : bound == 1 ? "a clip"
                                           : "the shown area"));
                QImage part = WhiteImage(120, 100);
                {
                    QPainter painter(&part);
                    painter.scale(zoom, zoom);
                    Canvas canvas(&painter);
                    if (bound == 1)
                        painter.setClipRect(QRectF(10 / zoom, 10 / zoom, 100 / zoom, 80 / zoom));
                    if (bound == 2)
                        canvas.SetShownArea(
                            TRect(0, 0, int(std::ceil(120 / zoom)), int(std::ceil(100 / zoom))));
                    DrawLineCase(canvas, c);
                }
                int differing = 0, inked = 0, astray = 0;
                auto ink = [](const QImage& im, int x, int y) {
                    return im.rect().contains(x, y) && qGray(im.pixel(x, y)) < 128;
                };
                for (int y = 0; y < 100; ++y)
                    for (int x = 0; x < 120; ++x) {
                        const bool inside = bound != 1 || (x >= 10 && x < 110 && y >= 10 && y < 90);
                        const QRgb want = inside ? expected.pixel(x, y) : qRgb(255, 255, 255);
                        differing += part.pixel(x, y) != want;
                        inked += qGray(want) < 128;
                        // A pixel inked in one and not within a pixel of ink in the other.
                        bool nearPart = false, nearWant = false;
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int dx = -1; dx <= 1; ++dx) {
                                nearPart = nearPart || ink(part, x + dx, y + dy);
                                nearWant = nearWant || (ink(expected, x + dx, y + dy) && inside);
                            }
                        astray += (qGray(want) < 128 && !nearPart) || (ink(part, x, y) && !nearWant);
                    }
                EXPECT_GT(inked, 0);
                // A line a pixel wide or thinner is stepped pixel by pixel by the painter, which
                // rounds the ends of dashes that are not whole pixels long by where the line
                // starts: there the dashes lie within a pixel of the whole line's.
                const bool stepped = c.style != psSolid && c.width * zoom <= 1 && zoom != 1;
                const bool slanting = c.points[0].X != c.points[1].X && c.points[0].Y != c.points[1].Y;
                if (stepped && !slanting) {
                    EXPECT_LE(astray, 1);
                } else if (!stepped) {
                    EXPECT_EQ(differing, 0);
                }
            }
        }
    }
}

TEST(CanvasPixels, ALineIsStrokedForThePartThatShowsOnly) {
    // What the painter is given to stroke reaches no further past the device, the clip or the
    // shown area than a dash period and a cap's reach: a line 10,000 mm long costs what shows.
    for (const LineCase& c : LineCases()) {
        for (const int bound : {0, 1, 2}) {
            SCOPED_TRACE(std::string(c.name) + ", bounded by " +
                         (bound == 0   ? "the device"
                          : bound == 1 ? "a clip"
                                       : "the shown area"));
            // Bounded by a clip or the shown area, far inside a device of 100,000 pixels square.
            StrokeRecorder device(bound == 0 ? 120 : 100000, bound == 0 ? 100 : 100000);
            const QPointF at = bound == 0 ? QPointF(0, 0) : QPointF(50000, 50000);
            const QRectF shows(at, QSizeF(120, 100));
            {
                QPainter painter(&device);
                painter.translate(at);
                Canvas canvas(&painter);
                if (bound == 1)
                    painter.setClipRect(QRectF(0, 0, 120, 100));
                if (bound == 2)
                    canvas.SetShownArea(TRect(0, 0, 120, 100));
                DrawLineCase(canvas, c);
            }
            ASSERT_FALSE(device.strokes.empty());
            const double reach = 20 * c.width + 8;
            const QRectF allowed = shows.adjusted(-reach, -reach, reach, reach);
            for (const QRectF& stroke : device.strokes)
                EXPECT_TRUE(allowed.left() <= stroke.left() && stroke.right() <= allowed.right() &&
                            allowed.top() <= stroke.top() && stroke.bottom() <= allowed.bottom())
                    << stroke.left() << "," << stroke.top() << " " << stroke.width() << "x"
                    << stroke.height();
        }
    }
}

// A stroke is charged before it is drawn for what shows of it: a line 100 device pixels long within
// the view is charged the steps of its class for 100 pixels, a line of 200 whose left half lies
// before the device's edge the same. On a PDF page each piece and point written is charged.
TEST(CanvasPixels, AStrokeIsChargedForTheLengthThatShows) {
    struct Case {
        const char* what;
        int style, width;
        double zoom; // 0: a PDF page
        bool withPen;
        StrokeWork::Kind kind;
        double period; // device pixels of the pattern, and its dashes in a period
        int perPeriod;
    };
    const Case cases[] = {
        {"solid 3", psSolid, 3, 1, false, StrokeWork::Solid, 0, 0},
        {"solid 1", psSolid, 1, 1, false, StrokeWork::Thin, 0, 0},
        {"dash 2", psDash, 2, 1, false, StrokeWork::Dashed, 10, 1},
        {"dash-dot 4", psDashDot, 4, 1, false, StrokeWork::Dashed, 32, 2},
        {"dot 2, square ends", psDot, 2, 1, false, StrokeWork::Dashed, 6, 1},
        {"dot 3, round ends", psDot, 3, 1, false, StrokeWork::RoundDots, 0, 0},
        {"dot 2 at 200 %", psDot, 2, 2, false, StrokeWork::RoundDots, 0, 0},
        {"dash 2 at 50 %", psDash, 2, 0.5, false, StrokeWork::Thin, 0, 0},
        {"pen dash 1", psDash, 1, 1, true, StrokeWork::Thin, 0, 0},
        {"pen dot 2", psDot, 2, 1, true, StrokeWork::Dashed, 6, 1},
        {"dot 3 on a PDF page", psDot, 3, 0, false, StrokeWork::Vector, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StrokeWork work;
        work.kind = c.kind;
        work.length = 100;
        work.width = c.width * c.zoom;
        work.dashes = c.period > 0 ? std::ceil(100 / c.period * c.perPeriod) : 0;
        work.zoomed = c.zoom > 1;
        work.pieces = 1;
        work.points = 2;
        const int64_t expected = StrokeSteps(work);
        ASSERT_GT(expected, 0);
        // From x0 to x1 device pixels across, 40 down.
        auto charged = [&](double x0, double x1) {
            RunBudget budget;
            budget.Start();
            const double unit = c.zoom > 0 ? 1 / c.zoom : 1;
            const LineCase line{"",
                                {{int(std::lround(x0 * unit)), int(std::lround(40 * unit))},
                                 {int(std::lround(x1 * unit)), int(std::lround(40 * unit))}},
                                false,
                                c.style,
                                c.width,
                                c.withPen};
            if (c.zoom == 0) {
                PdfSurface pdf(100, 30);
                Canvas canvas(&pdf.painter);
                canvas.SetBudget(&budget);
                DrawLineCase(canvas, line);
            } else {
                PaintSurface surface(300, 80);
                surface.painter.scale(c.zoom, c.zoom);
                surface.canvas.SetBudget(&budget);
                DrawLineCase(surface.canvas, line);
            }
            return budget.Steps();
        };
        EXPECT_EQ(charged(50, 150), expected);
        // What shows of a line reaches half its width past what shows, and a path runs up to half a
        // unit off its integer points (through pixel centres for odd widths): what shows of this one
        // is within a pixel of 100 and half its width.
        work.length = 101 + std::max(1.0, c.width * c.zoom) / 2;
        work.dashes += c.period > 0 ? 1 : 0;
        EXPECT_NEAR(double(charged(-100, 100)), double(expected), double(StrokeSteps(work) - expected));
        // Nothing of it shows: nothing is charged.
        EXPECT_EQ(charged(-300, -100), 0);
    }
}

// The charge comes before the stroke: past the allowance the budget's message is raised, nothing
// is drawn, and the painter is left as it was.
TEST(CanvasPixels, AStrokePastTheAllowanceDrawsNothing) {
    for (const bool withPen : {false, true}) {
        SCOPED_TRACE(withPen ? "pen" : "path");
        RunBudget budget;
        budget.Start();
        budget.SetLimits(0, 0, 10);
        PaintSurface surface(300, 80);
        surface.canvas.SetBudget(&budget);
        const QTransform before = surface.painter.worldTransform();
        EXPECT_THROW(DrawLineCase(surface.canvas, {"", {{-3000, 40}, {3000, 40}}, false, psDot, 3, withPen}),
                     RunBudgetExceeded);
        EXPECT_TRUE(budget.Passed());
        EXPECT_EQ(surface.painter.worldTransform(), before);
        surface.painter.translate(5, 5);
        surface.painter.restore(); // the state saved by the line, were it left behind
        EXPECT_NE(surface.painter.worldTransform(), before);
        const QImage image = surface.done();
        for (int x = 0; x < 300; ++x)
            ASSERT_EQ(PixelRgb(image, x, 40), 0xFFFFFFu) << x;
    }
}

TEST(CanvasPixels, ALineThinnerThanAPixelIsDrawnAPixelWideAtFullStrength) {
    // On a page drawn at less than a pixel a unit, as the preview at 50 % or fitted to its
    // window draws it, a line of one or two units is a pixel wide and as dark as its colour, as
    // a PDF viewer draws it, whichever way the canvas draws it.
    for (const double zoom : {0.5, 0.3}) {
        for (const LineCase& c :
             {LineCase{"path", {{10, 40}, {300, 40}}, false, psSolid, 1, false},
              LineCase{"path 2", {{10, 40}, {300, 40}}, false, psSolid, 2, false},
              LineCase{"pen", {{10, 40}, {300, 40}}, false, psSolid, 1, true},
              LineCase{"pen down", {{40, 10}, {40, 300}}, false, psSolid, 1, true},
              LineCase{"frame", {{10, 10}, {300, 10}, {300, 300}, {10, 300}}, true, psSolid, 1, false}}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(zoom));
            PaintSurface s(120, 120);
            s.painter.scale(zoom, zoom);
            DrawLineCase(s.canvas, c);
            const QImage im = s.done();
            const bool across = c.points[1].Y == c.points[0].Y;
            // Along the line, away from its ends: the darkest pixel across it at each step.
            for (int along = int(20 * zoom) + 2; along < std::min(118, int(280 * zoom) - 2); ++along) {
                int darkest = 255;
                for (int off = -3; off <= 3; ++off) {
                    const int at = int(std::floor((across ? c.points[0].Y : c.points[0].X) * zoom)) + off;
                    darkest = std::min(darkest, qGray(across ? im.pixel(along, at) : im.pixel(at, along)));
                }
                ASSERT_EQ(darkest, 0) << along;
            }
        }
    }
}

TEST(CanvasPixels, HatchBrushesDrawOnlyTheirLines) {
    // Which pixels of a hatch are inked, up to the pattern's phase: lines 8 units apart.
    using Rule = bool (*)(int x, int y, int phase);
    struct Case {
        int style;
        Rule inked;
    };
    const Case cases[] = {
        {bsClear, [](int, int, int) { return false; }},
        {bsSolid, [](int, int, int) { return true; }},
        {bsHorizontal, [](int, int y, int p) { return y % 8 == p; }},
        {bsVertical, [](int x, int, int p) { return x % 8 == p; }},
        {bsFDiagonal, [](int x, int y, int p) { return (x - y + 64) % 8 == p; }}, // falls to the right
        {bsBDiagonal, [](int x, int y, int p) { return (x + y) % 8 == p; }},      // rises to the right
    };
    for (const Case& c : cases) {
        PaintSurface s(16, 16);
        s.canvas.SetBrushColor(clBlack);
        s.canvas.SetBrushStyle(c.style);
        s.canvas.FillRect(TRect(0, 0, 16, 16));
        QImage im = s.done();
        bool matched = false;
        for (int phase = 0; phase < 8 && !matched; ++phase) {
            matched = true;
            for (int y = 0; y < 16 && matched; ++y)
                for (int x = 0; x < 16 && matched; ++x)
                    matched = PixelDark(im, x, y) == c.inked(x, y, phase);
        }
        EXPECT_TRUE(matched) << "brush style " << c.style;
    }
}

// Text that fits its rectangle is drawn without a clip: every pixel must come out as the
// clipped drawing gives it. Text that does not fit is still cut at the rectangle.
TEST(CanvasPixels, TextInsideItsRectangleDrawsAsClipped) {
    struct Case {
        FontSpec font;
        std::string text;
    };
    const Case cases[] = {
        {{"宋体", clBlack, -16, 0}, "中文 Text"},
        {{"Arial", clBlack, -20, fsItalic | fsBold}, "fjgy/\\|"},
        {{"Arial", clBlack, -18, fsUnderline}, "abc   "},
        {{"Times New Roman", clBlack, -18, fsStrikeOut | fsItalic}, " Wf "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The rectangle: roomy; four pixels short of the advance (the clip cuts the ink on the
        // right, or the underline that runs over trailing blanks); its top cutting the letters.
        const int advance = MeasureTextWidth(c.font, c.text);
        const int height = MeasureFont(c.font).Height;
        for (const TRect& box : {TRect(20, 10, 320, 10 + height), TRect(20, 10, 18 + advance, 10 + height),
                                 TRect(20, 14, 320, 10 + height)}) {
            PaintSurface drawn(340, 60);
            drawn.canvas.SetBrushStyle(bsClear);
            drawn.canvas.SetFont(c.font);
            drawn.canvas.TextRect(box, 22, 10, c.text);
            PaintSurface clipped(340, 60);
            clipped.painter.setClipRect(QRect(box.Left, box.Top, box.Width(), box.Height()));
            clipped.painter.setFont(MakeQFont(c.font));
            clipped.painter.setPen(Qt::black);
            clipped.painter.drawText(QPointF(22, 10 + MeasureFont(c.font).Ascent),
                                     QString::fromStdString(c.text));
            EXPECT_EQ(drawn.done(), clipped.done()) << box.Left << ',' << box.Top << ',' << box.Right;
        }
    }
}

// A long line is drawn from the part of it that can show (within its rectangle and the shown
// area), and looks as the whole line drawn and clipped does: starting in the box, ending in it
// (right-aligned, millions of pixels to the left of it), with a character of another kind in
// the middle, and with the shown area narrower than the box.
TEST(CanvasPixels, ALongLineDrawsAsTheWholeLineClipped) {
    const FontSpec font{"宋体", clBlack, -12, 0};
    std::string line;
    for (int i = 0; i < 20000; ++i)
        line += "Ab中 x";
    std::string mixed = line;
    mixed.insert(mixed.size() / 2, "\xC3\xA9");
    const TRect box(20, 10, 320, 30);
    const TRect all(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    struct Case {
        const char* what;
        const std::string& text;
        bool rightAligned;
        TRect shown;
    };
    const Case cases[] = {
        {"left-aligned", line, false, all},
        {"right-aligned", line, true, all},
        {"right-aligned, another kind of character", mixed, true, all},
        {"a narrower shown area", line, false, TRect(100, 0, 200, 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int x = c.rightAligned ? box.Right - MeasureTextWidth(font, c.text) - 2 : box.Left + 2;
        PaintSurface drawn(340, 40);
        drawn.canvas.SetBrushStyle(bsClear);
        drawn.canvas.SetFont(font);
        drawn.canvas.SetShownArea(c.shown);
        drawn.canvas.TextRect(box, x, 12, c.text);
        PaintSurface clipped(340, 40);
        clipped.painter.setClipRect(QRect(box.Left, box.Top, box.Width(), box.Height()));
        clipped.painter.setFont(MakeQFont(font));
        clipped.painter.setPen(Qt::black);
        clipped.painter.drawText(QPointF(x, 12 + MeasureFont(font).Ascent), QString::fromStdString(c.text));
        // Only what lies in the shown area is compared: outside it nothing need be drawn.
        const QRect compared =
            QRect(0, 0, 340, 40) &
            QRect(std::max(c.shown.Left, -1), 0,
                  int(std::min<int64_t>(int64_t(c.shown.Right) - std::max(c.shown.Left, -1), 400)), 40);
        EXPECT_EQ(drawn.done().copy(compared), clipped.done().copy(compared));
    }
}

// Text lands in its box alike on every pixel format a screen's backing store may have: Qt
// writes monochrome glyphs (a font's bitmap sizes) into 16-bit pixels with a wrong row stride,
// breaking them up and scattering rows outside the clip. Each drawing is compared with the 32-bit
// one, and nothing may be written outside the box nor past the image's memory.
TEST(CanvasPixels, TextDrawsAlikeOnEveryScreenPixelFormat) {
    const int w = 400, h = 60;
    const TRect box(150, 10, 330, 40);
    const QRect widget(100, 0, 260, 60); // the clip a widget's paint event sets
    struct Case {
        const char* what;
        FontSpec font;
        bool canvas; // else drawn by a plain painter through DrawTextIn, as the designer's rulers are
        // Bold where the face has none is drawn smoothed several times over, and 16-bit pixels
        // round each blend: a few pixels may differ from the 32-bit drawing by more.
        bool overdrawn = false;
    };
    const Case cases[] = {
        {"bitmap size", {"宋体", clBlack, -12, 0}, true},
        {"largest bitmap size, coloured", {"宋体", clBlue, -16, 0}, true},
        {"bold at the largest bitmap size", {"宋体", clBlue, -16, fsBold}, true, true},
        {"outlines", {"Arial", clBlack, -13, 0}, true},
        {"plain painter, bitmap size", {"宋体", clBlack, -12, 0}, false},
    };
    const std::string text = "编号 (region) 标头 =([sale_date]) 12345";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage reference;
        for (QImage::Format format :
             {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB16}) {
            SCOPED_TRACE(format);
            // The image over memory with a guard after it.
            const qsizetype bytesPerLine =
                (qsizetype(w) * QImage::toPixelFormat(format).bitsPerPixel() / 8 + 3) & ~3;
            std::vector<uchar> memory(size_t(bytesPerLine * h + 4096), 0xA5);
            {
                QImage image(memory.data(), w, h, bytesPerLine, format);
                image.fill(Qt::white);
                QPainter painter(&image);
                painter.setClipRect(widget);
                if (c.canvas) {
                    Canvas canvas(&painter);
                    canvas.SetBrushStyle(bsClear);
                    canvas.SetFont(c.font);
                    canvas.TextRect(box, box.Left + 2, box.Top + 2, text);
                } else {
                    painter.setClipRect(QRect(box.Left, box.Top, box.Width(), box.Height()),
                                        Qt::IntersectClip);
                    painter.setFont(MakeQFont(c.font));
                    painter.setPen(Qt::black);
                    const QPointF at(box.Left + 2, box.Top + 2 + MeasureFont(c.font).Ascent);
                    DrawTextIn(painter, QRectF(box.Left, box.Top, box.Width(), box.Height()),
                               [&](QPainter& on) { on.drawText(at, QString::fromStdString(text)); });
                }
                painter.end();
                const QImage drawn = image.convertToFormat(QImage::Format_RGB32);
                if (reference.isNull())
                    reference = drawn.copy(); // drawn may share the memory below
                int ink = 0, outside = 0, differ = 0;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const bool in = x >= box.Left && x < box.Right && y >= box.Top && y < box.Bottom;
                        const bool dark = drawn.pixel(x, y) != qRgb(255, 255, 255);
                        (in ? ink : outside) += dark;
                        const QRgb a = drawn.pixel(x, y), b = reference.pixel(x, y);
                        // Smoothed glyphs are blended at the precision of 16-bit pixels.
                        differ += std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                            std::abs(qBlue(a) - qBlue(b))}) > 48;
                    }
                EXPECT_GT(ink, 100);
                EXPECT_EQ(outside, 0);
                if (c.overdrawn)
                    EXPECT_LE(differ * 50, ink);
                else
                    EXPECT_EQ(differ, 0);
            }
            EXPECT_TRUE(std::all_of(memory.end() - 4096, memory.end(), [](uchar b) { return b == 0xA5; }));
        }
    }
}

TEST(CanvasPixels, TextIsClippedAndBoxMarkFollowsState) {
    PaintSurface s(80, 40);
    s.canvas.SetBrushStyle(bsClear);
    s.canvas.SetFont(FontSpec{"宋体", clBlack, -16, 0});
    s.canvas.TextRect(TRect(0, 0, 10, 40), 0, 0, "中文中文中文");
    s.canvas.DrawCheckBox(TRect(40, 5, 53, 18), false);
    s.canvas.DrawCheckBox(TRect(60, 5, 73, 18), true);
    QImage im = s.done();
    int inside = 0, outside = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 38; ++x)
            (x < 10 ? inside : outside) += PixelDark(im, x, y);
    EXPECT_GT(inside, 5);
    EXPECT_EQ(outside, 0);
    // Interior of the box is white unless checked; the mark's lowest pixel sits at (x+5, y+8).
    EXPECT_FALSE(PixelDark(im, 40 + 5, 5 + 8));
    EXPECT_TRUE(PixelDark(im, 60 + 5, 5 + 8));
    EXPECT_TRUE(PixelDark(im, 60 + 9, 5 + 4));
    EXPECT_FALSE(PixelDark(im, 60 + 3, 5 + 3));
    EXPECT_EQ(QColor(im.pixel(40, 5)).rgb() & 0xFFFFFF, 0x808080u); // shadow edge
}

TEST(CanvasBitmap, KeepsTheOriginalBytesAndRefusesOtherFormats) {
    const std::vector<uint8_t> bmp = BmpBytes(5, 3, Qt::red);
    Bitmap picture;
    std::string error;
    ASSERT_TRUE(picture.LoadFromBytes(bmp, error));
    EXPECT_EQ(picture.Width(), 5);
    EXPECT_EQ(picture.Height(), 3);
    std::vector<uint8_t> out;
    ASSERT_TRUE(picture.SaveToBytes(out, error));
    EXPECT_EQ(out, bmp);

    QImage png(2, 2, QImage::Format_RGB32);
    png.fill(Qt::blue);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    png.save(&buffer, "PNG");
    EXPECT_FALSE(picture.LoadFromBytes(std::vector<uint8_t>(data.begin(), data.end()), error));
    EXPECT_FALSE(picture.LoadFromBytes({'B', 'M', 1, 2, 3}, error));
    EXPECT_EQ(picture.Width(), 5); // unchanged after a failure

    Bitmap empty;
    ASSERT_TRUE(empty.SaveToBytes(out, error));
    EXPECT_TRUE(out.empty());
}

TEST(CanvasBitmap, ReadsOnlyRegularFilesOfBoundedSize) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("qv_canvas_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::vector<uint8_t> bmp = BmpBytes(4, 4, Qt::green);
    {
        std::ofstream(dir / "ok.bmp", std::ios::binary)
            .write(reinterpret_cast<const char*>(bmp.data()), bmp.size());
        std::ofstream(dir / "text.bmp") << "not a picture";
        std::ofstream huge(dir / "huge.bmp", std::ios::binary);
        huge.write("BM", 2);
    }
    fs::resize_file(dir / "huge.bmp", QVLimits::MaxPictureFileBytes + 1);
    ::mkfifo((dir / "pipe.bmp").c_str(), 0600);

    struct Case {
        fs::path path;
        bool ok;
    };
    const Case cases[] = {
        {dir / "ok.bmp", true},    {dir / "missing.bmp", false}, {dir, false},
        {dir / "pipe.bmp", false}, {dir / "huge.bmp", false},    {dir / "text.bmp", false},
        {fs::path(), false},
    };
    for (const Case& c : cases) {
        Bitmap picture;
        std::string error;
        EXPECT_EQ(picture.LoadFromFile(c.path.string(), error), c.ok) << c.path;
        EXPECT_EQ(error.empty(), c.ok) << c.path;
    }
    fs::remove_all(dir);
}

// Run-length pictures are decoded with every pixel defined: what the data skips takes the first
// colour. An index outside the colour table refuses the picture, compressed or not.
TEST(CanvasBitmap, RunLengthPixelsAreAllDefinedAndIndicesStayInTheTable) {
    const std::vector<uint32_t> table16 = {0x102030, 0xFF0000, 0x00FF00, 0x0000FF, 0, 0, 0, 0,
                                           0,        0,        0,        0,        0, 0, 0, 0};
    const std::vector<uint32_t> table3 = {0x102030, 0xFF0000, 0x00FF00};
    // Rows are written bottom first; "." marks a pixel the data skips.
    struct Case {
        const char* name;
        int w, h, bits, compression;
        std::vector<uint32_t> colors;
        std::vector<uint8_t> data;
        std::vector<std::string> rows; // top row first, one digit (the index) per pixel
        bool ok;
    };
    const Case cases[] = {
        {"rle4 end of bitmap only", 5, 3, 4, 2, table16, {0, 1}, {"00000", "00000", "00000"}, true},
        {"rle4 nothing at all", 4, 2, 4, 2, table16, {}, {"0000", "0000"}, true},
        {"rle4 runs and absolute",
         6,
         2,
         4,
         2,
         table16,
         {3, 0x12, 0, 0, 0, 3, 0x32, 0x10, 0, 1},
         {"321000", "121000"},
         true},
        {"rle8 run, delta, cut short",
         5,
         3,
         8,
         1,
         table3,
         {2, 1, 0, 2, 1, 1, 1, 2, 0, 4},
         {"00000", "00020", "11000"},
         true},
        {"rle8 index past the table", 2, 1, 8, 1, table3, {1, 1, 1, 3, 0, 1}, {}, false},
        {"rle4 index past the table", 2, 1, 4, 2, table3, {2, 0x13, 0, 1}, {}, false},
        {"plain 8-bit index past the table", 2, 1, 8, 0, table3, {1, 7, 0, 0}, {}, false},
        {"plain 8-bit in the table", 2, 1, 8, 0, table3, {1, 2, 0, 0}, {"12"}, true},
        // Of one colour, only index 0 is in the table; the bits that pad a line are no pixels.
        {"plain 1-bit of one colour",
         13,
         1,
         1,
         0,
         {0x102030},
         {0x00, 0x07, 0xFF, 0xFF},
         {"0000000000000"},
         true},
        {"plain 1-bit of one colour, index 1 last", 13, 1, 1, 0, {0x102030}, {0x00, 0x08, 0, 0}, {}, false},
        {"plain 1-bit of one colour, index 1 first", 16, 1, 1, 0, {0x102030}, {0x80, 0, 0, 0}, {}, false},
        {"rle8 with 4 bits a pixel", 2, 1, 4, 1, table16, {0, 1}, {}, false},
        {"rle8 top-down", 2, -1, 8, 1, table3, {0, 1}, {}, false},
    };
    for (const Case& c : cases) {
        Bitmap picture;
        std::string error;
        const bool ok =
            picture.LoadFromBytes(IndexedBmp(c.w, c.h, c.bits, c.compression, c.colors, c.data), error);
        ASSERT_EQ(ok, c.ok) << c.name << ": " << error;
        if (!ok) {
            EXPECT_TRUE(picture.Empty()) << c.name;
            EXPECT_FALSE(error.empty()) << c.name;
            continue;
        }
        const QImage rgb = picture.Image().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(rgb.height(), static_cast<int>(c.rows.size())) << c.name;
        for (int y = 0; y < rgb.height(); ++y)
            for (int x = 0; x < rgb.width(); ++x) {
                const uint32_t expected = c.colors[static_cast<size_t>(c.rows[y][x] - '0')];
                EXPECT_EQ(rgb.pixel(x, y) & 0xFFFFFF, expected) << c.name << " at " << x << "," << y;
            }
    }
    std::string error;
    Bitmap picture;
    EXPECT_FALSE(picture.LoadFromBytes(IndexedBmp(1, 1, 8, 1, table3, {1, 5}), error));
    EXPECT_EQ(error, "位图的颜色索引超出颜色表");
    EXPECT_FALSE(picture.LoadFromBytes(IndexedBmp(8193, 4097, 8, 1, table3, {0, 1}), error));
    EXPECT_NE(error.find("位图太大"), std::string::npos) << error;
}

// A run of RLE4 alternates its two indices from its first pixel on, whatever part of the line is
// drawn at its own size and whichever of its pixels the part starts at.
TEST(CanvasBitmap, RunLengthRunsAlternateFromTheirFirstPixelInAnyPart) {
    const std::vector<uint32_t> table = {0x000000, 0x100000, 0x200000, 0x300000, 0x400000, 0, 0, 0,
                                         0,        0,        0,        0,        0,        0, 0, 0};
    Bitmap picture;
    std::string error;
    // Bottom line: a run of 9 alternating 1 and 2, then 4 of 3 and 4.
    ASSERT_TRUE(picture.LoadFromBytes(IndexedBmp(13, 1, 4, 2, table, {9, 0x12, 4, 0x34, 0, 1}), error))
        << error;
    struct Case {
        int left, right;             // of the part
        int windowLeft, windowRight; // of its drawn pixels
        const char* pixels;          // the indices drawn
    };
    const Case cases[] = {
        {0, 13, 0, 13, "1212121213434"}, {3, 13, 0, 10, "2121213434"}, {3, 13, 1, 7, "121213"},
        {8, 12, 0, 4, "1343"},           {9, 10, 0, 1, "3"},
    };
    for (const Case& c : cases) {
        const int width = c.right - c.left;
        const QImage drawn =
            picture.Drawn(TRect(c.left, 0, c.right, 1), width, 1, TRect(c.windowLeft, 0, c.windowRight, 1));
        std::string pixels;
        for (int x = 0; x < drawn.width(); ++x)
            pixels += char('0' + (drawn.pixel(x, 0) >> 20 & 0xF));
        EXPECT_EQ(pixels, c.pixels) << c.left << ".." << c.right;
    }
}

// What drawing a picture is charged counts at least the pixels its decoding places, written or
// passed over, at the size it is drawn or not: every pixel an absolute stretch holds (two a byte
// of RLE4), and every pixel of a picture Qt's reader decodes whole, at its format's share of a
// unit. Uncompressed data read here is read at the drawn pixels alone, and charged those.
TEST(CanvasBitmap, ADrawingIsChargedAtLeastThePixelsItsDecodingPlaces) {
    constexpr int w = 252, h = 40;
    std::vector<uint32_t> table(16, 0x808080);
    std::vector<uint8_t> rle8, rle4;
    for (int y = 0; y < h; ++y) {
        rle8.insert(rle8.end(), {0, uint8_t(w)});
        rle8.insert(rle8.end(), size_t(w), uint8_t(y % 16));
        rle4.insert(rle4.end(), {0, uint8_t(w)});
        rle4.insert(rle4.end(), size_t(w / 2), uint8_t(0x12));
        for (std::vector<uint8_t>* data : {&rle8, &rle4})
            data->insert(data->end(), {0, 0});
    }
    QImage rgb(w, h, QImage::Format_RGB32);
    rgb.fill(Qt::blue);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int64_t whole; // charged every pixel of the picture at any drawn size, this many units in all
    };
    const int64_t pixels = int64_t(w) * h;
    const Case pictures[] = {
        {"rle8", IndexedBmp(w, h, 8, 1, table, rle8), pixels},
        {"rle4", IndexedBmp(w, h, 4, 2, table, rle4), pixels},
        {"bit fields of 10 bits (Qt's reader)", bmpkinds::Write(bmpkinds::Kinds()[26], w, h),
         (pixels * QVLimits::PictureWholeWideUnitsPer16Pixels + 15) / 16},
        {"rgb", SavedBmp(rgb), 0},
    };
    for (const Case& c : pictures) {
        Bitmap picture;
        std::string error;
        ASSERT_TRUE(picture.LoadFromBytes(c.bytes, error)) << c.name << ": " << error;
        for (const QSize drawn : {QSize(w, h), QSize(8, 4)}) {
            const TRect window(0, 0, drawn.width(), drawn.height());
            const Bitmap::DrawCost cost =
                picture.DrawnCost(TRect(0, 0, w, h), drawn.width(), drawn.height(), window);
            if (c.whole)
                EXPECT_GE(cost.pixels, c.whole) << c.name << " drawn " << drawn.width();
            else
                EXPECT_EQ(cost.pixels, (int64_t(drawn.width()) * drawn.height() *
                                            std::max(1, std::min(64, w * 3 / drawn.width()) / 4) +
                                        1) / 2 +
                                           16 * drawn.height())
                    << c.name;
        }
    }
}

// Uncompressed pictures read here, at the drawn pixels alone, draw what Qt's reader decoding them
// whole and sampling gives: at every depth read here, a short colour table, a table past the
// pixels' data, whole, small and in part. An index past a short table refuses the picture, as
// Qt's reader's picture is refused.
TEST(CanvasBitmap, UncompressedPicturesReadAtTheirDrawnPixelsDrawAsQtsReaderDecodesThem) {
    constexpr int w = kDrawnPictureWidth, h = kDrawnPictureHeight;
    struct Case {
        int bits;
        int colors; // entries of the table
        int extra;  // table entries past those, which the pixels' offset skips
    };
    const Case cases[] = {{1, 2, 0}, {4, 16, 0}, {4, 5, 0},  {8, 256, 0},
                          {8, 3, 0}, {24, 0, 0}, {24, 0, 7}, {32, 0, 0}};
    uint32_t noise = 7;
    auto next = [&noise] { return noise = noise * 1664525u + 1013904223u; };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.colors) + " colours");
        std::vector<uint32_t> table;
        for (int i = 0; i < c.colors + c.extra; ++i)
            table.push_back(next() & 0xFFFFFF);
        const size_t line = (size_t(w) * size_t(c.bits) + 31) / 32 * 4;
        std::vector<uint8_t> data(line * h);
        for (size_t y = 0; y < size_t(h); ++y)
            for (size_t x = 0; x < size_t(w); ++x) {
                const uint32_t v = next() >> 8;
                if (c.bits > 8) {
                    for (size_t k = 0; k < size_t(c.bits / 8); ++k)
                        data[y * line + x * size_t(c.bits / 8) + k] = uint8_t(v >> (8 * k));
                } else {
                    const uint32_t index = v % uint32_t(c.colors);
                    const size_t bit = x * size_t(c.bits);
                    data[y * line + bit / 8] |= uint8_t(index << (8 - c.bits - bit % 8));
                }
            }
        std::vector<uint8_t> bytes = IndexedBmp(w, h, c.bits, 0, table, data);
        if (c.extra > 0)
            bytes[46] = uint8_t(0); // the header names no table: the pixels follow at their offset
        Bitmap picture, plain;
        std::string error;
        ASSERT_TRUE(picture.LoadFromBytes(bytes, error)) << error;
        const QImage qt = QImage::fromData(bytes.data(), int(bytes.size()), "BMP");
        ASSERT_FALSE(qt.isNull());
        plain.SetImage(qt);
        for (const PictureDrawing& d : PictureDrawings()) {
            const QImage ours = picture.Drawn(d.part, d.width, d.height, d.window);
            const QImage theirs = plain.Drawn(d.part, d.width, d.height, d.window);
            EXPECT_EQ(ours.convertToFormat(QImage::Format_ARGB32),
                      theirs.convertToFormat(QImage::Format_ARGB32))
                << d.width << "x" << d.height;
        }
        if (c.bits <= 8 && c.colors < (1 << c.bits)) {
            std::vector<uint8_t> bad = bytes;
            bad[bad.size() - line] |= uint8_t(0xFF << (8 - c.bits)); // the top line's first pixel
            EXPECT_FALSE(picture.LoadFromBytes(bad, error));
            EXPECT_TRUE(QImage::fromData(bad.data(), int(bad.size()), "BMP").isNull() ||
                        QImage::fromData(bad.data(), int(bad.size()), "BMP").pixelIndex(0, 0) >= c.colors);
        }
    }
}

// A picture given as an image is sampled small in any format as in 32 bits, reading only the
// pixels drawn: it is charged those and the bytes of a 32-bit image of them.
TEST(CanvasBitmap, AnImageInAnyFormatIsSampledAsItsPixelsIn32Bits) {
    QImage source(301, 203, QImage::Format_ARGB32);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            source.setPixel(x, y, qRgba(x * 37 % 256, y * 53 % 256, (x ^ y) % 256, (x + y) % 2 ? 255 : 128));
    const TRect part(7, 5, 290, 200), window(3, 2, 40, 30);
    for (const QImage::Format format : {QImage::Format_RGB888, QImage::Format_Grayscale8,
                                        QImage::Format_RGB16, QImage::Format_Alpha8, QImage::Format_RGBA64}) {
        const QImage image = source.convertToFormat(format);
        Bitmap picture, plain;
        picture.SetImage(image);
        plain.SetImage(image.convertToFormat(QImage::Format_ARGB32));
        const QImage drawn = picture.Drawn(part, 50, 40, window);
        EXPECT_EQ(drawn.convertToFormat(QImage::Format_ARGB32), plain.Drawn(part, 50, 40, window)) << format;
        const Bitmap::DrawCost cost = picture.DrawnCost(part, 50, 40, window);
        EXPECT_EQ(cost.pixels, 37 * 28) << format;
        EXPECT_EQ(cost.bytes, 37 * 28 * 4) << format;
    }
}

// Deltas may carry the place along a line past any width: 8.5 million of them (34 MB of data,
// 2.2e9 pixels along) leave a later run outside the picture, not before its first pixel.
TEST(CanvasBitmap, DeltasFarPastTheLineWriteNothing) {
    std::vector<uint8_t> data;
    data.reserve(34000010);
    for (int i = 0; i < 8500000; ++i)
        data.insert(data.end(), {0, 2, 255, 0});
    data.insert(data.end(), {2, 1, 0, 1});
    Bitmap picture;
    std::string error;
    ASSERT_TRUE(picture.LoadFromBytes(IndexedBmp(4, 2, 8, 1, {0x102030, 0xFF0000}, data), error)) << error;
    const QImage image = picture.Image();
    ASSERT_EQ(image.size(), QSize(4, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(image.pixel(x, y) & 0xFFFFFF, 0x102030u) << x << "," << y;
}

// Loaded pictures are decoded when drawn into one bounded cache: many pictures at the pixel
// limit never hold their pixels all at once, and each still draws what it holds, decoded again
// after the cache dropped it. A copy shares the decoding of the picture it copies.
TEST(CanvasBitmap, ManyLargePicturesShareABoundedDecodingCache) {
    const std::vector<uint32_t> colors = {0x00FF00, 0xFF0000};
    std::vector<Bitmap> pictures(12);
    for (size_t i = 0; i < pictures.size(); ++i) {
        // 8192 x 4096 pixels of colour 0, or colour 1 where the first run writes it.
        std::string error;
        ASSERT_TRUE(
            pictures[i].LoadFromBytes(IndexedBmp(8192, 4096, 8, 1, colors, {uint8_t(1 + i), 1, 0, 1}), error))
            << error;
        EXPECT_LE(DecodedPictureBytes(), QVLimits::MaxDecodedPictureBytes);
    }
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < pictures.size(); ++i) {
            SCOPED_TRACE(i);
            const QImage image = pictures[i].Image();
            ASSERT_EQ(image.size(), QSize(8192, 4096));
            // The bottom line is the first written: its run of i + 1 pixels has colour 1.
            EXPECT_EQ(image.pixel(int(i), 4095) & 0xFFFFFF, 0xFF0000u);
            EXPECT_EQ(image.pixel(int(i) + 1, 4095) & 0xFFFFFF, 0x00FF00u);
            EXPECT_LE(DecodedPictureBytes(), QVLimits::MaxDecodedPictureBytes);
        }
    const Bitmap copy = pictures[0];
    EXPECT_TRUE(copy.SameAs(pictures[0]));
    EXPECT_FALSE(copy.SameAs(pictures[1]));
    std::vector<uint8_t> saved;
    std::string error;
    ASSERT_TRUE(copy.SaveToBytes(saved, error));
    EXPECT_EQ(saved, IndexedBmp(8192, 4096, 8, 1, colors, {1, 1, 0, 1}));
}

namespace {

// A picture of w x h pixels whose colours change from pixel to pixel, so that any pixel drawn
// from the wrong place shows: as RLE8 (runs and absolute stretches), RLE4, or saved by Qt in
// the format given (1, 8 or 24 bits a pixel).
std::vector<uint8_t> PatternedBmp(const char* kind, int w, int h) {
    std::vector<uint32_t> colors;
    for (int i = 0; i < 16; ++i)
        colors.push_back(uint32_t((i * 67) % 256) << 16 | uint32_t((i * 151) % 256) << 8 | uint32_t(i * 16));
    auto index = [](int x, int y) {
        return uint8_t(((uint32_t(x) * 2654435761u) ^ (uint32_t(y) * 40503u + 7u)) >> 7 & 15);
    };
    const std::string k = kind;
    if (k == "rle8" || k == "rle4") {
        const bool four = k == "rle4";
        std::vector<uint8_t> data;
        for (int y = 0; y < h; ++y) { // bottom line first
            const int row = h - 1 - y;
            int x = 0;
            // A run over the first few pixels, then the rest of the line as absolute stretches.
            const uint8_t first = index(0, row);
            data.insert(data.end(), {uint8_t(5), uint8_t(four ? first << 4 | first : first)});
            x = 5;
            while (x < w) {
                const int n = std::min(w - x, 200);
                if (n < 3) {
                    for (int i = 0; i < n; ++i, ++x)
                        data.insert(data.end(), {1, uint8_t(four ? index(x, row) << 4 : index(x, row))});
                    continue;
                }
                data.insert(data.end(), {0, uint8_t(n)});
                std::vector<uint8_t> bytes;
                for (int i = 0; i < n; ++i) {
                    const uint8_t v = index(x + i, row);
                    if (!four)
                        bytes.push_back(v);
                    else if (i % 2 == 0)
                        bytes.push_back(uint8_t(v << 4));
                    else
                        bytes.back() |= v;
                }
                if (bytes.size() % 2)
                    bytes.push_back(0);
                data.insert(data.end(), bytes.begin(), bytes.end());
                x += n;
            }
            data.insert(data.end(), {0, 0});
        }
        data.insert(data.end(), {0, 1});
        return IndexedBmp(w, h, four ? 4 : 8, four ? 2 : 1, colors, data);
    }
    QImage image(w, h, k == "mono" ? QImage::Format_Mono : QImage::Format_Indexed8);
    if (k == "mono") {
        image.setColorTable({0xFF203040, 0xFFE0C0A0});
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixel(x, y, index(x, y) % 2);
    } else {
        image.setColorTable(QList<QRgb>(colors.begin(), colors.end()));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixel(x, y, index(x, y));
        if (k == "rgb")
            image = image.convertToFormat(QImage::Format_RGB32);
    }
    return SavedBmp(image);
}

// A page of 260 x 200 pixels shown at `zoom` with the picture copied from src onto dest through
// the canvas, or, for `plain`, by drawing the whole decoded picture as the painter scales it.
QImage PagePicture(const Bitmap& picture, double zoom, const TRect& dest, const TRect& src, bool plain) {
    QImage page(260, 200, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.scale(zoom, zoom);
    if (plain) {
        painter.drawImage(QRect(dest.Left, dest.Top, dest.Width(), dest.Height()), picture.Image(),
                          QRect(src.Left, src.Top, src.Width(), src.Height()));
    } else {
        Canvas canvas(&painter);
        canvas.CopyRect(dest, picture, src);
    }
    return page;
}

} // namespace

// A picture that takes at least its own pixels on the device draws as the painter scales it,
// pixel for pixel, in every format, at every zoom, stretched or cut: it is decoded whole.
TEST(CanvasPixels, APictureDrawnAtItsSizeOrLargerDrawsAsThePainterScalesIt) {
    struct Box {
        TRect dest, src;
    };
    const Box boxes[] = {
        {TRect(10, 10, 250, 190), TRect(0, 0, 173, 121)}, // stretched larger
        {TRect(10, 10, 173, 131), TRect(0, 0, 173, 121)}, // at its size
        {TRect(13, 7, 70, 48), TRect(0, 0, 173, 121)},    // stretched smaller
        {TRect(5, 5, 45, 165), TRect(0, 0, 173, 121)},    // narrower, taller
        {TRect(20, 20, 60, 50), TRect(40, 30, 120, 90)},  // a part of it, smaller
        {TRect(20, 20, 100, 80), TRect(40, 30, 120, 90)}, // a part at its size
    };
    for (const char* kind : {"rle8", "rle4", "mono", "indexed", "rgb"}) {
        Bitmap picture;
        std::string error;
        ASSERT_TRUE(picture.LoadFromBytes(PatternedBmp(kind, 173, 121), error)) << kind << ": " << error;
        int compared = 0;
        for (double zoom : {1.0, 0.5, 0.37, 1.5})
            for (const Box& box : boxes) {
                // Drawn smaller it is decoded at the drawn size (see the test below).
                if (zoom * box.dest.Width() < box.src.Width() || zoom * box.dest.Height() < box.src.Height())
                    continue;
                SCOPED_TRACE(std::string(kind) + " zoom " + std::to_string(zoom) + " dest " +
                             std::to_string(box.dest.Width()) + "x" + std::to_string(box.dest.Height()));
                EXPECT_EQ(PagePicture(picture, zoom, box.dest, box.src, false),
                          PagePicture(picture, zoom, box.dest, box.src, true));
                ++compared;
            }
        EXPECT_EQ(compared, 5);
    }
}

namespace {

// A picture of w x h pixels shading smoothly across and down, as RLE8 runs or saved by Qt with
// 8 or 24 bits a pixel: drawn from any nearby pixel it looks the same.
std::vector<uint8_t> ShadedBmp(const char* kind, int w, int h) {
    std::vector<uint32_t> colors;
    for (uint32_t i = 0; i < 256; ++i)
        colors.push_back(i << 16 | (255 - i) << 8 | i / 2);
    auto index = [w, h](int x, int y) { return uint8_t(x * 180 / w + y * 75 / h); };
    if (std::string(kind) == "rle8") {
        std::vector<uint8_t> data;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w;) {
                int n = 1;
                while (x + n < w && n < 255 && index(x + n, h - 1 - y) == index(x, h - 1 - y))
                    ++n;
                data.insert(data.end(), {uint8_t(n), index(x, h - 1 - y)});
                x += n;
            }
            data.insert(data.end(), {0, 0});
        }
        data.insert(data.end(), {0, 1});
        return IndexedBmp(w, h, 8, 1, colors, data);
    }
    QImage image(w, h, QImage::Format_Indexed8);
    image.setColorTable(QList<QRgb>(colors.begin(), colors.end()));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, index(x, y));
    if (std::string(kind) == "rgb")
        image = image.convertToFormat(QImage::Format_RGB32);
    return SavedBmp(image);
}

// The largest difference of a colour channel between two pages.
int LargestDifference(const QImage& a, const QImage& b) {
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q))});
        }
    return most;
}

} // namespace

// A picture drawn smaller than its pixels, large or of ordinary size, is decoded at the size it
// takes on the device: it shows what the whole picture scaled shows (a pixel from beside the one
// the painter picks at most), whole or a part, at every zoom, and the cache keeps only the drawn
// pixels, which are all the process decodes of a picture run-length coded.
TEST(CanvasPixels, APictureDrawnSmallIsDecodedAtTheDrawnSize) {
    struct Box {
        TRect dest, src;
    };
    const Box boxes[] = {
        {TRect(10, 10, 250, 190), TRect(0, 0, 1500, 800)},      // stretched smaller
        {TRect(13, 7, 70, 48), TRect(0, 0, 1500, 800)},         // much smaller
        {TRect(5, 5, 45, 195), TRect(0, 0, 1500, 800)},         // narrower, taller
        {TRect(20, 20, 200, 120), TRect(300, 200, 900, 500)},   // a part of it
        {TRect(0, 0, 250, 190), TRect(600, 300, 720, 390)},     // a part of it, larger
        {TRect(20, 20, 120, 120), TRect(1400, 700, 1600, 900)}, // reaching past it
    };
    // The boxes' sources are given for a picture of 1,500 x 800 pixels, and scaled to the other.
    for (const QSize size : {QSize(1500, 800), QSize(400, 240)})
        for (const char* kind : {"rle8", "indexed", "rgb"}) {
            Bitmap picture;
            std::string error;
            ASSERT_TRUE(picture.LoadFromBytes(ShadedBmp(kind, size.width(), size.height()), error))
                << kind << ": " << error;
            for (double zoom : {1.0, 0.37, 1.5})
                for (Box box : boxes) {
                    box.src =
                        TRect(box.src.Left * size.width() / 1500, box.src.Top * size.height() / 800,
                              box.src.Right * size.width() / 1500, box.src.Bottom * size.height() / 800);
                    if (zoom * box.dest.Width() >= box.src.Width() &&
                        zoom * box.dest.Height() >= box.src.Height())
                        continue; // not smaller: decoded whole (see above)
                    SCOPED_TRACE(std::string(kind) + " " + std::to_string(size.width()) + " zoom " +
                                 std::to_string(zoom) + " src " + std::to_string(box.src.Left) + "," +
                                 std::to_string(box.src.Top));
                    const int64_t before = DecodedPictureBytes();
                    const uint64_t pixelsBefore = DecodedPicturePixels();
                    const QImage drawn = PagePicture(picture, zoom, box.dest, box.src, false);
                    const int64_t shownPixels = int64_t(std::ceil(zoom * box.dest.Width()) + 1) *
                                                int64_t(std::ceil(zoom * box.dest.Height()) + 1);
                    EXPECT_LE(DecodedPictureBytes() - before, shownPixels * 4 + 4096);
                    if (std::string(kind) == "rle8") {
                        EXPECT_LE(DecodedPicturePixels() - pixelsBefore, uint64_t(shownPixels));
                    }
                    const QImage plain = PagePicture(picture, zoom, box.dest, box.src, true);
                    EXPECT_NE(drawn,
                              PagePicture(Bitmap(), zoom, box.dest, box.src, false)); // something drawn
                    EXPECT_LE(LargestDifference(drawn, plain), 6);
                }
        }
}

// Of a large picture only the drawn pixels that show are made: painted in strips, each strip's
// shown area alone, it draws what painting it whole draws, and a small shown area keeps about
// its own pixels in the cache.
TEST(CanvasPixels, ALargePictureShownInPartIsDecodedInPart) {
    for (const char* kind : {"rle8", "rgb"}) {
        SCOPED_TRACE(kind);
        Bitmap picture;
        std::string error;
        ASSERT_TRUE(picture.LoadFromBytes(ShadedBmp(kind, 1500, 800), error)) << error;
        const TRect dest(0, 0, 250, 190), src(0, 0, 1500, 800);
        auto paint = [&](const std::vector<TRect>& areas) {
            QImage page(400, 300, QImage::Format_RGB32);
            page.fill(Qt::white);
            QPainter painter(&page);
            painter.scale(1.5, 1.5);
            for (const TRect& area : areas) {
                painter.save();
                painter.setClipRect(QRect(area.Left, area.Top, area.Width(), area.Height()));
                Canvas canvas(&painter);
                canvas.SetShownArea(area);
                canvas.CopyRect(dest, picture, src);
                painter.restore();
            }
            return page;
        };
        const QImage whole = paint({TRect(0, 0, 260, 200)});
        EXPECT_EQ(paint({TRect(0, 0, 260, 61), TRect(0, 61, 260, 130), TRect(0, 130, 260, 200)}), whole);
        EXPECT_EQ(paint({TRect(0, 0, 97, 200), TRect(97, 0, 260, 200)}), whole);
        const int64_t before = DecodedPictureBytes();
        const QImage corner = paint({TRect(200, 150, 220, 170)});
        EXPECT_LE(DecodedPictureBytes() - before, 40 * 40 * 4 + 4096);
        EXPECT_EQ(corner.copy(300, 225, 30, 30), whole.copy(300, 225, 30, 30));
    }
}

// The cache of decoded pictures answers what decoding anew does, after any change of the picture
// or of the part, size and window asked for: asked again, after another picture was loaded into
// the same object, and for a copy loaded with the first one again, each against a picture just
// loaded from the same bytes (never in the cache).
TEST(CanvasBitmap, TheDecodedCacheAnswersAsDecodingAnew) {
    struct Ask {
        TRect part;
        int width, height;
        TRect window;
    };
    const Ask asks[] = {
        {TRect(0, 0, 300, 200), 300, 200, TRect(0, 0, 300, 200)},   // whole
        {TRect(0, 0, 300, 200), 75, 50, TRect(0, 0, 75, 50)},       // smaller
        {TRect(0, 0, 300, 200), 75, 50, TRect(10, 5, 40, 30)},      // a window of that
        {TRect(50, 40, 250, 140), 200, 100, TRect(0, 0, 200, 100)}, // a part
        {TRect(50, 40, 250, 140), 37, 21, TRect(3, 2, 30, 20)},     // a window of it smaller
    };
    auto loaded = [](const std::vector<uint8_t>& bytes) {
        Bitmap picture;
        std::string error;
        EXPECT_TRUE(picture.LoadFromBytes(bytes, error)) << error;
        return picture;
    };
    auto drawn = [](const Bitmap& picture, const Ask& ask) {
        return picture.Drawn(ask.part, ask.width, ask.height, ask.window);
    };
    for (const char* kind : {"rle8", "indexed", "rgb"}) {
        SCOPED_TRACE(kind);
        const std::vector<uint8_t> first = PatternedBmp(kind, 300, 200), second = ShadedBmp(kind, 300, 200);
        Bitmap picture = loaded(first);
        for (int round = 0; round < 2; ++round) // the second round from the cache
            for (const Ask& ask : asks) {
                const QImage image = drawn(picture, ask);
                ASSERT_EQ(image.size(), QSize(ask.window.Width(), ask.window.Height()));
                EXPECT_EQ(image, drawn(loaded(first), ask)) << round;
            }
        std::string error;
        ASSERT_TRUE(picture.LoadFromBytes(second, error)) << error;
        const Bitmap copy = picture;
        for (const Ask& ask : asks) {
            EXPECT_EQ(drawn(picture, ask), drawn(loaded(second), ask));
            EXPECT_NE(drawn(picture, ask), drawn(loaded(first), ask));
        }
        Bitmap again = copy;
        ASSERT_TRUE(again.LoadFromBytes(first, error)) << error;
        for (const Ask& ask : asks) {
            EXPECT_EQ(drawn(again, ask), drawn(loaded(first), ask));
            EXPECT_EQ(drawn(copy, ask), drawn(loaded(second), ask));
        }
        picture.Clear();
        EXPECT_TRUE(drawn(picture, asks[0]).isNull());
    }
}

// A picture at the pixel limit loads without decoding a pixel and, drawn in a small box, decodes
// the box's pixels; the budget of the run drawing it counts them while it is drawn, every time,
// pays the decoding's steps once (its pixels and the data walked), and a decoding the budget
// cannot hold stops with its message before it is made.
TEST(CanvasBitmap, APictureAtThePixelLimitCostsWhatItDraws) {
    const std::vector<uint32_t> colors = {0x00FF00, 0xFF0000};
    Bitmap picture;
    std::string error;
    const int64_t before = DecodedPictureBytes();
    ASSERT_TRUE(picture.LoadFromBytes(IndexedBmp(8192, 4096, 8, 1, colors, {0, 1}), error)) << error;
    EXPECT_EQ(DecodedPictureBytes(), before);
    EXPECT_EQ(picture.Width(), 8192);

    RunBudget budget;
    budget.SetLimits(1, 1);
    budget.Start();
    QImage page(100, 100, QImage::Format_RGB32);
    page.fill(Qt::white);
    auto draw = [&] {
        QPainter painter(&page);
        Canvas canvas(&painter);
        canvas.SetBudget(&budget);
        canvas.CopyRect(TRect(10, 10, 90, 50), picture, TRect(0, 0, 8192, 4096));
    };
    draw();
    EXPECT_EQ(QColor(page.pixel(50, 30)), QColor(Qt::green));
    EXPECT_EQ(QColor(page.pixel(50, 60)), QColor(Qt::white));
    EXPECT_LE(DecodedPictureBytes() - before, 80 * 40 + 4096);
    // Given back once drawn, but for the run's note of the decoding it paid for.
    EXPECT_EQ(budget.KeptBytes(), RunBudget::PictureKeyBytes);
    const int64_t steps = 1 + (80 * 40 + 2) / RunBudget::PicturePixelsPerStep; // two bytes of data
    EXPECT_EQ(budget.Steps(), steps);
    draw();
    EXPECT_EQ(budget.Steps(), steps);

    // Nearly spent: the drawing is refused whether or not the cache holds its pixels.
    budget.Keep((1 << 20) - 1000);
    page.fill(Qt::white);
    EXPECT_THROW(
        {
            try {
                draw();
            } catch (const RunBudgetExceeded& e) {
                EXPECT_EQ(std::string(e.what()), budget.MemoryMessage());
                throw;
            }
        },
        RunBudgetExceeded);
    EXPECT_EQ(QColor(page.pixel(50, 30)), QColor(Qt::white));
    EXPECT_EQ(budget.KeptBytes(), (1 << 20) - 1000 + RunBudget::PictureKeyBytes);
}

// A picture's decodings stay in the cache while a copy of it lives and leave with its last copy,
// so that a report closed leaves none behind; loaded again from the same bytes, it draws the same.
TEST(CanvasBitmap, APicturesDecodingsGoWithItsLastCopy) {
    const std::vector<uint8_t> bytes = BmpBytes(300, 200, Qt::blue);
    const int64_t before = DecodedPictureBytes();
    QImage drawn;
    {
        auto picture = std::make_unique<Bitmap>();
        std::string error;
        ASSERT_TRUE(picture->LoadFromBytes(bytes, error)) << error;
        drawn = picture->Image();
        ASSERT_EQ(drawn.size(), QSize(300, 200));
        const Bitmap copy = *picture;
        picture.reset();
        EXPECT_GE(DecodedPictureBytes() - before, 300 * 200 * 4);
        EXPECT_EQ(copy.Image(), drawn);
    }
    EXPECT_EQ(DecodedPictureBytes(), before);
    Bitmap again;
    std::string error;
    ASSERT_TRUE(again.LoadFromSharedBytes(std::make_shared<const std::vector<uint8_t>>(bytes), error))
        << error;
    EXPECT_EQ(again.Image(), drawn);
    again.Clear();
    EXPECT_EQ(DecodedPictureBytes(), before);
}

// A PDF file takes a picture at no more than the picture resolution set for its box: a large
// picture and an ordinary one with more pixels go in at the box's pixels at 300 dpi, one with
// fewer at its own; without the setting (the preview, a printer) at the device's pixels, never
// more than the picture's own.
TEST(CanvasBitmap, PicturesGoIntoAPdfAtTheResolutionOfTheirBox) {
    struct Case {
        const char* kind;
        int w, h, dpi;
        int width, height; // of the image in the PDF
    };
    // A box of 100 x 50 units (25 x 12.5 mm): 296 x 148 pixels at 300 dpi, 1182 x 591 at 1200.
    const Case cases[] = {
        {"rle8", 1500, 800, 300, 296, 148},   {"rle8", 1500, 800, 0, 1182, 591},
        {"rgb", 800, 400, 300, 296, 148},     {"rgb", 800, 400, 0, 800, 400},
        {"indexed", 200, 100, 300, 200, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.w) + " dpi " + std::to_string(c.dpi));
        Bitmap picture;
        std::string error;
        ASSERT_TRUE(picture.LoadFromBytes(ShadedBmp(c.kind, c.w, c.h), error)) << error;
        PdfSurface page(50, 50);
        {
            Canvas canvas(&page.painter);
            canvas.SetPictureDpi(c.dpi);
            canvas.CopyRect(TRect(10, 10, 110, 60), picture, TRect(0, 0, c.w, c.h));
        }
        const QRegularExpressionMatch image =
            QRegularExpression("/Subtype /Image\\s*/Width (\\d+)\\s*/Height (\\d+)")
                .match(QString::fromLatin1(page.done()));
        ASSERT_TRUE(image.hasMatch());
        EXPECT_EQ(image.captured(1).toInt(), c.width);
        EXPECT_EQ(image.captured(2).toInt(), c.height);
    }
}

// Qt's PDF writer looks for each picture in the page's list of pictures: a page takes at most
// MaxPdfPicturesPerPage distinct ones, the same picture drawn again counting once, and the rest are
// left out with one message; the next page takes its own.
TEST(CanvasBitmap, APdfPageTakesABoundedNumberOfDistinctPictures) {
    const int limit = QVLimits::MaxPdfPicturesPerPage;
    auto pictureOf = [](int i) {
        QImage image(2, 2, QImage::Format_RGB32);
        image.fill(QColor::fromRgb(QRgb(i * 2654435761u)));
        auto picture = std::make_unique<Bitmap>();
        picture->SetImage(image);
        return picture;
    };
    std::vector<std::unique_ptr<Bitmap>> pictures;
    for (int i = 0; i < limit + 60; ++i)
        pictures.push_back(pictureOf(i));
    ErrorChannel::clear();
    PdfSurface page(400, 400);
    auto draw = [&](Canvas& canvas, const Bitmap& picture, int at) {
        canvas.CopyRect(TRect(at % 1500, at / 1500, at % 1500 + 1, at / 1500 + 1), picture,
                        TRect(0, 0, 2, 2));
    };
    {
        Canvas canvas(&page.painter);
        for (int i = 0; i < 2 * limit; ++i)
            draw(canvas, *pictures[0], i);
        EXPECT_TRUE(ErrorChannel::records().empty());
        for (int i = 1; i < limit + 50; ++i)
            draw(canvas, *pictures[i], i);
    }
    page.writer.newPage();
    {
        Canvas canvas(&page.painter);
        for (int i = limit + 50; i < limit + 60; ++i)
            draw(canvas, *pictures[i], i);
    }
    const QByteArray& pdf = page.done();
    EXPECT_EQ(QString::fromLatin1(pdf).count("/Subtype /Image"), limit + 10);
    ASSERT_EQ(ErrorChannel::records().size(), 1u);
    EXPECT_NE(ErrorChannel::records()[0].message.find(std::to_string(limit) + "张不同的图片"),
              std::string::npos);
    ErrorChannel::clear();
}

namespace {

// A line drawn on a page shown at 150 % into a clip that shows a part of it.
QImage ScaledLine(const std::string& text, int x) {
    QImage image(300, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(1.5, 1.5);
    Canvas canvas(&painter);
    canvas.SetFont(FontSpec{"Arial", 0, -16, 0});
    canvas.TextRect(TRect(20, 5, 160, 30), x, 8, text);
    return image;
}

} // namespace

// A line far wider than its box, shown scaled, draws only what can show, and draws it as the
// whole line does: the same pixels as a line that holds just enough of it, whether it starts
// inside the box or far to its left, and whatever characters it holds.
TEST(CanvasPixels, ALongScaledLineDrawsWhatAShortOneDraws) {
    std::string ascii, other, rtl;
    for (int i = 0; i < 600; ++i) {
        ascii += static_cast<char>('a' + i % 26);
        other += i % 7 == 0 ? "é" : std::string(1, static_cast<char>('A' + i % 26));
        rtl += i % 7 == 3 ? "א" : std::string(1, static_cast<char>('A' + i % 26)); // taken in pieces
    }
    for (const std::string* line : {&ascii, &other, &rtl}) {
        SCOPED_TRACE(line->substr(0, 12));
        const std::string head = line->substr(0, line == &ascii ? 60 : 70); // past the box's end
        const QImage shown = ScaledLine(head, 24);
        EXPECT_NE(shown, ScaledLine("", 24)); // something is drawn
        EXPECT_EQ(ScaledLine(*line, 24), shown);
        // Started far to the left: what shows is placed as the whole line's layout places it,
        // however much of the line lies past the box.
        const QImage tail = ScaledLine(*line, -1500);
        EXPECT_NE(tail, ScaledLine("", -1500));
        EXPECT_EQ(tail, ScaledLine(line->substr(0, 255), -1500));
    }
}

namespace {

// A text drawn into a box of 300 x 20 units at 100 %, as a control's one line.
QImage BoxedLine(const std::string& text) {
    PaintSurface surface(340, 40);
    surface.canvas.SetBrushStyle(bsClear);
    surface.canvas.SetFont(FontSpec{"宋体", clBlack, -12, 0});
    surface.canvas.StartControlText();
    surface.canvas.TextRect(TRect(20, 10, 320, 30), 22, 12, text);
    return surface.done();
}

std::string Repeat(const std::string& piece, size_t bytes) {
    std::string text;
    while (text.size() < bytes)
        text += piece;
    return text;
}

} // namespace

// A long line of any script is shaped only as far as it can show: it draws what a line of its
// first characters draws, and no more of it is handed to the shaper than the box shows twice over.
TEST(CanvasPixels, ALongLineOfAnyScriptDrawsWhatItsFirstPartDraws) {
    const struct {
        const char* what;
        std::string piece;
    } cases[] = {
        {"Latin with accents", "\xC3\xA9"},
        {"Devanagari", "\xE0\xA4\xB9\xE0\xA4\xBF\xE0\xA4\xA8\xE0\xA5\x8D\xE0\xA4\xA6\xE0\xA5\x80 "},
        {"tabs", "a\t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string line = Repeat(c.piece, 400000);
        const QImage head = BoxedLine(Repeat(c.piece, 600)); // past the box's end
        EXPECT_NE(head, BoxedLine(""));
        const uint64_t before = ShapedBytes();
        EXPECT_EQ(BoxedLine(line), head);
        EXPECT_LT(ShapedBytes() - before, 4096u);
    }
}

// The lines of one control shape at most the limit between them: the first part is drawn, the
// rest is not, and the message is recorded once on a canvas no run paints with. Combining accents on
// one letter and zero-width spaces take no room on the line, so only the limit stops them.
TEST(CanvasPixels, TheLinesOfOneControlShapeAtMostTheLimit) {
    for (const char* piece : {"\xCC\x81", "\xE2\x80\x8B"}) {
        SCOPED_TRACE(piece);
        ErrorChannel::clear();
        const std::string line = "a" + Repeat(piece, 100000);
        PaintSurface surface(340, 60);
        surface.canvas.SetBrushStyle(bsClear);
        surface.canvas.StartControlText();
        const uint64_t before = ShapedBytes();
        surface.canvas.TextRect(TRect(20, 10, 320, 30), 22, 12, line);
        const uint64_t first = ShapedBytes() - before;
        EXPECT_LE(first, uint64_t(QVLimits::MaxShapedBytes));
        EXPECT_GT(first, uint64_t(QVLimits::MaxShapedBytes) - 64);
        surface.canvas.TextRect(TRect(20, 30, 320, 50), 22, 32, line); // what is left of the limit
        const uint64_t both = ShapedBytes() - before;
        EXPECT_LE(both, uint64_t(QVLimits::MaxShapedBytes));
        surface.canvas.StartControlText(); // the next control has its own
        surface.canvas.TextRect(TRect(20, 30, 320, 50), 22, 32, "ab");
        EXPECT_EQ(ShapedBytes() - before, both + 2);
        const std::vector<ErrorRecord> records = ErrorChannel::records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].message, "控件的文字超过了一次绘制65536字节的上限，只画出了前面的部分");
        EXPECT_NE(surface.done().copy(20, 10, 300, 20), BoxedLine("").copy(20, 10, 300, 20)); // "a" shows
    }
    ErrorChannel::clear();
}

// Shaping is charged to the run's budget before the shaper runs, by the classes of its
// characters (combining marks at the costliest class's rate); past the allowance
// the budget's message is raised and nothing is shaped.
TEST(CanvasPixels, ShapingIsChargedBeforeItRuns) {
    RunBudget budget;
    budget.Start();
    PaintSurface surface(340, 40);
    surface.canvas.SetBudget(&budget);
    surface.canvas.StartControlText();
    const std::string accents = "a" + Repeat("\xCC\x81", 1000);
    int64_t steps = budget.Steps();
    surface.canvas.TextRect(TRect(20, 10, 320, 30), 22, 12, accents);
    EXPECT_EQ(budget.Steps() - steps, ShapingSteps(accents));
    EXPECT_GE(ShapingSteps(accents),
              int64_t(accents.size() - 1) * ShapingStepsPer64Bytes(TextClass::Combining) / 64);
    steps = budget.Steps();
    surface.canvas.TextRect(TRect(20, 10, 320, 30), 22, 12, "abcdefgh12345678");
    EXPECT_EQ(budget.Steps() - steps, ShapingSteps("abcdefgh12345678"));
    EXPECT_EQ(budget.KeptBytes(), 0); // what the shaper held is given back
    budget.SetLimits(0, 0, budget.Steps() + 1000);
    const uint64_t before = ShapedBytes();
    EXPECT_THROW(surface.canvas.TextRect(TRect(20, 10, 320, 30), 22, 12, accents), RunBudgetExceeded);
    EXPECT_EQ(ShapedBytes(), before);
    EXPECT_TRUE(budget.Passed());
}
