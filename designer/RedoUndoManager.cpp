#include "designer/RedoUndoManager.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "designer/QVBand.h"
#include "designer/QVControl.h"
#include "designer/QVReport.h"
#include "model/KTCustomImage.h"
#include "model/KTImage.h"
#include "model/KTReport.h"
#include "model/QVReportText.h"
#include "platform/ErrorChannel.h"
#include "platform/Limits.h"
#include "platform/RunBudget.h"
#include "utility/NVFieldString.h"

namespace {

// Copies the pointers out, so the record no longer depends on the caller's list after
// construction.
std::vector<TQVControl*> copyList(const TNVList<TQVControl>& list) {
    std::vector<TQVControl*> out;
    out.reserve(static_cast<size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.Get(i));
    return out;
}

// Each control's index in the all-controls list (-1 when absent), in one pass over the list.
std::vector<int> indexesOf(TQVReport* report, const std::vector<TQVControl*>& controls) {
    // Every control starts at -1, so one missing from the report stays -1; a control listed twice
    // shares one entry.
    std::unordered_map<TQVControl*, int> at;
    at.reserve(controls.size());
    for (TQVControl* c : controls)
        at.emplace(c, -1);
    TNVList<TQVControl>& all = report->Controls();
    // Only the first occurrence is taken. Example: all = [A,B,C] and controls = [C,A] give [2,0].
    for (int i = 0; i < all.Count(); ++i)
        if (auto it = at.find(all.Get(i)); it != at.end() && it->second < 0)
            it->second = i;
    std::vector<int> out;
    out.reserve(controls.size());
    for (TQVControl* c : controls)
        out.push_back(at[c]);
    return out;
}

// Takes the controls out of the list in one pass, then puts each in at its index, lowest index
// first, so that every control ends exactly there (an index past the end appends).
void placeAt(TNVList<TQVControl>& all, const std::vector<TQVControl*>& controls,
             const std::vector<int>& indexes) {
    std::unordered_set<TQVControl*> ours(controls.begin(), controls.end());
    std::vector<TQVControl*> rest;
    rest.reserve(static_cast<size_t>(all.Count()));
    for (int i = 0; i < all.Count(); ++i)
        if (!ours.count(all.Get(i)))
            rest.push_back(all.Get(i));
    std::vector<size_t> order(controls.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // The stable sort keeps the recorded order among equal indexes. Inserting the lowest index
    // first means each earlier insert already sits before the later targets. Example: rest = [B],
    // controls [A,C] at [0,2]: A at 0 gives [A,B], then C at 2 gives [A,B,C].
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return indexes[a] < indexes[b]; });
    for (size_t k : order) {
        const int size = static_cast<int>(rest.size());
        // An index of -1 (the control was absent when recorded) appends, and an index past the
        // shrunken list is clamped to append.
        const int at = indexes[k] < 0 ? size : std::min(indexes[k], size);
        rest.insert(rest.begin() + at, controls[k]);
    }
    // The list is rebuilt from rest instead of being reordered in place.
    all.Clear();
    for (TQVControl* c : rest)
        all.Add(c);
}

// Capacity is counted, not size, because reserved slots hold memory too.
template <class T> std::int64_t vectorBytes(const std::vector<T>& v) {
    return std::int64_t(v.capacity() * sizeof(T));
}

std::int64_t textBytes(const std::string& text) {
    return TNVFieldString::TextBytes(text);
}

bool holdsPicture(TKTObject* object) {
    return object->IsClass("TKTCustomImage");
}

Bitmap& pictureOf(TKTObject* object) {
    return static_cast<TKTCustomImage*>(object)->Picture;
}

void setSelection(TQVReport* report, const std::vector<TQVControl*>& controls) {
    TNVList<TQVControl>& selection = report->Selection();
    selection.Clear();
    for (TQVControl* c : controls)
        selection.Add(c);
}

} // namespace

// A record reaches its report only through the manager.
TQVReport* TRedoUndo::Report() const {
    return FManager->GetReport();
}

// ---- add and delete ------------------------------------------------------------------------

TRedoUndoAdd::TRedoUndoAdd(TRedoUndoManager* manager, const TNVList<TQVControl>& controls)
    : TRedoUndo(manager), FControls(copyList(controls)) {}

// The controls are freed only while the record owns them, that is while they are detached from the
// report.
TRedoUndoAdd::~TRedoUndoAdd() {
    if (FOwnsControls)
        Report()->FreeDetachedControls(FControls);
}

