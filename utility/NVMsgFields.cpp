/*
 * Stores lists of named fields as text of the form <name='value'/>, where a value may instead be a
 * nested list of fields. A list holds its text, its parsed fields, or both, and the StateText and
 * StateList bits of FState say which. Readers call Analyze to parse the text into fields the first
 * time they are needed. Edits to a field call TextChanged up the chain of parent fields and owner
 * lists, so every cached text above the edit is dropped. The AppendField forms write straight into
 * the text form, and files are written to a temporary file and committed, or read with their line
 * ends made CR LF.
 */
#include "utility/NVMsgFields.h"

#include "platform/DateTime.h"
#include "platform/ErrorChannel.h"
#include "platform/Format.h"
#include "platform/InputFile.h"
#include "platform/LegacyText.h"
#include "platform/OutputFile.h"
#include "platform/RunBudget.h"
#include "utility/FieldPool.h"
#include "utility/NVCompileExp.h"
#include "utility/NVFieldString.h"
#include "utility/NVFileStream.h"
#include "utility/TextUtil.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <exception>
#include <string_view>

namespace {

// The source name given with every NVError and NVManageAssert report from this file, beside a
// number that tells the reporting places apart.
constexpr const char* kSource = "NVMsgField";

std::string IntText(int value) {
    return std::to_string(value);
}
std::string DWordText(unsigned long value) {
    return std::to_string(value);
}
std::string BoolText(bool value) {
    return value ? "true" : "false";
}
std::string DoubleText(double value) {
    return FloatToStr(value);
}

// "yyyy-mm-dd hh:nn:ss"; false for a value no calendar date stands for.
bool DateTimeText(TDateTime value, std::string& text) {
    // FormatDateTime throws for a value that no calendar date stands for; that is reported, and
    // the caller gets false with text left as it was.
    try {
        text = FormatDateTime("yyyy-mm-dd hh:nn:ss", value);
        return true;
    } catch (const std::exception& e) {
        NVError(std::string("日期时间值无效：") + e.what(), kSource, 60);
        return false;
    }
}

// A null pointer compares as an empty string, so AppendFieldEx(name, nullptr, L"") appends
// nothing.
bool WideEqual(const wchar_t* a, const wchar_t* b) {
    return std::wcscmp(a ? a : L"", b ? b : L"") == 0;
}

// At most length - 1 wide characters are copied, and a terminator always follows them: "abcdef"
// into length 4 gives "abc". A null buffer or a length of 0 or less leaves the buffer untouched.
void CopyWide(const std::wstring& text, wchar_t* buffer, int length) {
    if (!buffer || length <= 0)
        return;
    const size_t n = std::min(text.size(), static_cast<size_t>(length) - 1);
    std::wmemcpy(buffer, text.data(), n);
    buffer[n] = L'\0';
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Quoting

namespace {

// The one rule of a quoted value: its runs of ordinary bytes as they are, a quote as '#39', each
// line break (CR LF, a lone CR, a lone LF) as the end of a line inside quotes; a zero byte ends it.
template <class Run, class Quote, class Break>
void WalkQuoted(const std::string& value, Run&& run, Quote&& quote, Break&& lineBreak) {
    // For example, "a'b\r\nc" gives run "a", quote, run "b", one break for the CR LF, run "c".
    // AppendQuoted turns that into 'a'#39'b'\r\n'c'.
    const char* p = value.data();
    const char* const end = p + value.size();
    while (p < end) {
        // The run of ordinary bytes in one go.
        const char* plain = p;
        // run is also called with a length of 0, for example when the value begins with a quote.
        while (plain < end && *plain != '\'' && *plain != '\r' && *plain != '\n' && *plain != '\0')
            ++plain;
        run(p, static_cast<size_t>(plain - p));
        p = plain;
        // Bytes after a zero byte are never passed on.
        if (p == end || *p == '\0')
            break;
        if (*p == '\'') {
            quote();
        } else {
            // A CR with an LF after it is taken as one break. The p + 1 < end check keeps a CR at
            // the very end from reading past the value.
            if (*p == '\r' && p + 1 < end && p[1] == '\n')
                ++p;
            lineBreak();
        }
        // Steps past the quote, or past the last byte of the break.
        ++p;
    }
}

// Appends the quoted form of value to out.
void AppendQuoted(std::string& out, const std::string& value) {
    // An empty value gives ''.
    out += '\'';
    WalkQuoted(
        value, [&](const char* p, size_t n) { out.append(p, n); }, [&] { out += "'#39'"; },
        [&] { out += "'\r\n'"; });
    out += '\'';
}

} // namespace

std::string QuoteFieldValue(const std::string& value) {
    std::string out;
    // The reserve is exact when the value holds no quote, line break or zero byte.
    out.reserve(value.size() + 2);
    AppendQuoted(out, value);
    return out;
}

// ---------------------------------------------------------------------------------------------
// TNVMsgField

#if defined(QV_ASAN)
// Sanitizer builds keep every field on the general heap, where misuse is caught.
constexpr bool kUsePool = false;
#else
constexpr bool kUsePool = true;
#endif

// Objects no larger than TNVMsgField come from the calling thread's TFieldPool, whose blocks are
// the size of TNVMsgField. A larger derived class goes to the general heap. The sized delete makes
// the same size test, so each block goes back where it came from.
void* TNVMsgField::operator new(size_t size) {
    if (kUsePool && size <= sizeof(TNVMsgField))
        return TFieldPool::ForThread(sizeof(TNVMsgField)).Allocate();
    return ::operator new(size);
}

void TNVMsgField::operator delete(void* p, size_t size) noexcept {
    if (kUsePool && size <= sizeof(TNVMsgField))
        TFieldPool::Release(p);
    else
        ::operator delete(p);
}

// Takes the block from the pool it is given instead of the calling thread's pool.
void* TNVMsgField::operator new(size_t size, TFieldPool& pool) {
    return kUsePool && size <= sizeof(TNVMsgField) ? pool.Allocate() : ::operator new(size);
}

// Runs only when a constructor throws after the pool form of new. No size reaches it, so with
// pooling on it always returns the block to the pool.
void TNVMsgField::operator delete(void* p, TFieldPool&) noexcept {
    if (kUsePool)
        TFieldPool::Release(p);
    else
        ::operator delete(p);
}

TNVMsgField::TNVMsgField() = default;

// The owner is told of each change through Changed, so that its cached text is dropped.
TNVMsgField::TNVMsgField(TNVMsgFields* owner) : FOwner(owner) {}

// Built by assignment, so the copy gets its own child list, made from the source's text, rather
// than sharing the source's list.
TNVMsgField::TNVMsgField(const TNVMsgField& source) {
    *this = source;
}

TNVMsgField::TNVMsgField(const std::string& name, const std::string& value)
    : FFieldName(name), FFieldValue(value) {}

// The child list's parent is this field, so edits made inside it reach this field's owner. It
// keeps only the text of list and is parsed when it is first read.
TNVMsgField::TNVMsgField(const std::string& name, TNVMsgFields list) : FFieldName(name) {
    FChildFields = new TNVMsgFields(this);
    AssignChildText(list.GetMsgFieldsStr());
}

TNVMsgField::~TNVMsgField() {
    delete FChildFields;
}

// The fields are cleared before the text is replaced. With the state set to text alone, the next
// read parses the new text.
void TNVMsgField::AssignChildText(const std::string& text) {
    FChildFields->ClearFieldList();
    FChildFields->FText = text;
    FChildFields->FState = TNVMsgFields::StateText;
}

TNVMsgField& TNVMsgField::operator=(const TNVMsgField& source) {
    if (this == &source)
        return *this;
    FFieldName = source.FFieldName;
    if (source.FChildFields) {
        // The text is taken before anything here changes, because the source may sit inside this
        // field's own child list.
        std::string text = source.FChildFields->GetMsgFieldsStr();
        if (!FChildFields)
            FChildFields = new TNVMsgFields(this);
        AssignChildText(text);
        // A field holds either a value or a child list, never both.
        FFieldValue.clear();
    } else {
        // The source may live inside the child list that is deleted here.
        std::string value = source.FFieldValue;
        delete FChildFields;
        FChildFields = nullptr;
        FFieldValue = std::move(value);
    }
    // The owner's cached text no longer matches this field.
    Changed();
    return *this;
}

void TNVMsgField::Changed() {
    if (FOwner)
        FOwner->TextChanged();
}

void TNVMsgField::SetFieldName(const std::string& name) {
    FFieldName = name;
    Changed();
}

// Setting a value drops any child list the field had.
void TNVMsgField::SetFieldValue(const std::string& value) {
    delete FChildFields;
    FChildFields = nullptr;
    FFieldValue = value;
    Changed();
}

// A field with a child list has no value: the call is reported and gives an empty text.
std::string TNVMsgField::GetFieldValue() const {
    if (FChildFields) {
        NVManageAssert("!HasChildField", kSource, 93);
        return {};
    }
    return FFieldValue;
}

// Name "a" with value "x" gives <a='x'/>. With a child list, the list's text stands between = and
// />.
void TNVMsgField::AppendMsgFieldStr(std::string& out) const {
    out += '<';
    out += FFieldName;
    out += '=';
    if (FChildFields)
        FChildFields->AppendMsgFieldsStr(out);
    else
        AppendQuoted(out, FFieldValue);
    out += "/>";
}

std::string TNVMsgField::GetMsgFieldStr() const {
    std::string out;
    AppendMsgFieldStr(out);
    return out;
}

// Each level indents by 4 spaces. A child list is written as a head line, then its fields at level
// + 1, then a closing "/>" line. At level 1, name "a" with value "x\ny" gives `    <a='x'` and
// then `       'y'/>`, whose quote sits under the first.
bool TNVMsgField::SaveToFile(TNVFileStream* stream, int level) const {
    try {
        // A negative level is taken as 0.
        const std::string indent(static_cast<size_t>(std::max(level, 0)) * 4, ' ');
        const std::string head = indent + "<" + FFieldName + "=";
        if (FChildFields) {
            stream->WriteLine(head);
            if (!FChildFields->SaveToFile(stream, level + 1))
                return false;
            stream->WriteLine(indent + "/>");
            return true;
        }
        // The quoted value (as QuoteFieldValue quotes it), one line per line break, the further
        // lines under the first; written as it is quoted, so a large value is never copied.
        stream->Write(head.data(), head.size());
        stream->Write("'", 1);
        // Closes the quote on this line and breaks the line. It then indents by the head's width,
        // so that the next quote lines up under the opening one.
        const std::string under = "'\r\n" + std::string(head.size(), ' ') + "'";
        WalkQuoted(
            FFieldValue, [&](const char* p, size_t n) { stream->Write(p, n); },
            [&] { stream->Write("'#39'", 5); }, [&] { stream->Write(under.data(), under.size()); });
        // The line end is written here because nothing in this branch calls WriteLine.
        stream->Write("'/>\r\n", 5);
        return true;
    } catch (const std::exception& e) {
        // Stream failures arrive as exceptions and are turned into a report and false.
        NVError(e.what(), kSource, 177);
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// TNVMsgFields: construction, text and fields

TNVMsgFields::TNVMsgFields() = default;

// The list of a field: each change is passed up through the parent field.
TNVMsgFields::TNVMsgFields(TNVMsgField* parent) : FParent(parent) {}

// Holds the text alone until a read parses it.
TNVMsgFields::TNVMsgFields(const std::string& text) {
    SetMsgFieldsStr(text);
}

// The copy gets only the source's text, built first if the source held fields alone. It has no
// parent and no fields yet.
TNVMsgFields::TNVMsgFields(const TNVMsgFields& source) : FText(source.GetMsgFieldsStr()), FState(StateText) {}

TNVMsgFields& TNVMsgFields::operator=(const std::string& text) {
    SetMsgFieldsStr(text);
    return *this;
}

// The text is read before this list is cleared, and the parent, if there is one, is told of the
// change.
TNVMsgFields& TNVMsgFields::operator=(const TNVMsgFields& source) {
    if (this != &source) {
        std::string text = source.GetMsgFieldsStr();
        ClearFieldList();
        FText = std::move(text);
        FState = StateText;
        if (FParent)
            FParent->Changed();
    }
    return *this;
}

TNVMsgFields::~TNVMsgFields() {
    DeleteAllFields();
}

// Each field is detached from this list before it is deleted.
void TNVMsgFields::DeleteAllFields() {
    for (TNVMsgField* field : FFieldList) {
        field->FOwner = nullptr;
        delete field;
    }
    FFieldList.clear();
}

void TNVMsgFields::TextChanged() {
    // Without field objects the text is the content and must stay.
    for (TNVMsgFields* list = this; list; list = list->FParent ? list->FParent->FOwner : nullptr) {
        // A list with fields drops its text, since that text was made from fields that have
        // changed below it.
        if (list->FState & StateList) {
            list->FState &= static_cast<uint8_t>(~StateText);
            list->FText.clear();
        }
    }
}

// UTF-8 text is trimmed where it lies and then moved in. Any other text goes through the copying
// overload, which converts it.
void TNVMsgFields::SetMsgFieldsStr(std::string&& text) {
    if (!NVText::IsUtf8(text)) {
        SetMsgFieldsStr(static_cast<const std::string&>(text));
        return;
    }
    ClearFieldList();
    // Trimmed where it lies: a large text is never held twice.
    text.resize(LegacyText::TrimmedRight(text).size());
    // Leading bytes of 32 or below, spaces and control bytes, are dropped.
    size_t first = 0;
    while (first < text.size() && static_cast<unsigned char>(text[first]) <= 32)
        ++first;
    text.erase(0, first);
    FText = std::move(text);
    FState = StateText;
    if (FParent)
        FParent->Changed();
}

void TNVMsgFields::SetMsgFieldsStr(const std::string& text) {
    ClearFieldList();
    // Text that is not UTF-8 was written by older versions in the GB2312 code page.
    FText = NVText::IsUtf8(text) ? LegacyText::Trim(text) : LegacyText::Trim(LegacyText::FromGb18030(text));
    FState = StateText;
    if (FParent)
        FParent->Changed();
}

// Text built from the fields is cached, and the StateText bit is set, until an edit drops it
// through TextChanged. A list in state 0 gives an empty text.
std::string TNVMsgFields::GetMsgFieldsStr() const {
    if (FState & StateText)
        return FText;
    if (FState & StateList) {
        FText.clear();
        AppendMsgFieldsStr(FText);
        FState |= StateText;
        return FText;
    }
    return {};
}

// Hands the list's text to the caller and leaves the list empty, in state 0. expectedBytes sizes
// the buffer when the text has to be built from fields.
std::string TNVMsgFields::TakeMsgFieldsStr(size_t expectedBytes) {
    std::string text;
    if (FState & StateText) {
        text = std::move(FText);
    } else {
        // Built in room made once: grown by doubling, a large text would be held twice over.
        text.reserve(expectedBytes);
        AppendMsgFieldsStr(text);
    }
    // A fresh string is assigned so that FText holds no stale content after the move.
    FText = std::string();
    ClearFieldList();
    FState = 0;
    if (FParent)
        FParent->Changed();
    return text;
}

// Moves the source's content into this list without copying the text, and leaves the source empty.
void TNVMsgFields::AssignTaken(TNVMsgFields& source, size_t expectedBytes) {
    if (this == &source)
        return;
    std::string text = source.TakeMsgFieldsStr(expectedBytes);
    ClearFieldList();
    FText = std::move(text);
    FState = StateText;
    if (FParent)
        FParent->Changed();
}

// Field texts are written one after another, with nothing between them.
void TNVMsgFields::AppendMsgFieldsStr(std::string& out) const {
    if (FState & StateText) {
        out += FText;
    } else if (FState & StateList) {
        for (const TNVMsgField* field : FFieldList)
            field->AppendMsgFieldStr(out);
    }
}

// Parses the text once. StateList is set before the parse, so the Analyze call inside AddField,
// reached as the parser adds fields, returns at once instead of parsing again. A list that had no
// text becomes an empty list of fields.
void TNVMsgFields::Analyze() {
    if (FState & StateList)
        return;
    FState |= StateList;
    if (FState & StateText) {
        FState &= static_cast<uint8_t>(~StateText);
        // The text is moved out so that it is not also kept as the cache while the fields are
        // built.
        const std::string text = std::move(FText);
        FText.clear();
        TNVFieldString parser(text);
        parser.ParseFieldList(this);
    }
}

// Parses the caller's text straight into fields, counted against the budget, without keeping a
// copy of it. It gives false, with the list emptied to state 0, when the budget runs out. Text
// that is not UTF-8 is converted first, and that copy is then parsed by AnalyzeWithin.
bool TNVMsgFields::AnalyzeTextWithin(const std::string& text, RunBudget& budget) {
    if (!NVText::IsUtf8(text)) {
        // Converted, the text is a copy of the list's own, counted while it is parsed.
        SetMsgFieldsStr(text);
        return AnalyzeWithin(budget);
    }
    ClearFieldList();
    FText.clear();
    FText.shrink_to_fit();
    // StateList is set before the parse for the same reason as in Analyze.
    FState = StateList;
    // Read where the caller holds it, trimmed as SetMsgFieldsStr trims it.
    std::string_view trimmed = LegacyText::TrimmedRight(text);
    size_t first = 0;
    while (first < trimmed.size() && static_cast<unsigned char>(trimmed[first]) <= 32)
        ++first;
    trimmed.remove_prefix(first);
    TNVFieldString parser(trimmed, &budget);
    parser.ParseFieldList(this);
    if (FParent)
        FParent->Changed();
    if (!parser.OverBudget())
        return true;
    ClearFieldList();
    FState = 0;
    return false;
}

// Like Analyze, but counts memory against the budget. Text that is parsed is counted for as long
// as the parse lasts and then released, while the parser counts the fields it makes. On failure
// the list is emptied and left in state 0.
bool TNVMsgFields::AnalyzeWithin(RunBudget& budget) {
    bool within = true;
    if (!(FState & StateList) && (FState & StateText)) {
        FState = StateList;
        const std::string text = std::move(FText);
        FText.clear();
        // The text is held beside the fields made from it until the parse ends: counted with them.
        const int64_t held = int64_t(text.capacity());
        // With no room for the text, no parse is tried.
        within = budget.KeepIfRoom(held);
        if (within) {
            TNVFieldString parser(text, &budget);
            parser.ParseFieldList(this);
            within = !parser.OverBudget();
            budget.Release(held);
        }
    } else {
        // Built before (or empty): what it keeps is counted all the same, and a child list
        // still in its text form is built counted.
        FState |= StateList;
        // Each field counts its fixed size, its name and its value. A child list adds
        // ChildListBytes and its own contents, counted recursively. The first part that does not
        // fit stops the count.
        for (TNVMsgField* field : FFieldList) {
            if (!budget.KeepIfRoom(TNVFieldString::FieldBytes() +
                                   TNVFieldString::TextBytes(field->FFieldName) +
                                   TNVFieldString::TextBytes(field->FFieldValue)) ||
                (field->FChildFields && (!budget.KeepIfRoom(TNVFieldString::ChildListBytes()) ||
                                         !field->FChildFields->AnalyzeWithin(budget)))) {
                within = false;
                break;
            }
        }
    }
    if (!within) {
        ClearFieldList();
        FText.clear();
        FState = 0;
    }
    return within;
}

// Parses if needed, then estimates the bytes the fields will take. A field whose child list is
// empty is counted as a value.
std::int64_t TNVMsgFields::LoadBytes() {
    Analyze();
    std::int64_t bytes = 0;
    for (TNVMsgField* field : FFieldList) {
        bytes += TNVFieldString::FieldBytes() + TNVFieldString::StoredTextBytes(field->FFieldName.size());
        // A value and a child list are one or the other: an empty list reads back as an empty value.
        if (field->FChildFields && field->FChildFields->GetFieldCount() > 0)
            bytes += TNVFieldString::ChildListBytes() + field->FChildFields->LoadBytes();
        else
            bytes += TNVFieldString::StoredTextBytes(field->FFieldValue.size());
    }
    return bytes;
}

// Does nothing unless fields exist, and the text form is kept.
void TNVMsgFields::ClearFieldList() {
    if (!(FState & StateList))
        return;
    DeleteAllFields();
    FState &= static_cast<uint8_t>(~StateList);
}

// Makes sure the text is whole, building it from the fields if needed, then drops the fields. It
// lets write append to the text, leaves the state as text alone, and always gives true.
template <class Write> bool TNVMsgFields::AppendTextWith(Write write) {
    if (!(FState & StateText)) {
        FText.clear();
        AppendMsgFieldsStr(FText);
    }
    ClearFieldList();
    write(FText);
    FState = StateText;
    if (FParent)
        FParent->Changed();
    return true;
}

// fieldText is appended just as it is given.
bool TNVMsgFields::AppendFieldText(const std::string& fieldText) {
    return AppendTextWith([&fieldText](std::string& out) { out += fieldText; });
}

int TNVMsgFields::GetFieldCount() {
    Analyze();
    return static_cast<int>(FFieldList.size());
}

// Counts every field with the name, fields with child lists included.
int TNVMsgFields::GetTheFieldCount(const std::string& name) {
    Analyze();
    int count = 0;
    for (const TNVMsgField* field : FFieldList)
        count += field->FFieldName == name;
    return count;
}

// An index out of range is reported and gives null.
TNVMsgField* TNVMsgFields::GetFields(int index) {
    Analyze();
    if (index < 0 || index >= static_cast<int>(FFieldList.size())) {
        NVManageAssert("Index >= 0 && Index < FFieldList->Count", kSource, 248);
        return nullptr;
    }
    return FFieldList[static_cast<size_t>(index)];
}

// The first field with the name wins; -1 when there is none.
int TNVMsgFields::IndexOfFieldName(const std::string& name) {
    Analyze();
    for (size_t i = 0; i < FFieldList.size(); ++i)
        if (FFieldList[i]->FFieldName == name)
            return static_cast<int>(i);
    return -1;
}

// A field with a child list is reported through NVManageAssert and compares as an empty value.
int TNVMsgFields::IndexOfField(const std::string& name, const std::string& value) {
    Analyze();
    for (size_t i = 0; i < FFieldList.size(); ++i)
        if (FFieldList[i]->FFieldName == name && FFieldList[i]->GetFieldValue() == value)
            return static_cast<int>(i);
    return -1;
}

TNVMsgField* TNVMsgFields::FindByFieldName(const std::string& name) {
    const int index = IndexOfFieldName(name);
    return index < 0 ? nullptr : FFieldList[static_cast<size_t>(index)];
}

TNVMsgField* TNVMsgFields::FindByField(const std::string& name, const std::string& value) {
    const int index = IndexOfField(name, value);
    return index < 0 ? nullptr : FFieldList[static_cast<size_t>(index)];
}

// Analyze runs first, so the field joins the parsed fields and a later parse cannot lose it. From
// here on the list owns the field.
bool TNVMsgFields::AddField(TNVMsgField* field) {
    Analyze();
    if (!field) {
        NVManageAssert("Field != NULL", kSource, 270);
        return false;
    }
    FFieldList.push_back(field);
    field->FOwner = this;
    TextChanged();
    return true;
}

// The field is detached but not deleted. In an unparsed list there are no fields to remove. A
// field not found leaves the list unchanged, and the call gives true in every case.
bool TNVMsgFields::DeleteField(TNVMsgField* field) {
    if (!(FState & StateList))
        return true;
    for (auto it = FFieldList.begin(); it != FFieldList.end(); ++it) {
        if (*it == field) {
            FFieldList.erase(it);
            field->FOwner = nullptr; // the caller owns it now
            TextChanged();
            break;
        }
    }
    return true;
}

// Only the first field with the name is removed and deleted. TextChanged runs even when no field
// matched.
bool TNVMsgFields::DeleteField(const std::string& name) {
    Analyze();
    for (auto it = FFieldList.begin(); it != FFieldList.end(); ++it) {
        if ((*it)->FFieldName == name) {
            TNVMsgField* field = *it;
            FFieldList.erase(it);
            field->FOwner = nullptr;
            delete field;
            break;
        }
    }
    TextChanged();
    return true;
}

// ---------------------------------------------------------------------------------------------
// The virtual operations

bool TNVMsgFields::ExistField(const std::string& name) {
    return IndexOfFieldName(name) >= 0;
}

bool TNVMsgFields::ExistField(const std::string& name, const std::string& value) {
    return IndexOfField(name, value) >= 0;
}

// The field is appended by its text. The object itself is not taken, so the caller still owns it.
bool TNVMsgFields::AppendField(const TNVMsgField& field) {
    return AppendFieldText(field.GetMsgFieldStr());
}

// list is passed by value, and its text is written through NVWriteField into this list's text.
bool TNVMsgFields::AppendField(const std::string& name, TNVMsgFields list) {
    return AppendTextWith(
        [&](std::string& out) { NVWriteField(out, name, [&] { list.AppendMsgFieldsStr(out); }); });
}

bool TNVMsgFields::AppendField(const std::string& name, const std::string& value) {
    return AppendTextWith(
        [&](std::string& out) { NVWriteField(out, name, [&] { AppendQuoted(out, value); }); });
}

// Null lines append an empty value.
bool TNVMsgFields::AppendField(const std::string& name, TStrings* lines) {
    return AppendField(name, lines ? NVText::JoinLines(*lines) : std::string());
}

bool TNVMsgFields::AppendField(const std::string& name, const wchar_t* value) {
    return AppendField(name, NVText::WideToUtf8(value));
}

bool TNVMsgFields::AppendField(const std::string& name, int value) {
    return AppendField(name, IntText(value));
}

bool TNVMsgFields::AppendField(const std::string& name, unsigned long value) {
    return AppendField(name, DWordText(value));
}

bool TNVMsgFields::AppendField(const std::string& name, bool value) {
    return AppendField(name, BoolText(value));
}

bool TNVMsgFields::AppendField(const std::string& name, double value) {
    return AppendField(name, DoubleText(value));
}

// A value that no date stands for appends nothing and gives false.
bool TNVMsgFields::AppendField(const std::string& name, TDateTime value) {
    std::string text;
    if (!DateTimeText(value, text))
        return false;
    return AppendField(name, text);
}

// The Ex forms append only values that differ from the default, so FieldAs...Ex gives def back for
// a field that was left out. An empty list, counted after it is parsed, appends nothing.
bool TNVMsgFields::AppendFieldEx(const std::string& name, TNVMsgFields list) {
    if (list.GetFieldCount() == 0)
        return true;
    return AppendField(name, list);
}

bool TNVMsgFields::AppendFieldEx(const std::string& name, const std::string& value, const std::string& def) {
    return value == def ? true : AppendField(name, value);
}

bool TNVMsgFields::AppendFieldEx(const std::string& name, TStrings* lines, TStrings* def) {
    // Null lists compare as empty ones.
    static const TStrings none;
    return (lines ? *lines : none) == (def ? *def : none) ? true : AppendField(name, lines);
}

bool TNVMsgFields::AppendFieldEx(const std::string& name, const wchar_t* value, const wchar_t* def) {
    return WideEqual(value, def) ? true : AppendField(name, value);
}

bool TNVMsgFields::AppendFieldEx(const std::string& name, int value, const int def) {
    return value == def ? true : AppendField(name, value);
}

bool TNVMsgFields::AppendFieldEx(const std::string& name, unsigned long value, const unsigned long def) {
    return value == def ? true : AppendField(name, value);
}

bool TNVMsgFields::AppendFieldEx(const std::string& name, bool value, const bool def) {
    return value == def ? true : AppendField(name, value);
}

// Doubles are compared exactly.
bool TNVMsgFields::AppendFieldEx(const std::string& name, double value, const double def) {
    return value == def ? true : AppendField(name, value);
}

// Dates are compared by their raw Val.
bool TNVMsgFields::AppendFieldEx(const std::string& name, TDateTime value, TDateTime def) {
    return value.Val == def.Val ? true : AppendField(name, value);
}

// Only the first field with the name is set, and any child list it had is dropped. A name that is
// not found adds nothing, and the call still gives true.
bool TNVMsgFields::SetField(const std::string& name, const std::string& value) {
    Analyze();
    for (TNVMsgField* field : FFieldList) {
        if (field->FFieldName == name) {
            field->SetFieldValue(value);
            break;
        }
    }
    TextChanged();
    return true;
}

bool TNVMsgFields::SetField(const std::string& name, int value) {
    return SetField(name, IntText(value));
}

bool TNVMsgFields::SetField(const std::string& name, unsigned long value) {
    return SetField(name, DWordText(value));
}

bool TNVMsgFields::SetField(const std::string& name, bool value) {
    return SetField(name, BoolText(value));
}

bool TNVMsgFields::SetField(const std::string& name, double value) {
    return SetField(name, DoubleText(value));
}

bool TNVMsgFields::SetField(const std::string& name, TDateTime value) {
    std::string text;
    if (!DateTimeText(value, text))
        return false;
    return SetField(name, text);
}

// The first field with the name that holds a value wins; fields with child lists are passed over.
// The result is empty when there is none.
std::string TNVMsgFields::FieldAsString(const std::string& name) {
    Analyze();
    for (const TNVMsgField* field : FFieldList)
        if (!field->FChildFields && field->FFieldName == name)
            return field->FFieldValue;
    return {};
}

void TNVMsgFields::FieldAsStrings(const std::string& name, TStrings* lines) {
    if (lines)
        *lines = NVText::SplitLines(FieldAsString(name));
}

void TNVMsgFields::FieldAsWchar(const std::string& name, wchar_t* buffer, int length) {
    CopyWide(NVText::Utf8ToWide(FieldAsString(name)), buffer, length);
}

// The text must pass NVIsInt and parse as an int, otherwise 0 comes back; "12a" gives 0.
int TNVMsgFields::FieldAsInt(const std::string& name) {
    const std::string text = FieldAsString(name);
    int value = 0;
    if (!NVIsInt(text) || !NVText::ParseInt(text, value))
        return 0;
    return value;
}

// Read as a double and truncated. A value outside the int64 range gives 0; any other value keeps
// its low 32 bits. "-1" gives 4294967295, and "4294967296" gives 0.
unsigned long TNVMsgFields::FieldAsDWORD(const std::string& name) {
    const std::string text = FieldAsString(name);
    double value = 0;
    if (!NVIsInt(text) || !TryStrToFloat(text, value))
        return 0;
    value = std::trunc(value);
    if (value >= 9223372036854775808.0 || value < -9223372036854775808.0)
        return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value)));
}

// Only the exact text "true" reads as true.
bool TNVMsgFields::FieldAsBool(const std::string& name) {
    return FieldAsString(name) == "true";
}

double TNVMsgFields::FieldAsDouble(const std::string& name) {
    const std::string text = FieldAsString(name);
    double value = 0;
    if (!NVIsDouble(text) || !TryStrToFloat(text, value))
        return 0;
    return value;
}

// A text that does not parse gives TDateTime(0).
TDateTime TNVMsgFields::FieldAsDateTime(const std::string& name) {
    TDateTime value;
    if (!TryStrToDateTime(FieldAsString(name), value))
        return TDateTime(0);
    return value;
}

// A name present only on a field with a child list gives an empty text, not def.
std::string TNVMsgFields::FieldAsStringEx(const std::string& name, const std::string& def) {
    return ExistField(name) ? FieldAsString(name) : def;
}

void TNVMsgFields::FieldAsStringsEx(const std::string& name, TStrings* lines, TStrings* def) {
    if (ExistField(name))
        FieldAsStrings(name, lines);
    else if (lines)
        *lines = def ? *def : TStrings();
}

void TNVMsgFields::FieldAsWcharEx(const std::string& name, wchar_t* buffer, int length, const wchar_t* def) {
    if (ExistField(name))
        FieldAsWchar(name, buffer, length);
    else
        CopyWide(def ? std::wstring(def) : std::wstring(), buffer, length);
}

// A field that is present but not an int gives 0, not def.
int TNVMsgFields::FieldAsIntEx(const std::string& name, const int def) {
    return ExistField(name) ? FieldAsInt(name) : def;
}

unsigned long TNVMsgFields::FieldAsDWORDEx(const std::string& name, const unsigned long def) {
    return ExistField(name) ? FieldAsDWORD(name) : def;
}

bool TNVMsgFields::FieldAsBoolEx(const std::string& name, const bool def) {
    return ExistField(name) ? FieldAsBool(name) : def;
}

double TNVMsgFields::FieldAsDoubleEx(const std::string& name, const double def) {
    return ExistField(name) ? FieldAsDouble(name) : def;
}

TDateTime TNVMsgFields::FieldAsDateTimeEx(const std::string& name, const TDateTime def) {
    return ExistField(name) ? FieldAsDateTime(name) : def;
}

// ---------------------------------------------------------------------------------------------
// The file form

bool TNVMsgFields::SaveToFile(TNVFileStream* stream, int level) {
    // Parses if needed, writes each field at the level, and stops at the first field that fails.
    try {
        Analyze();
        for (const TNVMsgField* field : FFieldList)
            if (!field->SaveToFile(stream, level))
                return false;
        return true;
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, 788);
        return false;
    }
}

