/*
 * Resolves names that refer to the report itself: data-source fields, report properties, the
 * report's own name, controls and bands, and their properties after a dot. Classify decides what a
 * name is by a fixed precedence. Check builds the bracketed normalised text and static type,
 * Evaluate reads the live value, and both consume the tokens they recognise. Lookups go through
 * four TQVNameMemo caches (fields, record-set columns, controls, bands), which snapshot each
 * list's records and names and drop their answers when the snapshot changes. The builder side
 * fills the tree with field, control and band nodes and gives their descriptions and insert texts.
 */
#include "expr/QVResManager.h"

#include "expr/QVExpresstion.h"
#include "expr/QVRunTime.h"
#include "model/KTBand.h"
#include "model/KTControl.h"
#include "model/KTReport.h"
#include "model/QVRecordSet.h"
#include "platform/LegacyText.h"

#include <cstring>
#include <string_view>

namespace {

// The fixed texts of the builder's group nodes. FillList and GetDescription recognise those nodes
// by these texts.
const char* const kFieldNode = "<字段列表>";
const char* const kControlNode = "<控件>";
const char* const kBandNode = "<节>";

// Trims bytes up to 32 (space and control characters) from both ends, so names compare without
// surrounding blanks.
std::string_view TrimView(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    return text.substr(begin, end - begin);
}

// A byte of 0x80 or above marks the text as non-ASCII, which QVSameName and QVNameKey then fold
// through LegacyText.
bool IsAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Any type other than integer, boolean, date and text gives etError, which the check reports as an
// illegal property type.
int ExpTypeOfProperty(TQVProperty* property) {
    switch (property->GetType()) {
    case ptInteger:
        return etInteger;
    case ptBoolean:
        return etBoolean;
    case ptDate:
        return etDate;
    case ptText:
        return etString;
    default:
        return etError;
    }
}

// Blob fields read as strings. An unknown data type gives etError.
int ExpTypeOfField(int dataType) {
    switch (dataType) {
    case fdtInteger:
        return etInteger;
    case fdtString:
    case fdtBlob:
        return etString;
    case fdtFloat:
        return etNumber;
    case fdtBoolean:
        return etBoolean;
    case fdtDateTime:
        return etDate;
    default:
        return etError;
    }
}

std::string Quoted(const std::string& word) {
    return "\"" + word + "\"";
}

// Moves on unless the tokens are already passed.
void Skip(TQVExpresstion& parser) {
    if (!parser.AtEnd())
        parser.NextWord();
}

// Reads the token at m_nWordIndex without moving. Classify uses it so a control or band can win
// over a field of the same name when a dot follows.
bool NextIsDot(const TQVExpresstion& parser) {
    return parser.TokenAt(parser.m_nWordIndex).Type == tkDot;
}

} // namespace

// Names are trimmed first, and equal bytes match at once. Pure ASCII pairs fold only A to Z, and
// anything else compares LegacyText's lower-case forms. Example: " Amount" and "AMOUNT" match
// through the ASCII path.
bool QVSameName(const std::string& a, const std::string& b) {
    const std::string_view x = TrimView(a);
    const std::string_view y = TrimView(b);
    if (x == y)
        return true;
    if (IsAscii(x) && IsAscii(y)) {
        // ASCII folding keeps the length, so different sizes cannot match.
        if (x.size() != y.size())
            return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (AsciiLower(x[i]) != AsciiLower(y[i]))
                return false;
        return true;
    }
    return LegacyText::LowerCase(x) == LegacyText::LowerCase(y);
}

// Lowering maps no other character onto ASCII, so ASCII names fold as QVSameName compares them.
std::string QVNameKey(std::string_view name) {
    // Must fold exactly as QVSameName compares, because QVFindNamed's hash index replaces a
    // QVSameName scan.
    const std::string_view x = TrimView(name);
    if (!IsAscii(x))
        return LegacyText::LowerCase(x);
    std::string key(x);
    for (char& c : key)
        c = AsciiLower(c);
    return key;
}

// Returns the first property whose Key matches by QVSameName. A null list gives null.
TQVProperty* FindPropertyByName(TQVPropertyList* properties, const std::string& name) {
    if (!properties)
        return nullptr;
    for (int i = 0; i < properties->Count(); ++i) {
        TQVProperty* property = properties->Get(i);
        if (QVSameName(property->Key, name))
            return property;
    }
    return nullptr;
}

TQVResManager::TQVResManager(TKTReport* report, TQVRunTime* runTime) : FReport(report), FRunTime(runTime) {}

