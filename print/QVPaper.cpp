#include "print/QVPaper.h"

#include <exception>

#include "model/KTReport.h"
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

// Thousandths of a millimetre to whole millimetres, truncated.
int WholeMM(int thousandths) {
    return static_cast<int>(static_cast<double>(thousandths) / 1000.0);
}

} // namespace

TQVPaper::TQVPaper(TQVReport* report) : Report(report) {
    const _KTPapeSet& set = report->Model->PapeSet;
    WidthMM = WholeMM(set.PapeSize.cx);
    HeightMM = WholeMM(set.PapeSize.cy);
    Printable = TRect(WholeMM(set.PapeGap.Left), WholeMM(set.PapeGap.Top),
                      WidthMM - WholeMM(set.PapeGap.Right), HeightMM - WholeMM(set.PapeGap.Bottom));
}

TQVPaper::~TQVPaper() {
    PrintControls.FreeAll();
}

bool TQVPaper::Fits(TPoint size) const {
    return int64_t(Printable.Bottom) - Cur.Top > size.Y;
}

bool TQVPaper::LastColumn() const {
    return Cur.Column == Report->Model->PapeSet.EffectiveCols() - 1;
}

void TQVPaper::NextColumn() {
    const int cols = Report->Model->PapeSet.EffectiveCols();
    ++Cur.Column;
    Cur.Left = ClampToInt(int64_t(Printable.Width()) * Cur.Column / cols + Printable.Left);
    Origin = TPoint();
}

void TQVPaper::SkipToLastColumn() {
    const int cols = Report->Model->PapeSet.EffectiveCols();
    Cur.Column = cols - 1;
    Cur.Left = ClampToInt(int64_t(Printable.Width()) * Cur.Column / cols + Printable.Left);
}

void TQVPaper::NextColumnTop() {
    NextColumn();
    Cur.Top = Printable.Top;
    Flags |= pfColumnEmpty;
}

void TQVPaper::NextLine() {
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
        Report->CountPrintObject();
    } catch (...) {
        // Refused: the page never takes it, so it goes here.
        if (pc->Source)
            pc->Source->Forget(pc);
        delete pc;
        throw;
    }
}

bool TQVPaper::Place(TKTPrintControl* pc) {
    Admit(pc);
    Flags = 0;
    if (!Report->Repeating())
        FFlowPlaced = true;
    pc->MoveBy(Cur.Left, Cur.Top);
    pc->MoveBy(Origin.X, Origin.Y);
    PrintControls.Add(pc);
    return true;
}

void TQVPaper::AddInMargin(TKTPrintControl* pc) {
    Admit(pc);
    PrintControls.Add(pc);
}

bool TQVPaper::InsertAt(int index, TKTPrintControl* pc) {
    Admit(pc);
    pc->MoveBy(Cur.Left, Cur.Top);
    pc->MoveBy(Origin.X, Origin.Y);
    PrintControls.Insert(index, pc);
    return true;
}

TPoint TQVPaper::GetPixelSize() const {
    return TPoint(WidthMM * 4, HeightMM * 4);
}

void TQVPaper::PaintBackground(Canvas* canvas) {
    if (!Report->Model->State.Contains(rsPainting))
        return;
    try {
        const TPoint size = GetPixelSize();
        const TRect rect(0, 0, size.X, size.Y);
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
        if (pc->State.Contains(psDeferred) && !ReEvaluatePrintControl(Report->Model.get(), pc))
            pc->State.Include(psError);
    }
}

void TQVPaper::Paint(Canvas* canvas) {
    try {
        PaintBackground(canvas);
        ResolveDeferred();
        for (int i = 0; i < PrintControls.Count(); ++i)
            PrintControls[i]->Paint(canvas);
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, 153);
    }
}

bool SetPrintControlRowContext(TKTReport* model, TKTPrintControl* pc) {
    TQVRecordSet* rs = model->RecordSet.get();
    const _KTBandData* data = pc->BandData;
    const _KTGroupData* group = data ? data->GroupData : nullptr;
    rs->SetFirstRow(group ? group->FirstRow : 0);
    rs->SetLastRow(group ? group->LastRow : rs->RecordCount() - 1);
    rs->SetCursor(data ? data->Row : 0);
    return true;
}

bool ReEvaluatePrintControl(TKTReport* model, TKTPrintControl* pc) {
    TQVRecordSet* rs = model->RecordSet.get();
    TQVRecordSet_KeepCurrentRow keepRow(rs);
    TQVRecordSet_KeepFirstAndLastRow keepWindow(rs);
    if (!pc->Source)
        return false;
    SetPrintControlRowContext(model, pc);
    return pc->Source->FillPrintControl(pc);
}
