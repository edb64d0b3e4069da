// Text drawing and shaping: what of a line can show, its ink, how it is rasterised on each device
// (as made, on a screen, on a scaled page), bold for faces without one, glyph runs kept and
// composed for PDF pages, and the canvas's text calls.

#include "platform/qt/canvas/CanvasInternal.h"

#include "platform/ErrorChannel.h"
#include "platform/LegacyText.h"
#include "platform/Limits.h"
#include "platform/TextClass.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTextLayout>

#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>

using namespace CanvasInternal;

void DrawTextIn(QPainter& painter, const QRectF& box, const std::function<void(QPainter&)>& draw) {
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* device = painter.device();
    if (!engine || engine->type() != QPaintEngine::Raster || !device || device->depth() != 16 ||
        !(painter.font().styleStrategy() & QFont::NoAntialias)) {
        draw(painter);
        return;
    }
    // Only the part of the box that can show is drawn: within the device and the clip.
    const QTransform toDevice = painter.combinedTransform();
    QRect area = toDevice.mapRect(box).toAlignedRect() & QRect(0, 0, device->width(), device->height());
    if (painter.hasClipping())
        area &= toDevice.mapRect(painter.clipBoundingRect()).toAlignedRect();
    if (area.isEmpty())
        return;
    // At the device's own pixels, which a high-resolution screen has more of than logical ones.
    const qreal ratio = device->devicePixelRatioF();
    QImage image(area.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return;
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    // The same resolution, so that fonts sized in points have the same pixels.
    image.setDotsPerMeterX(std::lround(device->logicalDpiX() / 0.0254));
    image.setDotsPerMeterY(std::lround(device->logicalDpiY() / 0.0254));
    {
        QPainter on(&image);
        on.setRenderHints(painter.renderHints());
        on.setFont(painter.font());
        on.setPen(painter.pen());
        on.setBrush(painter.brush());
        // Moved by whole pixels: every glyph keeps its place within its pixel.
        on.setTransform(toDevice * QTransform::fromTranslate(-area.left(), -area.top()));
        draw(on);
    }
    painter.save();
    painter.resetTransform();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(area.topLeft(), image);
    painter.restore();
}

namespace {

// Characters that belong to the cluster of the character before them (combining marks, joiners,
// variation selectors, skin tones, tags): a line cut before one would shape its cluster apart.
bool ContinuesCluster(char32_t c) {
    if (c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x1F3FB && c <= 0x1F3FF) ||
        (c >= 0xE0000 && c <= 0xE01EF))
        return true;
    if (c < 0x300 || c > 0x10FFFF)
        return false;
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

// The place at or before at where text may be cut without splitting a character, nor a cluster
// when one starts within the 32 characters before it; never before from. At or past the text's
// end, its end.
size_t ClusterCut(std::string_view text, size_t from, size_t at) {
    const auto lead = [&](size_t i) {
        while (i > from && i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            --i;
        return i;
    };
    at = lead(std::min(at, text.size()));
    for (size_t place = at, tries = 0; place > from && tries < 32; ++tries) {
        size_t n = 0;
        const char32_t c = place < text.size() ? NextChar(text, place, n) : 0;
        const size_t before = lead(place - 1);
        const char32_t previous = NextChar(text, before, n);
        if (!ContinuesCluster(c) && previous != 0x200D)
            return place;
        place = before;
    }
    return at;
}

const QRectF& CharInk(FontEntry& entry, char32_t c) {
    if (c < 128) {
        if (!entry.asciiInkKnown[c]) {
            entry.asciiInk[c] = entry.metrics.boundingRect(QChar(char16_t(c)));
            entry.asciiInkKnown[c] = true;
        }
        return entry.asciiInk[c];
    }
    auto it = entry.othersInk.find(c);
    if (it == entry.othersInk.end()) {
        if (entry.othersInk.size() > 65536)
            entry.othersInk.clear();
        const char32_t drawn = DrawnChar(entry.font, c);
        it = entry.othersInk.emplace(c, entry.metrics.boundingRect(QString::fromUcs4(&drawn, 1))).first;
    }
    return it->second;
}

// A line's text as Qt's string, and the line laid out in the font it is drawn in, each made the
// first time it is asked for: a composed text needs neither, and the paths that draw from glyph
// runs share one layout, in the painter's direction as drawing the text as text takes it.
class LazyLine {
public:
    LazyLine(const std::string& text, const QFont& font, Qt::LayoutDirection direction)
        : FText(text), FFont(font), FDirection(direction) {}
    const QString& operator()() {
        if (!FMade)
            FMade = DrawnText(FFont, FText);
        return *FMade;
    }
    QTextLayout& Layout() {
        if (!FLayout) {
            FLayout.emplace(operator()(), FFont);
            QTextOption option;
            option.setTextDirection(FDirection);
            FLayout->setTextOption(option);
            FLayout->beginLayout();
            FLine = FLayout->createLine();
            FLayout->endLayout();
        }
        return *FLayout;
    }
    const QTextLine& Line() {
        Layout();
        return FLine;
    }

private:
    const std::string& FText;
    const QFont& FFont;
    Qt::LayoutDirection FDirection;
    std::optional<QString> FMade;
    std::optional<QTextLayout> FLayout;
    QTextLine FLine;
};

// Lines up to this many bytes are drawn whole; a longer one from the part that can show.
constexpr size_t kLongLineBytes = 4096;

// The ink of a line with characters not drawn alone, which only shaping it would tell: reaching
// everywhere, so that it is drawn clipped. Shaping a line to find its box and again to draw it cost
// a quarter more than the clip.
const QRectF kUnknownInk(-1e9, -1e9, 2e9, 2e9);

// The ink box of a line about its origin, as text layout gives it (each glyph's box at its
// advance; the box reaches the origin's column and baseline at least), from the kept boxes and
// advances of its characters; a line with other characters has kUnknownInk.
QRectF LineInk(FontEntry& entry, std::string_view text, LazyLine& line) {
    double x = 0, left = 0, top = 0, right = 0, bottom = 0;
    bool first = true;
    for (size_t i = 0, n = 0; i < text.size(); i += n) {
        const char32_t c = NextChar(text, i, n);
        if (!DrawnAlone(c))
            return kUnknownInk;
        const QRectF& ink = CharInk(entry, c);
        left = first ? x + ink.left() : std::min(left, x + ink.left());
        top = first ? ink.top() : std::min(top, ink.top());
        right = std::max(right, x + ink.right());
        bottom = std::max(bottom, ink.bottom());
        first = false;
        x += KeptAdvance(entry, c);
    }
    if (first)
        return entry.metrics.boundingRect(line());
    return QRectF(left, top, right - left, bottom - top);
}

// Latin letters with accents, which text layout places at their advances among the characters
// drawn alone though it may draw them in another item.
bool PlacedAtItsAdvance(char32_t c) {
    return c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7;
}

// The part of a line at x whose glyphs can reach the columns left to right, and the advance of
// what it leaves out before it (shift): a 64 MB text in a box of a few centimetres is shaped,
// inked and recorded for the characters that show, not for all of them. A character is cut
// at the left only where every character up to it is placed at its advance (DrawnAlone,
// PlacedAtItsAdvance), so
// the part places its glyphs where the whole line does; a margin of two cells on either side keeps
// ink that reaches past a glyph's advance. Past the first character of another kind the part ends
// where the advances of the characters alone reach twice as far (shaping joins, reorders and
// kerns them), never inside a cluster. The part is at most allowance bytes, the first of what it
// would be (cut tells whether that cut it).
std::string_view ShownPart(FontEntry& entry, std::string_view text, double left, double right, int x,
                           size_t allowance, double& shift, bool& cut) {
    shift = 0;
    cut = false;
    size_t start = 0, end = text.size();
    if (text.size() > kLongLineBytes) {
        const double margin = 2.0 * std::max(entry.cell.Height, entry.font.pixelSize());
        const double from = left - x - margin;
        const double to = right - x + margin;
        const double far = to + std::max(to, 0.0) + margin;
        double advance = 0;
        bool alone = true;
        for (size_t i = 0, n = 0; i < text.size(); i += n) {
            const char32_t c = NextChar(text, i, n);
            alone = alone && (DrawnAlone(c) || PlacedAtItsAdvance(c));
            if (alone ? advance > to : advance > far && !ContinuesCluster(c)) {
                end = i;
                break;
            }
            // What the allowance cannot take is not looked at.
            if (i - start > allowance + 256)
                break;
            advance += KeptAdvance(entry, c);
            if (alone && advance < from) {
                start = i + n;
                shift = advance;
            }
        }
    }
    if (end - start > allowance) {
        end = ClusterCut(text, start, start + allowance);
        cut = true;
    }
    return text.substr(start, end - start);
}

// How text is rasterised on a painter. Printers and PDF take the font as it is made for every
// device. A screen (a window, an image, a recorded page that the preview plays back) shows the
// font's bitmaps where they fit pixel for pixel, that is at a strike's size on an unscaled page,
// and smoothed outlines at other sizes. A scaled page (the preview at any zoom but 100 %) is drawn
// as a PDF viewer draws it (see DrawScaled). Glyph places, and so measurement and line breaks, do
// not depend on this choice.
enum class TextRaster { AsMade, Screen, Scaled };

// Past these shown sizes glyphs are drawn as the painter scales them: below a pixel there is
// nothing to hint, and large ones are outlines either way.
constexpr double kScaledMinPixels = 1, kScaledMaxPixels = 1024;

TextRaster RasterFor(QPainter& painter, const FontEntry& entry, double& scale) {
    scale = 1;
    const QPaintEngine* engine = painter.paintEngine();
    if (engine && engine->type() == QPaintEngine::Pdf)
        return TextRaster::AsMade;
    const QPaintDevice* device = painter.device();
    if (device && device->devType() == QInternal::Printer)
        return TextRaster::AsMade;
    const QTransform t = painter.combinedTransform();
    if (t.type() == QTransform::TxScale && t.m11() > 0 && t.m11() != 1 && t.m11() == t.m22()) {
        const double shown = entry.font.pixelSize() * t.m11();
        if (shown >= kScaledMinPixels && shown <= kScaledMaxPixels) {
            scale = t.m11();
            return TextRaster::Scaled;
        }
    }
    return TextRaster::Screen;
}

// The font a screen shows text in at 100 %.
const QFont& ScreenFont(const FontEntry& entry, QPainter& painter) {
    const QPaintDevice* device = painter.device();
    const bool unscaled = painter.combinedTransform().type() <= QTransform::TxTranslate &&
                          (!device || device->devicePixelRatioF() == 1.0);
    return entry.strike && unscaled ? entry.font : entry.smooth;
}

// Below this shown size text on a scaled page is drawn as a PDF viewer rasterises it (see
// DrawScaled); from it on, hinted.
constexpr double kHintedFromPixels = 12;

// A place exactly on a quarter pixel takes the quarter before it, as in the PDF the report writes,
// whose unit is a hair short of a quarter millimetre (its scale is written to 9 digits): at 50 %
// a glyph at a whole or half pixel is drawn a quarter before it there. In quarter pixels.
constexpr double kHairBelow = 1.0 / 256;

// The font of a glyph run of the 100 % layout as a scaled page shows it: the same font file at the
// shown pixel size, smoothed; hinted from kHintedFromPixels on, below it unhinted outlines as a
// PDF viewer renders them. Kept per entry for the sizes last shown.
QRawFont ShownFont(FontEntry& entry, const QRawFont& raw, double pixels, RunBudget* budget) {
    // Glyphs of no font file (a script no installed font has, drawn as boxes) come from a font
    // without tables or a family to look up: that font at the shown size, or none.
    if (!raw.isValid() || raw.fontTable("head").isEmpty()) {
        QRawFont same = raw;
        same.setPixelSize(pixels);
        return same;
    }
    if (budget) // the font of the family shown at this size: a font of its own for the run
        budget->UseFont((uint64_t(1) << 63) ^ (entry.budgetKey * 1000003u) ^
                        std::hash<std::string>()(raw.familyName().toStdString()) ^
                        uint64_t(std::llround(pixels * 64)));
    for (const FontEntry::ShownRaw& kept : entry.shown)
        if (kept.pixels == pixels && kept.raw == raw)
            return kept.shown;
    const bool hinted = pixels >= kHintedFromPixels;
    QFont f;
    f.setFamilies({raw.familyName()});
    f.setWeight(QFont::Weight(raw.weight()));
    f.setStyle(raw.style());
    f.setPixelSize(std::max(1, int(std::lround(pixels))));
    f.setHintingPreference(hinted ? QFont::PreferFullHinting : QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::StyleStrategy(QFont::NoSubpixelAntialias | QFont::NoFontMerging));
    QRawFont shown = QRawFont::fromFont(f);
    // Glyph indexes belong to the font file: another file found for the name keeps the original
    // (unhinted).
    if (!shown.isValid() || shown.fontTable("head") != raw.fontTable("head"))
        shown = raw;
    if (shown.pixelSize() != pixels)
        shown.setPixelSize(pixels);
    if (entry.shown.size() >= 16)
        entry.shown.clear();
    entry.shown.push_back({raw, pixels, shown});
    return shown;
}

// Bold asked of a face without a bold of its own is drawn alike on every device: the glyphs in
// the face's regular weight, each stroke thickened by this share of the em (see DrawEmboldened),
// advances as they are. Left to Qt and the system, a screen thickens them below 64 pixels only and
// a PDF repeats them half an underline over, which does not read as bold.
constexpr double kEmboldenPerEm = 1.0 / 24;

// Whether the face of a glyph run lacks the bold its entry asks for; if so, regular is the same
// font file in its regular weight at the run's size. A face whose regular weight cannot be had from
// the same file is left to Qt.
bool LacksBold(FontEntry& entry, const QRawFont& raw, QRawFont& regular) {
    for (const FontEntry::BoldFace& face : entry.boldFaces)
        if (face.raw == raw) {
            regular = face.regular;
            return face.lacks;
        }
    FontEntry::BoldFace face{raw, false, QRawFont()};
    const QByteArray os2 = raw.isValid() ? raw.fontTable("OS/2") : QByteArray();
    if (entry.font.bold() && os2.size() >= 6 && static_cast<uint16_t>(ReadS16(os2, 4)) < 600) {
        QFont f;
        f.setFamilies({raw.familyName()});
        f.setStyle(raw.style());
        f.setWeight(QFont::Normal);
        f.setPixelSize(std::max(1, int(std::lround(raw.pixelSize()))));
        f.setHintingPreference(QFont::PreferNoHinting);
        f.setStyleStrategy(QFont::StyleStrategy(QFont::NoSubpixelAntialias | QFont::NoFontMerging));
        face.regular = QRawFont::fromFont(f);
        face.lacks = face.regular.isValid() && face.regular.fontTable("head") == raw.fontTable("head");
        if (face.lacks)
            face.regular.setPixelSize(raw.pixelSize());
    }
    if (entry.boldFaces.size() >= 16)
        entry.boldFaces.clear();
    entry.boldFaces.push_back(face);
    regular = face.regular;
    return face.lacks;
}

// A glyph run in a regular face drawn bold on a screen (see kEmboldenPerEm): drawn again at the
// corners of a square as wide as the thickening, about its place, so each stroke grows by that
// much across and down and stays centred; the copies come from the glyph cache as any text does.
// They carry no underline or strike-out.
void DrawEmboldened(QPainter& painter, QPointF at, const QGlyphRun& run) {
    painter.drawGlyphRun(at, run);
    QGlyphRun copy = run;
    copy.setFlags(run.flags() & ~(QGlyphRun::Underline | QGlyphRun::Overline | QGlyphRun::StrikeOut));
    const double half = run.rawFont().pixelSize() * kEmboldenPerEm / 2;
    // A screen sets a glyph's baseline on the nearest whole pixel, a PDF viewer on the whole pixel
    // at or above it: copies less than half a pixel above and below would fall on the line itself
    // on a screen alone. There they are set where a PDF viewer sets them.
    const QTransform t = painter.combinedTransform();
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* device = painter.device();
    const bool screen = engine && engine->type() != QPaintEngine::Pdf && device &&
                        device->devType() != QInternal::Printer && t.type() <= QTransform::TxScale &&
                        t.m22() > 0 && !run.positions().isEmpty();
    const double line = screen ? t.map(at + run.positions().front()).y() : 0;
    for (const QPointF corner :
         {QPointF(-half, -half), QPointF(half, -half), QPointF(-half, half), QPointF(half, half)}) {
        QPointF place = at + corner;
        if (screen)
            place.ry() +=
                (std::floor(line + corner.y() * t.m22() + kHairBelow) - line - corner.y() * t.m22()) /
                t.m22();
        painter.drawGlyphRun(place, copy);
    }
}

// How wide the outlines of glyphs drawn bold on a PDF page are stroked, in parts of the em: a
// stroke's round joins fill what the copies on a screen leave open at corners, so a stroke a
// little narrower than their thickening inks as much as they do (within 11 % of a screen's ink,
// at 100 % and as the preview shows it at 50 %, from 20 to 72 pixels).
constexpr double kOutlinePerEm = 1.0 / 26;

// A glyph run in a regular face drawn bold on a PDF page or a printer (see kEmboldenPerEm): the
// text written once, so that a reader of the file reads it once, and its glyphs' outlines
// stroked as wide as the thickening over it, which grows each stroke as the copies on a screen
// do. Copies of the text there would be read as often as they are drawn, and Qt's own bold for
// such a face thickens by a 41st of the em across only, which prints barely heavier.
void DrawOutlined(QPainter& painter, QPointF at, const QGlyphRun& run) {
    painter.drawGlyphRun(at, run);
    const QRawFont raw = run.rawFont();
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> places = run.positions();
    QPainterPath outlines;
    for (qsizetype i = 0; i < glyphs.size() && i < places.size(); ++i)
        outlines.addPath(raw.pathForGlyph(glyphs[i]).translated(at + places[i]));
    painter.strokePath(outlines, QPen(painter.pen().brush(), raw.pixelSize() * kOutlinePerEm, Qt::SolidLine,
                                      Qt::RoundCap, Qt::RoundJoin));
}

// A glyph run of a text's layout: emboldened where its face lacks the bold asked for.
void DrawRun(QPainter& painter, FontEntry& entry, QPointF at, QGlyphRun run) {
    QRawFont regular;
    if (!entry.font.bold() || !LacksBold(entry, run.rawFont(), regular)) {
        painter.drawGlyphRun(at, run);
        return;
    }
    run.setRawFont(regular);
    double scale = 1;
    if (RasterFor(painter, entry, scale) == TextRaster::AsMade)
        DrawOutlined(painter, at, run);
    else
        DrawEmboldened(painter, at, run);
}

// Whether a text holds a character written from right to left: its glyphs' order on the line then
// differs from the characters' order.
bool HasRightToLeft(const QString& text) {
    for (const QChar c : text)
        switch (c.direction()) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
            return true;
        default:
            break;
        }
    return false;
}

// What of a line at 100 % can show on the device within the painter's clip, as the range of x
// from the line's origin, with a margin of two line heights either side for glyphs that reach
// past their advance. at is the origin on the device, scale the page's.
std::pair<double, double> ShownSpan(QPainter& painter, QPointF at, double scale, double lineHeight) {
    QRectF area(-1e7, -1e7, 2e7, 2e7);
    if (const QPaintDevice* device = painter.device())
        area &= QRectF(0, 0, device->width(), device->height());
    if (painter.hasClipping())
        area &= painter.combinedTransform().mapRect(painter.clipBoundingRect());
    return {(area.left() - at.x()) / scale - 2 * lineHeight,
            (area.right() - at.x()) / scale + 2 * lineHeight};
}

// Glyph runs of a line, runs of one font and kind next to each other joined into one as text
// layout joins them, in one pass: text layout's own list copies all the runs of a font joined so far
// for each one it joins, which grows with the square of their number (a run for each zero-width
// space, for each change of direction).
QList<QGlyphRun> JoinedRuns(const QList<QGlyphRun>& runs) {
    QList<QGlyphRun> joined;
    QList<quint32> indexes;
    QList<QPointF> positions;
    QRectF bounds;
    const auto close = [&] {
        if (joined.isEmpty())
            return;
        joined.back().setGlyphIndexes(indexes);
        joined.back().setPositions(positions);
        joined.back().setBoundingRect(bounds);
    };
    for (const QGlyphRun& run : runs) {
        if (joined.isEmpty() || run.rawFont() != joined.back().rawFont() ||
            run.flags() != joined.back().flags()) {
            close();
            joined.append(run);
            indexes = run.glyphIndexes();
            positions = run.positions();
            bounds = run.boundingRect();
            continue;
        }
        indexes += run.glyphIndexes();
        positions += run.positions();
        bounds = bounds.united(run.boundingRect());
    }
    close();
    return joined;
}

// The glyph runs of a laid-out line that can lie in span, taken from the line (see JoinedRuns). A
// line far wider than its box (a long text in a narrow field) is asked only for the characters in
// span; a line with right-to-left text, whose order on the line is not its characters' order, for
// all of them (it is no longer than the canvas shapes at once).
QList<QGlyphRun> ShownRuns(const QTextLayout& layout, const QTextLine& line, std::pair<double, double> span) {
    const int whole = static_cast<int>(layout.text().size());
    const auto [left, right] = span;
    if (whole < 64 || (left <= 0 && right >= line.naturalTextWidth()) || HasRightToLeft(layout.text()))
        return JoinedRuns(line.glyphRuns());
    const int from = std::max(0, line.xToCursor(std::max(0.0, left)) - 1);
    const int to = std::min(whole, line.xToCursor(std::max(0.0, right)) + 1);
    return JoinedRuns(line.glyphRuns(from, std::max(0, to - from)));
}

// Text on a scaled page, drawn as a PDF viewer draws it: each glyph where the 100 % layout puts
// it, its place scaled to the device, and rendered at the pixel size it is shown. Drawing the
// text at 100 % and reducing it thickens strokes into each other; letting the painter scale the
// outlines leaves them unhinted at any size and smudged across pixels. From kHintedFromPixels on,
// glyphs are hinted and sit on a baseline at a whole pixel, as hinting expects. Below it they are
// drawn as a PDF viewer rasterises them: the unhinted outline at the whole pixel size nearest the
// shown one, scaled to it, its origin at the quarter pixel across and the whole pixel down at or
// before its place, its coverage as rendered. Hinting a glyph of a few pixels, or raising its
// coverage, closes its counters (a 9 reads as an 8).
void DrawScaled(QPainter& painter, FontEntry& entry, QPointF origin, LazyLine& line, const QColor& color,
                double scale, RunBudget* budget) {
    const QTextLayout& layout = line.Layout();
    const QTextLine& one = line.Line();
    if (!one.isValid())
        return;
    const QPointF at = painter.combinedTransform().map(origin);
    QList<QGlyphRun> runs = ShownRuns(layout, one, ShownSpan(painter, at, scale, entry.metrics.height()));
    // How much each run's glyphs are scaled by the painter from the size they are rendered at.
    std::vector<double> stretch(size_t(runs.size()), 1.0);
    std::vector<bool> embolden(size_t(runs.size()), false);
    QRectF ink;
    for (qsizetype i = 0; i < runs.size(); ++i) {
        QGlyphRun& run = runs[i];
        QRawFont raw = run.rawFont();
        QRawFont regular;
        if (entry.font.bold() && LacksBold(entry, raw, regular)) {
            embolden[size_t(i)] = true;
            raw = regular;
        }
        const double pixels = raw.pixelSize() * scale;
        const bool hinted = pixels >= kHintedFromPixels;
        const double rendered = hinted ? pixels : std::max(1.0, std::round(pixels));
        const double k = stretch[size_t(i)] = pixels / rendered;
        QList<QPointF> places = run.positions();
        for (QPointF& p : places) {
            const double x = at.x() + p.x() * scale, down = (p.y() - one.ascent()) * scale;
            p = hinted ? QPointF(x, std::round(at.y()) + std::round(down))
                       : QPointF(std::floor(x * 4 - kHairBelow) / 4 / k,
                                 std::floor(at.y() + down - kHairBelow / 4) / k);
        }
        run.setRawFont(ShownFont(entry, raw, rendered, budget));
        run.setPositions(places);
        run.setBoundingRect(QRectF()); // the layout's, at 100 %: computed again from the glyphs
        ink = ink.united(QTransform::fromScale(k, k).mapRect(run.boundingRect()));
    }
    // Text far off any device is not drawn: the rasteriser's fixed point takes no such places.
    if (!QRectF(-1e7, -1e7, 2e7, 2e7).contains(ink))
        return;
    painter.setPen(color);
    for (qsizetype i = 0; i < runs.size(); ++i) {
        // The caller's save and restore bring the transform back.
        painter.setTransform(QTransform::fromScale(stretch[size_t(i)], stretch[size_t(i)]));
        if (embolden[size_t(i)])
            DrawEmboldened(painter, QPointF(0, 0), runs[i]);
        else
            painter.drawGlyphRun(QPointF(0, 0), runs[i]);
    }
}

// Whether text layout draws text as one item, as drawing it as text does: every character one
// glyph at its advance (see DrawnAlone), Latin letters not mixed with other scripts, and no
// blank at the end, which a line of text layout leaves undrawn.
struct OneItemScan {
    bool latin = false, other = false;
    char32_t last = 0;
    // Takes the next character; false when it rules the text out.
    bool Add(char32_t c) {
        if (!DrawnAlone(c))
            return false;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xFF21 && c <= 0xFF3A) ||
            (c >= 0xFF41 && c <= 0xFF5A))
            latin = true;
        else if (c >= 0x80)
            other = true;
        last = c;
        return true;
    }
    bool OneItem() const { return last != 0 && !(latin && other) && last != ' ' && last != 0x3000; }
};

