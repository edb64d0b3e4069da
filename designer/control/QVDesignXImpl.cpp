/*
 * Implements the designer control that a host embeds: a form widget holding the design frame, an
 * about dialog, and the implementation object that the host drives. The implementation owns the
 * form through a QPointer and reaches the frame's design report through Report(). Most members run
 * through OnReport, which fails once the window is gone. InitializeControl sets the report's and
 * the model's callbacks, and these become events sent to every advised sink; a sink that throws is
 * recorded and the others are still called. Commands and file operations report failure as
 * ErrorChannel records, which Recorded and TReportCatcher turn into a failing Status carrying the
 * first non-assert message. The exported factory makes objects by class id, and the registration
 * function lists the four classes.
 */
#include "designer/control/QVDesignXImpl.h"

#include "designer/QVReport.h"
#include "designer/control/DQVObjects.h"
#include "designer/forms/FrmPropertys.h"
#include "designer/surface/FramDesign.h"
#include "model/KTReport.h"
#include "platform/Canvas.h"
#include "platform/ClassRegistry.h"
#include "platform/ErrorChannel.h"
#include "platform/OutputFile.h"
#include "platform/UiService.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>
#include <utility>
#include <vector>

namespace {
// Source name of every failing Status built in this file, including those from GuardStatus.
constexpr const char* kProgId = "QVDesign.QVDesignX";
// Source given to NVError when a sink's handler throws; the tests expect exactly this text for
// thrown errors.
constexpr const char* kImplSource = "QVDesignImpl";
// Message of the failure that OnReport answers when Report() is null.
constexpr const char* kWindowGone = "控件窗口已经关闭";
// The designer forms alive in the process: the shared tool windows go with the last one, while
// the host's application still runs (static clean-up would come after it).
int liveForms = 0;

// The report's name, caption or description put by the host: a value it changes marks the design
// modified, as an edit does, so that it is not closed unasked.
template <class Get, class Set> void Retitle(TQVReport& r, Get get, Set set, const std::string& value) {
    // The value read back after the set is compared with the one before, so a put of equal text
    // leaves the modified flag alone. For example, setting the name "A" on a report already named
    // "A" never calls SetModified.
    TKTReport& model = *r.GetModel();
    const std::string before = (model.*get)();
    (model.*set)(value);
    if ((model.*get)() != before)
        r.SetModified(true);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// The form

TQVDesignX::TQVDesignX(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("QVDesignX"));
    // The font text parsed here is the one FFontText starts with, so GetFont answers what the form
    // shows until SetFont. If parsing fails, the form keeps Qt's default font.
    FontSpec font;
    std::string error;
    if (ReadFontText("宋体;-2147483640;-12;0;", font, error))
        setFont(MakeWidgetFont(font));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FramDesign1 = new TFramDesign(this);
    layout->addWidget(FramDesign1);
    // Focus given to the form passes to the frame, which holds the band clients that take the
    // keys.
    setFocusProxy(FramDesign1);
    resize(800, 600);
    // Counted so that the destructor of the last form can reset the shared tool windows.
    ++liveForms;
}

// OnDestroy is raised before the frame is deleted, so sinks hear it while the design still exists.
// The implementation's destructor leaves this closure set for that reason.
TQVDesignX::~TQVDesignX() {
    if (OnDestroy)
        OnDestroy();
    // The frame (and the document with it) goes while the form is still whole.
    delete FramDesign1;
    FramDesign1 = nullptr;
    // Reset runs only when the count falls to zero; earlier forms leave the tool windows to the
    // forms that remain.
    if (--liveForms == 0)
        TQVToolWindows::Reset();
}

// Activation changes are only observed. The event always goes on to QWidget::event, so Qt's own
// handling is kept.
bool TQVDesignX::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate && OnActivate)
        OnActivate();
    else if (event->type() == QEvent::WindowDeactivate && OnDeactivate)
        OnDeactivate();
    return QWidget::event(event);
}

// In Qt, an ignored key event is passed on to the parent widget, so the form itself consumes no
// keys.
void TQVDesignX::keyPressEvent(QKeyEvent* event) {
    event->ignore();
}

void TQVDesignX::keyReleaseEvent(QKeyEvent* event) {
    event->ignore();
}

