// The drawing surface of report objects: a small canvas over QPainter in logical units of a
// quarter millimetre, with the pen, brush and font state that the report objects expect
// (stored colours 0x00BBGGRR, six pen styles, hatch brushes, fonts from font text), text
// measured with one reference metric, check marks and pictures.
#pragma once

#include "platform/Export.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class QPainter;
class QImage;
class RunBudget;
class QFont;
class QColor;
class QPen;
class QRectF;

// A wide result brought back into int, saturating: coordinates read from report text may be
// anything, and arithmetic on them must not overflow.
constexpr int ClampToInt(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int>(v);
}

// Points and rectangles in the caller's measure (millimetres for bounds, units for drawing).
struct QV_EXPORT TPoint {
    int X = 0;
    int Y = 0;
    constexpr TPoint() = default;
    constexpr TPoint(int x, int y) : X(x), Y(y) {}
    friend constexpr bool operator==(const TPoint&, const TPoint&) = default;
};

struct QV_EXPORT TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    constexpr TRect() = default;
    constexpr TRect(int l, int t, int r, int b) : Left(l), Top(t), Right(r), Bottom(b) {}
    constexpr int Width() const { return ClampToInt(int64_t(Right) - Left); }
    constexpr int Height() const { return ClampToInt(int64_t(Bottom) - Top); }
    friend constexpr bool operator==(const TRect&, const TRect&) = default;
};

// A stored colour: 0x00BBGGRR, or a system colour 0x80000000 + index.
using TColor = int32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clInactiveCaption = static_cast<TColor>(0x80000003u);
constexpr TColor clWindow = static_cast<TColor>(0x80000005u);
constexpr TColor clWindowText = static_cast<TColor>(0x80000008u);
constexpr TColor clBtnFace = static_cast<TColor>(0x8000000Fu);
constexpr TColor clBtnShadow = static_cast<TColor>(0x80000010u);
constexpr TColor clBtnHighlight = static_cast<TColor>(0x80000014u);
constexpr TColor cl3DDkShadow = static_cast<TColor>(0x80000015u);

// 0xRRGGBB of a stored colour; system colours come from a fixed table so that printing does
// not depend on the desktop theme.
QV_EXPORT uint32_t ColorToRgb(TColor color) noexcept;