bool OneItem(std::string_view text) {
    OneItemScan scan;
    for (size_t i = 0, n = 0; i < text.size(); i += n)
        if (!scan.Add(NextChar(text, i, n)))
            return false;
    return scan.OneItem();
}

// The glyph of one character drawn alone in the painter's font, shaped once.
const FontEntry::KeptGlyph& GlyphOf(QPainter& painter, FontEntry& entry, char32_t c) {
    FontEntry::KeptGlyph* glyph;
    if (c < 128) {
        glyph = &entry.asciiGlyphs[c];
        if (entry.asciiGlyphKnown[c])
            return *glyph;
        entry.asciiGlyphKnown[c] = true;
    } else {
        auto it = entry.otherGlyphs.find(c);
        if (it != entry.otherGlyphs.end())
            return it->second;
        if (entry.otherGlyphs.size() > 65536)
            entry.otherGlyphs.clear();
        glyph = &entry.otherGlyphs[c];
    }
    const char32_t drawn = DrawnChar(entry.font, c);
    QTextLayout layout(QString::fromUcs4(&drawn, 1), painter.font());
    layout.beginLayout();
    const QTextLine one = layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (!one.isValid() || runs.size() != 1 || runs.front().glyphIndexes().size() != 1 ||
        runs.front().positions().front() != QPointF(0, one.ascent()))
        return *glyph;
    const QRawFont raw = runs.front().rawFont();
    auto known = std::find(entry.rawFonts.begin(), entry.rawFonts.end(), raw);
    if (known == entry.rawFonts.end()) {
        if (entry.rawFonts.size() >= 64)
            return *glyph;
        known = entry.rawFonts.insert(entry.rawFonts.end(), raw);
        entry.composedRuns.emplace_back().setRawFont(raw);
    }
    glyph->index = runs.front().glyphIndexes().front();
    glyph->advance = one.horizontalAdvance();
    glyph->ascent = one.ascent();
    glyph->font = int(known - entry.rawFonts.begin());
    return *glyph;
}

