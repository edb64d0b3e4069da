// A report's print window: an MDI child holding the print control, bound to one report item.
// It answers the control's requests for rows and parameters through the report manager and
// shows the formatting progress in the main window.
#pragma once

#include "host/QVReportManager.h"
#include "host/QVReportSubWindow.h"
#include "platform/RefCounted.h"
#include "print/QVPrintX.h"

#include <functional>

class TFrmPrintReport : public TQVReportSubWindow, public TQVPrintWindow, public IQVPrintXEvents {
public:
    // What the main window shows while the report formats.
    struct Progress {
        std::function<void(int max)> Begin;
        std::function<void(int position)> Step;
        std::function<void()> End;
    };

    TFrmPrintReport(TQVReportManager& manager, Progress progress, QWidget* parent = nullptr);
    ~TFrmPrintReport() override;

    // Binds the item: caption and the control's five report properties, the report text last.
    void BindReportItem(_QVReportItem& item);
    // The control, null when it could not be created (the reason is recorded).
    IQVPrintX* Control() const { return FControl.get(); }

    // TQVPrintWindow
    void Refresh(const _QVReportXch& report) override;
    void BringToFront() override;
    bool Preview() override;
    bool Print() override;
    void Release() override { ReleaseWindow(); }
    bool Busy() const override { return IsBusy(); }
    bool Loaded() const override { return FLoaded; }
    bool IsBusy() const override { return TQVReportSubWindow::IsBusy() || FFormatting; }

    // IQVPrintXEvents
    void OnGetParaValue(IPQVPara* Para) override;
    void OnGetRecordSet(IPQVObject* Object, IPQVRecordSet* Rs) override;
    void OnBeginFormat(int Max, bool& Cancel) override;
    void OnFormating(int CurPos, bool& Cancel) override;
    void OnEndFormat() override;

protected:
    void ForgetItem() override;
    void Leaving() override;
    void ControlIdle() override;

private:
    enum class Command { None, Preview, Print };
    // Runs a command on the report the item holds now: a window bound with another text, name,
    // caption or description is bound again first. While a run is formatting the old report, the
    // user is asked whether to stop it; the command then runs once the control has returned.
    bool Run(Command command);
    bool Stopping() const { return FCloseRequested || FPending != Command::None; }

    TQVReportManager& FManager;
    _QVReportXch FBound; // what the control holds (the report text, name, caption, description)
    Command FPending = Command::None;
    Progress FProgress;
    Ref<IQVPrintX> FControl;
    uint32_t FCookie = 0;
    _QVReportItem* FItem = nullptr;
    bool FFormatting = false;
    // Whether the last report bound loaded whole into the control.
    bool FLoaded = true;
};
