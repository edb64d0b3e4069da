#include "print/QVGroup.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numeric>

#include "expr/QVExpManager.h"
#include "expr/QVExpresstion.h"
#include "expr/QVFunctions.h"
#include "expr/functions/QVFuncDate.h"
#include "model/KTBand.h"
#include "model/KTGroup.h"
#include "model/KTReport.h"
#include "model/QVRecordSet.h"
#include "platform/DateTime.h"
#include "platform/ErrorChannel.h"
#include "platform/LegacyText.h"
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
    const int i = Report->Groups.IndexOf(const_cast<TQVGroup*>(this));
    return i >= 0 && i + 1 < Report->Groups.Count() ? Report->Groups[i + 1] : nullptr;
}

bool TQVGroup::Load(TNVMsgFields* fields) {
    if (!Model->Load(fields))
        return false;
    if (TNVMsgField* f = fields->FindByFieldName("GroupHeader")) {
        Header = new TQVGroupHeader(Report, this);
        Report->Bands.Add(Header);
        if (f->GetHasChildField())
            Header->Load(f->GetChildFields());
    }
    if (TNVMsgField* f = fields->FindByFieldName("GroupFooter")) {
        Footer = new TQVGroupFooter(Report, this);
        Report->Bands.Add(Footer);
        if (f->GetHasChildField())
            Footer->Load(f->GetChildFields());
    }
    return true;
}

bool TQVGroup::NewGroupData() {
    try {
        TQVRecordSet* rs = RecordSet();
        auto* data = new _KTGroupData{GroupDataList.Count(), rs->FirstRow(), rs->LastRow()};
        GroupDataList.Add(data);
        CurrentGroupData = data;
        return true;
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, 91);
        return false;
    }
}

bool TQVGroup::PrintGroup() {
    SortRows();
    if (!Header && !Footer)
        return NewGroupData() && PrintInner();
    TQVRecordSet* rs = RecordSet();
    rs->SetCursor(rs->FirstRow());
    while (rs->Cursor() >= 0 && rs->Cursor() <= rs->LastRow()) {
        int end;
        {
            TQVRecordSet_KeepFirstAndLastRow keep(rs);
            const int start = GroupStart();
            end = GroupEnd();
            rs->SetFirstRow(start);
            rs->SetLastRow(end);
            NewGroupData();
            TQVPaper* paper = Report->CurrentPaper;
            const uint8_t keepTogether = Model->KeepTogether;
            if (paper && ((keepTogether == 1 && !paper->Fits(TPoint(0, GetWholeHeight()))) ||
                          (keepTogether == 2 && !paper->Fits(TPoint(0, GetFirstDetailHeight())))))
                GroupNewPage();
            if (Header && Header->IsPrintable() && !Header->Print())
                return false;
            if (!PrintInner())
                return false;
            if (Footer && Footer->IsPrintable() && !Footer->Print())
                return false;
        }
        rs->SetCursor(end + 1);
    }
    return true;
}

bool TQVGroup::PrintInner() {
    try {
        if (TQVGroup* next = NextGroup())
            return next->PrintGroup();
        if (Report->Detail && Report->Detail->IsPrintable())
            return Report->Detail->Print();
        return true;
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, 176);
        return false;
    }
}

void TQVGroup::GroupNewPage() {
    Report->PageBreak(true, true, true);
}

template <class Visit> void TQVGroup::ForEachInnerRun(Visit&& visit) {
    TQVGroup* next = NextGroup();
    TQVRecordSet* rs = RecordSet();
    TQVRecordSet_KeepCurrentRow keepRow(rs);
    rs->SetCursor(rs->FirstRow());
    while (rs->Cursor() >= 0 && rs->Cursor() <= rs->LastRow()) {
        int end;
        {
            TQVRecordSet_KeepFirstAndLastRow keep(rs);
            const int start = next->GroupStart();
            end = next->GroupEnd();
            rs->SetFirstRow(start);
            rs->SetLastRow(end);
            if (!visit(next))
                return;
        }
        rs->SetCursor(end + 1);
    }
}

int TQVGroup::GetWholeHeight() {
    int64_t height = (Header ? Header->Model->GetHeight() : 0) + (Footer ? Footer->Model->GetHeight() : 0);
    TQVRecordSet* rs = RecordSet();
    if (!NextGroup()) {
        if (Report->Detail)
            height +=
                int64_t(Report->Detail->Model->GetHeight()) * (int64_t(rs->LastRow()) - rs->FirstRow() + 1);
    } else {
        ForEachInnerRun([&height](TQVGroup* inner) {
            height += inner->GetWholeHeight();
            return true;
        });
    }
    return Clamped(height);
}

