/*
 * Turns pointer, key and drop events on a report's band clients into edits of that report, in
 * three coordinate spaces: band-local page pixels from ClientToPage, report-client pixels offset
 * by each band's layout rectangle (BandRect), and model bounds in millimetres, which are kPx times
 * smaller. For the select tool, MouseDown picks a drag mode in FHit and records FStart, FBand and
 * FDragging; MouseMove only paints overlay feedback; MouseUp applies the change through the
 * report. The report's methods record undo, mark the report modified and grow bands. A MouseMove
 * or MouseUp does nothing until a left MouseDown has set FDragging. The new-control tool drags out
 * one rectangle or line, adds the control and hands control back to the select tool.
 */
#include "designer/surface/QVSurfaceTools.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "designer/QVBand.h"
#include "designer/QVControl.h"
#include "designer/QVReport.h"
#include "designer/RedoUndoManager.h"
#include "designer/forms/FrmFieldSelect.h"
#include "model/KTPaperGeometry.h"
#include "model/KTReport.h"
#include "model/QVExchange.h"
#include "platform/UiService.h"
#include "utility/NVMsgFields.h"

namespace {

// Pixels per millimetre: model bounds multiplied by kPx give page pixels, and pixel distances
// divided by it give millimetres.
constexpr int kPx = TQVBand::PixelsPerMm;
// These are compared with the key code handed to KeyDown; IsArrow depends on the four arrow codes
// being consecutive.
constexpr uint16_t kEscape = 27, kDelete = 46, kLeft = 37, kUp = 38, kRight = 39, kDown = 40, kA = 65;

using Rect64 = TQVOp_Select::Rect64;

// Truncating toward zero, as integer division does.
TRect DividedBy4(const Rect64& r) {
    // Turns a moved pixel rectangle back into model millimetres, clamping each coordinate into int
    // range after the 64-bit division.
    return TRect(ClampToInt(r.L / kPx), ClampToInt(r.T / kPx), ClampToInt(r.R / kPx), ClampToInt(r.B / kPx));
}

// A pixel distance to the nearest multiple of 4 (a whole millimetre), halves away from zero.
int RoundToMmPx(int px) {
    // Done in 64 bits so px + 2 cannot overflow; for example 5 → 7/4*4 = 4, 6 → 8, 1 → 0, and −2 →
    // −4/4*4 = −4.
    const int64_t half = px < 0 ? -2 : 2;
    return ClampToInt((int64_t(px) + half) / kPx * kPx);
}

bool IsArrow(uint16_t key) {
    // Any code from kLeft to kDown inclusive counts, which covers exactly the four arrow
    // constants.
    return key >= kLeft && key <= kDown;
}

TPoint ArrowDelta(uint16_t key) {
    // Each arrow gives one millimetre in pixels; the default branch stands for kDown, because
    // callers check IsArrow first.
    switch (key) {
    case kLeft:
        return TPoint(-kPx, 0);
    case kUp:
        return TPoint(0, -kPx);
    case kRight:
        return TPoint(kPx, 0);
    default:
        return TPoint(0, kPx);
    }
}

} // namespace

// ---- shared by the surface's tools -----------------------------------------------------------

TQVReportClient* TQVSurfaceOp::View() const {
    // Null both when the report has no view and when its view is not a TQVReportClient, so every
    // caller tests the result.
    return dynamic_cast<TQVReportClient*>(FReport->GetView());
}

TRect TQVSurfaceOp::BandRect(TQVBand* band) const {
    // A linear search of the current layout; a band missing from it gives an empty rectangle, so
    // conversions then add no offset.
    for (const TQVBandLayout& b : FReport->GetLayout().Bands)
        if (b.Band == band)
            return b.Client;
    return TRect();
}

QPoint TQVSurfaceOp::PageToCanvas(TQVBand* band, TPoint p) {
    // The point becomes band-client pixels first and is then shifted by that band's origin on the
    // report client; the 64-bit sum is clamped to int.
    const TPoint c = PageToClient(p.X, p.Y);
    const TRect r = BandRect(band);
    return QPoint(ClampToInt(int64_t(c.X) + r.Left), ClampToInt(int64_t(c.Y) + r.Top));
}

