#include "host/FrmDesignReport.h"

#include "host/FrmReportList.h"
#include "model/NVCursorHourGlass.h"
#include "model/QVExchange.h"
#include "platform/ClassRegistry.h"
#include "platform/ErrorChannel.h"
#include "platform/UiService.h"

#include <QCryptographicHash>
#include <QMdiArea>

#include <vector>

namespace {
const char* const kSource = "FrmDesignReportUnit";

// Records a failed status of the control.
bool Check(const Status& s, int line) {
    if (!s.ok())
        NVError(s.message(), kSource, line);
    return s.ok();
}
} // namespace

TFrmDesignReport::TFrmDesignReport(TQVReportManager& manager, QWidget* parent)
    : TQVReportSubWindow(parent), FManager(manager) {
    setObjectName("FrmDesignReport");
    setWindowTitle(QStringLiteral("报表"));
    EmbedControl(FControl, FCookie, QVDesignClass::QVDesignX, "QVDesignX1", this, "无法创建设计控件：",
                 kSource);
    resize(820, 600);
}

TFrmDesignReport::~TFrmDesignReport() {
    ReleaseControl(FControl, FCookie);
    _QVReportItem* item = FItem;
    ForgetItem();
    if (item)
        item->LetTextGo();
}

void TFrmDesignReport::ForgetItem() {
    if (FItem && FItem->Designer == this)
        FItem->Designer = nullptr;
    FItem = nullptr;
}

void TFrmDesignReport::Leaving() {
    if (!FItem || FItem->InCatalogue())
        return;
    _QVReportItem* item = FItem;
    ForgetItem();
    FManager.DiscardReport(item);
}

void TFrmDesignReport::BindReportItem(_QVReportItem& item) {
    FItem = &item;
    item.Designer = this;
    const _QVReportXch& r = *item.Data;
    setWindowTitle(ReportTitle(r.Caption, r.Name));
    if (!FControl)
        return;
    InControl busy(*this);
    // The report text last: setting it rebuilds the design.
    FLoaded = Check(FControl->SetReportID(r.ID), __LINE__) &&
              Check(FControl->SetReportName(r.Name), __LINE__) &&
              Check(FControl->SetReportCaption(r.Caption), __LINE__) &&
              Check(FControl->SetReportDescription(r.Description), __LINE__) &&
              Check(FControl->SetReportStruct(r.ReportStruct), __LINE__);
    Values bound;
    if (!ReadValues(bound))
        bound = Values();
    FSaved = std::apply(Keep, bound);
}

void TFrmDesignReport::Refresh(const _QVReportXch& report) {
    setWindowTitle(ReportTitle(report.Caption, report.Name));
    if (FControl) {
        InControl busy(*this);
        FControl->SetReportID(report.ID);
        FControl->SetReportName(report.Name);
    }
}

void TFrmDesignReport::BringToFront() {
    show();
    if (mdiArea())
        mdiArea()->setActiveSubWindow(this);
    raise();
}

TFrmDesignReport::Kept TFrmDesignReport::Keep(const std::string& name, const std::string& caption,
                                              const std::string& description, const std::string& text) {
    return Kept(name, caption, description,
                QCryptographicHash::hash(QByteArrayView(text.data(), qsizetype(text.size())),
                                         QCryptographicHash::Blake2b_256));
}

bool TFrmDesignReport::ReadValues(Values& values) {
    if (!FControl)
        return false;
    InControl busy(*this);
    auto& [name, caption, description, text] = values;
    return Check(FControl->GetReportName(name), __LINE__) &&
           Check(FControl->GetReportCaption(caption), __LINE__) &&
           Check(FControl->GetReportDescription(description), __LINE__) &&
           Check(FControl->GetReportStruct(text), __LINE__);
}

bool TFrmDesignReport::ReadBack() {
    Values values;
    if (!FItem || !ReadValues(values))
        return false;
    int id = FItem->Data->ID;
    FControl->GetReportID(id);
    FItem->Data->ID = id;
    std::tie(FItem->Data->Name, FItem->Data->Caption, FItem->Data->Description, FItem->Data->ReportStruct) =
        values;
    return true;
}

