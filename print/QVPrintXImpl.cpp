/*
 * Binds the print control to a widget form holding a preview frame: TQVPrintX reports activation
 * and destruction through closures, and TQVPrintXImpl owns it through a QPointer, forwards every
 * property and command to the frame's TQVReport, and turns the report's closures into events on
 * the connected sinks. Members go through OnReport, which fails once the form is gone. Form
 * setters also ask the site through EditForm, and print commands read ErrorChannel to tell a
 * failure from a stop. The exported functions create the library's classes by id and write them
 * into a registration file.
 */
#include "print/QVPrintXImpl.h"

#include "model/KTReport.h"
#include "platform/Canvas.h"
#include "platform/ClassRegistry.h"
#include "platform/ErrorChannel.h"
#include "platform/OutputFile.h"
#include "platform/UiService.h"
#include "print/FramPrint.h"
#include "print/PQVObjects.h"
#include "print/QVReport.h"
#include "print/QVReportClient.h"
#include "print/QVReportPrinter.h"

#include <QApplication>
#include <QEvent>
#include <QMetaObject>
#include <QVBoxLayout>

#include <cstring>
#include <vector>

namespace {
// Source name of every Status this control returns, and the name passed to GuardStatus.
constexpr const char* kProgId = "QVPrint.QVPrintX";
constexpr const char* kImplSource = "QVPrintImpl";
} // namespace

// ---------------------------------------------------------------------------------------------
// The form

TQVPrintX::TQVPrintX(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("QVPrintX"));
    FontSpec font;
    std::string error;
    // When the default font text does not parse, the form keeps the font it inherits.
    if (ReadFontText(DefaultFontText, font, error))
        setFont(MakeWidgetFont(font));
    auto* layout = new QVBoxLayout(this);
    // With zero margins the frame fills the whole form.
    layout->setContentsMargins(0, 0, 0, 0);
    FramPrint1 = new TFramPrint(this);
    layout->addWidget(FramPrint1);
    resize(640, 480);
}

TQVPrintX::~TQVPrintX() {
    // Set by TQVPrintXImpl, so deleting the form raises the sinks' OnDestroy while the control
    // still exists.
    if (OnDestroy)
        OnDestroy();
}

bool TQVPrintX::event(QEvent* event) {
    // Activation changes reach the control's closures first; the event is then always passed on to
    // QWidget.
    if (event->type() == QEvent::WindowActivate && OnActivate)
        OnActivate();
    else if (event->type() == QEvent::WindowDeactivate && OnDeactivate)
        OnDeactivate();
    return QWidget::event(event);
}

// ---------------------------------------------------------------------------------------------
// The control

TQVPrintXImpl::TQVPrintXImpl() : FForm(new TQVPrintX) {
    InitializeControl();
}

TQVPrintXImpl::~TQVPrintXImpl() {
    // FForm is a QPointer and reads null once the widget was deleted elsewhere, leaving nothing to
    // unhook.
    if (FForm) {
        TQVReport* report = FForm->FramPrint1->Report();
        // Each report closure captures this, so clearing them keeps the report's teardown from
        // calling back into a control being destroyed.
        report->OnGetRecordSet = nullptr;
        report->OnGetParaValue = nullptr;
        report->OnBeginFormat = nullptr;
        report->OnFormating = nullptr;
        report->OnEndFormat = nullptr;
        report->OnBeginPrint = nullptr;
        report->OnPrinting = nullptr;
        report->OnEndPrint = nullptr;
        // Only OnDestroy stays hooked, so the deletion below raises no activation events.
        FForm->OnActivate = FForm->OnDeactivate = nullptr;
        FForm->OnDestroy = [this] { FireEvent(0, [](IQVPrintXEvents& s) { s.OnDestroy(); }); };
        // The form's destructor runs OnDestroy here, inside this destructor, while this and FSinks
        // are still valid.
        delete FForm.data();
    }
}

template <class F> void TQVPrintXImpl::FireEvent(int line, F&& f) {
    try {
        // A throwing sink is reported under the given number and never leaves the form's or the
        // report's callback.
        FSinks.Fire(f);
    } catch (const std::exception& e) {
        NVError(e.what(), kImplSource, line);
    } catch (...) {
        NVError("事件处理失败", kImplSource, line);
    }
}

template <class F> bool TQVPrintXImpl::FireCancelable(int line, F&& f) {
    try {
        // A handler that throws makes the report take the event as a stop; for example,
        // OnBeginFormat returning false leads the report to include rsCancelled and end
        // formatting.
        return FSinks.FireCancelable(f);
    } catch (const std::exception& e) {
        NVError(e.what(), kImplSource, line);
    } catch (...) {
        NVError("事件处理失败", kImplSource, line);
    }
    return false; // a failing handler stops the run
}

