// One grouping level of a report: the grouping expression, how values form groups, the sort
// order and how the group is kept together on a page.
#pragma once

#include <cstdint>
#include <string>

class TKTReport;
class TNVMsgFields;

enum TKTGroupType : uint8_t {
    gtEachValue = 0,
    gtPrefix = 1,
    gtYear = 2,
    gtQuarter = 3,
    gtMonth = 4,
    gtWeek = 5,
    gtDay = 6,
    gtHour = 7,
    gtMinute = 8,
    gtInterval = 9,
};

class TKTGroup {
public:
    explicit TKTGroup(TKTReport* report) : Report(report) {}

    TKTReport* Report = nullptr; // not owned
    std::string Field;           // a field name in square brackets or any expression
    uint8_t GroupType = 0;       // TKTGroupType
    int GroupInterval = 1;
    uint8_t SortOrder = 0;    // 0 ascending, 1 descending
    uint8_t KeepTogether = 0; // 0 no demand, 1 whole group on one page, 2 header with the first detail

    // "Field", "GroupType", "GroupInterval", "SortOrder", "KeepTogether"; missing keys give defaults.
    bool Load(TNVMsgFields* fields);
#ifndef QV_PRINT_BUILD
    bool Save(TNVMsgFields* fields) const; // only values that differ from the defaults
#endif
};
