/*
 * Control geometry and frames. A control joins its report's Controls list when built and leaves it
 * when destroyed. It stores left, top, width and height, and derives right and bottom from them
 * with saturating sums. Grips, drag frames and hit tests all use the bounds rect scaled by 4
 * through MultipliedRect, so callers must pass points in that same space. The framed-control part
 * defines four frame properties: InitFrame sets their values, RegisterFrameProperties exposes
 * them, and DrawFrame paints with them.
 */
#include "model/KTControl.h"

#include "model/KTReport.h"
#include "model/QVPropertyContain.h"
#include "platform/ErrorChannel.h"

// The report is kept in FReport apart from the owner, which may be some other object. Unlike a
// band, the control checks that Controls exists before adding itself.
TKTControl::TKTControl(void* owner, TKTReport* report) : TKTObject(owner, report), FReport(report) {
    SetLeft(0);
    SetTop(0);
    SetWidth(25);
    SetHeight(5);
    SetColor(0xFFFFFF);
    if (FReport && FReport->Controls)
        FReport->Controls->Add(this);
}

void TKTControl::DefineProperties() {
    TKTObject::DefineProperties();
    AddIntProperty(
        0, "Left", "左", [this](int v) { SetLeft(v); }, [this] { return GetLeft(); });
    AddIntProperty(
        0, "Top", "顶", [this](int v) { SetTop(v); }, [this] { return GetTop(); });
    AddIntProperty(
        25, "Width", "宽", [this](int v) { SetWidth(v); }, [this] { return GetWidth(); });
    AddIntProperty(
        5, "Height", "高", [this](int v) { SetHeight(v); }, [this] { return GetHeight(); });
    AddIntProperty(
        0xFFFFFF, "Color", "颜色", [this](int v) { SetColor(v); }, [this] { return GetColor(); },
        QV_ATTR(new TQVPropertyContain::TQVColorProPickBox()));
    // Geometry is marked so a format copy does not move or resize the target; this happens only
    // outside the print build.
    AddNoFormatCopy("Left", "KTControl", 23);
    AddNoFormatCopy("Top", "KTControl", 24);
    AddNoFormatCopy("Width", "KTControl", 25);
    AddNoFormatCopy("Height", "KTControl", 26);
}

TKTControl::~TKTControl() {
    if (FReport && FReport->Controls)
        FReport->Controls->Remove(this);
}

bool TKTControl::IsClass(const std::string& name) const {
    return name == "TKTControl" || TKTObject::IsClass(name);
}

void TKTControl::SetLeft(int value) {
    ChangeProperty("Left", Variant(value), [&] { DoSetLeft(value); });
}
void TKTControl::SetTop(int value) {
    ChangeProperty("Top", Variant(value), [&] { DoSetTop(value); });
}
void TKTControl::SetWidth(int value) {
    ChangeProperty("Width", Variant(value), [&] { DoSetWidth(value); });
}
void TKTControl::SetHeight(int value) {
    ChangeProperty("Height", Variant(value), [&] { DoSetHeight(value); });
}
void TKTControl::SetColor(int value) {
    ChangeProperty("Color", Variant(value), [&] { DoSetColor(value); });
}

// Bounds come from report text and may be anything: the sums saturate instead of overflowing.
void TKTControl::SetRight(int value) {
    // Right is stored as a width. Example: with Left 10, SetRight(40) stores a width of 30, and a
    // later SetLeft(20) moves the right edge to 50.
    SetWidth(ClampToInt(int64_t(value) - GetLeft()));
}
int TKTControl::GetRight() {
    return ClampToInt(int64_t(GetLeft()) + GetWidth());
}
void TKTControl::SetBottom(int value) {
    SetHeight(ClampToInt(int64_t(value) - GetTop()));
}
int TKTControl::GetBottom() {
    return ClampToInt(int64_t(GetTop()) + GetHeight());
}

// Left and top are set before right and bottom because SetRight and SetBottom subtract the current
// left and top. Done in the other order, the width and height would be computed against the old
// corner.
void TKTControl::SetBoundsRect(TRect r) {
#ifndef QV_PRINT_BUILD
    const bool creating = State.Contains(osCreating);
    if (creating)
        NormalizeRect(r);
    SetLeft(r.Left);
    SetTop(r.Top);
    // A click without dragging keeps the size the control has.
    if (creating && RectIsEmpty(r))
        return;
#else
    SetLeft(r.Left);
    SetTop(r.Top);
#endif
    SetRight(r.Right);
    SetBottom(r.Bottom);
}

