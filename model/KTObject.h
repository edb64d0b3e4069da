// Every object of a report document: a name plus an ordered list of typed properties, saved as
// one flat record of named fields and changed through one protocol (PropertyChanging may
// refuse, the raw setter stores, PropertyChanged follows).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "model/NVList.h"
#include "model/QVObject.h"
#include "model/QVProperty.h"
#include "platform/Variant.h"
#include "utility/NVMsgFields.h"

class TKTReport;
class TKTPrintControl;

enum TKTObjectStateItem : uint8_t {
    osLoading = 0,
    osSaving = 1,
    osCreating = 2,
    osDestroying = 3,
    osDesigning = 4,
    osPrinting = 5,
};

// A set of the small integers Low to High held in one word; including or excluding any other
// value does nothing.
template <class Word, int Low, int High> class TSmallSet {
public:
    constexpr TSmallSet() = default;
    constexpr TSmallSet(std::initializer_list<int> items) {
        for (int item : items)
            Include(item);
    }
    constexpr bool Contains(int item) const { return Valid(item) && (FBits & (1u << item)) != 0; }
    constexpr void Include(int item) {
        if (Valid(item))
            FBits = static_cast<Word>(FBits | (1u << item));
    }
    constexpr void Exclude(int item) {
        if (Valid(item))
            FBits = static_cast<Word>(FBits & ~(1u << item));
    }
    constexpr Word Bits() const { return FBits; }
    constexpr bool Empty() const { return FBits == 0; }
    friend constexpr bool operator==(TSmallSet, TSmallSet) = default;

private:
    static_assert(Low >= 0 && High < static_cast<int>(8 * sizeof(Word)), "the members must fit the word");
    static constexpr bool Valid(int item) { return item >= Low && item <= High; }
    Word FBits = 0;
};

// A set of TKTObjectStateItem held in one byte.
using TKTObjectState = TSmallSet<uint8_t, osLoading, osPrinting>;

class TKTObject;

// An object's property list, built from its class's registrations the first time it is asked
// for and kept from then on: a list once seen stays the same for the object's life (the
// property window links its properties, expressions and undo steps hold them). A large report
// has tens of properties per control and most controls are never shown or named in an
// expression, so loading, saving and copying go through a list built for the call when none is
// kept (TKTObject::TKTPropertyUse).
class TKTPropertyListRef {
public:
    explicit TKTPropertyListRef(TKTObject* owner) : FOwner(owner) {}
    TKTPropertyListRef(const TKTPropertyListRef&) = delete;
    TKTPropertyListRef& operator=(const TKTPropertyListRef&) = delete;

    TQVPropertyList* get() const;
    TQVPropertyList* operator->() const { return get(); }
    TQVPropertyList& operator*() const { return *get(); }
    // Whether the list is kept (was asked for).
    bool Built() const { return FList != nullptr; }
    void Free() { FList.reset(); }

private:
    TKTObject* FOwner;
    mutable std::unique_ptr<TQVPropertyList> FList;
};

class TKTObject : public TQVObject {
public:
    // owner: null for a report, the report for a band, the owning control object for a control.
    TKTObject(void* owner, TKTReport* report);
    ~TKTObject() override;

    std::string ClassName() const override { return "TKTObject"; }
    bool IsClass(const std::string& name) const override;

    TKTPropertyListRef Properties{this};
    void* Owner = nullptr;                             // not owned
    TNVList<TKTPrintControl>* PrintControls = nullptr; // not owned; set by the print engine only
    TKTObjectState State;

    virtual std::string DoGetName();
    virtual void DoSetName(const std::string& value);
    virtual bool Assign(TKTObject* source);
    virtual bool AssignFormatTo(TKTObject* destination);
    virtual void Destroying();
    virtual bool Save(TNVMsgFields* fields);
    virtual bool Load(TNVMsgFields* fields);
    virtual bool AssignTo(TKTObject* destination);
    virtual bool BeginLoad(TNVMsgFields* fields);
    virtual bool EndLoad();
    virtual bool PropertyChanging(const std::string& key, const Variant& newValue);
    virtual bool PropertyChanged(const std::string& key);
    virtual void SetMsgFields(TNVMsgFields fields);
    virtual TNVMsgFields GetMsgFields();
    // The bytes the object keeps in its texts (its name, captions, field names, fonts): what the
    // designer's document counts for it beside its fixed size.
    virtual int64_t TextBytes() const { return int64_t(Name.size()); }

    std::string GetName() { return DoGetName(); }
    void SetName(const std::string& value);

    // The report the name editor is bound to (null only for objects made without one).
    TKTReport* NameReport() const { return FNameReport; }

    // A stamp renewed by every change of a property, and by the print engine whenever what the
    // object's run-time copies answer changes. Stamps come from one sequence for all objects,
    // so a result kept under the stamps of what it read is of their present values.
    uint64_t Stamp() const { return FStamp; }
    void Restamp();

    // A new list of the object's properties from its registrations; the kept list is left
    // alone. Without attributes the list serves only values (loading, saving, copying).
    std::unique_ptr<TQVPropertyList> BuildProperties(bool withAttributes);

protected:
    // The registrations of the class's properties, after its base's: each Add*Property,
    // ChangeFlags and default of the class, in the order of the report text. Called for every
    // list built (BuildProperties), so it reads nothing but the object's fixed links.
    virtual void DefineProperties();

    // The change protocol around a raw store: ask, store, tell. A refusal is silent.
    template <class Store>
    void ChangeProperty(const std::string& key, const Variant& newValue, Store&& store) {
        if (!PropertyChanging(key, newValue))
            return;
        store();
        Restamp(); // again after the handler, which may adjust other values raw
        PropertyChanged(key);
        Restamp();
    }

    // Registration helpers, for DefineProperties only: create the property with its default and
    // closures, append it to the list being built.
    TQVProperty_Int* AddIntProperty(int defaultValue, const std::string& key, const std::string& displayName,
                                    TQVProperty_Int::Setter setter, TQVProperty_Int::Getter getter,
                                    TQVAttributePtr attribute = nullptr);
    TQVProperty_Bool* AddBoolProperty(bool defaultValue, const std::string& key,
                                      const std::string& displayName, TQVProperty_Bool::Setter setter,
                                      TQVProperty_Bool::Getter getter, TQVAttributePtr attribute = nullptr);
    TQVProperty_String* AddStringProperty(const std::string& defaultValue, const std::string& key,
                                          const std::string& displayName, TQVProperty_String::Setter setter,
                                          TQVProperty_String::Getter getter,
                                          TQVAttributePtr attribute = nullptr);

    // A property registered before in the list being built; null when absent or outside
    // DefineProperties.
    static TQVProperty* DefinedProperty(const std::string& key);
    // Looks a property registered before up to change its flags; a failed lookup records "非法属性"
    // with the given source and line. Returns whether the property was found.
    bool ChangeFlags(const std::string& key, int include, int exclude, const char* source, int line);
    // Makes the text property "Name" default to the given name; records "非法属性或属性类型不对"
    // with the source and line when there is no such text property.
    void SetNameDefault(const std::string& name, const char* source, int line);

    std::string Name; // raw value behind the property "Name"

private:
    TKTReport* FNameReport = nullptr;
    uint64_t FStamp = 0;
};
