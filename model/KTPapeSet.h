// A report's page settings, in thousandths of a millimetre.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Canvas.h"

class TNVMsgFields;

// A width and a height.
struct TSize {
    int cx = 0;
    int cy = 0;
    friend constexpr bool operator==(const TSize&, const TSize&) = default;
};

struct _KTPapeSet {
    std::string PrinterName;
    TSize PapeSize{210000, 297000};
    TRect PapeGap{25000, 25000, 25000, 25000}; // the four margins
    int Cols = 1;
    int8_t Layout = 0; // 0 a column is filled before the next, 1 a row is filled across first
    std::string PaperType = "A4";

    // Whole millimetres, as TKTPaperGeometry computes them.
    TRect GetPaperRect() const;
    TRect GetPrintRect() const;
    // The column count to divide by: a loaded count below 1 counts as one column.
    int EffectiveCols() const { return Cols < 1 ? 1 : Cols; }

    bool Load(TNVMsgFields* fields);
    bool Save(TNVMsgFields* fields) const;
};