// The caption is part of the kind name, so the node text that FillTree sets and FillList and
// GetDescription compare follows the caption.
std::string TQVResManager::KindName() {
    return "报表[" + (FReport ? FReport->GetCaption() : std::string()) + "]";
}

namespace {

// Lies below -1, so a remembered "not found" (-1) stays distinct from "no answer yet".
constexpr int kNotRemembered = -2;
// The answer list is cleared wholesale once it holds 16, which bounds the linear scan in QVRecall.
constexpr size_t kMaxAnswers = 16;

// Forgets the answers when a record or a name of the list differs from the remembered ones.
// at(i) gives the record and its name.
// held: the print engine is formatting, painting or printing, and keeps the field list and the
// record set as they are until it ends; the names are then compared once, when that begins.
template <class At> void QVRevalidate(TQVNameMemo& memo, int count, bool held, At at) {
    const size_t n = static_cast<size_t>(count);
    // While the engine holds the lists, a memo already marked held whose snapshot has the same
    // count is trusted without comparing.
    if (held && memo.Held && memo.Records.size() == n)
        return;
    memo.Held = held;
    const unsigned serial = TQVExpresstion::WalkSerial();
    // A non-zero walk serial already seen means this walk has compared. Serial 0 always forces the
    // compare.
    if (serial != 0 && serial == memo.Serial)
        return;
    memo.Serial = serial;
    // Compares record addresses and name bytes, so a renamed object or a reordered or resized list
    // fails.
    bool same = memo.Records.size() == n;
    const void* const* records = memo.Records.data();
    const std::string* names = memo.Names.data();
    for (size_t i = 0; same && i < n; ++i) {
        const std::string* name = nullptr;
        const void* record = at(static_cast<int>(i), name);
        same = records[i] == record && names[i].size() == name->size() &&
               std::memcmp(names[i].data(), name->data(), name->size()) == 0;
    }
    if (same)
        return;
    // Any difference drops the cached answers and the hash index, then snapshots the current
    // records and names.
    memo.Answers.clear();
    memo.Index.clear();
    memo.Indexed = false;
    memo.Records.resize(n);
    memo.Names.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const std::string* name = nullptr;
        memo.Records[i] = at(static_cast<int>(i), name);
        memo.Names[i] = *name;
    }
}

// Linear search over at most 16 answers. A stored index may be -1 for a name known to be missing.
int QVRecall(const TQVNameMemo& memo, const std::string& word) {
    for (const auto& [remembered, index] : memo.Answers)
        if (remembered == word)
            return index;
    return kNotRemembered;
}

void QVRemember(TQVNameMemo& memo, const std::string& word, int index) {
    if (memo.Answers.size() >= kMaxAnswers)
        memo.Answers.clear();
    memo.Answers.emplace_back(word, index);
}

} // namespace

// Resets all four memos, zero serial included, so the next lookup of each kind compares afresh and
// rebuilds its answers and index.
void TQVResManager::NamesChanged() {
    for (TQVNameMemo* memo : {&FFieldMemo, &FColumnMemo, &FControlMemo, &FBandMemo}) {
        memo->Serial = 0;
        memo->Held = false;
        memo->Records.clear();
        memo->Names.clear();
        memo->Answers.clear();
        memo->Index.clear();
        memo->Indexed = false;
    }
}

// Formatting, painting or printing each counts as a hold. FReport is dereferenced without a check.
bool TQVResManager::EngineHolds() const {
    return FReport->State.Contains(rsFormatting) || FReport->State.Contains(rsPainting) ||
           FReport->State.Contains(rsPrinting);
}

_QVFieldXch* TQVResManager::FindReportField(const std::string& word) {
    if (!FReport || !FReport->Fields)
        return nullptr;
#ifndef QV_PRINT_BUILD
    // Fields are loaded on demand only in a build without QV_PRINT_BUILD and when there is no
    // run-time report.
    if (!FRunTime) {
        // The host may fill or rename the fields now: compare the names again afterwards.
        if (!FReport->State.Contains(rsFieldsLoaded) && FReport->OnGetFields)
            FFieldMemo.Serial = 0;
        FReport->LoadFields();
    }
#endif
    TNVList<_QVFieldXch>& fields = *FReport->Fields;
    QVRevalidate(FFieldMemo, fields.Count(), EngineHolds(), [&fields](int i, const std::string*& name) {
        const auto* field = static_cast<const _QVFieldXch*>(fields.Items(i));
        name = &field->Name;
        return static_cast<const void*>(field);
    });
    // A cached answer, even a cached -1, skips the scan. Otherwise the first field in list order
    // that matches by QVSameName is taken, and the result is remembered.
    int index = QVRecall(FFieldMemo, word);
    if (index == kNotRemembered) {
        index = -1;
        for (int i = 0; i < fields.Count() && index < 0; ++i)
            if (QVSameName(fields[i]->Name, word))
                index = i;
        QVRemember(FFieldMemo, word, index);
    }
    return index >= 0 ? fields[index] : nullptr;
}

