/*
 * Band behaviour: a band joins its report's Bands list when built and leaves it when destroyed, so
 * the report can reach every live band. DefineProperties registers the shared Visible, Height and
 * BackColor properties, and each kind's DefineProperties adds its own through the Add* helpers,
 * wired to that kind's public setter and getter. Every public setter passes the new value and a
 * callback that runs the virtual DoSet write to ChangeProperty, so a subclass can change how a
 * value is stored without changing how it is set. Widths come from the report's paper set through
 * TKTPaperGeometry.
 */
#include "model/KTBand.h"

#include "model/KTPaperGeometry.h"
#include "model/KTReport.h"
#ifndef QV_PRINT_BUILD
#include "model/QVPropertyContain.h"
#endif

// The report is both owner and report, which is what lets GetReport cast Owner back to TKTReport.
TKTBand::TKTBand(TKTReport* report) : TKTObject(report, report) {
    // Defaults go through the public setters, so they pass through ChangeProperty the same way a
    // later edit would; 16777215 is 0xFFFFFF, the same value TKTControl uses for its Color
    // default.
    SetVisible(true);
    SetHeight(25);
    SetBackColor(16777215);
    if (report)
        report->Bands->Add(this);
}

// The default passed to each Add call matches the member initializer and the constructor's value.
// The setter lambdas call the public setters, so values from the property window still get the
// designer's height minimum.
void TKTBand::DefineProperties() {
    TKTObject::DefineProperties();
    AddBoolProperty(
        true, "Visible", "可见", [this](bool v) { SetVisible(v); }, [this] { return GetVisible(); });
    AddIntProperty(
        25, "Height", "高度", [this](int v) { SetHeight(v); }, [this] { return GetHeight(); });
    AddIntProperty(
        16777215, "BackColor", "背景色", [this](int v) { SetBackColor(v); },
        [this] { return GetBackColor(); }, QV_ATTR(new TQVPropertyContain::TQVColorProPickBox()));
}

// The removal is skipped when the band has no report or the report has no band list.
TKTBand::~TKTBand() {
    if (TKTReport* report = GetReport(); report && report->Bands)
        report->Bands->Remove(this);
}

bool TKTBand::IsClass(const std::string& name) const {
    return name == "TKTBand" || TKTObject::IsClass(name);
}

// Example: SetHeight(-3) stores 1 in the designer's build. The print build stores -3 unchanged,
// and it also stores 0 unchanged.
void TKTBand::SetHeight(int value) {
#ifndef QV_PRINT_BUILD
    // The one place of the designer's rule, whichever path sets it (property window, ruler, undo,
    // loading): a band is at least 1 mm high.
    if (value <= 0)
        value = 1;
#endif
    // The callback captures value by reference, so DoSetHeight receives the adjusted value rather
    // than the caller's argument.
    ChangeProperty("Height", Variant(value), [&] { DoSetHeight(value); });
}

void TKTBand::SetVisible(bool value) {
    ChangeProperty("Visible", Variant(value), [&] { DoSetVisible(value); });
}

void TKTBand::SetBackColor(int value) {
    ChangeProperty("BackColor", Variant(value), [&] { DoSetBackColor(value); });
}

// Returns 0 with no report. Otherwise it returns the full printable width, whatever the column
// count. The column kinds override this with ColumnWidth.
int TKTBand::GetWidth() {
    const TKTReport* report = GetReport();
    if (!report)
        return 0;
    return TKTPaperGeometry(report->PapeSet).Printable.Width();
}

// Same fallback of 0 when there is no report; the division by the column count happens inside
// TKTPaperGeometry.
int TKTBand::ColumnWidth() {
    const TKTReport* report = GetReport();
    if (!report)
        return 0;
    return TKTPaperGeometry(report->PapeSet).ColumnWidth();
}

// Each helper's default (0, false or true for RepeatSection) has to match the initial value the
// kind gives its member in KT_BAND_PROPERTY.
void TKTBand::AddForceNewPage(TQVProperty_Int::Setter setter, TQVProperty_Int::Getter getter) {
    AddIntProperty(0, "ForceNewPage", "强制分页", std::move(setter), std::move(getter),
                   QV_ATTR(new TQVPropertyContain::TQVForceNewPageProPickBox()));
}

void TKTBand::AddNewRowOrCol(TQVProperty_Int::Setter setter, TQVProperty_Int::Getter getter) {
    AddIntProperty(0, "NewRowOrCol", "新行或新列", std::move(setter), std::move(getter),
                   QV_ATTR(new TQVPropertyContain::TQVNewRowOrColProPickBox()));
}

void TKTBand::AddKeepTogether(TQVProperty_Bool::Setter setter, TQVProperty_Bool::Getter getter) {
    AddBoolProperty(false, "KeepTogether", "保持同页", std::move(setter), std::move(getter));
}

void TKTBand::AddFillBlankRows(TQVProperty_Bool::Setter setter, TQVProperty_Bool::Getter getter) {
    AddBoolProperty(false, "FillBlankRows", "填充空白行", std::move(setter), std::move(getter));
}

