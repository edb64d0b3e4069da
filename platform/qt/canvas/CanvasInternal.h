// What the canvas's files share: the font entry a font spec makes and the process's font cache,
// the UTF-8 steps and kept advances that measuring and drawing text both take, the bytes a run
// keeps while a text or a picture is drawn, and the bitmap reader the picture cache decodes
// through. Internal to the platform library: not installed, nothing of it exported.
#pragma once

#include "platform/Canvas.h"
#include "platform/RunBudget.h"

#include <QByteArray>
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QRawFont>
#include <QRect>
#include <QRectF>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class QGuiApplication;

namespace CanvasInternal {

// A font with its reference metric, built once per font spec: painting and layout ask often.
// Advances of single characters are kept as they are measured; the font spec never changes, so
// a kept advance is always what measuring again would give.
struct FontEntry {
    QFont font;
    QFontMetricsF metrics;
    FontMetrics cell;
    std::array<double, 128> ascii;
    std::unordered_map<char32_t, double> others;
    // How text is rasterised on a screen (see ScreenFont): the font's own bitmaps where the size
    // is one of its strikes and the page is drawn unscaled, smoothed outlines otherwise.
    bool strike = false;
    QFont smooth;
    // The ink box of single characters about their origin, kept as they are first drawn, so the
    // ink of a text comes from them without shaping it again.
    std::array<QRectF, 128> asciiInk;
    std::array<bool, 128> asciiInkKnown{};
    std::unordered_map<char32_t, QRectF> othersInk;
    // Texts drawn on PDF pages again and again (captions, dates, repeated values) are shaped once
    // and drawn from their kept glyph run (see DrawKept). A text is kept from its second
    // drawing on: texts met once (most values) cost a hash. Both tables are bounded.
    struct KeptRun {
        QGlyphRun run; // empty: the text is drawn as text (its layout is more than one run)
        double ascent = 0;
    };
    std::unordered_map<std::string, KeptRun> kept;
    int64_t keptBytes = 0;           // of the kept runs and their texts, as counted in a run's budget
    std::array<size_t, 4096> seen{}; // hashes of texts drawn once, one slot per hash
    int keptDpi = 0;                 // of the device the runs were shaped for
    // Texts drawn once (most values) are composed from the glyphs of their characters, each
    // shaped alone once (see DrawComposed): a text layout of a text whose characters are each
    // drawn alone places the same glyphs at the sums of the same advances.
    struct KeptGlyph {
        quint32 index = 0;
        double advance = 0, ascent = 0;
        int font = -1; // into rawFonts; -1: the character is drawn as part of text
    };
    std::array<KeptGlyph, 128> asciiGlyphs;
    std::array<bool, 128> asciiGlyphKnown{};
    std::unordered_map<char32_t, KeptGlyph> otherGlyphs;
    std::vector<QRawFont> rawFonts;
    std::vector<QGlyphRun> composedRuns; // one per raw font, its glyphs set for each text
    int composedChecks = 0;              // composed texts compared with their layout so far
    bool composeOff = false;             // a composed text differed from its layout: texts are shaped
    std::vector<quint32> composedIndexes;
    std::vector<QPointF> composedPositions;
    // The fonts of glyph runs as scaled pages show them (see ShownFont).
    struct ShownRaw {
        QRawFont raw;
        double pixels = 0;
        QRawFont shown;
    };
    std::vector<ShownRaw> shown;
    uint64_t budgetKey = 0; // what a run's budget knows the font by
    // The faces of glyph runs met in bold text: whether each lacks a bold of its own, and then its
    // regular face (see DrawRun). primaryBold: -1 not yet known, else whether the mapped face has one.
    struct BoldFace {
        QRawFont raw;
        bool lacks = false;
        QRawFont regular;
    };
    std::vector<BoldFace> boldFaces;
    int primaryBold = -1;
    FontEntry(const QFont& f, const FontMetrics& c) : font(f), metrics(f), cell(c) { ascii.fill(-1); }
};

struct FontMapping;

// What a font spec makes: the installed family it maps to, the pixel size and the style bits.
// Specs that resolve alike (two unknown names, heights past the largest size) make one font.
struct FontKey {
    const FontMapping* mapping = nullptr;
    int pixels = 0;
    int style = 0;
    auto operator<=>(const FontKey&) const = default;
};

// What the canvas keeps for the whole process: the font cache and the measuring canvas, and
// the GUI application when the canvas had to make one itself. Held on the heap so that nothing
// of Qt is destroyed after the application by static destruction.
struct ProcessState {
    std::map<FontKey, std::shared_ptr<FontEntry>> fonts;
    // The cell height of each mapped family and style at the reference size of 1,000 pixels, which
    // a cell height (a positive stored height) is scaled by.
    std::map<std::pair<const FontMapping*, int>, int> referenceCells;
    uint64_t measuredCharacters = 0;
    uint64_t shapedBytes = 0, shapedTexts = 0;
    // What the installed fonts do for each character of the basic plane (a FontReach), and of the
    // planes above it; decided once a process (see ReachOf).
    std::vector<uint8_t> drawable, drawableAbove;
    // Whether each face text layout has reached draws colour bitmaps, by family and style.
    std::map<std::pair<QString, int>, bool> colourFaces;
    FontSpec lastSpec;
    std::shared_ptr<FontEntry> lastEntry;
    QImage* measureImage = nullptr;
    QPainter* measurePainter = nullptr;
    Canvas* measureCanvas = nullptr;
    QGuiApplication* ownApp = nullptr;
};

ProcessState& State();
// Makes the GUI application fonts need where the program has none (see Canvas.cpp).
void EnsureGuiApplication();

inline int16_t ReadS16(const QByteArray& table, int offset) {
    return static_cast<int16_t>((static_cast<uint8_t>(table[offset]) << 8) |
                                static_cast<uint8_t>(table[offset + 1]));
}

// The font a spec makes, from the process's cache; a run's budget pays for it first.
std::shared_ptr<FontEntry> EntryFor(const FontSpec& spec, RunBudget* budget = nullptr);

// The length in bytes of the UTF-8 character that starts with lead; 1 for a byte that starts none.
inline size_t CharBytes(unsigned char lead) {
    return lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
}

// The next character of UTF-8 text: its code point and its length in bytes (a broken sequence
// counts as one byte).
inline char32_t NextChar(std::string_view text, size_t at, size_t& length) {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = b(0);
    const size_t n = CharBytes(lead);
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    if (n == 1 || at + n > text.size()) {
        length = 1;
        return 0xFFFD;
    }
    char32_t c = lead & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80) {
            length = 1;
            return 0xFFFD;
        }
        c = (c << 6) | (b(i) & 0x3F);
    }
    length = n;
    return c;
}

