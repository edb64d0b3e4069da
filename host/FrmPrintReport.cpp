#include "host/FrmPrintReport.h"

#include "platform/ClassRegistry.h"
#include "platform/ErrorChannel.h"
#include "platform/UiService.h"

#include <QCloseEvent>
#include <QMdiArea>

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

TFrmPrintReport::~TFrmPrintReport() {
    ReleaseControl(FControl, FCookie);
    if (FItem && FItem->Printer == this)
        FItem->Printer = nullptr;
}

void TFrmPrintReport::ForgetItem() {
    if (FItem && FItem->Printer == this)
        FItem->Printer = nullptr;
    FItem = nullptr;
}

void TFrmPrintReport::Leaving() {
    if (FProgress.End)
        FProgress.End();
}

void TFrmPrintReport::BindReportItem(_QVReportItem& item) {
    FItem = &item;
    item.Printer = this;
    const _QVReportXch& r = *item.Data;
    setWindowTitle(QString::fromStdString(r.Caption));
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
    if (!s.ok())
        NVError(s.message(), kSource, __LINE__);
}

void TFrmPrintReport::Refresh(const _QVReportXch& report) {
    setWindowTitle(QString::fromStdString(report.Caption));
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
    show();
    if (FControl) {
        InControl busy(*this);
        const Status s = FControl->QVPreview();
        if (!s.ok())
            NVError(s.message(), kSource, __LINE__);
    }
    return true;
}

bool TFrmPrintReport::Print() {
    show();
    if (FControl) {
        InControl busy(*this);
        const Status s = FControl->QVPrint(true);
        if (!s.ok())
            NVError(s.message(), kSource, __LINE__);
    }
    return true;
}

void TFrmPrintReport::OnGetParaValue(IPQVPara* Para) {
    std::string name, value;
    Para->GetName(name);
    if (uiService().InputBox("输入参数", name, value))
        Para->SetValue(Variant(value));
}

void TFrmPrintReport::OnGetRecordSet(IPQVObject* Object, IPQVRecordSet* Rs) {
    _QVObjectXch object;
    Object->GetID(object.ID);
    Object->GetType(object.Type);
    Object->GetName(object.Name);
    Object->GetDescription(object.Description);
    if (RowSource* rows = FManager.GetRecordSet(&object))
        Rs->FromADORecordSet(rows);
}

void TFrmPrintReport::OnBeginFormat(int Max, bool& Cancel) {
    if (FProgress.Begin)
        FProgress.Begin(Max);
    FFormatting = true;
    if (FCloseRequested) {
        Cancel = true;
        FFormatting = false;
    }
}

void TFrmPrintReport::OnFormating(int CurPos, bool& Cancel) {
    if (FProgress.Step)
        FProgress.Step(CurPos);
    if (FCloseRequested) {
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
