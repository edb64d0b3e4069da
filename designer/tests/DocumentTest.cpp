// The document around the report text: exchange files, host commands, the modified flag, page
// setup, loads that must not be re-entered, the control factory and names, and the seams.
#include "DesignerTestUtil.h"

#include <QTimer>

#include <random>

#include <sys/stat.h>

#include "designer/QVOp.h"
#include "platform/DateTime.h"

using namespace qvtest;

namespace {

// Every test here inherits a cleared error channel at start and end, so Messages() holds only what
// the test itself caused.
class Document : public DesignerTest {};

// The name set here is the default that an import without a name gives back, so the exported file
// holds a single field, ReportStruct, after the comment header.
TEST_F(Document, ExportWritesHeaderAndOnlyChangedFields) {
    TempDir dir;
    // A fixed clock makes the header's time line known in advance, so the whole header can be
    // compared byte for byte.
    SetClock([] { return EncodeDateTime(DateParts{2026, 12, 14, 9, 5, 7, 0}); });
    auto report = NewDesign();
    report->SetReportName("Quilvane1");
    ASSERT_TRUE(report->ExportToFile(dir.File("a.qvx")));
    const std::string text = ReadFile(dir.File("a.qvx"));
    // The header is two rows of 58 stars around title, version and time lines, each ending in CR
    // LF.
    const std::string stars(58, '*');
    const std::string header = "//" + stars +
                               "\r\n//\r\n//\r\n//     Quilvane 报表\r\n//\r\n//         版本1.0\r\n//\r\n"
                               "//         2026-12-14 09:05:07\r\n//\r\n//" +
                               stars + "\r\n";
    // Only the header prefix is compared; what follows is field text checked by parsing it back.
    EXPECT_EQ(text.substr(0, header.size()), header);
    TNVMsgFields file;
    ASSERT_TRUE(file.LoadFromFile(dir.File("a.qvx")));
    ASSERT_EQ(file.GetFieldCount(), 1);
    EXPECT_EQ(file.GetFields(0)->GetFieldName(), "ReportStruct");
    // Loading the one field's children into a fresh design must give the same report text, so
    // export loses nothing of the structure.
    auto copy = NewDesign();
    copy->LoadStruct(*file.GetFields(0)->GetChildFields());
    EXPECT_EQ(Text(*copy), Text(*report));
    // At midnight the date alone.
    SetClock([] { return EncodeDate(2026, 12, 14); });
    // With the clock at midnight, the time line holds the date alone, as the search below expects.
    ASSERT_TRUE(report->ExportToFile(dir.File("b.qvx")));
    EXPECT_NE(ReadFile(dir.File("b.qvx")).find("//         2026-12-14\r\n"), std::string::npos);
    // An empty clock function is set so later tests read the real time again.
    SetClock({});
}

TEST_F(Document, ExportImportRoundTrip) {
    TempDir dir;
    auto report = NewDesign();
    report->SetReportStruct(ReadFile(FixturePath("full_design.txt")));
    report->SetReportName("Sales");
    // The caption and description carry quotes, an apostrophe and non-ASCII text, so the round
    // trip also checks the file's quoting.
    report->GetModel()->SetCaption("销售 'monthly'");
    report->GetModel()->SetDescription("It's here");
    ASSERT_TRUE(report->ExportToFile(dir.File("r.qvx")));
    auto other = NewDesign();
    // The flag is cleared first, so the check after the import shows that the import itself marks
    // the design changed.
    other->ModifyFlag = false;
    ASSERT_TRUE(other->ImportFromFile(dir.File("r.qvx")));
    EXPECT_EQ(other->GetReportName(), "Sales");
    EXPECT_EQ(other->GetModel()->GetCaption(), "销售 'monthly'");
    EXPECT_EQ(other->GetModel()->GetDescription(), "It's here");
    EXPECT_EQ(Text(*other), Text(*report));
    EXPECT_TRUE(other->ModifyFlag);
    // A file without "ReportStruct" gives the defaults and one new detail band.
    std::ofstream(dir.File("empty.qvx")) << "// nothing\r\n<Caption='x'/>";
    // A file with no ReportStruct still imports. The name goes back to the default even though
    // "Sales" was held before, and the design is rebuilt with one empty detail band.
    ASSERT_TRUE(other->ImportFromFile(dir.File("empty.qvx")));
    EXPECT_EQ(other->GetReportName(), "Quilvane1");
    EXPECT_EQ(other->GetModel()->GetCaption(), "x");
    EXPECT_EQ(BandOrder(*other), (std::vector<std::string>{"TQVDetail"}));
    EXPECT_EQ(other->Controls().Count(), 0);
}

TEST_F(Document, FailedImportOrExportChangesNothingAndFails) {
    TempDir dir;
    auto report = NewDesign();
    // The design is made unchanged before the failures, so the check on ModifyFlag shows that a
    // failed import leaves it alone.
    report->SetReportStruct(ReadFile(FixturePath("small_design.txt")));
    report->SetReportName("Keep");
    report->ModifyFlag = false;
    const std::string before = Text(*report);
    // Importing a missing file must fail with a message and leave the text, the name and the flag
    // as they were.
    EXPECT_FALSE(report->ImportFromFile(dir.File("missing.qvx")));
    EXPECT_FALSE(Messages().empty());
    EXPECT_EQ(Text(*report), before);
    EXPECT_EQ(report->GetReportName(), "Keep");
    EXPECT_FALSE(report->ModifyFlag);
    ErrorChannel::clear();
    // A path under missing folders makes the write fail, and the export reports it on the channel.
    EXPECT_FALSE(report->ExportToFile(dir.File("no/such/folder/r.qvx")));
    EXPECT_FALSE(Messages().empty());
}

// An exchange file's fields are counted as the file is parsed, and its report text as a load
// counts it: a file past the report memory budget, or whose controls would pass it, is refused
// with the budget's message and the design keeps what it had, names included.
TEST_F(Document, AnImportPastTheMemoryBudgetChangesNothing) {
    // The budget is set to 1 MB for this scope only. The message checked below names that same
    // figure.
    OptionIni ini("MaxReportMemoryMB=1");
    TempDir dir;
    auto report = NewDesign();
    report->AddControl(report->GetDetail(), 17, TRect(1, 1, 20, 6), "Kept");
    // Both files below carry the name 'Other', so finding "Keep" afterwards shows the name was not
    // taken from a refused file.
    report->SetReportName("Keep");
    report->ModifyFlag = false;
    const std::string before = Text(*report);
    std::string fields, labels;
    for (int i = 0; i < 20000; ++i)
        fields += "<U=1/>\r\n";
    for (int i = 0; i < 300; ++i)
        labels += "<TKTLabel=<Name='L" + std::to_string(i) + "'/>/>\r\n";
    // Each file has a Name field, then a report text with one detail band that holds the given
    // content.
    auto write = [&](const std::string& name, const std::string& band) {
        std::ofstream(dir.File(name))
            << "<Name='Other'/>\r\n<ReportStruct=<ReportControl=<TQVDetail=" << band << "/>/>/>\r\n";
        return dir.File(name);
    };
    // One file overloads the budget with 20000 band property fields and the other with 300 labels,
    // so both the field count and the control count are tried.
    for (const std::string& file : {write("fields.qvx", "<BandPropertys=" + fields + "/>"),
                                    write("controls.qvx", "<Controls=" + labels + "/>")}) {
        SCOPED_TRACE(file);
        ErrorChannel::clear();
        EXPECT_FALSE(report->ImportFromFile(file));
        EXPECT_EQ(Messages(),
                  std::vector<std::string>{
                      "报表占用的内存超过了1 MB的上限（Option.ini中的MaxReportMemoryMB），已停止"});
        EXPECT_EQ(Text(*report), before);
        EXPECT_EQ(report->GetReportName(), "Keep");
        EXPECT_FALSE(report->ModifyFlag);
    }
}

TEST_F(Document, HostCommandsJudgeTheErrorsOfTheirOwnEvent) {
    auto report = NewDesign();
    int calls = 0;
    report->OnPreview = [&](TQVReport*) { ++calls; };
    // This handler raises an error on the channel, so FirePrint must return false.
    report->OnPrint = [&](TQVReport*) { NVError("printer gone", "host", 1); };
    report->OnOpenReport = [&](TQVReport*, TFramDesign* frame) { calls += frame == nullptr; };
    EXPECT_FALSE(report->FirePrint());
    // The error is still on the channel: a command that works succeeds all the same.
    EXPECT_TRUE(report->FirePreview());
    EXPECT_TRUE(report->FireOpenReport(nullptr));
    EXPECT_TRUE(report->FireDelReport()); // unassigned
    // calls is 2: one from the preview and one from the open-report handler, which receives the
    // null frame it was given.
    EXPECT_EQ(calls, 2);
    report->OnDelReport = [](TQVReport*) { throw std::runtime_error("boom"); };
    // A handler that throws makes the command fail instead of the exception leaving Fire.
    EXPECT_FALSE(report->FireDelReport());
}

TEST_F(Document, ModifyFlagFollowsSavesAndChanges) {
    auto report = NewDesign();
    std::vector<bool> seen;
    report->OnChange = [&](TQVReport* r) { seen.push_back(r->ModifyFlag); };
    // Without a handler a save is no save.
    EXPECT_TRUE(report->FireSaveReport());
    // A new design starts marked changed, and a save with no handler does not clear the mark.
    EXPECT_TRUE(report->ModifyFlag);
    report->OnSaveReport = [](TQVReport*) {};
    report->OnSaveAsReport = [](TQVReport*) { NVError("disk full", "host", 1); };
    // Save As whose handler raises an error fails, and the design stays marked changed.
    EXPECT_FALSE(report->FireSaveAsReport());
    EXPECT_TRUE(report->ModifyFlag);
    EXPECT_TRUE(report->FireSaveReport());
    // A save whose handler succeeds is the only call here that clears the mark.
    EXPECT_FALSE(report->ModifyFlag);
    report->AddControl(report->GetDetail(), 17, TRect());
    EXPECT_TRUE(report->ModifyFlag);
    // Save As stores nothing the designer knows of: the design stays changed.
    report->OnSaveAsReport = [](TQVReport*) {};
    EXPECT_TRUE(report->FireSaveAsReport());
    EXPECT_TRUE(report->ModifyFlag);
    report->FireSaveReport();
    // Undo after a save marks the design changed again, as does Redo after the next save.
    report->Undo();
    EXPECT_TRUE(report->ModifyFlag);
    report->FireSaveReport();
    report->Redo();
    EXPECT_TRUE(report->ModifyFlag);
    EXPECT_EQ(seen.back(), true);
}

// A provider that counts its calls, always writes a paper width of 300000 and answers with the set
// value, so both accept and cancel can be tried.
struct FakeSetup : TQVPageSetupProvider {
    bool answer = false;
    int calls = 0;
    bool Execute(TQVReport*, _KTPapeSet& settings) override {
        ++calls;
        settings.PapeSize.cx = 300000;
        return answer;
    }
};

TEST_F(Document, PageSetupAsksTheProvider) {
    auto report = NewDesign();
    report->AddControl(report->GetDetail(), 17, TRect());
    report->ModifyFlag = false;
    // None installed: cancelled.
    EXPECT_TRUE(report->PageSetup());
    EXPECT_TRUE(report->CanUndo());
    FakeSetup setup;
    TQVPageSetupProvider* previous = SetPageSetupProvider(&setup);
    // The provider answers false (cancel): it is asked once, the paper width stays 210000, and
    // neither the history nor the changed mark moves.
    EXPECT_TRUE(report->PageSetup());
    EXPECT_EQ(setup.calls, 1);
    EXPECT_EQ(report->GetModel()->PapeSet.PapeSize.cx, 210000);
    EXPECT_TRUE(report->CanUndo());
    EXPECT_FALSE(report->ModifyFlag);
    setup.answer = true;
    // Once the provider accepts, its width is applied and the undo history is emptied. The layout
    // follows the paper, so 300000 gives a client width of 1200 here.
    EXPECT_TRUE(report->PageSetup());
    EXPECT_EQ(report->GetModel()->PapeSet.PapeSize.cx, 300000);
    EXPECT_FALSE(report->CanUndo());
    EXPECT_TRUE(report->ModifyFlag);
    EXPECT_EQ(report->GetLayout().ClientWidth, 1200);
    // The previous provider is put back so later tests do not reach this local fake.
    SetPageSetupProvider(previous);
}

// Work that runs between two bands of a load (timers, posted calls) finds the load refused to
// it: no edit, undo, redo or second load reaches a half-built design.
TEST_F(Document, NothingReentersALoad) {
    auto report = NewDesign();
    report->AddControl(report->GetDetail(), 17, TRect(), "A");
    const std::string text = ReadFile(FixturePath("full_design.txt"));
    std::vector<bool> results;
    int fired = 0;
    // The timer is tied to this object, so if it had not fired by the end of the test, its call
    // would be dropped rather than reach freed locals.
    QObject context;
    // A zero-delay timer fires only when events are processed. fired == 1 below shows the load
    // processes events partway through, and this call then tries every kind of change against it.
    QTimer::singleShot(0, &context, [&] {
        ++fired;
        EXPECT_TRUE(report->IsLoading());
        report->SelectAll();
        results.push_back(report->AddControl(report->GetDetail(), 17, TRect()) != nullptr);
        results.push_back(report->DeleteSelection());
        results.push_back(report->MoveSelection(TPoint(1, 1)));
        results.push_back(report->Undo());
        results.push_back(report->Redo());
        results.push_back(report->SetReportStruct("<ReportControl=/>"));
        results.push_back(report->ImportFromFile("x.qvx"));
        // Nor does a host command or an export read it back.
        results.push_back(report->FireSaveReport());
        results.push_back(report->FirePreview());
        results.push_back(report->ExportToFile("half.qvx"));
    });
    int saves = 0;
    report->OnSaveReport = [&](TQVReport*) { ++saves; };
    // The host's save handler is counted, so saves == 0 shows the save command, refused during the
    // load, never reached the host.
    ASSERT_TRUE(report->SetReportStruct(text));
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(saves, 0);
    EXPECT_FALSE(std::filesystem::exists("half.qvx"));
    // All ten calls are refused, each with the same single message, and no export file was
    // written.
    EXPECT_EQ(results, std::vector<bool>(10, false));
    EXPECT_EQ(Messages(), std::vector<std::string>(10, "报表正在载入，不能同时修改"));
    EXPECT_EQ(Text(*report), text);
    EXPECT_FALSE(report->IsLoading());
    // Once the load is over, it is no longer refused, so a second load of the same text succeeds.
    EXPECT_TRUE(report->SetReportStruct(text));
}

TEST_F(Document, ControlFactoryAndNames) {
    auto report = NewDesign();
    TQVOp* op = report->GetSelectOp();
    struct Case {
        int code;
        const char* text;
        const char* kind;
        const char* name;
    };
    // Codes map to control classes. Each kind numbers its own names from 1, and a label's empty
    // text is replaced by its name.
    const Case cases[] = {
        {17, "", "TQVCLabel", "Label1"},       {17, "Hi", "TQVCLabel", "Label2"},
        {1, "[f]", "TQVCEdit", "Edit1"},       {3, "[b]", "TQVCCheckBox", "CheckBox1"},
        {4, "[p]", "TQVCDBImage", "DBImage1"}, {18, "", "TQVCImage", "Image1"},
        {20, "", "TQVCLine", "Line1"},         {21, "", "TQVCRectangle", "Rectangle1"},
    };
    for (const Case& c : cases) {
        // The rectangle is given with its corners swapped. The check on bounds shows it is put in
        // order as (10, 2, 40, 7).
        TQVControl* control =
            report->AddControl(report->GetDetail(), c.code, TRect(40, 7, 10, 2), "", c.text);
        ASSERT_NE(control, nullptr) << c.code;
        EXPECT_EQ(control->ClassName(), c.kind);
        EXPECT_TRUE(control->IsClass("TQVControl"));
        EXPECT_FALSE(control->IsClass("TQVBand"));
        EXPECT_EQ(control->GetModel()->GetName(), c.name);
        EXPECT_EQ(control->GetModel()->GetBoundsRect(), TRect(10, 2, 40, 7)) << c.code;
        // Each new control becomes the whole selection.
        EXPECT_EQ(SelectionNames(*report), std::vector<std::string>{c.name});
    }
    // Finds the control by name and reads its Caption if the name starts with "Labe", otherwise
    // its Field.
    auto text = [&](const char* name) {
        for (int i = 0; i < report->Controls().Count(); ++i)
            if (report->Controls().Get(i)->GetModel()->GetName() == name)
                return report->Controls()
                    .Get(i)
                    ->GetModel()
                    ->Properties->Find(std::string(name).substr(0, 4) == "Labe" ? "Caption" : "Field")
                    ->GetAsText();
        return std::string();
    };
    EXPECT_EQ(text("Label1"), "Label1");
    EXPECT_EQ(text("Label2"), "Hi");
    EXPECT_EQ(text("Edit1"), "[f]");
    EXPECT_EQ(report->GetModel()->Controls->Count(), 8);
    // A name a band bears, or an empty rectangle: a class name, the kind's default size.
    TQVControl* taken = report->AddControl(report->GetDetail(), 17, TRect(5, 6, 5, 6), "detail1");
    EXPECT_EQ(taken->GetModel()->GetName(), "Label3");
    auto defaultOf = [&](const char* key) {
        return static_cast<TQVProperty_Int*>(taken->GetModel()->Properties->Find(key))->Default;
    };
    EXPECT_EQ(taken->GetModel()->GetBoundsRect(),
              TRect(5, 6, 5 + defaultOf("Width"), 6 + defaultOf("Height")));
    // A line takes its slant from the corners as drawn.
    auto* rising =
        static_cast<TKTLine*>(report->AddControl(report->GetDetail(), 20, TRect(40, 2, 10, 7))->GetModel());
    auto* falling =
        static_cast<TKTLine*>(report->AddControl(report->GetDetail(), 20, TRect(10, 2, 40, 7))->GetModel());
    EXPECT_EQ(rising->GetBias(), 1);
    EXPECT_EQ(falling->GetBias(), 0);
    // An unknown code creates nothing.
    ErrorChannel::clear();
    // Code 2 is not a known kind, so nothing is added and the message names the code.
    EXPECT_EQ(report->AddControl(report->GetDetail(), 2, TRect()), nullptr);
    EXPECT_EQ(Messages(), std::vector<std::string>{"没有发现匹配的控件类型：2"});
    // Names.
    EXPECT_EQ(op->UniqueName("Detail"), "Detail");
    EXPECT_EQ(op->UniqueName("Detail1"), "Detail11");
    EXPECT_EQ(op->NewName("Label"), "Label4");
    EXPECT_EQ(op->UniqueName("REPORT1"), "REPORT11");
    // NewName answers what trying each number with NameExists would.
    for (const char* base : {"Label", "label", "LINE", "Detail", "GroupHeader"}) {
        const std::string name = op->NewName(base);
        EXPECT_FALSE(op->NameExists(name, nullptr)) << base;
        const int n = std::stoi(name.substr(std::string(base).size()));
        for (int k = 1; k < n; ++k)
            EXPECT_TRUE(op->NameExists(base + std::to_string(k), nullptr)) << base << k;
    }
}

// NewName looks only at names of the base followed by a number; it must hand out what the set of
// every name folded to lower case does, whatever the names look like.
TEST_F(Document, NewNameAnswersAsTheSetOfAllNames) {
    auto report = NewDesign();
    // The names mix case, spaces, leading zeros, full-width and Cyrillic letters, a number past 32
    // bits, a minus sign and trailing letters. Any of these could mislead a scan for base plus
    // number.
    for (const char* name :
         {"label1", "LABEL2", "Label 3", "Label04", "Label0", "Ｌabel5", "lABEL6x", "Label7",
          "Label2147483648", "Label-8", "Lab9", "ЛАБЕЛ1", "лабел2", "Ｌａｂｅｌ1"})
        report->AddControl(report->GetDetail(), 17, TRect(1, 1, 5, 5), name);
    TQVOp* op = report->GetSelectOp();
    for (const char* base :
         {"Label", "label", "LABEL", "Lab", "L", "Label7", "ЛАБЕЛ", "Ｌａｂｅｌ", "Detail"}) {
        SCOPED_TRACE(base);
        const std::string name = op->NewName(base);
        // TQVNames over the whole model is the reference answer. It is compared again after the
        // name is used, so the next number agrees too.
        EXPECT_EQ(name, TQVNames(report->GetModel()).Take(base));
        report->AddControl(report->GetDetail(), 17, TRect(1, 1, 5, 5), name);
        EXPECT_EQ(op->NewName(base), TQVNames(report->GetModel()).Take(base));
    }
}

TEST_F(Document, MoveAcrossBandsAndZOrder) {
    auto report = NewDesign();
    report->SetReportHeader(true);
    TQVControl* a = report->AddControl(report->GetDetail(), 17, TRect(1, 1, 10, 5), "A");
    TQVControl* b = report->AddControl(report->GetDetail(), 17, TRect(2, 2, 10, 5), "B");
    TQVControl* c = report->AddControl(report->GetDetail(), 17, TRect(3, 3, 10, 5), "C");
    report->SelectControl(c);
    report->SelectControl(a, true);
    // ZOrder lists the controls from back to front: sending to back puts the selected at the
    // start, bringing to front puts them at the end.
    report->SendSelectionToBack();
    EXPECT_EQ(ZOrder(*report), (std::vector<std::string>{"A", "C", "B"}));
    report->BringSelectionToFront();
    EXPECT_EQ(ZOrder(*report), (std::vector<std::string>{"B", "C", "A"}));
    report->SelectControl(b);
    // B spans 2 to 5 vertically. Moved down 40 it spans 42 to 45, so the report header grows from
    // 25 to 45 to hold it.
    report->MoveSelection(TPoint(0, 40), report->GetReportHeader());
    EXPECT_EQ(b->GetBand(), report->GetReportHeader());
    EXPECT_EQ(report->GetReportHeader()->GetHeight(), 45);
    EXPECT_NE(Text(*report).find("<TQVReportHeader=<BandPropertys=<Name='ReportHeader1'/><Height='45'/>/"
                                 "><Controls=<TKTLabel=<Name='B'/>"),
              std::string::npos);
    report->Undo();
    report->Undo();
    EXPECT_EQ(b->GetBand(), report->GetDetail());
    EXPECT_EQ(report->GetReportHeader()->GetHeight(), 25);
    // Controls of two bands move, but never into one band together.
    report->Redo();
    report->SelectControl(a);
    report->SelectControl(b, true);
    // A is in the detail band and B in the header. A move into one named band is refused, while a
    // move without a band shifts each within its own band, so A's left goes from 1 to 2.
    EXPECT_FALSE(report->SelectionInOneBand());
    EXPECT_FALSE(report->MoveSelection(TPoint(1, 0), report->GetDetail()));
    EXPECT_EQ(b->GetBand(), report->GetReportHeader());
    EXPECT_TRUE(report->MoveSelection(TPoint(1, 0)));
    EXPECT_EQ(a->GetModel()->GetLeft(), 2);
    EXPECT_EQ(b->GetBand(), report->GetReportHeader());
}

// Each band reaches its own controls (z-order) and its selected ones (order of selecting)
// through an index of the lists: after adds, deletes, moves across bands, z-order changes,
// undo and redo, both are what a walk over the lists gives, and so are what the band saves
// and paints.
TEST_F(Document, BandsReachTheirOwnControlsAsAWalkFindsThem) {
    auto report = NewDesign();
    report->SetReportHeader(true);
    report->SetPageFooter(true);
    auto walk = [](TNVList<TQVControl>& list, const TQVBand* band) {
        std::vector<TQVControl*> out;
        for (int i = 0; i < list.Count(); ++i)
            if (list.Get(i)->GetBand() == band)
                out.push_back(list.Get(i));
        return out;
    };
    // A fixed seed makes the 300 random steps the same on every run, so the step printed on a
    // failure can be replayed.
    std::mt19937 random(3);
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int step = 0; step < 300; ++step) {
        TNVList<TQVBand>& bands = report->Bands();
        TNVList<TQVControl>& all = report->Controls();
        TQVBand* band = bands.Get(pick(bands.Count()));
        // With fewer than four controls, the step always adds one, so selections, moves and
        // deletes have something to work on.
        switch (all.Count() < 4 ? 0 : pick(8)) {
        case 0:
            report->AddControl(band, 17, TRect(pick(50), pick(10), 60, 15), "");
            break;
        case 1:
        case 2: // a selection, mostly within one band
            // Two picks in three add to the existing selection. Otherwise the control replaces it.
            report->SelectControl(all.Get(pick(all.Count())), pick(3) != 0);
            break;
        case 3:
            report->MoveSelection(TPoint(0, 1), band);
            break;
        case 4:
            pick(2) ? report->BringSelectionToFront() : report->SendSelectionToBack();
            break;
        case 5:
            report->DeleteSelection();
            break;
        case 6:
            report->Undo();
            break;
        default:
            report->Redo();
            break;
        }
        for (int i = 0; i < bands.Count(); ++i) {
            TQVBand* b = bands.Get(i);
            // After each step, the band's indexed controls and selection must equal a filter of
            // the full lists in the same order, and its count must match.
            ASSERT_EQ(report->ControlsOf(b), walk(report->Controls(), b)) << "step " << step;
            ASSERT_EQ(report->SelectedOf(b), walk(report->Selection(), b)) << "step " << step;
            ASSERT_EQ(b->ControlCount(), static_cast<int>(walk(report->Controls(), b).size()));
        }
    }
    // More than ten controls at the end shows the adds outran the deletes, so the checks ran on
    // full lists.
    EXPECT_GT(report->Controls().Count(), 10);
}

