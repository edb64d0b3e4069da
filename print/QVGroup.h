// A run-time group: one level of sorting and grouping of the detail rows. It sorts the rows of
// the current window by its key, cuts them into runs of equal key and prints each run between
// its header and footer with the record set's window narrowed to the run.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "expr/QVExpresstion.h"
#include "expr/QVRunBytes.h"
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
    // Keep-together heights of the current window, in mm (see TQVGroupHeights). Measured on
    // the inner levels' runs as they will print: each inner window is sorted on the way, as
    // entering it would sort it (see OrderAhead).
    int GetWholeHeight();
    int GetFirstDetailHeight();
    // Sorts the rows of the window by the key, stably; rows that already come in that order are
    // only read.
    void SortRows();
    // Whether the rows of the window come in the order the sort would give them, found in one
    // pass. When not, the record of the row that showed it and its position.
    bool InGroupOrder(std::unique_ptr<_QVGroupField>& stop, int& stopPos);
    bool OneRowInOrder(std::unique_ptr<_QVGroupField>& stop, int& stopPos);
    // The sort records of the window in sorted order; the record of position knownPos, when
    // given, is taken instead of computing it again.
    bool BuildKeys(TQVGroupFieldList& list, int knownPos = -1,
                   std::unique_ptr<_QVGroupField> known = nullptr);
    bool InsertSorted(TQVGroupFieldList& list, std::unique_ptr<_QVGroupField>& record, bool ascending);
    bool ApplyOrder(const TQVGroupFieldList& list);
    int GroupStart();
    int GroupEnd();
    void ComputeKey(_QVGroupField* record);
    void ComputeKeyOfRow(_QVGroupField* record); // without the last key
    // The key of one field alone (group type 0), for reading row after row with ReadKey; Column
    // -1 for any other key.
    TQVSoleField SoleKeyField();
    // What ComputeKeyOfRow gives, reading a key of one field alone without evaluating the text.
    void ReadKey(const TQVSoleField& sole, _QVGroupField* record);

    TQVReport* Report;
    std::unique_ptr<TKTGroup> Model;
    TQVGroupHeader* Header = nullptr; // owned; also listed in the report's bands
    TQVGroupFooter* Footer = nullptr; // owned; also listed in the report's bands
    // The records of the runs that a band instance was made for (owned), numbered from 1 in
    // this order. A run that no band instance refers to keeps no record: nested levels without
    // header or footer would otherwise keep rows x levels of them.
    TNVList<_KTGroupData> GroupDataList;
    // The number of the current run's record, listed on first use; 0 before the first run.
    uint32_t CurrentGroupNumber();
    // The record of a number CurrentGroupNumber gave; null for any other.
    _KTGroupData* GroupDataAt(uint32_t number) const {
        return number >= 1 && number <= uint32_t(GroupDataList.Count()) ? GroupDataList[int(number - 1)]
                                                                        : nullptr;
    }
    // Runs begun at this level over the whole report.
    int RunCount() const { return FRunCount; }
    int Level = 0; // position in the report's group list, outermost 0

private:
    TQVRecordSet* RecordSet() const;
    TQVGroup* NextGroup() const; // the next inner level, null at the innermost
    // Header and footer model heights.
    int64_t OwnHeight() const;
    // The keep-together test before a run, with the window set to the run.
    bool KeepTogetherBreak();
    // Neither header nor footer: one run over the whole window, the level only sorts.
    bool Plain() const { return !Header && !Footer; }
    // The last position of this level's run at the cursor, in the window set by the caller.
    int RunEnd();
    // Sorts the window first..last by this level's key, ahead of entering it, when the report
    // orders ahead and no walk has yet done so; entering it then finds it sorted.
    void OrderAhead(int first, int last);
    // On entering a window: sorts it unless a walk already did.
    void OrderOnEntry();
    // The key of the group's value, as ComputeKeyOfRow makes it.
    void KeyOfValue(Variant value, _QVGroupField* record);

    TQVKeptParser FKeyParser;    // the group's expression is evaluated for row after row
    TQVRunBytes FKeyBytes;       // the sort records BuildKeys keeps, counted in the run
    _KTGroupData FCurrent;       // the current run
    uint32_t FCurrentNumber = 0; // its listed record's number, once a band asked for it
    int FRunCount = 0;

    // Where the runs of a window end, found by the in-order check, so that printing the runs
    // does not compute each key again: Ends[i] is whether position First + i ends the run it
    // is in, each run taken from its first row as GroupEnd takes it. Answers only for the same
    // window over the same rows (the record set's rows generation), only while every group key
    // reads its row alone, and only for a run's first row.
    struct TRunEnds {
        uint64_t Rows = 0;
        int First = 0, Last = -1;
        std::vector<bool> Ends;
        std::string Field; // what the keys were computed by
        int Type = 0, Interval = 0;
    } FRunEnds;
    bool KeepsRunEnds() const;
    bool RunEndsHold() const; // FRunEnds answers for the current window
};

// Keep-together heights of group runs, each computed once per run and level: the scan that
// sums one run's inner runs files every inner run it meets, and the inner level's own test
// then finds its run filed. A run is (level, first, last) in the current row order; an entry
// leaves when its level's test takes it, and every entry inside a window whose rows a sort
// reordered leaves then. Kept only while every group key reads the row alone, and only for
// results whose computation recorded no error, so it answers what the plain walk would.
//
// It also holds which windows a walk has sorted ahead, by level: with keys that read the row
// alone, a level's key gives the same order whenever it is computed, so the walks sort each
// inner window once, before measuring it, and printing enters it as it stands (sorting it
// again could move rows whose keys do not compare as a total order). Windows of one level
// never overlap, and only deeper levels reorder inside a sorted window, within its runs.
class TQVGroupHeights {
public:
    struct Entry {
        int Whole = -1;
        int FirstDetail = -1;
    };
    // keep: file heights (off for the plain walk); rowAlone: every group key reads its row alone.
    void Reset(bool keep, bool rowAlone);
    bool Enabled() const { return FEnabled; }
    bool OrdersAhead() const { return FOrdersAhead; }
    bool IsOrdered(int level, int first, int last) const {
        return FOrdered.count(Key(level, first, last)) > 0;
    }
    void SetOrdered(int level, int first, int last) { FOrdered.insert(Key(level, first, last)); }
    bool TakeOrdered(int level, int first, int last) { return FOrdered.erase(Key(level, first, last)) > 0; }
    Entry* Find(int level, int first, int last);
    Entry& Get(int level, int first, int last) { return FEntries[Key(level, first, last)]; }
    void Take(int level, int first, int last) { FEntries.erase(Key(level, first, last)); }
    // The rows first..last were reordered: runs inside them are no longer runs.
    void Reordered(int first, int last);

    // The last group key computed without a message, and what it was computed for: a key that
    // reads its row alone gives the same for the same stored row while the rows stay, so nested
    // levels on the same key over a window of one row compute it once, not once per level.
    struct TLastKey {
        bool Valid = false;
        std::string Field;
        int Type = 0, Interval = 0;
        int Row = -1;
        uint64_t Rows = 0; // the record set's rows generation
        Variant Key;
    } LastKey;

private:
    using TKey = std::tuple<int, int, int>; // first, level, last
    static TKey Key(int level, int first, int last) { return {first, level, last}; }
    std::map<TKey, Entry> FEntries;
    std::set<TKey> FOrdered;
    bool FEnabled = false;
    bool FOrdersAhead = false;
};

// Whole units between 1 January 1900 and a date-time, negative before it (group types 2 to 8).
int64_t QVGroupDateCount(int groupType, TDateTime value);