void TQVPrintXImpl::InitializeControl() {
    // The window events carry 0 as their number, while the report's events carry their own.
    FForm->OnActivate = [this] { FireEvent(0, [](IQVPrintXEvents& s) { s.OnActivate(); }); };
    FForm->OnDeactivate = [this] { FireEvent(0, [](IQVPrintXEvents& s) { s.OnDeactivate(); }); };
    FForm->OnDestroy = [this] { FireEvent(0, [](IQVPrintXEvents& s) { s.OnDestroy(); }); };
    TQVReport* report = FForm->FramPrint1->Report();
    // The report calls this during FireGetRecordSet; the host fills the record set while the
    // report's load closures run.
    report->OnGetRecordSet = [this](TQVReport* r) { HandleGetRecordSet(r); };
    report->OnGetParaValue = [this](_QVPara* p) { HandleGetParaValue(p); };
    // The value returned here decides whether the report goes on; false from any sink stops it.
    report->OnBeginFormat = [this](int max) {
        return FireCancelable(700, [max](IQVPrintXEvents& s, bool& c) { s.OnBeginFormat(max, c); });
    };
    report->OnFormating = [this](int pos) {
        return FireCancelable(714, [pos](IQVPrintXEvents& s, bool& c) { s.OnFormating(pos, c); });
    };
    // End events cannot be refused, so they use FireEvent and return nothing.
    report->OnEndFormat = [this] { FireEvent(726, [](IQVPrintXEvents& s) { s.OnEndFormat(); }); };
    report->OnBeginPrint = [this](int pages) {
        return FireCancelable(739, [pages](IQVPrintXEvents& s, bool& c) { s.OnBeginPrint(pages, c); });
    };
    report->OnPrinting = [this](int page) {
        return FireCancelable(753, [page](IQVPrintXEvents& s, bool& c) { s.OnPrinting(page, c); });
    };
    report->OnEndPrint = [this] { FireEvent(765, [](IQVPrintXEvents& s) { s.OnEndPrint(); }); };
    // Raised once the caller is back in the event loop: a host connects its sinks right after
    // making the control, and raising it from here would reach none of them. The form is the
    // context, so a control freed before then raises nothing.
    QMetaObject::invokeMethod(
        FForm.data(), [this] { FireEvent(0, [](IQVPrintXEvents& s) { s.OnCreate(); }); },
        Qt::QueuedConnection);
}

void TQVPrintXImpl::HandleGetRecordSet(TQVReport* report) {
    // The host sees a copy of the data source, and both objects close when the event ends.
    _QVObjectXch copy = report->Model->ObjectSource;
    Ref<TPQVRecordSetImpl> rs(new TPQVRecordSetImpl);
    rs->Attach(report->Model->RecordSet.get());
    Ref<TPQVObjectImpl> object(new TPQVObjectImpl);
    // The host's object is bound to the local copy, so whatever it writes there never reaches
    // Model->ObjectSource.
    object->Attach(&copy);
    // Declared after both Refs, so it is destroyed first and detaches the objects before their
    // references are released.
    TDetachAtExit detach(rs.get(), object.get());
    FireEvent(666, [&](IQVPrintXEvents& s) { s.OnGetRecordSet(object.get(), rs.get()); });
}

void TQVPrintXImpl::HandleGetParaValue(_QVPara* para) {
    Ref<TPQVParaImpl> p(new TPQVParaImpl);
    p->Attach(para);
    // Detaches the parameter object when the handler returns, even if the event failed, so the
    // host keeps no link to the report's _QVPara.
    TDetachAtExit detach(p.get());
    FireEvent(687, [&](IQVPrintXEvents& s) { s.OnGetParaValue(p.get()); });
}

template <class F> Status TQVPrintXImpl::OnReport(F&& f) {
    return GuardStatus(kProgId, [&]() -> Status {
        // Every member except GetColor, GetFont and AboutBox goes through here and fails once the
        // form was deleted.
        if (!FForm)
            return Status::Fail("控件窗口已经关闭", kProgId);
        // Members whose closure returns nothing count as Ok; closures returning a Status pass it
        // back unchanged.
        if constexpr (std::is_same_v<decltype(f(*FForm->FramPrint1->Report())), void>) {
            f(*FForm->FramPrint1->Report());
            return Status::Ok();
        } else {
            return f(*FForm->FramPrint1->Report());
        }
    });
}

