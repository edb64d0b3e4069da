#include "print/QVGroup.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <memory>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "expr/QVExpManager.h"
#include "expr/QVExpresstion.h"
#include "expr/QVFunctions.h"
#include "expr/functions/QVFuncDate.h"
#include "model/KTBand.h"
#include "model/KTGroup.h"
#include "model/KTReport.h"
#include "model/QVRecordSet.h"
#include "model/QVReportText.h"
#include "platform/DateTime.h"
#include "platform/ErrorChannel.h"
#include "platform/LegacyText.h"
#include "print/PrintBytes.h"
#include "print/QVBand.h"
#include "print/QVPaper.h"
#include "print/QVReport.h"
#include "utility/NVMsgFields.h"

namespace {

const char* const kSource = "QVGroup";

// A run's height sum, kept inside the int range.
int Clamped(int64_t v) {
    return ClampToInt(v);
}

} // namespace

int64_t QVGroupDateCount(int groupType, TDateTime value) {
    const double start = 2.0; // 1 January 1900, 00:00
    const bool before = value.Val <= start;
    const DateParts p = DecodeDateTime(value);
    const bool onYearStart =
        p.month == 1 && p.day == 1 && p.hour == 0 && p.minute == 0 && p.second == 0 && p.msec == 0;
    const bool onMonthStart = p.day == 1 && p.hour == 0 && p.minute == 0 && p.second == 0 && p.msec == 0;
    const int64_t ms = std::llround(std::fabs(QVDateRules::ToElapsed(value) - start) * 86400000.0);
    int64_t count = 0;
    switch (groupType) {
    case 2: // years
        count = before ? (1900 - p.year) - (onYearStart ? 0 : 1) : p.year - 1900;
        break;
    case 3: // quarters
    case 4: // months
        count = before ? (1900 - int64_t(p.year)) * 12 + (1 - p.month) - (onMonthStart ? 0 : 1)
                       : (int64_t(p.year) - 1900) * 12 + (p.month - 1);
        if (groupType == 3)
            count /= 3;
        break;
    case 5:
        count = ms / (7 * 86400000LL);
        break;
    case 6:
        count = ms / 86400000LL;
        break;
    case 7:
        count = ms / 3600000LL;
        break;
    default:
        count = ms / 60000LL;
        break;
    }
    return before ? -count : count;
}

TQVGroup::TQVGroup(TQVReport* report)
    : Report(report), Model(std::make_unique<TKTGroup>(report->Model.get())) {}

TQVGroup::~TQVGroup() {
    Model.reset();
    for (TQVBand* band : {static_cast<TQVBand*>(Header), static_cast<TQVBand*>(Footer)}) {
        if (!band)
            continue;
        band->ClearControls();
        Report->Bands.Remove(band);
        delete band;
    }
    GroupDataList.FreeAll();
}

TQVRecordSet* TQVGroup::RecordSet() const {
    return Report->Model->RecordSet.get();
}

TQVGroup* TQVGroup::NextGroup() const {
    return Level + 1 < Report->Groups.Count() ? Report->Groups[Level + 1] : nullptr;
}

bool TQVGroup::Load(TNVMsgFields* fields) {
    if (!Model->Load(fields))
        return false;
    if (TNVMsgField* f = fields->FindByFieldName(QVReportKey::GroupHeader)) {
        Header = new TQVGroupHeader(Report, this);
        Report->Bands.Add(Header);
        if (f->GetHasChildField())
            Header->Load(f->GetChildFields());
    }
    if (TNVMsgField* f = fields->FindByFieldName(QVReportKey::GroupFooter)) {
        Footer = new TQVGroupFooter(Report, this);
        Report->Bands.Add(Footer);
        if (f->GetHasChildField())
            Footer->Load(f->GetChildFields());
    }
    return true;
}

bool TQVGroup::NewGroupData() {
    // Every run of every level is work of the run, kept record or not.
    Report->Model->Budget.SpendOrStop(1);
    TQVRecordSet* rs = RecordSet();
    FCurrent = {FRunCount++, rs->FirstRow(), rs->LastRow()};
    FCurrentNumber = 0;
    return true;
}

