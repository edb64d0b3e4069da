// The report's own names in expressions: data-source fields, report properties, and the
// properties of bands and controls by name. Everything is read from the live report model.
#pragma once

#include "expr/QVPartManager.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class TKTReport;
class TKTControl;
class TKTBand;
class TKTObject;
class TQVProperty;
class TQVPropertyList;
class TQVRunTime;
struct _QVFieldXch;

// Answers of a search by name over a list, remembered while the list holds the same records
// under the same names. The names are compared again at every top-level check or evaluation
// (and at every search outside one), so an answer is always the one the search would give;
// while the print engine runs (formatting, painting, printing) it keeps its lists unchanged,
// and the names are compared once when that begins or when it says it refilled them.
struct TQVNameMemo {
    std::vector<const void*> Records;
    std::vector<std::string> Names;
    unsigned Serial = 0; // the walk in which the names were last compared
    bool Held = false;   // compared since the print engine began its run
    std::vector<std::pair<std::string, int>> Answers;
    // Folded name (QVNameKey) -> first position with it, for lists searched under many names;
    // built on the first search after the answers were forgotten, and forgotten with them.
    std::unordered_map<std::string, int> Index;
    bool Indexed = false;
};

// What a word of an expression names among the report's own names.
enum TQVResKind : int {
    rkNone,
    rkField,    // a data-source field (never with "." after it)
    rkProperty, // a report property
    rkReport,   // the report, by its name
    rkControl,
    rkBand,
    // A field's name with "." after it: the word is the report's, but it reaches nothing.
    rkFieldBeforeDot,
};

// A classified word and the object it names (the member of its kind; the others are null).
struct TQVResName {
    TQVResKind Kind = rkNone;
    _QVFieldXch* Field = nullptr; // rkField, rkFieldBeforeDot
    TQVProperty* Property = nullptr;
    TKTControl* Control = nullptr;
    TKTBand* Band = nullptr;
};

class TQVResManager : public TQVPartManager {
public:
    explicit TQVResManager(TKTReport* report, TQVRunTime* runTime = nullptr);

    void FillTree(TQVTree& tree, TQVTreeNode* parent) override;
    void FillList(TQVListItems& list, const TQVTreeNode* node) override;
    std::string GetDescription(const std::string& nodeText, const void* nodeData, const std::string& itemText,
                               const void* item) override;
    std::string GetInsertText(const std::string& nodeText, const void* nodeData, const std::string& itemText,
                              const void* item) override;
    bool Exists(const std::string& name) override;
    TQVPart* Find(const std::string& name) override { return nullptr; }
    TQVPart* FindByName(const std::string& name) override { return nullptr; }
    ELEMENT_STRUNCT Check(TQVExpresstion& parser) override;
    Variant Evaluate(TQVExpresstion& parser) override;
    std::string KindName() override;

    TKTReport* Report() const { return FReport; }

    // Lookups by name, trimmed and without regard to case; the first match in list order.
    _QVFieldXch* FindReportField(const std::string& word);
    TKTControl* FindReportControl(const std::string& word);
    TKTBand* FindReportBand(const std::string& word);
    bool IsReportName(const std::string& word);
    // What a word names, the first that claims it of: a data field (unless a "." follows it,
    // since it then reaches a property of a control, a band or the report), a report property,
    // the report's name, a control, a band. After the report's name and its "." (member) the
    // word is a report property, a control or a band.
    TQVResName Classify(const std::string& word, bool dotFollows, bool member = false);
    // The field's value in the current row of the report's record set.
    Variant FieldValue(const _QVFieldXch* field) { return FieldCell(field); }
    // The same value where the record set keeps it, valid until the record set changes.
    const Variant& FieldCell(const _QVFieldXch* field);
    // The record set's column that FieldCell reads for the field (-1: none matches its name).
    int FieldColumn(const _QVFieldXch* field);
    // Forgets the remembered lookups. The print engine calls it whenever it refills the field
    // list or the record set, since while it runs the names are not compared again.
    void NamesChanged();

    // While the print engine formats, paints or prints, the names of the report and the
    // record set's columns stand: lookups by name are not compared again.
    bool EngineHolds() const;

private:
    ELEMENT_STRUNCT CheckProperty(TQVExpresstion& parser, TQVProperty* property);
    ELEMENT_STRUNCT CheckObjectProperty(TQVExpresstion& parser, TKTObject* object);
    ELEMENT_STRUNCT CheckReportReference(TQVExpresstion& parser);
    Variant EvalProperty(TQVExpresstion& parser, TQVProperty* property);
    Variant EvalObjectProperty(TQVExpresstion& parser, TKTObject* object, bool isBand);
    Variant EvalControlProperty(TQVExpresstion& parser, TKTControl* control);
    Variant EvalReportReference(TQVExpresstion& parser);

    TKTReport* FReport;       // not owned
    TQVRunTime* FRunTime;     // not owned; the print engine's, null in the designer
    TQVNameMemo FFieldMemo;   // words -> index in the report's field list
    TQVNameMemo FColumnMemo;  // field names -> column of the record set
    TQVNameMemo FControlMemo; // control names -> index in the report's control list (hashed)
    TQVNameMemo FBandMemo;    // band names -> index in the report's band list (hashed)
};

// The first property whose trimmed, lower-cased key equals the trimmed, lower-cased name.
TQVProperty* FindPropertyByName(TQVPropertyList* properties, const std::string& name);
// Whether two names are equal once trimmed and lower-cased.
bool QVSameName(const std::string& a, const std::string& b);
// The name trimmed and lower-cased: QVSameName(a, b) exactly when the keys of a and b are equal.
std::string QVNameKey(std::string_view name);
