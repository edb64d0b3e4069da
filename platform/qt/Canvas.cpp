#include "platform/Canvas.h"
#include "platform/RunBudget.h"

#include "platform/ErrorChannel.h"
#include "platform/Limits.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRawFont>
#include <QScreen>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <tuple>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
    FontSpec lastSpec;
    std::shared_ptr<FontEntry> lastEntry;
    QImage* measureImage = nullptr;
    QPainter* measurePainter = nullptr;
    Canvas* measureCanvas = nullptr;
    QGuiApplication* ownApp = nullptr;
};

ProcessState& State() {
    static ProcessState* state = new ProcessState;
    return *state;
}

// Fonts need a GUI application object; programs make their own first, a headless test or
// library user gets one on demand (offscreen when there is no display), which is torn down
// with everything Qt that the canvas holds when the process exits.
void EnsureGuiApplication() {
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "quilvane";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    State().ownApp = new QGuiApplication(argc, argv);
    std::atexit([] {
        ProcessState& st = State();
        delete st.measureCanvas;
        delete st.measurePainter;
        delete st.measureImage;
        st.measureCanvas = nullptr;
        st.measurePainter = nullptr;
        st.measureImage = nullptr;
        st.fonts.clear();
        st.lastEntry.reset();
    });
}

// The classic desktop scheme, as 0xRRGGBB, indexed by system colour number.
constexpr uint32_t kSystemColors[] = {
    0xC0C0C0, // 0 scroll bar
    0x008080, // 1 background
    0x000080, // 2 active caption
    0x808080, // 3 inactive caption
    0xC0C0C0, // 4 menu
    0xFFFFFF, // 5 window
    0x000000, // 6 window frame
    0x000000, // 7 menu text
    0x000000, // 8 window text
    0xFFFFFF, // 9 caption text
    0xC0C0C0, // 10 active border
    0xC0C0C0, // 11 inactive border
    0x808080, // 12 application workspace
    0x000080, // 13 highlight
    0xFFFFFF, // 14 highlight text
    0xC0C0C0, // 15 button face
    0x808080, // 16 button shadow
    0x808080, // 17 grey text
    0x000000, // 18 button text
    0xC0C0C0, // 19 inactive caption text
    0xFFFFFF, // 20 button highlight
    0x000000, // 21 3-D dark shadow
    0xDFDFDF, // 22 3-D light
    0x000000, // 23 tooltip text
    0xFFFFE1, // 24 tooltip background
    0xB5B5B5, // 25
    0x0000FF, // 26 hot light
    0x1084D0, // 27 active caption gradient
    0xB5B5B5, // 28 inactive caption gradient
    0x316AC5, // 29 menu highlight
    0xC0C0C0, // 30 menu bar
};

// Decimal with an optional sign, or hexadecimal after "$" or "0x"; blanks around allowed.
bool ParseInt64(std::string_view text, int64_t& out) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    if (text.empty())
        return false;
    bool negative = false;
    if (text.front() == '-' || text.front() == '+') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (!text.empty() && text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
    } else if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return false;
    uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (ec != std::errc() || end != text.data() + text.size())
        return false;
    if (magnitude > (negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX)))
        return false;
    out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

bool ParseInt32(std::string_view text, int& out) {
    int64_t v = 0;
    if (!ParseInt64(text, v) || v < INT32_MIN || v > INT32_MAX)
        return false;
    out = static_cast<int>(v);
    return true;
}

// Where a path through integer points runs so that a pen of this width covers whole pixels:
// through pixel centres for odd widths, along pixel edges for even ones. The small shift keeps
// dash ends and caps off pixel centres, where rasterisers disagree.
double PathOffset(int width) {
    return ((width % 2) ? 0.5 : 0.0) - 1.0 / 32;
}

QRect ToQRect(const TRect& r) {
    TRect n(std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
            std::max(r.Top, r.Bottom));
    return QRect(n.Left, n.Top, n.Width(), n.Height());
}

} // namespace

uint32_t ColorToRgb(TColor color) noexcept {
    uint32_t c = static_cast<uint32_t>(color);
    if ((c & 0xFF000000u) == 0x80000000u) {
        uint32_t index = c & 0xFFu;
        return index < std::size(kSystemColors) ? kSystemColors[index] : 0x000000u;
    }
    uint32_t bgr = c & 0xFFFFFFu;
    return ((bgr & 0xFFu) << 16) | (bgr & 0xFF00u) | ((bgr >> 16) & 0xFFu);
}

QColor MakeQColor(TColor color) {
    return QColor::fromRgb(ColorToRgb(color));
}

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

std::string WriteFontText(const FontSpec& font) {
    return font.Name + ";" + std::to_string(font.Color) + ";" + std::to_string(font.Height) + ";" +
           std::to_string(font.Style & 15) + ";";
}

bool ReadFontText(const std::string& text, FontSpec& font, std::string& error) {
    if (text.empty())
        return true;
    size_t pos[4];
    size_t from = 0;
    for (size_t& p : pos) {
        p = text.find(';', from);
        if (p == std::string::npos) {
            error = "字体格式不正确: \"" + text + "\"";
            return false;
        }
        from = p + 1;
    }
    int64_t color = 0;
    int height = 0, style = 0;
    std::string_view view(text);
    if (!ParseInt64(view.substr(pos[0] + 1, pos[1] - pos[0] - 1), color) ||
        !ParseInt32(view.substr(pos[1] + 1, pos[2] - pos[1] - 1), height) ||
        !ParseInt32(view.substr(pos[2] + 1, pos[3] - pos[2] - 1), style)) {
        error = "字体格式不正确: \"" + text + "\"";
        return false;
    }
    font.Name = text.substr(0, pos[0]);
    font.Color = static_cast<TColor>(static_cast<uint32_t>(static_cast<uint64_t>(color)));
    font.Height = height;
    font.Style = style & 15;
    return true;
}

