// The canvas itself: what it keeps for the process, colours, its state and fills, check boxes
// and pictures drawn on it. Fonts, text, lines and the bitmap reader have files of their own
// beside this one.

#include "platform/qt/canvas/CanvasInternal.h"

#include "platform/ErrorChannel.h"
#include "platform/Limits.h"

#include <QColor>
#include <QGuiApplication>
#include <QPaintEngine>
#include <QPainter>

#include <cmath>
#include <cstdlib>

using namespace CanvasInternal;

namespace CanvasInternal {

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

} // namespace CanvasInternal

namespace {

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

// Whether to record a message: once a run; once a canvas where no run paints.
bool Canvas::FirstNote(unsigned note) {
    if (budget_ && budget_->Runs() > 0)
        return budget_->FirstNote(RunBudget::Note(note));
    const bool first = !(noted_ & note);
    noted_ |= note;
    return first;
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
    // the cache holds it; one the budget cannot hold stops before it is made. The first decoding of
    // a picture in an account is brought by the picture.
    const Bitmap::DrawCost cost = picture.DrawnCost(part, width, height, window);
    if (budget_)
        budget_->DecodePicture(cost.key, cost.pixels, cost.picture);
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
