/*
 * Implements the base object of a report. The constructor marks the object as designing or
 * printing. Property lists are built on demand by running DefineProperties while a thread-local
 * pointer aims at the new list, and loading, saving and copying use the kept list or a temporary
 * one. Each Add*Property call appends to whichever list is being built, and ChangeFlags and
 * SetNameDefault look up properties already appended there, so inside DefineProperties they must
 * follow their Add call. Named setters run the ChangeProperty protocol, and every object draws its
 * stamp from one shared counter.
 */
#include "model/KTObject.h"

#include <atomic>
#include <exception>
#include <new>

#include "platform/ErrorChannel.h"
#ifndef QV_PRINT_BUILD
#include "model/QVPropertyContain.h"
#endif

namespace {

// The list that DefineProperties fills, while a list is being built.
thread_local TQVPropertyList* tDefining = nullptr;

// The object's kept list when it has one, else one built for the holder of this and dropped
// with it.
class TKTPropertyUse {
public:
    // A kept list is borrowed, never rebuilt, so a load or save on an object the property window
    // shows reaches the same property objects. Otherwise a list without attributes is built and
    // freed when this holder goes out of scope.
    explicit TKTPropertyUse(TKTObject* object) {
        if (object->Properties.Built()) {
            FList = object->Properties.get();
        } else {
            FOwned = object->BuildProperties(false);
            FList = FOwned.get();
        }
    }
    TQVPropertyList* get() const { return FList; }
    TQVPropertyList* operator->() const { return FList; }

private:
    std::unique_ptr<TQVPropertyList> FOwned;
    TQVPropertyList* FList = nullptr;
};

} // namespace

// FList is mutable so this const accessor can build the kept list, with attributes, on first use.
// Later calls return the same pointer until Free.
TQVPropertyList* TKTPropertyListRef::get() const {
    if (!FList)
        FList = FOwner->BuildProperties(true);
    return FList.get();
}

TKTObject::TKTObject(void* owner, TKTReport* report) : Owner(owner), FNameReport(report) {
    // Stamped first, so even a fresh object has a stamp of at least 1 that no other object shares.
    Restamp();
#ifdef QV_PRINT_BUILD
    State.Include(osPrinting);
#else
    State.Include(osDesigning);
#endif
    // During construction the virtual hooks reached through SetName resolve to TKTObject's own,
    // because derived parts are not built yet.
    SetName(std::string());
}

TKTObject::~TKTObject() {
    // In the base destructor this call reaches only TKTObject::Destroying. The state is marked
    // before the kept list is freed.
    Destroying();
    Properties.Free();
}

std::unique_ptr<TQVPropertyList> TKTObject::BuildProperties(bool withAttributes) {
    auto list = std::make_unique<TQVPropertyList>();
    // The outer list is saved and restored, so a build nested inside another object's
    // registrations returns Add calls to the outer list.
    TQVPropertyList* const outer = tDefining;
    TQVAttributesScope attributes(withAttributes);
    tDefining = list.get();
    try {
        DefineProperties();
    } catch (...) {
        // Restored before rethrowing, so a failed build cannot leave later Add calls appending to
        // the list that is about to be freed.
        tDefining = outer;
        throw;
    }
    tDefining = outer;
    return list;
}

void TKTObject::DefineProperties() {
    AddStringProperty(
        std::string(), "Name", "名称", [this](const std::string& v) { SetName(v); },
        [this] { return GetName(); }, QV_ATTR(new TQVPropertyContain::TQVNameProEditBox(FNameReport)));
    // Must follow the AddStringProperty above, because ChangeFlags finds Name only in the list
    // being built. This call clears pfMultiEdit.
    ChangeFlags("Name", 0, pfMultiEdit, "KTObject", 26);
#ifndef QV_PRINT_BUILD
    // The designer build marks Name with pfNoFormatCopy, the flag that AssignFormatTo passes to
    // the list copy.
    ChangeFlags("Name", pfNoFormatCopy, 0, "KTObject", 27);
#endif
}

