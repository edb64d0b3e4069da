/*
 * Hands out free names for report objects and holds the base design tool's shared commands.
 * TQVNames gathers the lower-cased names of the report, its bands and its controls once, then
 * answers lookups and hands out base-plus-number names, taking each one as it goes. Because of
 * this, a run of FixName or Take calls on one set never gives the same name twice. TQVOp's helpers
 * work on the report's selection and control lists and turn client and page x coordinates into
 * each other through the horizontal scroll. They also name new objects, create controls, grow
 * bands and delete through the report's undo manager.
 */
#include "designer/QVOp.h"

#include "designer/QVBand.h"
#include "designer/QVControl.h"
#include "designer/QVReport.h"
#include "designer/RedoUndoManager.h"
#include "model/KTBand.h"
#include "model/KTReport.h"
#include "platform/ErrorChannel.h"
#include "platform/LegacyText.h"

#include <algorithm>
#include <cctype>

namespace {
const char* const kSource = "QVOp";
constexpr uint16_t kF4 = 115;
} // namespace

// ---- names -------------------------------------------------------------------------------------

namespace {
// "TKTLabel" gives "Label".
std::string ClassBaseName(TKTObject* object) {
    // A class name of three characters or fewer gives an empty base, so Fix and FixName would give
    // the object a bare number such as "1".
    const std::string className = object->ClassName();
    return className.size() > 3 ? className.substr(3) : std::string();
}
} // namespace

// Names are tested and added in this order: the report's own name, then every band, then every
// control.
template <class Keep> void TQVNames::Gather(TKTReport* model, Keep keep) {
    auto add = [&](const std::string& name) {
        if (keep(name))
            Add(name);
    };
    add(model->GetName());
    for (int i = 0; i < model->Bands->Count(); ++i)
        add(model->Bands->Get(i)->GetName());
    for (int i = 0; i < model->Controls->Count(); ++i)
        add(model->Controls->Get(i)->GetName());
}

TQVNames::TQVNames(TKTReport* model) {
    // The reserve holds one slot for each band and control, plus one for the report's name.
    FTaken.reserve(static_cast<size_t>(model->Bands->Count() + model->Controls->Count()) + 1);
    Gather(model, [](const std::string&) { return true; });
}

TQVNames::TQVNames(TKTReport* model, const std::string& base) {
    // If any character of base is not positive as a char, the filter below keeps every name
    // instead of comparing folded bytes.
    const bool ascii = std::all_of(base.begin(), base.end(), [](char c) { return c > 0; });
    // Folding to lower case maps ASCII letters to ASCII and every other character to one that is
    // not ASCII, so a name whose fold begins with the folded base begins with the base itself in
    // some letter case.
    Gather(model, [&](const std::string& name) {
        if (!ascii)
            return true;
        // A name no longer than base cannot be base plus a number, so it is left out; base "Label"
        // drops "label".
        if (name.size() <= base.size())
            return false;
        for (size_t i = 0; i < base.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(name[i])) !=
                std::tolower(static_cast<unsigned char>(base[i])))
                return false;
        return true;
    });
}

bool TQVNames::Contains(const std::string& name) const {
    return FTaken.count(LegacyText::LowerCase(name)) > 0;
}

void TQVNames::Add(const std::string& name) {
    FTaken.insert(LegacyText::LowerCase(name));
}

// Example: the taken set holds "label1" and "label2". Take("Label") starts n at 1, skips 1 and 2,
// takes "label3", returns "Label3" and leaves the next number for "label" at 4. The set is kept in
// lower case, but the returned name keeps base's own letter case.
std::string TQVNames::Take(const std::string& base) {
    const std::string lowerBase = LegacyText::LowerCase(base);
    // Names only join the set, so the numbers below the last one handed out stay taken.
    int& n = FNext.try_emplace(lowerBase, 1).first->second;
    while (FTaken.count(lowerBase + std::to_string(n)))
        ++n;
    FTaken.insert(lowerBase + std::to_string(n));
    return base + std::to_string(n++);
}

// A free name is added to the set too, so a later object in the same run cannot take it.
void TQVNames::Fix(TKTObject* object) {
    if (!object)
        return;
    const std::string name = object->GetName();
    if (name.empty() || Contains(name))
        object->SetName(Take(ClassBaseName(object)));
    else
        Add(name);
}

// ---- the tool base -------------------------------------------------------------------------------

TQVOp::TQVOp(TQVReport* report) : FReport(report) {}

void TQVOp::KeyDown(TQVBand*, uint16_t& key, TShiftState) {
    if (key == kF4)
        FReport->ShowPropertyWindow();
}

void TQVOp::ClearSelection(bool refresh) {
    if (FReport->Selection().Count() == 0)
        return;
    FReport->Selection().Clear();
    if (refresh)
        FReport->UpdateView();
}

void TQVOp::SelectAll(bool refresh) {
    TNVList<TQVControl>& selection = FReport->Selection();
    selection.Clear();
    TNVList<TQVControl>& all = FReport->Controls();
    for (int i = 0; i < all.Count(); ++i)
        selection.Add(all.Get(i));
    if (refresh)
        FReport->UpdateView();
}

