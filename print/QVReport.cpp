#include "print/QVReport.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "expr/QVExpManager.h"
#include "expr/QVExpresstion.h"
#include "expr/QVResManager.h"
#include "expr/functions/QVFuncAggregate.h"
#include "model/KTBand.h"
#include "model/KTControl.h"
#include "model/KTGroup.h"
#include "model/KTReport.h"
#include "model/QVRecordSet.h"
#include "model/QVReportText.h"
#include "platform/ErrorChannel.h"
#include "platform/IniFile.h"
#include "platform/Limits.h"
#include "platform/UiService.h"
#include "print/KTPrintControl.h"
#include "print/PrintBytes.h"
#include "print/QVBand.h"
#include "print/QVControl.h"
#include "print/QVGroup.h"
#include "print/QVPaper.h"
#include "print/QVReportView.h"

namespace {

const char* const kSource = "QVReport";

// Includes a member of the report's state for a scope and puts the previous membership back.
class StateScope {
public:
    StateScope(TKTReport* model, int item, bool on) : FModel(model), FItem(item) {
        FWas = model->State.Contains(item);
        if (on)
            model->State.Include(item);
    }
    ~StateScope() {
        if (!FWas)
            FModel->State.Exclude(FItem);
    }
    StateScope(const StateScope&) = delete;
    StateScope& operator=(const StateScope&) = delete;

private:
    TKTReport* FModel;
    int FItem;
    bool FWas;
};

} // namespace

TQVReport::TQVReport()
    : Model(std::make_unique<TKTReport>()), GroupHeights(std::make_unique<TQVGroupHeights>()),
      PageLimit(QVLimits::MaxPages), PrintObjectLimit(QVLimits::MaxPrintObjects),
      FillerRowLimit(QVLimits::MaxFillerRowsPerPage), PageObjectLimit(QVLimits::MaxPrintObjectsPerPage),
      GroupHeightStepLimit(QVLimits::MaxGroupHeightSteps) {
    // Option.ini may move the page and printable-object limits of a run.
    const IniFile ini(OptionIniPath());
    PageLimit = int(std::min<long long>(ReadPositiveSetting(ini, QVLimits::MaxPagesKey, PageLimit),
                                        std::numeric_limits<int>::max()));
    PrintObjectLimit = ReadPositiveSetting(ini, QVLimits::MaxPrintObjectsKey, PrintObjectLimit);
    Model->Budget.SetLimitsFromSettings(ini);
    TQVRecordSet* rs = Model->RecordSet.get();
    rs->OnLoadBegin = [this](int count) { return RecordSetLoadBegin(count); };
    rs->OnLoadProgress = [this](int position) { return RecordSetLoadProgress(position); };
    rs->OnLoadEnd = [this] { RecordSetLoadEnd(); };
    ExpManager = std::make_unique<TQVExpManager>(Model.get(), this);
}

TQVReport::~TQVReport() {
    // Nothing here may need memory it cannot have: no exception leaves a destructor.
    DropPapers();
    DropContent();
    FView.reset();
    ExpManager.reset();
    TQVRecordSet* rs = Model->RecordSet.get();
    rs->OnLoadBegin = nullptr;
    rs->OnLoadProgress = nullptr;
    rs->OnLoadEnd = nullptr;
    Model.reset();
}

void TQVReport::SetView(std::unique_ptr<TQVReportView> view) {
    FView = std::move(view);
    if (FView && FDesignContain)
        FView->SetParentPanel(FDesignContain);
}

void TQVReport::SetDesignContain(QWidget* panel) {
    if (!panel || FDesignContain)
        NVManageAssert("value && !FDesignContain", kSource, 99);
    FDesignContain = panel;
    if (FView)
        FView->SetParentPanel(panel);
}

TQVRecordSet* TQVReport::RecordSet() const {
    return Model->RecordSet.get();
}

// ---------------------------------------------------------------------------------------------
// Loading

