// The design surface of one document: the report client (per band a title strip above a band
// client, on a canvas that the vertical scroll bar moves), the rulers with their corner, the
// millimetre scroll bars, and an overlay above the band clients on which the tools draw their
// drag feedback. Band clients hand every mouse, key and drag event to the document's current
// tool. The document computes the layout; this applies it.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QAbstractScrollArea>
#include <QLine>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include "designer/QVReportView.h"
#include "platform/Canvas.h"
#include "platform/ErrorChannel.h"

class QMdiArea;
class TQVReport;
class TQVBand;
class TQVReportClient;

#define QV_SURFACE_EXPORT __attribute__((visibility("default")))

// One band's page area; painted by the band itself (Qt's backing store keeps the image).
class QV_SURFACE_EXPORT TQVBandClient : public QWidget {
public:
    TQVBandClient(TQVBand* band, QWidget* parent);
    TQVBand* GetBand() const { return FBand; }
    // The platform's key code of a Qt key (37 left, 46 delete, 65 'A', 115 F4 ...); 0 for none.
    static uint16_t KeyCode(int qtKey);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool event(QEvent* event) override;

private:
    TQVBand* FBand;
};

// The band's caption strip; highlighted while its band is current.
class QV_SURFACE_EXPORT TQVTitleBar : public QWidget {
public:
    TQVTitleBar(TQVBand* band, QWidget* parent);
    void SetCurrent(bool current);
    bool IsCurrent() const { return FCurrent; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    TQVBand* FBand;
    bool FCurrent = false;
};

// What a tool shows while it drags, in report-client (canvas) pixels. Replacing the feedback
// takes the old one away, so nothing is ever drawn twice.
struct TQVFeedback {
    std::vector<QRect> Frames; // moved or resized controls, a new control's rectangle
    QRect RubberBand;          // dotted; empty when none
    bool HasLine = false;      // a new line's dotted stroke
    QLine Line;
    int GuideY = -1;          // a band height's guide line across the whole client; -1 none
    bool HasCopyMark = false; // the plus in a box at the pointer of a copying drag
    QPoint CopyMark;
    bool IsEmpty() const {
        return Frames.empty() && RubberBand.isNull() && !HasLine && GuideY < 0 && !HasCopyMark;
    }
};

// A transparent layer above the band clients; it paints the feedback and lets the mouse through.
class QV_SURFACE_EXPORT TQVOverlay : public QWidget {
public:
    explicit TQVOverlay(QWidget* parent);
    void SetFeedback(const TQVFeedback& feedback);
    void Clear() { SetFeedback(TQVFeedback()); }
    const TQVFeedback& Feedback() const { return FFeedback; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TQVFeedback FFeedback;
};

// One band of a ruler: its header block first, then its body.
struct QVRulerBand {
    int Key = 0;           // order key; the ruler keeps its bands sorted by it
    int Length = 0;        // px
    int Header = 0;        // px
    void* Owner = nullptr; // the design band it stands for
};
using pQVRulerBand = QVRulerBand*;

// A ruler with millimetre ticks (long every 10 mm with the centimetre number, middle every 5 mm,
// short otherwise) and resizable ruler bands, each with its own scale from 0 after its header.
// The horizontal one follows the horizontal scroll; the vertical one shows one band per design
// band, changes a band's height by dragging its far edge and selects it by its header.
class QV_SURFACE_EXPORT TQVRuler : public QWidget {
public:
    enum TQVRulerStyle { stPlane, stVertical };
    enum TQVDirection { drPositive, drNegative };
    static constexpr int Thickness = 25;
    // The centimetre numbers: a UI size, drawn clear of the 8 px ticks of the millimetres.
    static constexpr int NumberPixelSize = 12;
    static constexpr int NumberBaseline = 12;

    // A ruler of the report client's surface (null: a free-standing ruler).
    TQVRuler(TQVReportClient* client, Qt::Orientation orientation, QWidget* parent);
    ~TQVRuler() override;

