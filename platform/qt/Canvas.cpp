#include "platform/Canvas.h"

#include "platform/ErrorChannel.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <system_error>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fonts and their metrics are built once per font spec; painting asks for them often.
struct FontEntry {
    QFont font;
    QFontMetricsF metrics;
};

// What the canvas keeps for the whole process: the font cache and the measuring canvas, and
// the GUI application when the canvas had to make one itself. Held on the heap so that nothing
// of Qt is destroyed after the application by static destruction.
struct ProcessState {
    std::map<std::tuple<std::string, int, int>, FontEntry> fonts;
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

const FontEntry& FontFor(const FontSpec& spec) {
    auto& cache = State().fonts;
    auto key = std::make_tuple(spec.Name, spec.Height, spec.Style & 15);
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    if (cache.size() > 256)
        cache.clear();
    QFont f = MakeQFont(spec);
    return cache.emplace(key, FontEntry{f, QFontMetricsF(f)}).first->second;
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

// Font names of the legacy platform and the installed CJK families that stand in for them.
const std::map<std::string, std::string>& FontAliases() {
    static const std::map<std::string, std::string> aliases = {
        {"宋体", "Noto Serif CJK SC"},     {"新宋体", "Noto Serif CJK SC"},
        {"SimSun", "Noto Serif CJK SC"},   {"NSimSun", "Noto Serif CJK SC"},
        {"仿宋", "Noto Serif CJK SC"},     {"仿宋_GB2312", "Noto Serif CJK SC"},
        {"FangSong", "Noto Serif CJK SC"}, {"FangSong_GB2312", "Noto Serif CJK SC"},
        {"楷体", "Noto Serif CJK SC"},     {"楷体_GB2312", "Noto Serif CJK SC"},
        {"KaiTi", "Noto Serif CJK SC"},    {"KaiTi_GB2312", "Noto Serif CJK SC"},
        {"黑体", "Noto Sans CJK SC"},      {"SimHei", "Noto Sans CJK SC"},
        {"微软雅黑", "Noto Sans CJK SC"},  {"Microsoft YaHei", "Noto Sans CJK SC"},
    };
    return aliases;
}

// Qt's own substitution table learns the same names, so fonts that other parts of the program
// build from a stored name (font dialogs, previews) resolve alike.
void RegisterFontAliases() {
    static const bool done = [] {
        for (const auto& [legacy, family] : FontAliases())
            QFont::insertSubstitution(QString::fromStdString(legacy), QString::fromStdString(family));
        return true;
    }();
    (void)done;
}

} // namespace

std::string ResolveFontFamily(const std::string& name) {
    auto it = FontAliases().find(name);
    if (it != FontAliases().end())
        return it->second;
    return name.empty() ? std::string("Noto Serif CJK SC") : name;
}

QFont MakeQFont(const FontSpec& spec) {
    EnsureGuiApplication();
    RegisterFontAliases();
    QFont f;
    // The CJK family stays behind every font so Chinese text always finds its glyphs.
    f.setFamilies(
        {QString::fromStdString(ResolveFontFamily(spec.Name)), QStringLiteral("Noto Serif CJK SC")});
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    f.setBold(spec.Style & fsBold);
    f.setItalic(spec.Style & fsItalic);
    f.setUnderline(spec.Style & fsUnderline);
    f.setStrikeOut(spec.Style & fsStrikeOut);
    int pixels = 12;
    if (spec.Height < 0) {
        pixels = -spec.Height;
    } else if (spec.Height > 0) {
        // A cell height: scale the character height so ascent plus descent gives it.
        f.setPixelSize(100);
        QFontMetricsF ref(f);
        double cell = ref.ascent() + ref.descent();
        pixels = cell > 0 ? static_cast<int>(std::lround(spec.Height * 100.0 / cell)) : spec.Height;
    }
    f.setPixelSize(std::clamp(pixels, 1, 20000));
    return f;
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

Bitmap::Bitmap() : image_(std::make_unique<QImage>()) {}
Bitmap::Bitmap(const Bitmap& other) : image_(std::make_unique<QImage>(*other.image_)), bytes_(other.bytes_) {}
Bitmap& Bitmap::operator=(const Bitmap& other) {
    if (this != &other) {
        *image_ = *other.image_;
        bytes_ = other.bytes_;
    }
    return *this;
}
Bitmap::~Bitmap() = default;

bool Bitmap::Empty() const noexcept {
    return image_->isNull();
}
int Bitmap::Width() const noexcept {
    return image_->width();
}
int Bitmap::Height() const noexcept {
    return image_->height();
}

void Bitmap::Clear() {
    *image_ = QImage();
    bytes_.clear();
}

bool Bitmap::LoadFromBytes(const std::vector<uint8_t>& bytes, std::string& error) {
    QImage decoded;
    if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M' ||
        !decoded.loadFromData(bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), INT32_MAX)),
                              "BMP") ||
        decoded.isNull()) {
        error = "不是有效的位图数据";
        return false;
    }
    *image_ = std::move(decoded);
    bytes_ = bytes;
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
    if (static_cast<uint64_t>(st.st_size) > MaxFileSize) {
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
    if (image_->isNull())
        return true;
    if (!bytes_.empty()) {
        bytes = bytes_;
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

const QImage& Bitmap::Image() const {
    return *image_;
}

void Bitmap::SetImage(const QImage& image) {
    *image_ = image;
    bytes_.clear();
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
    std::string error;
    if (!ReadFontText(text, font_, error)) {
        NVError(error, "Canvas", __LINE__);
        return false;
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
    bool plain = w == 1 && (penStyle_ == psSolid || penStyle_ == psInsideFrame);
    if (plain && from.Y == y) {
        // The end pixel is left out, as the platform's line drawing does.
        if (x > from.X)
            fillSpan(from.X, y, x, y + 1, color);
        else
            fillSpan(x + 1, y, from.X + 1, y + 1, color);
    } else if (plain && from.X == x) {
        if (y > from.Y)
            fillSpan(x, from.Y, x + 1, y, color);
        else
            fillSpan(x, y + 1, x + 1, from.Y + 1, color);
    } else {
        QPen pen(color, w);
        static const Qt::PenStyle styles[] = {Qt::SolidLine,      Qt::DashLine, Qt::DotLine,  Qt::DashDotLine,
                                              Qt::DashDotDotLine, Qt::NoPen,    Qt::SolidLine};
        pen.setStyle(penStyle_ >= 0 && penStyle_ <= 6 ? styles[penStyle_] : Qt::SolidLine);
        pen.setCapStyle(Qt::FlatCap);
        const double off = PathOffset(w);
        QPainterPath path;
        path.moveTo(from.X + off, from.Y + off);
        path.lineTo(x + off, y + off);
        painter_->strokePath(path, pen);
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
        QList<qreal> dashes;
        for (int len : spec.Pattern)
            dashes.append(static_cast<qreal>(len) / width);
        pen.setDashPattern(dashes);
        pen.setCapStyle(Qt::FlatCap);
    }
    const double off = PathOffset(width);
    QPainterPath path;
    path.moveTo(points[0].X + off, points[0].Y + off);
    for (int i = 1; i < count; ++i)
        path.lineTo(points[i].X + off, points[i].Y + off);
    if (closed)
        path.closeSubpath();
    painter_->save();
    applyMode();
    painter_->strokePath(path, pen);
    painter_->restore();
}

int Canvas::TextWidth(const std::string& text) {
    return static_cast<int>(std::lround(FontFor(font_).metrics.horizontalAdvance(QString::fromUtf8(text))));
}

int Canvas::TextHeight(const std::string&) {
    const QFontMetricsF& m = FontFor(font_).metrics;
    return static_cast<int>(std::lround(m.ascent() + m.descent()));
}

TPoint Canvas::TextExtent(const std::string& text) {
    return TPoint(TextWidth(text), TextHeight(text));
}

void Canvas::TextRect(const TRect& clip, int x, int y, const std::string& text) {
    if (!painter_)
        return;
    QRect clipRect = ToQRect(clip);
    const FontEntry& entry = FontFor(font_);
    painter_->save();
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter_->setClipRect(clipRect, Qt::IntersectClip);
    if (brushStyle_ != bsClear)
        painter_->fillRect(clipRect, MakeQColor(brushColor_));
    painter_->setFont(entry.font);
    painter_->setPen(MakeQColor(font_.Color));
    painter_->drawText(QPointF(x, y + entry.metrics.ascent()), QString::fromUtf8(text));
    painter_->restore();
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

void Canvas::CopyRect(const TRect& dest, const Bitmap& picture, const TRect& src) {
    if (!painter_ || picture.Empty())
        return;
    QRect d = ToQRect(dest), s = ToQRect(src);
    if (d.isEmpty() || s.isEmpty())
        return;
    painter_->save();
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter_->drawImage(d, picture.Image(), s);
    painter_->restore();
}