void TKTBand::AddRepeatSection(TQVProperty_Bool::Setter setter, TQVProperty_Bool::Getter getter) {
    AddBoolProperty(true, "RepeatSection", "重复节", std::move(setter), std::move(getter));
}

// Registration of one of a kind's own properties onto its public setter and getter.
#define KT_REGISTER(Key) Add##Key([this](auto v) { Set##Key(v); }, [this] { return Get##Key(); })

// Page header and footer have no properties of their own, so their DefineProperties registers only
// the shared three.
TKTPageHeader::TKTPageHeader(TKTReport* report) : TKTBand(report) {
    SetName("PageHeader");
}

void TKTPageHeader::DefineProperties() {
    TKTBand::DefineProperties();
}

// Kind defaults are set through the setters before the name, and each matches the KT_BAND_PROPERTY
// initial declared for this kind.
TKTReportHeader::TKTReportHeader(TKTReport* report) : TKTBand(report) {
    SetForceNewPage(0);
    SetKeepTogether(false);
    SetName("ReportHeader");
}

// The KT_REGISTER lines must name exactly the properties the header declares for this kind:
// Add##Key and Set##Key/Get##Key have to exist or the macro does not compile.
void TKTReportHeader::DefineProperties() {
    TKTBand::DefineProperties();
    KT_REGISTER(ForceNewPage);
    KT_REGISTER(KeepTogether);
    SetNameDefault("ReportHeader", "KTReportHeader", 18);
}

TKTDetailHeader::TKTDetailHeader(TKTReport* report) : TKTBand(report) {
    SetForceNewPage(0);
    SetNewRowOrCol(0);
    SetKeepTogether(false);
    SetRepeatSection(true);
    SetName("DetailHeader");
}

// DetailHeader is the only kind that registers RepeatSection, and its default is true where every
// other flag defaults to false.
void TKTDetailHeader::DefineProperties() {
    TKTBand::DefineProperties();
    KT_REGISTER(ForceNewPage);
    KT_REGISTER(NewRowOrCol);
    KT_REGISTER(KeepTogether);
    KT_REGISTER(RepeatSection);
    SetNameDefault("DetailHeader", "KTDetailHeader", 20);
}

TKTGroupHeader::TKTGroupHeader(TKTReport* report) : TKTBand(report) {
    SetForceNewPage(0);
    SetNewRowOrCol(0);
    SetKeepTogether(false);
    SetName("GroupHeader");
}

void TKTGroupHeader::DefineProperties() {
    TKTBand::DefineProperties();
    KT_REGISTER(ForceNewPage);
    KT_REGISTER(NewRowOrCol);
    KT_REGISTER(KeepTogether);
    SetNameDefault("GroupHeader", "KTGroupHeader", 18);
}

TKTDetail::TKTDetail(TKTReport* report) : TKTBand(report) {
    SetForceNewPage(0);
    SetNewRowOrCol(0);
    SetKeepTogether(false);
    SetFillBlankRows(false);
    SetName("Detail");
}

// Detail is the only kind that registers FillBlankRows.
void TKTDetail::DefineProperties() {
    TKTBand::DefineProperties();
    KT_REGISTER(ForceNewPage);
    KT_REGISTER(NewRowOrCol);
    KT_REGISTER(KeepTogether);
    KT_REGISTER(FillBlankRows);
    SetNameDefault("Detail", "KTDetail", 20);
}

TKTGroupFooter::TKTGroupFooter(TKTReport* report) : TKTBand(report) {
    SetForceNewPage(0);
    SetNewRowOrCol(0);
    SetKeepTogether(false);
    SetName("GroupFooter");
}

void TKTGroupFooter::DefineProperties() {
    TKTBand::DefineProperties();
    KT_REGISTER(ForceNewPage);
    KT_REGISTER(NewRowOrCol);
    KT_REGISTER(KeepTogether);
    SetNameDefault("GroupFooter", "KTGroupFooter", 19);
}

TKTDetailFooter::TKTDetailFooter(TKTReport* report) : TKTBand(report) {
    SetForceNewPage(0);
    SetNewRowOrCol(0);
    SetKeepTogether(false);
    SetName("DetailFooter");
}

void TKTDetailFooter::DefineProperties() {
    TKTBand::DefineProperties();
    KT_REGISTER(ForceNewPage);
    KT_REGISTER(NewRowOrCol);
    KT_REGISTER(KeepTogether);
    SetNameDefault("DetailFooter", "KTDetailFooter", 20);
}

TKTReportFooter::TKTReportFooter(TKTReport* report) : TKTBand(report) {
    SetForceNewPage(0);
    SetKeepTogether(false);
    SetName("ReportFooter");
}

void TKTReportFooter::DefineProperties() {
    TKTBand::DefineProperties();
    KT_REGISTER(ForceNewPage);
    KT_REGISTER(KeepTogether);
    SetNameDefault("ReportFooter", "KTReportFooter", 19);
}

TKTPageFooter::TKTPageFooter(TKTReport* report) : TKTBand(report) {
    SetName("PageFooter");
}

void TKTPageFooter::DefineProperties() {
    TKTBand::DefineProperties();
}

#undef KT_REGISTER
