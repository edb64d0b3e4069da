// What the design and print windows share: an MDI child holding one of the two controls for a
// report item. Both controls let events through in the middle of their calls (formatting,
// loading a report text, delivering an event to us), so a window can be asked to close, or its
// item can go, while its control is still further up the stack. The window then stays until the
// control has returned to it, and goes after.
#pragma once

#include "platform/ClassRegistry.h"
#include "platform/ErrorChannel.h"
#include "platform/RefCounted.h"

#include <QMdiSubWindow>

#include <cstdint>
#include <functional>
#include <string>

class TQVReportSubWindow : public QMdiSubWindow {
public:
    explicit TQVReportSubWindow(QWidget* parent = nullptr);
    // What the report held (its control, its pages and rows, its text) is freed by now: the heap
    // gives its pages back to the system (QVHeapSettings::GiveBackFreed).
    ~TQVReportSubWindow() override;

    // The least size the window commands (cascade, tile) leave a report window, so a page or a
    // design stays usable; an area smaller than this gives its own size.
    static constexpr int ArrangedMinWidth = 320;
    static constexpr int ArrangedMinHeight = 200;

    // The window's title for a report: its caption, else its name; "新报表" for one never named.
    static QString ReportTitle(const std::string& caption, const std::string& name);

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
    // The control has returned from the outermost call and the window stays.
    virtual void ControlIdle() {}

    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

    // Makes the control of class `classId` through the class registry, shows its window in a
    // sunken panel filling ours and connects `sink` to its events. A control that cannot be made
    // leaves `control` empty and records `failText` with the registry's reason under `source`.
    template <class Control, class Sink>
    void EmbedControl(Ref<Control>& control, uint32_t& cookie, const char* classId, const char* objectName,
                      Sink* sink, const char* failText, const char* source) {
        std::string error;
        control = Ref<Control>::Adopt(ClassRegistry::Create<Control>(classId, error));
        if (control && control->Widget()) {
            control->Widget()->setObjectName(objectName);
            SetControlWidget(control->Widget());
            cookie = control->Advise(sink);
        } else {
            control = Ref<Control>();
            SetControlWidget(nullptr);
            NVError(failText + error, source, __LINE__);
        }
    }

    // Disconnects from the control and lets it go; the control owns its window, so that window is
    // taken out of ours first.
    template <class Control> void ReleaseControl(Ref<Control>& control, uint32_t cookie) {
        if (!control)
            return;
        control->Unadvise(cookie);
        if (QWidget* w = control->Widget())
            w->setParent(nullptr);
        control = Ref<Control>();
    }

    // A close was asked for; a formatting run answers it with Cancel.
    bool FCloseRequested = false;

private:
    void ControlReturned();
    void SetControlWidget(QWidget* widget);

    bool FReleasePending = false;
    int FInControl = 0;
};
