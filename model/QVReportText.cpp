/*
 * Holds the tables of band kinds and control kinds and their lookups, reads and writes the
 * report's property list, walks band lists down to their control elements, and estimates the bytes
 * a report's text and pictures take. TQVLoadAccount points a report at its own budget and picture
 * stage while it lives and restores the report's previous ones when it goes. A load goes through
 * Build (the size limit, then the parse), then Stage (keeps bytes, stages the pictures), then
 * Finish (checks whether the budget was passed).
 */
#include "model/QVReportText.h"

#include <algorithm>
#include <cstring>

#include "model/KTCheckBox.h"
#include "model/KTDBImage.h"
#include "model/KTEdit.h"
#include "model/KTImage.h"
#include "model/KTLabel.h"
#include "model/KTLine.h"
#include "model/KTRectangle.h"
#include "model/KTReport.h"
#include "platform/ErrorChannel.h"
#include "platform/InputFile.h"
#include "platform/Limits.h"
#include "platform/RunBudget.h"
#include "utility/NVFieldString.h"
#include "utility/NVMsgFields.h"

namespace {

// Maps each band kind to the element name it has in report text and to its title; the lookups
// below search it in order and return the first match.
constexpr TKTBandKindInfo kBandKinds[] = {
    {bkPageHeader, "TQVPageHeader", "页眉"},     {bkReportHeader, "TQVReportHeader", "报表头"},
    {bkDetailHeader, "TQVDetailHeader", "标头"}, {bkDetail, "TQVDetail", "数据区"},
    {bkDetailFooter, "TQVDetailFooter", "注脚"}, {bkReportFooter, "TQVReportFooter", "报表脚"},
    {bkPageFooter, "TQVPageFooter", "页脚"},
};

// One instance per model type gives each control kind a plain function pointer that builds that
// model with its owner and report.
template <class Model> TKTControl* makeModel(void* owner, TKTReport* report) {
    return new Model(owner, report);
}

// Maps a control code and an element name to the factory of its model; QVFindControlKind searches
// it by either one.
constexpr TKTControlKind kControlKinds[] = {
    {ccEdit, "TKTEdit", &makeModel<TKTEdit>},
    {ccCheckBox, "TKTCheckBox", &makeModel<TKTCheckBox>},
    {ccDBImage, "TKTDBImage", &makeModel<TKTDBImage>},
    {ccLabel, "TKTLabel", &makeModel<TKTLabel>},
    {ccImage, "TKTImage", &makeModel<TKTImage>},
    {ccLine, "TKTLine", &makeModel<TKTLine>},
    {ccRectangle, "TKTRectangle", &makeModel<TKTRectangle>},
};

// A record read from its child list, or from an empty one (every member its default).
template <class Record> void readRecord(Record& record, TNVMsgFields* children, const char* key) {
    // A missing key, or a key without children, still loads the record from an empty list, so its
    // members reset to their defaults and keep nothing from before.
    if (TNVMsgFields* list = QVChildList(children, key)) {
        record.Load(list);
    } else {
        TNVMsgFields none;
        record.Load(&none);
    }
}

// The control list of one band element: its first "Controls" list, as the loaders read it.
TNVMsgFields* bandControls(TNVMsgField* band) {
    // Null for a null band or one without children; otherwise the first child named Controls.
    return band && band->GetHasChildField() ? QVChildList(band->GetChildFields(), QVReportKey::Controls)
                                            : nullptr;
}

// Each control list of a band list, group headers and footers included, in text order.
template <class Each> void forEachControlList(TNVMsgFields* bands, Each each) {
    if (!bands)
        return;
    for (int i = 0; i < bands->GetFieldCount(); ++i) {
        TNVMsgField* band = bands->GetFields(i);
        // A Group element has no controls of its own: the controls of its header and then its
        // footer are visited, and a part that is missing is skipped.
        if (band->GetFieldName() != QVReportKey::Group) {
            if (TNVMsgFields* controls = bandControls(band))
                each(controls);
        } else if (band->GetHasChildField()) {
            for (const char* part : {QVReportKey::GroupHeader, QVReportKey::GroupFooter})
                if (TNVMsgFields* controls = bandControls(band->GetChildFields()->FindByFieldName(part)))
                    each(controls);
        }
    }
}

} // namespace

