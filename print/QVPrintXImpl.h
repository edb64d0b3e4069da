// The print control: its form (the preview frame filling it) and the implementation of its
// interface, which forwards every member to the frame's run-time report and turns the
// report's event closures into events of every connected sink.
#pragma once

#include "platform/EventSinks.h"
#include "print/QVPrintX.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class TFramPrint;
class TQVReport;
struct _QVPara;

class TQVPrintX : public QWidget {
    Q_OBJECT
public:
    explicit TQVPrintX(QWidget* parent = nullptr);
    ~TQVPrintX() override;

    // The form's font: 宋体 with a 12 px character height, in the text form of SetFont.
    static constexpr const char* DefaultFontText = "宋体;-2147483640;-12;0;";

    TFramPrint* FramPrint1;
    std::function<void()> OnActivate, OnDeactivate, OnDestroy;

protected:
    bool event(QEvent* event) override;
};

class TQVPrintXImpl : public TRefCounted<IQVPrintX> {
public:
    TQVPrintXImpl();
    ~TQVPrintXImpl() override;

    QWidget* Widget() override { return FForm; }
    uint32_t Advise(IQVPrintXEvents* sink) override { return FSinks.Advise(sink); }
    bool Unadvise(uint32_t cookie) override { return FSinks.Unadvise(cookie); }
    void SetSite(IQVPrintXSite* site) override { FSite = site; }

    Status GetVisible(bool& value) override;
    Status SetVisible(bool value) override;
    Status GetEnabled(bool& value) override;
    Status SetEnabled(bool value) override;
    Status GetCaption(std::string& value) override;
    Status SetCaption(const std::string& value) override;
    Status GetColor(int& value) override;
    Status SetColor(int value) override;
    Status GetFont(std::string& fontText) override;
    Status SetFont(const std::string& fontText) override;
    Status AboutBox() override;

    Status QVPreview() override;
    Status QVPrint(bool ShowPrintDlg) override;
    Status QVPrintToFile(const std::string& pdfPath, int firstPage, int lastPage) override;
    Status GetReportName(std::string& value) override;
    Status SetReportName(const std::string& value) override;
    Status GetReportCaption(std::string& value) override;
    Status SetReportCaption(const std::string& value) override;
    Status GetReportDescription(std::string& value) override;
    Status SetReportDescription(const std::string& value) override;
    Status SetReportStruct(const std::string& value) override;
    Status GetReportID(int& value) override;
    Status SetReportID(int value) override;

private:
    void InitializeControl();
    // Runs a member on the report; fails when the control's window is gone.
    template <class F> Status OnReport(F&& f);
    // A form member's put: asks the site, makes the change, tells the site.
    template <class F> Status EditForm(const char* member, F&& change);
    // A print command: fails with the newest recorded reason when it did not print.
    template <class F> Status PrintCommand(F&& f);

    // Handlers of the report's closures.
    void HandleGetRecordSet(TQVReport* report);
    void HandleGetParaValue(_QVPara* para);
    template <class F> bool FireCancelable(int line, F&& f);
    template <class F> void FireEvent(int line, F&& f);

    QPointer<TQVPrintX> FForm;
    TEventSinkList<IQVPrintXEvents> FSinks;
    IQVPrintXSite* FSite = nullptr;
    std::string FFontText = TQVPrintX::DefaultFontText;
    int FColor = static_cast<int>(0x8000000Fu); // button face
};
