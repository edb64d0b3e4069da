// Undo and redo: every record kind back and forth, a long seeded run of mixed actions, who owns
// a control that left the document, and the history cleared before anything it points at goes.
#include "DesignerTestUtil.h"

#include <algorithm>
#include <functional>
#include <malloc.h>
#include <random>
#include <set>

using namespace qvtest;

namespace {

class Undo : public DesignerTest {};

// Label "A", edit "B", line "C" in the detail band, rectangle "D" in the page header.
std::unique_ptr<TQVReport> FourControls() {
    auto report = NewDesign();
    report->SetPageHeader(true);
    report->AddControl(report->GetDetail(), 17, TRect(1, 1, 20, 6), "A");
    report->AddControl(report->GetDetail(), 1, TRect(5, 8, 30, 13), "B", "[f]");
    report->AddControl(report->GetDetail(), 20, TRect(2, 2, 40, 20), "C");
    report->AddControl(report->GetPageHeader(), 21, TRect(0, 0, 10, 10), "D");
    report->GetRedoUndo()->Clear();
    return report;
}

TQVControl* Named(TQVReport& report, const std::string& name) {
    for (int i = 0; i < report.Controls().Count(); ++i)
        if (report.Controls().Get(i)->GetModel()->GetName() == name)
            return report.Controls().Get(i);
    return nullptr;
}

// As a click does: the first control's band becomes current, then the controls are selected.
void Select(TQVReport& report, std::initializer_list<const char*> names) {
    if (names.size() > 0)
        report.SetCurrentBand(Named(report, *names.begin())->GetBand());
    report.ClearSelection();
    for (const char* name : names)
        report.SelectControl(Named(report, name), true);
}

struct State {
    std::string text;
    std::vector<std::string> selection, zorder;
    bool operator==(const State&) const = default;
};

State Capture(TQVReport& report) {
    return {Text(report), SelectionNames(report), ZOrder(report)};
}

struct KindCase {
    const char* kind;
    std::function<void(TQVReport&)> act;
};

TEST_F(Undo, EveryRecordKindGoesBackAndForthThreeTimes) {
    const KindCase cases[] = {
        {"add", [](TQVReport& r) { r.AddControl(r.GetDetail(), 18, TRect(3, 3, 9, 9)); }},
        {"delete",
         [](TQVReport& r) {
             Select(r, {"B", "A"});
             r.DeleteSelection();
         }},
        {"band height", [](TQVReport& r) { r.SetBandHeight(r.GetDetail(), 60); }},
        {"z-order to front",
         [](TQVReport& r) {
             Select(r, {"A", "B"});
             r.BringSelectionToFront();
         }},
        {"z-order to back",
         [](TQVReport& r) {
             Select(r, {"C", "B"});
             r.SendSelectionToBack();
         }},
        {"position",
         [](TQVReport& r) {
             Select(r, {"A", "D"});
             r.ResizeSelection(9, TPoint(4, 2));
         }},
        {"position and band",
         [](TQVReport& r) {
             Select(r, {"B", "C"});
             r.MoveSelection(TPoint(1, -2), r.GetPageHeader());
         }},
        {"one property",
         [](TQVReport& r) {
             Select(r, {"A", "B", "D"});
             r.SetProperty("Color", "$000000FF");
         }},
    };
    for (const KindCase& c : cases) {
        auto report = FourControls();
        Select(*report, {"C"});
        const State before = Capture(*report);
        c.act(*report);
        const State after = Capture(*report);
        ASSERT_NE(before.text, after.text) << c.kind;
        ASSERT_TRUE(report->CanUndo()) << c.kind;
        State undone, redone;
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(report->Undo()) << c.kind;
            const State u = Capture(*report);
            EXPECT_EQ(u.text, before.text) << c.kind << " round " << round;
            EXPECT_EQ(u.zorder, before.zorder) << c.kind << " round " << round;
            if (round == 0)
                undone = u;
            EXPECT_EQ(u, undone) << c.kind << " round " << round;
            ASSERT_TRUE(report->Redo()) << c.kind;
            const State r = Capture(*report);
            EXPECT_EQ(r.text, after.text) << c.kind << " round " << round;
            EXPECT_EQ(r.zorder, after.zorder) << c.kind << " round " << round;
            if (round == 0)
                redone = r;
            EXPECT_EQ(r, redone) << c.kind << " round " << round;
        }
        EXPECT_TRUE(Messages().empty()) << c.kind;
    }
}