namespace {

// How a mapped font's cell (ascent and descent) is taken from the font file. The Chinese fonts
// of the legacy platform have a cell of exactly one em, as the typographic ascent and descent of
// their stand-ins give; the Latin ones use the Windows ascent and descent, which the
// metric-compatible stand-ins copy.
enum class CellMetric { TypoEm, WinAscent };

struct FontMapping {
    const char* family;
    CellMetric cell;
    // Up to this pixel size the family carries hand-tuned bitmaps, drawn crisp as the legacy
    // fonts were; the outlines at other sizes are smoothed. Advances are the same either way.
    int bitmapsUpTo;
};

constexpr FontMapping kSongMapping{"AR PL UMing CN", CellMetric::TypoEm, 16};
constexpr FontMapping kKaiMapping{"AR PL UKai CN", CellMetric::TypoEm, 0};
constexpr FontMapping kHeiMapping{"WenQuanYi Zen Hei", CellMetric::TypoEm, 0};
constexpr FontMapping kSansMapping{"Liberation Sans", CellMetric::WinAscent, 0};
constexpr FontMapping kSerifMapping{"Liberation Serif", CellMetric::WinAscent, 0};
constexpr FontMapping kMonoMapping{"Liberation Mono", CellMetric::WinAscent, 0};

// The one fallback for characters a mapped font lacks, the same on every device: Chinese comes
// from the 宋体 mapping, whose characters are one em wide and sit on the line as the legacy
// platform drew them in any font; Noto CJK draws what that font lacks too.
constexpr const char* kFallbackFamilies[] = {kSongMapping.family, "Noto Serif CJK SC"};

// The font names of the legacy platform and the installed fonts with the same metrics that
// stand in for them; the stand-ins answer to their own names too. Any other name takes the
// 宋体 mapping, the system's default font. Latin names are matched without regard to case.
struct FontAlias {
    const char* name;
    const FontMapping* mapping;
    bool offered = false; // among the names a font dialog offers
};
constexpr FontAlias kFontAliases[] = {
    {"宋体", &kSongMapping, true},
    {"新宋体", &kSongMapping, true},
    {"仿宋", &kSongMapping, true},
    {"仿宋_GB2312", &kSongMapping},
    {"SimSun", &kSongMapping},
    {"NSimSun", &kSongMapping},
    {"FangSong", &kSongMapping},
    {"FangSong_GB2312", &kSongMapping},
    {"AR PL UMing CN", &kSongMapping},
    {"楷体", &kKaiMapping, true},
    {"楷体_GB2312", &kKaiMapping},
    {"KaiTi", &kKaiMapping},
    {"KaiTi_GB2312", &kKaiMapping},
    {"AR PL UKai CN", &kKaiMapping},
    {"黑体", &kHeiMapping, true},
    {"SimHei", &kHeiMapping},
    {"WenQuanYi Zen Hei", &kHeiMapping},
    {"Arial", &kSansMapping, true},
    {"Helvetica", &kSansMapping},
    {"Liberation Sans", &kSansMapping},
    {"Times New Roman", &kSerifMapping, true},
    {"Liberation Serif", &kSerifMapping},
    {"Courier New", &kMonoMapping, true},
    {"Courier", &kMonoMapping},
    {"Liberation Mono", &kMonoMapping},
};

bool SameFontName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

const FontMapping& MappingFor(std::string_view name) {
    for (const FontAlias& alias : kFontAliases)
        if (SameFontName(name, alias.name))
            return *alias.mapping;
    return kSongMapping;
}

// Qt's own substitution table learns the legacy names, so fonts that other parts of the program
// build from a stored name (font dialogs, previews) resolve alike.
void RegisterFontAliases() {
    static const bool done = [] {
        for (const FontAlias& alias : kFontAliases)
            if (std::string_view(alias.name) != alias.mapping->family)
                QFont::insertSubstitution(QString::fromUtf8(alias.name),
                                          QString::fromUtf8(alias.mapping->family));
        return true;
    }();
    (void)done;
}

int16_t ReadS16(const QByteArray& table, int offset) {
    return static_cast<int16_t>((static_cast<uint8_t>(table[offset]) << 8) |
                                static_cast<uint8_t>(table[offset + 1]));
}

// The cell of a font at its pixel size, from the font file's own ascent and descent, so that it
// does not depend on hinting, embedded bitmaps or the device painted on. The height is rounded
// once, so a cell of one em is exactly the pixel size.
FontMetrics CellOf(const QFont& font, const QFontMetricsF& metrics, const QRawFont& raw, CellMetric kind) {
    const double px = font.pixelSize();
    double ascent = metrics.ascent(), descent = metrics.descent();
    const QByteArray os2 = raw.isValid() ? raw.fontTable("OS/2") : QByteArray();
    const double em = raw.isValid() ? raw.unitsPerEm() : 0;
    if (os2.size() >= 78 && em > 0) {
        const double a =
            kind == CellMetric::TypoEm ? ReadS16(os2, 68) : static_cast<uint16_t>(ReadS16(os2, 74));
        const double d =
            kind == CellMetric::TypoEm ? -ReadS16(os2, 70) : static_cast<uint16_t>(ReadS16(os2, 76));
        if (a > 0 && d >= 0) {
            ascent = a * px / em;
            descent = d * px / em;
        }
    }
    FontMetrics cell;
    cell.Height = static_cast<int>(std::lround(ascent + descent));
    cell.Ascent = std::min(static_cast<int>(std::lround(ascent)), cell.Height);
    cell.Descent = cell.Height - cell.Ascent;
    return cell;
}

std::shared_ptr<FontEntry> CachedEntryFor(const FontSpec& spec, const FontKey& key);

// The pixel sizes at which a font file carries bitmaps (its EBLC strikes).
bool HasStrike(const QRawFont& raw, int pixels) {
    const QByteArray eblc = raw.isValid() ? raw.fontTable("EBLC") : QByteArray();
    if (eblc.size() < 8)
        return false;
    const uint32_t count = (uint32_t(uint8_t(eblc[4])) << 24) | (uint32_t(uint8_t(eblc[5])) << 16) |
                           (uint32_t(uint8_t(eblc[6])) << 8) | uint8_t(eblc[7]);
    // Each size record is 48 bytes; its ppemX and ppemY are bytes 44 and 45.
    for (uint64_t i = 0; i < count && 8 + 48 * (i + 1) <= uint64_t(eblc.size()); ++i) {
        const int at = int(8 + 48 * i);
        if (uint8_t(eblc[at + 44]) == pixels && uint8_t(eblc[at + 45]) == pixels)
            return true;
    }
    return false;
}

// The pixel size a font spec asks for in its mapped family: a negative height is the character
// height, a positive one the cell height, scaled by the family's cell at 1,000 pixels.
int PixelsFor(const FontSpec& spec, const FontMapping& mapping);

FontKey KeyOf(const FontSpec& spec) {
    const FontMapping& mapping = MappingFor(spec.Name);
    return FontKey{&mapping, PixelsFor(spec, mapping), spec.Style & 15};
}

// The process keeps at most this many fonts, whatever the runs.
constexpr size_t kCachedFonts = RunBudget::FontsKept;

// The key a run's budget knows a font by (see RunBudget::UseFont).
uint64_t BudgetKey(const FontKey& key) {
    const uint64_t mapping =
        uint64_t(std::find_if(std::begin(kFontAliases), std::end(kFontAliases),
                              [&](const FontAlias& a) { return a.mapping == key.mapping; }) -
                 std::begin(kFontAliases));
    return (mapping << 40) | (uint64_t(key.style) << 32) | uint32_t(key.pixels);
}

std::shared_ptr<FontEntry> EntryFor(const FontSpec& spec, RunBudget* budget = nullptr) {
    // The font asked for last is asked for again most of the time (a run of texts in one font).
    ProcessState& st = State();
    if (st.lastEntry && st.lastSpec.Height == spec.Height && (st.lastSpec.Style & 15) == (spec.Style & 15) &&
        st.lastSpec.Name == spec.Name) {
        if (budget)
            budget->UseFont(st.lastEntry->budgetKey);
        return st.lastEntry;
    }
    // The run pays before the font is made: a run that cannot pay makes none.
    const FontKey key = KeyOf(spec);
    if (budget)
        budget->UseFont(BudgetKey(key));
    std::shared_ptr<FontEntry> entry = CachedEntryFor(spec, key);
    st.lastSpec = spec;
    st.lastEntry = entry;
    return entry;
}

std::shared_ptr<FontEntry> CachedEntryFor(const FontSpec& spec, const FontKey& key) {
    auto& cache = State().fonts;
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    if (cache.size() >= kCachedFonts)
        cache.clear(); // a measurer still holding an entry keeps it alive
    QFont f = MakeQFont(spec);
    auto entry = std::make_shared<FontEntry>(f, FontMetrics{});
    // One raw font serves the cell and the strikes: finding it lays out a text.
    const QRawFont raw = QRawFont::fromFont(f);
    entry->cell = CellOf(f, entry->metrics, raw, key.mapping->cell);
    entry->strike = f.pixelSize() < 256 && HasStrike(raw, f.pixelSize());
    entry->smooth = f;
    entry->smooth.setStyleStrategy(QFont::NoSubpixelAntialias);
    entry->budgetKey = BudgetKey(key);
    return cache.emplace(key, std::move(entry)).first->second;
}

// The length in bytes of the UTF-8 character that starts with lead; 1 for a byte that starts none.
size_t CharBytes(unsigned char lead) {
    return lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
}

// The next character of UTF-8 text: its code point and its length in bytes (a broken sequence
// counts as one byte).
char32_t NextChar(std::string_view text, size_t at, size_t& length) {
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

// The reference advance of one character, as kept.
double KeptAdvance(FontEntry& entry, char32_t c) {
    if (c < 128 && entry.ascii[c] >= 0)
        return entry.ascii[c];
    if (c >= 128) {
        auto it = entry.others.find(c);
        if (it != entry.others.end())
            return it->second;
    }
    const double advance = entry.metrics.horizontalAdvance(QString::fromUcs4(&c, 1));
    if (c < 128) {
        entry.ascii[c] = advance;
    } else {
        if (entry.others.size() > 65536)
            entry.others.clear();
        entry.others.emplace(c, advance);
    }
    return advance;
}

// The reference advance of one character, counted as measured.
double Advance(FontEntry& entry, char32_t c) {
    ++State().measuredCharacters;
    return KeptAdvance(entry, c);
}

// Characters that text layout draws one glyph each, at its advance, in any neighbourhood.
bool DrawnAlone(char32_t c) {
    return (c >= 0x20 && c < 0x7F) || (c >= 0x3000 && c <= 0x303F) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xFF01 && c <= 0xFF5E);
}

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
// when one starts within the 32 characters before it; never before from.
size_t ClusterCut(std::string_view text, size_t from, size_t at) {
    const auto lead = [&](size_t i) {
        while (i > from && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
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
        it = entry.othersInk.emplace(c, entry.metrics.boundingRect(QChar(char16_t(c)))).first;
    }
    return it->second;
}

// A line's text as Qt's string, made the first time it is asked for: a composed text needs none.
class LazyLine {
public:
    explicit LazyLine(const std::string& text) : FText(text) {}
    const QString& operator()() {
        if (!FMade)
            FMade = QString::fromUtf8(FText);
        return *FMade;
    }

private:
    const std::string& FText;
    std::optional<QString> FMade;
};

// Lines up to this many bytes are drawn whole; a longer one from the part that can show.
constexpr size_t kLongLineBytes = 4096;

// The ink of a long line of characters not drawn alone, which only shaping it would tell: reaching
// everywhere, so that it is drawn clipped.
const QRectF kUnknownInk(-1e9, -1e9, 2e9, 2e9);

// The ink box of a line about its origin, as text layout gives it (each glyph's box at its
// advance; the box reaches the origin's column and baseline at least), from the kept boxes and
// advances of its characters; a short text with other characters is shaped to find it, a long one
// has kUnknownInk.
QRectF LineInk(FontEntry& entry, std::string_view text, LazyLine& line) {
    double x = 0, left = 0, top = 0, right = 0, bottom = 0;
    bool first = true;
    for (size_t i = 0, n = 0; i < text.size(); i += n) {
        const char32_t c = NextChar(text, i, n);
        if (!DrawnAlone(c))
            return text.size() <= kLongLineBytes ? entry.metrics.boundingRect(line()) : kUnknownInk;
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

// Adds the advances of text to sum, in order, as every measure of a line does.
double AddAdvances(FontEntry& entry, std::string_view text, double sum) {
    for (size_t i = 0, n = 0; i < text.size(); i += n)
        sum += Advance(entry, NextChar(text, i, n));
    return sum;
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
    QTextLayout layout(line(), entry.font);
    layout.beginLayout();
    const QTextLine one = layout.createLine();
    layout.endLayout();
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
    QTextLayout layout(QString::fromUcs4(&c, 1), painter.font());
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
        QTextLayout layout(line(), painter.font());
        layout.beginLayout();
        const QTextLine one = layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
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
            QTextLayout layout(line(), painter.font());
            layout.beginLayout();
            const QTextLine one = layout.createLine();
            layout.endLayout();
            const QList<QGlyphRun> runs = layout.glyphRuns();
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
    QTextLayout layout(line(), painter.font());
    layout.beginLayout();
    const QTextLine one = layout.createLine();
    layout.endLayout();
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

int RoundWidth(double advance) {
    return ClampToInt(std::llround(std::min(advance, double(INT32_MAX))));
}

} // namespace

std::string ResolveFontFamily(const std::string& name) {
    return MappingFor(name).family;
}

std::vector<std::string> LegacyFontNames() {
    std::vector<std::string> names;
    for (const FontAlias& alias : kFontAliases)
        if (alias.offered)
            names.emplace_back(alias.name);
    return names;
}

QFont MakeQFont(const FontSpec& spec) {
    EnsureGuiApplication();
    RegisterFontAliases();
    const FontMapping& mapping = MappingFor(spec.Name);
    QFont f;
    // The fallback stays behind every font so Chinese text always finds its glyphs.
    QStringList families{QString::fromUtf8(mapping.family)};
    for (const char* fallback : kFallbackFamilies)
        if (std::string_view(fallback) != mapping.family)
            families << QString::fromUtf8(fallback);
    f.setFamilies(families);
    // Unhinted outlines with their design advances measure the same on every device.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::NoSubpixelAntialias);
    f.setKerning(false);
    f.setBold(spec.Style & fsBold);
    f.setItalic(spec.Style & fsItalic);
    f.setUnderline(spec.Style & fsUnderline);
    f.setStrikeOut(spec.Style & fsStrikeOut);
    f.setPixelSize(PixelsFor(spec, mapping));
    if (f.pixelSize() <= mapping.bitmapsUpTo)
        f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

QFont MakeWidgetFont(const FontSpec& spec) {
    QFont f = MakeQFont(spec);
    // Qt's own widgets draw without DrawTextIn: on a 16-bit screen their text is smoothed instead.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen && screen->depth() <= 16 && (f.styleStrategy() & QFont::NoAntialias))
        f.setStyleStrategy(QFont::NoSubpixelAntialias);
    return f;
}

namespace {

int PixelsFor(const FontSpec& spec, const FontMapping& mapping) {
    // In 64 bits: a stored height may be any int, and negating the smallest overflows.
    int64_t pixels = 12;
    if (spec.Height < 0) {
        pixels = -int64_t(spec.Height);
    } else if (spec.Height > 0) {
        // A cell height: scale the character height so that the cell gives it. The reference
        // cell is the font file's, the same for every height: measured once per family and style.
        auto [at, added] = State().referenceCells.try_emplace({&mapping, spec.Style & 15}, 0);
        if (added) {
            FontSpec reference = spec;
            reference.Height = -1000;
            const QFont f = MakeQFont(reference);
            at->second = CellOf(f, QFontMetricsF(f), QRawFont::fromFont(f), mapping.cell).Height;
        }
        const int ref = at->second;
        pixels = ref > 0 ? std::llround(spec.Height * 1000.0 / ref) : spec.Height;
    }
    return static_cast<int>(std::clamp<int64_t>(pixels, 1, MaxFontPixels));
}

} // namespace

FontMetrics MeasureFont(const FontSpec& font, RunBudget* budget) {
    return EntryFor(font, budget)->cell;
}

int MeasureTextWidth(const FontSpec& font, std::string_view text, RunBudget* budget) {
    return RoundWidth(AddAdvances(*EntryFor(font, budget), text, 0));
}

uint64_t MeasuredCharacters() noexcept {
    return State().measuredCharacters;
}

struct TextLineMeasure::Impl {
    std::shared_ptr<FontEntry> entry;
};

TextLineMeasure::TextLineMeasure(const FontSpec& font, RunBudget* budget)
    : impl_(std::make_unique<Impl>(Impl{EntryFor(font, budget)})) {}
TextLineMeasure::~TextLineMeasure() = default;

int TextLineMeasure::WidthWith(std::string_view next) {
    pending_ = AddAdvances(*impl_->entry, next, advance_);
    return RoundWidth(pending_);
}

void TextLineMeasure::AppendMeasured() {
    advance_ = pending_;
    taken_ = true;
}

size_t TextLineMeasure::AppendFitting(std::string_view text, int64_t width) {
    FontEntry& entry = *impl_->entry;
    // RoundWidth(advance) > width, for a width in range without rounding each sum: the advance
    // rounds past width exactly when it reaches width + 0.5.
    const bool plain = width >= 0 && width < INT32_MAX;
    const double limit = double(width) + 0.5;
    size_t at = 0;
    uint64_t measured = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        size_t n = 1;
        if (lead < 0x80 && entry.ascii[lead] >= 0) {
            pending_ = advance_ + entry.ascii[lead];
            ++measured;
        } else {
            n = std::min(CharBytes(lead), text.size() - at);
            pending_ = AddAdvances(entry, text.substr(at, n), advance_);
        }
        if (taken_ && (plain ? pending_ >= limit : RoundWidth(pending_) > width))
            break;
        advance_ = pending_;
        taken_ = true;
        at += n;
    }
    State().measuredCharacters += measured;
    return at;
}

void TextLineMeasure::Clear() {
    advance_ = pending_ = 0;
    taken_ = false;
}

int TextLineMeasure::Width() const {
    return RoundWidth(advance_);
}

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

// ---------------------------------------------------------------------------------------
// Bitmap

namespace {

// What a decoded picture in the cache is: the loaded picture's key, the part of it decoded and
// the size it was decoded at (the whole picture at its own size for Bitmap::Image).
struct DecodedKey {
    uint64_t picture = 0;
    int left = 0, top = 0, width = 0, height = 0; // the part, in the picture's pixels
    int drawnWidth = 0, drawnHeight = 0;
    int windowLeft = 0, windowTop = 0, windowWidth = 0, windowHeight = 0; // of the drawn pixels
    bool operator==(const DecodedKey&) const = default;
};

struct DecodedKeyHash {
    size_t operator()(const DecodedKey& k) const noexcept {
        size_t h = std::hash<uint64_t>()(k.picture);
        for (int v : {k.left, k.top, k.width, k.height, k.drawnWidth, k.drawnHeight, k.windowLeft,
                      k.windowTop, k.windowWidth, k.windowHeight})
            h = h * 1000003u ^ std::hash<int>()(v);
        return h;
    }
};

DecodedKey KeyOf(uint64_t picture, const QRect& part, int width, int height, const QRect& window) {
    return DecodedKey{picture, part.left(),   part.top(),   part.width(),   part.height(),  width,
                      height,  window.left(), window.top(), window.width(), window.height()};
}

// Decoded pictures kept for drawing them again, the least recently drawn dropped first once they
// pass the bound: a report of many large pictures decodes each when it is drawn and keeps only
// what fits. The key of a loaded picture is given once and shared by its copies; a picture is
// kept at each size it is drawn at, each entry counted with what keeping it costs besides.
class DecodedPictures {
public:
    QImage Find(const DecodedKey& key) {
        std::lock_guard<std::mutex> lock(FMutex);
        const auto it = FAt.find(key);
        if (it == FAt.end())
            return QImage();
        FOrder.splice(FOrder.begin(), FOrder, it->second);
        return it->second->second;
    }
    void Put(const DecodedKey& key, const QImage& image) {
        const int64_t bytes = EntryBytes(image);
        std::lock_guard<std::mutex> lock(FMutex);
        if (FAt.count(key) || bytes > QVLimits::MaxDecodedPictureBytes)
            return;
        FOrder.emplace_front(key, image);
        FAt[key] = FOrder.begin();
        FBytes += bytes;
        while (FBytes > QVLimits::MaxDecodedPictureBytes) {
            FBytes -= EntryBytes(FOrder.back().second);
            FAt.erase(FOrder.back().first);
            FOrder.pop_back();
        }
    }
    int64_t Bytes() {
        std::lock_guard<std::mutex> lock(FMutex);
        return FBytes;
    }

private:
    // The pixels, the colour table, and the image's record, key and places in the list and map.
    static int64_t EntryBytes(const QImage& image) {
        return int64_t(image.sizeInBytes()) + int64_t(image.colorCount()) * 4 + 512;
    }

    using Entry = std::pair<DecodedKey, QImage>;
    std::mutex FMutex;
    std::list<Entry> FOrder; // most recently drawn first
    std::unordered_map<DecodedKey, std::list<Entry>::iterator, DecodedKeyHash> FAt;
    int64_t FBytes = 0;
};

// Never destroyed: pictures may be drawn by other objects' destructors at exit.
DecodedPictures& Decoded() {
    static DecodedPictures* pictures = new DecodedPictures;
    return *pictures;
}

std::atomic<uint64_t> gLastPictureKey{0};
std::atomic<uint64_t> gDecodedPixels{0};

} // namespace

int64_t DecodedPictureBytes() noexcept {
    return Decoded().Bytes();
}

uint64_t DecodedPicturePixels() noexcept {
    return gDecodedPixels.load();
}

Bitmap::Bitmap() : image_(std::make_unique<QImage>()) {}
Bitmap::Bitmap(const Bitmap& other)
    : image_(std::make_unique<QImage>(*other.image_)), bytes_(other.bytes_), decodedKey_(other.decodedKey_),
      width_(other.width_), height_(other.height_) {}
Bitmap& Bitmap::operator=(const Bitmap& other) {
    if (this != &other) {
        *image_ = *other.image_;
        bytes_ = other.bytes_;
        decodedKey_ = other.decodedKey_;
        width_ = other.width_;
        height_ = other.height_;
    }
    return *this;
}
Bitmap::~Bitmap() = default;

bool Bitmap::Empty() const noexcept {
    return !decodedKey_ && image_->isNull();
}
int Bitmap::Width() const noexcept {
    return decodedKey_ ? width_ : image_->width();
}
int Bitmap::Height() const noexcept {
    return decodedKey_ ? height_ : image_->height();
}

void Bitmap::Clear() {
    *image_ = QImage();
    bytes_.reset();
    decodedKey_ = 0;
    width_ = height_ = 0;
}

int64_t Bitmap::Bytes() const noexcept {
    return (bytes_ ? int64_t(bytes_->size()) : 0) + int64_t(image_->sizeInBytes());
}

bool Bitmap::SameAs(const Bitmap& other) const noexcept {
    return bytes_ == other.bytes_ && decodedKey_ == other.decodedKey_ &&
           image_->cacheKey() == other.image_->cacheKey();
}

namespace {

uint32_t readLE(const std::vector<uint8_t>& b, size_t at, int size) {
    uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | b[at + static_cast<size_t>(i)];
    return v;
}

// The header fields of a BMP with an info header of 40 bytes or more; other headers are left
// to Qt's reader (they have no run-length data).
struct BmpInfo {
    bool info = false;
    uint32_t headerSize = 0;
    uint32_t colorsUsed = 0; // as the header gives it
    int32_t width = 0, height = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    size_t dataOffset = 0;
    std::vector<QRgb> colors;
};

bool readBmpInfo(const std::vector<uint8_t>& b, BmpInfo& out) {
    if (b.size() < 18)
        return false;
    const uint32_t headerSize = readLE(b, 14, 4);
    if (headerSize < 40)
        return true;
    if (b.size() < 14 + uint64_t(headerSize))
        return false;
    out.info = true;
    out.headerSize = headerSize;
    out.colorsUsed = readLE(b, 46, 4);
    out.width = static_cast<int32_t>(readLE(b, 18, 4));
    out.height = static_cast<int32_t>(readLE(b, 22, 4));
    out.bitCount = static_cast<uint16_t>(readLE(b, 28, 2));
    out.compression = readLE(b, 30, 4);
    out.dataOffset = readLE(b, 10, 4);
    if (out.bitCount <= 8) {
        const uint32_t full = 1u << out.bitCount;
        uint32_t used = readLE(b, 46, 4);
        if (used == 0 || used > full)
            used = full;
        const uint64_t tableAt = 14 + uint64_t(headerSize);
        if (tableAt + 4ull * used > b.size())
            return false;
        for (uint32_t i = 0; i < used; ++i) {
            const size_t at = static_cast<size_t>(tableAt + 4ull * i);
            out.colors.push_back(qRgb(b[at + 2], b[at + 1], b[at]));
        }
    }
    return true;
}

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

// The index of pixel x of indices packed `bits` (8, 4 or 1) to the pixel, the high bits first: a
// line of indexed uncompressed data, an absolute stretch of run-length data.
inline uint8_t PackedIndex(const uint8_t* line, int64_t x, int bits) {
    if (bits == 8)
        return line[x];
    if (bits == 4)
        return x % 2 == 0 ? line[x / 2] >> 4 : line[x / 2] & 0x0F;
    return (line[x / 8] >> (7 - x % 8)) & 1;
}

// Walks RLE8 (bits 8) or RLE4 (bits 4) data as the format lays it out, handing on each stretch of
// pixels it writes as span(line, x, count, a, b, data): `count` pixels from column x of a line
// counted from the bottom, whose indices alternate a, b, or, given data, are the indices an
// absolute stretch holds from there (a byte each, or a half byte each, high half first). A run or
// a stretch is one call, so the walk costs what the data holds, whatever the picture's size.
// False when an index lies outside the colour table.
template <class Span> bool WalkRle(const std::vector<uint8_t>& b, const BmpInfo& info, Span&& span) {
    const bool four = info.bitCount == 4;
    const size_t colorCount = info.colors.size();
    const int64_t width = info.width, height = info.height;
    int64_t x = 0, y = 0; // wide: deltas may carry x far past the line over 64 MB of data
    auto put = [&](int64_t count, uint8_t first, uint8_t second) {
        if (x >= width)
            return true;
        const int64_t n = std::min(count, width - x);
        if (first >= colorCount || (n > 1 && second >= colorCount))
            return false;
        span(y, x, n, first, second, nullptr);
        x += n;
        return true;
    };
    size_t i = info.dataOffset;
    while (i + 1 < b.size() && y < height) {
        const uint8_t count = b[i], value = b[i + 1];
        i += 2;
        if (count > 0) {
            // A run: one index, or two alternating 4-bit indices.
            if (!put(count, four ? value >> 4 : value, four ? value & 0x0F : value))
                return false;
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            ++y;
        } else if (value == 1) { // end of bitmap
            break;
        } else if (value == 2) { // delta
            if (i + 1 >= b.size())
                break;
            x += b[i];
            y += b[i + 1];
            i += 2;
        } else { // absolute: value indices, padded to an even number of bytes
            const size_t bytes = four ? (value + 1u) / 2 : value;
            if (i + bytes > b.size())
                break;
            if (x < width) {
                const int64_t n = std::min<int64_t>(value, width - x);
                for (int64_t k = 0; k < n; ++k)
                    if (PackedIndex(b.data() + i, k, info.bitCount) >= colorCount)
                        return false;
                span(y, x, n, 0, 0, b.data() + i);
                x += n;
            }
            i += bytes + (bytes % 2);
        }
    }
    return true;
}

// Checks RLE8 (bits 8) or RLE4 (bits 4) data and, given an image, decodes the part `part` of the
// picture sampled to `drawn` pixels into it, an indexed image of the drawn pixels in `window`. Pixels the
// data never writes (skipped by a delta, an early end of line or of the bitmap, or cut-off data) take index
// 0, so every pixel is defined; an index outside the colour table refuses the picture. Only the drawn pixels
// are made: a picture at the pixel limit drawn small costs its data and what is drawn.
bool decodeRle(const std::vector<uint8_t>& b, const BmpInfo& info, const QRect& part, QSize drawn,
               const QRect& window, QImage* out, std::string& error) {
    const bool four = info.bitCount == 4;
    if (info.width <= 0 || info.height <= 0 || info.dataOffset > b.size() ||
        (info.compression == 1) == four || info.bitCount != (four ? 4 : 8)) {
        error = "不是有效的位图数据";
        return false;
    }
    if (int64_t(info.width) * info.height > QVLimits::MaxPicturePixels) {
        error = "位图太大: " + std::to_string(info.width) + "x" + std::to_string(info.height) + " 像素超过 " +
                std::to_string(QVLimits::MaxPicturePixels) + " 像素的上限";
        return false;
    }
    QImage image;
    if (out) {
        image = QImage(window.size(), QImage::Format_Indexed8);
        if (image.isNull()) {
            error = "位图太大";
            return false;
        }
        image.setColorTable(QList<QRgb>(info.colors.begin(), info.colors.end()));
        image.fill(0);
    }
    const Sampling rows{part.top(), part.height(), drawn.height()};
    const Sampling columns{part.left(), part.width(), drawn.width()};
    // At the part's own size (the picture drawn at least as large as it is) a pixel shows itself:
    // no sampling to work out.
    const bool ownRows = part.height() == drawn.height(), ownColumns = part.width() == drawn.width();
    const int64_t height = info.height;
    const bool ok = WalkRle(
        b, info,
        [&](int64_t line, int64_t x, int64_t count, uint8_t first, uint8_t second, const uint8_t* data) {
            if (!out)
                return;
            const int64_t row = height - 1 - line;
            const int64_t at = ownRows ? row - part.top() : rows.FirstFrom(row);
            if (at < window.top() || at > window.bottom() || (!ownRows && rows.At(at) != row))
                return;
            uchar* pixels = image.scanLine(int(at - window.top()));
            // The index of the stretch's pixel n (from x).
            auto index = [&](int64_t n) -> uint8_t {
                return data ? PackedIndex(data, n, info.bitCount) : n % 2 == 0 ? first : second;
            };
            if (ownColumns) {
                // Drawn pixel i is the picture's pixel part.left() + i.
                const int64_t end = std::min<int64_t>(x + count - part.left(), window.right() + 1);
                int64_t i = std::max<int64_t>(x - part.left(), window.left());
                if (i >= end)
                    return;
                if (!data && first == second) {
                    std::memset(pixels + (i - window.left()), first, size_t(end - i));
                } else if (data && !four) {
                    std::memcpy(pixels + (i - window.left()), data + (i + part.left() - x), size_t(end - i));
                } else {
                    for (; i < end; ++i)
                        pixels[i - window.left()] = index(i + part.left() - x);
                }
                return;
            }
            const int64_t end = std::min<int64_t>(columns.FirstFrom(x + count), window.right() + 1);
            for (int64_t i = std::max<int64_t>(columns.FirstFrom(x), window.left()); i < end; ++i)
                pixels[i - window.left()] = index(columns.At(i) - x);
        });
    if (!ok) {
        error = "位图的颜色索引超出颜色表";
        return false;
    }
    if (out)
        *out = std::move(image);
    return true;
}

// Bytes of a line of uncompressed data, padded to 32 bits.
int64_t StoredLineBytes(const BmpInfo& info) {
    return (int64_t(info.width) * info.bitCount + 31) / 32 * 4;
}

// Whether the data is uncompressed data read here rather than by Qt's reader: a header of 40
// bytes, 1, 4, 8, 24 or 32 bits a pixel without bit fields, lines from the bottom up, a colour
// table of no more entries than the bits address, and every line present. Only its drawn pixels
// are read; Qt's reader, for the other layouts, decodes the whole picture.
bool storedHere(const std::vector<uint8_t>& b, const BmpInfo& info) {
    const uint16_t bits = info.bitCount;
    if (!info.info || info.headerSize != 40 || info.compression != 0 || info.width <= 0 || info.height <= 0 ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) ||
        int64_t(info.width) * info.height > QVLimits::MaxPicturePixels ||
        (bits <= 8 && info.colorsUsed > (1u << bits)) || info.dataOffset > b.size())
        return false;
    return StoredLineBytes(info) * info.height <= int64_t(b.size() - info.dataOffset);
}

// Whether every pixel of indexed uncompressed data names an entry of its colour table (a table of
// every entry the bits address holds them all).
bool storedIndicesInTable(const std::vector<uint8_t>& b, const BmpInfo& info) {
    const int bits = info.bitCount;
    if (bits > 8 || info.colors.size() >= (size_t(1) << bits))
        return true;
    const uint8_t colors = uint8_t(info.colors.size());
    const int64_t stride = StoredLineBytes(info);
    for (int64_t y = 0; y < info.height; ++y) {
        const uint8_t* line = b.data() + info.dataOffset + y * stride;
        for (int64_t x = 0; x < info.width; ++x)
            if (PackedIndex(line, x, bits) >= colors)
                return false;
    }
    return true;
}

// The part `part` of uncompressed data (storedHere) sampled to `drawn` pixels as the other decodings
// sample, the drawn pixels in `window`: an indexed image for 1, 4 and 8 bits, 32 bits otherwise, as
// Qt's reader and Sampled make them. Reads the drawn pixels alone.
QImage decodeStored(const std::vector<uint8_t>& b, const BmpInfo& info, const QRect& part, QSize drawn,
                    const QRect& window) {
    const int bits = info.bitCount;
    QImage image(window.size(), bits <= 8 ? QImage::Format_Indexed8 : QImage::Format_RGB32);
    if (image.isNull())
        return image;
    if (bits <= 8)
        image.setColorTable(QList<QRgb>(info.colors.begin(), info.colors.end()));
    const Sampling rows{part.top(), part.height(), drawn.height()};
    const Sampling across{part.left(), part.width(), drawn.width()};
    std::vector<int64_t> columns(size_t(window.width()));
    for (int i = 0; i < window.width(); ++i)
        columns[size_t(i)] = across.At(window.left() + i);
    const int64_t stride = StoredLineBytes(info);
    for (int y = 0; y < window.height(); ++y) {
        const int64_t row = rows.At(window.top() + y);
        const uint8_t* line = b.data() + info.dataOffset + (info.height - 1 - row) * stride;
        uchar* to = image.scanLine(y);
        if (bits <= 8) {
            for (int x = 0; x < window.width(); ++x)
                to[x] = PackedIndex(line, columns[size_t(x)], bits);
            continue;
        }
        auto* out = reinterpret_cast<QRgb*>(to);
        const int64_t step = bits / 8;
        for (int x = 0; x < window.width(); ++x) {
            const uint8_t* pixel = line + columns[size_t(x)] * step;
            out[x] = qRgb(pixel[2], pixel[1], pixel[0]);
        }
    }
    return image;
}

// The part `part` of a decoded picture sampled to `drawn` pixels, as the run-length decoding
// samples it, the drawn pixels in `window`: only those pixels are read. Indexed pictures stay
// indexed, those of 32 bits a pixel keep their format, others are read a pixel at a time into
// 32 bits (scaling them whole first cost many times the pixels made).
QImage Sampled(const QImage& full, const QRect& part, QSize drawn, const QRect& window) {
    if (part == full.rect() && drawn == full.size() && window == full.rect())
        return full;
    const Sampling rows{part.top(), part.height(), drawn.height()};
    const Sampling across{part.left(), part.width(), drawn.width()};
    std::vector<int> columns(size_t(window.width()));
    for (int i = 0; i < window.width(); ++i)
        columns[size_t(i)] = int(across.At(window.left() + i));
    const QImage::Format format = full.format();
    const bool indexed = format == QImage::Format_Indexed8 || format == QImage::Format_Mono ||
                         format == QImage::Format_MonoLSB;
    const bool stored = indexed || full.depth() == 32;
    QImage image(window.size(), indexed                  ? QImage::Format_Indexed8
                                : stored                 ? format
                                : full.hasAlphaChannel() ? QImage::Format_ARGB32
                                                         : QImage::Format_RGB32);
    if (image.isNull())
        return image;
    if (indexed)
        image.setColorTable(full.colorTable());
    for (int y = 0; y < window.height(); ++y) {
        const int row = int(rows.At(window.top() + y));
        const uchar* from = full.constScanLine(row);
        uchar* to = image.scanLine(y);
        if (format == QImage::Format_Indexed8) {
            for (int x = 0; x < window.width(); ++x)
                to[x] = from[columns[size_t(x)]];
        } else if (format == QImage::Format_Mono) {
            for (int x = 0; x < window.width(); ++x)
                to[x] = (from[columns[size_t(x)] >> 3] >> (7 - (columns[size_t(x)] & 7))) & 1;
        } else if (format == QImage::Format_MonoLSB) {
            for (int x = 0; x < window.width(); ++x)
                to[x] = (from[columns[size_t(x)] >> 3] >> (columns[size_t(x)] & 7)) & 1;
        } else if (!stored) {
            auto* outLine = reinterpret_cast<QRgb*>(to);
            for (int x = 0; x < window.width(); ++x)
                outLine[x] = full.pixel(columns[size_t(x)], row);
        } else {
            const auto* in = reinterpret_cast<const quint32*>(from);
            auto* outLine = reinterpret_cast<quint32*>(to);
            for (int x = 0; x < window.width(); ++x)
                outLine[x] = in[columns[size_t(x)]];
        }
    }
    return image;
}

// Bytes of an image of that size and depth, lines padded to 32 bits as Qt keeps them.
int64_t ImageBytes(int64_t width, int64_t height, int depth) {
    return (width * depth + 31) / 32 * 4 * height;
}

// Whether every pixel of an indexed image names an entry of its colour table.
bool indicesInTable(const QImage& image) {
    const int colors = image.colorCount();
    if (image.format() == QImage::Format_Indexed8) {
        for (int y = 0; y < image.height(); ++y) {
            const uchar* line = image.constScanLine(y);
            for (int x = 0; x < image.width(); ++x)
                if (line[x] >= colors)
                    return false;
        }
    } else if ((image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB) &&
               colors < 2) {
        // Of one colour every pixel's bit is clear (a byte at a time); of none there is no pixel.
        if (colors == 0)
            return image.isNull();
        const int whole = image.width() / 8, rest = image.width() % 8;
        const uchar last = uchar(image.format() == QImage::Format_Mono ? 0xFF00 >> rest : (1 << rest) - 1);
        for (int y = 0; y < image.height(); ++y) {
            const uchar* line = image.constScanLine(y);
            for (int i = 0; i < whole; ++i)
                if (line[i])
                    return false;
            if (rest && (line[whole] & last))
                return false;
        }
    }
    return true;
}

} // namespace

namespace {

// Whether the bytes are BMP data, its header read.
bool readBmp(const std::vector<uint8_t>& bytes, BmpInfo& info, std::string& error) {
    if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M' || !readBmpInfo(bytes, info)) {
        error = "不是有效的位图数据";
        return false;
    }
    return true;
}

// Qt's reader leaves the pixels that run-length data skips unwritten: such data is decoded here.
bool runLength(const BmpInfo& info) {
    return info.info && (info.compression == 1 || info.compression == 2);
}

// The whole picture decoded by Qt's reader (data without run lengths).
bool decodeWhole(const std::vector<uint8_t>& bytes, QImage& decoded, std::string& error) {
    if (!decoded.loadFromData(bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), INT32_MAX)),
                              "BMP") ||
        decoded.isNull()) {
        error = "不是有效的位图数据";
        return false;
    }
    if (!indicesInTable(decoded)) {
        error = "位图的颜色索引超出颜色表";
        return false;
    }
    return true;
}

} // namespace