bool TQVReport::LoadStructText(const std::string& text) {
    TNVMsgFields fields;
    return Load(fields, &text);
}

bool TQVReport::LoadStruct(TNVMsgFields fields) {
    return Load(fields, nullptr);
}

bool TQVReport::Load(TNVMsgFields& fields, const std::string* text) {
    try {
        return LoadAside(fields, text);
    } catch (const std::bad_alloc&) {
        // Before the report was touched (the parse, its pictures, what is put aside), or after it
        // was put back whole.
        NVError("装入报表时内存不足，报表没有改变", kSource, __LINE__);
        return false;
    }
}

bool TQVReport::LoadAside(TNVMsgFields& fields, const std::string* text) {
    if (!CheckNotBusy("报表正在装入数据、生成、显示或打印，不能重新装入报表", 120))
        return false;
    // Every charge of the load (the text's fields, their pictures) is made before anything of
    // the report changes, in a budget of the load's own with a run's limits (a load reads no row:
    // its work is the fixed allowance): a refused text leaves the report as it was.
    TQVLoadAccount account(*Model, Model->Budget);
    if (!account.Build(fields, text, kSource, __LINE__))
        return false;
    TNVMsgFields* bands = QVChildList(&fields, QVReportKey::ReportControl);
    if (QVCountControlElements(bands) > QVLimits::MaxControls) {
        NVError(QVControlLimitMessage(), kSource, __LINE__);
        return false;
    }
    if (!account.Stage(QVControlElements(bands), 0, kSource, __LINE__))
        return false;

    // The new report is built while the one before waits aside with its settings.
    TContent before;
    _QVObjectXch objectSource = Model->ObjectSource;
    _KTPapeSet paper = Model->PapeSet;
    const int headerType = Model->GetPageHeaderType(), footerType = Model->GetPageFooterType();
    SwapContent(before);
    bool within = false;
    try {
        QVReadReportProperty(*Model, fields);
        if (bands)
            LoadBands(bands);
        within = account.Finish(kSource, __LINE__);
        // The pages of the earlier text point at its run-time controls: they go before them, and
        // the new text is formatted afresh.
        FreePapers();
    } catch (const std::bad_alloc&) {
        DropContent();
        SwapContent(before);
        Model->ObjectSource = std::move(objectSource);
        Model->PapeSet = std::move(paper);
        Model->SetPageHeaderType(headerType);
        Model->SetPageFooterType(footerType);
        throw;
    }
    Model->State.Exclude(rsFormatted);
    SwapContent(before);
    DropContent();
    SwapContent(before);
    NamesChanged();
    return within;
}

void TQVReport::SwapContent(TContent& content) noexcept {
    Bands.SwapItems(content.Bands);
    Groups.SwapItems(content.Groups);
    std::swap(Model->Controls, content.ModelControls);
    std::swap(Model->Bands, content.ModelBands);
    auto slot = [](auto*& mine, TQVBand*& aside) {
        TQVBand* kept = mine;
        mine = static_cast<std::remove_reference_t<decltype(mine)>>(aside);
        aside = kept;
    };
    slot(PageHeader, content.Slots[bkPageHeader]);
    slot(ReportHeader, content.Slots[bkReportHeader]);
    slot(DetailHeader, content.Slots[bkDetailHeader]);
    slot(Detail, content.Slots[bkDetail]);
    slot(DetailFooter, content.Slots[bkDetailFooter]);
    slot(ReportFooter, content.Slots[bkReportFooter]);
    slot(PageFooter, content.Slots[bkPageFooter]);
}

void TQVReport::DropContent() noexcept {
    try {
        ClearBands();
    } catch (...) {
        // Freeing in one sweep takes a little memory for its set: what is left is freed one by
        // one, which takes none (each group takes its own bands out of the list); what even that
        // cannot free is let go of unfreed, never freed twice.
        Model->Controls->Clear();
        Model->Bands->Clear();
        try {
            Groups.FreeAll();
            Bands.FreeAll();
        } catch (...) {
            Groups.Clear();
            Bands.Clear();
        }
        ForgetBands();
    }
}