bool TQVOp::SelectionInOneBand() {
    TNVList<TQVControl>& selection = FReport->Selection();
    // The loop starts at index 1 and compares each control with the first, so an empty or one-item
    // selection returns true.
    for (int i = 1; i < selection.Count(); ++i)
        if (selection.Get(i)->GetBand() != selection.Get(0)->GetBand())
            return false;
    return true;
}

TPoint TQVOp::ClientToPage(int x, int y) {
    // The product is made in 64 bits and then clamped, so a huge scroll saturates instead of
    // overflowing. Example: scroll 10 and x 5 give 45. y is never shifted.
    return TPoint(ClampToInt(int64_t(x) + 4 * int64_t(FReport->GetHorzScroll())), y);
}

TRect TQVOp::ClientRectToPage(TRect r) {
    const int64_t s = 4 * int64_t(FReport->GetHorzScroll());
    return TRect(ClampToInt(r.Left + s), r.Top, ClampToInt(r.Right + s), r.Bottom);
}

TPoint TQVOp::PageToClient(int x, int y) {
    return TPoint(ClampToInt(int64_t(x) - 4 * int64_t(FReport->GetHorzScroll())), y);
}

TRect TQVOp::PageRectToClient(TRect r) {
    const int64_t s = 4 * int64_t(FReport->GetHorzScroll());
    return TRect(ClampToInt(r.Left - s), r.Top, ClampToInt(r.Right - s), r.Bottom);
}

TRect TQVOp::SelectionBounds() {
    TNVList<TQVControl>& selection = FReport->Selection();
    // With no selection the default rectangle comes back; each rectangle is normalised before the
    // union, so inverted bounds still count.
    TRect result;
    for (int i = 0; i < selection.Count(); ++i) {
        TRect r = selection.Get(i)->GetModel()->GetBoundsRect();
        NormalizeRect(r);
        if (i == 0)
            result = r;
        else
            RectUnion(result, result, r);
    }
    return result;
}

bool TQVOp::NameExists(const std::string& name, TKTObject* except) {
    return FReport->GetModel()->NameExists(name, except);
}

std::string TQVOp::NewName(const std::string& base) {
    // Each call gathers the report's names afresh, keeping only those that can collide with base.
    return TQVNames(FReport->GetModel(), base).Take(base);
}

std::string TQVOp::UniqueName(const std::string& base) {
    return NameExists(base, nullptr) ? NewName(base) : base;
}

bool TQVOp::FixName(TKTObject* object) {
    if (!object)
        return true;
    const std::string name = object->GetName();
    // The object itself is passed as the exception, so its own current name does not count as
    // taken.
    if (name.empty() || NameExists(name, object))
        object->SetName(NewName(ClassBaseName(object)));
    return true;
}

TQVControl* TQVOp::CreateControl(TQVBand* band, int typeCode, TRect bounds, const std::string& name,
                                 const std::string& text) {
    const TQVControlKind* kind = FindControlKindByCode(typeCode);
    if (!kind || !band) {
        NVError("没有发现匹配的控件类型：" + std::to_string(typeCode), kSource, 229);
        return nullptr;
    }
    // The control limit is checked before anything is made, so a refusal creates nothing.
    if (!FReport->RoomForControls(1, __LINE__))
        return nullptr;
    TQVControl* control = kind->Create(band);
    TKTControl* model = control->GetModel();
    model->State.Include(osCreating);
    model->SetBoundsRect(bounds);
    model->SetName(name);
    FixName(model);
    model->State.Exclude(osCreating);
    // The text goes to the field of codes 1, 3 and 4 and to a label's text for 17. An empty label
    // text takes the name FixName settled on.
    switch (typeCode) {
    case 1:
        static_cast<TKTEdit*>(model)->SetField(text);
        break;
    case 3:
        static_cast<TKTCheckBox*>(model)->SetField(text);
        break;
    case 4:
        static_cast<TKTDBImage*>(model)->SetField(text);
        break;
    case 17:
        static_cast<TKTLabel*>(model)->SetText(text.empty() ? model->GetName() : text);
        break;
    default:
        break;
    }
    // The control is added last, which puts it on top of the z-order; recording it in the history
    // is left to the caller.
    FReport->Controls().Add(control);
    FReport->Selection().Add(control);
    return control;
}

bool TQVOp::GrowBand(TQVBand* band) {
    if (!band)
        return true;
    // The pixel minimum is divided down to whole millimetres, dropping any remainder.
    const int mm = band->MinHeight() / TQVBand::PixelsPerMm;
    if (band->GetHeight() < mm) {
        // The height is recorded before it changes, so undo brings back the old height.
        FReport->GetRedoUndo()->AddBandHeight(band);
        FReport->SetModified(true);
        band->SetHeight(mm);
        FReport->Relayout();
    }
    return true;
}

void TQVOp::DeleteSelection() {
    TNVList<TQVControl>& selection = FReport->Selection();
    // The controls are copied out first because DetachControls also removes them from the
    // selection that AddDel was handed.
    std::vector<TQVControl*> leaving;
    for (int i = 0; i < selection.Count(); ++i)
        leaving.push_back(selection.Get(i));
    FReport->GetRedoUndo()->AddDel(selection, [&] { FReport->DetachControls(leaving); });
    FReport->SetModified(true);
    ClearSelection(true);
}