// Controls are counted only while owned. Attached controls are not added here. One pictures set is
// passed for every picture of this record.
std::int64_t TRedoUndoAdd::Bytes() const {
    std::int64_t bytes = std::int64_t(sizeof(*this)) + vectorBytes(FControls);
    std::unordered_set<const void*> pictures;
    if (FOwnsControls)
        for (TQVControl* control : FControls) {
            // Texts and pictures are the parts of a control that its size does not bound.
            bytes += TQVReport::ControlBytes + control->GetModel()->TextBytes();
            if (holdsPicture(control->GetModel()))
                bytes += SharedPictureBytes(pictureOf(control->GetModel()), pictures);
        }
    return bytes;
}

// Detaching hands the controls to the record; undoing an add goes through here.
void TRedoUndoAdd::TakeOut() {
    Report()->DetachControls(FControls);
    FOwnsControls = true;
}

void TRedoUndoAdd::PutBack() {
    // The selection is emptied before the controls return, and afterwards it holds exactly the
    // restored controls.
    Report()->Selection().Clear();
    Report()->AttachControls(FControls);
    setSelection(Report(), FControls);
    FOwnsControls = false;
}

void TRedoUndoAdd::Redo() {
    PutBack();
}

void TRedoUndoAdd::Undo() {
    TakeOut();
}

TRedoUndoDel::TRedoUndoDel(TRedoUndoManager* manager, const TNVList<TQVControl>& controls)
    : TRedoUndoAdd(manager, controls) {
    // The caller takes the controls out right after recording: from then on they are ours.
    FOwnsControls = true;
    // The indexes are read here, while the controls are still in the list. AddDel builds this
    // record before it calls takeOut for that reason.
    FIndexes = indexesOf(Report(), FControls);
}

std::int64_t TRedoUndoDel::Bytes() const {
    return TRedoUndoAdd::Bytes() + vectorBytes(FIndexes);
}

// AttachControls is followed by placeAt, so each control goes back to the position it had when it
// was deleted, and then the report owns the controls again.
void TRedoUndoDel::Undo() {
    TQVReport* report = Report();
    report->AttachControls(FControls);
    placeAt(report->Controls(), FControls, FIndexes);
    setSelection(report, FControls);
    FOwnsControls = false;
}

// ---- band height ---------------------------------------------------------------------------

TRedoUndoChangeBandHeight::TRedoUndoChangeBandHeight(TRedoUndoManager* manager, TQVBand* band)
    : TRedoUndo(manager), FHeight(band->GetHeight()), FBand(band) {}

// Trades the stored height for the current one, so calling it again restores the other height.
// Example: stored 40 and current 60 give the band 40 and leave 60 stored. Relayout then stacks the
// bands again.
void TRedoUndoChangeBandHeight::Swap() {
    const int now = FBand->GetHeight();
    FBand->SetHeight(FHeight);
    FHeight = now;
    Report()->Relayout();
}

// ---- z-order -------------------------------------------------------------------------------

TRedoUndoZOrderChange::TRedoUndoZOrderChange(TRedoUndoManager* manager, const TNVList<TQVControl>& controls)
    : TRedoUndo(manager), FControls(copyList(controls)), FIndexes(indexesOf(Report(), FControls)) {}

std::int64_t TRedoUndoZOrderChange::Bytes() const {
    return std::int64_t(sizeof(*this)) + vectorBytes(FControls) + vectorBytes(FIndexes);
}

// The current indexes are read before the reorder and become the target of the next swap, so
// successive calls alternate between the two orders.
void TRedoUndoZOrderChange::Swap() {
    TQVReport* report = Report();
    std::vector<int> now = indexesOf(report, FControls);
    report->Selection().Clear();
    placeAt(report->Controls(), FControls, FIndexes);
    setSelection(report, FControls);
    FIndexes = std::move(now);
}

// ---- properties ----------------------------------------------------------------------------

