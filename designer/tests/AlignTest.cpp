// The alignment and sizing commands and the clipboard text of the document: reference control,
// undo steps, refusals that record nothing, the spacing prompt, saturating sums, pasted names.
#include "DesignerTestUtil.h"
#include "ScriptedUi.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <malloc.h>

#include "designer/QVOp.h"
#include "platform/Limits.h"

using namespace qvtest;

namespace {

class Align : public DesignerTest {
protected:
    void SetUp() override {
        DesignerTest::SetUp();
        TQVAlignSpacing::Reset();
        report = NewDesign();
        detail = report->GetDetail();
        detail->SetHeight(60);
        report->Relayout();
    }

    TQVControl* Label(TQVBand* band, int left, int top, int width, int height, const std::string& name = "") {
        TQVControl* c = report->AddControl(band, 17, TRect(left, top, left + width, top + height), name);
        report->GetRedoUndo()->Clear();
        return c;
    }

    // Selects the controls in this order, as clicking the first and Shift-clicking the rest does.
    void Select(std::initializer_list<TQVControl*> controls) {
        report->ClearSelection();
        for (TQVControl* c : controls)
            report->SelectControl(c, true);
    }

    static TRect Bounds(TQVControl* c) { return c->GetModel()->GetBoundsRect(); }

    ScriptedUi ui;
    std::unique_ptr<TQVReport> report;
    TQVBand* detail = nullptr;
};

// A is selected first and lies right of and below B and C: it is the reference all the same.
TEST_F(Align, EachGeometryCommandTakesTheFirstSelectedAsReferenceAndIsOneUndoStep) {
    struct Case {
        TQVAlignCommand command;
        TRect b, c;
    };
    // A (40, 8) 20 × 10; B (10, 2) 15 × 5; C (5, 4) 7 × 6.
    const Case cases[] = {
        {acAlignLeft, {40, 2, 55, 7}, {40, 4, 47, 10}},
        {acAlignRight, {45, 2, 60, 7}, {53, 4, 60, 10}},
        {acAlignTop, {10, 8, 25, 13}, {5, 8, 12, 14}},
        {acAlignBottom, {10, 13, 25, 18}, {5, 12, 12, 18}},
        {acAlignCenterH, {42, 2, 57, 7}, {46, 4, 53, 10}}, // (40 + 60 − 15) / 2 = 42
        {acAlignCenterV, {10, 10, 25, 15}, {5, 10, 12, 16}},
        {acSameWidth, {10, 2, 30, 7}, {5, 4, 25, 10}},
        {acSameHeight, {10, 2, 25, 12}, {5, 4, 12, 14}},
        {acSameSize, {10, 2, 30, 12}, {5, 4, 25, 14}},
    };
    TQVControl* a = Label(detail, 40, 8, 20, 10, "A");
    TQVControl* b = Label(detail, 10, 2, 15, 5, "B");
    TQVControl* c = Label(detail, 5, 4, 7, 6, "C");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.command);
        Select({a, b, c});
        report->ModifyFlag = false;
        EXPECT_TRUE(report->Align(AlignSet(k.command)));
        EXPECT_EQ(Bounds(a), TRect(40, 8, 60, 18));
        EXPECT_EQ(Bounds(b), k.b);
        EXPECT_EQ(Bounds(c), k.c);
        EXPECT_TRUE(report->ModifyFlag);
        EXPECT_EQ(report->GetRedoUndo()->UndoCount(), 1);
        EXPECT_TRUE(report->Undo());
        EXPECT_EQ(Bounds(b), TRect(10, 2, 25, 7));
        EXPECT_EQ(Bounds(c), TRect(5, 4, 12, 10));
        EXPECT_TRUE(report->Redo());
        EXPECT_EQ(Bounds(b), k.b);
        EXPECT_TRUE(report->Undo());
        report->GetRedoUndo()->Clear();
    }
    EXPECT_EQ(ui.beeps, 0);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_TRUE(Messages().empty());
}

TEST_F(Align, FewerThanTwoSelectedOnlyBeeps) {
    TQVControl* a = Label(detail, 10, 2, 15, 5);
    for (bool one : {false, true}) {
        one ? Select({a}) : Select({});
        for (int command = acAlignLeft; command <= acSameProperty; ++command)
            EXPECT_FALSE(report->Align(AlignSet(TQVAlignCommand(command))));
    }
    EXPECT_EQ(ui.beeps, 24);
    EXPECT_TRUE(ui.prompts.empty());
    EXPECT_EQ(Bounds(a), TRect(10, 2, 25, 7));
    EXPECT_EQ(report->GetRedoUndo()->UndoCount(), 0);
}