// A band frees the controls it took by a move as well as those made in it; bands that never
// held one free nothing of another band's.
TEST_F(Document, BandsFreeTheControlsMovedIntoThem) {
    auto report = NewDesign();
    report->SetReportStruct(
        "<ReportControl=<TQVGroup=<Field='[g]'/><GroupHeader=<BandPropertys=<Name='GH'/>/>/>"
        "<GroupFooter=<BandPropertys=<Name='GF'/>/>/>/><TQVDetail=/>/>");
    TQVGroup* group = report->Groups().Get(0);
    report->AddControl(report->GetDetail(), 17, TRect(1, 1, 10, 5), "A");
    TQVControl* b = report->AddControl(report->GetDetail(), 17, TRect(2, 2, 10, 5), "B");
    report->SelectControl(b);
    // B is moved from the detail band into the group header, so only the header took it, and only
    // by a move.
    ASSERT_TRUE(report->MoveSelection(TPoint(0, 0), group->GetHeader()));
    // Hiding the footer, which never held a control, leaves both A and B alive.
    group->SetFooterVisible(false);
    EXPECT_EQ(ZOrder(*report), (std::vector<std::string>{"A", "B"}));
    // Hiding the header frees B, which it took by the move, and the model drops it too.
    group->SetHeaderVisible(false);
    EXPECT_EQ(ZOrder(*report), (std::vector<std::string>{"A"}));
    EXPECT_EQ(report->GetModel()->Controls->Count(), 1);
}