TEST_F(Undo, SelectionAfterUndoAndRedo) {
    auto report = FourControls();
    // A delete undone comes back selected, in place; redone it is gone again.
    Select(*report, {"B"});
    report->DeleteSelection();
    EXPECT_EQ(ZOrder(*report), (std::vector<std::string>{"A", "C", "D"}));
    report->Undo();
    EXPECT_EQ(ZOrder(*report), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(SelectionNames(*report), (std::vector<std::string>{"B"}));
    // An add undone leaves the other selected controls selected.
    report->AddControl(report->GetDetail(), 17, TRect(), "N");
    report->SelectControl(Named(*report, "A"), true);
    report->GetRedoUndo()->Undo();
    EXPECT_EQ(SelectionNames(*report), (std::vector<std::string>{"A"}));
    report->Redo();
    EXPECT_EQ(SelectionNames(*report), (std::vector<std::string>{"N"}));
    // Controls brought to front out of z-order come back exactly.
    Select(*report, {"N", "A"});
    const auto order = ZOrder(*report);
    report->BringSelectionToFront();
    EXPECT_EQ(ZOrder(*report), (std::vector<std::string>{"B", "C", "D", "N", "A"}));
    report->Undo();
    EXPECT_EQ(ZOrder(*report), order);
    // A new record empties the redo list; an empty selection records nothing and keeps it.
    EXPECT_TRUE(report->CanRedo());
    report->ClearSelection();
    report->SetProperty("Color", "0");
    report->MoveSelection(TPoint(1, 1));
    EXPECT_TRUE(report->CanRedo());
    Select(*report, {"A"});
    report->MoveSelection(TPoint(1, 1));
    EXPECT_FALSE(report->CanRedo());
}

TEST_F(Undo, GrowingABandUndoesInTwoSteps) {
    auto report = NewDesign();
    TQVControl* label = report->AddControl(report->GetDetail(), 17, TRect(10, 20, 40, 32));
    EXPECT_EQ(label->GetModel()->GetName(), "Label1");
    EXPECT_EQ(report->GetDetail()->GetHeight(), 32);
    report->Undo();
    EXPECT_EQ(report->GetDetail()->GetHeight(), 25);
    EXPECT_EQ(report->Controls().Count(), 1);
    report->Undo();
    EXPECT_EQ(report->Controls().Count(), 0);
    EXPECT_EQ(report->GetModel()->Controls->Count(), 0);
    report->Redo();
    report->Redo();
    EXPECT_EQ(report->GetDetail()->GetHeight(), 32);
    EXPECT_EQ(report->GetModel()->Controls->Count(), 1);
}

TEST_F(Undo, SeededThousandMixedActions) {
    auto report = FourControls();
    report->SetReportFooter(true);
    report->Relayout();
    std::mt19937 rng(20261214);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const int codes[] = {1, 3, 4, 17, 18, 20, 21};
    const std::string first = Text(*report);
    for (int step = 0; step < 1000; ++step) {
        TQVBand* band = report->Bands().Get(pick(report->Bands().Count()));
        const int n = report->Controls().Count();
        if (n > 0) {
            report->SetCurrentBand(band);
            report->ClearSelection();
            const int k = 1 + pick(std::min(n, 5));
            for (int i = 0; i < k; ++i)
                report->SelectControl(report->Controls().Get(pick(n)), true);
        }
        switch (pick(9)) {
        case 0:
        case 1:
            report->AddControl(band, codes[pick(7)], TRect(pick(100), pick(20), pick(100), pick(20)));
            break;
        case 2:
            report->DeleteSelection();
            break;
        case 3:
            report->MoveSelection(TPoint(pick(9) - 4, pick(9) - 4),
                                  report->SelectionInOneBand() ? band : nullptr);
            break;
        case 4:
            report->ResizeSelection(static_cast<TGripCode>(1 + pick(9)), TPoint(pick(5) - 2, pick(5) - 2));
            break;
        case 5:
            report->SetBandHeight(band, 5 + pick(60));
            break;
        case 6:
            report->BringSelectionToFront();
            break;
        case 7:
            report->SendSelectionToBack();
            break;
        default:
            if (pick(2))
                report->SetProperty("Color", "$00" + std::to_string(100000 + pick(800000)));
            else
                report->SetProperty("Left", std::to_string(pick(200)));
            break;
        }
    }
    const std::string last = Text(*report);
    int undone = 0;
    while (report->CanUndo()) {
        report->Undo();
        ++undone;
    }
    EXPECT_GT(undone, 800);
    EXPECT_EQ(Text(*report), first);
    while (report->CanRedo())
        report->Redo();
    EXPECT_EQ(Text(*report), last);
    report->Undo();
    report->SetReportStruct(last);
    EXPECT_FALSE(report->CanUndo());
    EXPECT_FALSE(report->CanRedo());
    EXPECT_EQ(Text(*report), last);
}

// The modified mark follows the stored state: clear at the state last saved, however the
// history comes back to it, set everywhere else; a change the history does not hold, or a host
// that stored nothing at a save, leaves it set.
TEST_F(Undo, ModifiedExactlyAwayFromTheStoredState) {
    auto report = FourControls();
    report->SetModified(false); // as a stored report loads
    TRedoUndoManager& history = *report->GetRedoUndo();
    std::mt19937 rng(20261217);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // The records and the design after each step (a step may record two: a control and its band's growth).
    std::vector<std::pair<int, std::string>> steps{{0, Text(*report)}};
    for (int step = 0; step < 40; ++step) {
        TQVBand* band = report->GetDetail();
        report->SetCurrentBand(band);
        report->ClearSelection();
        for (int i = 0; i < report->Controls().Count(); ++i)
            if (report->Controls().Get(i)->GetBand() == band && pick(2))
                report->SelectControl(report->Controls().Get(i), true);
        if (report->Selection().Count() == 0 || step % 4 == 0)
            report->AddControl(band, 17, TRect(pick(50), pick(10), 60, 16));
        else if (step % 4 == 1)
            report->MoveSelection(TPoint(1 + pick(4), 1), nullptr);
        else if (step % 4 == 2)
            report->SetProperty("Left", std::to_string(step));
        else
            report->SetBandHeight(band, 30 + step);
        if (history.UndoCount() > steps.back().first) {
            EXPECT_TRUE(report->ModifyFlag) << step;
            steps.emplace_back(history.UndoCount(), Text(*report));
        }
    }
    ASSERT_GT(steps.size(), 30u);
    auto backTo = [&](size_t i) {
        while (history.UndoCount() > steps[i].first)
            report->Undo();
        ASSERT_EQ(Text(*report), steps[i].second);
    };
    auto forwardTo = [&](size_t i) {
        while (history.UndoCount() < steps[i].first)
            report->Redo();
        ASSERT_EQ(Text(*report), steps[i].second);
    };
    // Saved part way back: clear there alone, walking the history either way.
    const size_t saved = steps.size() * 2 / 3;
    backTo(saved);
    report->SetModified(false);
    for (size_t i = saved; i-- > 0;) {
        backTo(i);
        EXPECT_TRUE(report->ModifyFlag) << i; // the design as loaded is no longer the stored one
    }
    for (size_t i = 1; i < steps.size(); ++i) {
        forwardTo(i);
        EXPECT_EQ(report->ModifyFlag, i != saved) << i;
    }
    backTo(saved);
    EXPECT_FALSE(report->ModifyFlag);

    // A change no record holds (a name the host put): no replay reaches the stored design again.
    report->SetModified(true);
    report->Undo();
    report->Redo();
    EXPECT_TRUE(report->ModifyFlag);

    // A save the host declines (no name given) leaves it set; one it stores clears it.
    report->OnSaveReport = [](TQVReport* r) { r->SetModifiedByHost(true); };
    EXPECT_TRUE(report->FireSaveReport());
    EXPECT_TRUE(report->ModifyFlag);
    report->OnSaveReport = [](TQVReport*) {};
    EXPECT_TRUE(report->FireSaveReport());
    EXPECT_FALSE(report->ModifyFlag);
    report->Undo();
    EXPECT_TRUE(report->ModifyFlag);
    report->Redo();
    EXPECT_FALSE(report->ModifyFlag);
}

TEST_F(Undo, MissingPropertyKeyIsRecordedAndSkipped) {
    auto report = FourControls();
    Select(*report, {"A", "C"});
    report->SetProperty("Caption", "Hello");
    EXPECT_EQ(Messages(), (std::vector<std::string>{"无效属性\"Caption\""}));
    EXPECT_EQ(static_cast<TKTLabel*>(Named(*report, "A")->GetModel())->GetText(), "Hello");
    report->Undo();
    EXPECT_EQ(static_cast<TKTLabel*>(Named(*report, "A")->GetModel())->GetText(), "A");
}

// Everything that frees bands or controls by itself clears the history first, so no record is
// replayed against a freed object (the sanitizer build checks the frees).
TEST_F(Undo, HistoryIsClearedBeforeObjectsGo) {
    const std::vector<std::pair<const char*, std::function<void(TQVReport&)>>> cases = {
        {"load", [](TQVReport& r) { r.SetReportStruct("<ReportControl=<TQVDetail=/>/>"); }},
        {"band removed", [](TQVReport& r) { r.SetPageHeader(false); }},
        {"group header off", [](TQVReport& r) { r.Groups().Get(0)->SetHeaderVisible(false); }},
        {"group footer off", [](TQVReport& r) { r.Groups().Get(0)->SetFooterVisible(false); }},
        {"group removed", [](TQVReport& r) { r.RemoveGroup(r.Groups().Get(0)); }},
    };
    for (const auto& [name, act] : cases) {
        auto report = FourControls();
        TQVGroup* group = report->AddGroup();
        group->SetHeaderVisible(true);
        group->SetFooterVisible(true);
        report->AddControl(group->GetHeader(), 17, TRect(), "G");
        report->AddControl(group->GetFooter(), 17, TRect(), "F");
        Select(*report, {"D", "G"});
        report->MoveSelection(TPoint(1, 1));
        Select(*report, {"F"});
        report->DeleteSelection();
        report->Undo();
        act(*report);
        EXPECT_FALSE(report->CanUndo()) << name;
        EXPECT_FALSE(report->CanRedo()) << name;
        EXPECT_FALSE(report->Undo()) << name;
    }
    // Destruction with controls owned by records (a delete not undone, an add undone).
    auto report = FourControls();
    Select(*report, {"A"});
    report->DeleteSelection();
    report->AddControl(report->GetDetail(), 17, TRect(), "X");
    report->GetRedoUndo()->Undo();
}

TEST_F(Undo, ControlsLeavingTheDocumentBelongToTheirRecord) {
    auto report = FourControls();
    Select(*report, {"A", "B"});
    report->DeleteSelection();
    EXPECT_EQ(report->GetModel()->Controls->Count(), 2);
    EXPECT_FALSE(report->GetModel()->NameExists("A", nullptr));
    // A new record after an undone add frees the added controls with the record.
    report->AddControl(report->GetDetail(), 17, TRect(), "X");
    report->Undo();
    report->SetBandHeight(report->GetDetail(), 40);
    EXPECT_FALSE(report->CanRedo());
    // Clearing frees the deleted ones; the document keeps its own.
    report->GetRedoUndo()->Clear();
    EXPECT_EQ(ZOrder(*report), (std::vector<std::string>{"C", "D"}));
}

} // namespace