bool Bitmap::LoadFromBytes(const std::vector<uint8_t>& bytes, std::string& error) {
    // Checked whole to know that it can be decoded: a picture that loads always draws. Run-length
    // data is only walked, Qt's reader decodes the rest; the pixels are made when drawn.
    BmpInfo info;
    QImage decoded;
    if (!readBmp(bytes, info, error))
        return false;
    const bool ours = runLength(info) || storedHere(bytes, info);
    if (runLength(info)) {
        if (!decodeRle(bytes, info, QRect(), QSize(), QRect(), nullptr, error))
            return false;
    } else if (ours) {
        if (!storedIndicesInTable(bytes, info)) {
            error = "位图的颜色索引超出颜色表";
            return false;
        }
    } else if (!decodeWhole(bytes, decoded, error)) {
        return false;
    }
    *image_ = QImage();
    bytes_ = std::make_shared<const std::vector<uint8_t>>(bytes);
    decodedKey_ = ++gLastPictureKey;
    width_ = ours ? info.width : decoded.width();
    height_ = ours ? info.height : decoded.height();
    return true;
}

bool Bitmap::LoadFromFile(const std::string& path, std::string& error) {
    // The checks are made on the opened file itself, so that nothing can be swapped in between
    // the check and the read; opening without blocking keeps a named pipe from stalling us.
    const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = (path.empty() || errno == ENOENT || errno == ENOTDIR ? "图片文件不存在: \""
                                                                     : "无法打开图片文件: \"") +
                path + "\"";
        return false;
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "不是普通文件: \"" + path + "\"";
        return false;
    }
    if (st.st_size > QVLimits::MaxPictureFileBytes) {
        error = "图片文件太大: \"" + path + "\"";
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    if (done != bytes.size()) {
        error = "无法读取图片文件: \"" + path + "\"";
        return false;
    }
    if (!LoadFromBytes(bytes, error)) {
        error = "不是有效的位图文件: \"" + path + "\"";
        return false;
    }
    return true;
}