TEST_F(Align, CommandsNeedingOneBandRefuseTwoBandsAndRecordNothing) {
    report->SetPageHeader(true);
    report->Relayout();
    TQVControl* a = Label(detail, 30, 5, 10, 5);
    TQVControl* b = Label(report->GetPageHeader(), 10, 2, 10, 5);
    for (TQVAlignCommand command : {acAlignTop, acAlignBottom, acAlignCenterV, acSameGrapV}) {
        SCOPED_TRACE(command);
        Select({a, b});
        report->ModifyFlag = false;
        EXPECT_FALSE(report->Align(AlignSet(command)));
        ASSERT_FALSE(ui.boxes.empty());
        EXPECT_EQ(ui.boxes.back().Text, "不同面板上的控件，不能进行当前操作");
        EXPECT_EQ(ui.boxes.back().Caption, "出错");
        EXPECT_EQ(ui.boxes.back().Icon, UiService::iconError);
        EXPECT_FALSE(report->ModifyFlag);
        EXPECT_FALSE(report->CanUndo());
    }
    EXPECT_TRUE(ui.prompts.empty()); // the vertical spacing is refused before it asks
    EXPECT_EQ(Bounds(b), TRect(10, 2, 20, 7));

    // The others copy coordinates across bands: each control keeps its own band.
    Select({a, b});
    EXPECT_TRUE(report->Align(AlignSet(acAlignLeft)));
    EXPECT_EQ(Bounds(b), TRect(30, 2, 40, 7));
    EXPECT_EQ(b->GetBand(), report->GetPageHeader());
}

TEST_F(Align, SameHeightGrowsTheReferencesBand) {
    detail->SetHeight(20);
    TQVControl* a = Label(detail, 2, 2, 10, 16);
    TQVControl* b = Label(detail, 20, 12, 10, 5);
    Select({a, b});
    EXPECT_TRUE(report->Align(AlignSet(acSameHeight)));
    EXPECT_EQ(Bounds(b), TRect(20, 12, 30, 28));
    EXPECT_EQ(detail->GetHeight(), 28);
    EXPECT_TRUE(report->Undo()); // the band first
    EXPECT_EQ(detail->GetHeight(), 20);
    EXPECT_TRUE(report->Undo());
    EXPECT_EQ(Bounds(b), TRect(20, 12, 30, 17));
}

TEST_F(Align, SpacingPromptOffersTheLastValueAndOnlyAValidAnswerRecords) {
    TQVControl* a = Label(detail, 10, 2, 20, 5);
    TQVControl* b = Label(detail, 70, 9, 15, 5);
    TQVControl* c = Label(detail, 0, 20, 8, 6);
    Select({a, b, c});
    ui.inputs = {std::string(" 5 ")};
    EXPECT_TRUE(report->Align(AlignSet(acSameGrapH)));
    ASSERT_EQ(ui.prompts.size(), 1u);
    EXPECT_EQ(ui.prompts[0].Caption, "设置控件间的水平间距");
    EXPECT_EQ(ui.prompts[0].Prompt, "控件间的水平间距值（单位：毫米)：");
    EXPECT_EQ(ui.prompts[0].Offered, "0");
    EXPECT_EQ(Bounds(b).Left, 35);
    EXPECT_EQ(Bounds(c).Left, 55);
    EXPECT_EQ(Bounds(c).Top, 20); // only the Left moves
    EXPECT_EQ(report->GetRedoUndo()->UndoCount(), 1);

    // Not a number, Cancel, an empty answer: a message for what is not a number, and in every
    // case no undo step and no change of ModifyFlag.
    report->GetRedoUndo()->Clear();
    report->ModifyFlag = false;
    ui.inputs = {std::string("abc"), std::nullopt, std::string("")};
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(report->Align(AlignSet(acSameGrapH)));
    EXPECT_EQ(ui.prompts.size(), 4u);
    EXPECT_EQ(ui.prompts.back().Offered, "5");
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[0].Text, "请输入整数值。");
    EXPECT_EQ(ui.boxes[0].Caption, "出错");
    EXPECT_FALSE(report->CanUndo());
    EXPECT_FALSE(report->ModifyFlag);
    EXPECT_TRUE(Messages().empty());

    // The vertical spacing has its own memory; a fraction is cut; another designer is offered
    // what this one accepted.
    ui.inputs = {std::string("2.7")};
    EXPECT_TRUE(report->Align(AlignSet(acSameGrapV)));
    EXPECT_EQ(ui.prompts.back().Offered, "0");
    EXPECT_EQ(Bounds(b).Top, 2 + 5 + 2);
    EXPECT_EQ(Bounds(c).Top, 9 + 5 + 2);
    auto other = NewDesign();
    TQVControl* x = other->AddControl(other->GetDetail(), 17, TRect(0, 0, 5, 5));
    TQVControl* y = other->AddControl(other->GetDetail(), 17, TRect(0, 0, 5, 5));
    other->ClearSelection();
    other->SelectControl(x, true);
    other->SelectControl(y, true);
    EXPECT_FALSE(other->Align(AlignSet(acSameGrapV))); // no answer left: cancelled
    EXPECT_EQ(ui.prompts.back().Offered, "2");
    EXPECT_EQ(TQVAlignSpacing::Horizontal(), 5);
}

