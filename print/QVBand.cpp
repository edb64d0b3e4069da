#include "print/QVBand.h"

#include <algorithm>
#include <climits>
#include <cmath>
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
#include "platform/RunBudget.h"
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
                // Owned by the band's list before anything else is made for it.
                std::unique_ptr<TQVControl> control(QVCreateControl(kind, this));
                FControls.push_back(control.get());
                ++made;
                return control.release()->Model.get();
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

// The controls of a band instance being grown, kept in blocks of neighbours by top. A block
// whose controls all lie above a growing control's bottom, or all below it, or all span it, is
// treated as one: it is skipped, or a shift is added to the whole block. Only blocks that
// straddle the growing control are walked control by control, so a band whose fields each push
// down the ones below looks at the blocks and into a few of them per field, not at every control.
class TQVGrowRoom {
public:
    // Starts the growth of an instance. Blocks are of about the square root of the controls: a
    // growth looks at every block and into a few, so a band of n controls each pushing down the
    // others costs about n times the root of n, where the plain walk cost n times n. The room is
    // kept from one instance to the next.
    void Start(const std::vector<int>& top, const std::vector<int>& bottom,
               const std::vector<uint8_t>& pending) {
        FN = top.size();
        FSize = std::max<size_t>(64, size_t(std::sqrt(double(FN))));
        FAt.resize(FN);
        FIndex.resize(FN);
        FTop.resize(FN);
        FBottom.resize(FN);
        FPending.resize(FN);
        FChanged.assign(FN, 0);
        Needs.assign(FN, INT_MIN);
        for (size_t i = 0; i < FN; ++i)
            FIndex[i] = i;
        std::stable_sort(FIndex.begin(), FIndex.end(), [&](size_t a, size_t b) { return top[a] < top[b]; });
        for (size_t k = 0; k < FN; ++k) {
            const size_t i = FIndex[k];
            FAt[i] = k;
            FTop[k] = top[i];
            FBottom[k] = bottom[i];
            FPending[k] = pending[i];
        }
        FBlocks.assign((FN + FSize - 1) / FSize, Block());
        for (size_t b = 0; b < FBlocks.size(); ++b)
            Bound(b);
    }

    // The needed heights measured (INT_MIN: not yet), and the bounds of Grow's list.
    std::vector<int> Needs, ListTop, ListBottom;
    std::vector<uint8_t> Pending, Grows, Changed;

    int Top(size_t i) const { return FTop[FAt[i]] + FBlocks[FAt[i] / FSize].AddTop; }
    int Bottom(size_t i) const { return FBottom[FAt[i]] + FBlocks[FAt[i] / FSize].AddBottom; }
    // Whether control i is still to grow on its own; takes it off.
    bool TakePending(size_t i) {
        const size_t k = FAt[i];
        const bool pending = FPending[k] && !FBlocks[k / FSize].NoneLeft;
        FPending[k] = 0;
        return pending;
    }

    // Calls f(i, height) for every control that stretches with a control from pcTop to pcBottom:
    // it spans that height, or starts lower and ends where it ends. The controls looked at.
    template <class F> size_t ForEachStretching(int pcTop, int pcBottom, F&& f) {
        size_t looked = FBlocks.size();
        for (size_t b = 0; b < FBlocks.size(); ++b) {
            const Block& block = FBlocks[b];
            if (block.MaxBottom + block.AddBottom < pcBottom ||
                (block.MinTop + block.AddTop > pcTop && block.MinBottom + block.AddBottom > pcBottom))
                continue;
            const size_t end = std::min(FN, (b + 1) * FSize);
            looked += end - b * FSize;
            for (size_t k = b * FSize; k < end; ++k) {
                const int t = FTop[k] + block.AddTop, bottom = FBottom[k] + block.AddBottom;
                if ((t <= pcTop && bottom >= pcBottom) || (t > pcTop && bottom == pcBottom))
                    f(FIndex[k], bottom - t);
            }
        }
        return looked;
    }

