#include "print/QVBand.h"

#include <climits>
#include <exception>
#include <stdexcept>
#include <vector>

#include "model/KTBand.h"
#include "model/KTControl.h"
#include "model/KTGroup.h"
#include "model/KTReport.h"
#include "model/QVRecordSet.h"
#include "model/QVReportText.h"
#include "platform/ErrorChannel.h"
#include "print/KTPrintControl.h"
#include "print/PrintBytes.h"
#include "print/QVControl.h"
#include "print/QVGroup.h"
#include "print/QVPaper.h"
#include "print/QVReport.h"
#include "utility/NVMsgFields.h"

namespace {

const char* const kSource = "QVBand";

bool IsWhite(TColor color) {
    return ColorToRgb(color) == 0xFFFFFF;
}

// Whether o stretches with the growing pc (both with their bounds from before pc grows): it
// spans pc's height, or it starts lower and ends where pc ends.
bool Stretches(const TKTPrintControl* o, int pcTop, int pcBottom) {
    const int top = o->Top, bottom = o->GetBottom();
    return (top <= pcTop && bottom >= pcBottom) || (top > pcTop && bottom == pcBottom);
}

// Takes the print controls left in a working list, after an instance failed half-way.
void FreeUnplaced(TQVPrintList& list) {
    for (int i = 0; i < list.Count(); ++i) {
        TKTPrintControl* pc = list[i];
        if (pc->Source())
            pc->Source()->Forget(pc);
        delete pc;
    }
    list.Clear();
}

} // namespace

uint32_t TQVBandDataStore::Add() {
    if (FCount >= MaxCount)
        throw std::length_error("一个段的实例超过了" + std::to_string(MaxCount) + "个的上限，停止生成");
    if (FCount == FCapacity) {
        const uint32_t size = ChunkSize(FChunks.size());
        FChunks.push_back(std::make_unique<_KTBandData[]>(size));
        FCapacity += size;
    }
    return ++FCount;
}

TQVBand::TQVBand(TQVReport* report) : Report(report) {}

TQVBand::~TQVBand() {
    ClearControls();
    Model.reset();
}

std::string TQVBand::Title() const {
    const TKTBandKindInfo* kind = QVFindBandKind(ClassName());
    return kind ? kind->Title : ClassName();
}

TQVPaper* TQVBand::Paper() const {
    return Report->CurrentPaper;
}

TQVRecordSet* TQVBand::RecordSet() const {
    return Report->Model->RecordSet.get();
}

int TQVBand::Cols() const {
    return Report->Model->PapeSet.EffectiveCols();
}

bool TQVBand::Across() const {
    return Report->Model->PapeSet.Layout == 1;
}

// ---------------------------------------------------------------------------------------------
// Loading

bool TQVBand::Load(TNVMsgFields* fields) {
    if (TNVMsgFields* properties = QVChildList(fields, QVReportKey::BandPropertys))
        Model->Load(properties);
    ClearControls();
    if (TNVMsgFields* controls = QVChildList(fields, QVReportKey::Controls))
        LoadControls(controls);
    return true;
}

void TQVBand::ClearControls() {
    for (TQVControl* control : FControls)
        delete control;
    FControls.clear();
}

int TQVBand::LoadControls(TNVMsgFields* list) {
    int made = 0;
    for (int i = 0; i < list->GetFieldCount(); ++i) {
        QVReadControlElement(
            list->GetFields(i),
            [&](const TKTControlKind& kind) {
                TQVControl* control = QVCreateControl(kind, this);
                FControls.push_back(control);
                ++made;
                return control->Model.get();
            },
            [](const std::string& name) { NVError("无法辨别的控件类型\"" + name + "\"", kSource, 111); });
    }
    return made;
}

bool TQVBand::IsPrintable() const {
    return Model->GetVisible() && Model->GetHeight() != 0 && ControlCount() > 0;
}

_KTGroupData* TQVBand::GroupDataOf(const _KTBandData* data) {
    TQVGroup* group = data && data->Group ? GetGroup() : nullptr;
    return group ? group->GroupDataAt(data->Group) : nullptr;
}