TEST_F(Align, HugeCoordinatesSaturate) {
    TQVControl* a = Label(detail, 0, 2, 1000, 5);
    a->GetModel()->SetLeft(INT_MAX - 100); // as a report text may hold it
    TQVControl* b = Label(detail, 0, 10, 10, 5);
    ui.inputs = {std::string("2000000000")};
    for (TQVAlignCommand command : {acAlignRight, acAlignCenterH, acSameGrapH}) {
        SCOPED_TRACE(command);
        b->GetModel()->SetLeft(0);
        Select({a, b});
        EXPECT_TRUE(report->Align(AlignSet(command)));
        EXPECT_EQ(b->GetModel()->GetLeft(), INT_MAX);
    }
}

TEST_F(Align, FormatCopyKeepsGeometryAndNamesAndDropsTheHistory) {
    TQVControl* a = Label(detail, 10, 2, 20, 5);
    TQVControl* b = Label(detail, 40, 9, 15, 6);
    a->GetModel()->Properties->Find("Alignment")->SetAsText("2");
    a->GetModel()->SetColor(0x00FF00);
    report->MoveSelection(TPoint(1, 0)); // something to undo
    report->Undo();                      // and to redo
    Select({a, b});
    EXPECT_TRUE(report->Align(AlignSet(acSameProperty)));
    EXPECT_FALSE(report->CanUndo());
    EXPECT_FALSE(report->CanRedo());
    EXPECT_EQ(b->GetModel()->GetColor(), 0x00FF00);
    EXPECT_EQ(b->GetModel()->Properties->Find("Alignment")->GetAsText(), "2");
    EXPECT_EQ(Bounds(b), TRect(40, 9, 55, 15));
    EXPECT_EQ(b->GetModel()->GetName(), "Label2");
    EXPECT_EQ(static_cast<TKTLabel*>(b->GetModel())->GetText(), "Label2");
}

// ---- clipboard text ------------------------------------------------------------------------------

class Clipboard : public Align {};

