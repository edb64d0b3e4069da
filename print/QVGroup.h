// A run-time group: one level of sorting and grouping of the detail rows. It sorts the rows of
// the current window by its key, cuts them into runs of equal key and prints each run between
// its header and footer with the record set's window narrowed to the run.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "expr/QVExpresstion.h"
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
    // Prints the window's rows through this level and every inner one. The levels are walked
    // with a stack of their own, so any depth of nesting runs in constant native stack.
    bool PrintGroup();
    bool NewGroupData();
    void GroupNewPage();
    // Keep-together heights of the current window, in mm (see TQVGroupHeights).
    int GetWholeHeight();
    int GetFirstDetailHeight();
    // Sorts the rows of the window by the key, stably; rows that already come in that order are
    // only read.
    void SortRows();
    // Whether the rows of the window come in the order the sort would give them, found in one
    // pass. When not, the record of the row that showed it and its position.
    bool InGroupOrder(std::unique_ptr<_QVGroupField>& stop, int& stopPos);
    // The sort records of the window in sorted order; the record of position knownPos, when
    // given, is taken instead of computing it again.
    bool BuildKeys(TQVGroupFieldList& list, int knownPos = -1,
                   std::unique_ptr<_QVGroupField> known = nullptr);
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
    int Level = 0; // position in the report's group list, outermost 0

private:
    TQVRecordSet* RecordSet() const;
    TQVGroup* NextGroup() const; // the next inner level, null at the innermost
    // Header and footer model heights.
    int64_t OwnHeight() const;
    // The keep-together test before a run, with the window set to the run.
    bool KeepTogetherBreak();

    TQVKeptParser FKeyParser; // the group's expression is evaluated for row after row
};

// Keep-together heights of group runs, each computed once per run and level: the scan that
// sums one run's inner runs files every inner run it meets, and the inner level's own test
// then finds its run filed. A run is (level, first, last) in the current row order; an entry
// leaves when its level's test takes it, and every entry inside a window whose rows a sort
// reordered leaves then. Kept only while every group key reads the row alone, and only for
// results whose computation recorded no error, so it answers what the plain walk would.
class TQVGroupHeights {
public:
    struct Entry {
        int Whole = -1;
        int FirstDetail = -1;
    };
    void Reset(bool enabled);
    bool Enabled() const { return FEnabled; }
    Entry* Find(int level, int first, int last);
    Entry& Get(int level, int first, int last) { return FEntries[Key(level, first, last)]; }
    void Take(int level, int first, int last) { FEntries.erase(Key(level, first, last)); }
    // The rows first..last were reordered: runs inside them are no longer runs.
    void Reordered(int first, int last);

private:
    using TKey = std::tuple<int, int, int>; // first, level, last
    static TKey Key(int level, int first, int last) { return {first, level, last}; }
    std::map<TKey, Entry> FEntries;
    bool FEnabled = false;
};

// Whole units between 1 January 1900 and a date-time, negative before it (group types 2 to 8).
int64_t QVGroupDateCount(int groupType, TDateTime value);
