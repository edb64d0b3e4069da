/*
 * Gives report properties typed access as text, integer and boolean, and stores them as named
 * fields of a record. The base property answers every accessor with a failed assertion. The
 * integer, boolean and text properties route reads and writes through their setter and getter
 * closures, fall back to their default, and copy values only to a property of the same type. A
 * property list owns its properties, finds them by exact key, copies values between lists by
 * matching keys, and loads or saves only properties flagged pfStored.
 */
#include "model/QVProperty.h"

#include <charconv>
#include <exception>
#include <string_view>
#include <unordered_map>

#include "platform/ErrorChannel.h"
#include "platform/LegacyText.h"
#include "utility/NVCompileExp.h"
#include "utility/NVMsgFields.h"
#ifndef QV_PRINT_BUILD
#include "model/QVPropertyContain.h"
#endif

using LegacyText::LowerCase;
using LegacyText::Trim;

namespace {

const char* const kSource = "QVProperty";

void failedCheck(int line) {
    NVManageAssert("0", kSource, line);
}

} // namespace

bool QVTextToInt(const std::string& text, int& value) {
    // The number check first; the conversion then refuses what it lets through but cannot read
    // (blanks between sign and digits, numbers beyond the int range).
    if (!NVIsInt(text))
        return false;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars reads no leading plus, so one is stepped over; a minus right after it ("+-5") is
    // refused by the next check, while a leading minus ("-7") stays for from_chars to read.
    if (first != last && *first == '+')
        ++first;
    if (first == last || (*first == '-' && first != text.data()))
        return false;
    auto [ptr, ec] = std::from_chars(first, last, value);
    // Characters after the number leave ptr short of last, so "12x" fails even though 12 was read.
    return ec == std::errc() && ptr == last;
}

namespace {
// Starts true on every thread; in this file only TQVAttributesScope changes it.
thread_local bool tMakingAttributes = true;
}

bool QVMakingAttributes() {
    return tMakingAttributes;
}

// The previous value is saved before the flag is set and restored by the destructor, so nested
// scopes unwind to the outer value.
TQVAttributesScope::TQVAttributesScope(bool make) : FWas(tMakingAttributes) {
    tMakingAttributes = make;
}

TQVAttributesScope::~TQVAttributesScope() {
    tMakingAttributes = FWas;
}

// ---- TQVProperty ----

#ifdef QV_PRINT_BUILD
TQVProperty::TQVProperty(const std::string& key, const std::string& displayName)
    : Key(key), DisplayName(displayName) {}
#else
TQVProperty::TQVProperty(const std::string& key, const std::string& displayName, TQVAttributePtr attribute)
    : Attribute(attribute), Key(key), DisplayName(displayName) {}
#endif

TQVProperty::~TQVProperty() = default;

// Each base accessor reports a failed assertion with its own number through NVManageAssert, then
// returns a neutral value (0, false, 0.0, empty text); reaching one means a property was asked for
// a kind it does not override.
void TQVProperty::SetAsInteger(int) {
    failedCheck(38);
}
int TQVProperty::GetAsInteger() {
    failedCheck(42);
    return 0;
}
void TQVProperty::SetAsBoolean(bool) {
    failedCheck(47);
}
bool TQVProperty::GetAsBoolean() {
    failedCheck(51);
    return false;
}
void TQVProperty::SetAsDouble(double) {
    failedCheck(56);
}
double TQVProperty::GetAsDouble() {
    failedCheck(60);
    return 0.0;
}
void TQVProperty::SetAsText(const std::string&) {
    failedCheck(65);
}
std::string TQVProperty::GetAsText() {
    failedCheck(69);
    return std::string();
}

// ---- TQVProperty_Int ----

#ifdef QV_PRINT_BUILD
TQVProperty_Int::TQVProperty_Int(int defaultValue, const std::string& key, const std::string& displayName,
                                 Setter setter, Getter getter)
    : TQVProperty(key, displayName), Default(defaultValue), FSetter(std::move(setter)),
      FGetter(std::move(getter)) {}
#else
// In the designer's build an integer property given no attribute gets a new TQVIntegerProEditBox;
// the boolean and text properties below do the same with their own editors.
TQVProperty_Int::TQVProperty_Int(int defaultValue, const std::string& key, const std::string& displayName,
                                 Setter setter, Getter getter, TQVAttributePtr attribute)
    : TQVProperty(key, displayName,
                  attribute ? attribute : QV_ATTR(new TQVPropertyContain::TQVIntegerProEditBox())),
      Default(defaultValue), FSetter(std::move(setter)), FGetter(std::move(getter)) {}
#endif

// Save and Load pass the same Default, so a field missing from the record loads back as the
// default.
bool TQVProperty_Int::Save(TNVMsgFields* fields) {
    fields->AppendFieldEx(Key, GetAsInteger(), Default);
    return true;
}

bool TQVProperty_Int::Load(TNVMsgFields* fields) {
    SetAsInteger(fields->FieldAsIntEx(Key, Default));
    return true;
}

