#include "designer/QVReport.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <exception>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "designer/QVOp.h"
#include "designer/RedoUndoManager.h"
#include "model/KTImage.h"
#include "model/KTPaperGeometry.h"
#include "model/QVProperty.h"
#include "model/QVPropertyContain.h"
#include "model/QVReportText.h"
#include "platform/DateTime.h"
#include "platform/ErrorChannel.h"
#include "platform/IniFile.h"
#include "platform/LegacyText.h"
#include "platform/Limits.h"
#include "platform/RunBudget.h"
#include "utility/NVFieldString.h"
#include "utility/NVReportFile.h"

namespace {

const char* const kSource = "QVReport";

// Lets pending paint and timer work run between two bands of a load; user input waits.
void processPendingWork() {
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Keeps a counter raised for a scope.
struct CountScope {
    explicit CountScope(int& counter) : c(counter) { ++c; }
    ~CountScope() { --c; }
    int& c;
};

// Takes the listed items out of a list in one pass, keeping the order of the rest.
template <class T> void removeAll(TNVList<T>& list, const std::unordered_set<const void*>& leaving) {
    std::vector<T*> rest;
    rest.reserve(static_cast<size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i)
        if (!leaving.count(list.Get(i)))
            rest.push_back(list.Get(i));
    if (static_cast<int>(rest.size()) == list.Count())
        return;
    list.Clear();
    for (T* item : rest)
        list.Add(item);
}

} // namespace

TQVReport::TQVReport() : FModel(std::make_unique<TKTReport>()) {
    FModel->OnObjectSelected = [this](TKTReport*) { FieldListChanged(); };
    FGrid = std::make_unique<TQVGrid>();
    FRedoUndo = std::make_unique<TRedoUndoManager>(this);
    FOpSelect = std::make_unique<TQVOp>(this);
    FOpNewControl = std::make_unique<TQVOp>(this);
    FOp = FOpSelect.get();
    ModifyFlag = true;
    PromptSave = false;
    FPaintBudget.SetLimitsFromSettings(IniFile(OptionIniPath()));
}

TQVReport::~TQVReport() {
    // The windows that showed the document are not told about each band going.
    FView = nullptr;
    // Records may own controls and point at bands: they go before anything they point at.
    FRedoUndo->Clear();
    TQVToolWindows::ReportDestroyed(this);
    // Freed without needing memory it cannot have: no exception leaves a destructor.
    DropContent();
    FModel->Destroying();
    FSelection.Clear();
    FModel.reset();
    FGrid.reset();
    FRedoUndo.reset();
    FOpSelect.reset();
    FOpNewControl.reset();
}

// ---- seams and state -------------------------------------------------------------------------

void TQVReport::SetView(TQVReportView* view) {
    FView = view;
    if (!FView)
        return;
    for (int i = 0; i < FBands.Count(); ++i)
        FView->BandCreated(FBands.Get(i));
    Relayout();
    UpdateView();
}

void TQVReport::SetModified(bool value) {
    const std::uint64_t state = FRedoUndo->State();
    if (!value)
        FStoredState = state;
    else if (FStoredState == state && !FRedoUndo->Holding())
        FStoredState.reset(); // a change no record holds: no replay comes back to what is stored
    ModifyFlag = value;
    if (OnChange)
        OnChange(this);
}

void TQVReport::SetOp(TQVOp* op) {
    if (!op)
        return;
    FOp = op;
    FOp->Activate();
    if (OnChange)
        OnChange(this);
}

void TQVReport::SetTools(std::unique_ptr<TQVOp> select, std::unique_ptr<TQVOp> newControl) {
    if (select)
        FOpSelect = std::move(select);
    if (newControl)
        FOpNewControl = std::move(newControl);
    FOp = FOpSelect.get();
}

const TQVLayout& TQVReport::Relayout() {
    const int w = ClampToInt(int64_t(GetPageWidth()) * TQVBand::PixelsPerMm);
    FLayout.Bands.clear();
    int64_t y = 0;
    for (int i = 0; i < FBands.Count(); ++i) {
        TQVBand* band = FBands.Get(i);
        const int top = ClampToInt(y);
        band->SetTop(top);
        band->SetClientWidth(std::max(band->GetClientWidth(), w));
        TQVBandLayout entry;
        entry.Band = band;
        entry.TitleBar =
            TRect(0, top, band->GetClientWidth(), ClampToInt(int64_t(top) + TQVBand::TitleBarHeight));
        entry.Client = TRect(0, entry.TitleBar.Bottom, band->GetClientWidth(),
                             ClampToInt(int64_t(entry.TitleBar.Bottom) + band->GetClientHeight()));
        FLayout.Bands.push_back(entry);
        y += band->GetPixelHeight();
    }
    FLayout.ClientHeight = std::max(FLayout.ClientHeight, ClampToInt(y));
    FLayout.ClientWidth = std::max(FLayout.ClientWidth, w);
    if (FView) {
        FView->LayoutChanged(FLayout);
        FView->RulerChanged();
    }
    return FLayout;
}

void TQVReport::UpdateView() {
    if (Dying())
        return;
    if (FView)
        FView->ReportCurrentChanged(FCurrentBand == nullptr);
    for (int i = 0; i < FBands.Count(); ++i)
        FBands.Get(i)->UpdateLook();
    RefreshPropertyWindow();
}

void TQVReport::SetCurrentBand(TQVBand* band) {
    if (!band || band == FCurrentBand || Dying())
        return;
    FCurrentBand = band;
    FOp->ClearSelection(false);
    if (FView)
        FView->FocusBand(band);
    UpdateView();
}

void TQVReport::ClearCurrentBand() {
    if (!FCurrentBand)
        return;
    FCurrentBand = nullptr;
    if (Dying())
        return;
    FOp->ClearSelection(false);
    if (FView)
        FView->FocusBand(nullptr);
    UpdateView();
}

void TQVReport::BandCreated(TQVBand* band) {
    if (FView)
        FView->BandCreated(band);
}

template <class Band> void TQVReport::SetSlot(Band*& slot, bool on, const char* baseName) {
    if (on) {
        if (slot)
            return;
        slot = new Band(this);
        slot->GetModel()->SetName(FOpSelect->UniqueName(baseName));
        BandCreated(slot);
    } else {
        if (!slot)
            return;
        FRedoUndo->Clear();
        TQVBand* band = slot;
        slot = nullptr;
        DeleteBand(band);
    }
}

void TQVReport::CheckBandOrder() {
    if (FBandsInKeyOrder)
        return;
    for (int i = 1; i < FBands.Count(); ++i)
        if (FBands.Get(i - 1)->GetOrder() > FBands.Get(i)->GetOrder())
            return;
    FBandsInKeyOrder = true;
}

void TQVReport::DeleteBand(TQVBand* band) {
    if (!band)
        return;
    if (band->Filed())
        FBands.Remove(band);
    if (FView)
        FView->BandDestroying(band);
    delete band;
}

void TQVReport::SetReportHeader(bool on) {
    SetSlot(FReportHeader, on, "ReportHeader");
}
void TQVReport::SetReportFooter(bool on) {
    SetSlot(FReportFooter, on, "ReportFooter");
}
void TQVReport::SetPageHeader(bool on) {
    SetSlot(FPageHeader, on, "PageHeader");
}
void TQVReport::SetPageFooter(bool on) {
    SetSlot(FPageFooter, on, "PageFooter");
}
void TQVReport::SetDetailHeader(bool on) {
    SetSlot(FDetailHeader, on, "DetailHeader");
}
void TQVReport::SetDetailFooter(bool on) {
    SetSlot(FDetailFooter, on, "DetailFooter");
}
void TQVReport::SetDetail(bool on) {
    SetSlot(FDetail, on, "Detail");
}

TQVGroup* TQVReport::AddGroup() {
    // Owned by the list before it is known: a failed allocation leaves nothing unowned.
    auto group = std::make_unique<TQVGroup>(this);
    FGroups.Add(group.get());
    return group.release();
}

TQVGroup* TQVReport::AddGroupAccounted() {
    TQVGroup* group = nullptr;
    // A new group has no band yet and no record points at it: it goes without the history.
    const bool kept = ChangeAccounted([&] { group = AddGroup(); },
                                      [&] {
                                          FGroups.Remove(group);
                                          delete std::exchange(group, nullptr);
                                      },
                                      __LINE__);
    return kept ? group : nullptr;
}

bool TQVReport::AddBands(std::initializer_list<TKTBandKind> kinds) {
    std::vector<TKTBandKind> made;
    return ChangeAccounted(
        [&] {
            for (TKTBandKind kind : kinds)
                if (!SingleBand(kind)) {
                    SwitchOnBand(kind);
                    made.push_back(kind);
                }
        },
        [&] {
            // New and empty: no record points at them.
            for (TKTBandKind kind : made) {
                TQVBand* band = SingleBand(kind);
                ForgetSlot(kind);
                DeleteBand(band);
            }
        },
        __LINE__);
}

void TQVReport::RemoveGroup(TQVGroup* group) {
    if (!group || FGroups.IndexOf(group) < 0)
        return;
    FRedoUndo->Clear();
    const int index = group->GetIndex();
    FGroups.Remove(group);
    delete group;
    // The groups after it moved one level out: their bands take their new keys.
    for (int i = index; i < FGroups.Count(); ++i) {
        TQVGroup* g = FGroups.Get(i);
        if (g->GetFooter())
            g->GetFooter()->SetOrder(0);
        if (g->GetHeader())
            g->GetHeader()->SetOrder(0);
    }
}

bool TQVReport::BringToFront(TQVControl* control) {
    if (FControls.Remove(control) < 0)
        return false;
    FControls.Add(control);
    return true;
}

bool TQVReport::SendToBack(TQVControl* control) {
    if (FControls.Remove(control) < 0)
        return false;
    FControls.Insert(0, control);
    return true;
}

void TQVReport::DetachControls(const std::vector<TQVControl*>& controls) {
    if (controls.empty())
        return;
    std::unordered_set<const void*> leaving(controls.begin(), controls.end());
    removeAll(FControls, leaving);
    removeAll(FSelection, leaving);
    std::unordered_set<const void*> models;
    for (TQVControl* c : controls)
        models.insert(c->GetModel());
    removeAll(*FModel->Controls, models);
}

void TQVReport::AttachControls(const std::vector<TQVControl*>& controls) {
    for (TQVControl* c : controls) {
        FControls.Add(c);
        FModel->Controls->Add(c->GetModel());
    }
}

void TQVReport::FreeDetachedControls(const std::vector<TQVControl*>& controls) {
    // Their models left the model's list with them: freed one by one while it is there, each
    // would search the whole list for itself (99,990 labels cut and pasted took seconds to
    // free). The list steps aside while they go.
    std::unique_ptr<TNVList<TKTControl>> listed = std::move(FModel->Controls);
    for (auto it = controls.rbegin(); it != controls.rend(); ++it)
        delete *it;
    FModel->Controls = std::move(listed);
}

// ---- report text -------------------------------------------------------------------------------

TNVMsgFields TQVReport::SaveStruct() {
    return TNVMsgFields(GetReportStruct());
}

int64_t TQVReport::MemoryBudgetMB() {
    return ReadPositiveSetting(IniFile(OptionIniPath()), QVLimits::MaxReportMemoryMBKey,
                               QVLimits::DefaultMaxReportMemoryMB);
}

void TQVReport::BudgetSettings(RunBudget& settings) {
    settings.SetLimitsFromSettings(IniFile(OptionIniPath()));
}

TQVReport::TDocumentSize TQVReport::DocumentSize() {
    // The report's settings and bands, written without their controls: a few fields. A band's
    // control list is written there empty; its controls' elements go inside it.
    TNVMsgFields frame(WriteText(false));
    TDocumentSize size{0, int64_t(frame.TextBytes())};
    size.Bytes = frame.LoadBytes();
    std::unordered_set<const TQVBand*> withControls;
    std::unordered_set<std::string> paths;
    for (int i = 0; i < FControls.Count(); ++i) {
        TQVControl* control = FControls.Get(i);
        const TQVElementBytes& fields = control->FieldsBytes();
        const TQVElementBytes picture = QVPictureBytes(*control->GetModel(), paths);
        size.Bytes += ControlBytes + fields.Load + picture.Load;
        size.TextBytes += fields.Text + picture.Text;
        withControls.insert(control->GetBand());
    }
    // A band's control list read back as a child list once it holds a control.
    size.Bytes += int64_t(withControls.size()) * TNVFieldString::ChildListBytes();
    return size;
}

bool TQVReport::WithinBudget(int64_t bytes, const char* source, int line) {
    RunBudget settings, budget;
    BudgetSettings(settings);
    TQVLoadAccount::StartBudget(budget, settings);
    if (budget.KeepIfRoom(bytes))
        return true;
    NVError(budget.MemoryMessage(), source, line);
    return false;
}

TQVReport::TAccountedEdit::TAccountedEdit(TQVReport& report)
    : FReport(report), FBefore(report.DocumentSize()), FModified(report.ModifyFlag) {
    for (int i = 0; i < report.FSelection.Count(); ++i)
        FSelection.push_back(report.FSelection.Get(i));
    report.FRedoUndo->Hold();
}

TQVReport::TAccountedEdit::~TAccountedEdit() {
    if (FDone)
        return;
    try {
        FReport.FRedoUndo->Release(true);
    } catch (...) {
        NVError("修改报表时内存不足", kSource, __LINE__);
    }
}

bool TQVReport::Fits(const TDocumentSize& before, const char* source, int line) {
    const TDocumentSize after = DocumentSize();
    // An action that gives memory back is never refused, whatever the budget became.
    return (after.Bytes <= before.Bytes || WithinBudget(after.Bytes, source, line)) &&
           (after.TextBytes <= before.TextBytes ||
            QVReportTextWithinLimit(after.TextBytes, "没有修改", source, line));
}

bool TQVReport::TAccountedEdit::Commit(const char* source, int line) {
    FDone = true;
    if (FReport.Fits(FBefore, source, line)) {
        // The windows that follow the history (undo and redo buttons) hear of the steps now in it.
        // Its records are in the history now; a change it made without one is judged here, after it.
        if (FReport.FRedoUndo->Release(true) || FReport.ModifyFlag)
            FReport.SetModified(FReport.ModifyFlag);
        return true;
    }
    FReport.FRedoUndo->Release(false);
    FReport.FSelection.Clear();
    for (TQVControl* control : FSelection)
        if (FReport.FControls.IndexOf(control) >= 0)
            FReport.FSelection.Add(control);
    FReport.SetModified(FModified);
    FReport.Relayout();
    FReport.UpdateView();
    return false;
}

bool TQVReport::LoadStruct(TNVMsgFields fields) {
    return Load(fields, nullptr);
}

bool TQVReport::Load(TNVMsgFields& fields, const std::string* source) {
    try {
        return LoadAside(fields, source);
    } catch (const std::bad_alloc&) {
        // Before the design was touched (its parse, its pictures, what is put aside): as it was.
        NVError(OutOfMemoryMessage(), kSource, __LINE__);
        return false;
    }
}

bool TQVReport::LoadAside(TNVMsgFields& fields, const std::string* source) {
    if (RefuseWhileLoading(__LINE__))
        return false;
    // Every charge of the load (the text's fields, the controls made from them, their pictures)
    // is made before anything of the document changes: a refused text leaves the document, its
    // history, settings and changed mark as they were.
    RunBudget settings;
    BudgetSettings(settings);
    TQVLoadAccount account(*FModel, settings);
    if (!account.Build(fields, source, kSource, __LINE__))
        return false;
    TNVMsgFields* bands = QVChildList(&fields, QVReportKey::ReportControl);
    const int64_t controls = QVCountControlElements(bands);
    if (controls > QVLimits::MaxControls) {
        NVError(QVControlLimitMessage(), kSource, __LINE__);
        return false;
    }
    if (!account.Stage(QVControlElements(bands), controls * ControlBytes, kSource, __LINE__))
        return false;
    CountScope loading(FLoading);
    // One paint when the whole report is in, not one per band. Painting again may fail to
    // allocate: a destructor lets nothing out.
    struct PaintHold {
        explicit PaintHold(TQVReportView* v) : view(v) {
            if (view)
                view->HoldPainting(true);
        }
        ~PaintHold() {
            try {
                if (view)
                    view->HoldPainting(false);
            } catch (...) {
                NVError("报表设计窗口重画时内存不足", kSource, __LINE__);
            }
        }
        TQVReportView* view;
    } hold(FView);

    // The new design is built while the one before waits aside with its settings; the one that
    // does not stay is freed: a load that fails to allocate at any point leaves the design, its
    // history and its settings as they were.
    TContent before;
    TContent built;
    const _QVObjectXch objectSource = FModel->ObjectSource;
    const _KTPapeSet paper = FModel->PapeSet;
    const int headerType = FModel->GetPageHeaderType(), footerType = FModel->GetPageFooterType();
    SwapContent(before);
    bool within = false;
    try {
        // Drops the loaded field list too when the text has settings.
        QVReadReportProperty(*FModel, fields);
        FUnnamed.clear();
        FPaintStopNoted = false; // a new text says so again
        if (bands)
            LoadBands(bands);
        within = account.Finish(kSource, __LINE__);
        NameLoadedBands();
        if (!FDetail)
            SetDetail(true);
    } catch (const std::bad_alloc&) {
        DropContent();
        SwapContent(before);
        FModel->ObjectSource = objectSource;
        FModel->PapeSet = paper;
        FModel->SetPageHeaderType(headerType);
        FModel->SetPageFooterType(footerType);
        FUnnamed.clear();
        NVError(OutOfMemoryMessage(), kSource, __LINE__);
        Relayout();
        return false;
    }
    // The history points at the bands and controls of the design before: both go.
    FRedoUndo->Clear();
    SwapContent(built);
    SwapContent(before);
    DropContent();
    SwapContent(built);
    Relayout();
    UpdateView();
    FieldListChanged();
    return within;
}

std::string TQVReport::OutOfMemoryMessage() {
    return "装入报表时内存不足，报表没有改变";
}

void TQVReport::SwapContent(TContent& content) noexcept {
    FControls.Swap(content.Controls);
    FSelection.Swap(content.Selection);
    FBands.SwapItems(content.Bands);
    FGroups.SwapItems(content.Groups);
    std::swap(FModel->Controls, content.ModelControls);
    std::swap(FModel->Bands, content.ModelBands);
    auto slot = [](auto*& mine, TQVBand*& aside) {
        TQVBand* kept = mine;
        mine = static_cast<std::remove_reference_t<decltype(mine)>>(aside);
        aside = kept;
    };
    slot(FPageHeader, content.Slots[bkPageHeader]);
    slot(FReportHeader, content.Slots[bkReportHeader]);
    slot(FDetailHeader, content.Slots[bkDetailHeader]);
    slot(FDetail, content.Slots[bkDetail]);
    slot(FDetailFooter, content.Slots[bkDetailFooter]);
    slot(FReportFooter, content.Slots[bkReportFooter]);
    slot(FPageFooter, content.Slots[bkPageFooter]);
    std::swap(FCurrentBand, content.CurrentBand);
    std::swap(FBandsInKeyOrder, content.BandsInKeyOrder);
}

void TQVReport::DropContent() noexcept {
    FModel->TKTObject::State.Include(osDestroying);
    try {
        ClearGroups();
        ClearBands();
    } catch (...) {
        // Freeing in one sweep takes a little memory for its sets: what is left is freed one by
        // one, which takes none; what even that cannot free is let go of unfreed, never freed twice.
        try {
            FreeOneByOne();
        } catch (...) {
            FSelection.Clear();
            FControls.Clear();
            FBands.Clear();
            FGroups.Clear();
            FModel->Controls->Clear();
            FModel->Bands->Clear();
            ForgetBands();
        }
    }
    FModel->TKTObject::State.Exclude(osDestroying);
    FUnnamed.clear();
}

void TQVReport::FreeOneByOne() {
    FCurrentBand = nullptr;
    FSelection.Clear();
    FModel->Controls->Clear();
    FModel->Bands->Clear();
    while (FControls.Count() > 0) {
        TQVControl* control = FControls.Last();
        FControls.Remove(control);
        delete control;
    }
    // A group frees its own bands: they leave the band list first, whether a sweep took them
    // out of it or not.
    while (FGroups.Count() > 0) {
        TQVGroup* group = FGroups.Last();
        for (TQVBand* band :
             {static_cast<TQVBand*>(group->GetHeader()), static_cast<TQVBand*>(group->GetFooter())})
            if (band) {
                FBands.Remove(band);
                band->Unfile();
            }
        FGroups.Remove(group);
        delete group;
    }
    while (FBands.Count() > 0) {
        TQVBand* band = FBands.Last();
        FBands.Remove(band);
        band->Unfile();
        DeleteBand(band);
    }
    ForgetBands();
}

void TQVReport::OpenPaint() {
    if (FPaintOpen)
        return;
    FPaintOpen = true;
    FPaintBudget.Start();
    // Its clock runs while a band paints (TQVBand::Paint), not between.
    FPaintBudget.PauseClock();
}

void TQVReport::ClosePaint() {
    FPaintOpen = false;
}

void TQVReport::PaintStopped(const std::string& message) {
    if (FPaintStopNoted)
        return;
    FPaintStopNoted = true;
    NVError("报表设计窗口只画出了一部分控件：" + message, kSource, __LINE__);
}

TQVBand* TQVReport::SingleBand(TKTBandKind kind) const {
    switch (kind) {
    case bkPageHeader:
        return FPageHeader;
    case bkReportHeader:
        return FReportHeader;
    case bkDetailHeader:
        return FDetailHeader;
    case bkDetail:
        return FDetail;
    case bkDetailFooter:
        return FDetailFooter;
    case bkReportFooter:
        return FReportFooter;
    case bkPageFooter:
        return FPageFooter;
    }
    return nullptr;
}

TQVBand* TQVReport::SwitchOnBand(TKTBandKind kind) {
    switch (kind) {
    case bkPageHeader:
        SetPageHeader(true);
        break;
    case bkReportHeader:
        SetReportHeader(true);
        break;
    case bkDetailHeader:
        SetDetailHeader(true);
        break;
    case bkDetail:
        SetDetail(true);
        break;
    case bkDetailFooter:
        SetDetailFooter(true);
        break;
    case bkReportFooter:
        SetReportFooter(true);
        break;
    case bkPageFooter:
        SetPageFooter(true);
        break;
    }
    return SingleBand(kind);
}

void TQVReport::LoadBands(TNVMsgFields* fields) {
    QVReadBandList(
        fields, {[this](const TKTBandKindInfo& kind, TNVMsgField* element) {
                     // A band that comes twice loads into the same band again.
                     TQVBand* band = SwitchOnBand(kind.Kind);
                     if (element->GetHasChildField())
                         band->Load(element->GetChildFields());
                     Relayout();
                     processPendingWork();
                 },
                 [this](TNVMsgField* element) {
                     TQVGroup* group = AddGroup();
                     if (element->GetHasChildField())
                         group->Load(element->GetChildFields());
                 },
                 [](const std::string& name) { NVError("无法辨别的段类型\"" + name + "\"", kSource, 580); }});
    RefreshGroupEditor();
}

void TQVReport::FreeAllControls() {
    // One sweep, so that no band has to search the list for its own; the models leave the
    // model's list at once for the same reason.
    FSelection.Clear();
    FModel->Controls->Clear();
    FControls.FreeAll();
}

void TQVReport::ClearBands() {
    FreeAllControls();
    FModel->Bands->Clear();
    while (FBands.Count() > 0)
        DeleteBand(FBands.Last());
    FModel->Bands->Clear();
    ForgetBands();
}

void TQVReport::ForgetSlot(TKTBandKind kind) {
    switch (kind) {
    case bkPageHeader:
        FPageHeader = nullptr;
        break;
    case bkReportHeader:
        FReportHeader = nullptr;
        break;
    case bkDetailHeader:
        FDetailHeader = nullptr;
        break;
    case bkDetail:
        FDetail = nullptr;
        break;
    case bkDetailFooter:
        FDetailFooter = nullptr;
        break;
    case bkReportFooter:
        FReportFooter = nullptr;
        break;
    case bkPageFooter:
        FPageFooter = nullptr;
        break;
    }
}

void TQVReport::ForgetBands() noexcept {
    FCurrentBand = nullptr;
    FReportHeader = nullptr;
    FReportFooter = nullptr;
    FPageHeader = nullptr;
    FPageFooter = nullptr;
    FDetailHeader = nullptr;
    FDetailFooter = nullptr;
    FDetail = nullptr;
}

void TQVReport::ClearGroups() {
    // The groups' bands leave the band lists in one sweep before the groups free them; the
    // band models all leave the model's list (ClearBands follows and frees the rest). The
    // controls go first, so a group's bands find none of their own to look for.
    FreeAllControls();
    FModel->Bands->Clear();
    std::unordered_set<const void*> leaving;
    for (int i = 0; i < FGroups.Count(); ++i)
        for (TQVBand* band : {static_cast<TQVBand*>(FGroups.Get(i)->GetHeader()),
                              static_cast<TQVBand*>(FGroups.Get(i)->GetFooter())})
            if (band) {
                leaving.insert(band);
                band->Unfile();
            }
    removeAll(FBands, leaving);
    for (int i = FGroups.Count() - 1; i >= 0; --i) {
        TQVGroup* group = FGroups.Get(i);
        FGroups.Remove(group);
        delete group;
    }
}

std::string TQVReport::GetReportStruct() {
    return WriteText(true);
}

std::string TQVReport::WriteText(bool controls) {
    // Written once, element by element: a picture's hex text is made for its control alone and
    // appended, not copied again at every level of the tree.
    std::string out;
    TNVMsgFields property;
    QVWriteReportProperty(*FModel, property);
    property.AppendMsgFieldsStr(out);
    NVWriteField(out, QVReportKey::ReportControl, [&] {
        for (const TKTBandKindInfo& kind : QVBandKinds())
            if (TQVBand* band = SingleBand(kind.Kind))
                NVWriteField(out, kind.ElementName, [&] { band->Write(out, controls); });
        for (int i = 0; i < FGroups.Count(); ++i)
            NVWriteField(out, QVReportKey::Group, [&] { FGroups.Get(i)->Write(out, controls); });
    });
    return out;
}

void TQVReport::NameWhenLoaded(TQVBand* band, const char* base) {
    FUnnamed.emplace_back(band, base);
}

void TQVReport::NameLoadedBands() {
    if (FUnnamed.empty())
        return;
    // Only bands still in the report: nothing of the load frees one, but a pointer is not
    // followed on that belief.
    std::unordered_set<const TQVBand*> present;
    for (int i = 0; i < FBands.Count(); ++i)
        present.insert(FBands.Get(i));
    TQVNames names(FModel.get());
    for (const auto& [band, base] : FUnnamed)
        if (present.count(band))
            band->GetModel()->SetName(names.Take(base));
    FUnnamed.clear();
}

bool TQVReport::SetReportStruct(const std::string& text) {
    const int before = NVGetErrorCount();
    TNVMsgFields fields;
    if (!Load(fields, &text))
        return false;
    SetModified(FModel->ReportID < 0 || NVGetErrorCount() > before);
    return true;
}

bool TQVReport::RefuseWhileLoading(int line) {
    if (FLoading == 0)
        return false;
    NVError("报表正在载入，不能同时修改", kSource, line);
    return true;
}

// ---- exchange files ---------------------------------------------------------------------------

std::string TQVReport::GetReportName() {
    return FModel->GetName();
}

void TQVReport::SetReportName(const std::string& name) {
    FModel->SetName(name);
}

bool TQVReport::ExportToFile(const std::string& fileName) {
    // In the middle of a load the design is half built: no file of it.
    if (RefuseWhileLoading(__LINE__))
        return false;
    try {
        TNVReportFile file;
        file.Name = FModel->GetName();
        file.Caption = FModel->GetCaption();
        file.Description = FModel->GetDescription();
        // The saved text taken as it is: parsed once, by the file's writer.
        file.Report.SetMsgFieldsStr(GetReportStruct());
        // A file that cannot be written is a failed export (the library records why).
        return file.SaveToFile(fileName);
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, 671);
        return false;
    }
}