// Undo gives back the exact text a property had, whatever it holds: markup of the named-field
// form itself, an empty text, spaces at the ends, line breaks.
TEST_F(Undo, PropertyTextsComeBackExactly) {
    for (const std::string old :
         {"<a=1/>", "<A=<B=2/>/>", "x/>y", "", "  both ends  ", "two\nlines", "=<>/"}) {
        SCOPED_TRACE(old);
        auto report = FourControls();
        Select(*report, {"A"});
        report->SetProperty("Caption", old);
        const std::string before = static_cast<TKTLabel*>(Named(*report, "A")->GetModel())->GetText();
        report->GetRedoUndo()->Clear();
        report->SetProperty("Caption", "new");
        report->Undo();
        EXPECT_EQ(static_cast<TKTLabel*>(Named(*report, "A")->GetModel())->GetText(), before);
        report->Redo();
        EXPECT_EQ(static_cast<TKTLabel*>(Named(*report, "A")->GetModel())->GetText(), "new");
    }
}

namespace {

// The history keeps at most its share of the report memory budget: past it the oldest records
// go, first of the undo list, and the latest always stays. A record of moved controls keeps their
// numbers, and makes no control keep its property list.
TEST_F(Undo, HistoryKeepsItsShareOfTheMemoryBudget) {
    for (const bool small : {false, true}) {
        SCOPED_TRACE(small ? "1 MB" : "default");
        std::unique_ptr<OptionIni> ini;
        if (small)
            ini = std::make_unique<OptionIni>("MaxReportMemoryMB=1");
        auto report = NewDesign();
        for (int i = 0; i < 300; ++i)
            report->AddControl(report->GetDetail(), 17, TRect(i % 50, 1, i % 50 + 10, 6),
                               "L" + std::to_string(i));
        TRedoUndoManager* history = report->GetRedoUndo();
        history->Clear();
        const int64_t most = TRedoUndoManager::MaxBytes();
        EXPECT_EQ(most, (small ? 1 : QVLimits::DefaultMaxReportMemoryMB) * 1024 * 1024 *
                            QVLimits::UndoHistoryMemoryPercent / 100);

        report->SelectAll();
#ifndef QV_ASAN
        // The allocator's count of bytes in use: the step keeps numbers, no control a list.
        const size_t used = mallinfo2().uordblks;
#endif
        report->AlignLeft();
#ifndef QV_ASAN
        EXPECT_LE(mallinfo2().uordblks - used, 300u * 64) << (mallinfo2().uordblks - used) / 300;
#endif
        for (int i = 0; i < report->Controls().Count(); ++i)
            EXPECT_FALSE(report->Controls().Get(i)->GetModel()->Properties.Built()) << i;
        // 300 deleted labels are counted as a load counts them. Past 512 KB alone the record is
        // not kept: the labels are deleted, the history goes with it, and the message says so.
        const int height = report->GetDetail()->GetHeight();
        ErrorChannel::clear();
#ifndef QV_ASAN
        const size_t held = mallinfo2().uordblks;
#endif
        report->DeleteSelection();
        EXPECT_EQ(report->Controls().Count(), 0);
        if (small) {
            EXPECT_EQ(Messages(), std::vector<std::string>{TRedoUndoManager::MoreThanHistoryMessage()});
            EXPECT_EQ(Messages().front(),
                      "这一步操作的撤销记录超过了512 KB的上限（Option.ini中MaxReportMemoryMB的50%），"
                      "操作已完成，但不能撤销");
            EXPECT_FALSE(report->CanUndo());
#ifndef QV_ASAN
            EXPECT_GE(held - std::min(held, mallinfo2().uordblks), 300u * 256); // the labels went
#endif
            report->SetBandHeight(report->GetDetail(), 40);
            EXPECT_EQ(history->UndoCount(), 1);
            EXPECT_LE(history->KeptBytes(), most);
            report->Undo();
            EXPECT_EQ(report->GetDetail()->GetHeight(), height);
            EXPECT_FALSE(report->CanUndo());
            continue;
        }
        EXPECT_TRUE(Messages().empty());
        EXPECT_GE(history->KeptBytes(), 300 * TQVReport::ControlBytes);
        EXPECT_EQ(history->UndoCount(), 2);
        report->Undo();
        EXPECT_EQ(report->Controls().Count(), 300);
        EXPECT_EQ(report->Controls().Get(299)->GetModel()->GetLeft(), 0);
        EXPECT_TRUE(report->CanUndo());
        report->Redo();
        EXPECT_EQ(report->Controls().Count(), 0);
        report->SetBandHeight(report->GetDetail(), 40);
        EXPECT_EQ(history->UndoCount(), 3);
    }
}

} // namespace