void TKTObject::Restamp() {
    static std::atomic<uint64_t> last{0};
    // Relaxed order is enough because only distinct, increasing numbers matter. The first call
    // gives 1 and the next gives 2.
    FStamp = last.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool TKTObject::IsClass(const std::string& name) const {
    return name == "TKTObject" || TQVObject::IsClass(name);
}

std::string TKTObject::DoGetName() {
    return Name;
}

void TKTObject::DoSetName(const std::string& value) {
    Name = value;
}

void TKTObject::SetName(const std::string& value) {
    // The store lambda captures value by reference. It runs before ChangeProperty returns, so the
    // reference is still valid.
    ChangeProperty("Name", Variant(value), [&] { DoSetName(value); });
}

bool TKTObject::Assign(TKTObject* source) {
    // The source decides how to copy itself into this object. A null source copies nothing and
    // reports false.
    return source ? source->AssignTo(this) : false;
}

bool TKTObject::AssignFormatTo(TKTObject* destination) {
    if (!destination)
        return false;
    TKTPropertyUse source(this), target(destination);
    // Each side uses its kept list or a temporary one.
    return source->AssignTo(target.get(), pfNoFormatCopy);
}

void TKTObject::Destroying() {
    State.Include(osDestroying);
}

bool TKTObject::Save(TNVMsgFields* fields) {
    State.Include(osSaving);
    // The temporary holder lives only until the end of this statement, so a list built for the
    // save is freed right after it.
    TKTPropertyUse(this)->Save(fields);
    State.Exclude(osSaving);
    return true;
}

bool TKTObject::Load(TNVMsgFields* fields) {
    // A setter that raises must not leave the object in the loading state or let the
    // exception out of the model: it is recorded and the load reports failure.
    bool ok = true;
    try {
        // When BeginLoad returns false, the fields are not read, but EndLoad below still runs.
        if (BeginLoad(fields))
            TKTPropertyUse(this)->Load(fields);
    } catch (const std::bad_alloc&) {
        // Not a fault of this object's record: the load stops whole and puts the report back as
        // it was.
        EndLoad();
        throw;
    } catch (const std::exception& e) {
        NVError(e.what(), "KTObject", 75);
        ok = false;
    }
    // Reached both on success and after a recorded error. The bad_alloc path cleared the loading
    // state itself before rethrowing.
    EndLoad();
    return ok;
}

bool TKTObject::AssignTo(TKTObject* destination) {
    if (!destination)
        return false;
    TKTPropertyUse source(this), target(destination);
    // Passes no flag, where AssignFormatTo passes pfNoFormatCopy.
    return source->AssignTo(target.get(), 0);
}

bool TKTObject::BeginLoad(TNVMsgFields*) {
    State.Include(osLoading);
    return true;
}

bool TKTObject::EndLoad() {
    State.Exclude(osLoading);
    return true;
}

// The default accepts every change. An override that returns false makes ChangeProperty skip the
// store, the restamps and PropertyChanged.
bool TKTObject::PropertyChanging(const std::string&, const Variant&) {
    return true;
}

bool TKTObject::PropertyChanged(const std::string&) {
    return true;
}

// The record is taken by value, so Load reads a local copy, and its result is dropped.
void TKTObject::SetMsgFields(TNVMsgFields fields) {
    Load(&fields);
}

TNVMsgFields TKTObject::GetMsgFields() {
    TNVMsgFields fields;
    Save(&fields);
    return fields;
}

namespace {

// Creates a property of class P (with its attribute in the designer's build) and appends it to
// the list being built. Outside DefineProperties there is none: a failed check, no property.
template <class P, class D>
P* addProperty(const D& defaultValue, const std::string& key, const std::string& displayName,
               typename P::Setter setter, typename P::Getter getter,
               [[maybe_unused]] TQVAttributePtr attribute) {
    // Outside DefineProperties there is no list to own the attribute, so the designer build
    // deletes it here. The print build never receives one.
    if (!tDefining) {
#ifndef QV_PRINT_BUILD
        delete attribute;
#endif
        NVManageAssert("0", "KTObject", 150);
        return nullptr;
    }
    // Owned until the list holds it: a failed allocation leaves nothing unowned.
#ifdef QV_PRINT_BUILD
    auto property = std::make_unique<P>(defaultValue, key, displayName, std::move(setter), std::move(getter));
#else
    auto property =
        std::make_unique<P>(defaultValue, key, displayName, std::move(setter), std::move(getter), attribute);
#endif
    tDefining->Add(property.get());
    // Released only after Add has returned, so if Add throws, the unique_ptr still frees the
    // property.
    return property.release();
}

} // namespace

TQVProperty_Int* TKTObject::AddIntProperty(int defaultValue, const std::string& key,
                                           const std::string& displayName, TQVProperty_Int::Setter setter,
                                           TQVProperty_Int::Getter getter, TQVAttributePtr attribute) {
    return addProperty<TQVProperty_Int>(defaultValue, key, displayName, std::move(setter), std::move(getter),
                                        attribute);
}

TQVProperty_Bool* TKTObject::AddBoolProperty(bool defaultValue, const std::string& key,
                                             const std::string& displayName, TQVProperty_Bool::Setter setter,
                                             TQVProperty_Bool::Getter getter, TQVAttributePtr attribute) {
    return addProperty<TQVProperty_Bool>(defaultValue, key, displayName, std::move(setter), std::move(getter),
                                         attribute);
}

TQVProperty_String* TKTObject::AddStringProperty(const std::string& defaultValue, const std::string& key,
                                                 const std::string& displayName,
                                                 TQVProperty_String::Setter setter,
                                                 TQVProperty_String::Getter getter,
                                                 TQVAttributePtr attribute) {
    return addProperty<TQVProperty_String>(defaultValue, key, displayName, std::move(setter),
                                           std::move(getter), attribute);
}

TQVProperty* TKTObject::DefinedProperty(const std::string& key) {
    // A key that a base class registered is found, because the base's DefineProperties runs first
    // into the same list.
    return tDefining ? tDefining->Find(key) : nullptr;
}

bool TKTObject::ChangeFlags(const std::string& key, int include, int exclude, const char* source, int line) {
    TQVProperty* property = DefinedProperty(key);
    if (!property) {
        NVError("非法属性", source, line);
        return false;
    }
    // Include is applied before exclude, so a bit in both ends up cleared. For example, flags 0101
    // with include 0010 and exclude 0100 give 0011.
    property->Flags = (property->Flags | include) & ~exclude;
    return true;
}

void TKTObject::SetNameDefault(const std::string& name, const char* source, int line) {
    // dynamic_cast yields null when Name is not a string property. The type check also rejects a
    // string property whose type is not ptText.
    auto* property = dynamic_cast<TQVProperty_String*>(DefinedProperty("Name"));
    if (!property || property->GetType() != ptText) {
        NVError("非法属性或属性类型不对", source, line);
        return;
    }
    // Only the registered default changes; the stored Name is left as it is.
    property->Default = name;
}