bool TQVReport::ImportFromFile(const std::string& fileName) {
    if (RefuseWhileLoading(__LINE__))
        return false;
    try {
        TNVReportFile file;
        // A file that cannot be read or parsed, or holds no field, changes nothing (the library
        // records why).
        if (!file.LoadFromFile(fileName))
            return false;
        // A report text that is refused (past a limit or the memory budget) leaves the document
        // as it was, names included.
        if (!Load(file.Report, nullptr))
            return false;
        FModel->SetName(file.Name);
        FModel->SetCaption(file.Caption);
        FModel->SetDescription(file.Description);
        SetModified(true);
        UpdateView();
        return true;
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, 691);
        return false;
    }
}

// ---- page setup and host commands ----------------------------------------------------------------

bool TQVReport::PageSetup() {
    TQVPageSetupProvider* provider = PageSetupProvider();
    if (!provider || IsLoading())
        return true;
    _KTPapeSet settings = FModel->PapeSet;
    if (!provider->Execute(this, settings))
        return true;
    const _KTPapeSet before = FModel->PapeSet;
    if (!ChangeAccounted([&] { FModel->PapeSet = settings; }, [&] { FModel->PapeSet = before; }, __LINE__))
        return false;
    Relayout();
    UpdateView();
    return true;
}

