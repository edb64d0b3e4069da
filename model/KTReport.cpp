/*
 * Implements the report root. It owns its controls, bands, field list, record set and, in the
 * designer, its expression manager, and it registers its page properties. Host closures for
 * choosing a data source and loading fields run through callHost, which records exceptions and
 * judges success by the error count. A successful field load is remembered in State, so the host
 * is asked again only after ClearFields or a failed attempt.
 */
#include "model/KTReport.h"

#include <exception>
#include <vector>

#include "model/KTBand.h"
#include "model/KTControl.h"
#include "model/QVRecordSet.h"
#include "platform/ErrorChannel.h"
#include "platform/LegacyText.h"
#include "platform/Limits.h"
#include "utility/NVMsgFields.h"
#ifndef QV_PRINT_BUILD
#include "model/QVPropertyContain.h"
#endif

using LegacyText::LowerCase;

namespace {

const char* const kSource = "KTReport";

} // namespace

std::string QVControlLimitMessage() {
    return "报表的控件超过了" + std::to_string(QVLimits::MaxControls) + "个的上限";
}

// Passing itself as the name report binds the report's own name editor to this report.
TKTReport::TKTReport() : TKTObject(nullptr, this) {
    SetCaption("新报表1");
    SetDescription(std::string());
    SetPageHeaderType(0);
    SetPageFooterType(0);
    SetDateSource("[空]");
    SetName("Report1");

    Controls = std::make_unique<TNVList<TKTControl>>();
    Bands = std::make_unique<TNVList<TKTBand>>();
    Fields = std::make_unique<TNVList<_QVFieldXch>>();
    RecordSet = std::make_unique<TQVRecordSet>();
    ReportID = -1;
#ifndef QV_PRINT_BUILD
    ExpManager = QVCreateExpManager(this);
#endif
}

// The defaults registered here match the values the constructor sets.
void TKTReport::DefineProperties() {
    TKTObject::DefineProperties();
    AddStringProperty(
        "新报表1", "Caption", "标题", [this](const std::string& v) { SetCaption(v); },
        [this] { return GetCaption(); });
    AddStringProperty(
        std::string(), "Description", "描述", [this](const std::string& v) { SetDescription(v); },
        [this] { return GetDescription(); }, QV_ATTR(new TQVPropertyContain::TQVStringsProButton()));
    AddIntProperty(
        0, "PageHeaderType", "页面页眉", [this](int v) { SetPageHeaderType(v); },
        [this] { return GetPageHeaderType(); },
        QV_ATTR(new TQVPropertyContain::TQVPageHeaderOrFooterProPickBox()));
    AddIntProperty(
        0, "PageFooterType", "页面页脚", [this](int v) { SetPageFooterType(v); },
        [this] { return GetPageFooterType(); },
        QV_ATTR(new TQVPropertyContain::TQVPageHeaderOrFooterProPickBox()));
    AddStringProperty(
        "[空]", "DateSource", "数据来源", [this](const std::string& v) { SetDateSource(v); },
        [this] { return GetDateSource(); }, QV_ATTR(new TQVPropertyContain::TQVDataSourceProButton(this)));
    // Replaces the empty default that the base registered for Name a few lines above.
    SetNameDefault("Report1", kSource, 24);
}

namespace {

// Frees the listed controls in one pass: the list is emptied first, so a control leaving it
// on destruction finds nothing to search.
void freeControls(TNVList<TKTControl>& list) {
    std::vector<TKTControl*> items;
    items.reserve(static_cast<size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i)
        items.push_back(list.Get(i));
    list.Clear();
    // Deleted last to first.
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        delete *it;
}

} // namespace

TKTReport::~TKTReport() {
    // Controls go first, while the bands, fields and record set still exist.
    freeControls(*Controls);
    Controls.reset();
    Bands->FreeAll(); // each band leaves the list as it goes
    Bands.reset();
    Fields->FreeAll();
    Fields.reset();
    RecordSet.reset();
#ifndef QV_PRINT_BUILD
    ExpManager.reset();
#endif
}

bool TKTReport::IsClass(const std::string& name) const {
    return name == "TKTReport" || TKTObject::IsClass(name);
}