TEST_F(Clipboard, StreamTextIsJudgedFromItsStartAlone) {
    struct Case {
        const char* text;
        bool paste;
    };
    const Case cases[] = {
        {"<TOLAMCONTROLSTREAM1.1=<TKTLabel=<Name='L'/>/>/>", true},
        {"  \r\n< TOLAMCONTROLSTREAM1.1 =<TKTLab", true}, // truncated: only the paste finds out
        {"<ReportProperty=<x='1'/>/>", false},
        {"<html><b>bold</b></html>", false},
        {"a < b and c > d", false},
        {"", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(TQVReport::IsPasteText(k.text), k.paste);
    }
    EXPECT_TRUE(Messages().empty());
}

TEST_F(Clipboard, PasteTwiceGivesNewNamesTwoMillimetresFurtherEachTime) {
    TQVControl* a = Label(detail, 10, 2, 20, 5);
    Select({a});
    const std::string copied = report->CopyText();
    EXPECT_EQ(copied.rfind("<TOLAMCONTROLSTREAM1.1=<TKTLabel=", 0), 0u);
    detail->Select(true);
    std::string text = copied, next;
    for (int i = 1; i <= 2; ++i) {
        report->ModifyFlag = false;
        ASSERT_TRUE(report->PasteText(text, next));
        ASSERT_EQ(SelectionNames(*report), std::vector<std::string>{"Label" + std::to_string(i + 1)});
        TQVControl* pasted = report->Selection().Get(0);
        EXPECT_EQ(Bounds(pasted), TRect(10 + 2 * i, 2 + 2 * i, 30 + 2 * i, 7 + 2 * i));
        EXPECT_EQ(pasted->GetBand(), detail);
        EXPECT_EQ(report->Controls().Last(), pasted); // on top
        EXPECT_TRUE(report->ModifyFlag);
        text = next;
    }
    EXPECT_EQ(ZOrder(*report), (std::vector<std::string>{"Label1", "Label2", "Label3"}));
    EXPECT_TRUE(report->Undo());
    EXPECT_EQ(ZOrder(*report), (std::vector<std::string>{"Label1", "Label2"}));
    EXPECT_EQ(ui.beeps, 0);
}

TEST_F(Clipboard, PasteGrowsTheBandToHoldThePastedControls) {
    TQVControl* a = Label(detail, 10, 30, 20, 5);
    Select({a});
    const std::string copied = report->CopyText();
    report->SetPageHeader(true);
    report->Relayout();
    TQVBand* header = report->GetPageHeader();
    header->SetHeight(10);
    header->Select(true);
    std::string next;
    ASSERT_TRUE(report->PasteText(copied, next));
    EXPECT_EQ(header->GetHeight(), 37);
    EXPECT_EQ(detail->GetHeight(), 60);
    EXPECT_TRUE(report->Undo()); // the band first, then the controls
    EXPECT_EQ(header->GetHeight(), 10);
    EXPECT_EQ(header->ControlCount(), 1);
    EXPECT_TRUE(report->Undo());
    EXPECT_EQ(header->ControlCount(), 0);
    // A paste that fits leaves the band and records one step.
    ASSERT_TRUE(report->PasteText("<TOLAMCONTROLSTREAM1.1=<TKTLabel=<Top='1'/>/>/>", next));
    EXPECT_EQ(header->GetHeight(), 10);
    EXPECT_TRUE(report->Undo());
    EXPECT_FALSE(report->CanUndo());
}

TEST_F(Clipboard, RefusedPastesBeepAndChangeNothing) {
    TQVControl* a = Label(detail, 10, 2, 20, 5);
    Select({a});
    const std::string copied = report->CopyText();
    std::string next;
    report->ClearCurrentBand();
    EXPECT_FALSE(report->PasteText(copied, next)); // no current band
    detail->Select(true);
    EXPECT_FALSE(report->PasteText("<Other=<TKTLabel=/>/>", next));
    EXPECT_FALSE(report->PasteText("<TOLAMCONTROLSTREAM1.1='text'/>", next));
    EXPECT_TRUE(Messages().empty());
    EXPECT_FALSE(report->PasteText(copied.substr(0, copied.size() / 2), next)); // truncated
    EXPECT_FALSE(Messages().empty()); // the reader says why, and nothing is pasted
    EXPECT_EQ(ui.beeps, 4);
    EXPECT_EQ(report->Controls().Count(), 1);
    EXPECT_FALSE(report->CanUndo());
    report->ClearSelection();
    EXPECT_EQ(report->CopyText(), "");
    EXPECT_EQ(ui.beeps, 5);
}

TEST_F(Clipboard, UnknownElementsAreSkippedAndNamesAreTakenInOnePass) {
    detail->Select(true);
    std::string next;
    const std::string text = "<TOLAMCONTROLSTREAM1.1=<TKTLabel=<Name='Detail1'/>/><TKTGauge=<Name='G'/>/>"
                             "<TKTEdit=<Name='Free'/>/><TKTLabel=<Name=''/>/><TKTLabel=<Name='label1'/>/>/>";
    ASSERT_TRUE(report->PasteText(text, next));
    // "Detail1" is the band's; an empty name and a name in another letter case are taken.
    EXPECT_EQ(SelectionNames(*report), (std::vector<std::string>{"Label1", "Free", "Label2", "Label3"}));
    EXPECT_EQ(Messages(), std::vector<std::string>{"非法控件类型TKTGauge"});

    // The set of names answers as the one-by-one search does, after every name it hands out.
    TQVNames names(report->GetModel());
    TQVOp* op = report->GetSelectOp();
    for (const char* base : {"Label", "Edit", "Detail", "free"}) {
        EXPECT_EQ(names.Take(base), op->NewName(base));
        report->AddControl(detail, 21, TRect(0, 0, 1, 1), op->NewName(base));
    }
}

TEST_F(Clipboard, HugeCoordinatesSaturateAndKeepTheSize) {
    detail->Select(true);
    std::string next;
    ASSERT_TRUE(report->PasteText("<TOLAMCONTROLSTREAM1.1=<TKTLabel=<Left='2147483646'/><Top='1000000'/>"
                                  "<Width='20'/>/>/>",
                                  next));
    TKTControl* model = report->Selection().Get(0)->GetModel();
    EXPECT_EQ(model->GetLeft(), INT_MAX);
    EXPECT_EQ(model->GetTop(), 1000002);
    EXPECT_EQ(model->GetWidth(), 20);
    EXPECT_EQ(model->GetHeight(), 5);
}

} // namespace

