#include "designer/QVControl.h"

#include <iterator>

#include "designer/QVBand.h"
#include "designer/QVReport.h"

TQVControl::TQVControl(TQVBand* band) : FBand(band) {
    if (band)
        band->ControlJoined();
}

void TQVControl::SetBand(TQVBand* band) {
    FBand = band;
    if (band)
        band->ControlJoined();
}

TQVControl::~TQVControl() = default;

#define QV_CONTROL_KIND_CTOR(Kind, Model)                                                                    \
    Kind::Kind(TQVBand* band) : TQVControl(band) {                                                           \
        FModel.reset(new Model(this, band->GetReport()->GetModel()));                                        \
    }

QV_CONTROL_KIND_CTOR(TQVCEdit, TKTEdit)
QV_CONTROL_KIND_CTOR(TQVCCheckBox, TKTCheckBox)
QV_CONTROL_KIND_CTOR(TQVCDBImage, TKTDBImage)
QV_CONTROL_KIND_CTOR(TQVCLabel, TKTLabel)
QV_CONTROL_KIND_CTOR(TQVCImage, TKTImage)
QV_CONTROL_KIND_CTOR(TQVCLine, TKTLine)
QV_CONTROL_KIND_CTOR(TQVCRectangle, TKTRectangle)

#undef QV_CONTROL_KIND_CTOR

namespace {

template <class Kind> TQVControl* make(TQVBand* band) {
    return new Kind(band);
}

constexpr TQVControlKind kKinds[] = {
    {1, "TKTEdit", &make<TQVCEdit>},
    {3, "TKTCheckBox", &make<TQVCCheckBox>},
    {4, "TKTDBImage", &make<TQVCDBImage>},
    {17, "TKTLabel", &make<TQVCLabel>},
    {18, "TKTImage", &make<TQVCImage>},
    {20, "TKTLine", &make<TQVCLine>},
    {21, "TKTRectangle", &make<TQVCRectangle>},
};

} // namespace

const TQVControlKind* FindControlKindByCode(int typeCode) {
    for (const TQVControlKind& kind : kKinds)
        if (kind.TypeCode == typeCode)
            return &kind;
    return nullptr;
}

const TQVControlKind* FindControlKindByElement(const std::string& elementName) {
    for (const TQVControlKind& kind : kKinds)
        if (elementName == kind.ElementName)
            return &kind;
    return nullptr;
}
