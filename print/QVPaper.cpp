/*
 * Holds one generated page: the print controls it owns in paint order, the cursor the formatting
 * run moves as bands are placed, and the painting of the page. Place, InsertAt and AddInMargin
 * first pass a control through Admit, which applies the report's per-page object limit and frees a
 * refused control, then add it to TQVPageControls. That list keeps an index by vertical extent,
 * grouped into buckets by height and rebuilt on demand after any change, so painting part of a
 * page visits only controls whose painting can reach it. A full paint first recomputes deferred
 * values in their own record-set rows; a partial paint only draws.
 */
#include "print/QVPaper.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "model/KTControl.h"
#include "model/KTLine.h"
#include "model/KTReport.h"
#include "model/NVList.h"
#include "model/QVRecordSet.h"
#include "model/Typesex.h"
#include "platform/ErrorChannel.h"
#include "print/KTPrintControl.h"
#include "print/QVBand.h"
#include "print/QVControl.h"
#include "print/QVGroup.h"
#include "print/QVReport.h"

namespace {

const char* const kSource = "QVPaper";

// How far the painting of a control can show outside its bounds, in quarter millimetres: a line's
// pen or a frame is centred on the edge, and a frame wider than its box turns the box's inside
// (where the text, picture or check mark go) out beyond it; the check mark of a box smaller than
// itself, bevels and shadows reach a few units more.
int PaintReach(const TKTPrintControl* pc) {
    // Every control gets this much reach, plus the absolute line or frame width, so a line of
    // width -3 reaches 19.
    constexpr int64_t kSmallest = 16;
    int64_t width = 0;
    if (pc->Source() && pc->Source()->Model) {
        TKTControl* model = pc->Source()->Model.get();
        if (auto* line = dynamic_cast<TKTLine*>(model))
            width = line->GetLineWidth();
        else if (auto* framed = dynamic_cast<TKTFramedControl*>(model))
            width = framed->GetFrameWidth();
    }
    return ClampToInt(kSmallest + std::llabs(width));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The controls of a page

int TQVPageControls::Add(TKTPrintControl* item) {
    // Each change clears FIndexed so the next FindInArea rebuilds; entries hold list positions,
    // which an insert or removal shifts.
    FIndexed = false;
    FList.Add(item);
    return Count() - 1;
}

int TQVPageControls::Remove(TKTPrintControl* item) {
    FIndexed = false;
    return FList.Remove(item);
}

void TQVPageControls::Insert(int index, TKTPrintControl* item) {
    // Count itself is accepted and appends; any other bad index throws before the list or the
    // index flag changes.
    if (index < 0 || index > Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    FIndexed = false;
    FList.Insert(index, item);
}

void TQVPageControls::Clear() {
    FIndexed = false;
    FBuckets.clear();
    FList.Clear();
}

void TQVPageControls::FreeAll() {
    // Deleted from last to first; Clear then drops the pointers and the buckets.
    for (int i = Count() - 1; i >= 0; --i)
        delete FList[i];
    Clear();
}

void TQVPageControls::BuildIndex() {
    FBuckets.clear();
    // Controls made from one report control reach alike.
    std::unordered_map<const TQVControl*, int> reach;
    for (int i = 0; i < Count(); ++i) {
        const TKTPrintControl* pc = Get(i);
        auto [at, fresh] = reach.try_emplace(pc->Source(), 0);
        if (fresh)
            at->second = PaintReach(pc);
        const int margin = at->second;
        // Millimetres times 4 gives quarter millimetres, done in 64 bits so large bounds don't
        // overflow before ClampToInt; min and max cope with a bottom above the top.
        const int64_t a = int64_t(pc->Top) * 4, b = int64_t(pc->GetBottom()) * 4;
        const TEntry entry{ClampToInt(std::min(a, b) - margin), ClampToInt(std::max(a, b) + margin), margin,
                           i};
        const int height = ClampToInt(int64_t(entry.Bottom) - entry.Top);
        // Bucket by bit width of the height: 1 goes to bucket 1, 2-3 to 2, 4-7 to 3. A control 10
        // mm tall with margin 16 spans 40 + 32 = 72 and lands in bucket 7 (64-127).
        const size_t bucket = static_cast<size_t>(std::bit_width(static_cast<unsigned>(height)));
        if (FBuckets.size() <= bucket)
            FBuckets.resize(bucket + 1);
        // MaxHeight bounds how far above an area an entry of this bucket can start and still reach
        // it.
        FBuckets[bucket].MaxHeight = std::max(FBuckets[bucket].MaxHeight, height);
        FBuckets[bucket].Entries.push_back(entry);
    }
    // Sorted by Top so FindInArea can binary-search each bucket.
    for (TBucket& bucket : FBuckets)
        std::sort(bucket.Entries.begin(), bucket.Entries.end(),
                  [](const TEntry& x, const TEntry& y) { return x.Top < y.Top; });
    FIndexed = true;
}

void TQVPageControls::FindInArea(const TRect& area, std::vector<TKTPrintControl*>& out) {
    if (!FIndexed)
        BuildIndex();
    std::vector<int> found;
    for (const TBucket& bucket : FBuckets) {
        // Entries whose top lies more than MaxHeight above the area end above it, so the scan
        // starts at the first top at or below area.Top minus MaxHeight and stops once tops pass
        // area.Bottom.
        const int64_t from = int64_t(area.Top) - bucket.MaxHeight;
        auto at = std::lower_bound(bucket.Entries.begin(), bucket.Entries.end(), from,
                                   [](const TEntry& e, int64_t top) { return e.Top < top; });
        for (; at != bucket.Entries.end() && at->Top <= area.Bottom; ++at) {
            // Shorter entries in that range can still end above the area.
            if (at->Bottom < area.Top)
                continue;
            const TKTPrintControl* pc = Get(at->Index);
            const int64_t a = int64_t(pc->Left) * 4, b = int64_t(pc->GetRight()) * 4;
            // Same margin horizontally, edges included on both sides.
            if (std::min(a, b) - at->Margin <= area.Right && std::max(a, b) + at->Margin >= area.Left)
                found.push_back(at->Index);
        }
    }
    // Buckets yield indices out of list order; sorting restores paint order. Each control sits in
    // one bucket, so no index repeats; out is appended to, not cleared.
    std::sort(found.begin(), found.end());
    out.reserve(out.size() + found.size());
    for (int i : found)
        out.push_back(Get(i));
}

// ---------------------------------------------------------------------------------------------
// The page

TQVPaper::TQVPaper(TQVReport* report) : Report(report), Geometry(report->Model->PapeSet) {
    // Width, height and printable area are copied from the report's paper settings at
    // construction.
    WidthMM = Geometry.Width;
    HeightMM = Geometry.Height;
    Printable = Geometry.Printable;
}

TQVPaper::~TQVPaper() {
    PrintControls.FreeAll();
}

bool TQVPaper::Fits(TPoint size) const {
    // Strict: with Printable.Bottom 280 and Cur.Top 250, a band 30 tall does not fit, one 29 tall
    // does.
    return int64_t(Printable.Bottom) - Cur.Top > size.Y;
}

bool TQVPaper::LastColumn() const {
    return Cur.Column == Geometry.Cols - 1;
}

void TQVPaper::NextColumn() {
    ++Cur.Column;
    Cur.Left = Geometry.ColumnLeft(Cur.Column);
    // Moving to another column resets the band offset but keeps the cursor's top.
    Origin = TPoint();
}

void TQVPaper::SkipToLastColumn() {
    Cur.Column = Geometry.Cols - 1;
    Cur.Left = Geometry.ColumnLeft(Cur.Column);
}

void TQVPaper::NextColumnTop() {
    NextColumn();
    Cur.Top = Printable.Top;
    Flags |= pfColumnEmpty;
}

void TQVPaper::NextLine() {
    // Clamped so a huge line height cannot wrap Cur.Top past the int range.
    Cur.Top = ClampToInt(int64_t(Cur.Top) + Cur.LineHeight);
    Cur.LineHeight = 0;
    Origin = TPoint();
}

void TQVPaper::NextRow() {
    NextLine();
    Cur.Left = Printable.Left;
    Cur.Column = 0;
    Flags |= pfRowEmpty;
}

void TQVPaper::Advance(int height) {
    // LineHeight keeps the tallest instance in the row; with layout 1 instances go across the
    // columns and only after the last does the cursor drop by that height, otherwise each instance
    // moves down at once.
    if (height > Cur.LineHeight)
        Cur.LineHeight = height;
    if (Report->Model->PapeSet.Layout == 1) {
        if (LastColumn())
            NextRow();
        else
            NextColumn();
    } else {
        NextLine();
    }
}

void TQVPaper::Admit(TKTPrintControl* pc) {
    try {
        // Whatever throws here, the limit check or CountPrintObject, pc is unlinked from its
        // source, deleted and the exception rethrown, so a caller never holds pc after a failed
        // call.
        if (PrintControls.Count() >= Report->PageObjectLimit)
            throw std::runtime_error("一页上的打印对象超过了" + std::to_string(Report->PageObjectLimit) +
                                     "个的上限，停止生成");
        Report->CountPrintObject();
    } catch (...) {
        // Refused: the page never takes it, so it goes here.
        if (pc->Source())
            pc->Source()->Forget(pc);
        delete pc;
        throw;
    }
}

void TQVPaper::MoveToCursor(TKTPrintControl* pc) const {
    // One stamp for both moves: a page takes millions of controls.
    pc->Changed();
    pc->Left += Cur.Left;
    pc->Top += Cur.Top;
    pc->Left += Origin.X;
    pc->Top += Origin.Y;
}

bool TQVPaper::Place(TKTPrintControl* pc) {
    Admit(pc);
    // Placing flow content clears both empty flags; only placements outside repeated sections make
    // the page no longer Fresh.
    Flags = 0;
    if (!Report->Repeating())
        FFlowPlaced = true;
    MoveToCursor(pc);
    PrintControls.Add(pc);
    return true;
}

void TQVPaper::AddInMargin(TKTPrintControl* pc) {
    Admit(pc);
    PrintControls.Add(pc);
}

bool TQVPaper::InsertAt(int index, TKTPrintControl* pc) {
    // Like Place but at a list position, leaving Flags and the fresh state as they were.
    Admit(pc);
    MoveToCursor(pc);
    PrintControls.Insert(index, pc);
    return true;
}

TPoint TQVPaper::GetPixelSize() const {
    return Geometry.QuarterMM();
}

void TQVPaper::PaintBackground(Canvas* canvas) {
    // Draws only while the report model is painting.
    if (!Report->Model->State.Contains(rsPainting))
        return;
    try {
        const TPoint size = GetPixelSize();
        const TRect rect(0, 0, size.X, size.Y);
        // Two black strips offset by 5 form the shadow, then the sheet is filled white; for 840 by
        // 1188 the right strip covers x 840-845, y 5-1193.
        FillRectColor(TRect(rect.Right, rect.Top + 5, rect.Right + 5, rect.Bottom + 5), canvas, clBlack);
        FillRectColor(TRect(rect.Left + 5, rect.Bottom, rect.Right, rect.Bottom + 5), canvas, clBlack);
        FillRectColor(rect, canvas, clWhite);
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, 129);
    }
}

void TQVPaper::ResolveDeferred() {
    for (int i = 0; i < PrintControls.Count(); ++i) {
        TKTPrintControl* pc = PrintControls[i];
        // A value that still can't be computed is marked psError, which the dump reports as
        // !error.
        if (pc->State().Contains(psDeferred) && !ReEvaluatePrintControl(Report->Model.get(), pc)) {
            pc->State().Include(psError);
            pc->Changed();
        }
    }
}

namespace {

// While a page is painted the canvas knows what can show (the sheet, or the part of the view
// asked for, where controls past their sheet show too) and counts what it keeps for drawing in
// the run's memory budget.
class PagePaintScope {
public:
    // Puts back the canvas's shown area and budget on every exit, a rethrown budget error
    // included; a null canvas is left alone.
    PagePaintScope(Canvas* canvas, TRect area, RunBudget* budget)
        : FCanvas(canvas), FSaved(canvas ? canvas->ShownArea() : TRect()),
          FSavedBudget(canvas ? canvas->Budget() : nullptr) {
        if (FCanvas) {
            FCanvas->SetShownArea(area);
            FCanvas->SetBudget(budget);
        }
    }
    ~PagePaintScope() {
        if (FCanvas) {
            FCanvas->SetShownArea(FSaved);
            FCanvas->SetBudget(FSavedBudget);
        }
    }
    PagePaintScope(const PagePaintScope&) = delete;
    PagePaintScope& operator=(const PagePaintScope&) = delete;

private:
    Canvas* FCanvas;
    TRect FSaved;
    RunBudget* FSavedBudget;
};

} // namespace

void TQVPaper::Paint(Canvas* canvas, const TRect* area) {
    const TPoint size = GetPixelSize();
    const TRect sheet(0, 0, size.X, size.Y);
    // A part asked for is not narrowed to the sheet: what is left out there would be missing
    // where the part lies beyond it, though painting the whole view shows it.
    PagePaintScope scope(canvas, area ? *area : sheet, &Report->Model->Budget);
    try {
        PaintBackground(canvas);
        // Only a full paint recomputes deferred values; a partial paint draws what the controls
        // already hold.
        if (!area) {
            ResolveDeferred();
            for (int i = 0; i < PrintControls.Count(); ++i) {
                // The subject is held for the duration of each control's Paint.
                TQVControlSubject subject(PrintControls[i]->Source());
                PrintControls[i]->Paint(canvas);
            }
            return;
        }
        std::vector<TKTPrintControl*> shown;
        PrintControls.FindInArea(*area, shown);
        for (TKTPrintControl* pc : shown) {
            TQVControlSubject subject(pc->Source());
            pc->Paint(canvas);
        }
    } catch (const RunBudgetExceeded&) {
        throw; // the page's run records it, once
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, 153);
    }
}

// Without band data the window is the whole record set and the cursor row 0; with a group, the
// window is that group's first to last row. Band data implies a source here, since it is
// dereferenced. Always returns true.
bool SetPrintControlRowContext(TKTReport* model, TKTPrintControl* pc) {
    TQVRecordSet* rs = model->RecordSet.get();
    const _KTBandData* data = pc->BandData();
    const _KTGroupData* group = data ? pc->Source()->Band->GroupDataOf(data) : nullptr;
    rs->SetFirstRow(group ? group->FirstRow : 0);
    rs->SetLastRow(group ? group->LastRow : rs->RecordCount() - 1);
    rs->SetCursor(data ? data->Row : 0);
    return true;
}

bool ReEvaluatePrintControl(TKTReport* model, TKTPrintControl* pc) {
    TQVRecordSet* rs = model->RecordSet.get();
    // Created before the source check, so the cursor and window are restored however the function
    // returns.
    TQVRecordSet_KeepCurrentRow keepRow(rs);
    TQVRecordSet_KeepFirstAndLastRow keepWindow(rs);
    // A control without a source cannot be recomputed and is reported as not known.
    if (!pc->Source())
        return false;
    SetPrintControlRowContext(model, pc);
    TQVControlSubject subject(pc->Source());
    return pc->Source()->FillPrintControl(pc);
}
