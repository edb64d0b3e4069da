// The run-time answers of expressions, the host events and the formatting run's stops.
#include "print/tests/engine/PrintFixture.h"

#include "print/KTPrintControl.h"
#include "print/QVControl.h"
#include "print/QVControlTable.h"
#include "print/QVGroup.h"
#include "print/QVPaper.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>

using namespace qvtest;

namespace {

// The dumped text of the first control named name on a page (1-based).
std::string TextOn(TQVReport& report, int page, const std::string& name) {
    for (const TQVDumpPage& p : QVDumpPages(report))
        if (p.Number == page)
            for (const TQVDumpControl& c : p.Controls)
                if (c.Name == name)
                    return c.Text;
    return "<none>";
}

// The print control made for a report control in the given row (position).
TKTPrintControl* MadeFor(TQVReport& report, const std::string& name, int row) {
    for (int b = 0; b < report.Bands.Count(); ++b) {
        for (TQVControl* control : report.Bands[b]->OwnControls()) {
            if (control->Model->GetName() != name)
                continue;
            for (int k = 0; k < control->PrintControls.Count(); ++k)
                if (control->PrintControls[k]->BandData()->Row == row)
                    return control->PrintControls[k];
        }
    }
    return nullptr;
}

} // namespace

TEST(PrintRunTime, PageAndPagesOnEveryPageWhicheverIsPaintedFirst) {
    // An auto-sized field is computed while its band is made: Pages is not known then, so it
    // is left for painting like the fields without AutoSize.
    Engine e(Report(Band("TQVPageFooter", Height(8),
                         Edit("PF", 0, 0, 40, 5, "Page & \"/\" & Pages", "<AutoSize='true'/>")) +
                        Band("TQVDetail", Height(30), Edit("E", 0, 0, 30, 5, "[n]")),
                    kSmall),
             Numbers(7));
    ASSERT_TRUE(e.report.Format());
    ASSERT_EQ(e.report.GetPageCount(), 3);
    EXPECT_TRUE(MadeFor(e.report, "PF", 0)->State().Contains(psDeferred));
    for (int page : {3, 1, 2})
        EXPECT_EQ(TextOn(e.report, page, "PF"), std::to_string(page) + "/3");
    // Painting a page does the same, and leaves no page pointed at by accident.
    e.report.ResolvePage(1);
    EXPECT_EQ(TextOn(e.report, 2, "PF"), "2/3");
    EXPECT_EQ(Errors(), "");
}

TEST(PrintRunTime, RowCountersRestartPerGroupOrCountTheWholeReport) {
    Table t{{"g", "n"}, {ftString, ftInteger}, {}};
    for (int i = 0; i < 5; ++i)
        t.rows.push_back({Variant(i < 3 ? "A" : "B"), Variant(i)});
    Engine e(
        Report(
            Group("<Field='[g]'/>", GroupBand("GroupHeader", Height(5), Edit("G", 0, 0, 30, 5, "[g]")), "") +
                Band("TQVDetail", Height(5),
                     Edit("C", 0, 0, 60, 5,
                          "IndexNum() & \",\" & IndexNum(0) & \",\" & Index(100) & \",\" & GroupIndex()")),
            Paper(100, 200, 10)),
        t);
    ASSERT_TRUE(e.report.Format());
    std::vector<std::string> counters;
    const std::vector<TQVDumpPage> pages = QVDumpPages(e.report);
    for (const TQVDumpControl& c : pages[0].Controls)
        if (c.Name == "C")
            counters.push_back(c.Text);
    EXPECT_EQ(counters,
              (std::vector<std::string>{"1,0,100,1", "2,1,101,1", "3,2,102,1", "1,0,103,2", "2,1,104,2"}));
}

TEST(PrintRunTime, CounterSyntaxErrorsShowInTheField) {
    Engine e(Report(Band("TQVDetail", Height(5),
                         Edit("A", 0, 0, 60, 5, "IndexNum") + Edit("B", 0, 0, 60, 5, "IndexNum(1")),
                    kSmall),
             Numbers(1));
    ASSERT_TRUE(e.report.Format());
    EXPECT_EQ(TextOn(e.report, 1, "A"), "缺少 ( ");
    EXPECT_EQ(TextOn(e.report, 1, "B"), "缺少 ) ");
}

