// The page of a report's settings in whole millimetres: the one place where the settings'
// thousandths become the paper, margins, printable area and columns that the designer, the
// print engine, the preview and the printer work with.
#pragma once

#include "platform/Canvas.h"

struct _KTPapeSet;

struct TKTPaperGeometry {
    // Each value is truncated to whole millimetres on its own and only then subtracted, so the
    // designer's band width and the printed area are the same number.
    explicit TKTPaperGeometry(const _KTPapeSet& settings);

    int Width = 0, Height = 0; // the paper
    TRect Margins;             // left, top, right and bottom margin
    TRect Printable;           // page coordinates: from the paper's top-left corner
    int Cols = 1;              // a count below 1 counts as one column
    // The sheet as it is (Letter is 215.9 mm wide), for the printer's media.
    double SheetWidth = 0, SheetHeight = 0;

    static int WholeMM(int thousandths) { return thousandths / 1000; } // truncated toward zero

    TRect PaperRect() const { return TRect(0, 0, Width, Height); }
    // The page x of a column's left edge, and the width each column is designed for.
    int ColumnLeft(int column) const;
    int ColumnWidth() const { return Printable.Width() / Cols; }
    // The paper in quarter millimetres, the unit pages are painted in.
    TPoint QuarterMM() const;
};