namespace {

// The first object of the list, in list order, whose name QVSameName finds equal to the word.
// Expressions over many controls or bands name many of them, row after row: a hashed index of
// the folded names, whose first entry for a key is the object the walk in list order finds.
template <class T> T* QVFindNamed(TQVNameMemo& memo, TNVList<T>& list, bool held, const std::string& word) {
    // Holds the current object's name across the callback, because GetName's result is read
    // through the pointer before the next call.
    std::string name;
    QVRevalidate(memo, list.Count(), held, [&list, &name](int i, const std::string*& out) {
        T* object = list.Get(i);
        name = object->GetName();
        out = &name;
        return static_cast<const void*>(object);
    });
    // The index is rebuilt only after QVRevalidate cleared it. emplace keeps the first position
    // for a key, the same object a list-order QVSameName scan would find. Example: controls
    // "Total" and "TOTAL" at 0 and 1 both key to "total", and 0 is kept.
    if (!memo.Indexed) {
        memo.Index.reserve(memo.Names.size());
        for (size_t i = 0; i < memo.Names.size(); ++i)
            memo.Index.emplace(QVNameKey(memo.Names[i]), static_cast<int>(i));
        memo.Indexed = true;
    }
    const auto found = memo.Index.find(QVNameKey(word));
    return found == memo.Index.end() ? nullptr : list.Get(found->second);
}

} // namespace

TKTControl* TQVResManager::FindReportControl(const std::string& word) {
    if (!FReport || !FReport->Controls)
        return nullptr;
    return QVFindNamed(FControlMemo, *FReport->Controls, EngineHolds(), word);
}

TKTBand* TQVResManager::FindReportBand(const std::string& word) {
    if (!FReport || !FReport->Bands)
        return nullptr;
    return QVFindNamed(FBandMemo, *FReport->Bands, EngineHolds(), word);
}

bool TQVResManager::IsReportName(const std::string& word) {
    return FReport && QVSameName(FReport->GetName(), word);
}

// Precedence: a field when no dot follows, then a report property, the report's name, a control, a
// band, and last a field followed by a dot. member marks a name read after the report's name and a
// dot, which rules out fields and the report name. Example: for "Amount.Left" with both a field
// and a control named Amount, the control wins.
TQVResName TQVResManager::Classify(const std::string& word, bool dotFollows, bool member) {
    TQVResName name;
    if (!FReport)
        return name;
    // The field is looked up first whatever follows: in the designer that loads the fields.
    _QVFieldXch* field = member ? nullptr : FindReportField(word);
    if (field && !dotFollows) {
        name.Kind = rkField;
        name.Field = field;
    } else if ((name.Property = FindPropertyByName(FReport->Properties.get(), word))) {
        name.Kind = rkProperty;
    } else if (!member && IsReportName(word)) {
        name.Kind = rkReport;
    } else if ((name.Control = FindReportControl(word))) {
        name.Kind = rkControl;
    } else if ((name.Band = FindReportBand(word))) {
        name.Kind = rkBand;
    } else if (field) {
        name.Kind = rkFieldBeforeDot;
        name.Field = field;
    }
    return name;
}

// Treats the name as standing alone, with no dot after it.
bool TQVResManager::Exists(const std::string& name) {
    return Classify(name, false).Kind != rkNone;
}

// ---------------------------------------------------------------------------------------------
// Check

ELEMENT_STRUNCT TQVResManager::CheckProperty(TQVExpresstion& parser, TQVProperty* property) {
    // The normalised text brackets the key. After reporting an unsupported type the token is still
    // consumed, so checking goes on past it.
    ELEMENT_STRUNCT result("[" + property->Key + "]", ExpTypeOfProperty(property));
    if (result.Type == etError)
        parser.Error("非法属性类型" + Quoted(property->Key));
    parser.NextWord();
    return result;
}