TEST(PrintRunTime, ControlReferencesWaitForTheirControlAndDetectCycles) {
    // B (auto-sized, so computed while the band is made) reads A, which is made after it:
    // pending during formatting, the right text once painted. C and D read each other.
    Engine e(Report(Band("TQVDetail", Height(20),
                         Edit("B", 0, 0, 40, 5, "A.Text & \"!\"", "<AutoSize='true'/>") +
                             Edit("A", 0, 5, 40, 5, "[s]") + Edit("C", 0, 10, 40, 5, "D.Text") +
                             Edit("D", 0, 15, 40, 5, "C.Text") + Edit("T", 50, 0, 40, 5, "A.Top")),
                    kSmall),
             Numbers(2));
    ASSERT_TRUE(e.report.Format());
    EXPECT_TRUE(MadeFor(e.report, "B", 1)->State().Contains(psDeferred));
    EXPECT_EQ(MadeFor(e.report, "B", 1)->Height, 5) << "an unknown value keeps its box";
    EXPECT_EQ(TextOn(e.report, 1, "B"), "r1!");
    EXPECT_NE(TextOn(e.report, 1, "C").find("形成了计算环，无法进行下去"), std::string::npos);
    // A stored property reads the placed print control: its page position in mm.
    EXPECT_EQ(TextOn(e.report, 1, "T"), "15");
    EXPECT_EQ(MadeFor(e.report, "B", 1)->BandData()->Row, 1);
}

TEST(PrintRunTime, ParametersAreAskedOnceByExactName) {
    Engine e(
        Report(Band("TQVDetail", Height(5),
                    Edit("A", 0, 0, 60, 5, "Customer & \"-\" & Customer") + Edit("B", 0, 0, 60, 5, "Region")),
               kSmall),
        Numbers(3));
    std::vector<std::string> asked;
    e.report.OnGetParaValue = [&](_QVPara* para) {
        asked.push_back(para->Name);
        if (para->Name == "Region")
            para->Value = Variant("north");
    };
    ASSERT_TRUE(e.report.Format());
    EXPECT_EQ(TextOn(e.report, 1, "B"), "north");
    EXPECT_EQ(TextOn(e.report, 1, "A"), "未知参数\"Customer\"");
    EXPECT_EQ(asked, (std::vector<std::string>{"Customer", "Region"}));
}

namespace {

// A host that logs every event and can stop at one of them.
struct Host {
    std::vector<std::string> log;
    std::string stopAt; // an entry of the log whose event answers false
    void Bind(TQVReport& r) {
        auto answer = [this](std::string entry) {
            log.push_back(entry);
            return entry != stopAt;
        };
        r.OnBeginFormat = [answer](int max) { return answer("begin " + std::to_string(max)); };
        r.OnFormating = [answer](int at) { return answer("at " + std::to_string(at)); };
        r.OnEndFormat = [this] { log.push_back("end"); };
    }
    std::string Log() const {
        std::string out;
        for (const std::string& s : log)
            out += s + ";";
        return out;
    }
};

} // namespace