bool TQVReport::FireHost(const TReportEvent& event, int line) {
    // A host that saved now would read back a half-built design.
    if (RefuseWhileLoading(line))
        return false;
    const int before = NVGetErrorCount();
    if (event) {
        try {
            event(this);
        } catch (const std::exception& e) {
            NVError(e.what(), kSource, line);
        }
    }
    return NVGetErrorCount() <= before;
}

bool TQVReport::FireNewReport(TFramDesign* frame) {
    return FireHost(OnNewReport ? TReportEvent([&](TQVReport* r) { OnNewReport(r, frame); }) : TReportEvent(),
                    __LINE__);
}

bool TQVReport::FireOpenReport(TFramDesign* frame) {
    return FireHost(OnOpenReport ? TReportEvent([&](TQVReport* r) { OnOpenReport(r, frame); })
                                 : TReportEvent(),
                    __LINE__);
}

void TQVReport::SetModifiedByHost(bool value) {
    FSaveDeclined = value;
    SetModified(value);
}

bool TQVReport::FireSaveReport() {
    FSaveDeclined = false;
    const bool ok = FireHost(OnSaveReport, __LINE__);
    if (ok && OnSaveReport && !FSaveDeclined)
        SetModified(false);
    FSaveDeclined = false;
    return ok;
}