namespace {

// A property set on many controls through the property window's path keeps, for each, only what
// the edit changed of it: no control is made to keep its property list but the first, whose
// property heads the editor's chain; undo and redo give every control back exactly, with what
// the edited property's handlers changed beside it (a label's Text follows its Caption).
TEST_F(Undo, AnEditOfManyControlsKeepsOnlyWhatItChanged) {
    auto report = NewDesign();
    for (int i = 0; i < 300; ++i)
        report->AddControl(report->GetDetail(), i % 3 ? 17 : 1, TRect(i % 50, 1, i % 50 + 10, 6),
                           "C" + std::to_string(i));
    report->GetDetail()->Select(true);
    report->SelectAll();
    ASSERT_EQ(report->Selection().Count(), 300);
    TRedoUndoManager* history = report->GetRedoUndo();
    history->Clear();
    struct Case {
        const char* key;
        const char* text;
        int changed;            // controls the edit changes
        size_t invalid;         // controls without the property ("无效属性")
        int64_t mostPerControl; // what the record may count for each changed control
        const char* head;       // the first selected control with the property
    };
    std::set<std::string> heads;
    for (const Case& c : {Case{"Left", "7", 300, 0, 96, "C0"}, Case{"Alignment", "右对齐", 300, 0, 96, "C0"},
                          Case{"Caption", "a caption longer than a short string", 200, 100, 224, "C1"}}) {
        SCOPED_TRACE(c.key);
        ErrorChannel::clear();
        const std::string before = Text(*report);
        const int64_t kept = history->KeptBytes();
#ifndef QV_ASAN
        const size_t used = mallinfo2().uordblks;
#endif
        ASSERT_TRUE(report->SetProperty(c.key, c.text));
#ifndef QV_ASAN
        EXPECT_LE(mallinfo2().uordblks - std::min(used, mallinfo2().uordblks), size_t(c.changed) * 384);
#endif
        EXPECT_EQ(Messages().size(), c.invalid);
        const std::string after = Text(*report);
        EXPECT_NE(after, before);
        heads.insert(c.head);
        std::set<std::string> built;
        for (int i = 0; i < report->Controls().Count(); ++i)
            if (report->Controls().Get(i)->GetModel()->Properties.Built())
                built.insert(report->Controls().Get(i)->GetModel()->GetName());
        EXPECT_EQ(built, heads);
        EXPECT_LE(history->KeptBytes() - kept, 512 + c.changed * c.mostPerControl);
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(report->Undo());
            EXPECT_EQ(Text(*report), before);
            ASSERT_TRUE(report->Redo());
            EXPECT_EQ(Text(*report), after);
        }
        EXPECT_EQ(report->Selection().Count(), 300 - int(c.invalid));
        report->GetDetail()->Select(true);
        report->SelectAll();
    }
}

