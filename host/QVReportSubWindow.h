// What the design and print windows share: an MDI child holding one of the two controls for a
// report item. Both controls let events through in the middle of their calls (formatting,
// loading a report text, delivering an event to us), so a window can be asked to close, or its
// item can go, while its control is still further up the stack. The window then stays until the
// control has returned to it, and goes after.
#pragma once

#include <QMdiSubWindow>

#include <functional>

class TQVReportSubWindow : public QMdiSubWindow {
public:
    explicit TQVReportSubWindow(QWidget* parent = nullptr);

    // Whether its control is in the middle of a call.
    virtual bool IsBusy() const { return FInControl > 0; }
    // Called each time the control has returned from the outermost call.
    std::function<void()> OnReturned;

protected:
    // Marks a call into the control, or an event of the control being answered.
    class InControl {
    public:
        explicit InControl(TQVReportSubWindow& window) : FWindow(window) { ++FWindow.FInControl; }
        ~InControl();
        InControl(const InControl&) = delete;
        InControl& operator=(const InControl&) = delete;

    private:
        TQVReportSubWindow& FWindow;
    };

    // The item goes: forget it (ForgetItem) and go, at once when the control is idle, else once
    // it has returned (hidden meanwhile, a close requested so that a run stops).
    void ReleaseWindow();
    virtual void ForgetItem() = 0;
    // Whether an idle window may close now (a changed design asks to save first).
    virtual bool QueryClose() { return true; }
    // The window is about to go.
    virtual void Leaving() {}

    void closeEvent(QCloseEvent* event) override;

    // A close was asked for; a formatting run answers it with Cancel.
    bool FCloseRequested = false;

private:
    void ControlReturned();

    bool FReleasePending = false;
    int FInControl = 0;
};