int TQVGroup::GetFirstDetailHeight() {
    int64_t height = Header ? Header->Model->GetHeight() : 0;
    if (!NextGroup()) {
        if (Report->Detail)
            height += Report->Detail->Model->GetHeight();
    } else {
        ForEachInnerRun([&height](TQVGroup* inner) {
            height += inner->GetFirstDetailHeight();
            return false; // the first run only
        });
    }
    return Clamped(height);
}

// ---------------------------------------------------------------------------------------------
// Sorting

void TQVGroup::SortRows() {
    try {
        TQVGroupFieldList list;
        if (BuildKeys(list))
            ApplyOrder(list);
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, 308);
    }
}

bool TQVGroup::BuildKeys(TQVGroupFieldList& list) {
    TQVRecordSet* rs = RecordSet();
    TQVRecordSet_KeepCurrentRow keep(rs);
    const bool ascending = Model->SortOrder == 0;
    try {
        const std::vector<int>& order = rs->RowOrder();
        TQVGroupFieldList records;
        for (int pos = rs->FirstRow(); pos >= 0 && pos <= rs->LastRow(); ++pos) {
            rs->SetCursor(pos);
            auto record = std::make_unique<_QVGroupField>();
            ComputeKey(record.get());
            record->Row = static_cast<size_t>(pos) < order.size() ? order[static_cast<size_t>(pos)] : pos;
            records.push_back(std::move(record));
        }
        // A stable sort gives what inserting each row after the equal keys gives; only when
        // some keys cannot be compared does the insertion itself decide, row by row.
        std::vector<size_t> index(records.size());
        std::iota(index.begin(), index.end(), size_t(0));
        try {
            std::stable_sort(index.begin(), index.end(), [&records, ascending](size_t a, size_t b) {
                const int c = varCompare(records[a]->Key, records[b]->Key);
                return ascending ? c < 0 : c > 0;
            });
            for (size_t i : index)
                list.push_back(std::move(records[i]));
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
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, 375);
        return false;
    }
}

bool TQVGroup::InsertSorted(TQVGroupFieldList& list, std::unique_ptr<_QVGroupField>& record, bool ascending) {
    try {
        const Variant& key = record->Key;
        auto before = [ascending](const Variant& listed, const Variant& k) {
            // Whether k goes before the listed key.
            return ascending ? varCompare(listed, k) > 0 : varCompare(listed, k) < 0;
        };
        size_t at;
        if (!list.empty() && before(list.front()->Key, key)) {
            at = 0;
        } else if (!list.empty() && (ascending ? varCompare(list.back()->Key, key) < 0
                                               : varCompare(list.back()->Key, key) > 0)) {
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
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, 418);
        return false;
    }
}

bool TQVGroup::ApplyOrder(const TQVGroupFieldList& list) {
    TQVRecordSet* rs = RecordSet();
    TQVRecordSet_KeepCurrentRow keep(rs);
    try {
        // The row order changes only through the record set, so that results over its rows follow.
        std::vector<int> order = rs->RowOrder();
        int pos = rs->FirstRow();
        for (const auto& record : list) {
            if (pos < 0 || pos > rs->LastRow() || static_cast<size_t>(pos) >= order.size())
                break;
            order[static_cast<size_t>(pos)] = record->Row;
            ++pos;
        }
        rs->SetRowOrder(std::move(order));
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
    _QVGroupField first;
    ComputeKey(&first);
    for (int pos = end + 1; pos <= rs->LastRow(); ++pos) {
        rs->SetCursor(pos);
        _QVGroupField next;
        ComputeKey(&next);
        bool same = false;
        try {
            same = varEquals(next.Key, first.Key);
        } catch (const std::exception&) {
            same = false; // keys that cannot be compared are no equal keys
        }
        if (!same)
            break;
        end = pos;
    }
    return end;
}

void TQVGroup::ComputeKey(_QVGroupField* record) {
    TQVExpresstion parser(Report->ExpManager.get());
    const std::string& field = Model->Field;
    record->Value = parser.Evaluate(field);
    const Variant& value = record->Value;
    if (value.isError()) {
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
        record->Key = value;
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