void TQVReport::ForgetBands() noexcept {
    ReportHeader = nullptr;
    ReportFooter = nullptr;
    PageHeader = nullptr;
    PageFooter = nullptr;
    Detail = nullptr;
    DetailHeader = nullptr;
    DetailFooter = nullptr;
}

void TQVReport::FreeGroups() {
    // The group bands leave the report's list in one pass before the groups go (each group
    // frees its bands, each band its own controls): each group taking its own out would search
    // the list again.
    std::unordered_set<const TQVBand*> groupBands;
    for (int i = 0; i < Groups.Count(); ++i)
        for (TQVBand* band :
             {static_cast<TQVBand*>(Groups[i]->Header), static_cast<TQVBand*>(Groups[i]->Footer)})
            if (band)
                groupBands.insert(band);
    if (!groupBands.empty()) {
        std::vector<TQVBand*> keptBands;
        for (int i = 0; i < Bands.Count(); ++i)
            if (!groupBands.count(Bands[i]))
                keptBands.push_back(Bands[i]);
        Bands.Clear();
        for (TQVBand* band : keptBands)
            Bands.Add(band);
    }
    Groups.FreeAll();
}

void TQVReport::FreePapers() {
    // Printed texts are mostly distinct (numbers, names); the ones that repeat do so row
    // after row, and the table of recent texts finds those. The empty store is made first, so
    // that a failed allocation frees nothing.
    TextPool texts;
    texts.DropIndex();
    DropPapers();
    PrintTexts = std::move(texts);
}

void TQVReport::DropPapers() noexcept {
    ++FPagesGeneration;
    CurrentPaper = nullptr;
    CurrentPrintControl = nullptr;
    PaperList.FreeAll();
    DataPictures.Clear();
}

void TQVReport::ClearBands() {
    // The model's lists are emptied first, so that no model has to search them for itself as
    // it goes: freeing is one pass over the bands, each freeing its own controls.
    Model->Controls->Clear();
    Model->Bands->Clear();
    FreeGroups();
    Bands.FreeAll();
    ForgetBands();
}

namespace {

// A single band in its slot; a kind whose slot is filled is reported (title and line of the kind)
// and skipped.
template <class Kind>
void FillSlot(TQVReport* report, Kind*& slot, TKTBandKind kind, int line, TNVMsgField* field) {
    if (slot) {
        NVError(std::string("出现错误，已经存在") + QVBandTitle(kind), kSource, line);
        return;
    }
    // Owned by the band list before the slot names it: a failed allocation leaves nothing unowned.
    auto band = std::make_unique<Kind>(report);
    report->Bands.Add(band.get());
    slot = band.release();
    if (field->GetHasChildField())
        slot->Load(field->GetChildFields());
}

} // namespace

void TQVReport::LoadBand(TKTBandKind kind, TNVMsgField* field) {
    switch (kind) {
    case bkPageHeader:
        return FillSlot(this, PageHeader, kind, 181, field);
    case bkReportHeader:
        return FillSlot(this, ReportHeader, kind, 183, field);
    case bkDetailHeader:
        return FillSlot(this, DetailHeader, kind, 185, field);
    case bkDetail:
        return FillSlot(this, Detail, kind, 187, field);
    case bkDetailFooter:
        return FillSlot(this, DetailFooter, kind, 189, field);
    case bkReportFooter:
        return FillSlot(this, ReportFooter, kind, 191, field);
    case bkPageFooter:
        return FillSlot(this, PageFooter, kind, 193, field);
    }
}