bool Bitmap::SaveToBytes(std::vector<uint8_t>& bytes, std::string& error) const {
    bytes.clear();
    if (Empty())
        return true;
    if (bytes_ && !bytes_->empty()) {
        bytes = *bytes_;
        return true;
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!image_->save(&buffer, "BMP")) {
        error = "无法把图片写成位图";
        return false;
    }
    bytes.assign(data.begin(), data.end());
    return true;
}

QImage Bitmap::Image() const {
    return Drawn(TRect(0, 0, Width(), Height()), Width(), Height(), TRect(0, 0, Width(), Height()));
}

QImage Bitmap::Drawn(const TRect& part, int width, int height, const TRect& window) const {
    const QRect from(part.Left, part.Top, part.Width(), part.Height());
    const QRect shown(window.Left, window.Top, window.Width(), window.Height());
    const bool sizes = width >= 1 && height >= 1 && width <= from.width() && height <= from.height() &&
                       !shown.isEmpty() && QRect(0, 0, width, height).contains(shown);
    if (!decodedKey_ || !bytes_) {
        if (image_->isNull() || !image_->rect().contains(from) || !sizes)
            return *image_;
        return Sampled(*image_, from, QSize(width, height), shown);
    }
    if (!QRect(0, 0, width_, height_).contains(from) || !sizes)
        return QImage();
    const DecodedKey key = KeyOf(decodedKey_, from, width, height, shown);
    QImage image = Decoded().Find(key);
    if (!image.isNull())
        return image;
    BmpInfo info;
    std::string error;
    if (!readBmp(*bytes_, info, error))
        return QImage();
    if (runLength(info)) {
        if (!decodeRle(*bytes_, info, from, QSize(width, height), shown, &image, error))
            return QImage();
        gDecodedPixels += uint64_t(image.width()) * uint64_t(image.height());
    } else if (storedHere(*bytes_, info)) {
        image = decodeStored(*bytes_, info, from, QSize(width, height), shown);
        if (image.isNull())
            return image;
        gDecodedPixels += uint64_t(image.width()) * uint64_t(image.height());
    } else {
        QImage whole;
        if (!decodeWhole(*bytes_, whole, error))
            return QImage();
        image = Sampled(whole, from, QSize(width, height), shown);
        gDecodedPixels +=
            uint64_t(whole.width()) * uint64_t(whole.height()) +
            (image.cacheKey() == whole.cacheKey() ? 0 : uint64_t(image.width()) * uint64_t(image.height()));
    }
    Decoded().Put(key, image);
    return image;
}