uint32_t TQVGroup::CurrentGroupNumber() {
    if (FRunCount == 0)
        return 0;
    if (FCurrentNumber == 0) {
        Report->KeepRunBytes(QVGroupDataBytes);
        auto record = std::make_unique<_KTGroupData>(FCurrent);
        GroupDataList.Add(record.get());
        record.release();
        FCurrentNumber = uint32_t(GroupDataList.Count());
    }
    return FCurrentNumber;
}

bool TQVGroup::KeepTogetherBreak() {
    TQVPaper* paper = Report->CurrentPaper;
    const uint8_t keepTogether = Model->KeepTogether;
    if (!paper || (keepTogether != 1 && keepTogether != 2))
        return false;
    const int height = keepTogether == 1 ? GetWholeHeight() : GetFirstDetailHeight();
    if (Report->GroupHeights) {
        TQVRecordSet* rs = RecordSet();
        Report->GroupHeights->Take(Level, rs->FirstRow(), rs->LastRow());
    }
    return !paper->Fits(TPoint(0, height));
}

bool TQVGroup::PrintGroup() {
    // One frame per level being printed: the level's window, and the last row of the run
    // whose inner part is being printed (-2: between runs).
    struct Frame {
        TQVGroup* Group;
        int First, Last;
        int RunEnd = -2;
        bool Plain; // neither header nor footer: one run over the whole window, only sorted
    };
    TQVRecordSet* rs = RecordSet();
    TQVRecordSet_KeepFirstAndLastRow keepOuter(rs);
    std::vector<Frame> stack;
    auto enter = [&](TQVGroup* group) {
        group->OrderOnEntry();
        stack.push_back({group, rs->FirstRow(), rs->LastRow(), -2, group->Plain()});
        rs->SetCursor(rs->FirstRow());
    };
    // Into the part inside the current run: the next level, or the detail rows.
    auto inner = [&](TQVGroup* group) -> bool {
        if (TQVGroup* next = group->NextGroup()) {
            enter(next);
            return true;
        }
        if (Report->Detail && Report->Detail->IsPrintable())
            return Report->Detail->Print();
        return true;
    };
    try {
        enter(this);
        while (!stack.empty()) {
            Frame& f = stack.back();
            TQVGroup* group = f.Group;
            if (f.Plain) {
                if (f.RunEnd == -2) {
                    f.RunEnd = f.Last;
                    if (!group->NewGroupData() || !inner(group))
                        return false;
                } else {
                    stack.pop_back();
                }
                continue;
            }
            if (f.RunEnd != -2) {
                // The run's inner part is done: its footer, then the window back and on.
                if (group->Footer && group->Footer->IsPrintable() && !group->Footer->Print())
                    return false;
                rs->SetFirstRow(f.First);
                rs->SetLastRow(f.Last);
                rs->SetCursor(f.RunEnd + 1);
                f.RunEnd = -2;
            }
            if (rs->Cursor() < 0 || rs->Cursor() > rs->LastRow()) {
                stack.pop_back();
                continue;
            }
            const int start = group->GroupStart();
            const int end = group->GroupEnd();
            rs->SetFirstRow(start);
            rs->SetLastRow(end);
            f.RunEnd = end;
            group->NewGroupData();
            if (group->KeepTogetherBreak())
                group->GroupNewPage();
            if (group->Header && group->Header->IsPrintable() && !group->Header->Print())
                return false;
            if (!inner(group))
                return false;
        }
        return true;
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, 176);
        return false;
    }
}

void TQVGroup::GroupNewPage() {
    Report->PageBreak(true, true, true);
}

int TQVGroup::RunEnd() {
    return Plain() ? RecordSet()->LastRow() : GroupEnd();
}

void TQVGroup::OrderAhead(int first, int last) {
    TQVGroupHeights* heights = Report->GroupHeights.get();
    if (!heights || !heights->OrdersAhead() || heights->IsOrdered(Level, first, last))
        return;
    TQVRecordSet* rs = RecordSet();
    TQVRecordSet_KeepFirstAndLastRow keepWindow(rs);
    rs->SetFirstRow(first);
    rs->SetLastRow(last);
    SortRows();
    heights->SetOrdered(Level, first, last);
}