void TQVReport::LoadBands(TNVMsgFields* list) {
    QVReadBandList(
        list, {[this](const TKTBandKindInfo& kind, TNVMsgField* field) { LoadBand(kind.Kind, field); },
               [this](TNVMsgField* field) {
                   auto owned = std::make_unique<TQVGroup>(this);
                   TQVGroup* group = owned.get();
                   group->Level = Groups.Add(group);
                   owned.release();
                   if (field->GetHasChildField())
                       group->Load(field->GetChildFields());
               },
               [](const std::string& name) { NVError("无法辨别的段类型\"" + name + "\"", kSource, 201); }});
}

bool TQVReport::CopyFields(const _QVFieldXch* fields, int count) {
    Model->Fields->FreeAll();
    for (int i = 0; fields && i < count; ++i)
        Model->Fields->Add(new _QVFieldXch(fields[i]));
    NamesChanged();
    return true;
}

void TQVReport::NamesChanged() {
    if (ExpManager && ExpManager->ResManager)
        ExpManager->ResManager->NamesChanged();
}

// ---------------------------------------------------------------------------------------------
// State and events

bool TQVReport::Cancelled() const {
    return Model->State.Contains(rsCancelled);
}

bool TQVReport::Formatted() {
    return Model->State.Contains(rsFormatted);
}

bool TQVReport::Busy() const {
    const TKTReportState& s = Model->State;
    return s.Contains(rsLoadingRecords) || s.Contains(rsFormatting) || s.Contains(rsPainting) ||
           s.Contains(rsPrinting);
}

bool TQVReport::CheckNotBusy(const char* refusal, int line) const {
    if (!Busy())
        return true;
    NVError(refusal, kSource, line);
    return false;
}

bool TQVReport::CheckCanOutput(bool printing) const {
    if (printing && !CheckNotBusy("报表正在装入数据、生成、显示或打印，不能打印", 232))
        return false;
    if (Cancelled()) {
        NVError("报表的生成已被中止，不能再预览或打印；请重新装入报表", kSource, 236);
        return false;
    }
    return true;
}

void TQVReport::Include(int item) {
    Model->State.Include(item);
}

void TQVReport::Exclude(int item) {
    Model->State.Exclude(item);
}

void TQVReport::ProcessMessages() {
    if (FView)
        FView->ProcessMessages();
}

bool TQVReport::FireGetRecordSet() {
    if (OnGetRecordSet) {
        // A load that failed (refused, cut short) recorded why: pages of what it left, with every
        // field unknown, would show the errors' texts in place of the values.
        const int errorsBefore = NVGetErrorCount();
        OnGetRecordSet(this);
        // A load stopped by an exception never told its end: told here, so that the host's
        // progress and the report's state do not stay in the load.
        if (Model->State.Contains(rsLoadingRecords))
            RecordSetLoadEnd();
        if (Cancelled() || NVGetErrorCount() > errorsBefore)
            return false;
        TQVRecordSet* rs = RecordSet();
        CopyFields(rs->Fields(), rs->FieldCount());
        rs->ResetRowOrder();
        NamesChanged();
    }
    return !Cancelled();
}

void TQVReport::FireGetParaValue(_QVPara* para) {
    if (OnGetParaValue)
        OnGetParaValue(para);
}

bool TQVReport::RecordSetLoadBegin(int count) {
    ProcessMessages();
    if (!OnBeginFormat || OnBeginFormat(count)) {
        Include(rsLoadingRecords);
        return true;
    }
    Include(rsCancelled);
    return false;
}

bool TQVReport::RecordSetLoadProgress(int position) {
    ProcessMessages();
    if (OnFormating && !OnFormating(position)) {
        Include(rsCancelled);
        return false;
    }
    return true;
}

void TQVReport::RecordSetLoadEnd() {
    ProcessMessages();
    if (OnEndFormat)
        OnEndFormat();
    Exclude(rsLoadingRecords);
    NamesChanged();
}