enum TPenStyle : int { psSolid = 0, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode : int { pmCopy = 4, pmNot = 3, pmXor = 14, pmNotXor = 15 };
enum TBrushStyle : int {
    bsSolid = 0,
    bsClear,
    bsHorizontal,
    bsVertical,
    bsFDiagonal, // lines falling to the right
    bsBDiagonal, // lines rising to the right
    bsCross,
    bsDiagCross
};

enum TFontStyleBits : int { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// A pen whose dash lengths scale with its width, so dashes keep their proportions at any
// width: 1 dash (3w on, 2w off), 2 dot (w, 2w; round caps), 3 dash-dot (3w, 2w, w, 2w),
// 4 dash-dot-dot (5w, 2w, w, 2w, w, 2w); 0 and 6 solid. Style 5 and a width of 0 (the "no
// line" width) draw nothing.
struct QV_EXPORT StyledPen {
    TColor Color = clBlack;
    int Style = psSolid;
    int Width = 1;
    bool Visible = true;
    std::vector<int> Pattern; // on, off, ... in units; empty for a solid line
    bool RoundCaps = false;
};
// Widths are taken between 0 and MaxPenWidth units.
constexpr int MaxPenWidth = 1 << 16;
QV_EXPORT StyledPen CreateStyledPen(TColor color, int style, int width);

// A font as font text stores it. Height < 0: character height; > 0: cell height (units).
struct QV_EXPORT FontSpec {
    std::string Name = "宋体";
    TColor Color = clWindowText;
    int Height = -12;
    int Style = 0; // TFontStyleBits
    friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

// "name;colour;height;style;".
QV_EXPORT std::string WriteFontText(const FontSpec& font);
// Reads a font text into font. Never raises. An empty text changes nothing and succeeds.
// A text with fewer than four semicolons or a field that is not an integer fails with a
// message and leaves font exactly as it was. Text after the fourth semicolon is ignored.
QV_EXPORT bool ReadFontText(const std::string& text, FontSpec& font, std::string& error);

// ---------------------------------------------------------------------------------------
// Fonts and the reference metric
//
// Font names of the legacy platform map, in one table, to installed fonts with the same metrics:
// 宋体, 新宋体, 仿宋 (SimSun, NSimSun, FangSong) to AR PL UMing CN; 楷体 (KaiTi) to AR PL UKai CN;
// 黑体 (SimHei) to WenQuanYi Zen Hei; Arial and Helvetica to Liberation Sans, Times New Roman to
// Liberation Serif, Courier New and Courier to Liberation Mono; any other name to the 宋体
// mapping. Characters a mapped font lacks come from the 宋体 mapping, then from Noto CJK.
//
// All text is measured with one reference metric, whatever the device painted on (screen,
// designer, print preview, printer, PDF), so a text wraps the same everywhere: the cell comes
// from the font file's own ascent and descent, widths from the unhinted design advances of the
// characters, added up and rounded once. Sizes are in logical units (pixels at 100 %).

// The installed family that stands in for a font name.
QV_EXPORT std::string ResolveFontFamily(const std::string& name);
// The legacy font names a font dialog offers ahead of the installed families, in the order
// offered; a report stores them as they are.
QV_EXPORT std::vector<std::string> LegacyFontNames();

// Font heights are taken between 1 and MaxFontPixels units, whatever the stored height.
constexpr int MaxFontPixels = 20000;

// The cell of a font: the height of a line of its text (as the text height of "ABC") and the
// baseline's place in it. Height == Ascent + Descent.
struct QV_EXPORT FontMetrics {
    int Ascent = 0;
    int Descent = 0;
    int Height = 0;
};
// A font made for a run (one the process does not hold yet) counts in the run's budget when one is
// given: RunBudget::FontSteps of work, and the memory it holds while it is made; raises the
// budget's message when it is spent.
QV_EXPORT FontMetrics MeasureFont(const FontSpec& font, RunBudget* budget = nullptr);
// The width of a text in the font.
QV_EXPORT int MeasureTextWidth(const FontSpec& font, std::string_view text, RunBudget* budget = nullptr);

// Where the lines of a paragraph (a text without line breaks) may end. Between two characters
// of the legacy code page (ASCII, Chinese and its other double-byte characters) a line may end
// anywhere, as the legacy word wrap broke them; elsewhere (Thai, Indic scripts, Arabic, Hebrew,
// emoji, combining marks and every other character the code page lacks) only at a Unicode
// line-break opportunity (Thai between words where the platform has a dictionary for it), and
// never inside a grapheme cluster. Found once for the paragraph, in time linear in its length; a
// paragraph of legacy characters alone needs no analysis. Its memory, a byte for each of the
// paragraph's and what the analysis holds, counts in the budget given while it lives.
class QV_EXPORT TextBreaks {
public:
    explicit TextBreaks(std::string_view paragraph, RunBudget* budget = nullptr);
    ~TextBreaks();
    TextBreaks(const TextBreaks&) = delete;
    TextBreaks& operator=(const TextBreaks&) = delete;

    // Whether a line may end anywhere between characters (the paragraph is legacy text alone).
    bool Everywhere() const { return FMarks.empty(); }
    // Whether a line may end before the character at byte at (0 < at < size), and whether a
    // grapheme cluster starts there.
    bool LineMayEnd(size_t at) const { return Everywhere() || (at < FMarks.size() && (FMarks[at] & kEnd)); }
    bool ClusterStarts(size_t at) const {
        return Everywhere() || (at < FMarks.size() && (FMarks[at] & kCluster));
    }
    // Bytes of text analysed, for the tests and benchmarks.
    static uint64_t AnalysedBytes() noexcept;

private:
    static constexpr uint8_t kEnd = 1, kCluster = 2;
    std::vector<uint8_t> FMarks; // for each byte: a line may end before it, a cluster starts there
    RunBudget* FBudget;
    int64_t FKept = 0;
};

// Measures a line as it grows, each character once: WidthWith(next) is the width of the line
// followed by next, exactly as MeasureTextWidth gives it for the whole text; AppendMeasured then
// adds next to the line. Word wrap over a long text stays linear in its length.
class QV_EXPORT TextLineMeasure {
public:
    explicit TextLineMeasure(const FontSpec& font, RunBudget* budget = nullptr);
    ~TextLineMeasure();
    TextLineMeasure(const TextLineMeasure&) = delete;
    TextLineMeasure& operator=(const TextLineMeasure&) = delete;