// What the installed fonts do for a character, found by laying it out alone in a font whose
// fallback reaches every installed font: a face with outlines draws it, only a face of colour
// bitmaps has it, or no face has it. Decided once a process for each character.
enum class FontReach : uint8_t { Unknown, Outline, None, ColourOnly };
FontReach ReachOf(const QFont& font, char32_t c);

// The character text layout is given in place of c: c itself, or for a character only a face of
// colour bitmaps has, a code point no font has, in as many UTF-16 units. Such a face is kept out
// of every text: its bitmap glyphs cannot go into a PDF file, and Qt decodes a glyph's picture
// each time a text holding it is shaped. It is drawn as a character no font has.
char32_t DrawnChar(const QFont& font, char32_t c);
// The UTF-8 text as Qt's string, each character as DrawnChar gives it.
QString DrawnText(const QFont& font, std::string_view text);

// The reference advance of one character, as kept.
inline double KeptAdvance(FontEntry& entry, char32_t c) {
    if (c < 128 && entry.ascii[c] >= 0)
        return entry.ascii[c];
    if (c >= 128) {
        auto it = entry.others.find(c);
        if (it != entry.others.end())
            return it->second;
    }
    const char32_t drawn = DrawnChar(entry.font, c);
    const double advance = entry.metrics.horizontalAdvance(QString::fromUcs4(&drawn, 1));
    if (c < 128) {
        entry.ascii[c] = advance;
    } else {
        if (entry.others.size() > 65536)
            entry.others.clear();
        entry.others.emplace(c, advance);
    }
    return advance;
}

inline QRect ToQRect(const TRect& r) {
    TRect n(std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
            std::max(r.Top, r.Bottom));
    return QRect(n.Left, n.Top, n.Width(), n.Height());
}