ELEMENT_STRUNCT TQVResManager::CheckObjectProperty(TQVExpresstion& parser, TKTObject* object) {
    ELEMENT_STRUNCT result("[" + object->GetName() + "]", 0);
    bool failed = false;
    parser.NextWord();
    if (parser.CurWord().Type == tkDot) {
        parser.NextWord();
        result.Text += ".";
    } else {
        parser.Error("缺少.");
        // A missing dot is reported, but the property is still looked up at the current token. The
        // result is then forced to etError.
        failed = true;
    }
    if (TQVProperty* property = FindPropertyByName(object->Properties.get(), parser.CurWord().Text)) {
        ELEMENT_STRUNCT key = CheckProperty(parser, property);
        if (key.Type == etError) {
            result.Type = etError;
        } else {
            result.Text += key.Text;
            result.Type = failed ? etError : key.Type;
        }
        return result;
    }
    // An unknown property name is reported and skipped when tokens remain.
    parser.Error(parser.IllegalSymbol());
    Skip(parser);
    result.Type = etError;
    return result;
}

ELEMENT_STRUNCT TQVResManager::CheckReportReference(TQVExpresstion& parser) {
    ELEMENT_STRUNCT result("[" + FReport->GetName() + "]", 0);
    bool failed = false;
    parser.NextWord();
    if (parser.CurWord().Type == tkDot) {
        parser.NextWord();
        result.Text += ".";
    } else {
        parser.Error("缺少.");
        failed = true;
    }
    const std::string word = parser.CurWord().Text;
    // Classified as a member, so only a property, control or band may follow the report's name.
    // Example: "[Rep].[Grid].[Left]" is the report's prefix joined to the text CheckObjectProperty
    // builds for control Grid's Left property.
    const TQVResName name = Classify(word, false, true);
    ELEMENT_STRUNCT part;
    switch (name.Kind) {
    case rkProperty:
        part = CheckProperty(parser, name.Property);
        break;
    case rkControl:
        part = CheckObjectProperty(parser, name.Control);
        break;
    case rkBand:
        part = CheckObjectProperty(parser, name.Band);
        break;
    default:
        parser.Error(parser.IllegalSymbol());
        Skip(parser);
        result.Type = etError;
        return result;
    }
    // A failed part fails the whole reference. Otherwise its text is appended and its type taken,
    // unless the dot was missing.
    if (part.Type == etError) {
        result.Type = etError;
    } else {
        result.Text += part.Text;
        result.Type = failed ? etError : part.Type;
    }
    return result;
}

ELEMENT_STRUNCT TQVResManager::Check(TQVExpresstion& parser) {
    const std::string word = parser.CurWord().Text;
    // NextIsDot lets Classify prefer a control or band over a field of the same name when a dot
    // follows.
    const TQVResName name = Classify(word, NextIsDot(parser));
    switch (name.Kind) {
    case rkField: {
        // The static type comes from the field's DataType. An unknown one is reported, but the
        // token is still consumed.
        ELEMENT_STRUNCT result("[" + name.Field->Name + "]", ExpTypeOfField(name.Field->DataType));
        if (result.Type == etError)
            parser.Error("非法字段类型" + Quoted(name.Field->Name));
        parser.NextWord();
        return result;
    }
    case rkProperty:
        return CheckProperty(parser, name.Property);
    case rkReport:
        return CheckReportReference(parser);
    case rkControl:
        return CheckObjectProperty(parser, name.Control);
    case rkBand:
        return CheckObjectProperty(parser, name.Band);
    case rkNone:
    // A field name followed by a dot, with no control or band of that name, is illegal, as is a
    // name nothing claims.
    case rkFieldBeforeDot:
        break;
    }
    parser.Error(parser.IllegalSymbol());
    Skip(parser);
    return ELEMENT_STRUNCT(etError);
}

// ---------------------------------------------------------------------------------------------
// Evaluate

Variant TQVResManager::EvalProperty(TQVExpresstion& parser, TQVProperty* property) {
    Variant value;
    switch (property->GetType()) {
    case ptInteger:
        value = Variant(property->GetAsInteger());
        break;
    case ptBoolean:
        value = Variant(property->GetAsBoolean());
        break;
    case ptDate:
        // A date property is read as a double and wrapped in a TDateTime.
        value = Variant(TDateTime(property->GetAsDouble()));
        break;
    case ptText:
        value = Variant(property->GetAsText());
        break;
    default:
        parser.Error("非法属性类型" + Quoted(property->Key));
        // On an unsupported type the token is not consumed.
        return Variant::error();
    }
    parser.NextWord();
    return value;
}

