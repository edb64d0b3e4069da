/*
 * Hosts the print control for one report item in an MDI child window. Binding pushes the item's
 * report into the control, and Preview and Print run it, rebinding first when the item's data no
 * longer matches the copy kept in FBound. While the control formats, its events drive the Progress
 * callbacks and can cancel the run. A rerun asked for during a busy run waits in FPending until
 * ControlIdle queues it. The item and this window point at each other through FItem and
 * item.Printer, and ForgetItem breaks that link.
 */
#include "host/FrmPrintReport.h"

#include "platform/ClassRegistry.h"
#include "platform/ErrorChannel.h"
#include "platform/UiService.h"

#include <QCloseEvent>
#include <QMdiArea>

#include <tuple>
#include <utility>

namespace {
const char* const kSource = "FrmPrintReportUnit";
}

TFrmPrintReport::TFrmPrintReport(TQVReportManager& manager, Progress progress, QWidget* parent)
    : TQVReportSubWindow(parent), FManager(manager), FProgress(std::move(progress)) {
    setObjectName("FrmPrintReport");
    setWindowTitle(QStringLiteral("FrmPrintReport"));
    EmbedControl(FControl, FCookie, QVPrintClass::QVPrintX, "QVPrintX1", this, "无法创建打印控件：", kSource);
    resize(760, 560);
}

// The control is released before the item link is broken, and the item is told to let its text go
// only after it no longer names this window as its printer.
TFrmPrintReport::~TFrmPrintReport() {
    ReleaseControl(FControl, FCookie);
    _QVReportItem* item = FItem;
    ForgetItem();
    if (item)
        item->LetTextGo();
}

// The item's back link is cleared only when it still points here, so a link to any other window is
// left as it is.
void TFrmPrintReport::ForgetItem() {
    if (FItem && FItem->Printer == this)
        FItem->Printer = nullptr;
    FItem = nullptr;
}

void TFrmPrintReport::Leaving() {
    if (FProgress.End)
        FProgress.End();
}

// FBound is copied before the control check, so Run compares against it even without a control.
// The five fields go in order and the first failure stops the rest. FLoaded is true only if all
// five were set.
void TFrmPrintReport::BindReportItem(_QVReportItem& item) {
    FItem = &item;
    item.Printer = this;
    const _QVReportXch& r = *item.Data;
    setWindowTitle(ReportTitle(r.Caption, r.Name));
    FBound = r;
    if (!FControl)
        return;
    InControl busy(*this);
    Status s = FControl->SetReportID(r.ID);
    if (s.ok())
        s = FControl->SetReportName(r.Name);
    if (s.ok())
        s = FControl->SetReportCaption(r.Caption);
    if (s.ok())
        s = FControl->SetReportDescription(r.Description);
    if (s.ok())
        s = FControl->SetReportStruct(r.ReportStruct);
    FLoaded = s.ok();
    if (!s.ok())
        NVError(s.message(), kSource, __LINE__);
}

// Only ID and Name go into FBound and the control. If Caption, Description or ReportStruct differ
// from the item's data, the next Run rebinds in full.
void TFrmPrintReport::Refresh(const _QVReportXch& report) {
    setWindowTitle(ReportTitle(report.Caption, report.Name));
    FBound.ID = report.ID;
    FBound.Name = report.Name;
    if (FControl) {
        InControl busy(*this);
        FControl->SetReportID(report.ID);
        FControl->SetReportName(report.Name);
    }
}

void TFrmPrintReport::BringToFront() {
    show();
    if (mdiArea())
        mdiArea()->setActiveSubWindow(this);
    raise();
}

bool TFrmPrintReport::Preview() {
    return Run(Command::Preview);
}

bool TFrmPrintReport::Print() {
    return Run(Command::Print);
}

// Returns true in every case. Example: the item's Caption is edited while a run formats; the user
// is asked once, a yes stores the command in FPending, and ControlIdle later reruns it against the
// rebound report.
bool TFrmPrintReport::Run(Command command) {
    show();
    if (FItem) {
        const _QVReportXch& now = *FItem->Data;
        const bool changed = std::tie(now.ReportStruct, now.Name, now.Caption, now.Description) !=
                             std::tie(FBound.ReportStruct, FBound.Name, FBound.Caption, FBound.Description);
        if (changed && IsBusy()) {
            // The control is still on the stack with the old report: it cannot be bound again here.
            if (FPending == Command::None &&
                uiService().MessageBox(
                    "报表已经修改，正在格式化的仍是修改前的报表。\n停止格式化并使用修改后的报表吗？",
                    windowTitle().toStdString(), UiService::mbYesNo,
                    UiService::iconQuestion) == UiService::idYes)
                FPending = command; // the run stops at its next progress event
            return true;
        }
        if (changed)
            BindReportItem(*FItem);
    }
    if (FControl) {
        InControl busy(*this);
        const Status s = command == Command::Print ? FControl->QVPrint(true) : FControl->QVPreview();
        // A run that failed answers with the last message it recorded: shown once.
        const std::vector<ErrorRecord> records = ErrorChannel::records();
        if (!s.ok() && (records.empty() || records.back().message != s.message()))
            NVError(s.message(), kSource, __LINE__);
    }
    return true;
}

// std::exchange clears FPending before the checks, so a pending command is dropped, not kept, when
// a close was asked for or the item is gone.
void TFrmPrintReport::ControlIdle() {
    const Command pending = std::exchange(FPending, Command::None);
    if (pending == Command::None || FCloseRequested || !FItem)
        return;
    // Run from the event loop, not from inside the call that just returned.
    QMetaObject::invokeMethod(
        this, [this, pending] { Run(pending); }, Qt::QueuedConnection);
}

// The value is set only when the input box is confirmed; otherwise the parameter keeps what it
// had.
void TFrmPrintReport::OnGetParaValue(IPQVPara* Para) {
    std::string name, value;
    Para->GetName(name);
    if (uiService().InputBox("输入参数", name, value))
        Para->SetValue(Variant(value));
}

// Only the object's identity is passed to the manager; when it returns no rows, Rs is left
// unfilled.
void TFrmPrintReport::OnGetRecordSet(IPQVObject* Object, IPQVRecordSet* Rs) {
    _QVObjectXch object;
    Object->GetID(object.ID);
    Object->GetType(object.Type);
    Object->GetName(object.Name);
    Object->GetDescription(object.Description);
    if (RowSource* rows = FManager.GetRecordSet(&object))
        Rs->FromADORecordSet(rows);
}

// FFormatting is set before the stop check, so a begin that cancels leaves it false again, as
// OnFormating does on a later step.
void TFrmPrintReport::OnBeginFormat(int Max, bool& Cancel) {
    if (FProgress.Begin)
        FProgress.Begin(Max);
    FFormatting = true;
    if (Stopping()) {
        Cancel = true;
        FFormatting = false;
    }
}

void TFrmPrintReport::OnFormating(int CurPos, bool& Cancel) {
    if (FProgress.Step)
        FProgress.Step(CurPos);
    if (Stopping()) {
        Cancel = true;
        FFormatting = false;
    }
}

void TFrmPrintReport::OnEndFormat() {
    FFormatting = false;
    if (FProgress.End)
        FProgress.End();
    // A close asked for while formatting is carried out once the control has returned.
}