bool TQVReport::FireSaveAsReport() {
    return FireHost(OnSaveAsReport, __LINE__);
}

bool TQVReport::FireDelReport() {
    return FireHost(OnDelReport, __LINE__);
}

bool TQVReport::FirePreview() {
    return FireHost(OnPreview, __LINE__);
}

bool TQVReport::FirePrint() {
    return FireHost(OnPrint, __LINE__);
}

// ---- tool windows ------------------------------------------------------------------------------

void TQVReport::ShowToolWindow(int kind) {
    // Filled first: a window shown for the first time is placed beside this report's design.
    if (TQVToolWindow* window = TQVToolWindows::Obtain(static_cast<TQVToolWindow::Kind>(kind))) {
        window->SetReport(this);
        window->Show();
    }
}

void TQVReport::RefreshToolWindow(int kind) {
    TQVToolWindow* window = TQVToolWindows::Find(static_cast<TQVToolWindow::Kind>(kind));
    if (window && window->IsVisible() && window->GetReport() == this)
        window->SetReport(this);
}

void TQVReport::ShowPropertyWindow() {
    ShowToolWindow(TQVToolWindow::PropertyWindow);
}
void TQVReport::ShowFieldList() {
    ShowToolWindow(TQVToolWindow::FieldList);
}
void TQVReport::ShowGroupEditor() {
    ShowToolWindow(TQVToolWindow::GroupEditor);
}
void TQVReport::RefreshPropertyWindow() {
    RefreshToolWindow(TQVToolWindow::PropertyWindow);
}
void TQVReport::FieldListChanged() {
    RefreshToolWindow(TQVToolWindow::FieldList);
}
void TQVReport::RefreshGroupEditor() {
    TQVToolWindow* window = TQVToolWindows::Find(TQVToolWindow::GroupEditor);
    if (window && window->GetReport() == this)
        window->SetReport(this);
}

