// Typed properties of the report objects: a key, a display name, flags, a default and two
// closures onto the object's public setter and getter. The property list is the one
// description of an object used by the report text, the property window, expressions and
// copies between objects.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "model/NVList.h"

class TNVMsgFields;

namespace TQVPropertyContain {
class TQVPropertyAttribute;
}

// The editor attribute handed to a property constructor. The print build has no attributes:
// QV_ATTR(x) drops its argument there without evaluating (or even naming) it.
#ifdef QV_PRINT_BUILD
using TQVAttributePtr = std::nullptr_t;
#define QV_ATTR(x) nullptr
#else
using TQVAttributePtr = TQVPropertyContain::TQVPropertyAttribute*;
#define QV_ATTR(x) (QVMakingAttributes() ? static_cast<TQVAttributePtr>(x) : nullptr)
#endif

// Whether properties made now get editor attributes (the default): a list built only to load,
// save or copy values leaves them out, and QV_ATTR then does not make its argument.
bool QVMakingAttributes();
class TQVAttributesScope {
public:
    explicit TQVAttributesScope(bool make);
    ~TQVAttributesScope();
    TQVAttributesScope(const TQVAttributesScope&) = delete;
    TQVAttributesScope& operator=(const TQVAttributesScope&) = delete;

private:
    bool FWas;
};

// Reads an optional sign and decimal digits within the int range; false for anything else.
bool QVTextToInt(const std::string& text, int& value);

enum TQVPropertyFlags : int {
    pfStored = 1,
    pfInExpressions = 2,
    pfNoFormatCopy = 4,
    pfMultiEdit = 8,
};
constexpr int pfDefault = pfStored | pfInExpressions | pfMultiEdit; // 11

enum TQVPropertyType : int {
    ptInteger = 0,
    ptBoolean = 1,
    ptDate = 2, // no property class has it; expressions still map it
    ptText = 3,
};

class TQVProperty {
public:
#ifdef QV_PRINT_BUILD
    TQVProperty(const std::string& key, const std::string& displayName);
#else
    TQVProperty(const std::string& key, const std::string& displayName, TQVAttributePtr attribute);
    TQVProperty* Link = nullptr; // next same-key property of another selected object; not owned
    std::unique_ptr<TQVPropertyContain::TQVPropertyAttribute> Attribute;
#endif
    int Flags = pfDefault;
    std::string Key;
    std::string DisplayName;

    TQVProperty(const TQVProperty&) = delete;
    TQVProperty& operator=(const TQVProperty&) = delete;
    virtual ~TQVProperty();

    virtual bool Save(TNVMsgFields* fields) = 0;
    virtual bool Load(TNVMsgFields* fields) = 0;
    virtual bool AssignFrom(TQVProperty* source) = 0;
    virtual bool AssignTo(TQVProperty* destination) = 0;
    // Accessors a class does not implement record a failed check and give a zero value.
    virtual void SetAsInteger(int value);
    virtual int GetAsInteger();
    virtual void SetAsBoolean(bool value);
    virtual bool GetAsBoolean();
    virtual void SetAsDouble(double value);
    virtual double GetAsDouble();
    virtual void SetAsText(const std::string& value);
    virtual std::string GetAsText();
    virtual TQVPropertyType GetType() const = 0;

    bool HasFlag(int flag) const {
        return (Flags & flag) != 0;
    }
};

class TQVProperty_Int : public TQVProperty {
public:
    using Setter = std::function<void(int)>;
    using Getter = std::function<int()>;
#ifdef QV_PRINT_BUILD
    TQVProperty_Int(int defaultValue, const std::string& key, const std::string& displayName, Setter setter,
                    Getter getter);
#else
    TQVProperty_Int(int defaultValue, const std::string& key, const std::string& displayName, Setter setter,
                    Getter getter, TQVAttributePtr attribute = nullptr);
#endif
    int Default;

    bool Save(TNVMsgFields* fields) override;
    bool Load(TNVMsgFields* fields) override;
    bool AssignFrom(TQVProperty* source) override;
    bool AssignTo(TQVProperty* destination) override;
    void SetAsInteger(int value) override;
    int GetAsInteger() override;
    void SetAsText(const std::string& value) override;
    std::string GetAsText() override;
    TQVPropertyType GetType() const override {
        return ptInteger;
    }

private:
    Setter FSetter;
    Getter FGetter;
};

class TQVProperty_Bool : public TQVProperty {
public:
    using Setter = std::function<void(bool)>;
    using Getter = std::function<bool()>;
#ifdef QV_PRINT_BUILD
    TQVProperty_Bool(bool defaultValue, const std::string& key, const std::string& displayName, Setter setter,
                     Getter getter);
#else
    TQVProperty_Bool(bool defaultValue, const std::string& key, const std::string& displayName, Setter setter,
                     Getter getter, TQVAttributePtr attribute = nullptr);
#endif
    bool Default;

    bool Save(TNVMsgFields* fields) override;
    bool Load(TNVMsgFields* fields) override;
    bool AssignFrom(TQVProperty* source) override;
    bool AssignTo(TQVProperty* destination) override;
    void SetAsBoolean(bool value) override;
    bool GetAsBoolean() override;
    void SetAsText(const std::string& value) override;
    std::string GetAsText() override;
    TQVPropertyType GetType() const override {
        return ptBoolean;
    }

private:
    Setter FSetter;
    Getter FGetter;
};

class TQVProperty_String : public TQVProperty {
public:
    using Setter = std::function<void(const std::string&)>;
    using Getter = std::function<std::string()>;
#ifdef QV_PRINT_BUILD
    TQVProperty_String(const std::string& defaultValue, const std::string& key,
                       const std::string& displayName, Setter setter, Getter getter);
#else
    TQVProperty_String(const std::string& defaultValue, const std::string& key,
                       const std::string& displayName, Setter setter, Getter getter,
                       TQVAttributePtr attribute = nullptr);
#endif
    std::string Default;

    bool Save(TNVMsgFields* fields) override;
    bool Load(TNVMsgFields* fields) override;
    bool AssignFrom(TQVProperty* source) override;
    bool AssignTo(TQVProperty* destination) override;
    void SetAsText(const std::string& value) override;
    std::string GetAsText() override;
    TQVPropertyType GetType() const override {
        return ptText;
    }

private:
    Setter FSetter;
    Getter FGetter;
};

// The properties of one object in registration order; owns them.
class TQVPropertyList : public TNVList<TQVProperty> {
public:
    TQVPropertyList() = default;
    ~TQVPropertyList() override; // deletes the properties still listed, first to last

    TQVProperty* Find(const std::string& key) const; // exact, case-sensitive; null when absent
    // Copies this list's values INTO the same-key properties of the destination, passing over
    // properties whose flags share a bit with the skip mask.
    bool AssignTo(TQVPropertyList* destination, int skipMask);
    void Load(TNVMsgFields* fields);
    void Save(TNVMsgFields* fields);
};