TRedoUndoPropertyChange::TRedoUndoPropertyChange(TRedoUndoManager* manager,
                                                 const TNVList<TQVControl>& controls,
                                                 const std::vector<std::string>& keys)
    : TRedoUndo(manager), FControls(copyList(controls)), FKeys(keys) {
    // With no keys there is nothing to snapshot and FSnapshots stays empty. The position record
    // passes no keys and keeps bounds instead.
    if (FKeys.empty())
        return;
    FSnapshots.reserve(FControls.size());
    for (TQVControl* control : FControls) {
        std::vector<std::pair<size_t, std::string>> snapshot;
        snapshot.reserve(FKeys.size());
        for (size_t k = 0; k < FKeys.size(); ++k) {
            // A key the control lacks raises an error and is left out of that control's snapshot.
            // This is why a snapshot holds (key index, text) pairs and not one text per key.
            TQVProperty* property = control->GetModel()->Properties->Find(FKeys[k]);
            if (!property) {
                NVError("无效属性\"" + FKeys[k] + "\"", "RedoUndoPropertyChange", 61);
                continue;
            }
            snapshot.emplace_back(k, property->GetAsText());
        }
        FSnapshots.push_back(std::move(snapshot));
    }
}

// Each string's text bytes are added on top of the capacity of the vectors that hold them.
std::int64_t TRedoUndoPropertyChange::Bytes() const {
    std::int64_t bytes =
        std::int64_t(sizeof(*this)) + vectorBytes(FControls) + vectorBytes(FKeys) + vectorBytes(FSnapshots);
    for (const std::string& key : FKeys)
        bytes += textBytes(key);
    for (const auto& snapshot : FSnapshots) {
        bytes += vectorBytes(snapshot);
        for (const auto& entry : snapshot)
            bytes += textBytes(entry.second);
    }
    return bytes;
}

// Each recorded text goes back and the text it replaces is kept for the next swap; a key whose
// property the control no longer has is dropped.
void TRedoUndoPropertyChange::Swap() {
    TQVReport* report = Report();
    report->Selection().Clear();
    for (size_t i = 0; i < FControls.size(); ++i) {
        auto& snapshot = FSnapshots[i];
        TQVPropertyList* properties = FControls[i]->GetModel()->Properties.get();
        // kept compacts the snapshot in place while it is walked. Example: snapshot [(0,a),(1,b)]
        // where key 0's property is gone: entry (1,b) is swapped and written into slot 0, and
        // resize cuts the size to 1.
        size_t kept = 0;
        for (auto& [key, text] : snapshot) {
            TQVProperty* property = properties->Find(FKeys[key]);
            if (!property)
                continue;
            std::string now = property->GetAsText();
            property->SetAsText(text);
            snapshot[kept].first = key;
            snapshot[kept].second = std::move(now);
            ++kept;
        }
        snapshot.resize(kept);
        report->Selection().Add(FControls[i]);
    }
}

namespace {

// The order Left, Top, Width, Height matches the setter order in Swap.
std::array<int, 4> boundsOf(TKTControl* model) {
    return {model->GetLeft(), model->GetTop(), model->GetWidth(), model->GetHeight()};
}

} // namespace

TRedoUndoPosPropertyChange::TRedoUndoPosPropertyChange(TRedoUndoManager* manager,
                                                       const TNVList<TQVControl>& controls)
    : TRedoUndoPropertyChange(manager, controls, {}) {
    // The base constructor ran with no keys, so bounds are the only state this record keeps.
    FBounds.reserve(FControls.size());
    for (TQVControl* control : FControls)
        FBounds.push_back(boundsOf(control->GetModel()));
}

std::int64_t TRedoUndoPosPropertyChange::Bytes() const {
    return TRedoUndoPropertyChange::Bytes() + vectorBytes(FBounds);
}

// As the texts' swap: Left, Top, Width and Height set in that order through their setters.
void TRedoUndoPosPropertyChange::Swap() {
    TQVReport* report = Report();
    report->Selection().Clear();
    for (size_t i = 0; i < FControls.size(); ++i) {
        TKTControl* model = FControls[i]->GetModel();
        const std::array<int, 4> now = boundsOf(model);
        const std::array<int, 4>& kept = FBounds[i];
        model->SetLeft(kept[0]);
        model->SetTop(kept[1]);
        model->SetWidth(kept[2]);
        model->SetHeight(kept[3]);
        FBounds[i] = now;
        report->Selection().Add(FControls[i]);
    }
}

// Only the first control's band is recorded, and on a swap every control is given that band. With
// no controls the band is null.
TRedoUndoPosAndBandChange::TRedoUndoPosAndBandChange(TRedoUndoManager* manager,
                                                     const TNVList<TQVControl>& controls)
    : TRedoUndoPosPropertyChange(manager, controls),
      FBand(FControls.empty() ? nullptr : FControls.front()->GetBand()) {}