std::string TKTReport::DoGetCaption() {
    return Caption;
}
void TKTReport::DoSetCaption(const std::string& value) {
    Caption = value;
}
std::string TKTReport::DoGetDescription() {
    return Description;
}
void TKTReport::DoSetDescription(const std::string& value) {
    Description = value;
}
int TKTReport::DoGetPageHeaderType() {
    return PageHeaderType;
}
void TKTReport::DoSetPageHeaderType(int value) {
    PageHeaderType = value;
}
int TKTReport::DoGetPageFooterType() {
    return PageFooterType;
}
void TKTReport::DoSetPageFooterType(int value) {
    PageFooterType = value;
}

void TKTReport::SetCaption(const std::string& value) {
    ChangeProperty("Caption", Variant(value), [&] { DoSetCaption(value); });
}

void TKTReport::SetDescription(const std::string& value) {
    ChangeProperty("Description", Variant(value), [&] { DoSetDescription(value); });
}

void TKTReport::SetPageHeaderType(int value) {
    ChangeProperty("PageHeaderType", Variant(value), [&] { DoSetPageHeaderType(value); });
}

void TKTReport::SetPageFooterType(int value) {
    ChangeProperty("PageFooterType", Variant(value), [&] { DoSetPageFooterType(value); });
}

std::string TKTReport::GetDateSource() {
    // For example, a source named Orders shows as "[Orders]". With no source the text is empty,
    // not the "[空]" the constructor passes, because the setter ignores its value.
    return ObjectSource.Name.empty() ? std::string() : "[" + ObjectSource.Name + "]";
}

void TKTReport::SetDateSource(const std::string&) {
    // The property only shows the data source; its button chooses one.
}

#ifndef QV_PRINT_BUILD

namespace {

// Calls a host closure; true when no error was recorded during the call. An exception from the
// host is recorded and counts as a failure.
bool callHost(const TKTReport::TReportEvent& event, TKTReport* report, int line) {
    // Counting errors, not only catching, means an error the host records without throwing also
    // counts as a failure.
    const int before = NVGetErrorCount();
    try {
        event(report);
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, line);
    } catch (...) {
        NVError("主程序处理事件时出现未知错误", kSource, line);
    }
    return NVGetErrorCount() <= before;
}

} // namespace

bool TKTReport::SelectObject() {
    if (!OnSelectObject)
        return true;
    // Loaded fields are dropped before the host chooses, so the next LoadFields asks again for the
    // new source.
    ClearFields();
    bool ok = callHost(OnSelectObject, this, 140);
    if (OnObjectSelected)
        ok = callHost(OnObjectSelected, this, 142) && ok;
    return ok;
}

bool TKTReport::LoadFields() {
    // Already loaded, or no handler to ask: success without any host call.
    if (State.Contains(rsFieldsLoaded) || !OnGetFields)
        return true;
    bool ok = callHost(OnGetFields, this, 152);
    if (OnFieldsLoaded)
        ok = callHost(OnFieldsLoaded, this, 154) && ok;
    // A failed load is asked again next time instead of leaving an empty field list for good.
    if (ok)
        State.Include(rsFieldsLoaded);
    return ok;
}

void TKTReport::ClearFields() {
    // With nothing loaded there is nothing to free.
    if (!State.Contains(rsFieldsLoaded))
        return;
    State.Exclude(rsFieldsLoaded);
    FreeFields();
}

bool TKTReport::EditExpression(std::string& text) {
    const TQVExpManagerFactory& factory = QVExpManagerFactory();
    // Returns false without calling anything when the manager or the factory's editor is missing.
    return ExpManager && factory.Edit ? factory.Edit(ExpManager.get(), text) : false;
}

bool TKTReport::NameExists(const std::string& name, TKTObject* except) {
    // Both sides are lowered, so "Report1" and "REPORT1" clash. Except lets an object keep its own
    // name while renaming, and null entries never match.
    const std::string wanted = LowerCase(name);
    auto matches = [&](TKTObject* object) {
        return object && object != except && LowerCase(object->GetName()) == wanted;
    };
    // Controls are searched first, then bands, then the report itself. Fields are not searched.
    for (int i = 0; i < Controls->Count(); ++i)
        if (matches(Controls->Get(i)))
            return true;
    for (int i = 0; i < Bands->Count(); ++i)
        if (matches(Bands->Get(i)))
            return true;
    return matches(this);
}

#endif // QV_PRINT_BUILD

void TKTReport::FreeFields() {
    // Frees the field objects but keeps the list itself for the next load.
    Fields->FreeAll();
}