// Bytes a run's budget counts while a text or a picture is drawn, given back when it is.
class KeptWhileDrawn {
public:
    KeptWhileDrawn(RunBudget* budget, int64_t bytes) : FBudget(budget), FBytes(bytes) {
        if (FBudget)
            FBudget->Keep(FBytes);
    }
    ~KeptWhileDrawn() {
        if (FBudget)
            FBudget->Release(FBytes);
    }
    KeptWhileDrawn(const KeptWhileDrawn&) = delete;
    KeptWhileDrawn& operator=(const KeptWhileDrawn&) = delete;

private:
    RunBudget* FBudget;
    int64_t FBytes;
};

// The bitmap reader (BitmapReader.cpp).

// The header fields of a BMP: an info header of 40 bytes or more (info), or the 12-byte core
// header, whose sizes have 16 bits and whose colour table has three bytes an entry.
struct BmpInfo {
    bool info = false;
    uint32_t headerSize = 0;
    uint32_t colorsUsed = 0;       // as the header gives it
    int32_t width = 0, height = 0; // a negative height: lines from the top down
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    size_t dataOffset = 0;
    std::vector<QRgb> colors;
    // Of 16 and 32 bits a pixel: the bits of red, green, blue and alpha in a pixel, the bit fields
    // given (compression 3) or the plain layout's (5 bits a colour at 16, a byte at 32); alpha
    // only where a header of 108 bytes or more gives its mask.
    std::array<uint32_t, 4> masks{};
    int64_t Lines() const { return height < 0 ? -int64_t(height) : int64_t(height); }
};

// Nearest sampling of `count` pixels of a picture from `first` onto `drawn` pixels (drawn <=
// count): drawn pixel i shows the picture's pixel under its centre, first + (2i + 1) count /
// (2 drawn); at its own size each pixel shows itself.
struct Sampling {
    int64_t first = 0, count = 1, drawn = 1;
    int64_t At(int64_t i) const { return first + ((2 * i + 1) * count) / (2 * drawn); }
    // The first drawn pixel showing the picture's pixel x or one after it; drawn when none does.
    int64_t FirstFrom(int64_t x) const {
        const int64_t r = x - first;
        if (r >= count)
            return drawn;
        const int64_t over = 2 * drawn * r - count; // At(i) >= x where (2i + 1) count >= 2 drawn r
        return over <= 0 ? 0 : std::min(drawn, (over + 2 * count - 1) / (2 * count));
    }
};

bool readBmp(const std::vector<uint8_t>& bytes, BmpInfo& info, std::string& error);
// The format of picture data of another kind the reader does not take, known by its signature
// (PNG, JPEG, GIF, TIFF, WebP); empty for any other data. BMP is the only format read.
std::string OtherPictureFormat(const std::vector<uint8_t>& bytes);
// What the message of a picture of that format says after what names it ("这", a file's name).
std::string OnlyBmpMessage(const std::string& format);
bool runLength(const BmpInfo& info);
// Why a picture of more pixels than QVLimits::MaxPicturePixels is refused.
std::string TooLargeMessage(const BmpInfo& info);
// The units of work checking the data (read by readBmp) costs on loading it (see
// Bitmap::LoadCost).
int64_t CheckUnits(const std::vector<uint8_t>& bytes, const BmpInfo& info);
// The units of work of Qt's reader decoding `pixels` of a picture whole, by its format (see
// QVLimits::PictureWholeWideUnitsPer16Pixels).
int64_t WholeDecodeUnits(const BmpInfo& info, int64_t pixels);
bool decodeWhole(const std::vector<uint8_t>& bytes, QImage& decoded, std::string& error);
bool decodeRle(const std::vector<uint8_t>& b, const BmpInfo& info, const QRect& part, QSize drawn,
               const QRect& window, QImage* out, std::string& error);
bool storedHere(const std::vector<uint8_t>& b, const BmpInfo& info);
bool byteChannels(const BmpInfo& info);
bool storedIndicesInTable(const std::vector<uint8_t>& b, const BmpInfo& info);
QImage decodeStored(const std::vector<uint8_t>& b, const BmpInfo& info, const QRect& part, QSize drawn,
                    const QRect& window);

} // namespace CanvasInternal