void TRedoUndoPosAndBandChange::Swap() {
    // The bounds are swapped first. The first control's band is then read as the next target
    // before every control is moved to the recorded band.
    TRedoUndoPosPropertyChange::Swap();
    TQVBand* now = FControls.empty() ? nullptr : FControls.front()->GetBand();
    for (TQVControl* control : FControls)
        control->SetBand(FBand);
    FBand = now;
}

// A single-key property record: the key is snapshotted for each control that has it.
TRedoUndoOnePropertyChange::TRedoUndoOnePropertyChange(TRedoUndoManager* manager,
                                                       const TNVList<TQVControl>& controls,
                                                       const std::string& key)
    : TRedoUndoPropertyChange(manager, controls, {key}) {}

// ---- object change -------------------------------------------------------------------------

namespace {

// The object's kept property list, or one made for the call (into made) when it keeps none.
TQVPropertyList* listOf(TKTObject* object, std::unique_ptr<TQVPropertyList>& made) {
    // A list built here lives only as long as made, so the caller must keep made in scope while it
    // uses the returned pointer.
    if (object->Properties.Built())
        return object->Properties.get();
    made = object->BuildProperties(false);
    return made.get();
}

} // namespace

// A property of an object in the edit's chain past the first: what the edit sets goes to the
// object's own property through the record, which keeps what it changed; what it reads comes
// from that property.
class TRedoUndoObjectChange::StandIn : public TQVProperty {
public:
    // Takes key, flags and type from a property of the same kind. Its own text stays empty,
    // because every read goes to the object's real property.
    StandIn(TRedoUndoObjectChange* record, TKTObject* object, const TQVProperty& like)
        : TQVProperty(like.Key, std::string(), nullptr), FRecord(record), FObject(object),
          FType(like.GetType()) {
        Flags = like.Flags;
    }

    // Save and AssignTo only read the value, so they go through Read and the record keeps nothing
    // for them.
    bool Save(TNVMsgFields* fields) override {
        return Read<bool>([&](TQVProperty* p) { return p->Save(fields); });
    }
    bool Load(TNVMsgFields* fields) override {
        return Set<bool>([&](TQVProperty* p) { return p->Load(fields); });
    }
    bool AssignFrom(TQVProperty* source) override {
        return Set<bool>([&](TQVProperty* p) { return p->AssignFrom(source); });
    }
    bool AssignTo(TQVProperty* destination) override {
        return Read<bool>([&](TQVProperty* p) { return p->AssignTo(destination); });
    }
    // The comma expression yields true, so the void setters fit the Set<bool> form.
    void SetAsInteger(int value) override {
        Set<bool>([&](TQVProperty* p) { return p->SetAsInteger(value), true; });
    }
    int GetAsInteger() override {
        return Read<int>([](TQVProperty* p) { return p->GetAsInteger(); });
    }
    void SetAsBoolean(bool value) override {
        Set<bool>([&](TQVProperty* p) { return p->SetAsBoolean(value), true; });
    }
    bool GetAsBoolean() override {
        return Read<bool>([](TQVProperty* p) { return p->GetAsBoolean(); });
    }
    void SetAsDouble(double value) override {
        Set<bool>([&](TQVProperty* p) { return p->SetAsDouble(value), true; });
    }
    double GetAsDouble() override {
        return Read<double>([](TQVProperty* p) { return p->GetAsDouble(); });
    }
    void SetAsText(const std::string& value) override {
        Set<bool>([&](TQVProperty* p) { return p->SetAsText(value), true; });
    }
    std::string GetAsText() override {
        return Read<std::string>([](TQVProperty* p) { return p->GetAsText(); });
    }
    TQVPropertyType GetType() const override { return FType; }

private:
    // When the object lacks the key, a value-initialized R comes back: 0, false or an empty
    // string.
    template <class R, class Fn> R Read(Fn&& fn) {
        std::unique_ptr<TQVPropertyList> made;
        TQVProperty* property = listOf(FObject, made)->Find(Key);
        return property ? fn(property) : R{};
    }
    // Writes go through the record, which takes the object's texts before the write and keeps
    // those that changed.
    template <class R, class Fn> R Set(Fn&& fn) {
        return FRecord->SetThrough<R>(FObject, Key, std::forward<Fn>(fn));
    }
    TRedoUndoObjectChange* FRecord;
    TKTObject* FObject;
    TQVPropertyType FType;
};

