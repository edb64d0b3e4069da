// The surface's two tools. The select tool selects by click or rubber band (reaching every band
// it covers), moves the selection (into another band too), copies it when Ctrl is held at the
// release, resizes one control by its grips, changes a band's height by its lower edge, works
// the keys, and takes fields dropped from the field list. The new-control tool drags out one
// control of the palette's kind, or inserts one at the band's centre. Drag feedback goes to the
// report client's overlay; every change is recorded for undo.
#pragma once

#include "designer/QVOp.h"
#include "designer/surface/QVReportClient.h"
#include "model/Typesex.h"

class QV_SURFACE_EXPORT TQVSurfaceOp : public TQVOp {
public:
    using TQVOp::TQVOp;

protected:
    // The view showing the document, or null.
    TQVReportClient* View() const;
    // The band's client rectangle on the report client (the layout's), and a page point or
    // rectangle of that band on the report client, shifted by the horizontal scroll.
    TRect BandRect(TQVBand* band) const;
    QPoint PageToCanvas(TQVBand* band, TPoint p);
    QRect PageRectToCanvas(TQVBand* band, TRect r);
    void ShowFeedback(const TQVFeedback& feedback);
    void ClearFeedback() { ShowFeedback(TQVFeedback()); }
};

class QV_SURFACE_EXPORT TQVOp_Select : public TQVSurfaceOp {
public:
    // The drag's mode: 0 rubber band, 1 move (or copy), 2 to 9 a grip, 255 a band's height.
    enum { HitRubberBand = 0, HitMove = 1, HitBandHeight = 255 };

    using TQVSurfaceOp::TQVSurfaceOp;
    void MouseDown(TQVBand* band, TMouseButton button, int x, int y, TShiftState shift) override;
    void MouseMove(TQVBand* band, TShiftState shift, int x, int y) override;
    void MouseUp(TQVBand* band, TMouseButton button, int x, int y, TShiftState shift) override;
    void KeyDown(TQVBand* band, uint16_t& key, TShiftState shift) override;
    void KeyUp(TQVBand*, uint16_t&, TShiftState) override {}
    void KeyPress(TQVBand*, char&) override {}
    void DragOver(TQVBand* band, const QMimeData* source, int x, int y, bool& accept) override;
    void DragDrop(TQVBand* band, const QMimeData* source, int x, int y) override;

    // The topmost control of the band whose bounds × 4 hold the page point; null when none.
    TQVControl* ControlAt(TQVBand* band, TPoint p);
    // The band whose title strip or client holds the report-client point; above every band the
    // top one, below every band the bottom one.
    TQVBand* BandAt(TPoint q);
    // Selects (or with Shift/Ctrl toggles) every control, of any band, that the rubber band
    // (page pixels of the drag's band) touches or holds.
    void SelectInRect(TRect rect);
    // Moves (or copies) the selection by a pixel distance taken to whole millimetres; a
    // selection of one band lands in the band under its new top-left corner.
    void MoveSelection(TPoint d, bool copy);
    // Resizes every selected control by a grip and a pixel distance taken to whole millimetres;
    // no edge goes past its band's left or top edge.
    void ResizeSelection(TGripCode grip, TPoint d);
    int GetHit() const { return FHit; }

    // A pixel distance to whole millimetres, halves away from zero (1, 2, 5, 6, −2 → 0, 1, 1, 2, −1).
    static int PixelsToMm(int px);

    // A rectangle in 64-bit pixels, so that bounds × 4 and the sums after never overflow.
    struct Rect64 {
        int64_t L, T, R, B;
        static Rect64 Of(const TRect& r, int64_t k = 1) {
            return {r.Left * k, r.Top * k, r.Right * k, r.Bottom * k};
        }
        void Move(int64_t dx, int64_t dy) {
            L += dx;
            R += dx;
            T += dy;
            B += dy;
        }
        TRect Clamped() const { return TRect(ClampToInt(L), ClampToInt(T), ClampToInt(R), ClampToInt(B)); }
    };

private:
    struct MovePlan {
        TQVBand* Target = nullptr; // the band a selection of one band lands in
        TPoint Delta;              // px, with the lift out of a title strip
        bool OneBand = true;
    };
    MovePlan PlanMove(TPoint d);
    // A selected control's rectangle on the report client after the move (page pixels), kept
    // below the first title strip and right of the left edge.
    Rect64 MovedRect(TQVControl* control, const MovePlan& plan);
    // The control's bounds resized by a grip and a distance in the unit of the bounds given.
    static TRect ResizedRect(TRect r, TGripCode grip, TPoint d);
    void ShowMoveFrames(TPoint d, bool copy);
    void SetHitCursor(TQVBand* band, int hit);
    TPoint MoveDelta() const;

    int FHit = 0;
};

class QV_SURFACE_EXPORT TQVOp_NewControl : public TQVSurfaceOp {
public:
    using TQVSurfaceOp::TQVSurfaceOp;
    void SetType(int typeCode) { FType = typeCode; }
    int GetType() const { return FType; }
    void Activate() override;
    void Finish() override;
    void MouseDown(TQVBand* band, TMouseButton button, int x, int y, TShiftState shift) override;
    void MouseMove(TQVBand* band, TShiftState shift, int x, int y) override;
    void MouseUp(TQVBand* band, TMouseButton button, int x, int y, TShiftState shift) override;
    // The palette's double click: a control of the default size at the band's centre, each
    // further one 2 mm lower and further right; the tool stays current.
    void InsertDefault(TQVBand* band) override;
    void KeyDown(TQVBand* band, uint16_t& key, TShiftState shift) override;

private:
    void ShowRubber();

    int FType = 17; // label
    int FCount = 0;
};