// Whether two glyph runs draw the same glyphs of the same font at the same places.
bool SameRun(const QGlyphRun& a, const QGlyphRun& b) {
    return a.rawFont() == b.rawFont() && a.glyphIndexes() == b.glyphIndexes() &&
           a.positions() == b.positions() && a.flags() == b.flags();
}

// A text met for the first time on a PDF page, drawn from the glyphs of its characters where
// its layout is one run of them (see OneItem): the glyphs of one font at the sums of their
// advances, the line's ascent theirs. The first texts composed for a font are compared with
// their layout, and any difference leaves the font's texts to be shaped.
bool DrawComposed(QPainter& painter, FontEntry& entry, QPointF origin, std::string_view text,
                  LazyLine& line) {
    if (entry.composeOff)
        return false;
    entry.composedIndexes.clear();
    entry.composedPositions.clear();
    OneItemScan scan;
    int font = -1;
    double x = 0, ascent = 0;
    for (size_t i = 0, n = 0; i < text.size(); i += n) {
        const char32_t c = NextChar(text, i, n);
        if (!scan.Add(c))
            return false;
        const FontEntry::KeptGlyph& g = GlyphOf(painter, entry, c);
        if (g.font < 0 || (font >= 0 && (g.font != font || g.ascent != ascent)))
            return false;
        font = g.font;
        ascent = g.ascent;
        entry.composedIndexes.push_back(g.index);
        entry.composedPositions.emplace_back(x, ascent);
        x += g.advance;
    }
    if (!scan.OneItem())
        return false;
    QGlyphRun& run = entry.composedRuns[size_t(font)];
    run.setRawData(entry.composedIndexes.data(), entry.composedPositions.data(),
                   int(entry.composedIndexes.size()));
    if (entry.composedChecks < 64) {
        ++entry.composedChecks;
        const QTextLine& one = line.Line();
        const QList<QGlyphRun> runs = line.Layout().glyphRuns();
        if (!one.isValid() || one.ascent() != ascent || runs.size() != 1 || !SameRun(runs.front(), run)) {
            entry.composeOff = true;
            return false;
        }
    }
    painter.drawGlyphRun(origin - QPointF(0, ascent), run);
    return true;
}