// ---- scrolling ---------------------------------------------------------------------------------

void TQVReport::SetHorzScroll(int mm) {
    FHorzScroll = mm;
    UpdateView();
}

void TQVReport::SetVertScroll(int mm) {
    FVertScroll = mm;
    if (FView)
        FView->ReportClientTopChanged(ClampToInt(25 - 4 * int64_t(mm)));
}

int TQVReport::GetPageWidth() {
    return TKTPaperGeometry(FModel->PapeSet).Width;
}

// ---- edit API ----------------------------------------------------------------------------------

void TQVReport::SelectControl(TQVControl* control, bool addToSelection) {
    if (!control || FControls.IndexOf(control) < 0)
        return;
    if (!addToSelection)
        FSelection.Clear();
    if (FSelection.IndexOf(control) < 0)
        FSelection.Add(control);
}

void TQVReport::ClearSelection() {
    FSelection.Clear();
}

void TQVReport::SelectAll() {
    FOp->SelectAll(false);
}

bool TQVReport::SelectionInOneBand() {
    return FOp->SelectionInOneBand();
}

void TQVReport::GrowSelectionBands() {
    std::vector<TQVBand*> bands;
    for (int i = 0; i < FSelection.Count(); ++i) {
        TQVBand* band = FSelection.Get(i)->GetBand();
        if (std::find(bands.begin(), bands.end(), band) == bands.end())
            bands.push_back(band);
    }
    for (TQVBand* band : bands)
        FOp->GrowBand(band);
}