// What an edit of many controls holds while it runs (a stand-in for each control past the first)
// and the text it sets on each count in the report memory budget beside the document: past it
// the edit is refused with the budget's message, and nothing changes or is recorded.
TEST_F(Undo, AnEditOfManyControlsCountsInTheMemoryBudget) {
    OptionIni ini("MaxReportMemoryMB=1");
    for (const int labels : {150, 200}) {
        SCOPED_TRACE(labels);
        auto report = NewDesign();
        for (int i = 0; i < labels; ++i)
            report->AddControl(report->GetDetail(), 17, TRect(1, 1, 11, 6), "L" + std::to_string(i));
        const bool fits =
            report->DocumentBytes() + (labels - 1) * TRedoUndoObjectChange::StandInBytes + labels <= 1 << 20;
        report->GetDetail()->Select(true);
        report->SelectAll();
        report->GetRedoUndo()->Clear();
        report->SetModified(false);
        ErrorChannel::clear();
        const std::string before = Text(*report);
        EXPECT_EQ(report->SetProperty("Left", "9"), fits);
        EXPECT_EQ(report->CanUndo(), fits);
        EXPECT_EQ(report->ModifyFlag, fits);
        if (fits) {
            EXPECT_TRUE(Messages().empty());
            EXPECT_EQ(report->Controls().Get(labels - 1)->GetModel()->GetLeft(), 9);
        } else {
            EXPECT_EQ(Messages(),
                      std::vector<std::string>{
                          "报表占用的内存超过了1 MB的上限（Option.ini中的MaxReportMemoryMB），已停止"});
            EXPECT_EQ(Text(*report), before);
        }
    }
}

} // namespace
