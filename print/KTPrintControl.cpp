#include "print/KTPrintControl.h"

#include <algorithm>
#include <cstdio>

#include "model/KTControl.h"
#include "model/KTCustomCheckBox.h"
#include "model/KTCustomImage.h"
#include "model/KTCustomText.h"
#include "model/KTLine.h"
#include "model/KTRectangle.h"
#include "model/QVProperty.h"
#include "model/Typesex.h"
#include "platform/ErrorChannel.h"
#include "print/QVControl.h"

namespace {

const char* const kSource = "KTPrintControl";

// The source's model as the kind K, or null when it is of another class.
template <class K> K* ModelAs(const TKTPrintControl* pc, const char* className) {
    if (!pc->Source || !pc->Source->Model || !pc->Source->Model->IsClass(className))
        return nullptr;
    return static_cast<K*>(pc->Source->Model.get());
}

} // namespace

TKTPrintControl::TKTPrintControl(TQVControl* source) : Source(source) {
    if (source && source->Model)
        SetBounds(source->Model->GetBoundsRect());
}

TKTPrintControl::~TKTPrintControl() {
    Source = nullptr;
}

void TKTPrintControl::SetBounds(TRect bounds) {
    Left = bounds.Left;
    Top = bounds.Top;
    Width = bounds.Width();
    Height = bounds.Height();
}

TRect TKTPrintControl::GetBounds() const {
    return TRect(Left, Top, GetRight(), GetBottom());
}

int TKTPrintControl::GetModelHeight() const {
    return Source && Source->Model ? Source->Model->GetHeight() : 0;
}

int TKTPrintControl::GetModelWidth() const {
    return Source && Source->Model ? Source->Model->GetWidth() : 0;
}

void TKTPrintControl::GetPropertyValue(TQVProperty* property, Variant& out) {
    const std::string& key = property->Key;
    if (key == "Left")
        out = Variant(Left);
    else if (key == "Top")
        out = Variant(Top);
    else if (key == "Width")
        out = Variant(Width);
    else if (key == "Height")
        out = Variant(Height);
    else {
        switch (property->GetType()) {
        case ptInteger:
            out = Variant(property->GetAsInteger());
            break;
        case ptBoolean:
            out = Variant(property->GetAsBoolean());
            break;
        case ptDate:
            out = Variant(property->GetAsDouble());
            break;
        case ptText:
            out = Variant(property->GetAsText());
            break;
        default:
            NVError("非法属性类型\"" + key + "\"", kSource, 105);
            out = Variant::error();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Text

void TKTPrintText::Paint(Canvas* canvas) {
    if (auto* model = ModelAs<TKTCustomText>(this, "TKTCustomText"))
        model->PaintTo(canvas, GetBounds());
}

int TKTPrintText::NeededHeight() {
    auto* model = ModelAs<TKTCustomText>(this, "TKTCustomText");
    if (!model)
        return 0;
    model->RebuildLines();
    return model->GetTextExtent().Y;
}

std::string TKTPrintText::DumpText() {
    auto* model = ModelAs<TKTCustomText>(this, "TKTCustomText");
    return model ? model->GetText() : std::string();
}

bool TKTPrintDBText::LoadModelText() {
    auto* model = ModelAs<TKTCustomText>(this, "TKTCustomText");
    if (!model)
        return false;
    // The shared model lays out whatever text it is given (it is in the printing state).
    model->SetText(Text);
    return true;
}

void TKTPrintDBText::Paint(Canvas* canvas) {
    if (LoadModelText())
        static_cast<TKTCustomText*>(Source->Model.get())->PaintTo(canvas, GetBounds());
}

int TKTPrintDBText::NeededHeight() {
    if (!LoadModelText())
        return 0;
    return static_cast<TKTCustomText*>(Source->Model.get())->GetTextExtent().Y;
}

bool TKTPrintDBText::CanGrow() {
    auto* model = ModelAs<TKTCustomText>(this, "TKTCustomText");
    // A value left for painting is not known yet: its box keeps the height it was designed
    // with rather than shrinking to an empty text.
    return model && model->GetAutoSize() && !State.Contains(psDeferred);
}

void TKTPrintDBText::GetPropertyValue(TQVProperty* property, Variant& out) {
    if (property->Key == "Text")
        out = Variant(Text);
    else
        TKTPrintText::GetPropertyValue(property, out);
}

// ---------------------------------------------------------------------------------------------
// Check box, pictures, line, rectangles

void TKTPrintCheckBox::Paint(Canvas* canvas) {
    if (auto* model = ModelAs<TKTCustomCheckBox>(this, "TKTCustomCheckBox"))
        model->PaintTo(canvas, Checked, GetBounds());
}

void TKTPrintCheckBox::GetPropertyValue(TQVProperty* property, Variant& out) {
    if (property->Key == "Checked")
        out = Variant(Checked);
    else
        TKTPrintControl::GetPropertyValue(property, out);
}

std::string TKTPrintCheckBox::DumpText() {
    return Checked ? "[x]" : "[ ]";
}

void TKTPrintImage::Paint(Canvas* canvas) {
    if (auto* model = ModelAs<TKTCustomImage>(this, "TKTCustomImage"))
        model->PaintTo(canvas, &model->Picture, GetBounds());
}

void TKTPrintDBImage::Paint(Canvas* canvas) {
    auto* model = ModelAs<TKTCustomImage>(this, "TKTCustomImage");
    if (!model)
        return;
    model->PaintTo(canvas, &Picture, GetBounds());
    if (!State.Contains(psError))
        return;
    // The error look: a red cross inside the bounds.
    TRect r = MultipliedRect(GetBounds(), 4, 4);
    const int dx = std::min(r.Width() / 3, 4);
    const int dy = std::min(r.Height() / 3, 4);
    DeflateRect(r, dx, dy);
    DrawStyledLine(canvas, r.Left, r.Top, r.Right, r.Bottom, clRed, psSolid, 3);
    DrawStyledLine(canvas, r.Right, r.Top, r.Left, r.Bottom, clRed, psSolid, 3);
}

void TKTPrintLine::Paint(Canvas* canvas) {
    if (auto* model = ModelAs<TKTLine>(this, "TKTLine"))
        model->PaintTo(canvas, GetBounds());
}

void TKTPrintRectangle::Paint(Canvas* canvas) {
    if (auto* model = ModelAs<TKTRectangle>(this, "TKTRectangle"))
        model->PaintTo(canvas, GetBounds());
}

void TKTPrintBandRectangle::Paint(Canvas* canvas) {
    FillRectColor(MultipliedRect(GetBounds(), 4, 4), canvas, Color);
}

std::string TKTPrintBandRectangle::DumpText() {
    char text[16];
    std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(ColorToRgb(Color)));
    return text;
}