bool TQVReport::RoomForControls(int64_t more, int line) {
    if (int64_t(FControls.Count()) + more <= QVLimits::MaxControls)
        return true;
    NVError(QVControlLimitMessage(), kSource, line);
    return false;
}

TQVControl* TQVReport::AddControl(TQVBand* band, int typeCode, TRect bounds, const std::string& name,
                                  const std::string& text) {
    if (RefuseWhileLoading(__LINE__) || !RoomForControls(1, __LINE__))
        return nullptr;
    TAccountedEdit account(*this);
    FSelection.Clear();
    TQVControl* control = FOp->CreateControl(band, typeCode, bounds, name, text);
    // Recorded before the band grows, so that undo first shrinks the band, then removes.
    FRedoUndo->AddAdd(FSelection);
    SetModified(true);
    FOp->GrowBand(band);
    if (!account.Commit(kSource, __LINE__))
        return nullptr;
    UpdateView();
    return control;
}

bool TQVReport::DeleteSelection() {
    if (RefuseWhileLoading(__LINE__))
        return false;
    FOp->DeleteSelection();
    UpdateView();
    return true;
}

bool TQVReport::MoveSelection(TPoint delta, TQVBand* target) {
    std::vector<TRect> bounds;
    bounds.reserve(static_cast<size_t>(FSelection.Count()));
    for (int i = 0; i < FSelection.Count(); ++i) {
        TRect r = FSelection.Get(i)->GetModel()->GetBoundsRect();
        MoveRect(r, delta);
        bounds.push_back(r);
    }
    return MoveSelectionTo(bounds, target);
}