TRedoUndoObjectChange::TRedoUndoObjectChange(TRedoUndoManager* manager) : TRedoUndo(manager) {}

TRedoUndoObjectChange::~TRedoUndoObjectChange() = default;

// Takes every property text by index, and the picture when the object holds one, before an edit.
// Keep compares against this.
TRedoUndoObjectChange::Whole TRedoUndoObjectChange::Take(TKTObject* object, TQVPropertyList* list) {
    Whole whole;
    whole.Object = object;
    whole.Texts.reserve(static_cast<size_t>(list->Count()));
    for (int i = 0; i < list->Count(); ++i)
        whole.Texts.push_back(list->Get(i)->GetAsText());
    if (holdsPicture(object)) {
        whole.HasPicture = true;
        whole.Picture = pictureOf(object);
    }
    return whole;
}

// Keeps, by index, only the texts that differ after the edit. When the last kept entry is for the
// same object, its older texts win, so undo returns to the state before the first set. Example:
// text 3 goes from a to b, then from b to c. The first call keeps (3,a); the second finds index 3
// already kept and drops b.
void TRedoUndoObjectChange::Keep(Whole& whole, TQVPropertyList* list) {
    // An object set again in one edit keeps the texts it had first.
    Kept* kept = !FKept.empty() && FKept.back().Object == whole.Object ? &FKept.back() : nullptr;
    Kept fresh;
    fresh.Object = whole.Object;
    // Only indexes present both in the taken texts and in the list now are compared.
    const size_t count = std::min(whole.Texts.size(), static_cast<size_t>(list->Count()));
    for (size_t k = 0; k < count; ++k) {
        if (list->Get(static_cast<int>(k))->GetAsText() == whole.Texts[k])
            continue;
        const auto index = static_cast<std::uint32_t>(k);
        if (kept && std::any_of(kept->Texts.begin(), kept->Texts.end(),
                                [&](const auto& entry) { return entry.first == index; }))
            continue;
        (kept ? kept : &fresh)->Texts.emplace_back(index, std::move(whole.Texts[k]));
    }
    // The old picture is kept only if it changed and no earlier picture is kept for this object.
    if (whole.HasPicture && !pictureOf(whole.Object).SameAs(whole.Picture) && !(kept && kept->Picture))
        (kept ? kept : &fresh)->Picture = std::make_unique<Bitmap>(whole.Picture);
    // An object with nothing changed adds no entry, so an edit that changes nothing leaves FKept
    // empty.
    if (!kept && (!fresh.Texts.empty() || fresh.Picture)) {
        fresh.Texts.shrink_to_fit();
        FKept.push_back(std::move(fresh));
    }
}

// When the key is missing, nothing is taken or set and R{} is returned. Otherwise the steps are
// take, apply fn, keep the differences.
template <class R, class Fn>
R TRedoUndoObjectChange::SetThrough(TKTObject* object, const std::string& key, Fn&& fn) {
    std::unique_ptr<TQVPropertyList> made;
    TQVPropertyList* list = listOf(object, made);
    TQVProperty* property = list->Find(key);
    if (!property)
        return R{};
    Whole whole = Take(object, list);
    R result = fn(property);
    Keep(whole, list);
    return result;
}