    // The growth of a control from pcTop to pcBottom by delta: the controls that stretch with it
    // (it among them) grow by as much and are not grown again on their own; those below it (lower
    // top and lower bottom) move down by as much. The controls looked at.
    size_t Apply(int pcTop, int pcBottom, int delta) {
        size_t looked = FBlocks.size();
        for (size_t b = 0; b < FBlocks.size(); ++b) {
            Block& block = FBlocks[b];
            const int minTop = block.MinTop + block.AddTop, maxTop = block.MaxTop + block.AddTop;
            const int minBottom = block.MinBottom + block.AddBottom,
                      maxBottom = block.MaxBottom + block.AddBottom;
            if (maxBottom < pcBottom)
                continue; // all end above: none changes
            if (minTop > pcTop && minBottom > pcBottom) {
                block.AddTop += delta; // all below
                block.AddBottom += delta;
                block.Changed = true;
                continue;
            }
            if (maxTop <= pcTop && minBottom >= pcBottom) {
                block.AddBottom += delta; // all span it
                block.NoneLeft = true;
                block.Changed = true;
                continue;
            }
            Flush(b);
            const size_t end = std::min(FN, (b + 1) * FSize);
            looked += end - b * FSize;
            for (size_t k = b * FSize; k < end; ++k) {
                const int t = FTop[k], bottom = FBottom[k];
                const bool stretches = (t <= pcTop && bottom >= pcBottom) | (t > pcTop && bottom == pcBottom);
                const bool below = !stretches & (t > pcTop) & (bottom > pcBottom);
                FBottom[k] = bottom + ((stretches | below) ? delta : 0);
                FTop[k] = t + (below ? delta : 0);
                FPending[k] &= uint8_t(!stretches);
                FChanged[k] |= uint8_t(stretches | below);
            }
            Bound(b);
        }
        return looked;
    }

    // The bounds back in list order, and which controls changed.
    void Write(std::vector<int>& top, std::vector<int>& bottom, std::vector<uint8_t>& changed) {
        changed.assign(FN, 0);
        for (size_t b = 0; b < FBlocks.size(); ++b)
            Flush(b);
        for (size_t k = 0; k < FN; ++k) {
            const size_t i = FIndex[k];
            top[i] = FTop[k];
            bottom[i] = FBottom[k];
            changed[i] = FChanged[k];
        }
    }

private:
    struct Block {
        int AddTop = 0, AddBottom = 0; // shifts of every control of the block not yet made
        bool NoneLeft = false;         // no control of the block is still to grow on its own
        bool Changed = false;          // every control of the block changed
        int MinTop = 0, MaxTop = 0, MinBottom = 0, MaxBottom = 0; // without the shifts
    };

    void Flush(size_t b) {
        Block& block = FBlocks[b];
        if (!block.AddTop && !block.AddBottom && !block.NoneLeft && !block.Changed)
            return;
        const size_t end = std::min(FN, (b + 1) * FSize);
        for (size_t k = b * FSize; k < end; ++k) {
            FTop[k] += block.AddTop;
            FBottom[k] += block.AddBottom;
            if (block.NoneLeft)
                FPending[k] = 0;
            if (block.Changed)
                FChanged[k] = 1;
        }
        block.AddTop = block.AddBottom = 0;
        block.NoneLeft = block.Changed = false;
        Bound(b);
    }
    void Bound(size_t b) {
        Block& block = FBlocks[b];
        const size_t end = std::min(FN, (b + 1) * FSize);
        block.MinTop = block.MinBottom = INT_MAX;
        block.MaxTop = block.MaxBottom = INT_MIN;
        for (size_t k = b * FSize; k < end; ++k) {
            block.MinTop = std::min(block.MinTop, FTop[k]);
            block.MaxTop = std::max(block.MaxTop, FTop[k]);
            block.MinBottom = std::min(block.MinBottom, FBottom[k]);
            block.MaxBottom = std::max(block.MaxBottom, FBottom[k]);
        }
    }

    size_t FN;
    size_t FSize;               // controls a block
    std::vector<size_t> FAt;    // list index -> place
    std::vector<size_t> FIndex; // place -> list index
    std::vector<int> FTop, FBottom;
    std::vector<uint8_t> FPending, FChanged;
    std::vector<Block> FBlocks;
};