// A text on a PDF page from its kept glyph run where that writes exactly what drawing it as
// text writes (the same glyphs of the same font at the same places, in one text object); false
// when the caller draws it as text. The painter holds the entry's font and the text's pen.
// Drops the kept runs of a font, giving their bytes back to the budget that counted them.
void DropKeptRuns(FontEntry& entry, RunBudget* budget) {
    entry.kept.clear();
    if (budget)
        budget->Release(entry.keptBytes);
    entry.keptBytes = 0;
}

// The bytes a kept run of text holds: its glyph indexes and places, and the text naming it.
int64_t KeptRunBytes(const std::string& text, const QGlyphRun& run) {
    return int64_t(text.size()) +
           int64_t(run.glyphIndexes().size()) * int64_t(sizeof(quint32) + sizeof(QPointF)) +
           int64_t(sizeof(FontEntry::KeptRun)) + 64;
}

bool DrawKept(QPainter& painter, FontEntry& entry, QPointF origin, const std::string& text, LazyLine& line,
              RunBudget* budget) {
    const QPaintDevice* device = painter.device();
    const int dpi = device ? device->logicalDpiY() : 0;
    if (entry.keptDpi != dpi) {
        DropKeptRuns(entry, budget);
        entry.seen.fill(0);
        entry.keptDpi = dpi;
        entry.asciiGlyphKnown.fill(false);
        entry.otherGlyphs.clear();
        entry.rawFonts.clear();
        entry.composedRuns.clear();
        entry.composedChecks = 0;
        entry.composeOff = false;
    }
    if (DrawComposed(painter, entry, origin, text, line))
        return true;
    auto it = entry.kept.find(text);
    if (it == entry.kept.end()) {
        // Kept from the second drawing on.
        const size_t hash = std::hash<std::string_view>()(text) | 1;
        size_t& slot = entry.seen[hash % entry.seen.size()];
        if (slot != hash) {
            slot = hash;
            return false;
        }
        if (entry.kept.size() >= 4096)
            DropKeptRuns(entry, budget);
        FontEntry::KeptRun kept;
        if (OneItem(text)) {
            const QTextLine& one = line.Line();
            const QList<QGlyphRun> runs = line.Layout().glyphRuns();
            if (one.isValid() && runs.size() == 1 && runs.front().glyphIndexes().size() == line().size()) {
                kept.run = runs.front();
                kept.ascent = one.ascent();
            }
        }
        // The run's memory budget counts what is kept for it; a run that would pass it draws
        // the text as text rather than keep it.
        const int64_t bytes = KeptRunBytes(text, kept.run);
        if (budget && !budget->KeepIfRoom(bytes))
            return false;
        entry.keptBytes += bytes;
        it = entry.kept.emplace(text, std::move(kept)).first;
    }
    if (it->second.run.isEmpty())
        return false;
    painter.drawGlyphRun(origin - QPointF(0, it->second.ascent), it->second.run);
    return true;
}

