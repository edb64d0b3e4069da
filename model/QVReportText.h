// The report text: the tree in which a report's layout is stored and handed over (the designer's
// and the print control's ReportStruct, the catalogue column, exchange files). Its key names,
// the band and control kinds it names, and the one reader and writer of the report's settings
// ("ReportProperty") live here, so that the designer and the print engine read the same text
// the same way. Each caller keeps its own band and control classes, and its own messages: the
// walks below hand what they cannot place back to the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/RunBudget.h"

class TKTControl;
class TKTPictureStage;
class TKTReport;
class TNVMsgField;
class TNVMsgFields;

namespace QVReportKey {
inline constexpr const char* ReportProperty = "ReportProperty"; // the report's settings
inline constexpr const char* ReportControl = "ReportControl";   // its bands and groups
inline constexpr const char* ObjectSource = "ObjectSource";     // in ReportProperty: the data source
inline constexpr const char* PapeSet = "PapeSet";               // in ReportProperty: the page settings
inline constexpr const char* PageHeaderType = "PageHeaderType";
inline constexpr const char* PageFooterType = "PageFooterType";
inline constexpr const char* Group = "TQVGroup";              // in ReportControl
inline constexpr const char* BandPropertys = "BandPropertys"; // in a band element
inline constexpr const char* Controls = "Controls";           // in a band element
inline constexpr const char* GroupHeader = "GroupHeader";     // in a group element
inline constexpr const char* GroupFooter = "GroupFooter";     // in a group element
} // namespace QVReportKey

// The seven single bands, in the order a report text lists them.
enum TKTBandKind : int {
    bkPageHeader,
    bkReportHeader,
    bkDetailHeader,
    bkDetail,
    bkDetailFooter,
    bkReportFooter,
    bkPageFooter,
};

struct TKTBandKindInfo {
    TKTBandKind Kind;
    const char* ElementName; // the element in "ReportControl": the design band's class name
    const char* Title;       // the band's name to a user: its title strip, messages
};

// In text order.
std::span<const TKTBandKindInfo> QVBandKinds();
// The kind of an element name, compared with letter case; null for any other name.
const TKTBandKindInfo* QVFindBandKind(const std::string& elementName);
// The title of a single band's kind, and of a group's header or footer band.
const char* QVBandTitle(TKTBandKind kind);
std::string QVGroupBandTitle(const std::string& groupField, bool header);

// The control kinds by their palette code.
enum TKTControlCode : int {
    ccEdit = 1,
    ccCheckBox = 3,
    ccDBImage = 4,
    ccLabel = 17,
    ccImage = 18,
    ccLine = 20,
    ccRectangle = 21,
};

struct TKTControlKind {
    TKTControlCode Code;
    const char* ElementName; // the element in "Controls" and on the clipboard: the model's class name
    // A new model of the kind for its owner (the caller's control) in the report.
    TKTControl* (*CreateModel)(void* owner, TKTReport* report);
};

std::span<const TKTControlKind> QVControlKinds();
// The kind of a code, or of an element name compared with letter case; null when none.
const TKTControlKind* QVFindControlKind(int code);
const TKTControlKind* QVFindControlKind(const std::string& elementName);

// The child list of the first field of that name in the list, or null when the field is missing
// or has no children (an empty list is written "<Name=/>" and reads back without children).
TNVMsgFields* QVChildList(TNVMsgFields* list, const char* name);

// Reads "ReportProperty" of a report text into the model: the data source, the page settings
// and on which pages the page header and footer print. A missing or empty "ObjectSource" or
// "PapeSet" reads as the defaults: a report with default settings writes them empty. Without a
// "ReportProperty" holding fields nothing changes, and the result is false. The designer's
// build also drops the loaded field list, so that the new source's fields are asked for.
bool QVReadReportProperty(TKTReport& report, TNVMsgFields& text);
// Appends "ReportProperty" for the model: both records always, each value only when it differs
// from its default, the header and footer kinds only when not 0.
void QVWriteReportProperty(TKTReport& report, TNVMsgFields& text);

// What a caller does with the elements of "ReportControl"; every member must be set.
struct TQVBandListReader {
    std::function<void(const TKTBandKindInfo& kind, TNVMsgField* element)> Band;
    std::function<void(TNVMsgField* element)> Group;
    std::function<void(const std::string& name)> Unknown; // the caller's message
};
// Hands each element of the list, in order, to the reader by its name.
void QVReadBandList(TNVMsgFields* list, const TQVBandListReader& reader);

// One control element: `make` creates the caller's control of the kind and returns its model,
// which then loads the element's record; an element of no kind goes to `unknown` (the caller's
// message). The model made, or null.
TKTControl* QVReadControlElement(TNVMsgField* element,
                                 const std::function<TKTControl*(const TKTControlKind& kind)>& make,
                                 const std::function<void(const std::string& name)>& unknown);