template <class F> Status TQVPrintXImpl::PrintCommand(F&& f) {
    return OnReport([&](TQVReport& report) -> Status {
        // Only records added during this command count; older errors are ignored.
        const size_t before = ErrorChannel::records().size();
        if (f(report))
            return Status::Ok();
        const auto records = ErrorChannel::records();
        // Example: 3 records before and 4 after a failed print give Fail with the fourth record's
        // message; a false with no new record is treated as a stop.
        if (records.size() > before)
            return Status::Fail(records.back().message, kProgId);
        return Status::Ok(); // stopped by the user or the host: not a failure
    });
}

template <class F> Status TQVPrintXImpl::EditForm(const char* member, F&& change) {
    return OnReport([&](TQVReport&) -> Status {
        // A refusing site leaves the form untouched and gets Unchanged; with no site the change is
        // made directly.
        if (FSite && !FSite->OnRequestEdit(member))
            return Status::Unchanged();
        change();
        if (FSite)
            FSite->OnChanged(member);
        return Status::Ok();
    });
}

Status TQVPrintXImpl::GetVisible(bool& value) {
    return OnReport([&](TQVReport&) { value = FForm->isVisible(); });
}
Status TQVPrintXImpl::SetVisible(bool value) {
    return EditForm("Visible", [&] { FForm->setVisible(value); });
}
Status TQVPrintXImpl::GetEnabled(bool& value) {
    return OnReport([&](TQVReport&) { value = FForm->isEnabled(); });
}
Status TQVPrintXImpl::SetEnabled(bool value) {
    return EditForm("Enabled", [&] { FForm->setEnabled(value); });
}
Status TQVPrintXImpl::GetCaption(std::string& value) {
    return OnReport([&](TQVReport&) { value = FForm->windowTitle().toStdString(); });
}
Status TQVPrintXImpl::SetCaption(const std::string& value) {
    return EditForm("Caption", [&] { FForm->setWindowTitle(QString::fromStdString(value)); });
}
Status TQVPrintXImpl::GetColor(int& value) {
    // Read from the stored field, not the palette, so it answers even once the form is gone.
    value = FColor;
    return Status::Ok();
}
Status TQVPrintXImpl::SetColor(int value) {
    return EditForm("Color", [&] {
        FColor = value;
        // Only the Window role takes the colour; the other palette roles stay as they were.
        QPalette pal = FForm->palette();
        pal.setColor(QPalette::Window, MakeQColor(value));
        FForm->setPalette(pal);
    });
}
Status TQVPrintXImpl::GetFont(std::string& fontText) {
    fontText = FFontText;
    return Status::Ok();
}
Status TQVPrintXImpl::SetFont(const std::string& fontText) {
    // Text that is no font is refused before the site is asked.
    FontSpec font;
    std::string error;
    if (!ReadFontText(fontText, font, error))
        return Status::Fail(error, kProgId);
    return EditForm("Font", [&] {
        FFontText = fontText;
        FForm->setFont(MakeWidgetFont(font));
    });
}
Status TQVPrintXImpl::AboutBox() {
    return GuardStatus(kProgId, [] {
        uiService().MessageBox("QVPrintX Control\nQVPrint Library 1.0", "关于 QVPrintX", UiService::mbOK,
                               UiService::iconInformation);
    });
}

Status TQVPrintXImpl::QVPreview() {
    return PrintCommand([&](TQVReport&) { return FForm->FramPrint1->Preview(); });
}
Status TQVPrintXImpl::QVPrint(bool ShowPrintDlg) {
    // A TQVReportPrinter is made for each call over the report and lives only for this print.
    return PrintCommand([&](TQVReport& r) { return TQVReportPrinter(&r).Print(ShowPrintDlg); });
}
Status TQVPrintXImpl::QVPrintToFile(const std::string& pdfPath, int firstPage, int lastPage) {
    return PrintCommand(
        [&](TQVReport& r) { return TQVReportPrinter(&r).PrintToPdf(pdfPath, firstPage, lastPage); });
}
Status TQVPrintXImpl::GetReportName(std::string& value) {
    return OnReport([&](TQVReport& r) { value = r.Model->GetName(); });
}
Status TQVPrintXImpl::SetReportName(const std::string& value) {
    return OnReport([&](TQVReport& r) { r.Model->SetName(value); });
}
Status TQVPrintXImpl::GetReportCaption(std::string& value) {
    return OnReport([&](TQVReport& r) { value = r.Model->GetCaption(); });
}
Status TQVPrintXImpl::SetReportCaption(const std::string& value) {
    return OnReport([&](TQVReport& r) { r.Model->SetCaption(value); });
}
Status TQVPrintXImpl::GetReportDescription(std::string& value) {
    return OnReport([&](TQVReport& r) { value = r.Model->GetDescription(); });
}
Status TQVPrintXImpl::SetReportDescription(const std::string& value) {
    return OnReport([&](TQVReport& r) { r.Model->SetDescription(value); });
}
Status TQVPrintXImpl::SetReportStruct(const std::string& value) {
    return OnReport([&](TQVReport& r) {
        r.LoadStructText(value);
        r.Invalidate();
    });
}
Status TQVPrintXImpl::GetReportID(int& value) {
    return OnReport([&](TQVReport& r) { value = r.Model->ReportID; });
}
Status TQVPrintXImpl::SetReportID(int value) {
    return OnReport([&](TQVReport& r) { r.Model->ReportID = value; });
}

