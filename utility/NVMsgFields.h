// The named-field container: an ordered tree of named fields, each holding a text value or a
// child list. Every report, report file, property set, undo snapshot and clipboard copy is kept
// in its text form.
#pragma once

#include "platform/Export.h"
#include "platform/Limits.h"

#include "platform/Types.h"
#include "platform/Variant.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TNVMsgFields;
class TNVFileStream;
class TFieldPool;
class RunBudget;

// One field: a name with either a text value or an owned child list.
class QV_EXPORT TNVMsgField {
public:
    TNVMsgField();
    explicit TNVMsgField(TNVMsgFields* owner);
    TNVMsgField(const TNVMsgField& source);
    TNVMsgField(const std::string& name, const std::string& value);
    // A field whose child list receives a copy of the list (through its text form).
    TNVMsgField(const std::string& name, TNVMsgFields list);
    ~TNVMsgField();

    TNVMsgField& operator=(const TNVMsgField& source);

    void SetFieldName(const std::string& name);
    std::string GetFieldName() const { return FFieldName; }
    // Deletes the child list, if any, then sets the value.
    void SetFieldValue(const std::string& value);
    // On a field with a child list: reports the failed check and gives the empty value.
    std::string GetFieldValue() const;

    std::string GetMsgFieldStr() const;
    bool GetIsValidate() const { return !FFieldValue.empty() || !FFieldName.empty(); }
    bool GetIsNull() const { return FFieldName.empty(); }
    bool GetHasChildField() const { return FChildFields != nullptr; }
    // The child list (null for a simple field). Changes made through it mark the texts cached
    // by the lists above it stale.
    TNVMsgFields* GetChildFields() const { return FChildFields; }
    TNVMsgFields* GetOwner() const { return FOwner; }

    bool SaveToFile(TNVFileStream* stream, int level) const;

    // Fields come and go by the hundred thousand with every parse; a pool of their own keeps
    // that off the general heap.
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size) noexcept;
    // The parser allocates from its thread's pool directly.
    static void* operator new(size_t size, TFieldPool& pool);
    static void operator delete(void* p, TFieldPool& pool) noexcept;

    // Appends the field's text form to out (no intermediate copies).
    void AppendMsgFieldStr(std::string& out) const;

private:
    friend class TNVMsgFields;
    friend class TNVFieldString;
    void Changed();
    void AssignChildText(const std::string& text);

    std::string FFieldName;
    std::string FFieldValue;
    TNVMsgFields* FChildFields = nullptr; // owned
    TNVMsgFields* FOwner = nullptr;       // not owned
};

// The ordered list of fields. Its 44 virtual operations keep a fixed order: other modules
// call them through the table.
class QV_EXPORT TNVMsgFields {
public:
    TNVMsgFields();
    explicit TNVMsgFields(TNVMsgField* parent);
    TNVMsgFields(const std::string& text);
    TNVMsgFields(const TNVMsgFields& source);

    TNVMsgFields& operator=(const std::string& text);
    TNVMsgFields& operator=(const TNVMsgFields& source);

    // ---- the 44 virtual operations, in their fixed order ----
    virtual ~TNVMsgFields();

    virtual bool ExistField(const std::string& name);
    virtual bool ExistField(const std::string& name, const std::string& value);

    virtual bool AppendField(const TNVMsgField& field);
    virtual bool AppendField(const std::string& name, TNVMsgFields list);
    virtual bool AppendField(const std::string& name, const std::string& value);
    virtual bool AppendField(const std::string& name, TStrings* lines);
    virtual bool AppendField(const std::string& name, const wchar_t* value);
    virtual bool AppendField(const std::string& name, int value);
    virtual bool AppendField(const std::string& name, unsigned long value);
    virtual bool AppendField(const std::string& name, bool value);
    virtual bool AppendField(const std::string& name, double value);
    virtual bool AppendField(const std::string& name, TDateTime value);

    virtual bool AppendFieldEx(const std::string& name, TNVMsgFields list);
    virtual bool AppendFieldEx(const std::string& name, const std::string& value, const std::string& def);
    virtual bool AppendFieldEx(const std::string& name, TStrings* lines, TStrings* def);
    virtual bool AppendFieldEx(const std::string& name, const wchar_t* value, const wchar_t* def);
    virtual bool AppendFieldEx(const std::string& name, int value, const int def);
    virtual bool AppendFieldEx(const std::string& name, unsigned long value, const unsigned long def);
    virtual bool AppendFieldEx(const std::string& name, bool value, const bool def);
    virtual bool AppendFieldEx(const std::string& name, double value, const double def);
    virtual bool AppendFieldEx(const std::string& name, TDateTime value, TDateTime def);

    virtual bool SetField(const std::string& name, const std::string& value);
    virtual bool SetField(const std::string& name, int value);
    virtual bool SetField(const std::string& name, unsigned long value);
    virtual bool SetField(const std::string& name, bool value);
    virtual bool SetField(const std::string& name, double value);
    virtual bool SetField(const std::string& name, TDateTime value);

    virtual std::string FieldAsString(const std::string& name);
    virtual void FieldAsStrings(const std::string& name, TStrings* lines);
    virtual void FieldAsWchar(const std::string& name, wchar_t* buffer, int length);
    virtual int FieldAsInt(const std::string& name);
    virtual unsigned long FieldAsDWORD(const std::string& name);
    virtual bool FieldAsBool(const std::string& name);
    virtual double FieldAsDouble(const std::string& name);
    virtual TDateTime FieldAsDateTime(const std::string& name);

