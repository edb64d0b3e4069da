// The run-time report: the print engine's root. It loads a report text into run-time bands,
// groups and controls over a report model, formats the record set's rows into pages, and keeps
// the pages. The host supplies data and follows or stops the work through the event closures;
// whatever shows the pages is reached through TQVReportView. It answers the expression engine's
// run-time questions (page numbers, parameters, control values) as its TQVRunTime.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "expr/QVRunTime.h"
#include "model/NVList.h"
#include "model/QVExchange.h"
#include "model/QVReportText.h"
#include "platform/TextPool.h"
#include "print/DataPictures.h"
#include "utility/NVMsgFields.h"

class Canvas;
class QWidget;
struct TRect;
class TKTBand;
class TKTControl;
class TKTPrintControl;
class TKTReport;
class TQVBand;
class TQVControl;
class TQVDetail;
class TQVDetailFooter;
class TQVDetailHeader;
class TQVExpManager;
class TQVGroup;
class TQVGroupHeights;
class TQVPageFooter;
class TQVPageHeader;
class TQVPaper;
class TQVRecordSet;
class TQVReportFooter;
class TQVReportHeader;
class TQVReportView;

using TQVPaperList = TNVList<TQVPaper>;

class TQVReport : public TQVRunTime {
public:
    TQVReport();
    ~TQVReport() override;

    TQVReport(const TQVReport&) = delete;
    TQVReport& operator=(const TQVReport&) = delete;

    // The one band of each kind, or null; the bands are owned by Bands.
    TQVReportHeader* ReportHeader = nullptr;
    TQVReportFooter* ReportFooter = nullptr;
    TQVPageHeader* PageHeader = nullptr;
    TQVPageFooter* PageFooter = nullptr;
    TQVDetail* Detail = nullptr;
    TQVDetailHeader* DetailHeader = nullptr;
    TQVDetailFooter* DetailFooter = nullptr;

    std::unique_ptr<TKTReport> Model;
    TNVList<TQVBand> Bands;   // owned (group bands through their group), load order; each owns its controls
    TNVList<TQVGroup> Groups; // owned, outermost first
    TQVPaperList PaperList;   // owned, page order
    TQVPaper* CurrentPaper = nullptr;
    TKTPrintControl* CurrentPrintControl = nullptr;
    TextPool PrintTexts;          // the texts computed for print controls; emptied with the pages
    TQVDataPictures DataPictures; // the pictures made from data values; emptied with the pages
    int ViewRows = 1;
    int ViewCols = 1;
    double Zoom = 1.0;
    int CurrentPage = 1;
    std::unique_ptr<TQVExpManager> ExpManager;
    // Keep-together heights of group runs for the formatting run (see TQVGroup); filed
    // only while KeepGroupHeights is set (tests compare with the plain walk). The windows
    // sorted ahead are kept either way: they decide the printed order.
    std::unique_ptr<TQVGroupHeights> GroupHeights;
    bool KeepGroupHeights = true;
    // The limits of one formatting run (platform/Limits.h; the first two may be set in
    // Option.ini); tests lower them.
    int PageLimit;
    int64_t PrintObjectLimit;
    // Printable objects the last formatting run placed.
    int64_t PrintObjects() const { return FPrintObjects; }
    int FillerRowLimit;
    int PageObjectLimit;
    int64_t GroupHeightStepLimit;
    // Needed heights measured while band instances grew, over the report's life (tests read it).
    int64_t GrowthMeasures = 0;

    // Host events. A closure that returns bool answers "go on" with true.
    std::function<void(TQVReport*)> OnGetRecordSet;
    std::function<void(_QVPara*)> OnGetParaValue;
    std::function<bool(int max)> OnBeginFormat;
    std::function<bool(int position)> OnFormating;
    std::function<void()> OnEndFormat;
    std::function<bool(int pages)> OnBeginPrint;
    std::function<bool(int page)> OnPrinting;
    std::function<void()> OnEndPrint;

    // The preview (canvas and scroll bars); the report owns it. Null: no view (headless).
    void SetView(std::unique_ptr<TQVReportView> view);
    TQVReportView* View() const { return FView.get(); }
    void SetDesignContain(QWidget* panel);

    // Loading. Refused, with an error, while the report is loading rows, formatting, painting
    // or printing. The new report is built while the one before waits aside, and the one that
    // does not stay is freed: a load that fails to allocate at any point leaves the report (its
    // bands, settings and pages) as it was, with the memory message.
    bool LoadStruct(TNVMsgFields fields);
    // The text is read where the caller holds it, not copied.
    bool LoadStructText(const std::string& text);
    void ClearBands();
    // The children of "ReportControl"; a band kind whose slot is filled is reported and skipped.
    void LoadBands(TNVMsgFields* list);
    bool CopyFields(const _QVFieldXch* fields, int count);

    // Events.
    bool FireGetRecordSet();
    void FireGetParaValue(_QVPara* para);
    bool RecordSetLoadBegin(int count);
    bool RecordSetLoadProgress(int position);
    void RecordSetLoadEnd();
    bool FireBeginFormat();
    bool FireFormating();
    void FireEndFormat();
    bool FireBeginPrint(int pages);
    bool FirePrinting(int page);
    void FireEndPrint();