void TQVGroup::OrderOnEntry() {
    TQVRecordSet* rs = RecordSet();
    TQVGroupHeights* heights = Report->GroupHeights.get();
    if (!heights || !heights->TakeOrdered(Level, rs->FirstRow(), rs->LastRow()))
        SortRows();
}

int64_t TQVGroup::OwnHeight() const {
    return int64_t(Header ? Header->Model->GetHeight() : 0) + (Footer ? Footer->Model->GetHeight() : 0);
}

int TQVGroup::GetWholeHeight() {
    // The sum over the inner runs of each level, walked with a stack of frames (one per level
    // below this one) and each run's sum taken from the filed heights when it is there.
    struct Frame {
        TQVGroup* Group;
        int First, Last, Next; // the run, and where its next inner run starts
        int64_t Sum;
        int Errors; // the error count when the frame began
    };
    TQVRecordSet* rs = RecordSet();
    TQVRecordSet_KeepCurrentRow keepRow(rs);
    TQVRecordSet_KeepFirstAndLastRow keepWindow(rs);
    TQVGroupHeights* filed =
        Report->GroupHeights && Report->GroupHeights->Enabled() ? Report->GroupHeights.get() : nullptr;
    auto begin = [&](TQVGroup* group, int first, int last) -> Frame {
        Frame f{group, first, last, first, group->OwnHeight(), NVGetErrorCount()};
        if (TQVGroup* next = group->NextGroup())
            next->OrderAhead(first, last);
        else if (Report->Detail)
            f.Sum += int64_t(Report->Detail->Model->GetHeight()) * (int64_t(last) - first + 1);
        return f;
    };
    if (filed)
        if (TQVGroupHeights::Entry* e = filed->Find(Level, rs->FirstRow(), rs->LastRow()); e && e->Whole >= 0)
            return e->Whole;
    std::vector<Frame> stack{begin(this, rs->FirstRow(), rs->LastRow())};
    int result = 0;
    while (!stack.empty()) {
        Frame& f = stack.back();
        TQVGroup* next = f.Group->NextGroup();
        if (!next || f.Next < f.First || f.Next > f.Last) {
            const int height = Clamped(f.Sum);
            if (filed && NVGetErrorCount() == f.Errors && f.Group->Model->KeepTogether == 1 &&
                !f.Group->Plain())
                filed->Get(f.Group->Level, f.First, f.Last).Whole = height;
            stack.pop_back();
            if (stack.empty())
                result = height;
            else
                stack.back().Sum += height;
            continue;
        }
        rs->SetFirstRow(f.First);
        rs->SetLastRow(f.Last);
        rs->SetCursor(f.Next);
        const int start = next->GroupStart();
        const int end = next->RunEnd();
        Report->CountGroupHeightSteps(int64_t(end) - start + 1);
        f.Next = end + 1;
        if (filed)
            if (TQVGroupHeights::Entry* e = filed->Find(next->Level, start, end); e && e->Whole >= 0) {
                f.Sum += e->Whole;
                continue;
            }
        stack.push_back(begin(next, start, end));
    }
    return result;
}