// Records every destroyed report in the shared list and forgets its report if it was that one.
struct FakeWindow : TQVToolWindow {
    TQVReport* report = nullptr;
    bool visible = false;
    int fills = 0;
    std::vector<TQVReport*>* dead;
    void Show() override { visible = true; }
    void Hide() override { visible = false; }
    bool IsVisible() const override { return visible; }
    void SetReport(TQVReport* r) override {
        report = r;
        ++fills;
    }
    TQVReport* GetReport() const override { return report; }
    void ReportDestroyed(TQVReport* r) override {
        dead->push_back(r);
        if (report == r)
            report = nullptr;
    }
};

TEST_F(Document, ToolWindowsAreSharedAndToldWhenADocumentDies) {
    std::vector<TQVReport*> dead;
    for (int kind = 0; kind < 3; ++kind)
        TQVToolWindows::SetFactory(static_cast<TQVToolWindow::Kind>(kind), [&] {
            auto w = std::make_unique<FakeWindow>();
            w->dead = &dead;
            return w;
        });
    auto first = NewDesign();
    auto second = NewDesign();
    first->ShowPropertyWindow();
    auto* window = static_cast<FakeWindow*>(TQVToolWindows::Find(TQVToolWindow::PropertyWindow));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->report, first.get());
    // One property window serves both documents: showing it for the second reuses the same window
    // and fills it with that document.
    second->ShowPropertyWindow();
    EXPECT_EQ(TQVToolWindows::Find(TQVToolWindow::PropertyWindow), window);
    EXPECT_EQ(window->report, second.get());
    const int fills = window->fills;
    // Only the document the window shows refills it when its view is updated.
    first->UpdateView(); // not the shown document: no refill
    EXPECT_EQ(window->fills, fills);
    second->UpdateView();
    EXPECT_EQ(window->fills, fills + 1);
    EXPECT_EQ(TQVToolWindows::Find(TQVToolWindow::FieldList), nullptr);
    TQVReport* gone = second.get();
    // Destroying the shown document tells the window, which clears its report.
    second.reset();
    EXPECT_EQ(dead, std::vector<TQVReport*>{gone});
    EXPECT_EQ(window->report, nullptr);
    // The windows are reset and the factories cleared, because the fakes point at this test's
    // local list.
    TQVToolWindows::Reset();
    for (int kind = 0; kind < 3; ++kind)
        TQVToolWindows::SetFactory(static_cast<TQVToolWindow::Kind>(kind), {});
}

