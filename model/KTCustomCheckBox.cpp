/*
 * Builds the check-box control. The constructor sets each property through its public setter, and
 * each setter hands its Do setter to ChangeProperty as the store. DefineProperties registers the
 * properties in display order, with the frame group between Font and Alignment, then overrides
 * inherited defaults. Paint passes the stored Checked state and bounds to PaintTo. PaintTo works
 * in units of 4 per millimetre and draws the background, the caption, the box and the frame, in
 * that order.
 */
#include "model/KTCustomCheckBox.h"

#include "model/QVPropertyContain.h"

namespace {
const char* const kSource = "KTCustomCheckBox";
const char* const kDefaultFont = "宋体;-2147483640;-12;0;";
} // namespace

TKTCustomCheckBox::TKTCustomCheckBox(void* owner, TKTReport* report) : TKTFramedControl(owner, report) {
    SetTransparent(false);
    SetFont(kDefaultFont);
    InitFrame();
    SetAlignment(0);
    SetCaption(std::string());
    SetChecked(false);

    // These sizes and the colour match the defaults that DefineProperties gives the inherited
    // Width, Height and Color properties.
    SetWidth(25);
    SetHeight(5);
    SetColor(0xFFFFFF);
}

void TKTCustomCheckBox::DefineProperties() {
    TKTFramedControl::DefineProperties();
    AddBoolProperty(
        false, "Transparent", "透明", [this](bool v) { SetTransparent(v); },
        [this] { return GetTransparent(); });
    AddStringProperty(
        kDefaultFont, "Font", "字体", [this](const std::string& v) { SetFont(v); },
        [this] { return GetFont(); }, QV_ATTR(new TQVPropertyContain::TQVFontProButton()));
    RegisterFrameProperties();
    AddIntProperty(
        0, "Alignment", "左右对齐", [this](int v) { SetAlignment(v); }, [this] { return GetAlignment(); },
        QV_ATTR(new TQVPropertyContain::TQVLeftRightProPickBox()));
    AddStringProperty(
        std::string(), "Caption", "标题", [this](const std::string& v) { SetCaption(v); },
        [this] { return GetCaption(); });
    AddBoolProperty(
        false, "Checked", "选中", [this](bool v) { SetChecked(v); }, [this] { return GetChecked(); });
    // The source name and number travel with the request and are recorded with the error when the
    // inherited integer property is not found.
    SetIntDefault("Width", 25, kSource, 24);
    SetIntDefault("Height", 5, kSource, 25);
    SetIntDefault("Color", 0xFFFFFF, kSource, 26);
    AddNoFormatCopy("Caption", kSource, 28);
    AddNoFormatCopy("Checked", kSource, 29);
}

TKTCustomCheckBox::~TKTCustomCheckBox() = default;

bool TKTCustomCheckBox::IsClass(const std::string& name) const {
    // TKTFramedControl is skipped on purpose, since it answers no class name of its own.
    return name == "TKTCustomCheckBox" || TKTControl::IsClass(name);
}

void TKTCustomCheckBox::SetTransparent(bool value) {
    ChangeProperty("Transparent", Variant(value), [&] { DoSetTransparent(value); });
}
void TKTCustomCheckBox::SetFont(const std::string& value) {
    ChangeProperty("Font", Variant(value), [&] { DoSetFont(value); });
}
void TKTCustomCheckBox::SetAlignment(int value) {
    ChangeProperty("Alignment", Variant(value), [&] { DoSetAlignment(value); });
}
void TKTCustomCheckBox::SetCaption(const std::string& value) {
    ChangeProperty("Caption", Variant(value), [&] { DoSetCaption(value); });
}
void TKTCustomCheckBox::SetChecked(bool value) {
    ChangeProperty("Checked", Variant(value), [&] { DoSetChecked(value); });
}

void TKTCustomCheckBox::Paint(Canvas* canvas) {
    PaintTo(canvas, GetChecked(), GetBoundsRect());
}

void TKTCustomCheckBox::PaintTo(Canvas* canvas, bool checked, TRect bounds) {
    if (!canvas)
        return;
    CanvasBrushScope brush(canvas);
    CanvasFontScope font(canvas, GetFont());
    TRect r = MultipliedRect(bounds, 4, 4);
    NormalizeRect(r);
    TRect inner = r;
    DeflateRect(inner, GetFrameWidth());
    NormalizeRect(inner);
    if (!GetTransparent())
        FillRectColor(r, canvas, GetColor());

    const std::string caption = GetCaption();
    const TPoint extent = canvas->TextExtent(caption);
    // The box and the caption are each centred vertically in the inner rectangle. For example, a 5
    // mm high control is 20 units high, and a frame of 1 leaves 18, so the box top is inner.Top +
    // (18 - 13) / 2 = inner.Top + 2.
    const int boxTop = inner.Top + (inner.Height() - BoxSize) / 2;
    const int textTop = inner.Top + (inner.Height() - extent.Y) / 2;
    int boxLeft, textLeft;
    // With alignment 0, the box sits 2 units in and the caption starts at 17, which is the 13-unit
    // box plus 2 units on either side. Any other value puts the box 15 units from the right edge
    // and the caption at the left.
    if (GetAlignment() == 0) {
        boxLeft = inner.Left + 2;
        textLeft = inner.Left + 17;
    } else {
        boxLeft = inner.Right - 15;
        textLeft = inner.Left + 2;
    }
    canvas->SetBrushStyle(bsClear);
    canvas->StartControlText();
    canvas->TextRect(inner, textLeft, textTop, caption);
    // The box comes after the caption and is not clipped, so it wins where they overlap.
    canvas->DrawCheckBox(TRect(boxLeft, boxTop, boxLeft + BoxSize, boxTop + BoxSize), checked);
    // The frame is drawn last, on the outer rectangle, so it covers the edges of the fill.
    DrawFrame(canvas, r);
}