bool TQVReport::MoveSelectionTo(const std::vector<TRect>& bounds, TQVBand* target) {
    if (RefuseWhileLoading(__LINE__))
        return false;
    if (FSelection.Count() == 0)
        return true;
    const bool oneBand = SelectionInOneBand();
    if (target && !oneBand)
        return false;
    // A place that is no longer the default is a field more in the text.
    TAccountedEdit account(*this);
    if (oneBand)
        FRedoUndo->AddPosAndBandChange(FSelection);
    else
        FRedoUndo->AddPosChange(FSelection);
    SetModified(true);
    const int n = std::min(FSelection.Count(), static_cast<int>(bounds.size()));
    for (int i = 0; i < n; ++i) {
        TQVControl* control = FSelection.Get(i);
        control->GetModel()->SetBoundsRect(bounds[static_cast<size_t>(i)]);
        if (target)
            control->SetBand(target);
    }
    GrowSelectionBands();
    if (!account.Commit(kSource, __LINE__))
        return false;
    UpdateView();
    return true;
}

void TQVReport::ChangeWithoutUndo() {
    FRedoUndo->Clear();
    SetModified(true);
}

bool TQVReport::ChangeAccounted(const std::function<void()>& change, const std::function<void()>& putBack,
                                int line) {
    if (RefuseWhileLoading(line))
        return false;
    const TDocumentSize before = DocumentSize();
    change();
    if (!Fits(before, kSource, line)) {
        putBack();
        Relayout();
        UpdateView();
        return false;
    }
    ChangeWithoutUndo();
    return true;
}

void TQVReport::SelectionAdded() {
    FRedoUndo->AddAdd(FSelection);
    SetModified(true);
}

int64_t TQVReport::AddedAtLeast(const TNVList<TQVControl>& sources) {
    int64_t bytes = 0;
    std::unordered_set<std::string> paths;
    for (int i = 0; i < sources.Count(); ++i) {
        TKTControl* model = sources.Get(i)->GetModel();
        // A copy shows the file its source links, which is counted already.
        paths.insert(model->IsClass("TKTImage") ? static_cast<TKTImage*>(model)->GetFromFile()
                                                : std::string());
        bytes += ControlBytes + QVPictureBytes(*model, paths).Load;
    }
    return bytes;
}

bool TQVReport::SetSelectionBounds(const std::vector<TRect>& bounds) {
    if (RefuseWhileLoading(__LINE__))
        return false;
    if (FSelection.Count() == 0)
        return true;
    TAccountedEdit account(*this);
    FRedoUndo->AddPosChange(FSelection);
    SetModified(true);
    const int n = std::min(FSelection.Count(), static_cast<int>(bounds.size()));
    for (int i = 0; i < n; ++i)
        FSelection.Get(i)->GetModel()->SetBoundsRect(bounds[static_cast<size_t>(i)]);
    GrowSelectionBands();
    if (!account.Commit(kSource, __LINE__))
        return false;
    UpdateView();
    return true;
}

bool TQVReport::ResizeSelection(TGripCode grip, TPoint delta) {
    if (RefuseWhileLoading(__LINE__))
        return false;
    if (FSelection.Count() == 0)
        return true;
    TAccountedEdit account(*this);
    FRedoUndo->AddPosChange(FSelection);
    SetModified(true);
    for (int i = 0; i < FSelection.Count(); ++i)
        FSelection.Get(i)->GetModel()->ResizeByGrip(grip, delta);
    GrowSelectionBands();
    if (!account.Commit(kSource, __LINE__))
        return false;
    UpdateView();
    return true;
}

