// The seam between the run-time report and whatever shows its pages. The preview canvas and its
// two scroll bars live in the print control; the engine reaches them only through this
// interface, so loading, formatting and painting run, and are tested, without any widget.
#pragma once

class QWidget;

class TQVReportView {
public:
    virtual ~TQVReportView() = default;

    // The host panel that parents the preview's windows.
    virtual void SetParentPanel(QWidget* panel) = 0;
    // The canvas and both scroll bars bring themselves up to date with the report (page count,
    // current page, zoom, view grid).
    virtual void Invalidate() = 0;
    // Scroll positions of the preview, in its own units.
    virtual int GetHorzScroll() const = 0;
    virtual int GetVertScroll() const = 0;
    // Lets the application handle pending events (repaints, a cancel button) in a long run.
    virtual void ProcessMessages() = 0;
};
