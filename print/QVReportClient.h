// The preview's canvas and its two scroll bar holders, and the view through which the run-time
// report reaches them. The canvas paints the grid of pages straight from the pages' print controls,
// and only those that reach into the part of the canvas being painted: one page can hold more
// than a recording of it could, and painting costs what is in view, not what the pages hold.
#pragma once

#include "platform/ErrorChannel.h"
#include "print/QVReportView.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

class QLineEdit;
class QScrollBar;
class QToolButton;
class TQVReport;
class TQVReportClient;
class TQVScrollBarH;
class TQVScrollBarV;

// The work-space colour behind and between the pages.
QColor QVWorkSpaceColor();

// The zoom in effect (the report's Zoom, or "fit" computed for the canvas size, negative).
double QVGetZoom(const TQVReport* report, QSize canvas);
// The grid of pages at 100 %, in quarter millimetres.
QSize QVGetExtent(const TQVReport* report);

class TQVReportClient : public QWidget {
    Q_OBJECT
public:
    TQVReportClient(TQVReport* report, QWidget* parent = nullptr);

    TQVReport* Report() const { return FReport; }
    void SetScrollBars(TQVScrollBarH* h, TQVScrollBarV* v);
    double GetZoom() const;
    QSize GetExtent() const;

    // Takes in a change of the view (page, grid, zoom, size in fit mode): the pages that exist now
    // are the ones shown until the next change.
    void Repaint();
    // How many changes of the view were taken in.
    int RenderCount() const { return FRenders; }

    // The errors met while the pages are computed and painted belong to the preview, not to the
    // operation that happens to be running: they are reported once a paint is over, as the
    // operation "预览", once for the pages of a run; later paints of those pages report nothing.
    static constexpr const char* PaintOperation = "预览";

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Scrolls as the designer's surface does: down and up, across with Shift (or a sideways
    // wheel), by the desktop's lines a notch.
    void wheelEvent(QWheelEvent* event) override;

private:
    // Calls f(page index, top-left corner in the grid) for each page in the grid, in paint order.
    template <class F> void ForEachShownPage(F&& f) const;
    // Keeps the errors of a paint for the report after it, unless this run's were reported.
    void KeepPaintErrors(std::vector<ErrorRecord> records);
    void ReportPaintErrors();

    TQVReport* FReport;
    QPointer<TQVScrollBarH> FScrollH;
    QPointer<TQVScrollBarV> FScrollV;
    int FPagesShown = 0; // pages made when the view last changed
    int FRenders = 0;
    // What of the wheel's turn has not made a whole step yet, along and across: in 120ths of a step.
    int64_t FWheelRest[2] = {0, 0};
    std::vector<ErrorRecord> FPaintErrors; // waiting for their report
    std::unordered_set<std::string> FPaintErrorTexts;
    bool FReportQueued = false;
    std::optional<uint64_t> FErrorsReportedFor; // the pages generation whose errors were shown
};

// What the two holders share: one scroll bar over the grid's extent along one axis.
class TQVScrollHolder : public QWidget {
    Q_OBJECT
public:
    TQVScrollHolder(TQVReportClient* client, Qt::Orientation orientation, QWidget* parent = nullptr);

    QScrollBar* Bar() const { return FBar; }
    // Brings the range up to date with the canvas size, the zoom and the extent.
    virtual void Update();
    // The scroll position in quarter millimetres (negative centres a grid smaller than the canvas).
    int Position() const;
    // Moves by a step, kept inside the range; false when the bar is disabled.
    bool ScrollBy(int step);

protected:
    TQVReportClient* FClient;
    QScrollBar* FBar;

private:
    int Visible() const;
    int Extent() const;
};

class TQVScrollBarV : public TQVScrollHolder {
    Q_OBJECT
public:
    TQVScrollBarV(TQVReportClient* client, QWidget* parent = nullptr);
};

// The bottom bar: the page navigator on the left, the horizontal scroll bar in the middle.
class TQVScrollBarH : public TQVScrollHolder {
    Q_OBJECT
public:
    TQVScrollBarH(TQVReportClient* client, QWidget* parent = nullptr);
    void Update() override;

    void GoFirst();
    void GoPrior();
    void GoNext();
    void GoLast();
    // The page box's Enter key.
    void PageBoxEntered();

    QLineEdit* PageBox() const { return FPageBox; }
    QToolButton* FirstButton() const { return FFirst; }
    QToolButton* PriorButton() const { return FPrior; }
    QToolButton* NextButton() const { return FNext; }
    QToolButton* LastButton() const { return FLast; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int PagesShown() const;
    int LastStart() const;

    QWidget* FNavigator;
    QToolButton* FFirst;
    QToolButton* FPrior;
    QLineEdit* FPageBox;
    QToolButton* FNext;
    QToolButton* FLast;
    QWidget* FCorner;
};

// The report's view: the canvas and the two holders, laid out in the frame's panel.
class TQVPreviewView : public TQVReportView {
public:
    explicit TQVPreviewView(TQVReport* report);
    ~TQVPreviewView() override;

    void SetParentPanel(QWidget* panel) override;
    void Invalidate() override;
    int GetHorzScroll() const override;
    int GetVertScroll() const override;
    void ProcessMessages() override;

    TQVReportClient* Client() const { return FClient; }
    TQVScrollBarH* ScrollBarH() const { return FScrollH; }
    TQVScrollBarV* ScrollBarV() const { return FScrollV; }

private:
    QPointer<TQVReportClient> FClient;
    QPointer<TQVScrollBarH> FScrollH;
    QPointer<TQVScrollBarV> FScrollV;
    QElapsedTimer FSincePump; // since the event loop last ran from ProcessMessages
};