// Records band creation and destruction, and only the looks change that makes a band current.
struct FakeView : TQVReportView {
    std::vector<std::string> events;
    TQVLayout layout;
    void BandCreated(TQVBand* band) override { events.push_back("+" + band->ClassName()); }
    void BandDestroying(TQVBand* band) override { events.push_back("-" + band->ClassName()); }
    void LayoutChanged(const TQVLayout& l) override { layout = l; }
    void BandLookChanged(TQVBand* band, bool current) override {
        if (current)
            events.push_back("current " + band->ClassName());
    }
};

TEST_F(Document, ViewSeesBandsLayoutAndCurrentBand) {
    auto report = NewDesign();
    FakeView view;
    // The view is set after the detail band exists, yet "+TQVDetail" comes first, so setting a
    // view reports the bands already there.
    report->SetView(&view);
    report->SetPageHeader(true);
    report->Relayout();
    report->GetDetail()->Select(true);
    report->SetPageHeader(false);
    report->Relayout();
    ASSERT_GE(view.events.size(), 4u);
    EXPECT_EQ(view.events[0], "+TQVDetail");
    EXPECT_EQ(view.events[1], "+TQVPageHeader");
    EXPECT_EQ(view.events[2], "current TQVDetail");
    EXPECT_EQ(view.events.back(), "-TQVPageHeader");
    // After the page header is removed, the layout holds the detail band only.
    ASSERT_EQ(view.layout.Bands.size(), 1u);
    EXPECT_EQ(view.layout.Bands[0].Band, report->GetDetail());
    // Freeing the current band makes the report current.
    report->SetDetail(false);
    EXPECT_TRUE(report->IsReportCurrent());
    // Locals are destroyed in reverse order, so the view would go before the report. Clearing it
    // here leaves the report holding no view.
    report->SetView(nullptr);
}

} // namespace