std::span<const TKTBandKindInfo> QVBandKinds() {
    return kBandKinds;
}

const TKTBandKindInfo* QVFindBandKind(const std::string& elementName) {
    for (const TKTBandKindInfo& kind : kBandKinds)
        if (elementName == kind.ElementName)
            return &kind;
    return nullptr;
}

const char* QVBandTitle(TKTBandKind kind) {
    for (const TKTBandKindInfo& info : kBandKinds)
        if (info.Kind == kind)
            return info.Title;
    // An unknown kind gets an empty title, never null, so callers can join it to other text.
    return "";
}

std::string QVGroupBandTitle(const std::string& groupField, bool header) {
    // For example, field "Region" with header true gives "Region" followed by a space and the
    // header word; with false it ends in the footer word.
    return groupField + (header ? " 标头" : " 注脚");
}

std::span<const TKTControlKind> QVControlKinds() {
    return kControlKinds;
}

const TKTControlKind* QVFindControlKind(int code) {
    for (const TKTControlKind& kind : kControlKinds)
        if (kind.Code == code)
            return &kind;
    return nullptr;
}

const TKTControlKind* QVFindControlKind(const std::string& elementName) {
    for (const TKTControlKind& kind : kControlKinds)
        if (elementName == kind.ElementName)
            return &kind;
    return nullptr;
}

TNVMsgFields* QVChildList(TNVMsgFields* list, const char* name) {
    TNVMsgField* field = list ? list->FindByFieldName(name) : nullptr;
    // A null list, a missing name, or a field without children all give null.
    return field && field->GetHasChildField() ? field->GetChildFields() : nullptr;
}

bool QVReadReportProperty(TKTReport& report, TNVMsgFields& text) {
    TNVMsgFields* children = QVChildList(&text, QVReportKey::ReportProperty);
    // With no property list the report is left untouched and false is returned.
    if (!children)
        return false;
#ifndef QV_PRINT_BUILD
    // Outside QV_PRINT_BUILD builds, the report's fields are cleared before the records are read.
    report.ClearFields();
#endif
    readRecord(report.ObjectSource, children, QVReportKey::ObjectSource);
    readRecord(report.PapeSet, children, QVReportKey::PapeSet);
    // A missing page header or footer type reads as 0.
    report.SetPageHeaderType(children->FieldAsIntEx(QVReportKey::PageHeaderType, 0));
    report.SetPageFooterType(children->FieldAsIntEx(QVReportKey::PageFooterType, 0));
    return true;
}

void QVWriteReportProperty(TKTReport& report, TNVMsgFields& text) {
    TNVMsgFields property;
    TNVMsgFields source;
    report.ObjectSource.Save(&source);
    property.AppendField(QVReportKey::ObjectSource, source);
    TNVMsgFields settings;
    report.PapeSet.Save(&settings);
    property.AppendField(QVReportKey::PapeSet, settings);
    // A type is written only when it is nonzero; reading gives 0 when it is absent, so a save
    // followed by a load keeps 0.
    if (const int type = report.GetPageHeaderType(); type != 0)
        property.AppendField(QVReportKey::PageHeaderType, std::to_string(type));
    if (const int type = report.GetPageFooterType(); type != 0)
        property.AppendField(QVReportKey::PageFooterType, std::to_string(type));
    text.AppendField(QVReportKey::ReportProperty, property);
}

void QVReadBandList(TNVMsgFields* list, const TQVBandListReader& reader) {
    if (!list)
        return;
    // Each element is handled in text order: a band kind is matched by name first, then Group, and
    // any other name goes to Unknown.
    for (int i = 0; i < list->GetFieldCount(); ++i) {
        TNVMsgField* element = list->GetFields(i);
        const std::string& name = element->GetFieldName();
        if (const TKTBandKindInfo* kind = QVFindBandKind(name))
            reader.Band(*kind, element);
        else if (name == QVReportKey::Group)
            reader.Group(element);
        else
            reader.Unknown(name);
    }
}