// ---------------------------------------------------------------------------------------------
// Exports: the factory and the registration of the library's classes.

namespace {
struct ClassInfo {
    const char* ClassId;
    const char* ProgId;
    const char* Description;
};
constexpr ClassInfo kClasses[] = {
    {QVPrintClass::QVPrintX, QVPrintClass::QVPrintXProgId, "QVPrintX Control"},
    {QVPrintClass::PQVField, QVPrintClass::PQVFieldProgId, "字段对象"},
    {QVPrintClass::PQVFields, QVPrintClass::PQVFieldsProgId,
     "字段集合，包含 Recordset 对象的所有 Field 对象。"},
    {QVPrintClass::PQVRecordSet, QVPrintClass::PQVRecordSetProgId, "记录集对象"},
    {QVPrintClass::PQVObject, QVPrintClass::PQVObjectProgId, "业务对象"},
    {QVPrintClass::PQVPara, QVPrintClass::PQVParaProgId, "用户自定义参数"},
};
} // namespace

extern "C" QVPRINT_EXPORT void* QVCreateInstance(const char* classId, const char* interfaceId) {
    // A missing id makes nothing.
    if (!classId || !interfaceId)
        return nullptr;
    OutputFile::IgnoreFileSizeSignal();
    // Nothing thrown while making an object leaves this exported function; any failure returns
    // null.
    try {
        // The automation objects are made empty: they answer with their "empty" errors until
        // the control opens them onto its data for an event.
        if (std::strcmp(classId, QVPrintClass::PQVField) == 0)
            return ClassRegistry::MakeAs<IPQVField, TPQVFieldImpl>(interfaceId);
        if (std::strcmp(classId, QVPrintClass::PQVFields) == 0)
            return ClassRegistry::MakeAs<IPQVFields, TPQVFieldsImpl>(interfaceId);
        if (std::strcmp(classId, QVPrintClass::PQVRecordSet) == 0)
            return ClassRegistry::MakeAs<IPQVRecordSet, TPQVRecordSetImpl>(interfaceId);
        if (std::strcmp(classId, QVPrintClass::PQVObject) == 0)
            return ClassRegistry::MakeAs<IPQVObject, TPQVObjectImpl>(interfaceId);
        if (std::strcmp(classId, QVPrintClass::PQVPara) == 0)
            return ClassRegistry::MakeAs<IPQVPara, TPQVParaImpl>(interfaceId);
        // Any id not in the list above returns null without making anything.
        if (std::strcmp(classId, QVPrintClass::QVPrintX) != 0)
            return nullptr;
        // A control is a widget: it needs the host's widget application.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return nullptr;
        return ClassRegistry::MakeAs<IQVPrintX, TQVPrintXImpl>(interfaceId);
    } catch (...) {
        return nullptr;
    }
}

// Adds this library's classes to a registration file; 1 on success.
extern "C" QVPRINT_EXPORT int QVRegisterServer(const char* registrationFile) {
    // Each entry in kClasses is registered in table order, with an empty third member.
    std::vector<ClassRegistry::Entry> classes;
    for (const ClassInfo& c : kClasses)
        classes.push_back({c.ClassId, c.ProgId, {}, c.Description});
    std::string error;
    // A null file name gives 0 without calling RegisterLibrary; otherwise its success decides
    // between 1 and 0.
    return registrationFile &&
                   ClassRegistry::RegisterLibrary(
                       registrationFile, reinterpret_cast<const void*>(&QVCreateInstance), classes, error)
               ? 1
               : 0;
}