    int WidthWith(std::string_view next);
    void AppendMeasured();
    // Appends the longest start of text whose line stays within width, character by character
    // as WidthWith and AppendMeasured would (a character is the bytes its lead byte announces);
    // a line with nothing on it takes its first character whatever its width. The bytes taken.
    size_t AppendFitting(std::string_view text, int64_t width);
    // The same for a paragraph (a text without line breaks) broken where its breaks allow: from
    // byte from, the longest start of its rest that fits within width and ends where a line may
    // end, spaces after it taken along without their width (they hang past the line's end). With
    // no such place among what fits, it ends at the last cluster that fits; a line with nothing
    // on it takes its first cluster whatever its width. Each character is measured at most twice
    // over the lines of a paragraph. The bytes taken.
    size_t AppendFitting(std::string_view paragraph, size_t from, int64_t width, const TextBreaks& breaks);
    void Clear();
    int Width() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    double advance_ = 0; // of the line so far, unrounded
    double pending_ = 0; // of the line with the piece last measured
    bool taken_ = false; // whether the line has a character
};

// How many characters have been measured in this process: lets tests and benchmarks check that
// layout measures each character once.
QV_EXPORT uint64_t MeasuredCharacters() noexcept;

// Bytes of text, and texts, handed to the shaper for drawing in this process (see Canvas::TextRect):
// lets tests and benchmarks check what drawing shapes.
QV_EXPORT uint64_t ShapedBytes() noexcept;
QV_EXPORT uint64_t ShapedTexts() noexcept;

// A Qt font for a font spec, sized in logical units; the colour is not part of it.
QV_EXPORT QFont MakeQFont(const FontSpec& font);
// The same font for Qt's own widgets (a form's font): on a 16-bit screen, where Qt breaks up
// glyphs drawn without antialiasing (see DrawTextIn), smoothed at every size.
QV_EXPORT QFont MakeWidgetFont(const FontSpec& font);
QV_EXPORT QColor MakeQColor(TColor color);

// Runs draw, which draws text with the painter's font and pen within box (logical units of the
// painter), so that the text lands where it belongs on any device. Qt's raster engine writes
// monochrome glyphs (fonts drawn without antialiasing, as MakeQFont makes them at bitmap sizes)
// into 16-bit pixels with a wrong row stride, breaking the glyphs up and scattering their rows
// across the device, outside the painter's clip: on such a device the text is drawn into a
// 32-bit image of the box, which is then drawn in its place.
QV_EXPORT void DrawTextIn(QPainter& painter, const QRectF& box, const std::function<void(QPainter&)>& draw);

// A picture: a bitmap decoded by Qt, keeping the original file bytes for storage. Copies share
// the pixels and the bytes (counted by reference), so keeping a picture aside is cheap. A picture
// loaded from file bytes keeps only the bytes: it is decoded when drawn, into a cache of bounded
// size for the whole process, so that many large pictures are never all decoded at once.
class QV_EXPORT Bitmap {
public:
    Bitmap();
    Bitmap(const Bitmap& other);
    Bitmap& operator=(const Bitmap& other);
    ~Bitmap();

    bool Empty() const noexcept;
    int Width() const noexcept;
    int Height() const noexcept;
    void Clear();

    // BMP data only ("BM" file header); on failure the picture is unchanged. The data is checked
    // whole, so that a picture that loads always draws: given a budget, the check is charged to
    // it before it is made, at its class's rate (see LoadCost), and the budget's message is
    // raised (RunBudgetExceeded) when it is spent. Data whose header declares more lines than it
    // holds is refused, except run-length data, whose missing pixels take the first colour.
    bool LoadFromBytes(std::vector<uint8_t> bytes, std::string& error, RunBudget* budget = nullptr);
    // The same over bytes another holder keeps (a row's value): the picture shares them and keeps
    // no copy of its own.
    bool LoadFromSharedBytes(std::shared_ptr<const std::vector<uint8_t>> bytes, std::string& error,
                             RunBudget* budget = nullptr);
    // Only regular files of at most QVLimits::MaxPictureFileBytes are read; given a budget, the
    // file's bytes are kept in it before they are read, and the picture loaded as LoadFromBytes.
    bool LoadFromFile(const std::string& path, std::string& error, RunBudget* budget = nullptr);
    // The units of work (pixels, or bytes a byte at a time; see QVLimits::PicturePixelsPerStep)
    // checking the data costs on loading it, read from its header alone: what LoadFromBytes
    // charges. 0 when the header does not read.
    static int64_t LoadCost(const std::vector<uint8_t>& bytes);
    // The BMP file bytes: the original bytes when it was loaded, else a fresh encoding;
    // empty for an empty picture.
    bool SaveToBytes(std::vector<uint8_t>& bytes, std::string& error) const;