    virtual std::string FieldAsStringEx(const std::string& name, const std::string& def);
    virtual void FieldAsStringsEx(const std::string& name, TStrings* lines, TStrings* def);
    virtual void FieldAsWcharEx(const std::string& name, wchar_t* buffer, int length, const wchar_t* def);
    virtual int FieldAsIntEx(const std::string& name, const int def);
    virtual unsigned long FieldAsDWORDEx(const std::string& name, const unsigned long def);
    virtual bool FieldAsBoolEx(const std::string& name, const bool def);
    virtual double FieldAsDoubleEx(const std::string& name, const double def);
    virtual TDateTime FieldAsDateTimeEx(const std::string& name, const TDateTime def);
    // ---- end of the virtual operations ----

    // A string literal would otherwise convert to bool before std::string.
    bool AppendField(const std::string& name, const char* value) {
        return AppendField(name, std::string(value ? value : ""));
    }
    bool AppendFieldEx(const std::string& name, const char* value, const char* def) {
        return AppendFieldEx(name, std::string(value ? value : ""), std::string(def ? def : ""));
    }
    bool SetField(const std::string& name, const char* value) {
        return SetField(name, std::string(value ? value : ""));
    }

    std::string GetMsgFieldsStr() const;
    void SetMsgFieldsStr(const std::string& text);
    // The same, taking the text over.
    void SetMsgFieldsStr(std::string&& text);
    // Appends the list's text form to out.
    void AppendMsgFieldsStr(std::string& out) const;
    // The list's text form, moved out where the list holds it as text (a large report text is not
    // copied); the list is left empty. One built from fields is made in room for expectedBytes.
    std::string TakeMsgFieldsStr(size_t expectedBytes = 0);
    // Becomes what source was, as assigning it would, source left empty.
    void AssignTaken(TNVMsgFields& source, size_t expectedBytes = 0);
    // Bytes of the text the list holds as text (0 when it holds fields only).
    size_t TextBytes() const { return (FState & StateText) ? FText.size() : 0; }

    void Analyze();
    // Analyze for a text from outside: the fields are built now, in this list and every child
    // list below it, each counted in the budget (KeepIfRoom) before it is kept, as are those
    // already built, and the list's own text too while it is parsed. False, with this list emptied, when the
    // next would pass the budget (a parse error is no failure here: the list keeps what Analyze
    // would keep).
    bool AnalyzeWithin(RunBudget& budget);
    // The list made from a text the caller holds, as setting it and AnalyzeWithin would make it,
    // read where it lies: no copy of the text is kept while it is parsed (one converted from the
    // legacy code page is, counted).
    bool AnalyzeTextWithin(const std::string& text, RunBudget& budget);
    // What a parse of this list's text keeps, as the parser counts it (TNVFieldString): each
    // field with its name and value, each child list; the text itself is not made.
    std::int64_t LoadBytes();
    void ClearFieldList();

    int GetFieldCount();
    int GetTheFieldCount(const std::string& name);
    TNVMsgField* GetFields(int index);
    TNVMsgField* FindByFieldName(const std::string& name);
    TNVMsgField* FindByField(const std::string& name, const std::string& value);
    int IndexOfFieldName(const std::string& name);
    int IndexOfField(const std::string& name, const std::string& value);

    bool AddField(TNVMsgField* field);
    bool DeleteField(TNVMsgField* field);
    bool DeleteField(const std::string& name);

    bool SaveToFile(const std::string& fileName, TStrings* header);
    // The same with one more field after this list's own: lastName with the child list last,
    // written from where it lies (a large report tree is not copied into this list first).
    bool SaveToFile(const std::string& fileName, TStrings* header, const std::string& lastName,
                    TNVMsgFields* last);
    bool SaveToFile(TNVFileStream* stream, int level);
    // Reads a report file's text (a regular file of at most maxBytes, also once its line ends are
    // CR LF); false, with the reason recorded, otherwise.
    bool LoadFromFile(const std::string& fileName, std::int64_t maxBytes = QVLimits::MaxReportTextBytes);

    TNVMsgField* GetParent() const { return FParent; }
    // Cache flags, for callers that need to know what the list holds right now.
    bool HasText() const { return (FState & StateText) != 0; }
    bool HasList() const { return (FState & StateList) != 0; }

private:
    friend class TNVMsgField;
    friend class TNVFieldString;

    enum : uint8_t { StateText = 1, StateList = 2 };

    // Appends an already formed field text (trimmed, starting with "<").
    bool AppendFieldText(const std::string& fieldText);
    // Appends what `write` writes straight into the list's text (a field "<name=" ... "/>"), so
    // that a long value (a picture's hex text) is not copied again as its field's text.
    template <class Write> bool AppendTextWith(Write write);
    // Marks the cached text of this list and of every list above it stale.
    void TextChanged();
    void DeleteAllFields();

    mutable std::string FText;
    mutable uint8_t FState = 0;
    std::vector<TNVMsgField*> FFieldList; // owned
    TNVMsgField* FParent = nullptr;       // not owned
};

// Appends a field of that name around what `body` appends: "<name=" body "/>", as a field list
// writes a field (a child list, an empty one "<name=/>", or a quoted value).
template <class Body> void NVWriteField(std::string& out, const std::string& name, Body body) {
    out += '<';
    out += name;
    out += '=';
    body();
    out += "/>";
}
// The length of what NVWriteField writes for a name and a body of those lengths.
inline std::int64_t NVFieldTextBytes(size_t nameBytes, std::int64_t bodyBytes) {
    return std::int64_t(nameBytes) + bodyBytes + 4;
}

// The quoted form of a value: apostrophes as '#39', line breaks as a break between segments.
QV_EXPORT std::string QuoteFieldValue(const std::string& value);