int TQVGroup::GetFirstDetailHeight() {
    // Down the levels through the first run of each, then the sums back up; each level's
    // first run and its sum are filed for that level's own test.
    struct Step {
        TQVGroup* Group;
        int First, Last;
    };
    TQVRecordSet* rs = RecordSet();
    TQVRecordSet_KeepCurrentRow keepRow(rs);
    TQVRecordSet_KeepFirstAndLastRow keepWindow(rs);
    TQVGroupHeights* filed =
        Report->GroupHeights && Report->GroupHeights->Enabled() ? Report->GroupHeights.get() : nullptr;
    if (filed)
        if (TQVGroupHeights::Entry* e = filed->Find(Level, rs->FirstRow(), rs->LastRow());
            e && e->FirstDetail >= 0)
            return e->FirstDetail;
    const int errors = NVGetErrorCount();
    std::vector<Step> steps{{this, rs->FirstRow(), rs->LastRow()}};
    int64_t below = -1; // a filed sum met on the way down
    for (;;) {
        const Step& s = steps.back();
        if (steps.size() > 1 && filed)
            if (TQVGroupHeights::Entry* e = filed->Find(s.Group->Level, s.First, s.Last);
                e && e->FirstDetail >= 0) {
                below = e->FirstDetail;
                steps.pop_back();
                break;
            }
        TQVGroup* next = s.Group->NextGroup();
        if (!next)
            break;
        rs->SetFirstRow(s.First);
        rs->SetLastRow(s.Last);
        rs->SetCursor(s.First);
        // As the walk over the inner runs did: only a run inside the window counts.
        if (s.First < 0 || s.First > s.Last)
            break;
        next->OrderAhead(s.First, s.Last);
        const int start = next->GroupStart();
        const int end = next->RunEnd();
        Report->CountGroupHeightSteps(int64_t(end) - start + 1);
        steps.push_back({next, start, end});
    }
    const bool quiet = NVGetErrorCount() == errors;
    int64_t height = 0;
    for (size_t i = steps.size(); i-- > 0;) {
        const Step& s = steps[i];
        int64_t h = s.Group->Header ? s.Group->Header->Model->GetHeight() : 0;
        if (i + 1 < steps.size() || below >= 0)
            h += i + 1 < steps.size() ? height : below;
        else if (!s.Group->NextGroup() && Report->Detail)
            h += Report->Detail->Model->GetHeight();
        height = Clamped(h);
        if (filed && quiet && i > 0 && s.Group->Model->KeepTogether == 2 && !s.Group->Plain())
            filed->Get(s.Group->Level, s.First, s.Last).FirstDetail = int(height);
    }
    return int(height);
}

void TQVGroupHeights::Reset(bool keep, bool rowAlone) {
    FEntries.clear();
    FOrdered.clear();
    LastKey.Valid = false;
    FEnabled = keep && rowAlone;
    FOrdersAhead = rowAlone;
}

TQVGroupHeights::Entry* TQVGroupHeights::Find(int level, int first, int last) {
    auto found = FEntries.find(Key(level, first, last));
    return found == FEntries.end() ? nullptr : &found->second;
}

void TQVGroupHeights::Reordered(int first, int last) {
    if (FEntries.empty() || first > last)
        return;
    FEntries.erase(FEntries.lower_bound({first, INT_MIN, INT_MIN}),
                   FEntries.upper_bound({last, INT_MAX, INT_MAX}));
}

// ---------------------------------------------------------------------------------------------
// Sorting

void TQVGroup::SortRows() {
    try {
        std::unique_ptr<_QVGroupField> stop;
        int stopPos = -1;
        if (InGroupOrder(stop, stopPos))
            return;
        TQVGroupFieldList list;
        if (BuildKeys(list, stopPos, std::move(stop)))
            ApplyOrder(list);
        list.clear();
        FKeyBytes.Clear();
    } catch (const RunBudgetExceeded&) {
        FKeyBytes.Clear();
        throw; // stops the run, as the other budgets do
    } catch (const std::exception& e) {
        FKeyBytes.Clear();
        NVError(e.what(), kSource, 308);
    }
}