TEST(PrintRunTime, EventsReportTheLoadThenTheLayoutAndAStopEndsTheRun) {
    const std::string text = Report(Band("TQVDetail", Height(10), Edit("E", 0, 0, 30, 5, "[n]")), kSmall);
    {
        Engine e(text, Numbers(3));
        Host host;
        host.Bind(e.report);
        EXPECT_TRUE(e.report.Format());
        EXPECT_EQ(host.Log(), "begin 3;at 0;at 1;at 2;end;begin 3;at 0;at 1;at 2;end;");
        // A second run fires nothing and keeps the pages.
        EXPECT_TRUE(e.report.Format());
        EXPECT_EQ(host.log.size(), 10u);
    }
    {
        // The third layout event answers stop: three rows stay on the page, the end still
        // comes, and every later run fails at once without asking the host for rows again.
        Engine e(text, Numbers(5));
        Host host;
        host.stopAt = "at 2";
        int asked = 0;
        auto load = e.report.OnGetRecordSet;
        e.report.OnGetRecordSet = [&](TQVReport* r) {
            ++asked;
            load(r);
        };
        host.Bind(e.report);
        bool first = true;
        e.report.OnFormating = [&](int at) {
            // Only the layout's events count: the load's positions come first.
            if (e.report.Model->State.Contains(rsFormatting) && at == 2 && first) {
                first = false;
                host.log.push_back("stop");
                return false;
            }
            host.log.push_back("at " + std::to_string(at));
            return true;
        };
        EXPECT_FALSE(e.report.Format());
        EXPECT_EQ(host.Log(), "begin 5;at 0;at 1;at 2;at 3;at 4;end;begin 5;at 0;at 1;stop;end;");
        EXPECT_EQ(e.report.GetPageCount(), 1);
        EXPECT_EQ(e.report.PaperList[0]->PrintControls.Count(), 3);
        EXPECT_TRUE(e.report.Cancelled());
        EXPECT_FALSE(e.report.Format());
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(host.log.size(), 12u);
        EXPECT_EQ(e.report.GetPageCount(), 1);
    }
    {
        // A stop while the rows are copied: no layout at all, and no second end.
        Engine e(text, Numbers(5));
        Host host;
        host.stopAt = "at 1";
        host.Bind(e.report);
        EXPECT_FALSE(e.report.Format());
        EXPECT_EQ(host.Log(), "begin 5;at 0;at 1;end;");
        EXPECT_EQ(e.report.GetPageCount(), 0);
    }
}

// Rows that fail part way: the second row's value throws, or the source refuses a row with a
// message (a limit), as a database's load can.
class FailingSource : public TableSource {
public:
    FailingSource(const Table& t, bool throws) : TableSource(t), throws_(throws) {}
    bool Value(int i, Variant& out) override {
        if (throws_ && read_ == 1)
            throw std::runtime_error("第二行读不出来");
        return TableSource::Value(i, out);
    }
    bool Next() override {
        ++read_;
        TableSource::Next();
        return throws_ || read_ < 2;
    }
    std::string LastError() const override { return "数据源的记录超过了上限"; }

private:
    bool throws_;
    int read_ = 0;
};

TEST(PrintRunTime, ALoadThatFailsEndsItsEventsAndMakesNoPage) {
    const std::string text = Report(Band("TQVDetail", Height(10), Edit("E", 0, 0, 30, 5, "[n]")), kSmall);
    for (const bool throws : {true, false}) {
        SCOPED_TRACE(throws);
        Engine e(text, Numbers(3));
        e.report.OnGetRecordSet = [&](TQVReport* r) {
            FailingSource source(e.table, throws);
            r->RecordSet()->LoadFromRowSource(&source);
        };
        Host host;
        host.Bind(e.report);
        EXPECT_FALSE(e.report.Format());
        EXPECT_EQ(e.report.GetPageCount(), 0);
        EXPECT_NE(Errors().find(throws ? "第二行读不出来" : "数据源的记录超过了上限"), std::string::npos);
        // The load's end was told once, and the report is not left loading.
        EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "end"), 1) << host.Log();
        EXPECT_FALSE(e.report.Model->State.Contains(rsLoadingRecords));
    }
}