// A null source, or one whose type is not ptInteger, leaves this property untouched and returns
// false.
bool TQVProperty_Int::AssignFrom(TQVProperty* source) {
    if (!source || source->GetType() != ptInteger)
        return false;
    SetAsInteger(source->GetAsInteger());
    return true;
}

bool TQVProperty_Int::AssignTo(TQVProperty* destination) {
    if (!destination || destination->GetType() != ptInteger)
        return false;
    destination->SetAsInteger(GetAsInteger());
    return true;
}

// Without a setter the value is dropped; without a getter GetAsInteger answers Default, so a
// property with neither always reads its default.
void TQVProperty_Int::SetAsInteger(int value) {
    if (FSetter)
        FSetter(value);
}

int TQVProperty_Int::GetAsInteger() {
    return FGetter ? FGetter() : Default;
}

// Text QVTextToInt refuses ("12a", "3.5") is reported through NVError and leaves the value
// unchanged; "42" sets 42.
void TQVProperty_Int::SetAsText(const std::string& value) {
    int parsed = 0;
    if (!QVTextToInt(value, parsed)) {
        NVError("非数字数据\"" + value + "\"", kSource, 133);
        return;
    }
    SetAsInteger(parsed);
}

std::string TQVProperty_Int::GetAsText() {
    return std::to_string(GetAsInteger());
}

// ---- TQVProperty_Bool ----

#ifdef QV_PRINT_BUILD
TQVProperty_Bool::TQVProperty_Bool(bool defaultValue, const std::string& key, const std::string& displayName,
                                   Setter setter, Getter getter)
    : TQVProperty(key, displayName), Default(defaultValue), FSetter(std::move(setter)),
      FGetter(std::move(getter)) {}
#else
TQVProperty_Bool::TQVProperty_Bool(bool defaultValue, const std::string& key, const std::string& displayName,
                                   Setter setter, Getter getter, TQVAttributePtr attribute)
    : TQVProperty(key, displayName,
                  attribute ? attribute : QV_ATTR(new TQVPropertyContain::TQVBoolProPickBox())),
      Default(defaultValue), FSetter(std::move(setter)), FGetter(std::move(getter)) {}
#endif

bool TQVProperty_Bool::Save(TNVMsgFields* fields) {
    fields->AppendFieldEx(Key, GetAsBoolean(), Default);
    return true;
}

bool TQVProperty_Bool::Load(TNVMsgFields* fields) {
    SetAsBoolean(fields->FieldAsBoolEx(Key, Default));
    return true;
}

bool TQVProperty_Bool::AssignFrom(TQVProperty* source) {
    if (!source || source->GetType() != ptBoolean)
        return false;
    SetAsBoolean(source->GetAsBoolean());
    return true;
}

bool TQVProperty_Bool::AssignTo(TQVProperty* destination) {
    if (!destination || destination->GetType() != ptBoolean)
        return false;
    destination->SetAsBoolean(GetAsBoolean());
    return true;
}

void TQVProperty_Bool::SetAsBoolean(bool value) {
    if (FSetter)
        FSetter(value);
}

bool TQVProperty_Bool::GetAsBoolean() {
    return FGetter ? FGetter() : Default;
}

// Case and surrounding blanks are ignored, so " TRUE " sets true; any other word, "1" and "yes"
// included, is reported and leaves the value unchanged.
void TQVProperty_Bool::SetAsText(const std::string& value) {
    const std::string word = Trim(LowerCase(value));
    if (word == "true")
        SetAsBoolean(true);
    else if (word == "false")
        SetAsBoolean(false);
    else
        NVError("非布儿数据\"" + value + "\"", kSource, 206);
}

// The lowercase words written here are the ones SetAsText reads back.
std::string TQVProperty_Bool::GetAsText() {
    return GetAsBoolean() ? "true" : "false";
}

// ---- TQVProperty_String ----

#ifdef QV_PRINT_BUILD
TQVProperty_String::TQVProperty_String(const std::string& defaultValue, const std::string& key,
                                       const std::string& displayName, Setter setter, Getter getter)
    : TQVProperty(key, displayName), Default(defaultValue), FSetter(std::move(setter)),
      FGetter(std::move(getter)) {}
#else
TQVProperty_String::TQVProperty_String(const std::string& defaultValue, const std::string& key,
                                       const std::string& displayName, Setter setter, Getter getter,
                                       TQVAttributePtr attribute)
    : TQVProperty(key, displayName,
                  attribute ? attribute : QV_ATTR(new TQVPropertyContain::TQVStringProEditBox())),
      Default(defaultValue), FSetter(std::move(setter)), FGetter(std::move(getter)) {}
#endif

// A text property stores and loads through GetAsText and SetAsText, the same accessors AssignFrom
// and AssignTo use.
bool TQVProperty_String::Save(TNVMsgFields* fields) {
    fields->AppendFieldEx(Key, GetAsText(), Default);
    return true;
}

bool TQVProperty_String::Load(TNVMsgFields* fields) {
    SetAsText(fields->FieldAsStringEx(Key, Default));
    return true;
}

