/*
 * Implements the design controls' band tracking and the table of control kinds. A process-wide
 * serial moves whenever a control is built or given a band, and each control list keeps its own
 * serial. TQVBandIndex rebuilds its grouping by band whenever either serial, or the list itself,
 * differs from its last build. Each kind's constructor makes its model through the report-text
 * kind with the same code, and the two finders map a code or an element name to the design
 * constructor.
 */
#include "designer/QVControl.h"

#include <atomic>
#include <iterator>

#include "designer/QVBand.h"
#include "designer/QVReport.h"

namespace {

// The serial starts at 1 and only grows; TQVBandIndex compares it only for change, so relaxed
// atomic operations are used.
std::atomic<uint64_t> gBandSerial{1};

} // namespace

TQVControl::TQVControl(TQVBand* band) : FBand(band) {
    // The serial is bumped even for a null band, so any index built earlier counts as stale.
    gBandSerial.fetch_add(1, std::memory_order_relaxed);
    if (band)
        band->ControlJoined();
}

void TQVControl::SetBand(TQVBand* band) {
    FBand = band;
    gBandSerial.fetch_add(1, std::memory_order_relaxed);
    if (band)
        band->ControlJoined();
}

uint64_t TQVControl::BandSerial() {
    return gBandSerial.load(std::memory_order_relaxed);
}

const std::vector<TQVControl*>& TQVBandIndex::Of(const TQVControlList& list, const TQVBand* band) {
    const uint64_t bandSerial = TQVControl::BandSerial();
    // The index is rebuilt when it was built for another list, when that list has changed, or when
    // any control has been given a band since the last build.
    if (FList != &list || FListSerial != list.Serial() || FBandSerial != bandSerial) {
        FBands.clear();
        for (int i = 0; i < list.Count(); ++i) {
            TQVControl* control = list.Get(i);
            FBands[control->GetBand()].push_back(control);
        }
        FList = &list;
        FListSerial = list.Serial();
        FBandSerial = bandSerial;
    }
    // A band with no control gets this shared empty vector.
    static const std::vector<TQVControl*> none;
    const auto found = FBands.find(band);
    return found == FBands.end() ? none : found->second;
}

TQVControl::~TQVControl() = default;

const TQVElementBytes& TQVControl::FieldsBytes() const {
    // A stamp of 0 means not counted yet, so a model whose stamp is 0 is recounted on every call.
    if (FCountedStamp == 0 || FCountedStamp != FModel->Stamp()) {
        FCountedBytes = QVControlFieldsBytes(*FModel);
        FCountedStamp = FModel->Stamp();
    }
    return FCountedBytes;
}

// The kind's model comes from the report-text kind with the same code and is made for this control
// and the band's report model, so these constructors need a non-null band.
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

// Seven entries, searched in order; a code not in the table gives null.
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
    // Null when the element name is unknown to the report text, or when its code has no entry in
    // the table.
    return kind ? FindControlKindByCode(kind->Code) : nullptr;
}