    int XPMH = 4, XPMV = 4; // pixels per millimetre along each axis
    int DefaultBandWidth = 18, DefaultBandLength = 25;
    void SetStyle(TQVRulerStyle style);
    TQVRulerStyle GetStyle() const { return FStyle; }
    void SetStartPosition(int mm);
    int GetStartPosition() const { return FStartPosition; }
    void SetDirection(TQVDirection direction);
    TQVDirection GetDirection() const { return FDirection; }

    std::function<void(pQVRulerBand)> OnBandChanged;
    std::function<void(pQVRulerBand)> OnBandHeaderClick;
    std::function<void(pQVRulerBand)> OnBandHeaderDblClick;
    std::function<void(pQVRulerBand, int& newLength, bool& change)> OnBandCanChange;

    pQVRulerBand AddBand(int key, int length, int header, void* owner);
    // Makes the ruler's bands these, in this order, keeping the record of each owner it holds
    // already (its key, length and header set anew) and freeing those no band names; a drag of a
    // band that goes ends. Linear in the bands, and only bands of new owners are made.
    void SetBands(const std::vector<QVRulerBand>& bands);
    // Band records made so far (AddBand, SetBandCount, SetBands).
    uint64_t BandsMade() const { return FBandsMade; }
    void DelBand(pQVRulerBand band);
    void ClearBands();
    void SetBandCount(int count);
    int GetBandCount() const { return int(FBands.size()); }
    pQVRulerBand GetBand(int index) const { return FBands[size_t(index)]; }
    TRect GetBandRect(pQVRulerBand band) const;
    pQVRulerBand GetBandFrom(TPoint p) const;
    // 0 outside, 1 outer edge of the header, 2 inside the header, 3 header/body boundary,
    // 4 body, 5 far edge (resize).
    char BandHitInfo(pQVRulerBand band, TPoint p) const;
    int PointLength(TPoint a, TPoint b) const;
    TPoint PointFromBand(pQVRulerBand band, int length) const;
    // Tick length of a scale value: 25 every 10, 17 at the 5, else 8.
    static int GetLengh(int value);
    // The length a band drag currently shows (its guide line), or -1 when no drag runs.
    int DragLength() const;
    // The report client goes before the ruler.
    void DetachFromClient() { FClient = nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int PixelsPerMm() const { return FStyle == stVertical ? XPMV : XPMH; }
    int AxisLength() const { return FStyle == stVertical ? height() : width(); }
    void DrawScale(QPainter& p, int value, int position);
    void DrawScale(QPainter& p, int value, int from, int to);
    void DrawBand(QPainter& p, pQVRulerBand band, int position, bool last, int end);
    // Where the first band begins along the ruler; a band's rectangle given where it begins, the
    // offset moved on to where the next one begins.
    int64_t FirstBandOffset() const;
    TRect BandRectAt(pQVRulerBand band, int64_t& offset) const;
    void SetSplitCursor();
    void SetArrowCursor();

    TQVReportClient* FClient;
    TQVRulerStyle FStyle = stPlane;
    TQVDirection FDirection = drPositive;
    int FStartPosition = 0;
    std::vector<pQVRulerBand> FBands; // owned
    uint64_t FBandsMade = 0;
    bool FPressed = false;
    TPoint FPressPoint, FCurrentPoint;
    pQVRulerBand FDragBand = nullptr;
    int FHit = 0;
    bool FDouble = false;
};

// The square where the rulers meet; a click makes the report itself current, a double click
// also opens the property window. Dark while the report is the current object.
class QV_SURFACE_EXPORT TQVRulerCorner : public QWidget {
public:
    TQVRulerCorner(TQVReportClient* client, QWidget* parent);
    ~TQVRulerCorner() override;
    void SetReportCurrent(bool current);
    bool IsReportCurrent() const { return FCurrent; }
    void DetachFromClient() { FClient = nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    TQVReportClient* FClient;
    bool FCurrent = false;
};

// The report client: the document's view. Its scroll bars count millimetres (0 to 2000): the
// horizontal one shifts every band's drawing 4 px per millimetre, the vertical one moves the
// canvas of band widgets up 4 px per millimetre. It also hides the shared tool windows while
// another sub-window of an MDI host is active and shows them again, filled for its own report,
// when its own sub-window comes back.
class QV_SURFACE_EXPORT TQVReportClient : public QAbstractScrollArea, public TQVReportView {
public:
    static constexpr int ScrollMax = 2000;

