/*
 * Implements the rectangle control. Its constructor and its registered defaults agree on
 * background style 1, colour 0 and a 25 by 25 size. Painting passes the bounds through
 * MultipliedRect with factors 4 and 4, fills that rectangle, and then draws the frame over the
 * fill.
 */
#include "model/KTRectangle.h"

#include "model/QVPropertyContain.h"

namespace {
const char* const kSource = "KTRectangle";
}

TKTRectangle::TKTRectangle(void* owner, TKTReport* report) : TKTFramedControl(owner, report) {
    SetBackGround(1);
    InitFrame();
    SetColor(0);
    SetWidth(25);
    SetHeight(25);
}

void TKTRectangle::DefineProperties() {
    // The base registers first, so Color, Width and Height already exist when SetIntDefault looks
    // them up below.
    TKTFramedControl::DefineProperties();
    AddIntProperty(
        1, "BackGround", "背景样式", [this](int v) { SetBackGround(v); }, [this] { return GetBackGround(); },
        QV_ATTR(new TQVPropertyContain::TQVBKStyleProPickBox()));
    RegisterFrameProperties();
    SetIntDefault("Color", 0, kSource, 17);
    SetIntDefault("Width", 25, kSource, 18);
    SetIntDefault("Height", 25, kSource, 19);
}

TKTRectangle::~TKTRectangle() = default;

bool TKTRectangle::IsClass(const std::string& name) const {
    return name == "TKTRectangle" || TKTControl::IsClass(name);
}

void TKTRectangle::SetBackGround(int value) {
    ChangeProperty("BackGround", Variant(value), [&] { DoSetBackGround(value); });
}

void TKTRectangle::Paint(Canvas* canvas) {
    // Paint uses the control's own bounds; PaintTo lets a caller supply other bounds.
    PaintTo(canvas, GetBoundsRect());
}

void TKTRectangle::PaintTo(Canvas* canvas, TRect bounds) {
    const TRect r = MultipliedRect(bounds, 4, 4);
    // The fill comes before the frame, so the frame stays visible on a solid or hatched
    // background.
    FillRectStyled(r, canvas, GetColor(), GetBackGround());
    DrawFrame(canvas, r);
}