TEST(PrintRunTime, BandsThatCannotBePlacedOnAFreshPageEnd) {
    // Each of these once made pages without end; the page cap would stop such a run with an
    // error, so a clean run with every row placed shows the loop is gone.
    struct LoopCase {
        const char* what;
        std::string text;
        int pages;
    };
    const LoopCase cases[] = {
        // A repeated detail header that forces a new page after itself.
        {"repeat with break",
         Report(
             Band("TQVDetailHeader", Height(10) + "<ForceNewPage='2'/>", Label("DH", 0, 0, 30, 5, "head")) +
                 Band("TQVDetail", Height(30), Edit("E", 0, 0, 30, 5, "[n]")),
             kSmall),
         2},
        // A repeated detail header taller than the page.
        {"tall repeat",
         Report(Band("TQVDetailHeader", Height(90), Label("DH", 0, 0, 30, 85, "head")) +
                    Band("TQVDetail", Height(30), Edit("E", 0, 0, 30, 5, "[n]")),
                kSmall),
         4},
        // A chain of overlapping controls taller than the page, listed bottom first, so that
        // one pass over the list sees only part of it.
        {"overlapping chain",
         Report(Band("TQVDetail", Height(120),
                     Edit("C", 0, 70, 20, 50, "[n]") + Edit("B", 0, 30, 20, 50, "[n]") +
                         Edit("A", 0, 0, 20, 40, "[n]")),
                kSmall),
         3},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.what);
        Engine e(c.text, Numbers(3));
        e.report.PageLimit = 40;
        EXPECT_TRUE(e.report.Format());
        EXPECT_EQ(Errors(), "");
        EXPECT_EQ(e.report.GetPageCount(), c.pages);
        // Every row is on the pages.
        int rows = 0;
        for (const TQVDumpPage& p : QVDumpPages(e.report))
            for (const TQVDumpControl& d : p.Controls)
                rows += d.Name == "E" || d.Name == "A";
        EXPECT_EQ(rows, 3);
    }
}

TEST(PrintRunTime, PageCapStopsARunWithAnError) {
    Engine e(
        Report(Band("TQVDetail", Height(30) + "<ForceNewPage='1'/>", Edit("E", 0, 0, 30, 5, "[n]")), kSmall),
        Numbers(10));
    e.report.PageLimit = 4;
    EXPECT_FALSE(e.report.Format());
    EXPECT_EQ(e.report.GetPageCount(), 4);
    EXPECT_NE(Errors().find("超过了4页"), std::string::npos);
}

TEST(PrintRunTime, FillerRowsNeedAPrintableDetailBand) {
    // An invisible detail band prints no rows, and no filler rows of its labels either.
    const std::string hidden = Band("TQVDetail", Height(20) + "<Visible='false'/><FillBlankRows='true'/>",
                                    Label("L", 0, 0, 10, 5, "No.") + Edit("E", 10, 0, 30, 5, "[n]"));
    Engine e(Report(Band("TQVReportHeader", Height(10), Label("RH", 0, 0, 20, 5, "title")) + hidden, kSmall),
             Numbers(2));
    EXPECT_EQ(e.Dump(), "page 1\n  Text RH 10,10,30,15 \"title\"\n");
    // A detail band of no height fills nothing.
    Engine flat(
        Report(Band("TQVReportHeader", Height(10), Label("RH", 0, 0, 20, 5, "title")) +
                   Band("TQVDetail", Height(0) + "<FillBlankRows='true'/>", Label("L", 0, 0, 10, 5, "No.")),
               kSmall),
        Numbers(2));
    EXPECT_EQ(flat.Dump(), "page 1\n  Text RH 10,10,30,15 \"title\"\n");
}

TEST(PrintRunTime, FieldFormattingOfTheValue) {
    struct Row {
        const char* extra;
        const char* value;
        const char* printed;
    };
    const Row rows[] = {
        {"<CharCase='1'/>", "abc  ", "ABC"},
        {"<CharCase='2'/>", "ABC", "abc"},
        {"<PasswordChar='*'/>", "secret", "******"},
        {"<PasswordChar='#!'/>", "中文ab", "####"},
    };
    for (const Row& r : rows) {
        Engine e(Report(Band("TQVDetail", Height(5), Edit("E", 0, 0, 40, 5, "[s]", r.extra)), kSmall),
                 Table{{"s"}, {ftString}, {{Variant(r.value)}}});
        ASSERT_TRUE(e.report.Format());
        EXPECT_EQ(TextOn(e.report, 1, "E"), r.printed) << r.extra;
    }
}

