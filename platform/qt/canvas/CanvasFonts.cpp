// Font metrics and the font cache: the legacy font names and the installed fonts that stand in
// for them, font text, the cell and pixel size of a font spec, the cached font entries and the
// measuring of text with them.

#include "platform/qt/canvas/CanvasInternal.h"

#include "platform/LegacyText.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTextBoundaryFinder>

#include <atomic>

#include <cctype>
#include <charconv>
#include <cmath>
#include <system_error>

using namespace CanvasInternal;

namespace {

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

} // namespace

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

namespace CanvasInternal {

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

} // namespace CanvasInternal

namespace {

constexpr FontMapping kSongMapping{"AR PL UMing CN", CellMetric::TypoEm, 16};
constexpr FontMapping kKaiMapping{"AR PL UKai CN", CellMetric::TypoEm, 0};
constexpr FontMapping kHeiMapping{"WenQuanYi Zen Hei", CellMetric::TypoEm, 0};
constexpr FontMapping kSansMapping{"Liberation Sans", CellMetric::WinAscent, 0};
constexpr FontMapping kSerifMapping{"Liberation Serif", CellMetric::WinAscent, 0};
constexpr FontMapping kMonoMapping{"Liberation Mono", CellMetric::WinAscent, 0};

// The one fallback for characters a mapped font lacks, the same on every device: Chinese comes
// from the 宋体 mapping, whose characters are one em wide and sit on the line as the legacy
// platform drew them in any font; Noto CJK draws what that font lacks too.
// After them an outline font with emoji, which a PDF file embeds as it does any other (the
// system's fallback would find a colour emoji font first, whose bitmaps a PDF file takes slowly,
// or none).
constexpr const char* kFallbackFamilies[] = {kSongMapping.family, "Noto Serif CJK SC", "Symbola"};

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

} // namespace