Bitmap::DrawCost Bitmap::DrawnCost(const TRect& part, int width, int height, const TRect& window) const {
    DrawCost cost;
    const int64_t made = int64_t(window.Width()) * window.Height();
    const bool whole =
        part == TRect(0, 0, Width(), Height()) && width == Width() && height == Height() && window == part;
    if (!decodedKey_ || !bytes_) {
        // A picture given as an image holds its pixels already; sampling it reads and makes the
        // drawn pixels alone.
        if (!whole) {
            cost.bytes = ImageBytes(window.Width(), window.Height(), 32);
            cost.pixels = made;
        }
        return cost;
    }
    BmpInfo info;
    std::string error;
    if (!readBmp(*bytes_, info, error))
        return cost;
    const uint64_t key =
        DecodedKeyHash()(KeyOf(decodedKey_, QRect(part.Left, part.Top, part.Width(), part.Height()), width,
                               height, QRect(window.Left, window.Top, window.Width(), window.Height())));
    cost.key = key ? key : 1;
    if (runLength(info)) {
        // The data is walked whole: a byte of an absolute stretch of RLE4 holds two pixels, each
        // placed on its own, as a byte of RLE8 holds one.
        cost.bytes = ImageBytes(window.Width(), window.Height(), 8) + 1024;
        cost.pixels = made + int64_t(bytes_->size() - std::min(info.dataOffset, bytes_->size())) *
                                 (info.bitCount == 4 ? 2 : 1);
        return cost;
    }
    if (storedHere(*bytes_, info)) {
        // Read here, the drawn pixels alone (bench_pictures): a unit a pixel read in step with the
        // data, and where the drawn columns lie further apart in it than a few bytes, each is a read
        // from memory of its own (a unit for each 4 bytes apart, up to a cache line of 64); pictures of
        // 24 and 32 bits, made in 32, at half that. Each drawn line starts a read of its own (16 units).
        const int64_t apart =
            std::min<int64_t>(64, int64_t(part.Width()) * info.bitCount / 8 / std::max(width, 1));
        const int64_t read = made * std::max<int64_t>(1, apart / 4);
        cost.bytes = ImageBytes(window.Width(), window.Height(), info.bitCount <= 8 ? 8 : 32) + 1024;
        cost.pixels = (info.bitCount <= 8 ? read : (read + 1) / 2) + int64_t(window.Height()) * 16;
        return cost;
    }
    // Qt's reader decodes the whole picture first: at most four bytes a pixel.
    const int depth = info.info && info.bitCount <= 1 ? 1 : info.info && info.bitCount <= 8 ? 8 : 32;
    cost.bytes = ImageBytes(width_, height_, depth) +
                 (whole ? 0 : ImageBytes(window.Width(), window.Height(), depth == 1 ? 8 : depth)) + 1024;
    cost.pixels = int64_t(width_) * height_ + (whole ? 0 : made);
    return cost;
}

