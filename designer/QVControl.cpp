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

#define QV_CONTROL_KIND_CTOR(Kind, Code)                                                                     \
    Kind::Kind(TQVBand* band) : TQVControl(band) {                                                           \
        FModel.reset(QVFindControlKind(Code)->CreateModel(this, band->GetReport()->GetModel()));             \
    }

QV_CONTROL_KIND_CTOR(TQVCEdit, ccEdit)
QV_CONTROL_KIND_CTOR(TQVCCheckBox, ccCheckBox)
QV_CONTROL_KIND_CTOR(TQVCDBImage, ccDBImage)
QV_CONTROL_KIND_CTOR(TQVCLabel, ccLabel)
QV_CONTROL_KIND_CTOR(TQVCImage, ccImage)
QV_CONTROL_KIND_CTOR(TQVCLine, ccLine)
QV_CONTROL_KIND_CTOR(TQVCRectangle, ccRectangle)

#undef QV_CONTROL_KIND_CTOR

namespace {

template <class Kind> TQVControl* make(TQVBand* band) {
    return new Kind(band);
}

constexpr TQVControlKind kKinds[] = {
    {ccEdit, &make<TQVCEdit>},           {ccCheckBox, &make<TQVCCheckBox>}, {ccDBImage, &make<TQVCDBImage>},
    {ccLabel, &make<TQVCLabel>},         {ccImage, &make<TQVCImage>},       {ccLine, &make<TQVCLine>},
    {ccRectangle, &make<TQVCRectangle>},
};

} // namespace

const TQVControlKind* FindControlKindByCode(int typeCode) {
    for (const TQVControlKind& kind : kKinds)
        if (kind.TypeCode == typeCode)
            return &kind;
    return nullptr;
}

const TQVControlKind* FindControlKindByElement(const std::string& elementName) {
    const TKTControlKind* kind = QVFindControlKind(elementName);
    return kind ? FindControlKindByCode(kind->Code) : nullptr;
}