// A band qualifies with any property; a control only with one that expressions may read.
Variant TQVResManager::EvalObjectProperty(TQVExpresstion& parser, TKTObject* object, bool isBand) {
    // Consumes the object's name, then the dot when it is there.
    parser.NextWord();
    if (parser.CurWord().Type == tkDot)
        parser.NextWord();
    else
        parser.Error("缺少.");
    TQVProperty* property = FindPropertyByName(object->Properties.get(), parser.CurWord().Text);
    if (property && (isBand || property->HasFlag(pfInExpressions)))
        return EvalProperty(parser, property);
    parser.Error(parser.IllegalSymbol());
    if (isBand)
        Skip(parser);
    return Variant::error();
}

Variant TQVResManager::EvalControlProperty(TQVExpresstion& parser, TKTControl* control) {
    // With a run-time report, the whole reading, including the tokens after the control's name, is
    // handed to it. Otherwise only properties flagged pfInExpressions are read.
    if (FRunTime)
        return FRunTime->EvalControlProperty(control, parser);
    return EvalObjectProperty(parser, control, false);
}

Variant TQVResManager::EvalReportReference(TQVExpresstion& parser) {
    parser.NextWord();
    if (parser.CurWord().Type == tkDot)
        parser.NextWord();
    else
        parser.Error("缺少.");
    const std::string word = parser.CurWord().Text;
    // Classified as a member, as in the check, so fields and the report's name cannot follow.
    const TQVResName name = Classify(word, false, true);
    switch (name.Kind) {
    case rkProperty:
        return EvalProperty(parser, name.Property);
    case rkControl:
        return EvalControlProperty(parser, name.Control);
    case rkBand:
        return EvalObjectProperty(parser, name.Band, true);
    default:
        break;
    }
    parser.Error(parser.IllegalSymbol());
    Skip(parser);
    return Variant::error();
}

// The field's value in the current row, as the record set's lookup by name gives it.
const Variant& TQVResManager::FieldCell(const _QVFieldXch* field) {
    // Without a record set, every field reads as this value. It is static, so the returned
    // reference outlives the call.
    static const Variant noRecords{std::string()};
    TQVRecordSet* records = FReport->RecordSet.get();
    if (!records)
        return noRecords;
    return records->CellValue(FieldColumn(field));
}

int TQVResManager::FieldColumn(const _QVFieldXch* field) {
    TQVRecordSet* records = FReport->RecordSet.get();
    if (!records)
        return -1;
    // Fields() is read as an array of FieldCount entries, whose addresses and names form the
    // column memo's snapshot.
    const _QVFieldXch* columns = records->Fields();
    QVRevalidate(FColumnMemo, records->FieldCount(), EngineHolds(),
                 [columns](int i, const std::string*& name) {
                     name = &columns[i].Name;
                     return static_cast<const void*>(&columns[i]);
                 });
    // The column FieldIndex gives is cached per field name, so later rows skip the search until
    // the columns change.
    int column = QVRecall(FColumnMemo, field->Name);
    if (column == kNotRemembered) {
        column = records->FieldIndex(field->Name);
        QVRemember(FColumnMemo, field->Name, column);
    }
    return column;
}

Variant TQVResManager::Evaluate(TQVExpresstion& parser) {
    const std::string& word = parser.CurWord().Text;
    const TQVResName name = Classify(word, NextIsDot(parser));
    switch (name.Kind) {
    case rkField: {
        Variant value = FieldValue(name.Field);
        parser.NextWord();
        return value;
    }
    case rkProperty:
        return EvalProperty(parser, name.Property);
    case rkReport:
        return EvalReportReference(parser);
    case rkControl:
        return EvalControlProperty(parser, name.Control);
    case rkBand:
        return EvalObjectProperty(parser, name.Band, true);
    case rkNone:
    case rkFieldBeforeDot:
        break;
    }
    parser.Error(parser.IllegalSymbol());
    Skip(parser);
    return Variant::error();
}

// ---------------------------------------------------------------------------------------------
// Builder

