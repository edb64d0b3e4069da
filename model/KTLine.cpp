/*
 * Defines the line control: a bias that chooses which diagonal or edge of its rectangle it draws,
 * a style, a width and black as its default color. While the line is being created, SetBoundsRect
 * sets the bias from the direction of the drag. Painting scales the bounds by 4 each way and draws
 * between the two corners the bias picks.
 */
#include "model/KTLine.h"

#include <cstdint>

#include "model/QVPropertyContain.h"

namespace {
const char* const kSource = "KTLine";
}

TKTLine::TKTLine(void* owner, TKTReport* report) : TKTControl(owner, report) {
    SetBias(0);
    SetLineStyle(0);
    SetLineWidth(1);
    SetColor(0);
}

void TKTLine::DefineProperties() {
    TKTControl::DefineProperties();
    AddIntProperty(
        0, "Bias", "倾斜", [this](int v) { SetBias(v); }, [this] { return GetBias(); },
        QV_ATTR(new TQVPropertyContain::TQVBiasProPickBox()));
    AddIntProperty(
        0, "LineStyle", "线形", [this](int v) { SetLineStyle(v); }, [this] { return GetLineStyle(); },
        QV_ATTR(new TQVPropertyContain::TQVLineStyleProPickBox()));
    AddIntProperty(
        1, "LineWidth", "线宽", [this](int v) { SetLineWidth(v); }, [this] { return GetLineWidth(); },
        QV_ATTR(new TQVPropertyContain::TQVLineWidthProPickBox()));
    SetIntDefault("Color", 0, kSource, 19);
}

TKTLine::~TKTLine() = default;

bool TKTLine::IsClass(const std::string& name) const {
    return name == "TKTLine" || TKTControl::IsClass(name);
}

void TKTLine::SetBias(int value) {
    ChangeProperty("Bias", Variant(value), [&] { DoSetBias(value); });
}
void TKTLine::SetLineStyle(int value) {
    ChangeProperty("LineStyle", Variant(value), [&] { DoSetLineStyle(value); });
}
void TKTLine::SetLineWidth(int value) {
    ChangeProperty("LineWidth", Variant(value), [&] { DoSetLineWidth(value); });
}

void TKTLine::SetBoundsRect(TRect r) {
    TKTControl::SetBoundsRect(r);
#ifndef QV_PRINT_BUILD
    if (State.Contains(osCreating)) {
        // The rectangle runs from the press point to the release point: a negative product
        // means a drag along the rising diagonal.
        const int64_t product = (int64_t(r.Left) - r.Right) * (int64_t(r.Top) - r.Bottom);
        SetBias(product < 0 ? 1 : 0);
    }
#endif
}

void TKTLine::Paint(Canvas* canvas) {
    PaintTo(canvas, GetBoundsRect());
}

void TKTLine::PaintTo(Canvas* canvas, TRect bounds) {
    const TRect r = MultipliedRect(bounds, 4, 4);
    TPoint from, to;
    // Bias 0 is the falling diagonal, 1 the rising diagonal, 2 the top edge and 3 the left edge.
    // Any other value draws nothing.
    switch (GetBias()) {
    case 0:
        from = RectTopLeft(r);
        to = RectBottomRight(r);
        break;
    case 1:
        from = RectTopRight(r);
        to = RectBottomLeft(r);
        break;
    case 2:
        from = RectTopLeft(r);
        to = RectTopRight(r);
        break;
    case 3:
        from = RectTopLeft(r);
        to = RectBottomLeft(r);
        break;
    default:
        return;
    }
    DrawStyledLine(canvas, from.X, from.Y, to.X, to.Y, GetColor(), GetLineStyle(), GetLineWidth());
}