bool TQVReport::FireBeginFormat() {
    ProcessMessages();
    if (!OnBeginFormat || OnBeginFormat(RecordSet()->RecordCount())) {
        Include(rsFormatting);
        return true;
    }
    Include(rsCancelled);
    return false;
}

bool TQVReport::FireFormating() {
    ProcessMessages();
    if (OnFormating && !OnFormating(RecordSet()->Cursor())) {
        Include(rsCancelled);
        return false;
    }
    return true;
}

void TQVReport::FireEndFormat() {
    ProcessMessages();
    if (OnEndFormat)
        OnEndFormat();
    Exclude(rsFormatting);
    Include(rsFormatted);
}

bool TQVReport::FireBeginPrint(int pages) {
    Include(rsPrinting);
    if (OnBeginPrint && !OnBeginPrint(pages)) {
        Include(rsCancelled);
        return false;
    }
    return true;
}

bool TQVReport::FirePrinting(int page) {
    if (OnPrinting && !OnPrinting(page)) {
        Include(rsCancelled);
        return false;
    }
    return true;
}

void TQVReport::FireEndPrint() {
    Exclude(rsPrinting);
    if (OnEndPrint)
        OnEndPrint();
}

// ---------------------------------------------------------------------------------------------
// The formatting run

bool TQVReport::Format() {
    // A stopped report stays stopped: it neither asks the host for rows again nor reports
    // its truncated pages as a success.
    if (Cancelled())
        return false;
    if (Model->State.Contains(rsFormatted) || Model->State.Contains(rsFormatting))
        return true;
    if (!CheckLimits())
        return false;
    if (!FireGetRecordSet())
        return false;
    if (!CheckKeepTogetherKeys())
        return false;
    FreePapers();
    FPrintObjects = 0;
    FGroupHeightSteps = 0;
    ExpManager->AggregateEvaluations = 0;
    // One budget for the run, formatting and painting alike: painting a page adds to it.
    RunBudget& budget = Model->Budget;
    budget.Start();
    // The run's processor time is counted while it formats (Start resumed its clock) and while
    // each of its pages is painted after.
    struct PauseAtEnd {
        RunBudget& budget;
        ~PauseAtEnd() { budget.PauseClock(); }
    } pauseAtEnd{budget};
    budget.AddRows(RecordSet()->RecordCount());
    budget.AddBytes(RecordSet()->ContentBytes());
    {
        // Group heights are filed, and inner windows sorted ahead of measuring them, only while
        // every group key reads its row alone.
        bool rowAlone = true;
        for (int i = 0; i < Groups.Count() && rowAlone; ++i)
            rowAlone =
                QVAggregateRules::DependsOnRowAlone(*ExpManager, *RecordSet(), Groups[i]->Model->Field);
        GroupHeights->Reset(KeepGroupHeights, rowAlone);
    }

    bool result = false;
    if (FireBeginFormat()) {
        result = [this, &budget] {
            try {
                budget.Keep(int64_t(RecordSet()->Bytes()));
                if (ReportHeader && ReportHeader->IsPrintable() && !ReportHeader->Print())
                    return false;
                if (DetailHeader && DetailHeader->IsPrintable() && !DetailHeader->Print())
                    return false;
                if (Groups.Count() == 0) {
                    if (Detail && Detail->IsPrintable() && !Detail->Print())
                        return false;
                } else if (!Groups.First()->PrintGroup()) {
                    return false;
                }
                if (DetailFooter && DetailFooter->IsPrintable() && !DetailFooter->Print())
                    return false;
                if (!Detail || Detail->FillBlankRows()) {
                    if (ReportFooter && ReportFooter->IsPrintable() && !ReportFooter->Print())
                        return false;
                }
                // Nothing printed (no rows, and no report header or footer): the report's page all
                // the same, with its page header and footer, so that an empty result shows as one.
                if (PaperList.Count() == 0)
                    PageBreak(true, true, false);
                // A budget passed where its message could not stop the run (an evaluation gave
                // up with an error value) stops it here.
                budget.Check();
                return true;
            } catch (const std::exception& e) {
                // A page break outside a band instance (a forced break, a group kept together).
                NVError(e.what(), kSource, 420);
                return false;
            }
        }();
    }
    // What grew with the rows gives back its spare room.
    for (int i = 0; i < Bands.Count(); ++i)
        for (TQVControl* control : Bands[i]->OwnControls())
            control->PrintControls.Compact();
    if (CurrentPaper)
        CurrentPaper->PrintControls.Compact();
    // A band that failed records why; when its failure came from a passed budget, that budget's
    // message is recorded once more only if nothing recorded it yet.
    if (!result && budget.PassedAtWork()) {
        const std::vector<ErrorRecord> records = ErrorChannel::records();
        if (std::none_of(records.begin(), records.end(),
                         [&](const ErrorRecord& r) { return r.message == budget.Message(); }))
            NVError(budget.Message(), kSource, __LINE__);
    }
    FireEndFormat();
    return result && !Cancelled();
}