bool TFrmDesignReport::Modified() {
    if (!FControl || !FItem)
        return false;
    // In the middle of a load the design cannot be read: certainly not saved.
    if (IsBusy())
        return true;
    // Not in the catalogue (new or imported): closing would lose it.
    if (!FItem->InCatalogue())
        return true;
    bool changed = true;
    FControl->GetModifyFlag(changed);
    if (!changed)
        return false;
    // The control calls a design modified from the start; what counts is whether it differs
    // from what it was bound with or last saved as.
    Values now;
    return !ReadValues(now) || std::apply(Keep, now) != FSaved;
}

bool TFrmDesignReport::QuerySave() {
    if (!Modified())
        return true;
    std::string caption;
    if (FControl)
        FControl->GetReportCaption(caption);
    BringToFront();
    const int answer = TQVReportManager::AskSave(caption);
    if (answer == UiService::idNo)
        return true;
    if (answer != UiService::idYes)
        return false;
    // Saved as the designer's own Save button does, so the control knows it is saved. A save
    // that failed or was cancelled (another program changed the report meanwhile) leaves the
    // design unsaved, and then nothing may be thrown away.
    {
        InControl busy(*this);
        if (!FControl->QVSave().ok())
            return false;
    }
    return !Modified();
}

// ---- the control's requests -------------------------------------------------------------------

void TFrmDesignReport::OnNewReport() {
    InControl busy(*this);
    FManager.NewReport();
}

void TFrmDesignReport::OnOpenReport() {
    InControl busy(*this);
    if (_QVReportItem* chosen = ChooseReport(FManager, this))
        FManager.OpenDesigner(chosen);
}

void TFrmDesignReport::OnSaveReport() {
    InControl busy(*this);
    TNVCursorHourGlass hourGlass;
    if (!ReadBack() || !FManager.SaveReport(FItem) || !FItem) {
        // Nothing stored (no name given, a clash cancelled, a failure): still to be saved.
        if (FControl)
            FControl->SetModifyFlag(true);
        return;
    }
    // As stored: a name given at the save is in the design now too.
    const auto& d = *FItem->Data;
    FSaved = Keep(d.Name, d.Caption, d.Description, d.ReportStruct);
}

void TFrmDesignReport::OnDelReport() {
    InControl busy(*this);
    TNVCursorHourGlass hourGlass;
    // The item and with it this window go; the window stays until the control has returned.
    if (ReadBack())
        FManager.DeleteReport(FItem);
}

void TFrmDesignReport::OnPreview() {
    InControl busy(*this);
    TNVCursorHourGlass hourGlass;
    if (ReadBack())
        FManager.PreviewReport(FItem);
}

void TFrmDesignReport::OnPrint() {
    InControl busy(*this);
    TNVCursorHourGlass hourGlass;
    if (ReadBack())
        FManager.PrintReport(FItem);
}

void TFrmDesignReport::OnSelectObject(IDQVObject* Object) {
    InControl busy(*this);
    _QVObjectXch* object = nullptr;
    if (Object && Object->GetBuffObject(object).ok() && object)
        FManager.SelectObject(object);
}

void TFrmDesignReport::OnGetFields(IDQVObject* Object, IDQVFields* Fields) {
    InControl busy(*this);
    _QVObjectXch* object = nullptr;
    if (!Object || !Fields || !Object->GetBuffObject(object).ok() || !object)
        return;
    int n = 0;
    if (!FManager.EnumFields(object, nullptr, 0, -1, &n) || n < 1)
        return;
    std::vector<_QVFieldXch> fields(static_cast<size_t>(n));
    if (!FManager.EnumFields(object, fields.data(), n, 0, &n))
        return;
    for (int i = 0; i < n && i < static_cast<int>(fields.size()); ++i) {
        const _QVFieldXch& f = fields[static_cast<size_t>(i)];
        Fields->Append(f.Name, f.DataType, f.DefaultCtrType);
    }
}