namespace {

// The stored row shown at a position of the row order.
int RowAt(const std::vector<int>& order, int pos) {
    return static_cast<size_t>(pos) < order.size() ? order[static_cast<size_t>(pos)] : pos;
}

// Keys that compare as a total order among themselves: numbers (dates and booleans among them),
// or texts; Null goes below both and Empty with either (0 or ""). Mixed, a text meets a number
// as a number, which need not agree with how texts order among themselves.
enum class KeyKind { Any, Number, Text, Other };

// Compares two keys by the platform's variant comparison. Two texts are compared where they
// are kept, not copied, and the bytes read count in the run's work: long keys that share a long
// beginning cost that much at every comparison of the sort.
int CompareKeys(const Variant& a, const Variant& b, RunBudget& budget) {
    const std::string* x = a.textData();
    const std::string* y = b.textData();
    if (!x || !y)
        return varCompare(a, b);
    const size_t common = std::min(x->size(), y->size());
    const size_t same =
        size_t(std::mismatch(x->begin(), x->begin() + long(common), y->begin()).first - x->begin());
    // Both texts read the same characters up to their last one-byte character in the equal
    // part; the comparison goes on from there.
    size_t from = same;
    while (from > 0 && static_cast<unsigned char>((*x)[from - 1]) >= 0x80)
        --from;
    if (!budget.SpendText(int64_t(same + (same - from)) + 1))
        budget.Check();
    return LegacyText::Compare(std::string_view(*x).substr(from), std::string_view(*y).substr(from));
}

// Whether a row's key continues the run whose first key is runKey.
bool SameGroupKey(const Variant& key, const Variant& runKey, RunBudget& budget) {
    try {
        return CompareKeys(key, runKey, budget) == 0;
    } catch (const RunBudgetExceeded&) {
        throw;
    } catch (const std::exception&) {
        return false; // keys that cannot be compared are no equal keys
    }
}

// The bytes a sort record keeps while the window is sorted: the record, its places in the
// sort's lists, and its key's text.
int64_t KeyRecordBytes(const _QVGroupField& record) {
    const std::string* text = record.Key.textData();
    return int64_t(sizeof(_QVGroupField) + 3 * sizeof(void*)) + (text ? QVTextHeapBytes(*text) : 0);
}

KeyKind KindOf(const Variant& key) {
    if (key.isNull() || key.isEmpty())
        return KeyKind::Any;
    if (key.isNumeric())
        return KeyKind::Number;
    if (key.isText())
        return KeyKind::Text;
    return KeyKind::Other;
}

} // namespace

bool TQVGroup::InGroupOrder(std::unique_ptr<_QVGroupField>& stop, int& stopPos) {
    TQVRecordSet* rs = RecordSet();
    TQVRecordSet_KeepCurrentRow keep(rs);
    if (rs->FirstRow() >= 0 && rs->FirstRow() == rs->LastRow())
        return OneRowInOrder(stop, stopPos);
    const bool ascending = Model->SortOrder == 0;
    const std::vector<int>& order = rs->RowOrder();
    KeyKind kind = KeyKind::Any;
    // Two records taking turns as the current row's and the row's before it.
    _QVGroupField records[2];
    _QVGroupField* previous = &records[0];
    _QVGroupField* current = &records[1];
    const TQVSoleField sole = SoleKeyField();
    const bool keepEnds = KeepsRunEnds() && rs->FirstRow() >= 0 && rs->FirstRow() <= rs->LastRow();
    FRunEnds = TRunEnds();
    std::vector<bool> ends;
    if (keepEnds)
        ends.reserve(static_cast<size_t>(rs->LastRow() - rs->FirstRow()) + 1);
    Variant runKey; // the key of the first row of the run being read
    for (int pos = rs->FirstRow(); pos >= 0 && pos <= rs->LastRow(); ++pos) {
        rs->SetCursor(pos);
        const int errors = NVGetErrorCount();
        ReadKey(sole, current);
        current->Row = RowAt(order, pos);
        // A key that reported a failure goes to the sort with its record, so that no row reports
        // twice.
        bool inOrder = NVGetErrorCount() == errors;
        const KeyKind k = KindOf(current->Key);
        if (k == KeyKind::Other || (k != KeyKind::Any && kind != KeyKind::Any && k != kind))
            inOrder = false;
        else if (k != KeyKind::Any)
            kind = k;
        if (inOrder && pos > rs->FirstRow()) {
            // The stable sort moves a row only before a row above it that it goes before.
            try {
                const int c = CompareKeys(current->Key, previous->Key, Report->Model->Budget);
                inOrder = ascending ? c >= 0 : c <= 0;
            } catch (const RunBudgetExceeded&) {
                throw;
            } catch (const std::exception&) {
                inOrder = false;
            }
        }
        if (!inOrder) {
            stop = std::make_unique<_QVGroupField>(std::move(*current));
            stopPos = pos;
            return false;
        }
        if (keepEnds) {
            const bool startsRun =
                pos == rs->FirstRow() || !SameGroupKey(current->Key, runKey, Report->Model->Budget);
            if (pos > rs->FirstRow())
                ends.push_back(startsRun);
            if (startsRun)
                runKey = current->Key;
        }
        std::swap(previous, current);
    }
    if (keepEnds) {
        ends.push_back(true);
        FRunEnds = {rs->RowsGeneration(), rs->FirstRow(),   rs->LastRow(),       std::move(ends),
                    Model->Field,         Model->GroupType, Model->GroupInterval};
    }
    return true;
}