    // The pixels: decoded on demand for a loaded picture (a copy that stays valid while the cache
    // drops its own), a null image when decoding fails.
    QImage Image() const;
    // The part `part` of the pixels sampled to width x height (at most the part's own size; the
    // picture's pixel under each drawn pixel's centre), of which only the pixels in `window`
    // (within 0, 0, width, height) are made, decoded on demand into the cache; a null image when
    // decoding fails or the sizes are out of range. A picture drawn small is decoded small, and
    // one shown in part is decoded in part.
    QImage Drawn(const TRect& part, int width, int height, const TRect& window) const;
    // What making the drawn pixels of Drawn(part, width, height, window) takes at most, whether
    // or not the cache holds them: the bytes held while they are made (the drawing's budget keeps
    // them while it is drawn), the pixels decoded, sampled or walked (a byte of RLE8 data
    // counts as one, of RLE4 as two), the decoding's key (0 for a picture given as an image, never
    // cached), and the loaded picture's own key (0 for one given as an image), which a budget knows
    // what the picture brought by (RunBudget::BringPicture).
    struct DrawCost {
        uint64_t key = 0;
        uint64_t picture = 0;
        int64_t bytes = 0;
        int64_t pixels = 0;
    };
    DrawCost DrawnCost(const TRect& part, int width, int height, const TRect& window) const;
    void SetImage(const QImage& image); // drops any original bytes
    // Whether both hold the same shared picture (one is a copy of the other, neither changed).
    bool SameAs(const Bitmap& other) const noexcept;
    // The file bytes of a loaded picture, shared by its copies; null for one given as an image.
    const std::vector<uint8_t>* FileBytes() const noexcept { return bytes_.get(); }
    // The bytes the picture holds (its file bytes, the pixels of one given as an image): what
    // keeping it alone costs, though copies share them.
    int64_t Bytes() const noexcept;

private:
    // A loaded picture's key in the cache of decoded pictures, shared by its copies: when the last
    // copy goes, its decodings leave the cache, so a closed report leaves none behind.
    struct Decodings;
    uint64_t PictureKey() const noexcept;

    std::unique_ptr<QImage> image_;                     // a picture given as an image
    std::shared_ptr<const std::vector<uint8_t>> bytes_; // null when none
    std::shared_ptr<const Decodings> decodings_;        // null: none
    int width_ = 0, height_ = 0;                        // of the loaded picture
};

// Bytes of decoded pictures the process keeps for drawing them again (QVLimits).
QV_EXPORT int64_t DecodedPictureBytes() noexcept;
// Pixels the process has made decoding pictures for drawing (a picture Qt's reader decodes counts
// whole, and again at the size it is sampled to): lets tests and benchmarks check that a picture
// is decoded once, at the size it is drawn.
QV_EXPORT uint64_t DecodedPicturePixels() noexcept;

// The canvas borrows a painter for the duration of a paint; its own state (pen, brush,
// font, current position) starts as a fresh platform canvas: black solid pen of width 1 in
// copy mode, white solid brush, the default font.
class QV_EXPORT Canvas {
public:
    explicit Canvas(QPainter* painter);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    QPainter* Painter() const noexcept { return painter_; }

    // The shared canvas that text layout measures with (a small raster image), so screen,
    // preview, PDF and printer lay text out the same way.
    static Canvas& Measuring();

    TColor PenColor() const noexcept { return penColor_; }
    void SetPenColor(TColor c) noexcept { penColor_ = c; }
    int PenStyle() const noexcept { return penStyle_; }
    void SetPenStyle(int s) noexcept { penStyle_ = s; }
    int PenWidth() const noexcept { return penWidth_; }
    void SetPenWidth(int w) noexcept { penWidth_ = w; }
    int PenMode() const noexcept { return penMode_; }
    void SetPenMode(int m) noexcept { penMode_ = m; }
    TColor BrushColor() const noexcept { return brushColor_; }
    void SetBrushColor(TColor c) noexcept { brushColor_ = c; }
    int BrushStyle() const noexcept { return brushStyle_; }
    void SetBrushStyle(int s) noexcept { brushStyle_ = s; }

    const FontSpec& Font() const noexcept { return font_; }
    void SetFont(const FontSpec& font);
    std::string FontText() const { return WriteFontText(font_); }
    // Never raises: a bad text records an error through the error channel and keeps the font.
    bool SetFontText(const std::string& text);

    // Lines with the canvas pen; like the platform's LineTo the end point is not drawn for
    // horizontal and vertical lines.
    void MoveTo(int x, int y) noexcept;
    void LineTo(int x, int y);
    TPoint PenPos() const noexcept { return pos_; }

    // Fills with the brush from Left, Top up to, not including, Right, Bottom.
    void FillRect(const TRect& r);
    // A path through the points (closed when asked) drawn with a pen of its own; the
    // canvas pen is neither used nor changed, its mode applies.
    void DrawStyledPath(const TPoint* points, int count, bool closed, const StyledPen& pen);