bool TRedoUndoObjectChange::Record(const std::vector<TKTObject*>& objects,
                                   const std::vector<TQVControl*>& controls, const std::string& key,
                                   const std::function<void(TQVProperty*)>& edit, std::int64_t addedEach) {
    static_assert(sizeof(StandIn) + 16 <= StandInBytes,
                  "a stand-in and its place in the deque fit its count");
    // Whether an object has the key, and the property a stand-in copies its flags and type
    // from, are asked once for each kind of object: the kind decides its properties.
    std::unordered_map<std::string, std::unique_ptr<TQVPropertyList>> kinds;
    auto propertyOfKind = [&](TKTObject* object) -> TQVProperty* {
        auto [it, made] = kinds.try_emplace(object->ClassName());
        if (made)
            it->second = object->BuildProperties(false);
        return it->second->Find(key);
    };
    std::vector<size_t> with;
    with.reserve(objects.size());
    for (size_t i = 0; i < objects.size(); ++i) {
        // Controls pair with objects by position. An object past the end of the control list adds
        // no control, and only objects with a matching control report a missing key.
        if (propertyOfKind(objects[i])) {
            with.push_back(i);
            if (i < controls.size())
                FControls.push_back(controls[i]);
        } else if (i < controls.size()) {
            NVError("无效属性\"" + key + "\"", "RedoUndoPropertyChange", 61);
        }
    }
    TQVProperty* head = with.empty() ? nullptr : objects[with.front()]->Properties->Find(key);
    if (!head)
        return false;
    const auto standInCount = static_cast<std::int64_t>(with.size()) - 1;
    RunBudget settings, budget;
    TQVReport::BudgetSettings(settings);
    TQVLoadAccount::StartBudget(budget, settings);
    const std::int64_t count = static_cast<std::int64_t>(with.size());
    if (addedEach > (std::numeric_limits<std::int64_t>::max() >> 2) / count ||
        !budget.KeepIfRoom(Report()->DocumentBytes() + standInCount * StandInBytes +
                           TNVFieldString::StoredTextBytes(size_t(std::max<std::int64_t>(addedEach, 0))) *
                               count)) {
        NVError(budget.MemoryMessage(), "RedoUndoObjectChange", __LINE__);
        // A refused record is left naming no controls.
        FControls.clear();
        return false;
    }
    std::deque<StandIn> standIns;
    TQVProperty* last = head;
    for (size_t k = 1; k < with.size(); ++k) {
        TKTObject* object = objects[with[k]];
        standIns.emplace_back(this, object, *propertyOfKind(object));
        last->Link = &standIns.back();
        last = &standIns.back();
    }
    kinds.clear();
    FHead = std::make_unique<Whole>(Take(objects[with.front()], objects[with.front()]->Properties.get()));
    // The head may be linked in the property window's chain: its link is given back.
    TQVProperty* const windowLink = head->Link;
    head->Link = standIns.empty() ? nullptr : &standIns.front();
    std::vector<TKTObject*> edited;
    edited.reserve(with.size());
    for (size_t i : with)
        edited.push_back(objects[i]);
    // The picture stage gets the budget and, for key "FromFile", the count
    // TKTImage::EmbeddedImages returns for the edited objects. It replaces the model's stage for
    // the duration of the edit.
    TKTPictureStage pictures(&budget, key == "FromFile" ? TKTImage::EmbeddedImages(edited) : 0);
    TKTReport* model = Report()->GetModel();
    TKTPictureStage* const outer = model->PictureStage;
    model->PictureStage = &pictures;
    try {
        edit(head);
    } catch (...) {
        head->Link = windowLink;
        model->PictureStage = outer;
        throw;
    }
    head->Link = windowLink;
    model->PictureStage = outer;
    return true;
}

// Called after Record: keeps the head's differences and releases its snapshot. The result tells
// whether any object changed, and AddObjectChange drops a record for which it is false.
bool TRedoUndoObjectChange::Settle() {
    if (FHead) {
        Keep(*FHead, FHead->Object->Properties.get());
        FHead.reset();
    }
    FKept.shrink_to_fit();
    return !FKept.empty();
}

std::int64_t TRedoUndoObjectChange::Bytes() const {
    std::int64_t bytes = std::int64_t(sizeof(*this)) + vectorBytes(FControls) + vectorBytes(FKept);
    std::unordered_set<const void*> pictures;
    for (const Kept& kept : FKept) {
        bytes += vectorBytes(kept.Texts);
        for (const auto& entry : kept.Texts)
            bytes += textBytes(entry.second);
        if (kept.Picture)
            bytes += std::int64_t(sizeof(Bitmap)) + SharedPictureBytes(*kept.Picture, pictures);
    }
    return bytes;
}