bool TQVReport::CheckKeepTogetherKeys() {
    // A keep-together height is measured before the run prints; a key that reads the page (or
    // anything else known only as pages are made) would give other runs each time it is
    // measured, and every page would walk the rows before it again.
    for (int i = 0; i < Groups.Count(); ++i) {
        const TKTGroup& group = *Groups[i]->Model;
        if (group.KeepTogether != 1 && group.KeepTogether != 2)
            continue;
        if (QVAggregateRules::ReadsPrintState(*ExpManager, *RecordSet(), group.Field)) {
            NVError("分组表达式\"" + group.Field +
                        "\"读取了打印时才确定的值（页号、页数、分组序号、控件或打印时间），"
                        "不能保持分组完整，不能生成报表",
                    kSource, __LINE__);
            return false;
        }
    }
    return true;
}

void TQVReport::CountGroupHeightSteps(int64_t rows) {
    FGroupHeightSteps += rows > 0 ? rows : 1;
    if (FGroupHeightSteps > GroupHeightStepLimit)
        throw std::runtime_error("计算分组保持完整的高度时，分组表达式的计算超过了" +
                                 std::to_string(GroupHeightStepLimit) + "次的上限，停止生成");
}

void TQVReport::CountPrintObject() {
    if (++FPrintObjects > PrintObjectLimit)
        throw std::runtime_error("报表生成的打印对象超过了" + std::to_string(PrintObjectLimit) +
                                 "个的上限（Option.ini中的" + QVLimits::MaxPrintObjectsKey + "），停止生成");
    KeepRunBytes(QVPrintObjectBytes);
    Model->Budget.SpendOrStop(RunBudget::PrintObjectSteps);
}

void TQVReport::KeepRunBytes(int64_t bytes) {
    Model->Budget.Check();
    Model->Budget.Keep(bytes);
}

bool TQVReport::CheckLimits() {
    const TQVPaper probe(this);
    const int maxMM = QVLimits::MaxPageMM;
    const _KTPapeSet& page = Model->PapeSet;
    if (!QVLimits::PageLengthWithinLimit(page.PapeSize.cx) ||
        !QVLimits::PageLengthWithinLimit(page.PapeSize.cy) || probe.Printable.Width() > maxMM ||
        probe.Printable.Height() > maxMM) {
        NVError("纸张或可打印区域的宽度或高度超过了" + std::to_string(maxMM) + "毫米的上限，不能生成报表",
                kSource, 440);
        return false;
    }
    for (int i = 0; i < Bands.Count(); ++i) {
        if (!QVLimits::BandHeightWithinLimit(Bands[i]->Model->GetHeight())) {
            NVError("段的高度超过了" + std::to_string(maxMM) + "毫米的上限，不能生成报表", kSource, 445);
            return false;
        }
    }
    // Each column at least 1 mm wide, and no more than the stated count.
    const int cols = Model->PapeSet.EffectiveCols();
    const int fit = std::max(1, std::min(QVLimits::MaxColumns, probe.Printable.Width()));
    if (cols > fit) {
        NVError("报表的栏数" + std::to_string(cols) + "超过了上限" + std::to_string(fit) +
                    "（每栏至少1毫米宽，最多" + std::to_string(QVLimits::MaxColumns) + "栏），不能生成报表",
                kSource, 452);
        return false;
    }
    return true;
}

