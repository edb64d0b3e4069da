#include "designer/surface/QVSurfaceTools.h"

#include <algorithm>
#include <vector>

#include "designer/QVBand.h"
#include "designer/QVControl.h"
#include "designer/QVReport.h"
#include "platform/UiService.h"

// ---- select tool ---------------------------------------------------------------------------

int TQVOp_Select::PixelsToMm(int px) {
    const int64_t half = px < 0 ? -2 : 2;
    return int((int64_t(px) + half) / TQVBand::PixelsPerMm);
}

TQVControl* TQVOp_Select::ControlAt(TQVBand* band, TPoint p) {
    auto& controls = FReport->Controls();
    for (int i = controls.Count() - 1; i >= 0; --i) {
        TQVControl* c = controls.Get(i);
        if (c->GetBand() != band)
            continue;
        TRect r = c->GetModel()->GetBoundsRect();
        const int64_t l = int64_t(std::min(r.Left, r.Right)) * 4, rt = int64_t(std::max(r.Left, r.Right)) * 4;
        const int64_t t = int64_t(std::min(r.Top, r.Bottom)) * 4, b = int64_t(std::max(r.Top, r.Bottom)) * 4;
        if (p.X >= l && p.X <= rt && p.Y >= t && p.Y <= b)
            return c;
    }
    return nullptr;
}

void TQVOp_Select::MouseDown(TQVBand* band, TMouseButton button, int x, int y, TShiftState shift) {
    FBand = band;
    if (button != mbLeft)
        return;
    const TPoint p = ClientToPage(x, y);
    FDragging = true;
    FStart = FCurrent = p;
    FShift = shift;
    FHit = 0;
    const int bottom = band->GetClientHeight();
    if (y >= bottom - 3 && y <= bottom) { // the band's lower edge: its height follows the drag
        FHit = 255;
        FStart = FCurrent = TPoint(p.X, bottom);
        return;
    }
    TQVControl* c = ControlAt(band, p);
    if (shift & (ssShift | ssCtrl))
        return; // a rubber band that toggles
    if (!c) {
        band->Select(true);
        FReport->ClearSelection();
        return;
    }
    if (!(FReport->Selection().IndexOf(c) >= 0)) {
        band->Select(true);
        FReport->SelectControl(c, false);
    }
    FHit = 1;
}

void TQVOp_Select::MouseMove(TQVBand*, TShiftState, int x, int y) {
    if (FDragging)
        FCurrent = ClientToPage(x, y);
}

void TQVOp_Select::MouseUp(TQVBand* band, TMouseButton, int x, int y, TShiftState) {
    if (!FDragging)
        return;
    FDragging = false;
    FCurrent = ClientToPage(x, y);
    if (FHit == 255) {
        const int64_t h =
            std::max<int64_t>(int64_t(band->GetClientHeight()) + FCurrent.Y - FStart.Y, band->MinHeight());
        FReport->SetBandHeight(band, int(h / TQVBand::PixelsPerMm));
        return;
    }
    if (FHit == 0) {
        SelectInRect(TRect(FStart.X, FStart.Y, FCurrent.X, FCurrent.Y));
        FReport->UpdateView();
        return;
    }
    if (FHit != 1)
        return;
    TPoint d(PixelsToMm(FCurrent.X - FStart.X), PixelsToMm(FCurrent.Y - FStart.Y));
    if (!SelectionInOneBand())
        d.Y = 0;
    if (d.X == 0 && d.Y == 0)
        return; // less than half a millimetre: nothing is recorded
    FReport->MoveSelection(d);
    FReport->UpdateView();
}

void TQVOp_Select::SelectInRect(TRect rect) {
    const bool toggle = (FShift & (ssShift | ssCtrl)) != 0;
    const int64_t l = std::min(rect.Left, rect.Right), r = std::max(rect.Left, rect.Right);
    const int64_t t = std::min(rect.Top, rect.Bottom), b = std::max(rect.Top, rect.Bottom);
    std::vector<TQVControl*> hits;
    auto& controls = FReport->Controls();
    for (int i = 0; i < controls.Count(); ++i) {
        TQVControl* c = controls.Get(i);
        if (c->GetBand() != FBand)
            continue;
        const TRect m = c->GetModel()->GetBoundsRect();
        const int64_t cl = int64_t(std::min(m.Left, m.Right)) * 4,
                      cr = int64_t(std::max(m.Left, m.Right)) * 4;
        const int64_t ct = int64_t(std::min(m.Top, m.Bottom)) * 4,
                      cb = int64_t(std::max(m.Top, m.Bottom)) * 4;
        if (cl <= r && cr >= l && ct <= b && cb >= t) // touching counts, so a click hits what is under it
            hits.push_back(c);
    }
    for (TQVControl* c : hits) {
        const bool selected = FReport->Selection().IndexOf(c) >= 0;
        if (toggle && selected)
            FReport->Selection().Remove(c);
        else if (!selected)
            FReport->SelectControl(c, true);
    }
}

void TQVOp_Select::KeyDown(TQVBand* band, uint16_t& key, TShiftState shift) {
    switch (key) {
    case 46:
        FReport->DeleteSelection();
        FReport->UpdateView();
        return;
    case 37:
        FReport->MoveSelection(TPoint(-1, 0));
        break;
    case 38:
        FReport->MoveSelection(TPoint(0, -1));
        break;
    case 39:
        FReport->MoveSelection(TPoint(1, 0));
        break;
    case 40:
        FReport->MoveSelection(TPoint(0, 1));
        break;
    default:
        TQVOp::KeyDown(band, key, shift);
        return;
    }
    FReport->UpdateView();
}

// ---- new-control tool ----------------------------------------------------------------------

void TQVOp_NewControl::Activate() {
    ClearSelection(true);
}

void TQVOp_NewControl::Finish() {
    FDragging = false;
    FCount = 0;
    FReport->UpdateView();
    FReport->SetOp(FReport->GetSelectOp());
}

void TQVOp_NewControl::MouseDown(TQVBand* band, TMouseButton button, int x, int y, TShiftState) {
    FBand = band;
    band->Select(true);
    if (button != mbLeft)
        return;
    FDragging = true;
    FStart = FCurrent = ClientToPage(x, y);
}

void TQVOp_NewControl::MouseMove(TQVBand*, TShiftState, int x, int y) {
    if (FDragging)
        FCurrent = ClientToPage(x, y);
}

void TQVOp_NewControl::MouseUp(TQVBand*, TMouseButton, int x, int y, TShiftState) {
    if (!FDragging)
        return;
    FDragging = false;
    FCurrent = ClientToPage(x, y);
    const int k = TQVBand::PixelsPerMm;
    // Truncating toward zero; the factory normalises and an empty rectangle keeps the default size.
    const TRect bounds(FStart.X / k, FStart.Y / k, FCurrent.X / k, FCurrent.Y / k);
    FReport->AddControl(FBand, FType, bounds);
    Finish();
}

void TQVOp_NewControl::KeyDown(TQVBand* band, uint16_t& key, TShiftState shift) {
    if (key == 27)
        Finish();
    else
        TQVOp::KeyDown(band, key, shift);
}

void TQVOp_NewControl::InsertDefault(TQVBand* band) {
    if (band != FBand)
        FCount = 0;
    FBand = band;
    if (!band) {
        uiService().Beep();
        return;
    }
    const int x = FReport->GetModel()->PapeSet.GetPrintRect().Width() / 2 + 2 * FCount;
    const int y = band->GetHeight() / 2 + 2 * FCount;
    FReport->AddControl(band, FType, TRect(x, y, x, y)); // empty: the kind's default size
    ++FCount;
}