// Bold text on a screen, printer or PDF page whose glyphs come from a face without a bold of its
// own, drawn run by run (see DrawRun) where the text's layout puts them; false, drawing nothing,
// where every glyph's face has its own bold. The painter holds the font and the text's pen.
bool DrawBold(QPainter& painter, FontEntry& entry, QPointF origin, std::string_view text, LazyLine& line) {
    if (entry.primaryBold < 0) {
        QRawFont regular;
        entry.primaryBold = !LacksBold(entry, QRawFont::fromFont(entry.font), regular);
    }
    // The mapped faces with a bold of their own have every ASCII character.
    if (entry.primaryBold && std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; }))
        return false;
    const QTextLayout& layout = line.Layout();
    const QTextLine& one = line.Line();
    if (!one.isValid())
        return false;
    const QTransform t = painter.combinedTransform();
    const bool scaled = t.type() <= QTransform::TxScale && t.m11() > 0;
    QList<QGlyphRun> runs =
        scaled ? ShownRuns(layout, one, ShownSpan(painter, t.map(origin), t.m11(), entry.metrics.height()))
               : JoinedRuns(one.glyphRuns());
    // Text layout gives a line's runs in no fixed order; a PDF page lists its fonts in the order
    // they are first drawn, so they are drawn from left to right.
    const auto left = [](const QGlyphRun& run) {
        return run.positions().isEmpty() ? -1e300 : run.positions().front().x();
    };
    std::stable_sort(runs.begin(), runs.end(),
                     [&](const QGlyphRun& a, const QGlyphRun& b) { return left(a) < left(b); });
    QRawFont regular;
    if (std::none_of(runs.begin(), runs.end(),
                     [&](const QGlyphRun& run) { return LacksBold(entry, run.rawFont(), regular); }))
        return false;
    for (const QGlyphRun& run : runs)
        DrawRun(painter, entry, origin - QPointF(0, one.ascent()), run);
    return true;
}

} // namespace