bool TQVGroup::OneRowInOrder(std::unique_ptr<_QVGroupField>& stop, int& stopPos) {
    // What the walk below does for a window of one row, without its lists: nested levels on a
    // key that changes every row enter a window of one row at every level of every row.
    TQVRecordSet* rs = RecordSet();
    const int pos = rs->FirstRow();
    FRunEnds.Rows = 0;
    FRunEnds.Last = -1;
    rs->SetCursor(pos);
    const int errors = NVGetErrorCount();
    _QVGroupField current;
    ComputeKey(&current);
    current.Row = RowAt(rs->RowOrder(), pos);
    if (NVGetErrorCount() != errors || KindOf(current.Key) == KeyKind::Other) {
        stop = std::make_unique<_QVGroupField>(std::move(current));
        stopPos = pos;
        return false;
    }
    if (KeepsRunEnds()) {
        FRunEnds.Rows = rs->RowsGeneration();
        FRunEnds.First = FRunEnds.Last = pos;
        FRunEnds.Ends.assign(1, true);
        if (FRunEnds.Field != Model->Field)
            FRunEnds.Field = Model->Field;
        FRunEnds.Type = Model->GroupType;
        FRunEnds.Interval = Model->GroupInterval;
    }
    return true;
}

bool TQVGroup::BuildKeys(TQVGroupFieldList& list, int knownPos, std::unique_ptr<_QVGroupField> known) {
    TQVRecordSet* rs = RecordSet();
    TQVRecordSet_KeepCurrentRow keep(rs);
    const bool ascending = Model->SortOrder == 0;
    RunBudget& budget = Report->Model->Budget;
    try {
        const std::vector<int>& order = rs->RowOrder();
        const TQVSoleField sole = SoleKeyField();
        TQVGroupFieldList records;
        // Each record is counted in the run's memory as it is kept, until the sort lets it go.
        for (int pos = rs->FirstRow(); pos >= 0 && pos <= rs->LastRow(); ++pos) {
            if (pos == knownPos && known) {
                FKeyBytes.Keep(&budget, KeyRecordBytes(*known));
                records.push_back(std::move(known));
                continue;
            }
            rs->SetCursor(pos);
            auto record = std::make_unique<_QVGroupField>();
            ReadKey(sole, record.get());
            record->Row = RowAt(order, pos);
            FKeyBytes.Keep(&budget, KeyRecordBytes(*record));
            records.push_back(std::move(record));
        }
        // A stable sort gives what inserting each row after the equal keys gives; only when
        // some keys cannot be compared does the insertion itself decide, row by row.
        std::vector<size_t> index(records.size());
        std::iota(index.begin(), index.end(), size_t(0));
        try {
            std::stable_sort(index.begin(), index.end(), [&records, ascending, &budget](size_t a, size_t b) {
                const int c = CompareKeys(records[a]->Key, records[b]->Key, budget);
                return ascending ? c < 0 : c > 0;
            });
            for (size_t i : index)
                list.push_back(std::move(records[i]));
        } catch (const RunBudgetExceeded&) {
            throw;
        } catch (const std::exception&) {
            list.clear();
            TQVGroupFieldList unsorted;
            for (auto& record : records)
                if (!InsertSorted(list, record, ascending))
                    unsorted.push_back(std::move(record));
            // Rows whose keys cannot be compared follow the sorted ones, so every row stays.
            for (auto& record : unsorted)
                list.push_back(std::move(record));
        }
        return true;
    } catch (const RunBudgetExceeded&) {
        throw;
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, 375);
        return false;
    }
}