// Each kept text is exchanged with the current text at the same property index. An index past the
// current list leaves the kept text as it is. A kept picture is swapped with the object's picture
// between BeginLoad and EndLoad, and Restamp follows for each object.
void TRedoUndoObjectChange::Swap() {
    TQVReport* report = Report();
    if (!FControls.empty())
        report->Selection().Clear();
    for (Kept& kept : FKept) {
        TKTObject* object = kept.Object;
        std::unique_ptr<TQVPropertyList> made;
        TQVPropertyList* list = listOf(object, made);
        // All read before any is set: two properties may show one value (a label's Text and
        // Caption).
        std::vector<std::string> now;
        now.reserve(kept.Texts.size());
        for (auto& entry : kept.Texts)
            now.push_back(entry.first < static_cast<std::uint32_t>(list->Count())
                              ? list->Get(static_cast<int>(entry.first))->GetAsText()
                              : entry.second);
        object->BeginLoad(nullptr);
        for (size_t k = 0; k < kept.Texts.size(); ++k) {
            if (kept.Texts[k].first < static_cast<std::uint32_t>(list->Count()))
                list->Get(static_cast<int>(kept.Texts[k].first))->SetAsText(kept.Texts[k].second);
            kept.Texts[k].second = std::move(now[k]);
        }
        if (kept.Picture)
            std::swap(pictureOf(object), *kept.Picture);
        object->EndLoad();
        object->Restamp();
    }
    for (TQVControl* control : FControls)
        report->Selection().Add(control);
    report->Relayout();
}

// ---- the manager ---------------------------------------------------------------------------

TRedoUndoManager::TRedoUndoManager(TQVReport* report) : FReport(report) {}

TRedoUndoManager::~TRedoUndoManager() {
    Clear();
}

// FState gets a fresh number, so no record's before or after stamp matches the state now.
void TRedoUndoManager::Clear() {
    FRedoList.FreeAll();
    FUndoList.FreeAll();
    FBytes = 0;
    FState = ++FLastState; // what the history held may no longer be reached
}

// Each redo record's counted bytes are subtracted before it is freed, so FBytes stays the sum over
// the records still held.
void TRedoUndoManager::ClearRedo() {
    for (int i = 0; i < FRedoList.Count(); ++i)
        FBytes -= FRedoList.Get(i)->FCounted;
    FRedoList.FreeAll();
}

// The budget is clamped at 2^40 MB before it is multiplied, so the product stays within 64 bits.
// Example: 512 MB gives 536870912 * UndoHistoryMemoryPercent / 100 bytes.
std::int64_t TRedoUndoManager::MaxBytes() {
    const std::int64_t mb = TQVReport::MemoryBudgetMB();
    return std::min<std::int64_t>(mb, std::int64_t(1) << 40) * 1024 * 1024 *
           QVLimits::UndoHistoryMemoryPercent / 100;
}

// A record's size changes as it swaps, because owned controls count only while they are detached.
// It is therefore recounted each time it moves between lists, and the history is then trimmed
// around it.
void TRedoUndoManager::Recount(TRedoUndo* record) {
    FBytes -= record->FCounted;
    record->FCounted = record->Bytes();
    FBytes += record->FCounted;
    Trim(record);
}

// Whole megabytes print as MB and anything else prints as KB. Example: exactly 3 MB gives "3 MB",
// while 1.5 MB gives "1536 KB".
std::string TRedoUndoManager::MoreThanHistoryMessage() {
    const std::int64_t most = MaxBytes();
    const std::string size =
        most % (1 << 20) == 0 ? std::to_string(most >> 20) + " MB" : std::to_string(most >> 10) + " KB";
    return "这一步操作的撤销记录超过了" + size + "的上限（Option.ini中MaxReportMemoryMB的" +
           std::to_string(QVLimits::UndoHistoryMemoryPercent) + "%），操作已完成，但不能撤销";
}

void TRedoUndoManager::Trim(TRedoUndo* keep) {
    const std::int64_t most = MaxBytes();
    // A single record larger than the cap empties the whole history, itself included, and reports
    // that the step cannot be undone.
    if (keep && keep->FCounted > most) {
        Clear();
        NVError(MoreThanHistoryMessage(), "RedoUndoManager", __LINE__);
        return;
    }
    // Oldest first: the far end of the undo list, then the far end of the redo list (the action
    // undone first). A record that owns controls is older than every record that names them.
    for (TNVList<TRedoUndo>* list : {&FUndoList, &FRedoList})
        while (FBytes > most && list->Count() > 0 && list->Last() != keep) {
            // The loop halts at keep, so the record just pushed or moved is never trimmed here,
            // even when the total stays over the cap.
            TRedoUndo* oldest = list->Last();
            list->Remove(oldest);
            FBytes -= oldest->FCounted;
            delete oldest;
        }
}

// While any hold is open, the record is parked unstamped in FHeld. Otherwise it takes the current
// state as before and a fresh number as after, goes to the front of the undo list, and clears the
// redo list, because a new action makes everything redoable unreachable.
void TRedoUndoManager::Push(TRedoUndo* record) {
    if (!FHolds.empty()) {
        FHeld.emplace_back(record);
        return;
    }
    record->FBefore = FState;
    record->FAfter = FState = ++FLastState;
    FUndoList.Insert(0, record);
    ClearRedo();
    Recount(record);
}