int Canvas::TextWidth(std::string_view text) {
    return MeasureTextWidth(font_, text, budget_);
}

int Canvas::TextHeight(const std::string&) {
    return MeasureFont(font_, budget_).Height;
}

TPoint Canvas::TextExtent(const std::string& text) {
    return TPoint(TextWidth(text), TextHeight(text));
}

namespace {

// Charges what a shaper's work costs for a text to a run's budget before it runs, by the classes
// of its characters (see ShapingSteps). The memory the shaper holds while it works, to keep in the
// budget until the text is drawn.
int64_t ChargeShaping(RunBudget* budget, std::string_view text) {
    int64_t held = 0;
    if (budget && !text.empty()) {
        budget->SpendOrStop(ShapingSteps(text));
        held = int64_t(text.size()) * RunBudget::ShapingBytesPerByte;
    }
    ++State().shapedTexts;
    State().shapedBytes += text.size();
    return held;
}

} // namespace

uint64_t ShapedBytes() noexcept {
    return State().shapedBytes;
}

uint64_t ShapedTexts() noexcept {
    return State().shapedTexts;
}

namespace {

// Characters no font draws anything for by design: controls, format characters (joiners,
// direction marks, tags), separators and variation selectors.
bool DrawsNothing(char32_t c) {
    if (c < 0x20 || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF))
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

} // namespace