TEST(PrintRunTime, FindingTheControlOfARowAnswersAsTheWalkDoes) {
    Engine e(Report(Band("TQVDetail", Height(5), Label("L", 0, 0, 10, 5, "x")), kSmall));
    TQVControl* control = e.report.Detail->OwnControls()[0];
    TQVBand* band = control->Band;
    // Rows as bands make them: mostly in order, a step back, filler rows at the end.
    const int rows[] = {0, 1, 1, 3, 2, 5, 5, 7, -2, -2};
    std::vector<std::unique_ptr<TKTPrintControl>> made;
    auto make = [&](int row) {
        ASSERT_TRUE(band->NewBandData());
        band->CurrentBandData->Row = row;
        made.emplace_back(control->CreatePrintControl());
    };
    auto same = [&](const char* when) {
        for (int row = -3; row <= 8; ++row)
            EXPECT_EQ(control->FindForRow(row), QVScanForRow(control->PrintControls, row))
                << when << " row " << row;
    };
    for (int row : rows) {
        make(row);
        same("growing");
    }
    control->Forget(made[4].get()); // the step back
    same("after taking the step back out");
    control->Forget(made[1].get());
    same("after taking one from the sorted part");
    make(4);
    same("after adding again");
    for (auto& pc : made)
        control->Forget(pc.get());
}

TEST(PrintRunTime, BandInstanceRecordsKeepTheirPlaceAndNumber) {
    // Across the small first chunks and into the fixed ones: each number names its own record,
    // which does not move while more are made.
    TQVBandDataStore store;
    std::vector<_KTBandData*> at;
    for (uint32_t n = 1; n <= 20000; ++n) {
        ASSERT_EQ(store.Add(), n);
        at.push_back(store.At(n));
        at.back()->Row = int(n);
    }
    EXPECT_EQ(store.At(0), nullptr);
    for (uint32_t n = 1; n <= 20000; ++n) {
        ASSERT_EQ(store.At(n), at[n - 1]) << n;
        ASSERT_EQ(store.At(n)->Row, int(n)) << n;
    }
    // A print control names its instance by number and keeps its state beside it.
    Engine e(Report(Band("TQVDetail", Height(5), Edit("E", 0, 0, 40, 5, "[s]")), kSmall),
             Table{{"s"}, {ftString}, {{Variant("a")}, {Variant("b")}, {Variant("c")}}});
    ASSERT_TRUE(e.report.Format());
    TQVControl* control = e.report.Detail->OwnControls()[0];
    ASSERT_EQ(control->PrintControls.Count(), 3);
    for (int row = 0; row < 3; ++row) {
        TKTPrintControl* pc = control->FindForRow(row);
        ASSERT_NE(pc, nullptr);
        EXPECT_EQ(pc->BandData()->Row, row);
        EXPECT_TRUE(pc->InState(psDeferred));
        pc->State().Include(psError);
        EXPECT_EQ(pc->BandData()->Row, row);
        pc->State().Exclude(psError);
        EXPECT_TRUE(pc->InState(psDeferred));
        EXPECT_FALSE(pc->InState(psError));
    }
    // A record names its group run by number among its band's group's: each detail row and
    // each group header finds the run that holds its row, in the order the runs came.
    Table keyed{{"k"}, {ftInteger}, {}};
    for (int k : {1, 1, 2, 3, 3, 3})
        keyed.rows.push_back({Variant(k)});
    Engine g(Report(Band("TQVDetail", Height(5), Edit("E", 0, 0, 40, 5, "[k]")) +
                        Group("<Field='[k]'/>",
                              GroupBand("GroupHeader", Height(5), Edit("H", 0, 0, 40, 5, "[k]")), ""),
                    kSmall),
             keyed);
    ASSERT_TRUE(g.report.Format()) << Errors();
    const int firstRows[] = {0, 0, 2, 3, 3, 3}, lastRows[] = {1, 1, 2, 5, 5, 5};
    for (TQVBand* band :
         {static_cast<TQVBand*>(g.report.Detail), static_cast<TQVBand*>(g.report.Groups[0]->Header)}) {
        TQVControl* each = band->OwnControls()[0];
        for (int i = 0; i < each->PrintControls.Count(); ++i) {
            const _KTBandData* data = each->PrintControls[i]->BandData();
            const _KTGroupData* run = band->GroupDataOf(data);
            ASSERT_NE(run, nullptr) << band->ClassName() << " " << i;
            const size_t row = size_t(data->Row);
            EXPECT_EQ(run->FirstRow, firstRows[row]) << band->ClassName() << " " << i;
            EXPECT_EQ(run->LastRow, lastRows[row]) << band->ClassName() << " " << i;
            EXPECT_EQ(run->Ordinal, row < 2 ? 0 : row < 3 ? 1 : 2);
        }
    }
    EXPECT_EQ(g.report.Detail->GroupDataOf(nullptr), nullptr);
}