bool TNVMsgFields::SaveToFile(const std::string& fileName, TStrings* header) {
    return SaveToFile(fileName, header, std::string(), nullptr);
}

bool TNVMsgFields::SaveToFile(const std::string& fileName, TStrings* header, const std::string& lastName,
                              TNVMsgFields* last) {
    // Written aside and renamed over the target only when every byte is on disk, so a failed
    // write leaves the old file as it was.
    OutputFile out;
    std::string error;
    try {
        // Failures of Begin and Commit are thrown, so that the catch below reports them.
        if (!out.Begin(fileName, error))
            throw EFileStreamError(error);
        TNVFileStream stream(out.TempPath(), TNVFileStream::fmOpenWrite);
        stream.SetShownName(fileName); // its failures told of the file the user named
        if (header)
            for (const auto& line : *header)
                stream.WriteLine(line);
        // A failed nested save returns before Commit, so the target is not replaced.
        if (!SaveToFile(&stream, 0))
            return false;
        // The last field as a field of this list with a child list writes itself.
        if (last) {
            // The extra list is written after this list's fields as one field holding a child
            // list: `<lastName=`, its fields at level 1, then `/>`.
            stream.WriteLine("<" + lastName + "=");
            if (!last->SaveToFile(&stream, 1))
                return false;
            stream.WriteLine("/>");
        }
        // The stream is closed before Commit puts the file in place.
        stream.Close(true);
        if (!out.Commit(error))
            throw EFileStreamError(error);
        return true;
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, 740);
        return false;
    }
}