namespace CanvasInternal {

namespace {

// Whether a face draws colour bitmaps (its glyphs are pictures in a CBDT or sbix table, found by
// their locator tables), asked once a process for each face.
bool ColourFace(const QRawFont& raw) {
    auto [at, added] =
        State().colourFaces.try_emplace({raw.familyName(), int(raw.style()) << 16 | raw.weight()});
    if (added)
        at->second = !raw.fontTable("CBLC").isEmpty() || !raw.fontTable("sbix").isEmpty();
    return at->second;
}

} // namespace

FontReach ReachOf(const QFont& font, char32_t c) {
    if (c > 0x10FFFF)
        return FontReach::None;
    // The basic plane's table is made with the first character, the other planes' with the first
    // character past it.
    std::vector<uint8_t>& known = c < 0x10000 ? State().drawable : State().drawableAbove;
    const size_t at = c < 0x10000 ? c : c - 0x10000;
    if (known.empty())
        known.assign(c < 0x10000 ? 0x10000 : 0x100000, 0);
    if (known[at])
        return FontReach(known[at]);
    // Shaped alone in the font, whose fallback reaches every installed font: a character no face
    // has comes out as the missing glyph.
    QTextLayout layout(QString::fromUcs4(&c, 1), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    bool found = !runs.isEmpty(), colour = false;
    for (const QGlyphRun& run : runs) {
        for (const quint32 glyph : run.glyphIndexes())
            found = found && glyph != 0;
        colour = colour || ColourFace(run.rawFont());
    }
    const FontReach reach = !found ? FontReach::None : colour ? FontReach::ColourOnly : FontReach::Outline;
    known[at] = uint8_t(reach);
    return reach;
}

char32_t DrawnChar(const QFont& font, char32_t c) {
    // A joiner or a variation selector a colour face maps draws nothing in any face.
    if (c < 0x80 || DrawsNothing(c) || ReachOf(font, c) != FontReach::ColourOnly)
        return c;
    return c < 0x10000 ? 0xFFFF : 0x10FFFF; // noncharacters: no font maps them
}

QString DrawnText(const QFont& font, std::string_view text) {
    QString made = QString::fromUtf8(text.data(), qsizetype(text.size()));
    for (qsizetype i = 0; i < made.size(); ++i) {
        const char16_t unit = made.at(i).unicode();
        if (unit < 0x80)
            continue;
        const bool pair =
            QChar::isHighSurrogate(unit) && i + 1 < made.size() && made.at(i + 1).isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(unit, made.at(i + 1).unicode()) : unit;
        const char32_t drawn = DrawnChar(font, c);
        if (drawn != c) {
            if (pair) {
                made[i] = QChar(QChar::highSurrogate(drawn));
                made[i + 1] = QChar(QChar::lowSurrogate(drawn));
            } else {
                made[i] = QChar(char16_t(drawn));
            }
        }
        i += pair ? 1 : 0;
    }
    return made;
}

} // namespace CanvasInternal

void Canvas::NoteMissingCharacters(std::string_view text, const QFont& font) {
    // Characters no face has, and those only a face of colour bitmaps has (see DrawnChar).
    std::u32string missing, colour;
    for (size_t i = 0, n = 0; i < text.size(); i += n) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            n = 1;
            continue;
        }
        const char32_t c = NextChar(text, i, n);
        if (DrawsNothing(c))
            continue;
        const FontReach reach = ReachOf(font, c);
        std::u32string* list = reach == FontReach::None         ? &missing
                               : reach == FontReach::ColourOnly ? &colour
                                                                : nullptr;
        if (list && list->find(c) == std::u32string::npos)
            *list += c;
    }
    if ((missing.empty() && colour.empty()) || !FirstNote(RunBudget::CharactersMissing))
        return;
    // Named as they are and by their code points: the message's own font may lack them too.
    const auto names = [](const std::u32string& chars) {
        std::string named;
        for (size_t i = 0; i < chars.size() && i < 16; ++i) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", unsigned(chars[i]));
            std::string one;
            LegacyText::AppendUtf8(one, chars[i]);
            named += (i > 0 ? "、“" : "“") + one + "”（" + code + "）";
        }
        if (chars.size() > 16)
            named += "等" + std::to_string(chars.size()) + "个字符";
        return named;
    };
    std::string message;
    if (!missing.empty())
        message = "已安装的字体中都没有字符" + names(missing) + "，这些字符没有画出";
    if (!colour.empty())
        message += (message.empty() ? "" : "；") + std::string("只有彩色位图字体有字符") + names(colour) +
                   "（它的字形不能放进PDF文件），这些字符没有画出";
    NVError(message, "Canvas", __LINE__);
}