    // The reference metric of the canvas font (see MeasureFont, MeasureTextWidth): the same on
    // every canvas, whatever it paints on.
    int TextWidth(std::string_view text);
    int TextHeight(const std::string& text);
    TPoint TextExtent(const std::string& text);
    // The text with its cell's top-left corner at (x, y), clipped to clip; unless the brush
    // is clear, the clip rectangle is filled with the brush colour first. Of a long line only
    // the part that can show within clip and the shown area is shaped and drawn. The texts of one
    // control (since StartControlText) shape at most QVLimits::MaxShapedBytes between them: of a
    // line past that the first part is drawn, the rest is not, and a message is recorded through
    // the error channel, once a run (once a canvas where no run paints). Shaping is charged to the
    // budget before it is done (see RunBudget::ShapingStepsPerByte), and raises its message when
    // the budget is spent.
    void TextRect(const TRect& clip, int x, int y, std::string_view text);
    // The texts drawn from here on belong to one control.
    void StartControlText() noexcept { shaped_ = 0; }

    // The part of the surface that can show what is painted (a page's sheet), in units: text
    // outside it is left out rather than drawn and clipped, so a box of a million lines
    // reaching far past its page costs the lines on the page. Nothing is clipped by it. The
    // whole plane until set.
    void SetShownArea(const TRect& area) noexcept { shownArea_ = area; }
    const TRect& ShownArea() const noexcept { return shownArea_; }
    // The budget of the run painting or measuring through the canvas, or null: glyph runs the
    // canvas keeps for drawing a text again are counted in it, and not kept when they would
    // pass it; fonts made for the run's texts count in it (see MeasureFont); every line is
    // charged to it before it is stroked, by what shows of it (see StrokeCost.h), and raises the
    // budget's message when it is spent, drawing nothing.
    void SetBudget(RunBudget* budget) noexcept { budget_ = budget; }
    RunBudget* Budget() const noexcept { return budget_; }
    // The most pixels an inch of its box a picture takes on the device (a PDF file's pictures,
    // QVLimits::PdfPictureDpi); 0, as at first, for the device's own resolution.
    void SetPictureDpi(int dpi) noexcept { pictureDpi_ = dpi; }

    // A 13 by 13 unit check box at box's top-left corner, with the mark when checked.
    void DrawCheckBox(const TRect& box, bool checked);
    // Copies src of the picture onto dest, stretching when their sizes differ. The picture is
    // decoded at the size dest has on the device (never larger than src), and not at all when
    // dest lies outside the shown area, and at no more than the picture resolution set; the
    // decoding counts in the budget while it is drawn, and one the budget cannot hold raises its
    // message before it is made. On a PDF page (a PDF file or a print job) a canvas, which paints
    // one page, draws at most QVLimits::MaxPdfPicturesPerPage distinct pictures; the rest are
    // left out with a message through the error channel, once a run (once a canvas where no run
    // paints).
    void CopyRect(const TRect& dest, const Bitmap& picture, const TRect& src);

private:
    void applyMode();
    void NoteShapingCut();
    // Says once a run, naming them, that characters of a text drawn have no glyph in any
    // installed font (a script no font has): they are not drawn.
    void NoteMissingCharacters(std::string_view text, const QFont& font);
    bool FirstNote(unsigned note);
    bool TakesPdfPicture(std::int64_t key);
    void fillSpan(int left, int top, int right, int bottom, const QColor& color);

    QPainter* painter_;
    TColor penColor_ = clBlack;
    int penStyle_ = psSolid;
    int penWidth_ = 1;
    int penMode_ = pmCopy;
    TColor brushColor_ = clWhite;
    int brushStyle_ = bsSolid;
    FontSpec font_;
    TPoint pos_;
    TRect shownArea_{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    RunBudget* budget_ = nullptr;
    int pictureDpi_ = 0;
    int64_t shaped_ = 0; // bytes shaped for the control drawn since StartControlText
    unsigned noted_ = 0; // the RunBudget::Note messages the canvas recorded itself
    // The pictures drawn on a PDF page, by their images' cache keys, as the PDF writer tells them
    // apart.
    std::unordered_set<std::int64_t> pdfPictures_;
    // The last font text read and what it gave: a page sets the same font text for text after
    // text. Empty while none was read.
    std::string readFontText_;
    FontSpec readFont_;
    // The pen text was last drawn with: the painter shares it, so setting it again for the next
    // text of that colour is one comparison of pointers.
    std::unique_ptr<QPen> textPen_;
};
