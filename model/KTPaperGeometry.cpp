/*
 * Converts the settings' thousandths into whole millimetres once. Widths and column positions use
 * 64-bit intermediate arithmetic, clamped back to int.
 */
#include "model/KTPaperGeometry.h"

#include "model/KTPapeSet.h"

TKTPaperGeometry::TKTPaperGeometry(const _KTPapeSet& settings)
    : Width(WholeMM(settings.PapeSize.cx)), Height(WholeMM(settings.PapeSize.cy)),
      Margins(WholeMM(settings.PapeGap.Left), WholeMM(settings.PapeGap.Top), WholeMM(settings.PapeGap.Right),
              WholeMM(settings.PapeGap.Bottom)),
      Printable(Margins.Left, Margins.Top, ClampToInt(int64_t(Width) - Margins.Right),
                ClampToInt(int64_t(Height) - Margins.Bottom)),
      Cols(settings.EffectiveCols()), SheetWidth(settings.PapeSize.cx / 1000.0),
      SheetHeight(settings.PapeSize.cy / 1000.0) {}

int TKTPaperGeometry::ColumnLeft(int column) const {
    // Widened before multiplying so a large product cannot overflow int. For example, a printable
    // area from 25 to 185 (width 160) with 2 columns puts column 1 at 160 * 1 / 2 + 25 = 105.
    return ClampToInt(int64_t(Printable.Width()) * column / Cols + Printable.Left);
}

TPoint TKTPaperGeometry::QuarterMM() const {
    // A paper 210 mm wide gives 840 quarter millimetres.
    return TPoint(ClampToInt(int64_t(Width) * 4), ClampToInt(int64_t(Height) * 4));
}