    // The formatting run; see TQVReport.cpp.
    bool Format();
    void NewPaper();
    // A new page with the page header and footer asked for and, when asked, the detail header
    // repeated on it.
    void PageBreak(bool pageHeader, bool pageFooter, bool repeatDetailHeader);
    // Counts one more object placed on a page; past the limit, or past the run's memory
    // budget, it raises the limit's message.
    void CountPrintObject();
    // Counts bytes the run is about to keep in its memory budget (Model->Budget); raises the
    // budget's message, keeping nothing, when they would pass it or a budget was passed.
    void KeepRunBytes(int64_t bytes);
    // Counts rows stepped over by a keep-together height walk; throws past the limit.
    void CountGroupHeightSteps(int64_t rows);
    // Whether the report's page settings and band heights are within the stated limits;
    // records the limit's message when not.
    bool CheckLimits();
    // Whether every group kept together has a key that can be computed ahead of printing;
    // records why not.
    bool CheckKeepTogetherKeys();

    // State.
    bool Cancelled() const;
    bool Formatted() override;
    // Loading rows, formatting, painting or printing.
    bool Busy() const;
    // Records why an operation is refused while Busy; true when the report is free.
    bool CheckNotBusy(const char* refusal, int line) const;
    // Records why its pages cannot be shown or printed: a stopped run keeps only a cut-off report,
    // and a run in progress (reachable through the events) must not be printed under itself.
    // True when the report may be output.
    bool CheckCanOutput(bool printing) const;
    // While set, the section being printed repeats on a new page and keeps no break of its own.
    bool Repeating() const { return FRepeating; }
    void SetRepeating(bool value) { FRepeating = value; }

    // Preview state.
    int GetPageCount() const { return PaperList.Count(); }
    // Changes whenever the pages are thrown away (a new run, a new report text): what a view
    // noted about the pages before holds while it stays the same.
    uint64_t PagesGeneration() const { return FPagesGeneration; }
    int GetCurrentPage() const { return CurrentPage; }
    void SetCurrentPage(int page);
    void SetViewGrid(int rows, int cols);
    void SetZoom(double zoom);
    void Refresh() { Invalidate(); }
    void Invalidate();
    int GetHorzScroll() const;
    int GetVertScroll() const;

    // Paints one page (0-based) onto a canvas in quarter millimetres, with CurrentPaper pointing
    // at it meanwhile so that page-dependent values are computed for that page. With preview
    // the page gets its white sheet and shadow. With area, only the controls whose painting can
    // reach into that part of the page (quarter millimetres, page coordinates) are painted, and
    // deferred values are not computed (see ResolvePage). Out-of-range indexes paint nothing.
    // A page painted or resolved with preview is a page viewed: an action on the run's budget
    // with an allowance of its own (RunBudget::ActionScope); any other draws on the account at
    // work (an export's, a print's, or the run's).
    void PaintPage(int index, Canvas* canvas, bool preview, const TRect* area = nullptr);
    // Computes the deferred values of one page as painting it would, without drawing; with
    // preview, in the painting state as the preview paints.
    void ResolvePage(int index, bool preview = false);

    TQVRecordSet* RecordSet() const;

    // TQVRunTime.
    bool CurrentPageIndex(int& index) override;
    bool AlikeForEveryRow() override { return true; }
    int PageCount() override { return PaperList.Count(); }
    int RowCursor() override;
    int WindowFirstRow() override;
    int GroupCounter() override;
    bool RequestParaValue(const std::string& name, Variant& value) override;
    Variant EvalControlProperty(TKTControl* control, TQVExpresstion& parser) override;

private:
    // A report text's fields, built from `text` when given (else from the fields' own text), and
    // the report made from them.
    bool Load(TNVMsgFields& fields, const std::string* text);
    bool LoadAside(TNVMsgFields& fields, const std::string* text);
    // What a load replaces: the bands and groups with the model's lists that hold them.
    struct TContent {
        TNVList<TQVBand> Bands;
        TNVList<TQVGroup> Groups;
        std::unique_ptr<TNVList<TKTControl>> ModelControls = std::make_unique<TNVList<TKTControl>>();
        std::unique_ptr<TNVList<TKTBand>> ModelBands = std::make_unique<TNVList<TKTBand>>();
        std::array<TQVBand*, 7> Slots{};
    };
    // Exchanges the report's bands and groups with `content`, making and freeing nothing.
    void SwapContent(TContent& content) noexcept;
    // Frees the report's bands and groups; what it cannot free for want of memory is dropped
    // from the report unfreed.
    void DropContent() noexcept;
    // Empties the band slots (the bands themselves are freed by their list).
    void ForgetBands() noexcept;
    // One band element into its slot.
    void LoadBand(TKTBandKind kind, TNVMsgField* field);
    void FreeGroups();
    // Frees the pages and what they print; the text store starts again empty.
    void FreePapers();
    // The same without the store of texts: needs no memory.
    void DropPapers() noexcept;
    void ProcessMessages();
    void Include(int item);
    void Exclude(int item);
    // Runs f with CurrentPaper pointing at page index, restored afterwards while formatting.
    template <class F> void OnPage(int index, bool preview, F&& f);
    void NamesChanged();

    std::unique_ptr<TQVReportView> FView;
    QWidget* FDesignContain = nullptr;
    bool FRepeating = false;
    int64_t FPrintObjects = 0;
    int64_t FGroupHeightSteps = 0;
    uint64_t FPagesGeneration = 0;
};