void TQVReport::NewPaper() {
    if (PaperList.Count() >= PageLimit)
        throw std::runtime_error("报表的页数超过了" + std::to_string(PageLimit) + "页的上限（Option.ini中的" +
                                 QVLimits::MaxPagesKey + "），停止生成");
    if (Model->State.Contains(rsFormatting) && PaperList.Count() == 1)
        Refresh();
    KeepRunBytes(sizeof(TQVPaper));
    Model->Budget.AtPage();
    auto* paper = new TQVPaper(this);
    // A finished page keeps no spare room; the next one starts with room for as many controls,
    // since the pages of a report are much alike.
    if (CurrentPaper) {
        CurrentPaper->PrintControls.Compact();
        paper->PrintControls.Reserve(CurrentPaper->PrintControls.Count());
    }
    paper->Index = PaperList.Add(paper);
    paper->Cur.Left = paper->Printable.Left;
    paper->Cur.Top = paper->Printable.Top;
    CurrentPaper = paper;
}

void TQVReport::PageBreak(bool pageHeader, bool pageFooter, bool repeatDetailHeader) {
    NewPaper();
    if (pageHeader && PageHeader)
        PageHeader->Print();
    if (pageFooter && PageFooter)
        PageFooter->Print();
    if (repeatDetailHeader && DetailHeader && DetailHeader->IsPrintable() && DetailHeader->RepeatSection()) {
        struct Scope {
            bool& flag;
            bool was;
            ~Scope() { flag = was; }
        } scope{FRepeating, FRepeating};
        FRepeating = true;
        DetailHeader->Print();
    }
}

// ---------------------------------------------------------------------------------------------
// Preview state

void TQVReport::SetCurrentPage(int page) {
    if (page < 1 || page > GetPageCount()) {
        uiService().Beep();
        return;
    }
    if (page != CurrentPage) {
        CurrentPage = page;
        Invalidate();
    }
}

void TQVReport::SetViewGrid(int rows, int cols) {
    if (rows != ViewRows || cols != ViewCols) {
        ViewRows = rows;
        ViewCols = cols;
        Refresh();
    }
}

void TQVReport::SetZoom(double zoom) {
    if (zoom != Zoom) {
        Zoom = zoom;
        Invalidate();
    }
}

void TQVReport::Invalidate() {
    if (FView)
        FView->Invalidate();
}

int TQVReport::GetHorzScroll() const {
    return FView ? FView->GetHorzScroll() : 0;
}

int TQVReport::GetVertScroll() const {
    return FView ? FView->GetVertScroll() : 0;
}

template <class F> void TQVReport::OnPage(int index, bool preview, F&& f) {
    if (index < 0 || index >= PaperList.Count())
        return;
    TQVPaper* saved = CurrentPaper;
    TKTPrintControl* savedControl = CurrentPrintControl;
    // A page's deferred values are a run of their own for the aggregate limit; a page painted
    // while formatting goes on leaves the formatting run's count as it was.
    const int64_t savedEvaluations = ExpManager->AggregateEvaluations;
    ExpManager->AggregateEvaluations = 0;
    CurrentPaper = PaperList[index];
    // A page viewed in the preview spends from an allowance of its own, so that viewing pages
    // again never wears the run out; any other paint spends from the account at work (an
    // export's or a print's, or the run's own).
    RunBudget& budget = Model->Budget;
    std::optional<RunBudget::ActionScope> view;
    if (preview)
        view.emplace(budget, "预览第" + std::to_string(index + 1) + "页",
                     budget.PagesAllowance(1, PaperList.Count()));
    const bool passedBefore = budget.PassedAtWork();
    RunBudget::ClockScope clock(budget);
    try {
        budget.AtPage();
        f(CurrentPaper);
        if (!passedBefore)
            budget.Check();
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, __LINE__);
    }
    CurrentPaper = saved;
    CurrentPrintControl = savedControl;
    ExpManager->AggregateEvaluations = savedEvaluations;
}