void Canvas::NoteShapingCut() {
    if (!FirstNote(RunBudget::ShapingCut))
        return;
    NVError("控件的文字超过了一次绘制" + std::to_string(QVLimits::MaxShapedBytes) +
                "字节的上限，只画出了前面的部分",
            "Canvas", __LINE__);
}

void Canvas::TextRect(const TRect& clip, int x, int y, std::string_view whole) {
    if (!painter_)
        return;
    QRect clipRect = ToQRect(clip);
    const std::shared_ptr<FontEntry> kept = EntryFor(font_, budget_);
    FontEntry& entry = *kept;
    double shift = 0;
    const double left = std::max<double>(clipRect.left(), std::min(shownArea_.Left, shownArea_.Right));
    const double right = std::min(double(clipRect.left()) + clipRect.width(),
                                  double(std::max(shownArea_.Left, shownArea_.Right)));
    // A line of a long text is drawn from the part that can show, never copied whole, and no more
    // of the control's text is shaped than the limit allows.
    bool cut = false;
    const std::string text(
        ShownPart(entry, whole, left, right, x, size_t(QVLimits::MaxShapedBytes - shaped_), shift, cut));
    shaped_ += int64_t(text.size());
    if (cut)
        NoteShapingCut();
    const KeptWhileDrawn shaping(budget_, ChargeShaping(budget_, text));
    NoteMissingCharacters(text, entry.font);
    // The baseline sits at the reference ascent below the top of the cell.
    const QPointF origin(x + shift, int64_t(y) + entry.cell.Ascent);
    double scale = 1;
    const TextRaster raster = RasterFor(*painter_, entry, scale);
    const QFont& font = raster == TextRaster::Screen ? ScreenFont(entry, *painter_) : entry.font;
    LazyLine line(text, font, painter_->layoutDirection());
    // Text whose every pixel is known to lie inside the rectangle is drawn without clipping: the
    // clip would change nothing, and a clip per line adds to what a PDF page holds and the time to
    // write it (less than shaping a line a second time to know its ink would take).
    QRectF ink = LineInk(entry, text, line).translated(origin);
    if (font_.Style & (fsUnderline | fsStrikeOut)) {
        // The lines run the whole advance, trailing blanks included.
        const QFontMetricsF& m = entry.metrics;
        double advance = 0;
        for (size_t i = 0, n = 0; i < text.size(); i += n)
            advance += KeptAdvance(entry, NextChar(text, i, n));
        ink = ink.united(
            QRectF(origin.x(), origin.y() - m.ascent(), advance, m.ascent() + m.descent() + m.lineWidth()));
    }
    if (font_.Style & fsBold) {
        // Glyphs emboldened here reach past their outlines (see DrawEmboldened).
        const double reach = entry.font.pixelSize() * kEmboldenPerEm / 2;
        ink.adjust(-reach, -reach, reach, reach);
    }
    const bool clipped = !QRectF(clipRect).contains(ink);
    // The painter's state is saved only where this text changes more than its font and pen: a
    // font set again for every text is looked up again by the painter.
    const bool ownState = clipped || raster == TextRaster::Scaled ||
                          painter_->compositionMode() != QPainter::CompositionMode_SourceOver;
    // Restored however the text ends: a font the run's budget cannot pay for raises its message.
    struct Restore {
        QPainter* painter;
        ~Restore() {
            if (painter)
                painter->restore();
        }
    } restore{ownState ? painter_ : nullptr};
    if (ownState) {
        painter_->save();
        painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (clipped)
            painter_->setClipRect(clipRect, Qt::IntersectClip);
    }
    if (brushStyle_ != bsClear)
        painter_->fillRect(clipRect, MakeQColor(brushColor_));
    const QColor color = MakeQColor(font_.Color);
    if (raster == TextRaster::Scaled) {
        DrawScaled(*painter_, entry, origin, line, color, scale, budget_);
    } else {
        if (!(painter_->font() == font))
            painter_->setFont(font);
        if (!textPen_ || textPen_->color() != color)
            textPen_ = std::make_unique<QPen>(color);
        painter_->setPen(*textPen_);
        const bool pdf = raster == TextRaster::AsMade && painter_->paintEngine() &&
                         painter_->paintEngine()->type() == QPaintEngine::Pdf;
        const bool drawnBold = (font_.Style & fsBold) && DrawBold(*painter_, entry, origin, text, line);
        if (!drawnBold && (!pdf || (font_.Style & (fsUnderline | fsStrikeOut)) ||
                           !DrawKept(*painter_, entry, origin, text, line, budget_))) {
            // A strike's bitmaps may reach a little past the outlines' ink.
            const double margin = 2 + entry.metrics.height() / 4;
            DrawTextIn(*painter_, ink.adjusted(-margin, -margin, margin, margin),
                       [&](QPainter& p) { p.drawText(origin, line()); });
        }
    }
}