void TQVResManager::FillTree(TQVTree& tree, TQVTreeNode* parent) {
    // The report's node is found by its data pointer, or inserted first under parent. Its text is
    // refreshed from KindName and its children rebuilt, so repeated calls follow renamed or added
    // controls and bands.
    TQVTreeNode* node = FindTreeNodeByData(tree, parent, this);
    if (!node)
        node = tree.AddFirst(parent, "", this);
    node->Text = KindName();
    node->Data = this;
    tree.DeleteChildren(node);
    // The field node gets no children here. FillList loads and lists the fields when that node is
    // chosen.
    tree.Add(node, kFieldNode, this);
    TQVTreeNode* controls = tree.Add(node, kControlNode, this);
    if (FReport && FReport->Controls)
        for (int i = 0; i < FReport->Controls->Count(); ++i) {
            TKTControl* control = FReport->Controls->Get(i);
            // Control and band nodes carry the object itself as data, which FillList,
            // GetDescription and GetInsertText read back.
            tree.Add(controls, control->GetName(), control);
        }
    TQVTreeNode* bands = tree.Add(node, kBandNode, this);
    if (FReport && FReport->Bands)
        for (int i = 0; i < FReport->Bands->Count(); ++i) {
            TKTBand* band = FReport->Bands->Get(i);
            tree.Add(bands, band->GetName(), band);
        }
}

namespace {

// Offers only properties flagged pfInExpressions, each with the property itself as item data.
void ListExpressionProperties(TQVListItems& list, TQVPropertyList* properties) {
    if (!properties)
        return;
    for (int i = 0; i < properties->Count(); ++i) {
        TQVProperty* property = properties->Get(i);
        if (property->HasFlag(pfInExpressions))
            list.Add(property->Key, property);
    }
}

} // namespace

void TQVResManager::FillList(TQVListItems& list, const TQVTreeNode* node) {
    list.Clear();
    if (!node || !FReport)
        return;
    // The report node lists report properties and the field node lists fields. A child of the
    // control or band group lists that object's properties.
    if (node->Text == KindName()) {
        ListExpressionProperties(list, FReport->Properties.get());
    } else if (node->Text == kFieldNode) {
#ifndef QV_PRINT_BUILD
        FReport->LoadFields();
#endif
        if (FReport->Fields)
            for (int i = 0; i < FReport->Fields->Count(); ++i)
                list.Add(FReport->Fields->Get(i)->Name, FReport->Fields->Get(i));
    } else if (node->Parent && (node->Parent->Text == kControlNode || node->Parent->Text == kBandNode) &&
               node->Data) {
        ListExpressionProperties(list, static_cast<TKTObject*>(node->Data)->Properties.get());
    }
}

std::string TQVResManager::GetDescription(const std::string& nodeText, const void* nodeData,
                                          const std::string&, const void* item) {
    if (!item || !FReport)
        return std::string();
    // The item is a property in every branch except the field one, which treats it as a
    // _QVFieldXch.
    const auto* property = static_cast<const TQVProperty*>(item);
    if (nodeText == KindName())
        return "报表属性 - " + property->DisplayName;
    if (nodeText == kFieldNode)
        return "数据源字段 - [" + static_cast<const _QVFieldXch*>(item)->Name + "]";
    // A control or band is recognised by finding nodeData in the report's lists, not by the node's
    // text.
    if (FReport->Controls &&
        FReport->Controls->IndexOf(static_cast<TKTControl*>(const_cast<void*>(nodeData))) >= 0)
        return "控件属性 - " + property->DisplayName;
    if (FReport->Bands && FReport->Bands->IndexOf(static_cast<TKTBand*>(const_cast<void*>(nodeData))) >= 0)
        return "节属性 - " + property->DisplayName;
    return std::string();
}

std::string TQVResManager::GetInsertText(const std::string& nodeText, const void* nodeData,
                                         const std::string& itemText, const void* item) {
    if (!item || !FReport)
        return itemText;
    const auto* property = static_cast<const TQVProperty*>(item);
    // Example: report "R" and property key "Title" insert "[R].[Title]", the form
    // CheckReportReference reads back.
    if (nodeText == KindName())
        return "[" + FReport->GetName() + "].[" + property->Key + "]";
    if (nodeText == kFieldNode)
        return "[" + static_cast<const _QVFieldXch*>(item)->Name + "]";
    if (FReport->Controls) {
        auto* control = static_cast<TKTControl*>(const_cast<void*>(nodeData));
        if (FReport->Controls->IndexOf(control) >= 0)
            return "[" + control->GetName() + "].[" + property->Key + "]";
    }
    if (FReport->Bands) {
        auto* band = static_cast<TKTBand*>(const_cast<void*>(nodeData));
        if (FReport->Bands->IndexOf(band) >= 0)
            return "[" + band->GetName() + "].[" + property->Key + "]";
    }
    // Any other node inserts the item's own text.
    return itemText;
}