namespace {

// Line ends made longer as a file is read (LF alone to CR LF) may take its text past what the file
// may hold: refused, naming the file.
bool Within(const std::string& text, int64_t maxBytes, const std::string& fileName) {
    if (int64_t(text.size()) <= maxBytes)
        return true;
    NVError("报表文件太大: \"" + fileName + "\"（换行转换后超过了" + InputFile::SizeText(maxBytes) +
                "的上限），没有读取",
            kSource, 759);
    return false;
}

} // namespace

// Reads at most maxBytes, stops at the first zero byte, makes every line end CR LF and ends the
// text with a line end. It then hands the text to SetMsgFieldsStr, so it is parsed on first read.
bool TNVMsgFields::LoadFromFile(const std::string& fileName, int64_t maxBytes) {
    InputFile file;
    std::string error;
    if (!file.Open(fileName, maxBytes, "报表文件", error)) {
        NVError(error, kSource, 759);
        return false;
    }
    // Read once, a piece at a time: a zero byte ends the text, and every line ends in CR LF as
    // it is read (a CR of one piece and the LF of the next are one line end).
    std::string text;
    // Room for the file plus a thirty-second part for longer line ends, and 2 bytes for a final CR
    // LF, at most maxBytes. A 3200-byte file reserves 3302.
    text.reserve(size_t(std::min<int64_t>(maxBytes, file.Size() + file.Size() / 32 + 2)));
    // A piece is at most 1 << 20 bytes, plus one more.
    std::vector<char> piece(size_t(std::min<int64_t>(file.Size(), 1 << 20)) + 1);
    bool afterCr = false, ended = false;
    while (!ended) {
        // A negative count is a read error, and 0 is the end of the file.
        const int64_t n = file.Read(piece.data(), int64_t(piece.size()), error);
        if (n < 0) {
            NVError(error, kSource, 759);
            return false;
        }
        if (n == 0)
            break;
        // The text is counted at its capacity when it is parsed: grown by an eighth at a time, not
        // doubled, where line ends make it longer than the file.
        if (text.size() + 2 * size_t(n) + 2 > text.capacity())
            text.reserve(std::max(text.capacity() + text.capacity() / 8, text.size() + 2 * size_t(n) + 2));
        std::string_view rest(piece.data(), size_t(n));
        // A zero byte cuts the piece there, and this piece is the last one read.
        if (const size_t zero = rest.find('\0'); zero != std::string_view::npos) {
            rest = rest.substr(0, zero);
            ended = true;
        }
        // Each CR or LF ends a line that is written with CR LF. "a\r\nb" gives "a\r\n", then the
        // LF is passed over because afterCr is set, then "b". "a\r\rb" gives two line ends, and a
        // lone LF gives one.
        while (!rest.empty()) {
            const size_t end = rest.find_first_of("\r\n");
            if (end != 0 || rest[0] != '\n' || !afterCr) {
                text.append(rest.substr(0, std::min(end, rest.size())));
                if (end != std::string_view::npos)
                    text += "\r\n";
            }
            // A piece ending in a CR leaves afterCr set, so an LF at the start of the next piece
            // is taken as part of the same line end.
            if (end == std::string_view::npos) {
                afterCr = false;
                break;
            }
            afterCr = rest[end] == '\r';
            rest.remove_prefix(end + 1);
        }
        // The limit is checked after each piece, so an oversize text stops growing early.
        if (!Within(text, maxBytes, fileName))
            return false;
    }
    // An empty file stays empty; any other text ends with a line end.
    if (!text.empty() && text.back() != '\n')
        text.append("\r\n", 2);
    if (!Within(text, maxBytes, fileName))
        return false;
    // The moving overload trims the text in place and converts text that is not UTF-8.
    SetMsgFieldsStr(std::move(text));
    return true;
}
