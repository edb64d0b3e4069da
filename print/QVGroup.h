// A run-time group: one level of sorting and grouping of the detail rows. It sorts the rows of
// the current window by its key, cuts them into runs of equal key and prints each run between
// its header and footer with the record set's window narrowed to the run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/NVList.h"
#include "platform/Variant.h"

class TKTGroup;
class TNVMsgFields;
class TQVGroupFooter;
class TQVGroupHeader;
class TQVRecordSet;
class TQVReport;

// One run of a group: its ordinal at this level over the whole report and its positions.
struct _KTGroupData {
    int Ordinal = 0;
    int FirstRow = 0;
    int LastRow = -1;
};

// The sort record of one row of the window.
struct _QVGroupField {
    Variant Value;
    Variant Key;
    int Row = 0; // the stored row shown at the position
};

using TQVGroupFieldList = std::vector<std::unique_ptr<_QVGroupField>>;

class TQVGroup {
public:
    explicit TQVGroup(TQVReport* report);
    virtual ~TQVGroup(); // frees its header and footer bands, taking them out of the report

    TQVGroup(const TQVGroup&) = delete;
    TQVGroup& operator=(const TQVGroup&) = delete;

    virtual std::string ClassName() const { return "TQVGroup"; }
    virtual bool IsClass(const std::string& name) const { return name == "TQVGroup"; }

    bool Load(TNVMsgFields* fields);
    bool PrintGroup();
    bool NewGroupData();
    bool PrintInner();
    void GroupNewPage();
    int GetWholeHeight();
    int GetFirstDetailHeight();
    void SortRows();
    bool BuildKeys(TQVGroupFieldList& list);
    bool InsertSorted(TQVGroupFieldList& list, std::unique_ptr<_QVGroupField>& record, bool ascending);
    bool ApplyOrder(const TQVGroupFieldList& list);
    int GroupStart();
    int GroupEnd();
    void ComputeKey(_QVGroupField* record);

    TQVReport* Report;
    std::unique_ptr<TKTGroup> Model;
    TQVGroupHeader* Header = nullptr;    // owned; also listed in the report's bands
    TQVGroupFooter* Footer = nullptr;    // owned; also listed in the report's bands
    TNVList<_KTGroupData> GroupDataList; // records owned
    _KTGroupData* CurrentGroupData = nullptr;

private:
    TQVRecordSet* RecordSet() const;
    TQVGroup* NextGroup() const; // the next inner level, null at the innermost
    // Walks the runs of the next level inside the current window, each with its window set.
    template <class Visit> void ForEachInnerRun(Visit&& visit);
};

// Whole units between 1 January 1900 and a date-time, negative before it (group types 2 to 8).
int64_t QVGroupDateCount(int groupType, TDateTime value);