    TQVReportClient(TQVReport* report, QWidget* parent = nullptr);
    ~TQVReportClient() override;

    TQVReport* GetReport() const { return FReport; }
    TQVBandClient* BandClient(TQVBand* band) const;
    TQVTitleBar* TitleBar(TQVBand* band) const;
    // The widget the bands sit on.
    QWidget* Canvas() const { return FCanvas; }
    TQVOverlay* Overlay() const { return FOverlay; }
    // A band client's point on the canvas, and the band's client rectangle there (page pixels of
    // the band shifted by its place; the layout's numbers, so they hold before any widget shows).
    QPoint BandToCanvas(TQVBand* band, QPoint p) const;
    TRect BandClientRect(TQVBand* band) const;

    // Rulers and the corner register themselves so that they follow scrolling and the bands.
    void AttachRuler(TQVRuler* ruler);
    void DetachRuler(TQVRuler* ruler);
    void AttachCorner(TQVRulerCorner* corner);
    void DetachCorner(TQVRulerCorner* corner);
    const std::vector<TQVRulerCorner*>& Corners() const { return FCorners; }

    // The top window whose activation shows and hides the tool windows (the MDI sub-window or
    // the top-level window holding the client); null until the client is shown.
    QWidget* TopWindow() const { return FTopWindow; }
    void ShowToolWindows();
    void HideToolWindows();
    void MDIActivated(QWidget* activated);

    // A band is about to paint: the first of a paint of the window opens the document's paint
    // account (TQVReport::OpenPaint), closed once the paint is over. What a band's paint records
    // is shown after the paint, each message once for the report text loaded.
    static constexpr const char* PaintOperation = "绘制报表设计";
    void BandPainting();
    void KeepPaintErrors(std::vector<ErrorRecord> records);

    // TQVReportView
    void BandCreated(TQVBand* band) override;
    void BandDestroying(TQVBand* band) override;
    void LayoutChanged(const TQVLayout& layout) override;
    void BandLookChanged(TQVBand* band, bool current) override;
    void ReportCurrentChanged(bool reportCurrent) override;
    void FocusBand(TQVBand* band) override;
    void RulerChanged() override;
    void ReportClientTopChanged(int y) override;
    void HoldPainting(bool hold) override;

protected:
    void scrollContentsBy(int dx, int dy) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Widgets {
        TQVTitleBar* Title = nullptr;
        TQVBandClient* Client = nullptr;
    };
    void SyncRulers();
    void PaintEnded();
    void FindTopWindow();
    void ReleaseTopWindow();

    TQVReport* FReport;
    QWidget* FCanvas = nullptr;
    TQVOverlay* FOverlay = nullptr;
    std::map<TQVBand*, Widgets> FBands;
    std::vector<TQVRuler*> FRulers;
    std::vector<TQVRulerCorner*> FCorners;
    QPointer<QWidget> FTopWindow;
    std::vector<ErrorRecord> FPaintErrors; // recorded by a paint, shown when it is over
    std::set<std::string> FPaintSaid;      // shown since the report text loaded
    bool FPaintWasHeld = false;            // the surface was already held when a load began
    bool FLoadHeld = false; // a report text is loading: bands and rulers are placed when it ends
    QPointer<QMdiArea> FMdiArea;
    QMetaObject::Connection FMdiConnection;
};