TRect TKTControl::GetBoundsRect() {
    return TRect(GetLeft(), GetTop(), GetRight(), GetBottom());
}

// A white grip of size 3 is drawn first and the coloured one of size 2 over it. A multiple
// selection gets only the corner grips, in gray.
void TKTControl::DrawGrips(Canvas* canvas, bool multiple) {
    TRect r = MultipliedRect(GetBoundsRect(), 4, 4);
    if (multiple) {
        DrawCornerGrips(r, canvas, clWhite, 3);
        DrawCornerGrips(r, canvas, clGray, 2);
    } else {
        ::DrawGrips(r, canvas, clWhite, 3);
        ::DrawGrips(r, canvas, clBlue, 2);
    }
}

void TKTControl::DrawDragFrame(Canvas* canvas, TPoint offset) {
    TRect r = MultipliedRect(GetBoundsRect(), 4, 4);
    MoveRect(r, offset);
    XorFrameRect(r, canvas, clWhite);
}

// The hit test uses the same scaled rect that DrawGrips paints, so x and y are in drawing space,
// not millimetres.
TGripCode TKTControl::GripAt(int x, int y) {
    return GripHitTest(MultipliedRect(GetBoundsRect(), 4, 4), TPoint(x, y));
}

// Going through SetBoundsRect keeps its creation-time handling and the order of left and top
// before right and bottom.
void TKTControl::ResizeByGrip(TGripCode grip, TPoint delta) {
    TRect r = GetBoundsRect();
    ResizeRectByGrip(r, grip, delta);
    SetBoundsRect(r);
}

// Only the property's Default changes, not the control's current value. A missing key, or one that
// isn't an int property, reports an error with the caller's source and number instead.
void TKTControl::SetIntDefault(const std::string& key, int value, const char* source, int line) {
    auto* property = dynamic_cast<TQVProperty_Int*>(DefinedProperty(key));
    if (!property) {
        NVError("非法属性或属性类型不对", source, line);
        return;
    }
    property->Default = value;
}

void TKTControl::AddNoFormatCopy(const std::string& key, const char* source, int line) {
#ifndef QV_PRINT_BUILD
    ChangeFlags(key, pfNoFormatCopy, 0, source, line);
#endif
}

// ---------------------------------------------------------------------------------------

void TKTFramedControl::SetFrameColor(int value) {
    ChangeProperty("FrameColor", Variant(value), [&] { DoSetFrameColor(value); });
}
void TKTFramedControl::SetFrameStyle(int value) {
    ChangeProperty("FrameStyle", Variant(value), [&] { DoSetFrameStyle(value); });
}
void TKTFramedControl::SetSpecialEffect(int value) {
    ChangeProperty("SpecialEffect", Variant(value), [&] { DoSetSpecialEffect(value); });
}

// These values match the defaults RegisterFrameProperties gives: 0, 0, 0 and a width of 1.
void TKTFramedControl::InitFrame() {
    SetFrameColor(0);
    SetFrameStyle(0);
    SetSpecialEffect(0);
    SetFrameWidth(1);
}

void TKTFramedControl::RegisterFrameProperties() {
    AddIntProperty(
        0, "FrameColor", "边框颜色", [this](int v) { SetFrameColor(v); }, [this] { return GetFrameColor(); },
        QV_ATTR(new TQVPropertyContain::TQVColorProPickBox()));
    AddIntProperty(
        0, "FrameStyle", "边框样式", [this](int v) { SetFrameStyle(v); }, [this] { return GetFrameStyle(); },
        QV_ATTR(new TQVPropertyContain::TQVLineStyleProPickBox()));
    AddIntProperty(
        0, "SpecialEffect", "特殊效果", [this](int v) { SetSpecialEffect(v); },
        [this] { return GetSpecialEffect(); }, QV_ATTR(new TQVPropertyContain::TQVSpecialEffProPickBox()));
    AddIntProperty(
        1, "FrameWidth", "边框宽度", [this](int v) { SetFrameWidth(v); }, [this] { return GetFrameWidth(); },
        QV_ATTR(new TQVPropertyContain::TQVLineWidthProPickBox()));
}

void TKTFramedControl::DrawFrame(Canvas* canvas, const TRect& r) {
    DrawControlFrame(r, canvas, GetSpecialEffect(), GetFrameColor(), GetFrameStyle(), GetFrameWidth());
}