bool TQVGroup::InsertSorted(TQVGroupFieldList& list, std::unique_ptr<_QVGroupField>& record, bool ascending) {
    try {
        const Variant& key = record->Key;
        RunBudget& budget = Report->Model->Budget;
        auto before = [ascending, &budget](const Variant& listed, const Variant& k) {
            // Whether k goes before the listed key.
            const int c = CompareKeys(listed, k, budget);
            return ascending ? c > 0 : c < 0;
        };
        size_t at;
        if (!list.empty() && before(list.front()->Key, key)) {
            at = 0;
        } else if (!list.empty() && (ascending ? CompareKeys(list.back()->Key, key, budget) < 0
                                               : CompareKeys(list.back()->Key, key, budget) > 0)) {
            at = list.size();
        } else {
            int lo = 0, hi = static_cast<int>(list.size()) - 1;
            while (lo <= hi) {
                const int mid = (lo + hi) / 2;
                if (before(list[static_cast<size_t>(mid)]->Key, key))
                    hi = mid - 1;
                else
                    lo = mid + 1;
            }
            at = static_cast<size_t>(lo);
        }
        list.insert(list.begin() + long(at), std::move(record));
        return true;
    } catch (const RunBudgetExceeded&) {
        throw;
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, 418);
        return false;
    }
}

bool TQVGroup::ApplyOrder(const TQVGroupFieldList& list) {
    TQVRecordSet* rs = RecordSet();
    TQVRecordSet_KeepCurrentRow keep(rs);
    try {
        // Only the window's slice changes, through the record set so that results over its
        // rows follow; nothing is written when the rows already stand in the new order.
        const std::vector<int>& order = rs->RowOrder();
        const int first = rs->FirstRow();
        std::unordered_map<int, size_t> rank;
        bool changed = false;
        int pos = first;
        for (const auto& record : list) {
            if (pos < 0 || pos > rs->LastRow() || static_cast<size_t>(pos) >= order.size())
                break;
            changed = changed || order[static_cast<size_t>(pos)] != record->Row;
            rank.emplace(record->Row, rank.size());
            ++pos;
        }
        if (!changed)
            return true;
        // The list holds each row of the window once: ordering the slice by the list's rank
        // writes the list's rows into it.
        rs->SortRowOrder(first, pos - 1, [&rank](int a, int b) { return rank.at(a) < rank.at(b); });
        if (Report->GroupHeights)
            Report->GroupHeights->Reordered(first, pos - 1);
        return true;
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, 441);
        return false;
    }
}

int TQVGroup::GroupStart() {
    return RecordSet()->Cursor();
}

int TQVGroup::GroupEnd() {
    TQVRecordSet* rs = RecordSet();
    TQVRecordSet_KeepCurrentRow keep(rs);
    int end = rs->Cursor();
    if (end < rs->FirstRow() || end > rs->LastRow())
        return end;
    if (RunEndsHold()) {
        const TRunEnds& known = FRunEnds;
        size_t at = static_cast<size_t>(end - known.First);
        if (at == 0 || known.Ends[at - 1]) {
            while (!known.Ends[at])
                ++at;
            return known.First + static_cast<int>(at);
        }
    }
    _QVGroupField first;
    ComputeKey(&first);
    for (int pos = end + 1; pos <= rs->LastRow(); ++pos) {
        rs->SetCursor(pos);
        _QVGroupField next;
        ComputeKey(&next);
        if (!SameGroupKey(next.Key, first.Key, Report->Model->Budget))
            break;
        end = pos;
    }
    return end;
}

bool TQVGroup::RunEndsHold() const {
    const TQVRecordSet* rs = RecordSet();
    const TRunEnds& known = FRunEnds;
    return known.Rows == rs->RowsGeneration() && known.First == rs->FirstRow() &&
           known.Last == rs->LastRow() && known.Type == Model->GroupType &&
           known.Interval == Model->GroupInterval && known.Field == Model->Field && KeepsRunEnds();
}

