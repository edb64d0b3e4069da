// The design grid that every band draws into its background: dots or dotted lines at a step,
// and a snap rule for points. A plain class; the report owns one.
#pragma once

#include "platform/Canvas.h"

class TQVGrid {
public:
    TQVGrid();
    virtual ~TQVGrid() = default;

    bool Visible = true;
    bool Snap = false;
    int StepX = 20, StepY = 20;         // px
    int SnapStepX = 20, SnapStepY = 20; // px
    TPoint Origin;
    TRect Bounds; // px; the band sets it to its page rectangle before each draw
    TColor Color = clSilver;
    int Style = 2; // 0 none, 1 dots, 2 dotted lines

    // With Snap, moves the point to the nearest grid point (halves away from zero).
    void SnapPoint(TPoint& p) const;
    // Draws the grid inside Bounds; nothing when not Visible or Style is 0. Lines never lie on
    // the top or left edge. Only the part inside clip is drawn, so a huge band cannot hang it.
    void Draw(Canvas* canvas) const;
    void Draw(Canvas* canvas, const TRect& clip) const;
};
