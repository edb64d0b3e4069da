#include "designer/QVGroup.h"

#include <algorithm>
#include <utility>

#include "designer/QVBand.h"
#include "designer/QVOp.h"
#include "designer/QVReport.h"
#include "designer/RedoUndoManager.h"
#include "model/QVReportText.h"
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
// may point at the band and its controls. A band whose name a report text is about to load
// takes no new name first (finding one looks at every name of the report); one the text gives
// no name is named when the load ends, and while the report loads the view is brought up to
// date once at the end.
template <class Band>
void switchBand(TQVGroup* group, TQVReport* report, Band*& slot, bool on, const char* baseName, bool header,
                bool nameLoaded = false) {
    if ((slot != nullptr) == on)
        return;
    if (on) {
        // The constructor files the band under its key.
        slot = new Band(group);
        if (!nameLoaded && report->IsLoading())
            report->NameWhenLoaded(slot, baseName);
        else if (!nameLoaded)
            slot->GetModel()->SetName(report->GetSelectOp()->NewName(baseName));
        slot->SetTitle(QVGroupBandTitle(group->GetModel()->Field, header));
        report->BandCreated(slot);
    } else {
        report->GetRedoUndo()->Clear();
        report->DeleteBand(std::exchange(slot, nullptr));
    }
    if (!report->IsLoading())
        report->UpdateView();
}

// Whether a band element of a report text holds the band's properties (and so its name).
bool holdsProperties(TNVMsgField* band) {
    if (!band || !band->GetHasChildField())
        return false;
    return QVChildList(band->GetChildFields(), QVReportKey::BandPropertys) != nullptr;
}

} // namespace

void TQVGroup::SetHeaderVisible(bool on) {
    switchBand(this, FReport, FHeader, on, "GroupHeader", true);
}

void TQVGroup::SetFooterVisible(bool on) {
    switchBand(this, FReport, FFooter, on, "GroupFooter", false);
}

bool TQVGroup::AddBand(bool header) {
    if (header ? FHeader != nullptr : FFooter != nullptr)
        return true;
    return FReport->ChangeAccounted([&] { header ? SetHeaderVisible(true) : SetFooterVisible(true); },
                                    [&] {
                                        // New and empty: no record points at it.
                                        if (header)
                                            FReport->DeleteBand(std::exchange(FHeader, nullptr));
                                        else
                                            FReport->DeleteBand(std::exchange(FFooter, nullptr));
                                    },
                                    __LINE__);
}

int TQVGroup::GetIndex() const {
    return FReport->Groups().IndexOf(const_cast<TQVGroup*>(this));
}

// ---- the group list --------------------------------------------------------------------------

void TQVGroupList::Renumber(int from) {
    for (int i = std::max(0, from); i < Count(); ++i)
        Place(static_cast<TQVGroup*>(FItems[static_cast<size_t>(i)]), i);
}

// A group whose bands take another key leaves the report's band list out of order until they
// are filed again.
void TQVGroupList::Place(TQVGroup* group, int index) {
    if (group->FListIndex == index)
        return;
    group->FListIndex = index;
    if (group->FHeader || group->FFooter)
        group->FReport->BandKeysChanged();
}

int TQVGroupList::Add(TQVGroup* item) {
    const int index = TNVList<TQVGroup>::Add(item);
    Place(item, index);
    return index;
}

int TQVGroupList::Remove(TQVGroup* item) {
    const int index = IndexOf(item);
    if (index < 0)
        return index;
    FItems.erase(FItems.begin() + index);
    Place(item, -1);
    Renumber(index);
    return index;
}

void TQVGroupList::Insert(int index, TQVGroup* item) {
    TNVList<TQVGroup>::Insert(index, item);
    Renumber(index);
}

int TQVGroupList::IndexOf(TQVGroup* item) const {
    // The kept position answers only for a group that is in this list at that position.
    if (!item)
        return TNVList<TQVGroup>::IndexOf(item);
    const int index = item->FListIndex;
    return index >= 0 && index < Count() && FItems[static_cast<size_t>(index)] == item ? index : -1;
}

void TQVGroupList::Clear() {
    for (int i = 0; i < Count(); ++i)
        Place(static_cast<TQVGroup*>(FItems[static_cast<size_t>(i)]), -1);
    TNVList<TQVGroup>::Clear();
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

void TQVGroup::Write(std::string& out, bool controls) {
    TNVMsgFields definition;
    FModel->Save(&definition);
    definition.AppendMsgFieldsStr(out);
    if (FHeader)
        NVWriteField(out, QVReportKey::GroupHeader, [&] { FHeader->Write(out, controls); });
    if (FFooter)
        NVWriteField(out, QVReportKey::GroupFooter, [&] { FFooter->Write(out, controls); });
}

bool TQVGroup::Load(TNVMsgFields* fields) {
    FModel->Load(fields);
    if (TNVMsgField* header = fields->FindByFieldName(QVReportKey::GroupHeader)) {
        switchBand(this, FReport, FHeader, true, "GroupHeader", true,
                   FHeader == nullptr && holdsProperties(header));
        if (header->GetHasChildField())
            FHeader->Load(header->GetChildFields());
    }
    if (TNVMsgField* footer = fields->FindByFieldName(QVReportKey::GroupFooter)) {
        switchBand(this, FReport, FFooter, true, "GroupFooter", false,
                   FFooter == nullptr && holdsProperties(footer));
        if (footer->GetHasChildField())
            FFooter->Load(footer->GetChildFields());
    }
    return true;
}