void Bitmap::SetImage(const QImage& image) {
    // Kept indexed or in 32 bits a pixel, the formats sampling reads directly.
    const QImage::Format format = image.format();
    const bool direct = image.isNull() || format == QImage::Format_Indexed8 ||
                        format == QImage::Format_Mono || format == QImage::Format_MonoLSB ||
                        image.depth() == 32;
    *image_ = direct ? image
                     : image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                     : QImage::Format_RGB32);
    bytes_.reset();
    decodedKey_ = 0;
    width_ = height_ = 0;
}

// ---------------------------------------------------------------------------------------
// Canvas

Canvas::Canvas(QPainter* painter) : painter_(painter) {}
Canvas::~Canvas() = default;

Canvas& Canvas::Measuring() {
    EnsureGuiApplication();
    ProcessState& st = State();
    if (!st.measureCanvas) {
        st.measureImage = new QImage(8, 8, QImage::Format_RGB32);
        st.measurePainter = new QPainter(st.measureImage);
        st.measureCanvas = new Canvas(st.measurePainter);
    }
    return *st.measureCanvas;
}

void Canvas::SetFont(const FontSpec& font) {
    font_ = font;
}

bool Canvas::SetFontText(const std::string& text) {
    // A text read without error sets every member of the font from the text alone.
    if (!text.empty() && text == readFontText_) {
        font_ = readFont_;
        return true;
    }
    std::string error;
    if (!ReadFontText(text, font_, error)) {
        NVError(error, "Canvas", __LINE__);
        return false;
    }
    if (!text.empty()) {
        readFontText_ = text;
        readFont_ = font_;
    }
    return true;
}