// Holds nest, and each one remembers how many records were already held when it opened.
void TRedoUndoManager::Hold() {
    FHolds.push_back(FHeld.size());
}

// With keep false, this hold's records are undone newest first and dropped. With keep true and
// outer holds still open, they stay parked for the outer hold. The outermost release pushes every
// held record in the order it arrived. Returns whether this hold collected any record.
bool TRedoUndoManager::Release(bool keep) {
    if (FHolds.empty())
        return false;
    const size_t from = FHolds.back();
    FHolds.pop_back();
    const bool any = FHeld.size() > from;
    if (!keep) {
        while (FHeld.size() > from) {
            FHeld.back()->Undo();
            FHeld.pop_back();
        }
        return any;
    }
    if (!FHolds.empty())
        return any;
    std::vector<std::unique_ptr<TRedoUndo>> held = std::move(FHeld);
    FHeld.clear();
    for (std::unique_ptr<TRedoUndo>& record : held)
        Push(record.release());
    return any;
}

// keep lets the caller refuse the result. The record is then redone and stays where it is. On
// acceptance the state returns to the record's before number and the record moves to the front of
// the redo list.
bool TRedoUndoManager::Undo(const std::function<bool()>& keep) {
    if (FUndoList.Count() == 0)
        return false;
    TRedoUndo* record = FUndoList.First();
    record->Undo();
    if (keep && !keep()) {
        record->Redo();
        FReport->UpdateView();
        return false;
    }
    FState = record->FBefore;
    FUndoList.Remove(record);
    FRedoList.Insert(0, record);
    Recount(record);
    FReport->UpdateView();
    return true;
}

// Mirrors Undo. A refusal undoes the record again, and on acceptance the state becomes the
// record's after number.
bool TRedoUndoManager::Redo(const std::function<bool()>& keep) {
    if (FRedoList.Count() == 0)
        return false;
    TRedoUndo* record = FRedoList.First();
    record->Redo();
    if (keep && !keep()) {
        record->Undo();
        FReport->UpdateView();
        return false;
    }
    FState = record->FAfter;
    FRedoList.Remove(record);
    FUndoList.Insert(0, record);
    Recount(record);
    FReport->UpdateView();
    return true;
}

void TRedoUndoManager::AddAdd(const TNVList<TQVControl>& controls) {
    if (controls.Count() > 0)
        Push(new TRedoUndoAdd(this, controls));
}

void TRedoUndoManager::AddDel(const TNVList<TQVControl>& controls, const std::function<void()>& takeOut) {
    // The record is built before takeOut so it reads the indexes while the controls are still
    // listed. takeOut runs even when there are no controls to record.
    std::unique_ptr<TRedoUndoDel> record(controls.Count() > 0 ? new TRedoUndoDel(this, controls) : nullptr);
    takeOut();
    if (record)
        Push(record.release());
}

void TRedoUndoManager::AddPosChange(const TNVList<TQVControl>& controls) {
    if (controls.Count() > 0)
        Push(new TRedoUndoPosPropertyChange(this, controls));
}

void TRedoUndoManager::AddPosAndBandChange(const TNVList<TQVControl>& controls) {
    if (controls.Count() > 0)
        Push(new TRedoUndoPosAndBandChange(this, controls));
}

void TRedoUndoManager::AddOnePropertyChange(const TNVList<TQVControl>& controls, const std::string& key) {
    if (controls.Count() > 0)
        Push(new TRedoUndoOnePropertyChange(this, controls, key));
}

void TRedoUndoManager::AddZOrderChange(const TNVList<TQVControl>& controls) {
    if (controls.Count() > 0)
        Push(new TRedoUndoZOrderChange(this, controls));
}

// A record whose edit changed nothing is discarded and not pushed.
bool TRedoUndoManager::AddObjectChange(std::unique_ptr<TRedoUndoObjectChange> record) {
    if (!record || !record->Settle())
        return false;
    Push(record.release());
    return true;
}

// Records the band's current height; a null band records nothing.
void TRedoUndoManager::AddBandHeight(TQVBand* band) {
    if (band)
        Push(new TRedoUndoChangeBandHeight(this, band));
}