TKTControl* QVReadControlElement(TNVMsgField* element,
                                 const std::function<TKTControl*(const TKTControlKind& kind)>& make,
                                 const std::function<void(const std::string& name)>& unknown) {
    if (!element)
        return nullptr;
    const TKTControlKind* kind = QVFindControlKind(element->GetFieldName());
    // An unknown element name is reported, and make is never called for it.
    if (!kind) {
        unknown(element->GetFieldName());
        return nullptr;
    }
    TKTControl* model = make(*kind);
    // make may return null; a model whose element has no children keeps the values it was built
    // with.
    if (model && element->GetHasChildField())
        model->Load(element->GetChildFields());
    return model;
}

int64_t QVCountControlElements(TNVMsgFields* bands) {
    int64_t count = 0;
    forEachControlList(bands, [&](TNVMsgFields* controls) { count += controls->GetFieldCount(); });
    return count;
}

std::vector<TNVMsgField*> QVControlElements(TNVMsgFields* bands) {
    std::vector<TNVMsgField*> elements;
    // The reservation is capped at MaxControls so a very large count cannot reserve memory ahead;
    // every element is still pushed.
    elements.reserve(size_t(std::min<int64_t>(QVCountControlElements(bands), QVLimits::MaxControls)));
    forEachControlList(bands, [&](TNVMsgFields* controls) {
        for (int i = 0; i < controls->GetFieldCount(); ++i)
            elements.push_back(controls->GetFields(i));
    });
    return elements;
}

TNVMsgFields QVControlFields(TKTControl& model) {
    TNVMsgFields fields;
    // An image calls the TKTCustomImage Save rather than the virtual one, so these fields leave
    // out the picture that QVPictureBytes counts.
    if (model.IsClass("TKTImage"))
        static_cast<TKTImage&>(model).TKTCustomImage::Save(&fields);
    else
        model.Save(&fields);
    return fields;
}

TQVElementBytes QVControlFieldsBytes(TKTControl& model) {
    // An image's picture is counted apart: its hex text is never made for the count.
    TNVMsgFields fields = QVControlFields(model);
    // The child list and its loaded bytes are counted only when the control has fields.
    const bool children = fields.GetFieldCount() > 0;
    // The second member is the text size, taken from the class name's length and the length of the
    // fields' string form.
    const int64_t text = NVFieldTextBytes(model.ClassName().size(), int64_t(fields.GetMsgFieldsStr().size()));
    return {TNVFieldString::FieldBytes() + TNVFieldString::StoredTextBytes(model.ClassName().size()) +
                (children ? TNVFieldString::ChildListBytes() + fields.LoadBytes() : 0),
            text};
}

namespace {

// The bytes of the BMP file a picture is written as: its own file bytes when it was read.
int64_t savedPictureBytes(const Bitmap& picture) {
    // An empty picture counts 0 and a picture that was read counts its file bytes; otherwise it is
    // saved to BMP bytes, and a failed save counts 0.
    if (picture.Empty())
        return 0;
    if (const std::vector<uint8_t>* bytes = picture.FileBytes())
        return int64_t(bytes->size());
    std::vector<uint8_t> bytes;
    std::string error;
    return picture.SaveToBytes(bytes, error) ? int64_t(bytes.size()) : 0;
}

} // namespace

TQVElementBytes QVPictureBytes(TKTControl& model, std::unordered_set<std::string>& paths) {
    if (!model.IsClass("TKTImage"))
        return {};
    auto& image = static_cast<TKTImage&>(model);
    const int64_t bytes = savedPictureBytes(image.Picture);
    if (bytes == 0)
        return {};
    // A nonzero picture type stores the picture inline under DetailKey as hex. For a 1000-byte
    // picture that is 2000 hex digits inside the quotes of an empty value, and the first member
    // counts the field, the key, a 2000-character text and the 1000 raw bytes.
    if (image.GetPictureType() != 0) {
        const size_t keyBytes = std::strlen(TKTImage::DetailKey);
        // Hex digits are written as they are, between the quotes of an empty value.
        const int64_t quoted = int64_t(QuoteFieldValue(std::string()).size()) + 2 * bytes;
        return {TNVFieldString::FieldBytes() + TNVFieldString::StoredTextBytes(keyBytes) +
                    TNVFieldString::StoredTextBytes(size_t(2 * bytes)) + bytes,
                NVFieldTextBytes(keyBytes, quoted)};
    }
    // A load reads each file once, however many controls link it.
    return {paths.insert(image.GetFromFile()).second ? bytes : 0, 0};
}