bool TQVProperty_String::AssignFrom(TQVProperty* source) {
    if (!source || source->GetType() != ptText)
        return false;
    SetAsText(source->GetAsText());
    return true;
}

bool TQVProperty_String::AssignTo(TQVProperty* destination) {
    if (!destination || destination->GetType() != ptText)
        return false;
    destination->SetAsText(GetAsText());
    return true;
}

// Without a setter the text is dropped; without a getter GetAsText answers Default.
void TQVProperty_String::SetAsText(const std::string& value) {
    if (FSetter)
        FSetter(value);
}

std::string TQVProperty_String::GetAsText() {
    return FGetter ? FGetter() : Default;
}

// ---- TQVPropertyList ----

TQVPropertyList::~TQVPropertyList() {
    // Unlike a plain TNVList, this list owns its properties and deletes each; Clear then leaves
    // the base destructor only the pointer storage to free.
    for (int i = 0; i < Count(); ++i)
        delete Get(i);
    Clear();
}

// Exact, case-sensitive match on Key; null entries are skipped, the first match wins, and null
// comes back when none matches.
TQVProperty* TQVPropertyList::Find(const std::string& key) const {
    for (int i = 0; i < Count(); ++i) {
        TQVProperty* property = Get(i);
        if (property && property->Key == key)
            return property;
    }
    return nullptr;
}

// Properties with no matching key, and those whose Flags share a bit with skipMask, are skipped; a
// type mismatch is reported per key and the copy goes on. An exception ends it with false, keeping
// what was already assigned; otherwise the result is true even after reported errors.
bool TQVPropertyList::AssignTo(TQVPropertyList* destination, int skipMask) {
    if (!destination)
        return false;
    try {
        const int count = destination->Count();
        for (int i = 0; i < Count(); ++i) {
            TQVProperty* source = Get(i);
            // An empty destination copies nothing and still returns true.
            if (!source || count == 0)
                continue;
            // The search starts at the same index and wraps round once: lists of the same class
            // find every key at the first try.
            const int start = i < count ? i : 0;
            TQVProperty* target = nullptr;
            // With a destination count of 3, source index 1 probes 1, 2, 0, while index 5 starts
            // at 0 and probes 0, 1, 2.
            for (int n = 0; n < count && !target; ++n) {
                TQVProperty* candidate = destination->Get((start + n) % count);
                if (candidate && candidate->Key == source->Key)
                    target = candidate;
            }
            if (!target || (source->Flags & skipMask) != 0)
                continue;
            if (!source->AssignTo(target))
                NVError("属性\"" + source->Key + "\"出现错误", kSource, 368);
        }
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, 384);
        return false;
    }
    return true;
}

void TQVPropertyList::Load(TNVMsgFields* fields) {
    // Each property finds its field by walking the record from its start, so a record of many
    // fields no property reads (a text may hold millions) would be walked once for every
    // property. Such a record is read through the fields a lookup can find: of each stored key,
    // the first field and the first simple one, in their order.
    TNVMsgFields wanted;
    // With 10 properties the filter runs only for records of more than 36 fields; smaller records
    // are read as they are.
    if (fields && fields->GetFieldCount() > 2 * Count() + 16) {
        std::unordered_map<std::string_view, int> seen; // 1: a field seen, 2: a simple one too
        // The string_view keys point into the properties' own Key strings, which stay alive while
        // Load runs.
        for (int i = 0; i < Count(); ++i)
            if (Get(i) && Get(i)->HasFlag(pfStored))
                seen.emplace(Get(i)->Key, 0);
        for (int i = 0; i < fields->GetFieldCount(); ++i) {
            const TNVMsgField* field = fields->GetFields(i);
            const std::string name = field->GetFieldName();
            const auto it = seen.find(name);
            // A key thus gets at most two fields: a child-list placeholder followed by its first
            // simple field, or just its first simple field.
            if (it == seen.end() || it->second == 2)
                continue;
            // Copied as objects: a value stays byte for byte what the record holds. A child list
            // only tells a reader that the name exists.
            const bool simple = !field->GetHasChildField();
            if (it->second == 0 || simple) {
                wanted.AddField(simple ? new TNVMsgField(name, field->GetFieldValue())
                                       : new TNVMsgField(name, TNVMsgFields()));
                it->second = simple ? 2 : 1;
            }
        }
        // The properties then read the local record, which lives until Load returns.
        fields = &wanted;
    }
    // Properties without pfStored are neither loaded nor reset and keep their values.
    for (int i = 0; i < Count(); ++i) {
        TQVProperty* property = Get(i);
        if (property && property->HasFlag(pfStored))
            property->Load(fields);
    }
}

// Fields are written in the list's order, and only for stored properties.
void TQVPropertyList::Save(TNVMsgFields* fields) {
    for (int i = 0; i < Count(); ++i) {
        TQVProperty* property = Get(i);
        if (property && property->HasFlag(pfStored))
            property->Save(fields);
    }
}