bool TQVGroup::KeepsRunEnds() const {
    // Decided with the keep-together heights: every group key reads its row alone.
    return Report->GroupHeights && Report->GroupHeights->Enabled();
}

void TQVGroup::ComputeKey(_QVGroupField* record) {
    // Only while every key reads its row alone (the keep-together heights are filed then).
    TQVGroupHeights* heights = KeepsRunEnds() ? Report->GroupHeights.get() : nullptr;
    if (!heights) {
        ComputeKeyOfRow(record);
        return;
    }
    TQVRecordSet* rs = RecordSet();
    TQVGroupHeights::TLastKey& last = heights->LastKey;
    const int row = RowAt(rs->RowOrder(), rs->Cursor());
    if (last.Valid && last.Row == row && last.Rows == rs->RowsGeneration() && last.Type == Model->GroupType &&
        last.Interval == Model->GroupInterval && last.Field == Model->Field) {
        record->Key = last.Key;
        return;
    }
    const int errors = NVGetErrorCount();
    ComputeKeyOfRow(record);
    last.Valid = NVGetErrorCount() == errors;
    if (last.Valid) {
        last.Field = Model->Field;
        last.Type = Model->GroupType;
        last.Interval = Model->GroupInterval;
        last.Row = row;
        last.Rows = rs->RowsGeneration();
        last.Key = record->Key;
    }
}

void TQVGroup::ComputeKeyOfRow(_QVGroupField* record) {
    KeyOfValue(FKeyParser.Evaluate(Report->ExpManager.get(), Model->Field), record);
}

TQVSoleField TQVGroup::SoleKeyField() {
    return Model->GroupType == 0 ? FKeyParser.SoleField(Report->ExpManager.get(), Model->Field)
                                 : TQVSoleField();
}

void TQVGroup::ReadKey(const TQVSoleField& sole, _QVGroupField* record) {
    if (sole.Column < 0) {
        ComputeKeyOfRow(record);
        return;
    }
    // Group type 0: the key is the value, unless it is a marker (reported below).
    FKeyParser.ReadSoleField(Report->ExpManager.get(), Model->Field, sole, record->Key);
    if (record->Key.isMarker()) {
        Variant value = std::move(record->Key);
        KeyOfValue(std::move(value), record);
    }
}

void TQVGroup::KeyOfValue(Variant value, _QVGroupField* record) {
    const std::string& field = Model->Field;
    if (value.isError()) {
        // An evaluation that gave up on a passed budget stops the run with the budget's message.
        Report->Model->Budget.Check();
        record->Key = Variant(std::string());
        NVError("计算分组表达式\"" + field + "\"出错", kSource, 456);
        return;
    }
    if (value.isPending()) {
        record->Key = Variant(std::string());
        NVError("无法计算分组表达式\"" + field + "\"的值，请确认分组表达式不能含有不确定值", kSource, 459);
        return;
    }
    const int n = Model->GroupInterval;
    int type = Model->GroupType;
    if (type > 9)
        type = 8;
    switch (type) {
    case 0:
        record->Key = std::move(value);
        return;
    case 1:
        try {
            record->Key = Variant(LegacyText::Left(QVVarToStr(value), n > 0 ? static_cast<size_t>(n) : 0));
        } catch (const std::exception& e) {
            record->Key = Variant(std::string());
            NVError(e.what(), kSource, 471);
        }
        return;
    case 9:
        try {
            int k = QVVarToInt(value);
            if (n > 0)
                k = n * (k / n);
            record->Key = Variant(k);
        } catch (const std::exception& e) {
            record->Key = Variant(0);
            NVError(e.what(), kSource, 479);
        }
        return;
    default:
        try {
            int64_t k = QVGroupDateCount(type, value.toDate());
            if (n > 0)
                k = n * (k / n);
            record->Key = Variant(static_cast<int>(static_cast<int32_t>(k)));
        } catch (const std::exception& e) {
            record->Key = Variant(0);
            NVError(e.what(), kSource, 513);
        }
        return;
    }
}