int GrowBounds(std::vector<int>& top, std::vector<int>& bottom, const std::vector<uint8_t>& grows,
               const std::function<int(size_t)>& need, const std::function<void(size_t)>& pass,
               std::vector<uint8_t>& changed, TQVGrowRoom* room) {
    const size_t n = top.size();
    size_t first = 0;
    while (first < n && !grows[first])
        ++first;
    changed.assign(n, 0);
    if (first == n)
        return 0;
    std::unique_ptr<TQVGrowRoom> own;
    if (!room)
        room = (own = std::make_unique<TQVGrowRoom>()).get();
    TQVGrowRoom& blocks = *room;
    blocks.Pending.assign(n, 0);
    for (size_t i = first; i < n; ++i)
        blocks.Pending[i] = grows[i];
    blocks.Start(top, bottom, blocks.Pending);
    std::vector<int>& needs = blocks.Needs;
    auto needOf = [&](size_t i) {
        if (needs[i] == INT_MIN)
            needs[i] = need(i);
        return needs[i];
    };
    int total = 0;
    // In list order; a control that stretched with an earlier one has grown with it.
    for (size_t i = first; i < n; ++i) {
        if (!blocks.TakePending(i))
            continue;
        const int pcTop = blocks.Top(i), pcBottom = blocks.Bottom(i);
        int delta = needOf(i) - (pcBottom - pcTop);
        if (delta == 0)
            continue;
        // The controls that stretch with it need their own heights too.
        pass(blocks.ForEachStretching(pcTop, pcBottom, [&](size_t j, int height) {
            const int own = needOf(j);
            if (delta + height < own)
                delta = own - height;
        }));
        if (delta == 0)
            continue;
        pass(blocks.Apply(pcTop, pcBottom, delta));
        total += delta;
    }
    blocks.Write(top, bottom, changed);
    return total;
}

int TQVBand::Grow(TQVPrintList& list) {
    // Most instances have nothing to grow: they ask each control once and take no room.
    int first = 0;
    while (first < list.Count() && !list[first]->CanGrow())
        ++first;
    if (first == list.Count())
        return 0;
    const size_t n = static_cast<size_t>(list.Count());
    if (!FGrowRoom)
        FGrowRoom = std::make_unique<TQVGrowRoom>();
    TQVGrowRoom& room = *FGrowRoom;
    std::vector<int>&top = room.ListTop, &bottom = room.ListBottom;
    top.resize(n);
    bottom.resize(n);
    room.Grows.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        TKTPrintControl* pc = list[int(i)];
        top[i] = pc->Top;
        bottom[i] = pc->GetBottom();
        room.Grows[i] = int(i) >= first && pc->CanGrow();
    }
    RunBudget& budget = Report->Model->Budget;
    const int total = GrowBounds(
        top, bottom, room.Grows,
        [&](size_t i) {
            ++Report->GrowthMeasures;
            return list[int(i)]->NeededHeight();
        },
        [&](size_t controls) { budget.SpendOrStop(1 + int64_t(controls) / QVLimits::GrowControlsPerStep); },
        room.Changed, &room);
    // The new bounds, and one new stamp for each control that changed.
    for (size_t i = 0; i < n; ++i) {
        if (!room.Changed[i])
            continue;
        TKTPrintControl* pc = list[int(i)];
        pc->Changed();
        pc->Top = top[i];
        pc->Height = bottom[i] - top[i];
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
            PlaceWhere(list, [](const TKTPrintControl*) { return true; });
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

template <class F> void TQVBand::PlaceWhere(TQVPrintList& list, F&& take) {
    // One pass that keeps the rest in order: taking each control out of the list on its own
    // moved all after it, for every control of a band of tens of thousands.
    std::vector<TKTPrintControl*> rest;
    int i = 0;
    auto keepRest = [&] {
        list.Clear();
        for (TKTPrintControl* pc : rest)
            list.Add(pc);
    };
    try {
        for (; i < list.Count(); ++i) {
            TKTPrintControl* pc = list[i];
            if (take(pc))
                Paper()->Place(pc);
            else
                rest.push_back(pc);
        }
    } catch (...) {
        // The control refused is freed; the ones not reached stay unplaced.
        for (++i; i < list.Count(); ++i)
            rest.push_back(list[i]);
        keepRest();
        throw;
    }
    keepRest();
}

int TQVBand::PlaceEndingAbove(TQVPrintList& list, TRect window) {
    const int before = list.Count();
    PlaceWhere(list, [&](const TKTPrintControl* pc) { return pc->GetBottom() <= window.Bottom; });
    return list.Count() == 0 ? 0 : list.Count() < before ? 1 : 2;
}

int TQVBand::PlaceStartingAbove(TQVPrintList& list, TRect window) {
    const int before = list.Count();
    PlaceWhere(list, [&](const TKTPrintControl* pc) { return pc->Top <= window.Bottom; });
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