TEST(PrintRunTime, PrintControlsNameTheirControlByNumberWhileItLives) {
    // The table alone, across its chunks, in rounds that take numbers and give a shuffled half
    // back (some twice): each live number names its control, a number given back names nothing
    // until it is taken again, and no number is held twice. Which freed number comes first is
    // the table's business.
    auto fake = [](uintptr_t n) { return reinterpret_cast<TQVControl*>(n * 64); };
    std::map<uint32_t, TQVControl*> live;
    std::set<uint32_t> given, freed;
    int takenAgain = 0;
    std::mt19937 random(44);
    uintptr_t next = 1;
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 2000; ++i, ++next) {
            const uint32_t n = TQVControlTable::Add(fake(next));
            ASSERT_NE(n, 0u);
            ASSERT_TRUE(live.emplace(n, fake(next)).second) << "number " << n << " held twice";
            takenAgain += !given.insert(n).second;
            freed.erase(n);
        }
        std::vector<uint32_t> back;
        for (const auto& entry : live)
            back.push_back(entry.first);
        std::shuffle(back.begin(), back.end(), random);
        back.resize(back.size() / 2);
        for (size_t i = 0; i < back.size(); ++i) {
            TQVControlTable::Remove(back[i]);
            if (i % 7 == 0)
                TQVControlTable::Remove(back[i]); // twice: still given back once
            live.erase(back[i]);
            freed.insert(back[i]);
        }
        for (const auto& [n, control] : live)
            ASSERT_EQ(TQVControlTable::At(n), control) << n;
        for (uint32_t n : freed)
            ASSERT_EQ(TQVControlTable::At(n), nullptr) << n;
    }
    EXPECT_GT(takenAgain, 0);
    EXPECT_EQ(TQVControlTable::At(0), nullptr);
    for (const auto& entry : live)
        TQVControlTable::Remove(entry.first);

    // Reports loaded and formatted, reloaded and dropped in turn, so that their controls' numbers
    // are given back and taken again: every print control of every report still loaded names
    // the control that made it.
    const std::string text = Report(Band("TQVReportHeader", Height(10), Label("RH", 0, 0, 20, 5, "title")) +
                                        Band("TQVDetail", Height(5),
                                             Edit("A", 0, 0, 30, 5, "[s]") + Edit("B", 32, 0, 30, 5, "[s]") +
                                                 Label("C", 64, 0, 20, 5, "x")),
                                    kSmall);
    Table rows{{"s"}, {ftString}, {}};
    for (int i = 0; i < 40; ++i)
        rows.rows.push_back({Variant(std::to_string(i))});
    std::deque<std::unique_ptr<Engine>> loaded;
    int checked = 0;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        if (round % 3 == 2) {
            loaded.front()->report.LoadStructText(text);
            ASSERT_TRUE(loaded.front()->report.Format()) << Errors();
        }
        loaded.push_back(std::make_unique<Engine>(text, rows));
        ASSERT_TRUE(loaded.back()->report.Format()) << Errors();
        if (loaded.size() > 2)
            loaded.pop_front();
        for (const auto& e : loaded)
            for (int b = 0; b < e->report.Bands.Count(); ++b)
                for (TQVControl* control : e->report.Bands.Get(b)->OwnControls()) {
                    ASSERT_EQ(TQVControlTable::At(control->Number), control);
                    ASSERT_GT(control->PrintControls.Count(), 0) << control->Model->GetName();
                    for (int i = 0; i < control->PrintControls.Count(); ++i, ++checked)
                        ASSERT_EQ(control->PrintControls[i]->Source(), control) << control->Model->GetName();
                }
    }
    EXPECT_GT(checked, 8 * 80);

    // Print controls of every kind, made one after another from the pool: each is aligned for
    // its kind (a picture's after a field's 28 bytes too) and names its control.
    Engine e(Report(Band("TQVDetail", Height(5), Edit("E", 0, 0, 40, 5, "[s]")), kSmall),
             Table{{"s"}, {ftString}, {{Variant("a")}}});
    ASSERT_TRUE(e.report.Format());
    TQVControl* control = e.report.Detail->OwnControls()[0];
    EXPECT_EQ(TQVControlTable::At(control->Number), control);
    std::vector<std::unique_ptr<TKTPrintControl>> made;
    for (int i = 0; i < 3; ++i) {
        made.emplace_back(new TKTPrintDBText(control));
        made.emplace_back(new TKTPrintDBImage(control));
        made.emplace_back(new TKTPrintCheckBox(control));
        made.emplace_back(new TKTPrintBandRectangle(clRed));
    }
    for (const auto& pc : made) {
        const auto at = reinterpret_cast<uintptr_t>(pc.get());
        QVWithPrintKind(pc.get(), [&](auto* kind) {
            using Kind = std::remove_pointer_t<decltype(kind)>;
            EXPECT_EQ(at % alignof(Kind), 0u) << pc->DumpKind();
        });
        EXPECT_EQ(pc->Source(), pc->Kind() == pkBandRectangle ? nullptr : control) << pc->DumpKind();
    }
}