void Canvas::applyMode() {
    painter_->setRenderHint(QPainter::Antialiasing, false);
    switch (penMode_) {
    case pmXor:
        painter_->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        break;
    case pmNotXor:
        painter_->setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
        break;
    case pmNot:
        painter_->setCompositionMode(QPainter::RasterOp_NotDestination);
        break;
    default:
        painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    }
}

void Canvas::fillSpan(int left, int top, int right, int bottom, const QColor& color) {
    if (right <= left || bottom <= top)
        return;
    painter_->fillRect(QRect(left, top, right - left, bottom - top), color);
}

namespace {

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

// Strokes a path through points with pen, cut to the part of it that can show: a line thousands
// of millimetres long costs the stretch of it on the sheet and in the clip, not its length, and
// each dash of the part lies where it lies on the whole line. A line wider than a device pixel is
// cut far enough outside what shows that caps and joins there show nothing, a dashed one a whole
// number of dash periods from its start. A line a pixel wide at most, which a painter that fills
// pixels draws pixel by pixel, is cut at a whole pixel on what shows, its dashes offset by what
// was cut away: that painter clips such a line itself but starts its dashes afresh where it does.
void StrokeShown(QPainter& painter, const QPointF* points, int count, bool closed, const QPen& pen,
                 const TRect& shownArea) {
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
    auto whole = [&] {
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
    const int segments = closed ? count : count - 1;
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
    painter_->save();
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
        fillSpan(int(std::max<double>(double(left), std::floor(plane.left()))),
                 int(std::max<double>(double(top), std::floor(plane.top()))),
                 int(std::min<double>(double(right), std::ceil(plane.right()))),
                 int(std::min<double>(double(bottom), std::ceil(plane.bottom()))), color);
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
        StrokeShown(*painter_, ends, 2, false, PenAtLeastAPixel(*painter_, pen), shownArea_);
    }
    painter_->restore();
}

void Canvas::FillRect(const TRect& r) {
    if (!painter_ || brushStyle_ == bsClear)
        return;
    static const Qt::BrushStyle hatches[] = {Qt::SolidPattern, Qt::NoBrush,         Qt::HorPattern,
                                             Qt::VerPattern,   Qt::FDiagPattern,    Qt::BDiagPattern,
                                             Qt::CrossPattern, Qt::DiagCrossPattern};
    Qt::BrushStyle style = brushStyle_ >= 0 && brushStyle_ <= 7 ? hatches[brushStyle_] : Qt::SolidPattern;
    QRect rect(r.Left, r.Top, r.Width(), r.Height());
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    // Fills copy the brush whatever the pen mode, as the platform's FillRect does.
    painter_->save();
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter_->setBrushOrigin(0, 0);
    painter_->fillRect(rect, QBrush(MakeQColor(brushColor_), style));
    painter_->restore();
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
    painter_->save();
    applyMode();
    StrokeShown(*painter_, at.data(), count, closed, PenAtLeastAPixel(*painter_, pen), shownArea_);
    painter_->restore();
}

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

// Charges the most a shaper's work costs for a text to a run's budget before it runs: text of
// characters each drawn alone (see DrawnAlone) at their class's rate, any other at the rate of the
// class that costs the shaper most. The memory the shaper holds while it works, to keep in the
// budget until the text is drawn.
int64_t ChargeShaping(RunBudget* budget, std::string_view text) {
    int64_t held = 0;
    if (budget && !text.empty()) {
        bool alone = true;
        for (size_t i = 0, n = 0; alone && i < text.size(); i += n)
            alone = DrawnAlone(NextChar(text, i, n));
        const int64_t bytes = int64_t(text.size());
        budget->SpendOrStop(alone ? 1 + bytes / RunBudget::PlainShapingBytesPerStep
                                  : bytes * RunBudget::ShapingStepsPerByte);
        held = bytes * RunBudget::ShapingBytesPerByte;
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

// Whether to record a message: once a run; once a canvas where no run paints.
bool Canvas::FirstNote(unsigned note) {
    if (budget_ && budget_->Runs() > 0)
        return budget_->FirstNote(RunBudget::Note(note));
    const bool first = !(noted_ & note);
    noted_ |= note;
    return first;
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
    // The baseline sits at the reference ascent below the top of the cell.
    const QPointF origin(x + shift, int64_t(y) + entry.cell.Ascent);
    LazyLine line(text);
    // Text whose every pixel lies inside the rectangle is drawn without clipping: the clip would
    // change nothing, and a clip per line doubles what a PDF page holds and the time to write it.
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
    double scale = 1;
    const TextRaster raster = RasterFor(*painter_, entry, scale);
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
        const QFont& font = raster == TextRaster::AsMade ? entry.font : ScreenFont(entry, *painter_);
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

void Canvas::DrawCheckBox(const TRect& box, bool checked) {
    if (!painter_)
        return;
    const int x = box.Left, y = box.Top;
    painter_->save();
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
    QColor shadow = MakeQColor(clBtnShadow), light = MakeQColor(clBtnHighlight);
    QColor dark = MakeQColor(cl3DDkShadow), face = MakeQColor(static_cast<TColor>(0x80000016u));
    // Sunken two-pixel edge around a white well, as the platform's check box is drawn.
    fillSpan(x, y, x + 12, y + 1, shadow);
    fillSpan(x, y, x + 1, y + 12, shadow);
    fillSpan(x, y + 12, x + 13, y + 13, light);
    fillSpan(x + 12, y, x + 13, y + 13, light);
    fillSpan(x + 1, y + 1, x + 11, y + 2, dark);
    fillSpan(x + 1, y + 1, x + 2, y + 11, dark);
    fillSpan(x + 1, y + 11, x + 12, y + 12, face);
    fillSpan(x + 11, y + 1, x + 12, y + 12, face);
    fillSpan(x + 2, y + 2, x + 11, y + 11, MakeQColor(clWindow));
    if (checked) {
        // The 7 by 7 mark: a column of three pixels per step, down then up.
        static const int tops[7] = {2, 3, 4, 3, 2, 1, 0};
        QColor ink = MakeQColor(clWindowText);
        for (int i = 0; i < 7; ++i)
            fillSpan(x + 3 + i, y + 3 + tops[i], x + 4 + i, y + 6 + tops[i], ink);
    }
    painter_->restore();
}

// Whether a picture, named by its image's cache key, may go on the PDF page the canvas paints.
bool Canvas::TakesPdfPicture(int64_t key) {
    const QPaintEngine* engine = painter_->paintEngine();
    if (!engine || engine->type() != QPaintEngine::Pdf || pdfPictures_.count(key))
        return true;
    if (pdfPictures_.size() < size_t(QVLimits::MaxPdfPicturesPerPage)) {
        pdfPictures_.insert(key);
        return true;
    }
    if (FirstNote(RunBudget::PdfPicturesCut))
        NVError("打印或输出PDF时一页最多画" + std::to_string(QVLimits::MaxPdfPicturesPerPage) +
                    "张不同的图片，其余的图片没有画出",
                "Canvas", __LINE__);
    return false;
}

void Canvas::CopyRect(const TRect& dest, const Bitmap& picture, const TRect& src) {
    if (!painter_ || picture.Empty())
        return;
    QRect d = ToQRect(dest), s = ToQRect(src);
    if (d.isEmpty() || s.isEmpty())
        return;
    if (d.right() < shownArea_.Left || d.left() >= shownArea_.Right || d.bottom() < shownArea_.Top ||
        d.top() >= shownArea_.Bottom)
        return;
    // A picture is decoded at the size it takes on the device, never larger than its own, and
    // only the part that shows: a picture of many pixels in a small box costs the box's pixels.
    // Where the resolution is capped (a PDF file), the device's pixels count at that resolution.
    const QTransform& toDevice = painter_->deviceTransform();
    double scale = 1;
    if (pictureDpi_ > 0 && painter_->device()) {
        const int dpi = std::max(painter_->device()->logicalDpiX(), painter_->device()->logicalDpiY());
        if (dpi > pictureDpi_)
            scale = double(pictureDpi_) / dpi;
    }
    QRectF target(d);
    // A source reaching past the picture draws its part inside the picture where it lies in dest.
    const QRect inside = s & QRect(0, 0, picture.Width(), picture.Height());
    if (inside.isEmpty())
        return;
    if (inside != s) {
        const double sx = double(d.width()) / s.width(), sy = double(d.height()) / s.height();
        target = QRectF(d.left() + (inside.left() - s.left()) * sx, d.top() + (inside.top() - s.top()) * sy,
                        inside.width() * sx, inside.height() * sy);
    }
    const QRectF device = toDevice.mapRect(target);
    auto pixels = [](double size, int most) {
        return int(std::clamp(std::ceil(std::isfinite(size) ? size : double(most)), 1.0, double(most)));
    };
    const int width = pixels(device.width() * scale, inside.width()),
              height = pixels(device.height() * scale, inside.height());
    // Only the drawn pixels that show are made (a page zoomed far in shows a corner of a large
    // picture), a pixel more on each side; they are those of the whole drawing, so a picture
    // painted in strips joins up.
    const QRectF shownArea(QPointF(shownArea_.Left, shownArea_.Top),
                           QPointF(shownArea_.Right, shownArea_.Bottom));
    // Turned drawings (none of the system's own) make the whole drawing.
    const QRectF visible =
        toDevice.type() <= QTransform::TxScale ? toDevice.mapRect(shownArea) & device : device;
    if (visible.isEmpty())
        return;
    auto drawnAt = [](double at, double from, double size, int drawn) {
        const double pixel = (at - from) / size * drawn;
        return std::isfinite(pixel) ? std::clamp(pixel, 0.0, double(drawn)) : at > from ? double(drawn) : 0.0;
    };
    const int left =
        std::max(0, int(std::floor(drawnAt(visible.left(), device.left(), device.width(), width))) - 1);
    const int right =
        std::min(width, int(std::ceil(drawnAt(visible.right(), device.left(), device.width(), width))) + 1);
    const int top =
        std::max(0, int(std::floor(drawnAt(visible.top(), device.top(), device.height(), height))) - 1);
    const int bottom = std::min(
        height, int(std::ceil(drawnAt(visible.bottom(), device.top(), device.height(), height))) + 1);
    const TRect part(inside.left(), inside.top(), inside.right() + 1, inside.bottom() + 1);
    const TRect window(left, top, right, bottom);
    // The decoding is paid for once a run and its bytes counted while it is drawn, whether or not
    // the cache holds it; one the budget cannot hold stops before it is made.
    const Bitmap::DrawCost cost = picture.DrawnCost(part, width, height, window);
    if (budget_)
        budget_->DecodePicture(cost.key, cost.pixels);
    const KeptWhileDrawn kept(budget_, cost.bytes);
    const QImage image = picture.Drawn(part, width, height, window);
    if (left > 0 || top > 0 || right < width || bottom < height)
        target = QRectF(target.left() + left * target.width() / width,
                        target.top() + top * target.height() / height,
                        (right - left) * target.width() / width, (bottom - top) * target.height() / height);
    const QRectF from = image.rect();
    if (image.isNull() || !TakesPdfPicture(image.cacheKey()))
        return;
    painter_->save();
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter_->drawImage(target, image, from);
    painter_->restore();
}
