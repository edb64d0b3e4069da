// The surface's two tools: select (click to select, drag to move) and new control (drag out a
// control of the palette's kind). Both change the document only through its edit API.
#pragma once

#include "designer/QVOp.h"
#include "designer/surface/QVReportClient.h"

class QV_SURFACE_EXPORT TQVOp_Select : public TQVOp {
public:
    using TQVOp::TQVOp;
    void MouseDown(TQVBand* band, TMouseButton button, int x, int y, TShiftState shift) override;
    void MouseMove(TQVBand* band, TShiftState shift, int x, int y) override;
    void MouseUp(TQVBand* band, TMouseButton button, int x, int y, TShiftState shift) override;
    void KeyDown(TQVBand* band, uint16_t& key, TShiftState shift) override;

    // The topmost control of the band whose bounds × 4 hold the page point; null when none.
    TQVControl* ControlAt(TQVBand* band, TPoint p);
    // A pixel distance to whole millimetres, halves away from zero (1, 2, 5, 6, −2 → 0, 1, 1, 2, −1).
    static int PixelsToMm(int px);

private:
    // Selects the controls of the drag's band that the page rectangle touches or holds.
    void SelectInRect(TRect rect);

    int FHit = 0; // 0: rubber band, 1: move the selection, 255: band height
};

class QV_SURFACE_EXPORT TQVOp_NewControl : public TQVOp {
public:
    using TQVOp::TQVOp;
    void SetType(int typeCode) { FType = typeCode; }
    int GetType() const { return FType; }
    void Activate() override;
    void Finish() override;
    void MouseDown(TQVBand* band, TMouseButton button, int x, int y, TShiftState shift) override;
    void MouseMove(TQVBand* band, TShiftState shift, int x, int y) override;
    void MouseUp(TQVBand* band, TMouseButton button, int x, int y, TShiftState shift) override;
    void KeyDown(TQVBand* band, uint16_t& key, TShiftState shift) override;
    // A control of the kind at the band's centre, each further one 2 mm down and right.
    void InsertDefault(TQVBand* band) override;

private:
    int FType = 17; // label
    int FCount = 0; // inserts in a row into FBand
};
