// The designer control: its form (the design frame filling it), the about box, and the
// implementation of its interface, which forwards every member to the frame's design report and
// turns the report's and the model's request closures into events of every connected sink.
#pragma once

#include "designer/control/QVDesignX.h"
#include "platform/EventSinks.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>

class TFramDesign;
class TKTReport;
class TQVReport;

class TQVDesignX : public QWidget {
public:
    explicit TQVDesignX(QWidget* parent = nullptr);
    ~TQVDesignX() override;

    TFramDesign* FramDesign1;
    std::function<void()> OnActivate, OnDeactivate, OnDestroy;

protected:
    bool event(QEvent* event) override;
    // The form itself takes no keys: they belong to the frame's band clients.
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
};

// The about box: a picture, the control's name in bold, a description and "OK" (Enter and
// Escape both close it).
class TQVDesignXAbout : public QDialog {
public:
    explicit TQVDesignXAbout(QWidget* parent);
};

class TQVDesignXImpl : public TRefCounted<IQVDesignX> {
public:
    TQVDesignXImpl();
    ~TQVDesignXImpl() override;

    QWidget* Widget() override { return FForm; }
    uint32_t Advise(IQVDesignXEvents* sink) override;
    bool Unadvise(uint32_t cookie) override { return FSinks.Unadvise(cookie); }
    void SetSite(IQVDesignXSite* site) override { FSite = site; }

    Status GetVisible(bool& value) override;
    Status SetVisible(bool value) override;
    Status GetCaption(std::string& value) override;
    Status SetCaption(const std::string& value) override;
    Status GetColor(int& value) override;
    Status SetColor(int value) override;
    Status GetFont(std::string& fontText) override;
    Status SetFont(const std::string& fontText) override;
    Status GetEnabled(bool& value) override;
    Status SetEnabled(bool value) override;
    Status AboutBox() override;

    Status GetReportID(int& value) override;
    Status SetReportID(int value) override;
    Status GetReportName(std::string& value) override;
    Status SetReportName(const std::string& value) override;
    Status GetReportCaption(std::string& value) override;
    Status SetReportCaption(const std::string& value) override;
    Status GetReportDescription(std::string& value) override;
    Status SetReportDescription(const std::string& value) override;
    Status GetReportStruct(std::string& value) override;
    Status SetReportStruct(const std::string& value) override;
    Status GetPromptSave(bool& value) override;
    Status SetPromptSave(bool value) override;
    Status GetModifyFlag(bool& value) override;
    Status SetModifyFlag(bool value) override;

    Status QVSave() override;
    Status QVNew() override;
    Status QVOpen() override;
    Status QVSaveAs() override;
    Status QVDelete() override;
    Status QVPreview() override;
    Status QVPrint() override;
    Status QVExportToFile(const std::string& fileName) override;
    Status QVImportFromFile(const std::string& fileName) override;

    // The design report inside, or null once the control's window is gone (tests reach the
    // model's requests through it).
    TQVReport* Report() const;

private:
    void InitializeControl();
    // Runs a member on the design report; fails when the control's window is gone.
    template <class F> Status OnReport(F&& f);
    // A form member's put: asks the site, makes the change, tells the site.
    template <class F> Status EditForm(const char* member, F&& change);
    // Runs a document operation that reports failure by recording: fails with the first
    // message recorded during it.
    template <class F> Status Recorded(F&& f);
    // One of the frame's tool bar commands; fails with the first reason it reported.
    Status RunCommand(void (TFramDesign::*click)(), const char* operation);

    // Raises an event on every sink; a sink that throws is recorded and the others go on.
    template <class F> void FireEvent(int line, F&& f);
    void HandleSelectObject(TKTReport* model);
    void HandleGetFields(TKTReport* model);

    QPointer<TQVDesignX> FForm;
    TEventSinkList<IQVDesignXEvents> FSinks;
    IQVDesignXSite* FSite = nullptr;
    std::string FFontText = "宋体;-2147483640;-12;0;";
    int FColor = static_cast<int>(0x8000000Fu); // button face
};