namespace {

// The control limit: a report text over it is refused before the document changes, and so is a
// paste that would pass it; the message names the limit.
TEST_F(Clipboard, ControlLimitRefusesLoadAndPaste) {
    Label(detail, 10, 2, 20, 5, "Kept");
    const std::string before = report->GetReportStruct();
    std::string labels;
    labels.reserve(QVLimits::MaxControls * 12u);
    for (int i = 0; i < QVLimits::MaxControls; ++i)
        labels += "<TKTLabel=/>";
    ErrorChannel::clear();
    EXPECT_FALSE(
        report->SetReportStruct("<ReportControl=<TQVDetail=<Controls=" + labels +
                                "/>/><TQVGroup=<Field='[a]'/><GroupFooter=<Controls=<TKTLabel=/>/>/>/>/>"));
    EXPECT_EQ(Messages(), std::vector<std::string>{"报表的控件超过了100000个的上限"});
    EXPECT_EQ(report->GetReportStruct(), before);

    ErrorChannel::clear();
    detail->Select(true);
    std::string next;
    EXPECT_FALSE(report->PasteText("<TOLAMCONTROLSTREAM1.1=" + labels + "/>", next));
    EXPECT_EQ(Messages(), std::vector<std::string>{"报表的控件超过了100000个的上限"});
    EXPECT_EQ(report->Controls().Count(), 1);
    EXPECT_FALSE(report->CanUndo());
}

} // namespace

namespace {

// The controls of a report text are counted in the report memory budget before the document
// changes: over a budget set in Option.ini the text is refused with its message; within it,
// it loads. What a loaded label keeps stays within what is counted for it.
TEST_F(Clipboard, ControlsOfALoadCountInTheMemoryBudget) {
    const std::string path =
        testing::TempDir() + "quilvane-design-memory-" + std::to_string(getpid()) + ".ini";
    setenv("QUILVANE_CONFIG", path.c_str(), 1);
    {
        std::ofstream ini(path, std::ios::trunc);
        ini << "[Setting]\nMaxReportMemoryMB=1\n";
    }
    auto labels = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += "<TKTLabel=<Name='L" + std::to_string(i) + "'/>/>";
        return "<ReportControl=<TQVDetail=<Controls=" + text + "/>/>/>";
    };
    Label(detail, 10, 2, 20, 5, "Kept");
    const std::string before = report->GetReportStruct();
    ErrorChannel::clear();
    EXPECT_FALSE(report->SetReportStruct(labels(1000)));
    EXPECT_EQ(Messages(), std::vector<std::string>{
                              "报表占用的内存超过了1 MB的上限（Option.ini中的MaxReportMemoryMB），已停止"});
    EXPECT_EQ(report->GetReportStruct(), before);
    ErrorChannel::clear();
    EXPECT_TRUE(report->SetReportStruct(labels(200)));
    EXPECT_EQ(report->Controls().Count(), 200);
    EXPECT_TRUE(Messages().empty());
    unsetenv("QUILVANE_CONFIG");
    std::remove(path.c_str());

#ifndef QV_ASAN
    // The allocator's count of bytes in use, around a load of many labels.
    const int count = 20000;
    const std::string text = labels(count);
    report->SetReportStruct(labels(1));
    const size_t used = mallinfo2().uordblks;
    ASSERT_TRUE(report->SetReportStruct(text));
    const size_t grown = mallinfo2().uordblks - used;
    EXPECT_LE(grown, size_t(count) * TQVReport::ControlBytes) << grown / count << " bytes a label";
#endif
}

} // namespace
