// The seams between the headless document and the windows that show it.
//
// - TQVReportView: what the design surface (report client, band title strips and clients,
//   rulers) applies. The document computes every rectangle itself (TQVLayout, pixels at 4 per
//   millimetre) and tells the view; headless, no view is set and nothing is drawn.
// - TQVToolWindow: the three process-wide tool windows (property window, field list, sorting and
//   grouping). One of each kind serves every document of the process; a document asks for them
//   through TQVToolWindows and tells each one when it dies.
// - TQVPageSetupProvider: the page setup dialog. With none installed, page setup cancels.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/Canvas.h"

class TQVBand;
class TQVReport;
struct _KTPapeSet;

// Where one band lies on the report client (pixels).
struct TQVBandLayout {
    TQVBand* Band = nullptr;
    TRect TitleBar; // the caption strip (TQVBand::TitleBarHeight high)
    TRect Client;   // the band's page area: its height in mm × 4 high, never narrower than before
};

// The whole surface as Relayout computed it.
struct TQVLayout {
    std::vector<TQVBandLayout> Bands; // in band order, top to bottom
    int ClientWidth = 0;              // the report client: never made smaller by a relayout
    int ClientHeight = 0;
};

class TQVReportView {
public:
    virtual ~TQVReportView() = default;
    // A band was created (its windows are due) or is about to be freed (its windows go).
    virtual void BandCreated(TQVBand* band) {}
    virtual void BandDestroying(TQVBand* band) {}
    // The bands were stacked again; the vertical ruler follows the band list and heights.
    virtual void LayoutChanged(const TQVLayout& layout) {}
    // A band's title strip shows whether it is current; its client repaints.
    virtual void BandLookChanged(TQVBand* band, bool current) {}
    // The ruler corner shows whether the report itself is the current object.
    virtual void ReportCurrentChanged(bool reportCurrent) {}
    // Keyboard focus to a band's client (null: the report client).
    virtual void FocusBand(TQVBand* band) {}
    // The band heights or the band list changed: the vertical ruler repaints.
    virtual void RulerChanged() {}
    // The vertical scroll moved the report client's top to this y.
    virtual void ReportClientTopChanged(int y) {}
    // A report text starts loading (true) or has loaded (false): nothing is painted in between,
    // though events are still handled after each band.
    virtual void HoldPainting(bool hold) {}
};

class TQVToolWindow {
public:
    enum Kind { PropertyWindow = 0, FieldList = 1, GroupEditor = 2 };

    virtual ~TQVToolWindow() = default;
    // Shows the window (first use included).
    virtual void Show() = 0;
    // Hides the window (the designer's window was deactivated).
    virtual void Hide() = 0;
    virtual bool IsVisible() const = 0;
    // Fills the window for this document and remembers it.
    virtual void SetReport(TQVReport* report) = 0;
    // The document the window shows, or null.
    virtual TQVReport* GetReport() const = 0;
    // The document is being destroyed: the window must forget it (and show nothing of it).
    virtual void ReportDestroyed(TQVReport* report) = 0;
};

// The process-wide registry of the three tool windows: each is made on first use by the factory
// installed for its kind (none installed: no window) and lives until Reset.
namespace TQVToolWindows {
using Factory = std::function<std::unique_ptr<TQVToolWindow>()>;
// Installs the factory of a kind; an empty one removes it. Returns the previous one.
Factory SetFactory(TQVToolWindow::Kind kind, Factory factory);
// The existing window of a kind, or null.
TQVToolWindow* Find(TQVToolWindow::Kind kind);
// The window of a kind, made on first use; null when no factory is installed.
TQVToolWindow* Obtain(TQVToolWindow::Kind kind);
// Tells every existing window that the document dies.
void ReportDestroyed(TQVReport* report);
// Frees every window (tests, shut-down).
void Reset();
} // namespace TQVToolWindows

class TQVPageSetupProvider {
public:
    virtual ~TQVPageSetupProvider() = default;
    // Shows the page setup for these settings (printer, paper size, margins, columns, layout,
    // paper type) modally; true and the settings written back on OK.
    virtual bool Execute(TQVReport* report, _KTPapeSet& settings) = 0;
};

// The installed provider (not owned; null: none, page setup cancels). Returns the previous one.
TQVPageSetupProvider* SetPageSetupProvider(TQVPageSetupProvider* provider);
TQVPageSetupProvider* PageSetupProvider();