int64_t QVReportTextLimit() {
    // A positive test value replaces the limit; zero or less falls back to MaxReportTextBytes.
    return QVReportTextLimitForTests > 0 ? QVReportTextLimitForTests : QVLimits::MaxReportTextBytes;
}

bool QVReportTextWithinLimit(int64_t bytes, const char* outcome, const char* source, int line) {
    const int64_t limit = QVReportTextLimit();
    // A size equal to the limit still passes.
    if (bytes <= limit)
        return true;
    NVError("报表太大（" + std::to_string(bytes) + "字节，上限为" + InputFile::SizeText(limit) + "），" +
                outcome,
            source, line);
    return false;
}

bool QVBuildReportText(TNVMsgFields& text, RunBudget& budget, const char* source, int line) {
    // When the analysis runs past the budget, the budget's memory message is recorded at the
    // caller's source and line.
    if (text.AnalyzeWithin(budget))
        return true;
    NVError(budget.MemoryMessage(), source, line);
    return false;
}

bool QVBuildReportText(TNVMsgFields& fields, const std::string& text, RunBudget& budget, const char* source,
                       int line) {
    if (fields.AnalyzeTextWithin(text, budget))
        return true;
    NVError(budget.MemoryMessage(), source, line);
    return false;
}

// Saves the report's current account and stage before installing its own, so the destructor can
// put them back even when one load runs inside another.
TQVLoadAccount::TQVLoadAccount(TKTReport& report, const RunBudget& settings)
    : FReport(report), FStage(std::make_unique<TKTPictureStage>(&FBudget)), FSavedAccount(report.LoadAccount),
      FSavedStage(report.PictureStage) {
    StartBudget(FBudget, settings);
    report.LoadAccount = &FBudget;
    report.PictureStage = FStage.get();
}

TQVLoadAccount::~TQVLoadAccount() {
    FReport.LoadAccount = FSavedAccount;
    FReport.PictureStage = FSavedStage;
}

// The limits are copied from the settings before the load starts, so StartLoad runs under them.
void TQVLoadAccount::StartBudget(RunBudget& budget, const RunBudget& settings) {
    budget.SetLimitsFrom(settings);
    budget.StartLoad();
}

bool TQVLoadAccount::Build(TNVMsgFields& fields, const std::string* text, const char* source, int line) {
    // A text past the report size limit is refused before it is parsed: every path that holds a
    // report holds a few times its text.
    if (!QVReportTextWithinLimit(int64_t(text ? text->size() : fields.TextBytes()), "没有载入", source, line))
        return false;
    // A text that does not parse (its reader recorded where) is refused whole, not loaded in part.
    const int errors = NVGetErrorCount();
    if (!(text ? QVBuildReportText(fields, *text, FBudget, source, line)
               : QVBuildReportText(fields, FBudget, source, line)))
        return false;
    FParseFailed = NVGetErrorCount() != errors;
    return !FParseFailed;
}

bool TQVLoadAccount::Stage(const std::vector<TNVMsgField*>& elements, int64_t keep, const char* source,
                           int line) {
    try {
        // Keeping the bytes throws when the budget cannot hold them; the error is recorded and
        // nothing is staged.
        FBudget.Keep(keep);
    } catch (const RunBudgetExceeded& e) {
        NVError(e.what(), source, line);
        return false;
    }
    for (TNVMsgField* element : elements) {
        const TKTControlKind* kind = QVFindControlKind(element->GetFieldName());
        // Only image elements that have children are staged; every other element is passed over.
        if (!kind || kind->Code != ccImage || !element->GetHasChildField())
            continue;
        std::string error;
        if (FStage->StageElement(element->GetChildFields(), error))
            continue;
        // A stage that fails because the budget was passed stops the whole load; any other failure
        // records its error and staging goes on.
        if (FBudget.Passed()) {
            NVError(FBudget.Message(), source, line);
            return false;
        }
        // A picture that does not read leaves its control empty, as loading it would.
        if (!error.empty())
            NVError(error, "KTImage", 45);
    }
    return true;
}

bool TQVLoadAccount::Finish(const char* source, int line) {
    // False, with the budget's message recorded, only when the budget was passed during the load.
    if (!FBudget.Passed())
        return true;
    NVError(FBudget.Message(), source, line);
    return false;
}