namespace CanvasInternal {

std::shared_ptr<FontEntry> EntryFor(const FontSpec& spec, RunBudget* budget) {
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

} // namespace CanvasInternal

namespace {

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

// The reference advance of one character, counted as measured.
double Advance(FontEntry& entry, char32_t c) {
    ++State().measuredCharacters;
    return KeptAdvance(entry, c);
}

// Adds the advances of text to sum, in order, as every measure of a line does.
double AddAdvances(FontEntry& entry, std::string_view text, double sum) {
    for (size_t i = 0, n = 0; i < text.size(); i += n)
        sum += Advance(entry, NextChar(text, i, n));
    return sum;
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

namespace {

std::atomic<uint64_t> g_analysedBytes{0};

// Whether the legacy code page holds a character: ASCII, or a double-byte character of it.
bool Legacy(char32_t c) {
    return c < 0x80 || LegacyText::CharWidth(c) <= 2;
}

// What the analysis holds for each byte of a paragraph: its marks, the text in UTF-16 (two units
// at most for a byte) and the attributes of each unit, twice over.
constexpr int64_t kBreakBytesPerByte = 1 + 2 * 2 + 2 * 2;

} // namespace

TextBreaks::TextBreaks(std::string_view paragraph, RunBudget* budget) : FBudget(budget) {
    bool legacy = true;
    for (size_t i = 0, n = 0; i < paragraph.size() && legacy; i += n)
        legacy = Legacy(NextChar(paragraph, i, n));
    if (legacy)
        return;
    g_analysedBytes += paragraph.size();
    if (FBudget) {
        FBudget->SpendOrStop(1 + int64_t(paragraph.size()) * QVLimits::LineBreakStepsPer64Bytes / 64);
        FBudget->Keep(int64_t(paragraph.size()) * kBreakBytesPerByte);
        FKept = int64_t(paragraph.size()) * kBreakBytesPerByte;
    }
    // The text as the analysis reads it, a character for each that NextChar finds (a broken
    // sequence a replacement character), so that its units and the paragraph's bytes go in step.
    QString text;
    text.reserve(qsizetype(paragraph.size()));
    for (size_t i = 0, n = 0; i < paragraph.size(); i += n) {
        const char32_t c = NextChar(paragraph, i, n);
        if (c > 0xFFFF) {
            text += QChar::highSurrogate(c);
            text += QChar::lowSurrogate(c);
        } else {
            text += QChar(char16_t(c));
        }
    }
    FMarks.assign(paragraph.size(), 0);
    // Marks the bytes of the characters at the finder's boundaries, walking the paragraph and its
    // units together.
    const auto mark = [&](QTextBoundaryFinder::BoundaryType type, uint8_t bit) {
        QTextBoundaryFinder finder(type, text);
        size_t byte = 0, n = 0;
        qsizetype unit = 0;
        for (qsizetype at = finder.toNextBoundary(); at > 0 && at < text.size();
             at = finder.toNextBoundary()) {
            while (unit < at && byte < paragraph.size()) {
                const char32_t c = NextChar(paragraph, byte, n);
                unit += c > 0xFFFF ? 2 : 1;
                byte += n;
            }
            if (unit == at && byte < paragraph.size())
                FMarks[byte] |= bit;
        }
    };
    mark(QTextBoundaryFinder::Grapheme, kCluster);
    mark(QTextBoundaryFinder::Line, kEnd);
    // Between two legacy characters a line may end anywhere a cluster starts; else where both the
    // analysis allows it and a cluster starts.
    bool before = true;
    for (size_t i = 0, n = 0; i < paragraph.size(); i += n) {
        const bool now = Legacy(NextChar(paragraph, i, n));
        uint8_t& m = FMarks[i];
        if (i > 0 && before && now)
            m |= kEnd;
        if (!(m & kCluster))
            m &= uint8_t(~kEnd);
        before = now;
    }
}

TextBreaks::~TextBreaks() {
    if (FBudget)
        FBudget->Release(FKept);
}

uint64_t TextBreaks::AnalysedBytes() noexcept {
    return g_analysedBytes;
}

size_t TextLineMeasure::AppendFitting(std::string_view paragraph, size_t from, int64_t width,
                                      const TextBreaks& breaks) {
    from = std::min(from, paragraph.size());
    if (breaks.Everywhere())
        return AppendFitting(paragraph.substr(from), width);
    FontEntry& entry = *impl_->entry;
    const bool plain = width >= 0 && width < INT32_MAX;
    const double limit = double(width) + 0.5;
    const auto passes = [&](double advance) {
        return plain ? advance >= limit : RoundWidth(advance) > width;
    };
    // The last places within what fits where the line may end, and where a cluster starts, with
    // the line's advance before each.
    size_t end = 0, cluster = 0;
    double endAdvance = 0, clusterAdvance = 0;
    bool whole = false; // the line's first cluster is taken whatever its width
    size_t at = from;
    while (at < paragraph.size()) {
        if (taken_ && at > from) {
            if (breaks.LineMayEnd(at)) {
                end = at;
                endAdvance = advance_;
            }
            if (breaks.ClusterStarts(at)) {
                cluster = at;
                clusterAdvance = advance_;
                whole = false;
            }
        }
        size_t n = 0;
        const char32_t c = NextChar(paragraph, at, n);
        pending_ = advance_ + Advance(entry, c);
        if (taken_ && !whole && passes(pending_)) {
            // Spaces at the end of a line hang past it.
            size_t past = at;
            while (past < paragraph.size() && paragraph[past] == ' ')
                ++past;
            if (past > at && (past == paragraph.size() || breaks.LineMayEnd(past))) {
                // They stay in the line, so its width is the line's text measured again.
                for (size_t k = at; k < past; ++k)
                    advance_ += Advance(entry, U' ');
                return past - from;
            }
            if (end > from) {
                advance_ = endAdvance;
                return end - from;
            }
            if (cluster > from) {
                advance_ = clusterAdvance;
                return cluster - from;
            }
            whole = true; // the first cluster alone is wider than the line
        }
        if (!taken_)
            whole = true;
        advance_ = pending_;
        taken_ = true;
        at += n;
    }
    return at - from;
}