bool TQVReport::SetBandHeight(TQVBand* band, int mm, bool floored) {
    if (RefuseWhileLoading(__LINE__) || !band || FBands.IndexOf(band) < 0)
        return false;
    if (floored)
        mm = std::max(mm, band->MinHeight() / TQVBand::PixelsPerMm);
    if (!QVLimits::BandHeightWithinLimit(mm)) {
        NVError(BandHeightLimitMessage(), kSource, __LINE__);
        return false;
    }
    TAccountedEdit account(*this);
    FRedoUndo->AddBandHeight(band);
    SetModified(true);
    band->SetHeight(mm);
    if (!account.Commit(kSource, __LINE__))
        return false;
    Relayout();
    UpdateView();
    return true;
}

bool TQVReport::BringSelectionToFront() {
    if (RefuseWhileLoading(__LINE__))
        return false;
    FRedoUndo->AddZOrderChange(FSelection);
    SetModified(true);
    for (int i = 0; i < FSelection.Count(); ++i)
        BringToFront(FSelection.Get(i));
    UpdateView();
    return true;
}

bool TQVReport::SendSelectionToBack() {
    if (RefuseWhileLoading(__LINE__))
        return false;
    FRedoUndo->AddZOrderChange(FSelection);
    SetModified(true);
    for (int i = 0; i < FSelection.Count(); ++i)
        SendToBack(FSelection.Get(i));
    UpdateView();
    return true;
}

std::vector<TKTObject*> TQVReport::PropertyObjects() {
    std::vector<TKTObject*> objects;
    if (!FCurrentBand) {
        objects.push_back(FModel.get());
    } else if (FSelection.Count() == 0) {
        objects.push_back(FCurrentBand->GetModel());
    } else {
        objects.reserve(static_cast<size_t>(FSelection.Count()));
        for (int i = 0; i < FSelection.Count(); ++i)
            objects.push_back(FSelection.Get(i)->GetModel());
    }
    return objects;
}

bool TQVReport::EditProperty(const std::string& key, const std::function<void(TQVProperty*)>& edit,
                             int64_t addedEach) {
    if (RefuseWhileLoading(__LINE__))
        return false;
    const bool ofControls = FCurrentBand && FSelection.Count() > 0;
    std::vector<TQVControl*> controls;
    if (ofControls)
        for (int i = 0; i < FSelection.Count(); ++i)
            controls.push_back(FSelection.Get(i));
    // Recorded as it runs, each object keeping only what the edit changed of it: a refused edit
    // records nothing and leaves the document unmodified. What the edit leaves is counted once it
    // is made (a picture embedded, a size an auto-sized control takes): past the budget the record
    // puts every object back.
    TAccountedEdit account(*this);
    auto record = std::make_unique<TRedoUndoObjectChange>(FRedoUndo.get());
    if (!record->Record(PropertyObjects(), controls, key, edit, addedEach))
        return false;
    bool changed = false;
    std::unique_ptr<TRedoUndoObjectChange> unrecorded;
    // Band and report edits are not undone, except those that change a name: a name a step of
    // the history can give back must not be taken by an edit outside it.
    if (ofControls || key == "Name") {
        changed = FRedoUndo->AddObjectChange(std::move(record));
    } else {
        changed = record->Settle();
        unrecorded = std::move(record);
    }
    if (!changed)
        return false;
    if (!account.Commit(kSource, __LINE__)) {
        if (unrecorded)
            unrecorded->Undo();
        UpdateView();
        return false;
    }
    SetModified(true);
    Relayout();
    UpdateView();
    return true;
}

bool TQVReport::BandEditAllowed(const std::string& key, const std::string& text) {
    if (!FCurrentBand || FSelection.Count() > 0)
        return true;
    // A band without a name would be saved as Name='' and load under a new default name.
    if (key == "Name" && LegacyText::Trim(text).empty()) {
        NVError("名称不能为空", kSource, __LINE__);
        return false;
    }
    int height = 0;
    if (key == "Height" && QVTextToInt(LegacyText::Trim(text), height) &&
        !QVLimits::BandHeightWithinLimit(height)) {
        NVError(BandHeightLimitMessage(), kSource, __LINE__);
        return false;
    }
    return true;
}

std::string TQVReport::BandHeightLimitMessage() {
    return "带区的高度不能大于" + std::to_string(QVLimits::MaxPageMM) + "毫米";
}

bool TQVReport::SetProperty(const std::string& key, const std::string& text) {
    if (RefuseWhileLoading(__LINE__) || !BandEditAllowed(key, text))
        return false;
    // Each object keeps its own copy of the text.
    return EditProperty(
        key,
        [&](TQVProperty* first) {
            if (first->Attribute) {
                first->Attribute->SetText(first, text);
                return;
            }
            for (TQVProperty* p = first; p; p = p->Link)
                p->SetAsText(text);
        },
        int64_t(text.size()));
}

bool TQVReport::EditPropertyByDialog(const std::string& key) {
    return EditProperty(key, [](TQVProperty* first) {
        if (first->Attribute)
            first->Attribute->CustomClick(first);
    });
}

bool TQVReport::Undo() {
    if (RefuseWhileLoading(__LINE__))
        return false;
    if (!FRedoUndo->CanUndo())
        return false;
    // A step back may bring controls back, or a picture embedded: counted as any other action.
    const TDocumentSize before = DocumentSize();
    if (!FRedoUndo->Undo([&] { return Fits(before, kSource, __LINE__); }))
        return false;
    SetModified(FStoredState != FRedoUndo->State());
    return true;
}

bool TQVReport::Redo() {
    if (RefuseWhileLoading(__LINE__))
        return false;
    if (!FRedoUndo->CanRedo())
        return false;
    const TDocumentSize before = DocumentSize();
    if (!FRedoUndo->Redo([&] { return Fits(before, kSource, __LINE__); }))
        return false;
    SetModified(FStoredState != FRedoUndo->State());
    return true;
}

bool TQVReport::CanUndo() const {
    return FRedoUndo->CanUndo();
}

bool TQVReport::CanRedo() const {
    return FRedoUndo->CanRedo();
}