bool TQVBand::NewBandData() {
    try {
        TQVGroup* group = GetGroup();
        Report->KeepRunBytes(QVBandDataBytes);
        const uint32_t number = BandDataStore.Add();
        _KTBandData* data = BandDataStore.At(number);
        data->Row = RecordSet()->Cursor();
        data->Group = group ? group->CurrentGroupNumber() : 0;
        CurrentBandData = data;
        CurrentBandNumber = number;
        return true;
    } catch (const RunBudgetExceeded&) {
        throw; // stops the run, as the other limits do
    } catch (const std::length_error&) {
        throw; // the store's limit, likewise
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, 137);
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Breaks

void TQVBand::NewPage() {
    Report->PageBreak(true, true, false);
}

void TQVBand::BreakBefore(bool force, bool keepTogether) {
    if (force) {
        NewPage();
        return;
    }
    TQVPaper* paper = Paper();
    if (!keepTogether || !paper || paper->Fits(TPoint(0, Model->GetHeight())))
        return;
    if (Across() || paper->LastColumn())
        NewPage();
    else
        paper->NextColumnTop();
}

void TQVBand::BreakAfter(bool force) {
    if (force && Paper())
        Paper()->MarkFull();
}

void TQVBand::NewRowOrColBefore(bool flag) {
    TQVPaper* paper = Paper();
    if (!flag || !paper || Cols() <= 1)
        return;
    if (Across()) {
        if (!paper->HasFlag(pfRowEmpty))
            paper->NextRow();
    } else if (!paper->HasFlag(pfColumnEmpty)) {
        if (paper->LastColumn())
            NewPage();
        else
            paper->NextColumnTop();
    }
}

void TQVBand::NewRowOrColAfter(bool flag) {
    TQVPaper* paper = Paper();
    if (!flag || !paper || Cols() <= 1)
        return;
    if (Across())
        paper->NextRow();
    else if (paper->LastColumn())
        NewPage();
    else
        paper->NextColumnTop();
}

void TQVBand::PrintAtFirstRow() {
    TQVRecordSet* rs = RecordSet();
    TQVRecordSet_KeepCurrentRow keep(rs);
    rs->SetCursor(rs->FirstRow());
    TQVBand::Print();
}

bool TQVBand::PrintSection() {
    if (!IsPrintable())
        return true;
    // A section repeated on a new page keeps none of its own breaks: a break there would ask
    // for yet another page, which would repeat the section again.
    const bool repeating = Report->Repeating();
    const TQVSectionFlags flags = SectionFlags();
    if (!repeating) {
        BreakBefore(flags.ForceNewPage & 1, flags.KeepTogether);
        NewRowOrColBefore((flags.NewRowOrCol & 1) && !(flags.ForceNewPage & 1));
    }
    PrintAtFirstRow();
    if (!repeating) {
        BreakAfter(flags.ForceNewPage & 2);
        NewRowOrColAfter((flags.NewRowOrCol & 2) && !(flags.ForceNewPage & 2));
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// One band instance: growth and placement

bool TQVBand::Print() {
    if (!IsPrintable())
        return true;
    TQVPrintList list;
    try {
        NewBandData();
        if (!Paper() || Paper()->IsFull())
            NewPage();
        CreatePrintControls(list);
        const int height = Model->GetHeight();
        const int growth = Grow(list);
        Model->SetHeight(ClampToInt(int64_t(height) + growth));
        struct Restore {
            TKTBand* model;
            int height;
            ~Restore() { model->SetHeight(height); }
        } restore{Model.get(), height};
        PlaceOnPages(list);
        return true;
    } catch (const std::exception& e) {
        FreeUnplaced(list);
        NVError(e.what(), kSource, 186);
        return false;
    }
}

bool TQVBand::CreatePrintControls(TQVPrintList& list) {
    try {
        list.Reserve(ControlCount());
        for (TQVControl* control : FControls)
            list.Add(control->CreatePrintControl());
        return true;
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, 206);
        return false;
    }
}

namespace {

// A print control of an instance being grown: its needed height, measured on first use, and
// whether it is still to be grown on its own.
struct GrowItem {
    TKTPrintControl* Control;
    int Need;
    bool Measured;
    bool Pending;
};

int NeedOf(GrowItem& item, TQVReport* report) {
    if (!item.Measured) {
        ++report->GrowthMeasures;
        item.Need = item.Control->NeededHeight();
        item.Measured = true;
    }
    return item.Need;
}

} // namespace

int TQVBand::Grow(TQVPrintList& list) {
    // Most instances have nothing to grow: they ask each control once and take no room.
    int first = 0;
    while (first < list.Count() && !list[first]->CanGrow())
        ++first;
    if (first == list.Count())
        return 0;
    std::vector<GrowItem> items;
    items.reserve(static_cast<size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i)
        items.push_back({list[i], 0, false, i == first || (i > first && list[i]->CanGrow())});
    int total = 0;
    // In list order; a control that stretched with an earlier one has grown with it.
    for (GrowItem& item : items) {
        if (!item.Pending)
            continue;
        item.Pending = false;
        TKTPrintControl* pc = item.Control;
        int delta = NeedOf(item, Report) - pc->Height;
        if (delta == 0)
            continue;
        const int top = pc->Top, bottom = pc->GetBottom();
        // The controls that stretch with pc need their own heights too.
        for (GrowItem& other : items) {
            if (&other == &item || !Stretches(other.Control, top, bottom))
                continue;
            const int need = NeedOf(other, Report);
            if (delta + other.Control->Height < need)
                delta = need - other.Control->Height;
        }
        if (delta == 0)
            continue;
        pc->Changed();
        pc->Height += delta;
        for (GrowItem& other : items) {
            TKTPrintControl* o = other.Control;
            if (o == pc)
                continue;
            if (Stretches(o, top, bottom)) {
                o->Changed();
                o->Height += delta;
                other.Pending = false;
            } else if (o->Top > top && o->GetBottom() > bottom) {
                o->Changed();
                o->Top += delta;
            }
        }
        total += delta;
    }
    return total;
}

void TQVBand::NextColumnOrPage(bool newPageInLastColumn) {
    TQVPaper* paper = Paper();
    if (paper->LastColumn()) {
        if (newPageInLastColumn)
            NewPage();
        else
            paper->MarkFull();
    } else if (Across()) {
        paper->NextColumn();
    } else {
        paper->NextColumnTop();
    }
}

bool TQVBand::PlaceOnPages(TQVPrintList& list) {
    if (list.Count() == 0)
        return true;
    const int height = Model->GetHeight();
    // How the last column began. A column that begins as the one before it did (same page,
    // same top and band offset, nothing placed since) ends as it did, placing nothing, and so
    // does every column after it but the last: the band goes straight to the last one.
    struct {
        TQVPaper* Paper = nullptr;
        int Column = 0, Top = 0, OriginY = 0, Count = 0;
    } last;
    while (list.Count() > 0) {
        TQVPaper* paper = Paper();
        if (paper == last.Paper && paper->Cur.Column == last.Column + 1 && paper->Cur.Top == last.Top &&
            paper->Origin.Y == last.OriginY && list.Count() == last.Count && !paper->LastColumn())
            paper->SkipToLastColumn();
        last = {paper, paper->Cur.Column, paper->Cur.Top, paper->Origin.Y, list.Count()};
        const int remaining = ClampToInt(int64_t(paper->Printable.Bottom) - paper->Cur.Top);
        TRect window(0, 0, paper->Printable.Width(), remaining);
        window.Top -= paper->Origin.Y;
        window.Bottom = ClampToInt(int64_t(window.Bottom) - paper->Origin.Y);
        if (height <= window.Bottom) {
            // The rest of the band fits: the final part.
            DrawBackground(window);
            while (list.Count() > 0) {
                TKTPrintControl* pc = list.First();
                list.Remove(pc);
                paper->Place(pc);
            }
            paper->Advance(ClampToInt(int64_t(height) + paper->Origin.Y));
            return true;
        }
        AdjustCut(list, window);
        const bool remain = PlaceAboveCut(list, window);
        NextColumnOrPage(remain);
        if (remain)
            Paper()->Origin.Y = -window.Bottom;
    }
    return true;
}

void TQVBand::AdjustCut(TQVPrintList& list, TRect& window) {
    int i = 0;
    while (window.Bottom > 0 && i < list.Count()) {
        TKTPrintControl* pc = list[i];
        if (pc->Top < window.Bottom && window.Bottom < pc->GetBottom()) {
            window.Bottom = pc->Top;
            i = 0;
        } else {
            ++i;
        }
    }
}

bool TQVBand::PlaceAboveCut(TQVPrintList& list, TRect& window) {
    TQVPaper* paper = Paper();
    int result = PlaceEndingAbove(list, window);
    if (result == 2 && paper->LastColumn()) {
        // A fresh page that takes nothing while the cut cannot move on: another page would be
        // this page again, so what is left of the band goes here whole.
        auto stuck = [&] { return paper->Fresh() && window.Bottom <= window.Top; };
        TRect ext;
        ControlsExtent(list, ext);
        if (ext.Height() > paper->Printable.Height()) {
            // The run of overlapping controls never fits on one page: placed whole.
            window.Bottom = ClampToInt(int64_t(paper->Printable.Bottom) - paper->Cur.Top - paper->Origin.Y);
            BeforeOverflow(list, window);
            result = PlaceStartingAbove(list, window);
            if (result == 2 && !stuck())
                NVManageAssert("Result != 2", kSource, 291);
        }
        if (result == 2 && stuck()) {
            window.Bottom = INT_MAX;
            BeforeOverflow(list, window);
            result = PlaceStartingAbove(list, window);
        }
    }
    if (result != 2)
        DrawBackground(window);
    return list.Count() > 0;
}

int TQVBand::PlaceEndingAbove(TQVPrintList& list, TRect window) {
    const int before = list.Count();
    for (int i = 0; i < list.Count();) {
        TKTPrintControl* pc = list[i];
        if (pc->GetBottom() <= window.Bottom) {
            list.Remove(pc);
            Paper()->Place(pc);
        } else {
            ++i;
        }
    }
    return list.Count() == 0 ? 0 : list.Count() < before ? 1 : 2;
}

int TQVBand::PlaceStartingAbove(TQVPrintList& list, TRect window) {
    const int before = list.Count();
    for (int i = 0; i < list.Count();) {
        TKTPrintControl* pc = list[i];
        if (pc->Top <= window.Bottom) {
            list.Remove(pc);
            Paper()->Place(pc);
        } else {
            ++i;
        }
    }
    return list.Count() == 0 ? 0 : list.Count() < before ? 1 : 2;
}

void TQVBand::ControlsExtent(TQVPrintList& list, TRect& ext) {
    if (list.Count() == 0) {
        ext = TRect();
        return;
    }
    ext = list.First()->GetBounds();
    for (int i = 1; i < list.Count(); ++i) {
        if (list[i]->Top < ext.Top) {
            ext.Top = list[i]->Top;
            ext.Bottom = list[i]->GetBottom();
        }
    }
    // The whole chain of overlapping controls that begins at the topmost one, however its
    // members are ordered in the list.
    for (bool widened = true; widened;) {
        widened = false;
        for (int i = 0; i < list.Count(); ++i) {
            TKTPrintControl* pc = list[i];
            if (pc->Top < ext.Bottom && pc->GetBottom() > ext.Bottom) {
                ext.Bottom = pc->GetBottom();
                widened = true;
            }
        }
    }
}

void TQVBand::DrawBackground(TRect window) {
    const TColor color = Model->GetBackColor();
    if (IsWhite(color))
        return;
    TRect rect(0, 0, Model->GetWidth(), Model->GetHeight());
    if (!(window == TRect(-1, -1, -1, -1))) {
        TRect clipped;
        if (!RectIntersection(clipped, rect, window))
            return;
        rect = clipped;
    }
    auto* band = new TKTPrintBandRectangle(color);
    band->SetBounds(rect);
    Paper()->InsertAt(0, band);
}

// ---------------------------------------------------------------------------------------------
// Kinds

TQVReportHeader::TQVReportHeader(TQVReport* report) : TQVBand(report) {
    Model = std::make_unique<TKTReportHeader>(report->Model.get());
}

void TQVReportHeader::NewPage() {
    Report->PageBreak(!(Report->Model->GetPageHeaderType() & 1), !(Report->Model->GetPageFooterType() & 1),
                      false);
}

bool TQVReportHeader::Print() {
    if (!IsPrintable())
        return true;
    if (Paper())
        NVError("在创建报表头时已经存在图纸，是不可能发生的!", "QVReportHeader", 37);
    NewPage();
    PrintAtFirstRow();
    StartColumnsBelow();
    BreakAfter(static_cast<TKTReportHeader*>(Model.get())->GetForceNewPage() & 2);
    return true;
}

void TQVReportHeader::StartColumnsBelow() {
    TQVPaper* paper = Paper();
    if (!paper) {
        NVManageAssert("pPaper", "QVReportHeader", 78);
        return;
    }
    paper->Printable.Top = paper->Cur.Top;
    paper->SetFlags(pfColumnEmpty | pfRowEmpty);
}

TQVReportFooter::TQVReportFooter(TQVReport* report) : TQVBand(report) {
    Model = std::make_unique<TKTReportFooter>(report->Model.get());
}

void TQVReportFooter::NewPage() {
    Report->PageBreak(!(Report->Model->GetPageHeaderType() & 2), !(Report->Model->GetPageFooterType() & 2),
                      false);
}

void TQVReportFooter::EndColumns() {
    TQVPaper* paper = Paper();
    if (!paper || Cols() <= 1 || paper->Cur.Column == 0)
        return;
    if (Across())
        paper->NextRow();
    else
        BreakAfter(true);
}

bool TQVReportFooter::Print() {
    if (!IsPrintable())
        return true;
    auto* model = static_cast<TKTReportFooter*>(Model.get());
    EndColumns();
    // A footer whose page must lack the page header or footer starts a page of its own.
    const bool own = (Report->Model->GetPageHeaderType() & 2) || (Report->Model->GetPageFooterType() & 2);
    BreakBefore(own || (model->GetForceNewPage() & 1), model->GetKeepTogether());
    PrintAtFirstRow();
    BreakAfter(model->GetForceNewPage() & 2);
    return true;
}

namespace {

// Page header and footer: copied into the margin at offset, without growth or cut.
bool PrintInMargin(TQVBand* band, TPoint offset, const char* source, const char* noPage) {
    if (!band->IsPrintable())
        return true;
    TQVPaper* paper = band->Report->CurrentPaper;
    if (!paper) {
        NVError(noPage, source, 40);
        return false;
    }
    band->NewBandData();
    const TColor color = band->Model->GetBackColor();
    if (!IsWhite(color)) {
        auto* background = new TKTPrintBandRectangle(color);
        background->SetBounds(TRect(0, 0, band->Model->GetWidth(), band->Model->GetHeight()));
        background->MoveBy(offset.X, offset.Y);
        paper->AddInMargin(background);
    }
    for (TQVControl* control : band->OwnControls()) {
        TKTPrintControl* pc = control->CreatePrintControl();
        pc->MoveBy(offset.X, offset.Y);
        paper->AddInMargin(pc);
    }
    return true;
}

void NoNewPage(const char* message, const char* source) {
    NVError(message, source, 84);
}

} // namespace

TQVPageHeader::TQVPageHeader(TQVReport* report) : TQVBand(report) {
    Model = std::make_unique<TKTPageHeader>(report->Model.get());
}

bool TQVPageHeader::Print() {
    TQVPaper* paper = Paper();
    const TPoint offset =
        paper ? TPoint(paper->Printable.Left, paper->Printable.Top - Model->GetHeight()) : TPoint();
    return PrintInMargin(this, offset, "QVPageHeader", "出现系统错误，当前页为空不能生成页眉");
}

void TQVPageHeader::NewPage() {
    NoNewPage("出现系统错误，页眉不可能出现在新页上", "QVPageHeader");
}

void TQVPageHeader::DrawBackground(TRect) {}

TQVPageFooter::TQVPageFooter(TQVReport* report) : TQVBand(report) {
    Model = std::make_unique<TKTPageFooter>(report->Model.get());
}

bool TQVPageFooter::Print() {
    TQVPaper* paper = Paper();
    const TPoint offset = paper ? TPoint(paper->Printable.Left, paper->Printable.Bottom) : TPoint();
    return PrintInMargin(this, offset, "QVPageFooter", "出现系统错误，当前页为空不能生成页脚");
}

void TQVPageFooter::NewPage() {
    NoNewPage("出现系统错误，页脚不可能出现在新页上", "QVPageFooter");
}

void TQVPageFooter::DrawBackground(TRect) {}

TQVDetail::TQVDetail(TQVReport* report) : TQVBand(report) {
    Model = std::make_unique<TKTDetail>(report->Model.get());
}

void TQVDetail::NewPage() {
    Report->PageBreak(true, true, true);
}

TQVGroup* TQVDetail::GetGroup() {
    return Report->Groups.Count() > 0 ? Report->Groups.Last() : nullptr;
}

TQVSectionFlags TQVDetail::SectionFlags() {
    auto* m = static_cast<TKTDetail*>(Model.get());
    return {m->GetForceNewPage(), m->GetNewRowOrCol(), m->GetKeepTogether()};
}

bool TQVDetail::Print() {
    if (!IsPrintable())
        return true;
    TQVRecordSet* rs = RecordSet();
    const TQVSectionFlags flags = SectionFlags();
    rs->SetCursor(rs->FirstRow());
    while (rs->RecordCount() > 0 && rs->Cursor() >= 0 && rs->Cursor() <= rs->LastRow()) {
        BreakBefore(flags.ForceNewPage & 1, flags.KeepTogether);
        NewRowOrColBefore((flags.NewRowOrCol & 1) && !(flags.ForceNewPage & 1));
        if (!TQVBand::Print())
            return false;
        BreakAfter(flags.ForceNewPage & 2);
        NewRowOrColAfter((flags.NewRowOrCol & 2) && !(flags.ForceNewPage & 2));
        if (!Report->FireFormating())
            return false;
        rs->Next();
    }
    return true;
}

bool TQVDetail::FillBlankRows() {
    auto* model = static_cast<TKTDetail*>(Model.get());
    // Filler rows copy the detail band's controls: an invisible or empty detail band has none to
    // show, and a band of no height would never fill the page.
    if (!model->GetFillBlankRows() || Cols() > 1 || !IsPrintable() || model->GetHeight() <= 0)
        return true;
    for (int i = 0; i < Report->Bands.Count(); ++i) {
        TQVBand* band = Report->Bands[i];
        if ((band->IsClass("TQVDetailFooter") || band->IsClass("TQVGroupFooter")) &&
            band->ControlCount() > 0 && band->Model->GetVisible() && band->Model->GetHeight() != 0)
            return true;
    }
    struct Filling {
        TKTReport* model;
        ~Filling() { model->State.Exclude(rsFillingBlankRows); }
    } filling{Report->Model.get()};
    Report->Model->State.Include(rsFillingBlankRows);
    const int height = model->GetHeight();
    int rows = 0;
    while (Paper() && Paper()->Fits(TPoint(0, height))) {
        if (++rows > Report->FillerRowLimit)
            throw std::runtime_error("一页中的空白填充行超过了" + std::to_string(Report->FillerRowLimit) +
                                     "行的上限，停止生成");
        NewBandData();
        CurrentBandData->Row = _KTBandData::FillerRow;
        DrawBackground(TRect(-1, -1, -1, -1));
        for (TQVControl* control : FControls)
            Paper()->Place(control->CreatePrintControl());
        Paper()->Advance(height);
    }
    BreakAfter(true);
    return true;
}

TQVDetailHeader::TQVDetailHeader(TQVReport* report) : TQVBand(report) {
    Model = std::make_unique<TKTDetailHeader>(report->Model.get());
}

TQVSectionFlags TQVDetailHeader::SectionFlags() {
    auto* m = static_cast<TKTDetailHeader*>(Model.get());
    return {m->GetForceNewPage(), m->GetNewRowOrCol(), m->GetKeepTogether()};
}

bool TQVDetailHeader::RepeatSection() const {
    return static_cast<TKTDetailHeader*>(Model.get())->GetRepeatSection();
}

TQVDetailFooter::TQVDetailFooter(TQVReport* report) : TQVBand(report) {
    Model = std::make_unique<TKTDetailFooter>(report->Model.get());
}

TQVSectionFlags TQVDetailFooter::SectionFlags() {
    auto* m = static_cast<TKTDetailFooter*>(Model.get());
    return {m->GetForceNewPage(), m->GetNewRowOrCol(), m->GetKeepTogether()};
}

std::string TQVGroupHeader::Title() const {
    return QVGroupBandTitle(Group && Group->Model ? Group->Model->Field : std::string(), true);
}

std::string TQVGroupFooter::Title() const {
    return QVGroupBandTitle(Group && Group->Model ? Group->Model->Field : std::string(), false);
}

TQVGroupHeader::TQVGroupHeader(TQVReport* report, TQVGroup* group) : TQVBand(report), Group(group) {
    Model = std::make_unique<TKTGroupHeader>(report->Model.get());
}

void TQVGroupHeader::NewPage() {
    Report->PageBreak(true, true, true);
}

TQVSectionFlags TQVGroupHeader::SectionFlags() {
    auto* m = static_cast<TKTGroupHeader*>(Model.get());
    return {m->GetForceNewPage(), m->GetNewRowOrCol(), m->GetKeepTogether()};
}

TQVGroupFooter::TQVGroupFooter(TQVReport* report, TQVGroup* group) : TQVBand(report), Group(group) {
    Model = std::make_unique<TKTGroupFooter>(report->Model.get());
}

void TQVGroupFooter::NewPage() {
    Report->PageBreak(true, true, true);
}

TQVSectionFlags TQVGroupFooter::SectionFlags() {
    auto* m = static_cast<TKTGroupFooter*>(Model.get());
    return {m->GetForceNewPage(), m->GetNewRowOrCol(), m->GetKeepTogether()};
}