namespace {
// The about box's picture: a page with three bands.
QPixmap AboutPicture() {
    // A 32 by 32 transparent picture: a white page with a black outline, a navy band at the top, a
    // grey block in the middle and a navy band at the bottom.
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    p.drawRect(4, 1, 23, 29);
    p.fillRect(6, 4, 20, 4, QColor(0, 0, 128));
    p.fillRect(6, 11, 20, 12, QColor(192, 192, 192));
    p.fillRect(6, 25, 20, 3, QColor(0, 0, 128));
    return picture;
}
} // namespace

TQVDesignXAbout::TQVDesignXAbout(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("QVDesignXAbout"));
    setWindowTitle(QStringLiteral("About"));
    // A plain dialog with the fixed-size hint, so the box is not resized.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("CtlImage"));
    picture->setPixmap(AboutPicture());
    auto* name = new QLabel(QStringLiteral("QVDesignX"), this);
    name->setObjectName(QStringLiteral("NameLbl"));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    auto* description = new QLabel(QStringLiteral("Description"), this);
    description->setObjectName(QStringLiteral("DescLbl"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OkBtn"));
    ok->setDefault(true); // Enter; Escape rejects, which closes it too
    // OK accepts; with setDefault it also answers Enter.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->addWidget(name);
    texts->addWidget(description);
    auto* top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    // The picture sits top-aligned to the left of the name and description, and OK is centred
    // below them.
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addWidget(ok, 0, Qt::AlignHCenter);
}

// ---------------------------------------------------------------------------------------------
// The control

TQVDesignXImpl::TQVDesignXImpl() : FForm(new TQVDesignX) {
    // Needs the form made in the initializer, because Report() is read through FForm. The report
    // must exist here, since InitializeControl uses it without a null check.
    InitializeControl();
}

// A null FForm means the form was already deleted elsewhere, so there is nothing to unhook.
TQVDesignXImpl::~TQVDesignXImpl() {
    if (!FForm)
        return;
    // Every closure captures this. Each one is cleared before the form is deleted, so the report
    // and model can no longer call into the implementation being destroyed.
    if (TQVReport* report = Report()) {
        report->OnNewReport = report->OnOpenReport = nullptr;
        report->OnSaveReport = report->OnSaveAsReport = report->OnDelReport = nullptr;
        report->OnPreview = report->OnPrint = nullptr;
        report->GetModel()->OnSelectObject = nullptr;
        report->GetModel()->OnGetFields = nullptr;
    }
    // OnDestroy is deliberately kept, so deleting the form still raises OnDestroy to the sinks.
    FForm->OnActivate = FForm->OnDeactivate = nullptr;
    delete FForm.data(); // raises OnDestroy
}

// Answers 0 when FSinks.Advise throws, so a host that got 0 has no connected sink.
uint32_t TQVDesignXImpl::Advise(IQVDesignXEvents* sink) {
    try {
        return FSinks.Advise(sink);
    } catch (...) {
        return 0; // no memory for one more sink: not connected
    }
}

// Null once the QPointer has been reset by the form's deletion, or once the form's destructor has
// cleared FramDesign1.
TQVReport* TQVDesignXImpl::Report() const {
    return FForm && FForm->FramDesign1 ? FForm->FramDesign1->GetReport() : nullptr;
}

// Each sink's call is wrapped, so an exception becomes an NVError record under kImplSource with
// the given number. Fire then goes on to the next sink; for example, if sink a throws, sink b
// still hears the event.
template <class F> void TQVDesignXImpl::FireEvent(int line, F&& f) {
    FSinks.Fire([&](IQVDesignXEvents& sink) {
        try {
            f(sink);
        } catch (const std::exception& e) {
            NVError(e.what(), kImplSource, line);
        } catch (...) {
            NVError("主程序处理事件时出现未知错误", kImplSource, line);
        }
    });
}

void TQVDesignXImpl::InitializeControl() {
    // The form's own events pass 0 as the number given to NVError.
    FForm->OnActivate = [this] { FireEvent(0, [](IQVDesignXEvents& s) { s.OnActivate(); }); };
    FForm->OnDeactivate = [this] { FireEvent(0, [](IQVDesignXEvents& s) { s.OnDeactivate(); }); };
    FForm->OnDestroy = [this] { FireEvent(0, [](IQVDesignXEvents& s) { s.OnDestroy(); }); };
    TQVReport* report = Report();
    // The report's callbacks ignore their arguments; sinks receive the events with no parameters.
    report->OnNewReport = [this](TQVReport*, TFramDesign*) {
        FireEvent(420, [](IQVDesignXEvents& s) { s.OnNewReport(); });
    };
    report->OnOpenReport = [this](TQVReport*, TFramDesign*) {
        FireEvent(433, [](IQVDesignXEvents& s) { s.OnOpenReport(); });
    };
    report->OnSaveReport = [this](TQVReport*) {
        FireEvent(446, [](IQVDesignXEvents& s) { s.OnSaveReport(); });
    };
    report->OnSaveAsReport = [this](TQVReport*) {
        FireEvent(459, [](IQVDesignXEvents& s) { s.OnSaveAsReport(); });
    };
    report->OnDelReport = [this](TQVReport*) {
        FireEvent(472, [](IQVDesignXEvents& s) { s.OnDelReport(); });
    };
    report->OnPreview = [this](TQVReport*) { FireEvent(485, [](IQVDesignXEvents& s) { s.OnPreview(); }); };
    report->OnPrint = [this](TQVReport*) { FireEvent(498, [](IQVDesignXEvents& s) { s.OnPrint(); }); };
    // The model's two requests are answered by the handlers below, which build the automation
    // objects passed to the sinks.
    report->GetModel()->OnSelectObject = [this](TKTReport* model) { HandleSelectObject(model); };
    report->GetModel()->OnGetFields = [this](TKTReport* model) { HandleGetFields(model); };
    // Raised once the caller is back in the event loop: a host connects its sinks right after
    // making the control, and raising it from here would reach none of them. The form is the
    // context, so a control freed before then raises nothing.
    QMetaObject::invokeMethod(
        FForm.data(), [this] { FireEvent(0, [](IQVDesignXEvents& s) { s.OnCreate(); }); },
        Qt::QueuedConnection);
}

// The object is attached to the model's own ObjectSource, so what a sink writes lands in the
// report. TDetachAtExit is declared after the Ref, so it is destroyed first: the object is
// detached while still alive. A sink that keeps it afterwards only meets the empty-object error.
void TQVDesignXImpl::HandleSelectObject(TKTReport* model) {
    // The host writes the chosen object into the report's own record, during the event only.
    Ref<TDQVObjectImpl> object(new TDQVObjectImpl);
    object->Attach(&model->ObjectSource);
    TDetachAtExit detach(object.get());
    FireEvent(520, [&](IQVDesignXEvents& s) { s.OnSelectObject(object.get()); });
}

// The object is detached at the end of the inner scope, before the fields are copied. The field
// collection is never attached to the model, so a sink may keep using it after the event.
void TQVDesignXImpl::HandleGetFields(TKTReport* model) {
    Ref<TDQVObjectImpl> object(new TDQVObjectImpl);
    object->Attach(&model->ObjectSource);
    Ref<TDQVFieldsImpl> fields(new TDQVFieldsImpl);
    {
        TDetachAtExit detach(object.get());
        FireEvent(548, [&](IQVDesignXEvents& s) { s.OnGetFields(object.get(), fields.get()); });
    }
    // Even an empty or failed answer replaces the fields the report had.
    model->Fields->FreeAll();
    // Each answered field is copied into a new record handed to model->Fields, keeping the order
    // of the answer. For example, answers amount/3/1 and paid/4/3 give the model two records in
    // that order, with no link back to the sink's objects.
    for (int i = 0; i < fields->Count(); ++i) {
        const _QVFieldXch& f = fields->At(i).Record();
        auto* record = new _QVFieldXch;
        record->DataType = f.DataType;
        record->DefaultCtrType = f.DefaultCtrType;
        record->Name = f.Name;
        model->Fields->Add(record);
    }
}

// ---------------------------------------------------------------------------------------------
// Members

template <class F> Status TQVDesignXImpl::OnReport(F&& f) {
    // Runs f inside GuardStatus under kProgId. A void f is turned into Ok; an f that returns a
    // Status has that Status passed through unchanged.
    return GuardStatus(kProgId, [&]() -> Status {
        TQVReport* report = Report();
        if (!report)
            return Status::Fail(kWindowGone, kProgId);
        if constexpr (std::is_same_v<decltype(f(*report)), void>) {
            f(*report);
            return Status::Ok();
        } else {
            return f(*report);
        }
    });
}

template <class F> Status TQVDesignXImpl::EditForm(const char* member, F&& change) {
    return OnReport([&](TQVReport&) -> Status {
        // A site that refuses the edit gets Unchanged: nothing is applied and OnChanged is not
        // called. With no site, the change is applied straight away.
        if (FSite && !FSite->OnRequestEdit(member))
            return Status::Unchanged();
        if constexpr (std::is_same_v<decltype(change()), void>) {
            change();
        } else {
            // A failing change returns before OnChanged, so the site is told only of changes that
            // succeeded.
            Status status = change();
            if (!status)
                return status;
        }
        if (FSite)
            FSite->OnChanged(member);
        return Status::Ok();
    });
}

template <class F> Status TQVDesignXImpl::Recorded(F&& f) {
    // Only records added during f count. For example, with 2 records already pending, if f adds an
    // assert and then "X", the failure carries "X". If f fails without adding a non-assert record,
    // the generic message is used.
    const size_t before = ErrorChannel::records().size();
    if (f())
        return Status::Ok();
    const auto records = ErrorChannel::records();
    for (size_t i = before; i < records.size(); ++i)
        if (!records[i].isAssert)
            return Status::Fail(records[i].message, kProgId);
    return Status::Fail("操作失败", kProgId);
}

Status TQVDesignXImpl::GetVisible(bool& value) {
    // Goes through OnReport only so that it fails once the window is gone; the value comes from
    // the form.
    return OnReport([&](TQVReport&) { value = FForm->isVisible(); });
}
Status TQVDesignXImpl::SetVisible(bool value) {
    return EditForm("Visible", [&] { FForm->setVisible(value); });
}
Status TQVDesignXImpl::GetCaption(std::string& value) {
    return OnReport([&](TQVReport&) { value = FForm->windowTitle().toStdString(); });
}
Status TQVDesignXImpl::SetCaption(const std::string& value) {
    return EditForm("Caption", [&] { FForm->setWindowTitle(QString::fromStdString(value)); });
}
Status TQVDesignXImpl::GetColor(int& value) {
    // Answers the stored value rather than reading the palette, and it works even after the window
    // is gone.
    value = FColor;
    return Status::Ok();
}
Status TQVDesignXImpl::SetColor(int value) {
    return EditForm("Color", [&] {
        // FColor changes inside the edit, so a put the site refuses keeps the old value.
        FColor = value;
        QPalette pal = FForm->palette();
        pal.setColor(QPalette::Window, MakeQColor(static_cast<TColor>(value)));
        FForm->setPalette(pal);
    });
}
Status TQVDesignXImpl::GetFont(std::string& fontText) {
    fontText = FFontText;
    return Status::Ok();
}
Status TQVDesignXImpl::SetFont(const std::string& fontText) {
    FontSpec font;
    std::string error;
    // The text is parsed before the site is asked, so bad text fails with the parser's error.
    // FFontText is then left unchanged and the site hears nothing.
    if (!ReadFontText(fontText, font, error))
        return Status::Fail(error, kProgId);
    return EditForm("Font", [&] {
        FFontText = fontText;
        FForm->setFont(MakeWidgetFont(font));
    });
}
Status TQVDesignXImpl::GetEnabled(bool& value) {
    return OnReport([&](TQVReport&) { value = FForm->isEnabled(); });
}
Status TQVDesignXImpl::SetEnabled(bool value) {
    return EditForm("Enabled", [&] { FForm->setEnabled(value); });
}
Status TQVDesignXImpl::AboutBox() {
    return OnReport([&](TQVReport&) {
        // The dialog is parented to the form's top-level window. TDialogOwnerScope is given the
        // same window for the length of the modal run.
        TQVDesignXAbout about(FForm->window());
        TDialogOwnerScope owner(FForm->window());
        uiService().ExecModal(about);
    });
}

Status TQVDesignXImpl::GetReportID(int& value) {
    return OnReport([&](TQVReport& r) { value = r.GetModel()->ReportID; });
}
Status TQVDesignXImpl::SetReportID(int value) {
    // The ID is written straight into the model; unlike the name, caption and description, it does
    // not touch the modified flag.
    return OnReport([&](TQVReport& r) { r.GetModel()->ReportID = value; });
}
Status TQVDesignXImpl::GetReportName(std::string& value) {
    return OnReport([&](TQVReport& r) { value = r.GetModel()->GetName(); });
}
Status TQVDesignXImpl::SetReportName(const std::string& value) {
    return OnReport([&](TQVReport& r) { Retitle(r, &TKTReport::GetName, &TKTReport::SetName, value); });
}
Status TQVDesignXImpl::GetReportCaption(std::string& value) {
    return OnReport([&](TQVReport& r) { value = r.GetModel()->GetCaption(); });
}
Status TQVDesignXImpl::SetReportCaption(const std::string& value) {
    return OnReport([&](TQVReport& r) { Retitle(r, &TKTReport::GetCaption, &TKTReport::SetCaption, value); });
}
Status TQVDesignXImpl::GetReportDescription(std::string& value) {
    return OnReport([&](TQVReport& r) { value = r.GetModel()->GetDescription(); });
}
Status TQVDesignXImpl::SetReportDescription(const std::string& value) {
    return OnReport(
        [&](TQVReport& r) { Retitle(r, &TKTReport::GetDescription, &TKTReport::SetDescription, value); });
}
Status TQVDesignXImpl::GetReportStruct(std::string& value) {
    return OnReport([&](TQVReport& r) {
        // Read back in the middle of a load, the text would be a half-built design.
        return Recorded([&] {
            // A refusal makes Recorded answer the first message recorded during it, or the generic
            // failure if none was recorded.
            if (r.RefuseWhileLoading(__LINE__))
                return false;
            value = r.GetReportStruct();
            return true;
        });
    });
}
Status TQVDesignXImpl::SetReportStruct(const std::string& value) {
    return OnReport([&](TQVReport& r) {
        // What the text could not say is recorded and the rest is loaded; the reason is answered.
        return Recorded([&] {
            const int before = NVGetErrorCount();
            // Success needs both a true answer and no growth in the error count. For example, if
            // the count is 4 before and the load records one unreadable item, the count becomes 5
            // and the call fails with that message, even though the rest of the design was loaded.
            return r.SetReportStruct(value) && NVGetErrorCount() <= before;
        });
    });
}
Status TQVDesignXImpl::GetPromptSave(bool& value) {
    return OnReport([&](TQVReport& r) { value = r.PromptSave; });
}
Status TQVDesignXImpl::SetPromptSave(bool value) {
    return OnReport([&](TQVReport& r) { r.PromptSave = value; });
}
Status TQVDesignXImpl::GetModifyFlag(bool& value) {
    return OnReport([&](TQVReport& r) { value = r.ModifyFlag; });
}
Status TQVDesignXImpl::SetModifyFlag(bool value) {
    return OnReport([&](TQVReport& r) { r.SetModifiedByHost(value); });
}

namespace {

// Catches what the operations of a scope report, and hands it on to the program's presenter.
// Records already pending when the scope began are reported with the first operation but are
// not this scope's failure.
class TReportCatcher {
public:
    // FStale is the number of records pending at construction. The first presenter call skips
    // them, and std::exchange sets FStale to 0 so later calls scan every record. For example, with
    // 2 stale records and a call bringing 3, only the third can fail the scope.
    TReportCatcher() : FStale(ErrorChannel::records().size()) {
        FPrevious = ErrorChannel::setPresenter(
            [this](const std::string& operation, const std::vector<ErrorRecord>& records) {
                for (size_t i = std::exchange(FStale, 0); i < records.size(); ++i)
                    if (!records[i].isAssert && !FFailed) {
                        FFailed = true;
                        FReason = records[i].message;
                    }
                // Chained, so the program's own presenter still shows every record.
                if (FPrevious)
                    FPrevious(operation, records);
            });
    }
    // Restores the previous presenter. Copies are deleted because the installed closure captures
    // this.
    ~TReportCatcher() { ErrorChannel::setPresenter(FPrevious); }
    TReportCatcher(const TReportCatcher&) = delete;
    TReportCatcher& operator=(const TReportCatcher&) = delete;

    Status Result() const { return FFailed ? Status::Fail(FReason, kProgId) : Status::Ok(); }

private:
    ErrorChannel::Presenter FPrevious;
    size_t FStale;
    bool FFailed = false;
    std::string FReason;
};

} // namespace

Status TQVDesignXImpl::RunCommand(void (TFramDesign::*click)(), const char* operation) {
    return OnReport([&](TQVReport& r) -> Status {
        // Built before the command, so reports made while the command runs reach this catcher.
        TReportCatcher catcher;
        // The tool bar's command, its prompt over the host's window.
        TDialogOwnerScope owner(FForm->window());
        // During a load, the click is not run; the operation name is handed to NVManageError
        // instead.
        if (r.RefuseWhileLoading(__LINE__))
            NVManageError(operation); // no prompt and no event over a half-built design
        else
            (FForm->FramDesign1->*click)();
        return catcher.Result();
    });
}

Status TQVDesignXImpl::QVSave() {
    return RunCommand(&TFramDesign::btnSaveReportClick, "保存报表");
}
Status TQVDesignXImpl::QVNew() {
    return RunCommand(&TFramDesign::btnNewReportClick, "新建报表");
}
Status TQVDesignXImpl::QVOpen() {
    return RunCommand(&TFramDesign::btnOpenReportClick, "打开报表");
}
Status TQVDesignXImpl::QVSaveAs() {
    return RunCommand(&TFramDesign::btnSaveAsReportClick, "保存报表");
}
Status TQVDesignXImpl::QVDelete() {
    return RunCommand(&TFramDesign::btnDelReportClick, "删除报表");
}
Status TQVDesignXImpl::QVPreview() {
    return RunCommand(&TFramDesign::btnPreviewClick, "预览报表");
}
Status TQVDesignXImpl::QVPrint() {
    return RunCommand(&TFramDesign::btnPrintClick, "打印报表");
}

Status TQVDesignXImpl::QVExportToFile(const std::string& fileName) {
    // Export and import report failure by recording, so Recorded turns the first message into the
    // failure.
    return OnReport([&](TQVReport& r) { return Recorded([&] { return r.ExportToFile(fileName); }); });
}
Status TQVDesignXImpl::QVImportFromFile(const std::string& fileName) {
    return OnReport([&](TQVReport& r) { return Recorded([&] { return r.ImportFromFile(fileName); }); });
}

// ---------------------------------------------------------------------------------------------
// Exports: the factory and the registration of the library's classes.

namespace {
struct ClassInfo {
    const char* ClassId;
    const char* ProgId;
    const char* Description;
};
// The rows QVRegisterServer writes: one per class that QVCreateInstance can make.
constexpr ClassInfo kClasses[] = {
    {QVDesignClass::QVDesignX, QVDesignClass::QVDesignXProgId, "QVDesignX Control"},
    {QVDesignClass::DQVObject, QVDesignClass::DQVObjectProgId, "业务对象"},
    {QVDesignClass::DQVFields, QVDesignClass::DQVFieldsProgId, "字段集合"},
    {QVDesignClass::DQVField, QVDesignClass::DQVFieldProgId, "字段对象"},
};
} // namespace

extern "C" QVDESIGN_EXPORT void* QVCreateInstance(const char* classId, const char* interfaceId) {
    // A null class id or interface id makes nothing.
    if (!classId || !interfaceId)
        return nullptr;
    OutputFile::IgnoreFileSizeSignal();
    try {
        // The three automation objects need no widget application; MakeAs is given the interface
        // id as asked.
        if (std::strcmp(classId, QVDesignClass::DQVObject) == 0)
            return ClassRegistry::MakeAs<IDQVObject, TDQVObjectImpl>(interfaceId);
        if (std::strcmp(classId, QVDesignClass::DQVFields) == 0)
            return ClassRegistry::MakeAs<IDQVFields, TDQVFieldsImpl>(interfaceId);
        if (std::strcmp(classId, QVDesignClass::DQVField) == 0)
            return ClassRegistry::MakeAs<IDQVField, TDQVFieldImpl>(interfaceId);
        // Any class id other than the four known ones answers null.
        if (std::strcmp(classId, QVDesignClass::QVDesignX) != 0)
            return nullptr;
        // A control is a widget: it needs the host's widget application.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return nullptr;
        // The control is made only for its exact interface id.
        if (std::strcmp(interfaceId, IQVDesignX::InterfaceId) != 0)
            return nullptr;
        // The designer's tool windows and page setup dialog serve every designer of the process.
        QVRegisterDesignerWindows();
        return ClassRegistry::MakeAs<IQVDesignX, TQVDesignXImpl>(interfaceId);
    } catch (...) {
        return nullptr;
    }
}

// Adds this library's classes to a registration file; 1 on success.
extern "C" QVDESIGN_EXPORT int QVRegisterServer(const char* registrationFile) {
    // The third member of each entry is left empty.
    std::vector<ClassRegistry::Entry> classes;
    for (const ClassInfo& c : kClasses)
        classes.push_back({c.ClassId, c.ProgId, {}, c.Description});
    std::string error;
    // A null file answers 0 without calling RegisterLibrary. The error text is discarded, and the
    // factory's address is registered as the entry point.
    return registrationFile &&
                   ClassRegistry::RegisterLibrary(
                       registrationFile, reinterpret_cast<const void*>(&QVCreateInstance), classes, error)
               ? 1
               : 0;
}