// The number of control elements in the band list ("ReportControl") of a report text, those in
// group headers and footers included: what a load would make at most.
int64_t QVCountControlElements(TNVMsgFields* bands);

// What a control element costs as the model writes it, without writing it whole: what a load of
// the report text counts for it (the element and its fields, each by the parser's rule,
// TNVFieldString) and the bytes it takes in the saved text (NVWriteField's frame around the
// fields' written form); an embedded picture's hex text apart (QVPictureBytes). The one rule the
// designer's document is counted by, so that an edit is refused exactly where a load of the text
// it leaves would be.
struct TQVElementBytes {
    int64_t Load = 0;
    int64_t Text = 0;
};
TQVElementBytes QVControlFieldsBytes(TKTControl& model);
// The fields of the control's element as the model writes them, an embedded picture's hex text
// left out (a copy of the control is given the picture itself).
TNVMsgFields QVControlFields(TKTControl& model);
// The same for the picture of an image element: a load counts an embedded picture's hex text and
// the bytes it is read into, a linked file's bytes once for each path (`paths`: those counted);
// the saved text holds an embedded picture's field, a linked one's path only (in its fields).
TQVElementBytes QVPictureBytes(TKTControl& model, std::unordered_set<std::string>& paths);

// The report size limit every load of a report text is held to (QVLimits::MaxReportTextBytes),
// and with it every edit of the designer's document; a test sets a small stand-in.
inline int64_t QVReportTextLimitForTests = 0;
int64_t QVReportTextLimit();
// Whether a text of that many bytes is within the limit; records, when not, that the report is too
// large with what became of it (`outcome`, e.g. "没有载入").
bool QVReportTextWithinLimit(int64_t bytes, const char* outcome, const char* source, int line);

// Builds the fields of a report text before anything reads it, each counted in the load's budget
// (a budget of its own, started, whose memory is the report memory budget), field by field, the
// text itself while it is parsed: a text whose fields would pass it is refused with the budget's
// message, recorded with the source and line given, and the text is emptied. What the fields keep
// is many times the text's bytes when the fields are small (a field object and its place in its
// list for each), so the budget bounds the text's parse, not only its length.
bool QVBuildReportText(TNVMsgFields& text, RunBudget& budget, const char* source, int line);
// The same for a text the caller holds, built into `fields` where it lies (no copy of it is made).
bool QVBuildReportText(TNVMsgFields& fields, const std::string& text, RunBudget& budget, const char* source,
                       int line);

// One load of report text into a report, all or nothing, as the designer and the print engine
// (and the designer's paste) make it. Its budget is the load's own (StartBudget: the report
// memory budget and the work limits of the settings given). Build parses the text, each field
// counted; Stage keeps what the caller will hold beside (its controls, a document it adds to)
// and reads every picture the control elements show, each charged as it is read: every charge
// the load makes comes before the caller changes anything, so a refusal (recorded once, with
// the budget's message and the source and line given) leaves the report as it was. While the
// account lives the report's controls take the pictures staged for their elements; a control
// past the budget outside the stage is left empty and Finish says so once.
class TQVLoadAccount {
public:
    TQVLoadAccount(TKTReport& report, const RunBudget& settings);
    ~TQVLoadAccount();
    TQVLoadAccount(const TQVLoadAccount&) = delete;
    TQVLoadAccount& operator=(const TQVLoadAccount&) = delete;

    // The one place a load's budget is made from its settings, and started.
    static void StartBudget(RunBudget& budget, const RunBudget& settings);

    // Builds `fields` from `text` where it lies, or the fields the caller holds when null; a text
    // that does not parse is refused (its reader's message recorded).
    bool Build(TNVMsgFields& fields, const std::string* text, const char* source, int line);
    // Whether Build refused a text that does not parse (not one past the budget).
    bool ParseFailed() const { return FParseFailed; }
    // Keeps `keep` bytes and reads the pictures of the control elements given.
    bool Stage(const std::vector<TNVMsgField*>& elements, int64_t keep, const char* source, int line);
    bool Finish(const char* source, int line);
    RunBudget& Budget() { return FBudget; }

private:
    TKTReport& FReport;
    RunBudget FBudget;
    std::unique_ptr<TKTPictureStage> FStage;
    RunBudget* FSavedAccount;
    TKTPictureStage* FSavedStage;
    bool FParseFailed = false;
};

// The control elements of the band list ("ReportControl") of a report text, in the order the
// loaders read them (at most what QVCountControlElements counts).
std::vector<TNVMsgField*> QVControlElements(TNVMsgFields* bands);
