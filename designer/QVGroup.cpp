#include "designer/QVGroup.h"

#include <algorithm>
#include <utility>

#include "designer/QVBand.h"
#include "designer/QVOp.h"
#include "designer/QVReport.h"
#include "designer/RedoUndoManager.h"
#include "utility/NVMsgFields.h"

TQVGroup::TQVGroup(TQVReport* report)
    : FReport(report), FModel(std::make_unique<TKTGroup>(report->GetModel())) {}

TQVGroup::~TQVGroup() {
    FModel.reset();
    FReport->DeleteBand(std::exchange(FHeader, nullptr));
    FReport->DeleteBand(std::exchange(FFooter, nullptr));
}

namespace {

// Creates or frees one of a group's bands. Freeing clears the undo history first: its records
// may point at the band and its controls.
template <class Band>
void switchBand(TQVGroup* group, TQVReport* report, Band*& slot, bool on, const char* baseName,
                const char* suffix) {
    if ((slot != nullptr) == on)
        return;
    if (on) {
        slot = new Band(group);
        slot->GetModel()->SetName(report->GetSelectOp()->NewName(baseName));
        slot->SetTitle(group->GetModel()->Field + suffix);
        slot->SetOrder(slot->GetOrder());
        report->BandCreated(slot);
    } else {
        report->GetRedoUndo()->Clear();
        report->DeleteBand(std::exchange(slot, nullptr));
    }
    report->UpdateView();
}

} // namespace

void TQVGroup::SetHeaderVisible(bool on) {
    switchBand(this, FReport, FHeader, on, "GroupHeader", " 标头");
}

void TQVGroup::SetFooterVisible(bool on) {
    switchBand(this, FReport, FFooter, on, "GroupFooter", " 注脚");
}

int TQVGroup::GetIndex() const {
    return FReport->Groups().IndexOf(const_cast<TQVGroup*>(this));
}

void TQVGroup::SetIndex(int index) {
    const int old = GetIndex();
    if (index == old)
        return;
    TNVList<TQVGroup>& groups = FReport->Groups();
    groups.Remove(this);
    index = std::clamp(index, 0, groups.Count());
    groups.Insert(index, this);
    const int from = std::max(0, std::min(old, index));
    const int to = std::min(groups.Count() - 1, std::max(old, index));
    for (int i = from; i <= to; ++i) {
        TQVGroup* group = groups.Get(i);
        if (group->FFooter)
            group->FFooter->SetOrder(group->FFooter->GetOrder());
        if (group->FHeader)
            group->FHeader->SetOrder(group->FHeader->GetOrder());
    }
}

bool TQVGroup::Save(TNVMsgFields* fields) {
    FModel->Save(fields);
    if (FHeader) {
        TNVMsgFields band;
        FHeader->Save(&band);
        fields->AppendField("GroupHeader", band);
    }
    if (FFooter) {
        TNVMsgFields band;
        FFooter->Save(&band);
        fields->AppendField("GroupFooter", band);
    }
    return true;
}

bool TQVGroup::Load(TNVMsgFields* fields) {
    FModel->Load(fields);
    if (TNVMsgField* header = fields->FindByFieldName("GroupHeader")) {
        SetHeaderVisible(true);
        if (header->GetHasChildField())
            FHeader->Load(header->GetChildFields());
    }
    if (TNVMsgField* footer = fields->FindByFieldName("GroupFooter")) {
        SetFooterVisible(true);
        if (footer->GetHasChildField())
            FFooter->Load(footer->GetChildFields());
    }
    return true;
}