void TQVReport::PaintPage(int index, Canvas* canvas, bool preview, const TRect* area) {
    StateScope painting(Model.get(), rsPainting, preview);
    OnPage(index, preview, [canvas, area](TQVPaper* paper) { paper->Paint(canvas, area); });
}

void TQVReport::ResolvePage(int index, bool preview) {
    StateScope painting(Model.get(), rsPainting, preview);
    OnPage(index, preview, [](TQVPaper* paper) { paper->ResolveDeferred(); });
}

// ---------------------------------------------------------------------------------------------
// Run-time answers for expressions

bool TQVReport::CurrentPageIndex(int& index) {
    if (!CurrentPaper) {
        index = -1;
        return true;
    }
    const int i = CurrentPaper->Index;
    if (i < 0 || i >= PaperList.Count() || PaperList[i] != CurrentPaper)
        return false;
    index = i;
    return true;
}

int TQVReport::RowCursor() {
    return RecordSet()->Cursor();
}

int TQVReport::WindowFirstRow() {
    return RecordSet()->FirstRow();
}

int TQVReport::GroupCounter() {
    const _KTBandData* data = CurrentPrintControl ? CurrentPrintControl->BandData() : nullptr;
    const _KTGroupData* group = data ? CurrentPrintControl->Source()->Band->GroupDataOf(data) : nullptr;
    return group ? group->Ordinal : 0;
}

bool TQVReport::RequestParaValue(const std::string& name, Variant& value) {
    _QVPara para(name);
    FireGetParaValue(&para);
    value = para.Value;
    return !value.isError();
}

Variant TQVReport::EvalControlProperty(TKTControl* control, TQVExpresstion& parser) {
    parser.NextWord();
    if (parser.CurWord().Type == tkDot)
        parser.NextWord();
    else
        parser.Error("缺少.");

    // The control's owner is its run-time control, which made every print control of it.
    TKTPrintControl* found = static_cast<TQVControl*>(control->Owner)->FindForRow(RecordSet()->Cursor());
    if (!found)
        return Variant::pending(); // not produced for this row yet

    const std::string key = parser.CurWord().Text;
    TQVProperty* property = FindPropertyByName(control->Properties.get(), key);
    if (!property || !property->HasFlag(pfInExpressions)) {
        parser.Error(parser.IllegalSymbol());
        return Variant::error();
    }
    if (!property->HasFlag(pfStored)) {
        if (found->State().Contains(psEvaluating)) {
            parser.Error("形成了计算环，无法进行下去");
            return Variant::error();
        }
        if (found->State().Contains(psDeferred)) {
            TKTPrintControl* outer = CurrentPrintControl;
            ReEvaluatePrintControl(Model.get(), found);
            CurrentPrintControl = outer;
            if (found->State().Contains(psError))
                return Variant::error();
            if (found->State().Contains(psDeferred))
                return Variant::pending();
        } else if (found->State().Contains(psError)) {
            parser.Error("要求的控件\"" + control->GetName() + "\"出错了，导致无法计算当前控件的值");
            return Variant::error();
        }
    }
    Variant out;
    found->GetPropertyValue(property, out);
    if (const std::string* text = out.textData(); text && !Model->Budget.SpendText(int64_t(text->size())))
        return Variant::error(); // the run stops with the work budget's message at its next check
    parser.NextWord();
    return out;
}