QRect TQVSurfaceOp::PageRectToCanvas(TQVBand* band, TRect r) {
    const QPoint a = PageToCanvas(band, TPoint(r.Left, r.Top));
    const QPoint b = PageToCanvas(band, TPoint(r.Right, r.Bottom));
    // The corners are converted separately and then ordered, so a rubber band dragged up or to the
    // left still yields a rectangle of positive size.
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

void TQVSurfaceOp::ShowFeedback(const TQVFeedback& feedback) {
    // Without a report client the feedback is dropped; it does not fail.
    if (TQVReportClient* view = View())
        view->Overlay()->SetFeedback(feedback);
}

// ---- select tool ---------------------------------------------------------------------------

int TQVOp_Select::PixelsToMm(int px) {
    // Matches the header's table: 6 px → 8 → 2 mm, and −2 px → −4 → −1 mm.
    return RoundToMmPx(px) / kPx;
}

TQVControl* TQVOp_Select::ControlAt(TQVBand* band, TPoint p) {
    auto& controls = FReport->Controls();
    // The walk runs from the last control back, so where controls overlap the one with the highest
    // index wins.
    for (int i = controls.Count() - 1; i >= 0; --i) {
        TQVControl* c = controls.Get(i);
        if (c->GetBand() != band)
            continue;
        const TRect r = c->GetModel()->GetBoundsRect();
        // Min/max accept bounds stored with reversed corners, such as a line drawn up and to the
        // left. The edges are inclusive, so a point exactly on an edge hits.
        const int64_t l = int64_t(std::min(r.Left, r.Right)) * kPx,
                      rt = int64_t(std::max(r.Left, r.Right)) * kPx;
        const int64_t t = int64_t(std::min(r.Top, r.Bottom)) * kPx,
                      b = int64_t(std::max(r.Top, r.Bottom)) * kPx;
        if (p.X >= l && p.X <= rt && p.Y >= t && p.Y <= b)
            return c;
    }
    return nullptr;
}

TQVBand* TQVOp_Select::BandAt(TPoint q) {
    auto& bands = FReport->Bands();
    if (bands.Count() == 0)
        return nullptr;
    TQVBand* top = bands.Get(0);
    TQVBand* bottom = bands.Get(0);
    for (int i = 0; i < bands.Count(); ++i) {
        TQVBand* band = bands.Get(i);
        // y is measured from the band client's top; the title strip lies just above it, so
        // negative values down to −TitleBarHeight still belong to this band.
        const int64_t y = int64_t(q.Y) - BandRect(band).Top;
        if (y >= -TQVBand::TitleBarHeight && y <= int64_t(band->GetHeight()) * kPx)
            return band;
        // While no band matches, the bands with the smallest and largest GetTop are kept, so that
        // a point outside every band falls to one end.
        if (band->GetTop() < top->GetTop())
            top = band;
        if (band->GetTop() > bottom->GetTop())
            bottom = band;
    }
    return q.Y < top->GetTop() ? top : bottom;
}

void TQVOp_Select::SetHitCursor(TQVBand* band, int hit) {
    TQVReportClient* view = View();
    TQVBandClient* client = view ? view->BandClient(band) : nullptr;
    if (!client)
        return;
    // Hit codes 0 and 1 (rubber band, move) show the arrow, and the grips 2 to 9 share cursor
    // shapes in pairs by axis.
    switch (hit) {
    case 0:
    case 1:
        client->setCursor(Qt::ArrowCursor);
        break;
    case 2:
    case 7:
        client->setCursor(Qt::SizeHorCursor);
        break;
    case 3:
    case 9:
        client->setCursor(Qt::SizeFDiagCursor);
        break;
    case 4:
    case 8:
        client->setCursor(Qt::SizeBDiagCursor);
        break;
    case 5:
    case 6:
    case HitBandHeight:
        client->setCursor(Qt::SizeVerCursor);
        break;
    default:
        break;
    }
}

void TQVOp_Select::MouseDown(TQVBand* band, TMouseButton button, int x, int y, TShiftState shift) {
    FBand = band;
    // Any press records the band, but only the left button starts a drag; after another button,
    // MouseMove and MouseUp stay idle.
    if (button != mbLeft)
        return;
    const TPoint p = ClientToPage(x, y);
    FDragging = true;
    FStart = FCurrent = p;
    FShift = shift;
    const int bottom = band->GetClientHeight();
    // The lowest three pixels of the client start a height drag. FStart.Y is set to the client
    // height so that the delta is measured from the edge itself.
    if (y >= bottom - 3 && y <= bottom) { // the band's lower edge: its height follows the drag
        FHit = HitBandHeight;
        SetHitCursor(band, FHit);
        FStart = FCurrent = TPoint(p.X, bottom);
        TQVFeedback guide;
        guide.GuideY = PageToCanvas(band, TPoint(0, bottom)).y();
        ShowFeedback(guide);
        return;
    }
    TQVControl* c = ControlAt(band, p);
    FHit = HitRubberBand;
    // With Shift or Ctrl held, a press even on a control starts a rubber band, and SelectInRect
    // later toggles what it touches.
    if (shift & (ssShift | ssCtrl))
        return; // a rubber band that toggles; the selection stays as it is
    TNVList<TQVControl>& selection = FReport->Selection();
    // A single selected control in this band is tested for grips before the control hit, so a grip
    // lying over another control still resizes.
    if (selection.Count() == 1 && selection.Get(0)->GetBand() == band) {
        const TGripCode grip = selection.Get(0)->GetModel()->GripAt(p.X, p.Y);
        if (grip >= 2 && grip <= 9) {
            FHit = grip;
            SetHitCursor(band, FHit);
            return;
        }
    }
    // A press on empty space makes the band current, clears the selection and leaves FHit as a
    // rubber band.
    if (!c) {
        band->Select(true);
        ClearSelection(true);
        return;
    }
    // A press on an unselected control replaces the selection with it. A press on an already
    // selected control keeps the whole selection, so all of it moves.
    if (selection.IndexOf(c) < 0) {
        band->Select(true);
        ClearSelection(false);
        selection.Add(c);
        FReport->UpdateView();
    }
    FHit = selection.Count() == 1 ? int(c->GetModel()->GripAt(p.X, p.Y)) : int(HitMove);
    // GripAt gives 0 away from any grip. Since 0 also means HitRubberBand, a press on a control's
    // body is turned into a move here.
    if (FHit == 0)
        FHit = HitMove;
    SetHitCursor(band, FHit);
}

TPoint TQVOp_Select::MoveDelta() const {
    // The difference is taken in 64 bits and clamped. const_cast is needed because
    // SelectionInOneBand is not const.
    TPoint d(ClampToInt(int64_t(FCurrent.X) - FStart.X), ClampToInt(int64_t(FCurrent.Y) - FStart.Y));
    if (!const_cast<TQVOp_Select*>(this)->SelectionInOneBand())
        d.Y = 0; // a selection over several bands only moves sideways
    return d;
}

void TQVOp_Select::MouseMove(TQVBand* band, TShiftState shift, int x, int y) {
    const TPoint p = ClientToPage(x, y);
    // Without a drag, only the cursor follows the pointer: FHit is reset each time and then set to
    // the grip under the pointer, if any.
    if (!FDragging) {
        FHit = HitRubberBand;
        const int bottom = band->GetClientHeight();
        if (y >= bottom - 3 && y <= bottom) {
            SetHitCursor(band, HitBandHeight);
            return;
        }
        TNVList<TQVControl>& selection = FReport->Selection();
        if (selection.Count() == 1 && selection.Get(0)->GetBand() == band)
            FHit = selection.Get(0)->GetModel()->GripAt(p.X, p.Y);
        SetHitCursor(band, FHit);
        return;
    }
    switch (FHit) {
    case HitBandHeight: {
        FCurrent = p;
        const int64_t clientHeight = FBand->GetClientHeight();
        const int64_t minHeight = FBand->MinHeight();
        // Example: a client height of 80, MinHeight 40 and FStart.Y 80; a drag to 20 gives 80 + 20
        // − 80 = 20 < 40, so FCurrent.Y becomes 40 + 80 − 80 = 40 and the guide stops at 40.
        if (clientHeight + FCurrent.Y - FStart.Y < minHeight) // never above the lowest control
            FCurrent.Y = ClampToInt(minHeight + FStart.Y - clientHeight);
        TQVFeedback guide;
        guide.GuideY = PageToCanvas(FBand, TPoint(0, ClampToInt(clientHeight + FCurrent.Y - FStart.Y))).y();
        ShowFeedback(guide);
        return;
    }
    case HitRubberBand: {
        FCurrent = p;
        TQVFeedback rubber;
        rubber.RubberBand = PageRectToCanvas(FBand, TRect(FStart.X, FStart.Y, FCurrent.X, FCurrent.Y));
        ShowFeedback(rubber);
        return;
    }
    case HitMove:
        FCurrent = p;
        FShift = shift;
        ShowMoveFrames(MoveDelta(), (FShift & ssCtrl) != 0);
        return;
    default:
        // A grip drag applies only while one control is still selected; any other FHit value is
        // ignored.
        if (FHit < 2 || FHit > 9 || FReport->Selection().Count() != 1)
            return;
        FCurrent = p;
        TQVControl* c = FReport->Selection().Get(0);
        const TPoint d(ClampToInt(int64_t(FCurrent.X) - FStart.X),
                       ClampToInt(int64_t(FCurrent.Y) - FStart.Y));
        TQVFeedback frame;
        // A zero delta pushes no frame, so the empty feedback removes the previous frame.
        if (d.X != 0 || d.Y != 0)
            frame.Frames.push_back(PageRectToCanvas(
                c->GetBand(),
                ResizedRect(MultipliedRect(c->GetModel()->GetBoundsRect(), kPx, kPx), TGripCode(FHit), d)));
        ShowFeedback(frame);
        return;
    }
}

void TQVOp_Select::MouseUp(TQVBand* band, TMouseButton, int x, int y, TShiftState shift) {
    if (!FDragging)
        return;
    // The drag ends and the overlay clears before any edit, so a refused edit leaves no stale
    // feedback.
    FDragging = false;
    ClearFeedback();
    FCurrent = ClientToPage(x, y);
    switch (FHit) {
    case HitBandHeight: {
        const int64_t h =
            std::max<int64_t>(int64_t(band->GetClientHeight()) + FCurrent.Y - FStart.Y, band->MinHeight());
        FReport->SetBandHeight(band, ClampToInt(h / kPx));
        return;
    }
    case HitRubberBand:
        FShift = shift;
        SelectInRect(TRect(FStart.X, FStart.Y, FCurrent.X, FCurrent.Y));
        FReport->UpdateView();
        return;
    case HitMove:
        FShift = shift;
        // Whether Ctrl is held at release, not at the press, decides between copying and moving.
        MoveSelection(MoveDelta(), (shift & ssCtrl) != 0);
        FReport->UpdateView();
        return;
    default:
        if (FHit < 2 || FHit > 9 || FReport->Selection().Count() != 1)
            return;
        // ResizeSelection receives raw pixels and does the rounding to millimetres itself.
        ResizeSelection(TGripCode(FHit), TPoint(ClampToInt(int64_t(FCurrent.X) - FStart.X),
                                                ClampToInt(int64_t(FCurrent.Y) - FStart.Y)));
        return;
    }
}

void TQVOp_Select::SelectInRect(TRect rect) {
    const bool toggle = (FShift & (ssShift | ssCtrl)) != 0;
    // Everything on the report client: the rubber band of the drag's band, each control at its
    // own band's place, so the rubber band reaches every band it covers.
    const TRect from = BandRect(FBand);
    Rect64 r = Rect64::Of(rect);
    r.Move(from.Left, from.Top);
    // The swaps normalise a drag in any direction before the overlap test.
    if (r.L > r.R)
        std::swap(r.L, r.R);
    if (r.T > r.B)
        std::swap(r.T, r.B);
    std::vector<TQVControl*> hits;
    auto& controls = FReport->Controls();
    for (int i = 0; i < controls.Count(); ++i) {
        TQVControl* c = controls.Get(i);
        const TRect own = BandRect(c->GetBand());
        // Example: bounds (10,2,30,7) mm become (40,8,120,28) px and are then moved by the
        // control's own band origin.
        Rect64 m = Rect64::Of(c->GetModel()->GetBoundsRect(), kPx);
        m.Move(own.Left, own.Top);
        if (m.L > m.R)
            std::swap(m.L, m.R);
        if (m.T > m.B)
            std::swap(m.T, m.B);
        // Touching counts: a click hits what is under it, a line of no height is reached.
        if (m.L <= r.R && m.R >= r.L && m.T <= r.B && m.B >= r.T)
            hits.push_back(c);
    }
    TNVList<TQVControl>& selection = FReport->Selection();
    for (TQVControl* c : hits) {
        const bool selected = selection.IndexOf(c) >= 0;
        // Without toggling, hits are only added; clearing has already happened in MouseDown, for a
        // press on empty space.
        if (toggle && selected)
            selection.Remove(c);
        else if (!selected)
            selection.Add(c);
    }
}

// Finds the delta that will really be applied and, for a selection in one band, the band it lands
// in. MoveSelection and ShowMoveFrames both use it, so the preview and the result agree.
TQVOp_Select::MovePlan TQVOp_Select::PlanMove(TPoint d) {
    MovePlan plan;
    plan.Delta = d;
    plan.OneBand = SelectionInOneBand();
    TNVList<TQVControl>& selection = FReport->Selection();
    if (selection.Count() == 0)
        return plan;
    if (!plan.OneBand) {
        // Each control stays in its band: moving up stops when the highest one reaches the top
        // of its band's client (one already above it stops the upward move).
        if (d.Y < 0) {
            int64_t highest = INT64_MAX;
            for (int i = 0; i < selection.Count(); ++i) {
                const TRect r = selection.Get(i)->GetModel()->GetBoundsRect();
                highest = std::min(highest, int64_t(std::min(r.Top, r.Bottom)) * kPx);
            }
            // Example: the highest top is 3 mm = 12 px and d.Y is −20, so the delta becomes
            // max(−20, −12) = −12. A top already above 0 stops the upward move entirely.
            plan.Delta.Y = ClampToInt(std::max<int64_t>(d.Y, -std::max<int64_t>(0, highest)));
        }
        return plan;
    }
    // The selection's own band places it (not the band that has the focus).
    TQVBand* own = selection.Get(0)->GetBand();
    const TRect from = BandRect(own);
    const TRect bounds = SelectionBounds();
    // The selection's top-left corner after the delta, in report-client pixels, is the point
    // BandAt resolves.
    const TPoint q(ClampToInt(int64_t(bounds.Left) * kPx + d.X + from.Left),
                   ClampToInt(int64_t(bounds.Top) * kPx + d.Y + from.Top));
    plan.Target = BandAt(q);
    if (!plan.Target)
        plan.Target = own;
    const int64_t y = int64_t(q.Y) - BandRect(plan.Target).Top;
    // Example: a top landing 5 px into the target's title strip gives y = −5, and the delta grows
    // by 5.
    if (y < 0) // out of the title strip: the top lands on the band's client
        plan.Delta.Y = ClampToInt(plan.Delta.Y - y);
    return plan;
}

TQVOp_Select::Rect64 TQVOp_Select::MovedRect(TQVControl* control, const MovePlan& plan) {
    const TRect own = BandRect(control->GetBand());
    Rect64 r = Rect64::Of(control->GetModel()->GetBoundsRect(), kPx);
    r.Move(int64_t(own.Left) + plan.Delta.X, int64_t(own.Top) + plan.Delta.Y);
    // After the shift, anything above the first title strip is pushed down, and anything left of 0
    // is pushed right; the rectangle keeps its size.
    const int64_t top = std::min(r.T, r.B), left = std::min(r.L, r.R);
    if (top < TQVBand::TitleBarHeight)
        r.Move(0, TQVBand::TitleBarHeight - top);
    if (left < 0)
        r.Move(-left, 0);
    return r;
}

void TQVOp_Select::MoveSelection(TPoint d, bool copy) {
    TNVList<TQVControl>& selection = FReport->Selection();
    if (selection.Count() == 0 || FReport->RefuseWhileLoading(__LINE__))
        return;
    // Rounding comes first: (5, −1) px becomes (4, 0).
    d = TPoint(RoundToMmPx(d.X), RoundToMmPx(d.Y));
    if (d.X == 0 && d.Y == 0)
        return; // less than half a millimetre: nothing happens, nothing is recorded
    const MovePlan plan = PlanMove(d);
    if (plan.Delta.X == 0 && plan.Delta.Y == 0)
        return; // held at a band's top: nothing moves, nothing is recorded
    // Every refusal returns before anything has changed, so the document and the selection stay as
    // they were.
    if (copy && !FReport->RoomForControls(selection.Count(), __LINE__))
        return;
    // Copies are counted as any control made: what they add at least before they are made, what
    // they leave once placed (TAccountedEdit).
    if (copy && !TQVReport::WithinBudget(FReport->DocumentBytes() + TQVReport::AddedAtLeast(selection),
                                         "QVSurfaceTools", __LINE__))
        return;
    // The accounting exists only for a copy, and it is committed at the end as one add.
    std::optional<TQVReport::TAccountedEdit> account;
    if (copy) {
        account.emplace(*FReport);
        // Each copy shows its source's picture, shared: nothing is read or decoded again.
        TKTReport* report = FReport->GetModel();
        TKTPictureStage pictures(nullptr);
        // The guard restores the report's earlier PictureStage when the block ends, even by an
        // exception, so the report never keeps the address of the local stage.
        struct Staged {
            TKTReport* report;
            TKTPictureStage* outer;
            ~Staged() { report->PictureStage = outer; }
        } staged{report, report->PictureStage};
        report->PictureStage = &pictures;
        // The loop runs backwards because each pass removes index i and appends the twin at the
        // end; lower indices still hold sources. A source whose twin cannot be created simply
        // leaves the selection.
        for (int i = selection.Count() - 1; i >= 0; --i) {
            // The copy is made from the source's stored properties in the source's band, takes
            // the source's place in the selection and is the one that moves.
            TQVControl* control = selection.Get(i);
            TKTControl* model = control->GetModel();
            TNVMsgFields holder;
            // The source's properties are written into a one-field holder, and its element is what
            // CreateControl builds the twin from.
            holder.AppendField(model->ClassName(), QVControlFields(*model));
            TNVMsgField* element = holder.GetFields(0);
            if (model->IsClass("TKTImage") && element->GetHasChildField())
                pictures.Place(element->GetChildFields(), static_cast<TKTImage*>(model)->Picture);
            selection.Remove(control);
            TQVControl* twin = control->GetBand()->CreateControl(element);
            if (!twin)
                continue;
            FixName(twin->GetModel());
            FReport->Controls().Add(twin);
            selection.Add(twin);
        }
    }
    // Null target: each control stays in its own band and is placed relative to it.
    TQVBand* target = plan.OneBand ? plan.Target : nullptr;
    std::vector<TRect> bounds;
    bounds.reserve(static_cast<size_t>(selection.Count()));
    for (int i = 0; i < selection.Count(); ++i) {
        TQVControl* control = selection.Get(i);
        Rect64 local = MovedRect(control, plan);
        const TRect to = BandRect(target ? target : control->GetBand());
        // Report-client pixels become local to the landing band, and DividedBy4 then turns them
        // into millimetres; bounds[i] belongs to selection index i.
        local.Move(-int64_t(to.Left), -int64_t(to.Top));
        bounds.push_back(DividedBy4(local));
    }
    if (!copy) {
        FReport->MoveSelectionTo(bounds, target); // records, marks modified, grows the bands
        return;
    }
    // The copies are new: placed without a step of their own, then recorded as one add.
    for (int i = 0; i < selection.Count(); ++i) {
        TQVControl* control = selection.Get(i);
        if (target)
            control->SetBand(target);
        control->GetModel()->SetBoundsRect(bounds[static_cast<size_t>(i)]);
    }
    std::vector<TQVBand*> grown;
    // Each band is collected once, so that each is grown only once.
    for (int i = 0; i < selection.Count(); ++i)
        if (std::find(grown.begin(), grown.end(), selection.Get(i)->GetBand()) == grown.end())
            grown.push_back(selection.Get(i)->GetBand());
    for (TQVBand* band : grown)
        GrowBand(band);
    FReport->SelectionAdded();
    account->Commit("QVSurfaceTools", __LINE__);
}

void TQVOp_Select::ShowMoveFrames(TPoint d, bool copy) {
    TQVFeedback frames;
    // Frames are built only once PointLength of the delta exceeds one millimetre in pixels; below
    // that, the empty feedback clears older frames.
    if (PointLength(d) > kPx) {
        const MovePlan plan = PlanMove(d);
        TNVList<TQVControl>& selection = FReport->Selection();
        const int shift = ClampToInt(4 * int64_t(FReport->GetHorzScroll()));
        for (int i = 0; i < selection.Count(); ++i) {
            Rect64 r = MovedRect(selection.Get(i), plan);
            // MovedRect gives unscrolled report-client pixels, and the frames are shifted left by
            // a value derived from the horizontal scroll.
            r.Move(-shift, 0);
            const TRect c = r.Clamped();
            frames.Frames.push_back(QRect(QPoint(std::min(c.Left, c.Right), std::min(c.Top, c.Bottom)),
                                          QPoint(std::max(c.Left, c.Right), std::max(c.Top, c.Bottom))));
        }
        if (copy) {
            frames.HasCopyMark = true;
            frames.CopyMark = PageToCanvas(
                FBand, TPoint(ClampToInt(int64_t(FCurrent.X) + 15), ClampToInt(int64_t(FCurrent.Y) + 25)));
        }
    }
    ShowFeedback(frames);
}

TRect TQVOp_Select::ResizedRect(TRect r, TGripCode grip, TPoint d) {
    ResizeRectByGrip(r, grip, d);
    // An edge the grip moved past the band's left or top edge is put back on it.
    const TPoint back(std::max(0, -std::min(r.Left, r.Right)), std::max(0, -std::min(r.Top, r.Bottom)));
    if (back.X || back.Y)
        ResizeRectByGrip(r, grip, back);
    return r;
}

void TQVOp_Select::ResizeSelection(TGripCode grip, TPoint d) {
    TNVList<TQVControl>& selection = FReport->Selection();
    if (selection.Count() == 0)
        return;
    // Example: d = (6, −1) px rounds to (8, 0) px and gives (2, 0) mm.
    const TPoint mm(RoundToMmPx(d.X) / kPx, RoundToMmPx(d.Y) / kPx);
    if (mm.X == 0 && mm.Y == 0)
        return; // nothing changes, nothing is recorded
    std::vector<TRect> bounds;
    // Every selected control is resized with the same grip and millimetre distance.
    for (int i = 0; i < selection.Count(); ++i)
        bounds.push_back(ResizedRect(selection.Get(i)->GetModel()->GetBoundsRect(), grip, mm));
    FReport->SetSelectionBounds(bounds); // records, marks modified, grows the bands
}

void TQVOp_Select::KeyDown(TQVBand* band, uint16_t& key, TShiftState shift) {
    // Escape drops any drag, its feedback and the selection.
    if (key == kEscape) {
        FBand = band;
        FDragging = false;
        ClearFeedback();
        ClearSelection(true);
        return;
    }
    if (IsArrow(key)) {
        // Arrows without Shift or Ctrl are consumed and do nothing. ArrowDelta's one kPx step
        // rounds to exactly 1 mm.
        if (shift & ssShift) { // the right or bottom edge of each selected control, 1 mm
            FBand = band;
            ResizeSelection(9, ArrowDelta(key));
            FReport->UpdateView();
        } else if (shift & ssCtrl) {
            FBand = band;
            MoveSelection(ArrowDelta(key), false);
            FReport->UpdateView();
        }
        return;
    }
    if (key == kDelete) {
        FBand = band;
        FDragging = false;
        ClearFeedback();
        FReport->DeleteSelection();
        return;
    }
    // A bare A key is consumed; only Ctrl+A selects all.
    if (key == kA) {
        FBand = band;
        if (shift & ssCtrl)
            SelectAll(true);
        return;
    }
    // Keys not handled above go to the base tool.
    TQVOp::KeyDown(band, key, shift);
}

void TQVOp_Select::DragOver(TQVBand*, const QMimeData* source, int, int, bool& accept) {
    // A drop is accepted only when the MIME data yields fields belonging to this report.
    accept = !TFrmFieldSelect::DroppedFields(source, FReport).empty();
}

void TQVOp_Select::DragDrop(TQVBand* band, const QMimeData* source, int x, int y) {
    const std::vector<_QVFieldXch*> fields = TFrmFieldSelect::DroppedFields(source, FReport);
    if (fields.empty()) { // not the field list of this report
        uiService().Beep();
        return;
    }
    // Each field makes two controls, a label and a data control, hence the factor 2 in both
    // checks.
    if (FReport->RefuseWhileLoading(__LINE__) ||
        !FReport->RoomForControls(2 * int64_t(fields.size()), __LINE__) ||
        !TQVReport::WithinBudget(FReport->DocumentBytes() +
                                     2 * int64_t(fields.size()) * TQVReport::ControlBytes,
                                 "QVSurfaceTools", __LINE__))
        return;
    TQVReport::TAccountedEdit account(*FReport);
    FBand = band;
    ClearSelection(false); // the selection and the undo record hold only the new controls
    const TPoint p = ClientToPage(x, y);
    // Example: a drop at (40, 20) px gives X=10, Y=5, a label (10,5,40,10) and data (42,5,72,10).
    // The next pair is 6 mm lower.
    const int X = p.X / kPx, Y = p.Y / kPx;
    TRect label(X, Y, X + 30, Y + 5);
    TRect data(X + 32, Y, X + 62, Y + 5);
    for (_QVFieldXch* field : fields) {
        const std::string name = field->GetName();
        CreateControl(band, 17, label, "", name);
        CreateControl(band, field->GetDefaultCtrType(), data, name, "[" + name + "]");
        MoveRect(label, TPoint(0, 6));
        MoveRect(data, TPoint(0, 6));
    }
    GrowBand(band);
    FReport->SelectionAdded();
    // The view is updated only when the add was committed.
    if (account.Commit("QVSurfaceTools", __LINE__))
        FReport->UpdateView();
}

// ---- new-control tool ----------------------------------------------------------------------

void TQVOp_NewControl::Activate() {
    ClearSelection(true);
}

void TQVOp_NewControl::Finish() {
    // FCount is reset so that the next double-click cascade starts at the centre again, and the
    // select tool becomes current.
    FDragging = false;
    FCount = 0;
    ClearFeedback();
    FReport->UpdateView();
    FReport->SetOp(FReport->GetSelectOp());
}

void TQVOp_NewControl::MouseDown(TQVBand* band, TMouseButton button, int x, int y, TShiftState) {
    FBand = band;
    // The band becomes current on any button, but only the left button starts a drag.
    band->Select(true);
    if (button != mbLeft)
        return;
    FDragging = true;
    FStart = FCurrent = ClientToPage(x, y);
}

void TQVOp_NewControl::ShowRubber() {
    TQVFeedback rubber;
    // Kind 20 is previewed as a line between the drag's ends; every other kind is previewed as a
    // frame.
    if (FType == 20) {
        rubber.HasLine = true;
        rubber.Line = QLine(PageToCanvas(FBand, FStart), PageToCanvas(FBand, FCurrent));
    } else {
        rubber.Frames.push_back(PageRectToCanvas(FBand, TRect(FStart.X, FStart.Y, FCurrent.X, FCurrent.Y)));
    }
    ShowFeedback(rubber);
}

void TQVOp_NewControl::MouseMove(TQVBand*, TShiftState, int x, int y) {
    if (!FDragging)
        return;
    FCurrent = ClientToPage(x, y);
    ShowRubber();
}

void TQVOp_NewControl::MouseUp(TQVBand*, TMouseButton, int x, int y, TShiftState) {
    if (!FDragging)
        return;
    FDragging = false;
    ClearFeedback();
    FCurrent = ClientToPage(x, y);
    // Truncating toward zero; the factory normalises, a line takes its slant from the corners as
    // dragged, and an empty rectangle keeps the kind's default size at the start point.
    const TRect bounds(FStart.X / kPx, FStart.Y / kPx, FCurrent.X / kPx, FCurrent.Y / kPx);
    FReport->AddControl(FBand, FType, bounds);
    Finish();
}

void TQVOp_NewControl::InsertDefault(TQVBand* band) {
    // The cascade restarts whenever a different band gets the insert.
    if (band != FBand)
        FCount = 0;
    FBand = band;
    if (!band) {
        uiService().Beep();
        return;
    }
    const TRect printable = TKTPaperGeometry(FReport->GetModel()->PapeSet).Printable;
    // Example: a printable width of 180, a band height of 40 and FCount 2 give (94, 24). The
    // zero-size rectangle leaves the size to the kind's default.
    const int64_t x = int64_t(printable.Width()) / 2 + 2 * int64_t(FCount);
    const int64_t y = int64_t(band->GetHeight()) / 2 + 2 * int64_t(FCount);
    const TRect at(ClampToInt(x), ClampToInt(y), ClampToInt(x), ClampToInt(y));
    FReport->AddControl(band, FType, at);
    ++FCount;
}

void TQVOp_NewControl::KeyDown(TQVBand* band, uint16_t& key, TShiftState shift) {
    // Escape abandons a drag and returns to the select tool without adding anything.
    if (key == kEscape)
        Finish();
    else
        TQVOp::KeyDown(band, key, shift);
}
