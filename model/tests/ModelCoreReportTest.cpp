// The report model, its bands and groups, the exchange records, page settings and the
// hour-glass.
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/KTBand.h"
#include "model/KTGroup.h"
#include "model/KTLabel.h"
#include "model/KTReport.h"
#include "model/NVCursorHourGlass.h"
#include "model/QVExchange.h"
#include "model/QVReportText.h"
#include "platform/ErrorChannel.h"
#include "platform/UiService.h"
#include "platform/tests/GuiTestEnvironment.h"
#include "utility/NVMsgFields.h"

namespace {

// Same helper as in the object tests: the Save output as field text.
std::string saved(TKTObject& object) {
    TNVMsgFields fields;
    object.Save(&fields);
    return fields.GetMsgFieldsStr();
}

// Property keys in registration order, for comparing against expected lists.
std::vector<std::string> keys(TKTObject& object) {
    std::vector<std::string> out;
    for (int i = 0; i < object.Properties->Count(); ++i)
        out.push_back(object.Properties->Get(i)->Key);
    return out;
}

// ErrorChannel is global; clearing it around each test keeps error counts per test.
class ModelCoreReport : public ::testing::Test {
protected:
    void SetUp() override { ErrorChannel::clear(); }
    void TearDown() override { ErrorChannel::clear(); }
};

TEST_F(ModelCoreReport, NewReportDefaults) {
    TKTReport report;
    // A fresh report's name and caption each end in 1.
    EXPECT_EQ(report.GetName(), "Report1");
    EXPECT_EQ(report.GetCaption(), "新报表1");
    EXPECT_EQ(report.GetDescription(), "");
    EXPECT_EQ(report.GetPageHeaderType(), 0);
    EXPECT_EQ(report.GetPageFooterType(), 0);
    EXPECT_EQ(report.GetDateSource(), "");
    EXPECT_EQ(report.ReportID, -1);
    EXPECT_EQ(report.Bands->Count(), 0);
    EXPECT_EQ(report.Controls->Count(), 0);
    EXPECT_EQ(report.Fields->Count(), 0);
    EXPECT_TRUE(report.State.Empty());
    EXPECT_NE(report.RecordSet, nullptr);
    EXPECT_NE(report.ExpManager, nullptr);
    // Report properties follow Name in this fixed order.
    EXPECT_EQ(keys(report), (std::vector<std::string>{"Name", "Caption", "Description", "PageHeaderType",
                                                      "PageFooterType", "DateSource"}));
    EXPECT_EQ(report.Properties->Find("Name")->Flags, 7);
    EXPECT_EQ(saved(report), "<DateSource=''/>"); // the shown value is empty, its default "[空]"
    EXPECT_TRUE(report.IsClass("TKTReport") && report.IsClass("TQVObject"));
    EXPECT_EQ(NVGetErrorCount(), 0);
}

// DateSource is derived: the getter wraps ObjectSource.Name in brackets, and writing through the
// property changes neither it nor ObjectSource.
TEST_F(ModelCoreReport, DateSourceShowsTheSourceAndIgnoresWrites) {
    TKTReport report;
    report.ObjectSource.Name = "Orders";
    EXPECT_EQ(report.GetDateSource(), "[Orders]");
    report.Properties->Find("DateSource")->SetAsText("other");
    EXPECT_EQ(report.GetDateSource(), "[Orders]");
    EXPECT_EQ(report.ObjectSource.Name, "Orders");
}

TEST_F(ModelCoreReport, LoadFieldsAsksTheHostOnceUntilCleared) {
    TKTReport report;
    EXPECT_TRUE(report.LoadFields()); // nothing assigned: not marked
    EXPECT_FALSE(report.State.Contains(rsFieldsLoaded));

    // With handlers, the first LoadFields asks the host and then tells OnFieldsLoaded; later calls
    // return true at once while rsFieldsLoaded is set.
    int asked = 0, told = 0;
    report.OnGetFields = [&](TKTReport* r) {
        ++asked;
        auto* f = new _QVFieldXch;
        f->Name = "ID";
        r->Fields->Add(f);
    };
    report.OnFieldsLoaded = [&](TKTReport*) { ++told; };
    EXPECT_TRUE(report.LoadFields());
    EXPECT_TRUE(report.LoadFields());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(report.State.Contains(rsFieldsLoaded));

    // ClearFields empties the list and drops the mark, so the host is asked again.
    report.ClearFields();
    EXPECT_EQ(report.Fields->Count(), 0);
    EXPECT_TRUE(report.LoadFields());
    EXPECT_EQ(asked, 2);
}

// A host call fails only when the error count grows during it, whatever was recorded before.
TEST_F(ModelCoreReport, HostCallsAreJudgedByTheErrorsRecordedDuringThem) {
    TKTReport report;
    int asked = 0;
    bool fail = true;
    report.OnGetFields = [&](TKTReport*) {
        ++asked;
        if (fail)
            NVError("no connection", "host", 1);
    };
    // The error raised inside the handler makes the call fail.
    EXPECT_FALSE(report.LoadFields());
    EXPECT_FALSE(report.State.Contains(rsFieldsLoaded)); // a failed load is not marked loaded
    fail = false;
    // An error recorded before the call does not fail it.
    EXPECT_TRUE(report.LoadFields());
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(report.State.Contains(rsFieldsLoaded));

    // A host that raises: recorded, the call fails, nothing escapes.
    report.OnSelectObject = [](TKTReport*) { throw std::runtime_error("driver gone"); };
    // The handler's exception is caught inside SelectObject and recorded as one error carrying its
    // message.
    const int before = NVGetErrorCount();
    EXPECT_FALSE(report.SelectObject());
    EXPECT_EQ(NVGetErrorCount(), before + 1);
    EXPECT_EQ(ErrorChannel::records().back().message, "driver gone");
}

TEST_F(ModelCoreReport, SelectObjectClearsFieldsOnlyWithAHandler) {
    TKTReport report;
    report.OnGetFields = [](TKTReport* r) { r->Fields->Add(new _QVFieldXch); };
    report.LoadFields();
    int selected = 0;
    report.OnObjectSelected = [&](TKTReport*) { ++selected; };
    // Without an OnSelectObject handler the call returns true, OnObjectSelected is not called and
    // the loaded fields stay.
    EXPECT_TRUE(report.SelectObject());
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(report.Fields->Count(), 1);

    report.OnSelectObject = [](TKTReport* r) {
        r->ObjectSource.Type = 1;
        r->ObjectSource.Name = "Orders";
    };
    // With a handler, the source it sets is kept, OnObjectSelected fires once, and the loaded
    // fields are cleared along with their mark.
    EXPECT_TRUE(report.SelectObject());
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(report.Fields->Count(), 0);
    EXPECT_FALSE(report.State.Contains(rsFieldsLoaded));
    EXPECT_EQ(report.GetDateSource(), "[Orders]");

    // Fields never marked loaded are kept by ClearFields.
    report.Fields->Add(new _QVFieldXch);
    report.ClearFields();
    EXPECT_EQ(report.Fields->Count(), 1);
}

// NameExists compares without case against the report's own name and each band's; the object
// passed second is left out of the comparison.
TEST_F(ModelCoreReport, NameExistsIgnoresCaseAndThePassedOverObject) {
    TKTReport report;
    // A new detail band takes the name Detail and adds itself to the report.
    TKTDetail* detail = new TKTDetail(&report);
    EXPECT_TRUE(report.NameExists("DETAIL", nullptr));
    EXPECT_FALSE(report.NameExists("DETAIL", detail));
    EXPECT_TRUE(report.NameExists("report1", nullptr));
    EXPECT_FALSE(report.NameExists("Detail2", nullptr));
}

TEST_F(ModelCoreReport, DestroyingTheReportDeletesListedBandsLastFirst) {
    // Each destructor logs its name and the report's band count at that moment, showing whether
    // the band is still listed.
    struct Watched : TKTDetail {
        Watched(TKTReport* r, std::vector<std::string>* log, const std::string& name)
            : TKTDetail(r), log(log) {
            SetName(name);
        }
        ~Watched() override { log->push_back(GetName() + ":" + std::to_string(GetReport()->Bands->Count())); }
        std::vector<std::string>* log;
    };
    // Built with a null first argument and the report; the count check below shows it lands in the
    // report's Controls.
    struct WatchedLabel : TKTLabel {
        WatchedLabel(TKTReport* r, std::vector<std::string>* log) : TKTLabel(nullptr, r), log(log) {}
        ~WatchedLabel() override { log->push_back("label"); }
        std::vector<std::string>* log;
    };
    std::vector<std::string> log;
    {
        TKTReport report;
        // No delete: destroying the report destroys these, as the log shows.
        new Watched(&report, &log, "A");
        new Watched(&report, &log, "B");
        new WatchedLabel(&report, &log);
        EXPECT_EQ(report.Controls->Count(), 1);
        // A control's name counts for NameExists too.
        EXPECT_TRUE(report.NameExists(report.Controls->First()->GetName(), nullptr));
    }
    // Controls go first; each band is still listed while its own destructor runs and leaves
    // before the next goes.
    EXPECT_EQ(log, (std::vector<std::string>{"label", "B:2", "A:1"}));
}

// ---- bands ----

struct BandKind {
    // Expected ClassName of the kind.
    const char* className;
    std::function<TKTBand*(TKTReport*)> make;
    // Name a new band of this kind takes.
    const char* fixedName;
    // True where the band's width is split by the page's column count.
    bool columnBand;
    // The full expected key list, base keys included.
    std::vector<std::string> ownKeys;
};

std::vector<BandKind> bandKinds() {
    // Keys every band registers first, in this order.
    const std::vector<std::string> base{"Name", "Visible", "Height", "BackColor"};
    auto with = [&](std::vector<std::string> own) {
        std::vector<std::string> all = base;
        all.insert(all.end(), own.begin(), own.end());
        return all;
    };
    return {
        {"TKTPageHeader", [](TKTReport* r) { return new TKTPageHeader(r); }, "PageHeader", false, with({})},
        {"TKTReportHeader", [](TKTReport* r) { return new TKTReportHeader(r); }, "ReportHeader", false,
         with({"ForceNewPage", "KeepTogether"})},
        {"TKTDetailHeader", [](TKTReport* r) { return new TKTDetailHeader(r); }, "DetailHeader", true,
         with({"ForceNewPage", "NewRowOrCol", "KeepTogether", "RepeatSection"})},
        {"TKTGroupHeader", [](TKTReport* r) { return new TKTGroupHeader(r); }, "GroupHeader", true,
         with({"ForceNewPage", "NewRowOrCol", "KeepTogether"})},
        {"TKTDetail", [](TKTReport* r) { return new TKTDetail(r); }, "Detail", true,
         with({"ForceNewPage", "NewRowOrCol", "KeepTogether", "FillBlankRows"})},
        {"TKTGroupFooter", [](TKTReport* r) { return new TKTGroupFooter(r); }, "GroupFooter", true,
         with({"ForceNewPage", "NewRowOrCol", "KeepTogether"})},
        {"TKTDetailFooter", [](TKTReport* r) { return new TKTDetailFooter(r); }, "DetailFooter", true,
         with({"ForceNewPage", "NewRowOrCol", "KeepTogether"})},
        {"TKTReportFooter", [](TKTReport* r) { return new TKTReportFooter(r); }, "ReportFooter", false,
         with({"ForceNewPage", "KeepTogether"})},
        {"TKTPageFooter", [](TKTReport* r) { return new TKTPageFooter(r); }, "PageFooter", false, with({})},
    };
}

TEST_F(ModelCoreReport, NewBandOfEveryKind) {
    for (const auto& kind : bandKinds()) {
        SCOPED_TRACE(kind.className);
        TKTReport report;
        std::unique_ptr<TKTBand> band(kind.make(&report));
        EXPECT_EQ(band->ClassName(), kind.className);
        EXPECT_TRUE(band->IsClass(kind.className));
        EXPECT_TRUE(band->IsClass("TKTBand"));
        EXPECT_EQ(band->GetName(), kind.fixedName);
        EXPECT_EQ(band->GetHeight(), 25);
        EXPECT_TRUE(band->GetVisible());
        EXPECT_EQ(band->GetBackColor(), 16777215);
        EXPECT_EQ(keys(*band), kind.ownKeys);
        // A new band adds itself at index 0 of a report that has no other bands.
        EXPECT_EQ(report.Bands->IndexOf(band.get()), 0);
        // Starts-with test: only PageHeader and PageFooter write their Name at its default value;
        // the other kinds write nothing.
        const bool pageBand = std::string(kind.fixedName).rfind("Page", 0) == 0;
        EXPECT_EQ(saved(*band), pageBand ? "<Name='" + std::string(kind.fixedName) + "'/>" : "");
        band.reset();
        EXPECT_EQ(report.Bands->Count(), 0); // leaves the list at once
    }
    EXPECT_EQ(NVGetErrorCount(), 0);
}

TEST_F(ModelCoreReport, BandSaveLoadSaveIsByteIdenticalForEveryKind) {
    for (const auto& kind : bandKinds()) {
        SCOPED_TRACE(kind.className);
        TKTReport report;
        std::unique_ptr<TKTBand> a(kind.make(&report));
        // Every property set away from its default.
        for (int i = 0; i < a->Properties->Count(); ++i) {
            TQVProperty* p = a->Properties->Get(i);
            switch (p->GetType()) {
            case ptInteger:
                // Adding 2 keeps each integer off its default.
                p->SetAsInteger(p->GetAsInteger() + 2);
                break;
            case ptBoolean:
                p->SetAsBoolean(!p->GetAsBoolean());
                break;
            default:
                // Strings and any other type get a text holding a quote, a space, multi-byte
                // characters and the key, so quoting and encoding are exercised and each value
                // differs.
                p->SetAsText("名'字 " + p->Key);
            }
        }
        const std::string first = saved(*a);
        std::unique_ptr<TKTBand> b(kind.make(&report));
        TNVMsgFields fields(first);
        b->Load(&fields);
        // Loading into a fresh band of the same kind and saving again must give exactly the same
        // text.
        EXPECT_EQ(saved(*b), first);
        // Name is written first, being the first registered key.
        EXPECT_EQ(first.find("<Name="), 0u);
    }
}

TEST_F(ModelCoreReport, RenamedDetailWritesItsNameOnlyWhileRenamed) {
    TKTReport report;
    TKTDetail* detail = new TKTDetail(&report);
    detail->SetName("Rows");
    // Detail is the default name, so only a different name is written.
    EXPECT_EQ(saved(*detail), "<Name='Rows'/>");
    detail->SetName("Detail");
    EXPECT_EQ(saved(*detail), "");

    TKTDetailHeader* header = new TKTDetailHeader(&report);
    // RepeatSection defaults to true, so only false is saved.
    EXPECT_TRUE(header->GetRepeatSection());
    header->SetRepeatSection(false);
    EXPECT_EQ(saved(*header), "<RepeatSection='false'/>");
}

TEST_F(ModelCoreReport, BandWidthsFollowTheColumnCount) {
    struct Case {
        int cols;
        int columnWidth;
    };
    // A count below 1 from a report text counts as one column instead of dividing by zero.
    for (const Case c : {Case{1, 160}, Case{3, 53}, Case{0, 160}, Case{-2, 160}}) {
        SCOPED_TRACE(c.cols);
        TKTReport report;
        TNVMsgFields fields("<Cols='" + std::to_string(c.cols) + "'/>");
        // The record names only Cols; Load sets the other page settings to their defaults.
        report.PapeSet.Load(&fields);
        for (const auto& kind : bandKinds()) {
            std::unique_ptr<TKTBand> band(kind.make(&report));
            // Default page settings give 160 mm of printable width (210 less two 25 mm margins);
            // with three columns, column bands get 160 / 3 = 53, and the other bands always keep
            // the full 160.
            EXPECT_EQ(band->GetWidth(), kind.columnBand ? c.columnWidth : 160) << kind.className;
        }
    }
}

TEST_F(ModelCoreReport, GroupStoresOnlyWhatDiffersFromItsDefaults) {
    TKTReport report;
    TKTGroup group(&report);
    TNVMsgFields empty;
    group.Save(&empty);
    EXPECT_EQ(empty.GetMsgFieldsStr(), "");

    // Save writes only fields away from their defaults: GroupType as its number (9 for gtInterval)
    // and GroupInterval.
    group.GroupType = gtInterval;
    group.GroupInterval = 10;
    TNVMsgFields fields;
    group.Save(&fields);
    EXPECT_EQ(fields.GetMsgFieldsStr(), "<GroupType='9'/><GroupInterval='10'/>");

    TKTGroup loaded(&report);
    loaded.Field = "x";
    // 260 is 256 + 4, so keeping the low eight bits gives 4; GroupInterval is missing and loads
    // its default 1.
    TNVMsgFields all("<Field='[Region]'/><GroupType='260'/><SortOrder='1'/><KeepTogether='2'/>");
    loaded.Load(&all);
    EXPECT_EQ(loaded.Field, "[Region]");
    EXPECT_EQ(loaded.GroupType, 4); // the low eight bits
    EXPECT_EQ(loaded.GroupInterval, 1);
    EXPECT_EQ(loaded.SortOrder, 1);
    EXPECT_EQ(loaded.KeepTogether, 2);
    // Loading an empty record resets every field, overwriting the values loaded just before.
    loaded.Load(&empty);
    EXPECT_EQ(loaded.Field, "");
    EXPECT_EQ(loaded.GroupType, 0);
}

// ---- exchange records and page settings ----

TEST_F(ModelCoreReport, DataSourceRecordRoundTrip) {
    // A source record at its defaults saves nothing.
    _QVObjectXch source;
    TNVMsgFields none;
    source.Save(&none);
    EXPECT_EQ(none.GetMsgFieldsStr(), "");

    source.Type = 3;
    source.ID = 4;
    // A value holding quotes and spaces must survive the save and load.
    source.Name = "select * from t where a = 'x'";
    source.Description = "说明";
    TNVMsgFields fields;
    source.Save(&fields);
    _QVObjectXch back;
    TNVMsgFields text(fields.GetMsgFieldsStr());
    back.Load(&text);
    EXPECT_EQ(back.Type, 3);
    EXPECT_EQ(back.ID, 4);
    EXPECT_EQ(back.Name, source.Name);
    EXPECT_EQ(back.Description, "说明");

    // Missing fields reset to the defaults: Type 0, ID -1 and an empty Name.
    back.Load(&none);
    EXPECT_EQ(back.Type, 0);
    EXPECT_EQ(back.ID, -1);
    EXPECT_EQ(back.Name, "");

    // DefaultCtrTypeFor picks a control type number for each field data type.
    EXPECT_EQ(_QVFieldXch::DefaultCtrTypeFor(fdtBoolean), 3);
    EXPECT_EQ(_QVFieldXch::DefaultCtrTypeFor(fdtBlob), 4);
    EXPECT_EQ(_QVFieldXch::DefaultCtrTypeFor(fdtDateTime), 1);
    _QVFieldXch field;
    // The wide setter and getter convert to and from the narrow Name.
    field.SetNameW(u"金额");
    EXPECT_EQ(field.Name, "金额");
    EXPECT_EQ(field.GetNameW(), u"金额");
    // A new parameter's value is an error value.
    EXPECT_TRUE(_QVPara("p").Value.isError());
}

TEST_F(ModelCoreReport, PageSettings) {
    _KTPapeSet set;
    TNVMsgFields empty;
    set.Load(&empty);
    // Loading an empty record gives these defaults; sizes and margins are in thousandths of a
    // millimetre.
    EXPECT_EQ(set.PaperType, "A4");
    EXPECT_EQ(set.PapeSize, (TSize{210000, 297000}));
    EXPECT_EQ(set.PapeGap, TRect(25000, 25000, 25000, 25000));
    EXPECT_EQ(set.Cols, 1);
    EXPECT_EQ(set.Layout, 0);
    EXPECT_EQ(set.PrinterName, "");
    // Each value is truncated to whole millimetres before subtracting: 210 - 25 = 185 and 297 - 25
    // = 272.
    EXPECT_EQ(set.GetPrintRect(), TRect(25, 25, 185, 272));
    EXPECT_EQ(set.GetPaperRect(), TRect(0, 0, 210, 297));
    TNVMsgFields none;
    set.Save(&none);
    EXPECT_EQ(none.GetMsgFieldsStr(), "");

    // 210999 truncates to 210, so the right edge stays 185.
    set.PapeSize.cx = 210999;
    EXPECT_EQ(set.GetPrintRect().Right, 185);

    TNVMsgFields odd("<Cols='two'/><Layout='-1'/><PapeGap_Left='10500'/>");
    set.Load(&odd);
    EXPECT_EQ(set.Cols, 0); // not a number: 0, not the default
    EXPECT_EQ(set.Layout, -1);
    // 10500 truncates to 10.
    EXPECT_EQ(set.GetPrintRect().Left, 10);
    TNVMsgFields out;
    set.Save(&out);
    // PapeSize_cx is absent because the odd record lacked it, so Load reset the width to its
    // default; only non-default values are written.
    EXPECT_EQ(out.GetMsgFieldsStr(), "<Cols='0'/><Layout='-1'/><PapeGap_Left='10500'/>");
}

// ---- hour-glass ----

struct CursorLog : UiService {
    // Passes each cursor on to the base, which keeps ScreenCursor current, and logs it.
    void SetScreenCursor(int cursor) override {
        UiService::SetScreenCursor(cursor);
        log.push_back(cursor);
    }
    std::vector<int> log;
};

TEST_F(ModelCoreReport, HourGlassesNest) {
    CursorLog ui;
    // setUiService installs the logger and returns the service it replaces, which is restored at
    // the end.
    UiService* previous = setUiService(&ui);
    {
        TNVCursorHourGlass outer;
        {
            TNVCursorHourGlass inner;
            // Depth counts the hour-glasses still alive.
            EXPECT_EQ(TNVCursorHourGlass::Depth(), 2);
        }
        EXPECT_EQ(ui.ScreenCursor(), crHourGlass);
        EXPECT_EQ(TNVCursorHourGlass::Depth(), 1);
        // On screen: the application's override cursor, once however deep the nesting.
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(ui.ScreenCursor(), crDefault);
    EXPECT_EQ(TNVCursorHourGlass::Depth(), 0);
    // Trace: outer sets the hour-glass, inner sets it again, inner's end sets the default and then
    // the hour-glass back because outer is still alive, and outer's end sets the default.
    EXPECT_EQ(ui.log, (std::vector<int>{crHourGlass, crHourGlass, crDefault, crHourGlass, crDefault}));
    setUiService(previous);
}

} // namespace

namespace {

// The control elements the loaders would read: the first "Controls" list of each band element,
// those of group headers and footers included; nothing else counts.
TEST(ControlLimit, CountsTheControlElementsOfEveryBand) {
    // Two labels in one Controls list give 2; a second Controls list and BandPropertys are not
    // counted, so 1; page header 1 plus group header 2 plus group footer 1 give 4; a Controls list
    // placed directly in TQVGroup and a Controls field holding a plain value count 0.
    const struct {
        const char* text;
        int64_t count;
    } cases[] = {
        {"", 0},
        {"<TQVDetail=<Controls=<TKTLabel=/><TKTEdit=<Name='E'/>/>/>/>", 2},
        {"<TQVDetail=<BandPropertys=<Height='5'/>/><Controls=<TKTLabel=/>/><Controls=<TKTLabel=/>/>/>", 1},
        {"<TQVPageHeader=<Controls=<TKTLabel=/>/>/><TQVGroup=<Field='[a]'/><GroupHeader=<Controls=<TKTLabel=/"
         ">"
         "<TKTLine=/>/>/><GroupFooter=<Controls=<TKTLabel=/>/>/>/>",
         4},
        {"<TQVGroup=<Field='[a]'/><Controls=<TKTLabel=/>/>/><TQVDetail=<Controls='x'/>/>", 0},
    };
    for (const auto& c : cases) {
        TNVMsgFields bands(c.text);
        EXPECT_EQ(QVCountControlElements(&bands), c.count) << c.text;
    }
    EXPECT_EQ(QVControlLimitMessage(), "报表的控件超过了100000个的上限");
}

} // namespace
