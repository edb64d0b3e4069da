/*
 * Builds the image control, which owns a Bitmap and paints it inside the shared frame. Setters go
 * through ChangeProperty. GetPictureSize either reports the picture's size in millimetres (with
 * AutoSize) or the stored bounds. Paint hands the owned Picture to PaintTo, which fills the
 * background, copies the picture according to Stretch and Center, and then draws the frame.
 */
#include "model/KTCustomImage.h"

#include <algorithm>

namespace {
const char* const kSource = "KTCustomImage";
}

TKTCustomImage::TKTCustomImage(void* owner, TKTReport* report) : TKTFramedControl(owner, report) {
    SetTransparent(false);
    SetStretch(false);
    SetAutoSize(false);
    SetCenter(false);
    InitFrame();
    SetWidth(25);
    SetHeight(25);
}

void TKTCustomImage::DefineProperties() {
    TKTFramedControl::DefineProperties();
    AddBoolProperty(
        false, "Transparent", "透明", [this](bool v) { SetTransparent(v); },
        [this] { return GetTransparent(); });
    AddBoolProperty(
        false, "Stretch", "拉伸", [this](bool v) { SetStretch(v); }, [this] { return GetStretch(); });
    AddBoolProperty(
        false, "AutoSize", "自动缩放", [this](bool v) { SetAutoSize(v); }, [this] { return GetAutoSize(); });
    AddBoolProperty(
        false, "Center", "居中", [this](bool v) { SetCenter(v); }, [this] { return GetCenter(); });
    RegisterFrameProperties();
    SetIntDefault("Width", 25, kSource, 22);
    SetIntDefault("Height", 25, kSource, 23);
}

TKTCustomImage::~TKTCustomImage() = default;

bool TKTCustomImage::IsClass(const std::string& name) const {
    return name == "TKTCustomImage" || TKTControl::IsClass(name);
}

void TKTCustomImage::SetTransparent(bool value) {
    ChangeProperty("Transparent", Variant(value), [&] { DoSetTransparent(value); });
}
void TKTCustomImage::SetStretch(bool value) {
    ChangeProperty("Stretch", Variant(value), [&] { DoSetStretch(value); });
}
void TKTCustomImage::SetAutoSize(bool value) {
    ChangeProperty("AutoSize", Variant(value), [&] { DoSetAutoSize(value); });
}
void TKTCustomImage::SetCenter(bool value) {
    ChangeProperty("Center", Variant(value), [&] { DoSetCenter(value); });
}

TPoint TKTCustomImage::GetPictureSize() {
    if (!GetAutoSize())
        return TPoint(GetWidth(), GetHeight());
    // The size is summed in 64 bits and then clamped. For example, a 100×60 picture with frame
    // width 1 gives (100+2)/4 = 25 and (60+2)/4 = 15 mm, because the division truncates.
    const int64_t frame = 2 * int64_t(GetFrameWidth());
    return TPoint(ClampToInt((Picture.Width() + frame) / 4), ClampToInt((Picture.Height() + frame) / 4));
}

void TKTCustomImage::Paint(Canvas* canvas) {
    PaintTo(canvas, &Picture, GetBoundsRect());
}

void TKTCustomImage::PaintTo(Canvas* canvas, const Bitmap* picture, TRect bounds) {
    if (!canvas)
        return;
    CanvasBrushScope brush(canvas);
    TRect r = MultipliedRect(bounds, 4, 4);
    NormalizeRect(r);
    TRect inner = r;
    DeflateRect(inner, GetFrameWidth());
    NormalizeRect(inner);
    if (!GetTransparent())
        FillRectColor(r, canvas, GetColor());
    // A null or empty picture leaves only the background and the frame.
    if (picture && !picture->Empty()) {
        TRect dest = inner;
        TRect src(0, 0, picture->Width(), picture->Height());
        if (!GetStretch()) {
            // Without Stretch, the copied area is the smaller of the inner rectangle and the
            // picture on each axis, so the picture is never scaled.
            const int h = std::min(dest.Height(), src.Height());
            const int w = std::min(dest.Width(), src.Width());
            if (GetCenter()) {
                // Centring trims half the leftover from each side. For an inner rectangle of 98×98
                // and a 40×120 picture, w=40 and h=98: dest shrinks by 29 on each side
                // horizontally, and src shrinks by 11 top and bottom.
                TPoint d = DividePoint(TPoint(dest.Width() - w, dest.Height() - h), 2.0);
                DeflateRect(dest, d.X, d.Y);
                TPoint s = DividePoint(TPoint(src.Width() - w, src.Height() - h), 2.0);
                DeflateRect(src, s.X, s.Y);
            } else {
                // When not centred, both rectangles are anchored at their top-left corners.
                dest = TRect(dest.Left, dest.Top, dest.Left + w, dest.Top + h);
                src = TRect(0, 0, w, h);
            }
        }
        canvas->SetBrushStyle(bsClear);
        // With Stretch, the whole picture is copied onto the whole inner rectangle.
        canvas->CopyRect(dest, *picture, src);
    }
    DrawFrame(canvas, r);
}