TEST(PrintRunTime, ControlListsKeepEveryPrintControlInOrder) {
    // The list names its entries by distance from their run's first; it never reads them, so
    // addresses stand in for print controls: near ones, ones far off in either direction (kept
    // aside), one not on a 4-byte step, across runs, taken out again from the front, the
    // middle, a run's edge and the end, and put in there. Every answer is the plain vector's.
    auto at = [](uintptr_t address) { return reinterpret_cast<TKTPrintControl*>(address); };
    const uintptr_t base = uintptr_t(1) << 40;
    std::vector<TKTPrintControl*> plain;
    for (int i = 0; i < 3000; ++i) {
        uintptr_t address = base + uintptr_t(i) * 32;
        if (i % 97 == 5)
            address = base + (uintptr_t(1) << 36) + uintptr_t(i) * 8; // 64 GB on: too far
        if (i % 89 == 7)
            address = base - (uintptr_t(1) << 35) - uintptr_t(i) * 8; // 32 GB back
        if (i == 1500)
            address = base + 6;
        plain.push_back(at(address));
    }
    TQVPrintRefList list;
    for (TKTPrintControl* pc : plain)
        list.Add(pc);
    auto same = [&] {
        ASSERT_EQ(list.Count(), int(plain.size()));
        for (size_t i = 0; i < plain.size(); ++i)
            ASSERT_EQ(list[int(i)], plain[i]) << i;
    };
    same();
    const size_t last = SIZE_MAX;
    for (size_t index : {size_t(0), size_t(1023), size_t(1500), size_t(700), last, size_t(5)}) {
        if (index == last)
            index = plain.size() - 1;
        TKTPrintControl* pc = plain[index];
        plain.erase(plain.begin() + std::ptrdiff_t(index));
        EXPECT_EQ(list.Remove(pc), int(index));
        same();
    }
    EXPECT_EQ(list.Remove(at(base + 2)), -1);
    // Inserted at the front, a run's edge, the middle and the end, near and far.
    for (size_t index : {size_t(0), size_t(1024), size_t(1777), plain.size() - 1, plain.size() + 1}) {
        const uintptr_t address = index % 2 ? base + (uintptr_t(1) << 37) : base + 64 + index * 8;
        plain.insert(plain.begin() + std::ptrdiff_t(index), at(address));
        list.Insert(int(index), at(address));
        same();
    }
    list.Add(at(base + 8));
    plain.push_back(at(base + 8));
    list.Compact();
    same();
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    list.Add(at(base));
    EXPECT_EQ(list[0], at(base));
}
