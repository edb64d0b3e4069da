// The aggregate functions Avg, Count, Max, Min and Sum: each evaluates its argument for every
// row of the record-set window (the whole report, or the group being printed) and reduces the
// values to one result.
#pragma once

#include <string>

class TQVExpManager;
class TQVRecordSet;

namespace QVAggregateRules {

// Whether the value of an argument text for a row is fixed by that row's data alone (fields,
// literals, constants, operators and the functions that keep no outside state), so that one
// result serves every evaluation over the same window while the rows stay unchanged.
bool DependsOnRowAlone(TQVExpManager& manager, const TQVRecordSet& recordSet, const std::string& text);

// What an argument's value over the window can depend on besides the rows: nothing (its results
// are kept while the record set keeps its generation), what stays fixed for the length of one
// top-level evaluation (page numbers, counters, parameters, properties of the report and its
// controls: kept for that evaluation), or the clock (never kept).
enum TArgumentKind { akRowAlone, akWalkStable, akVolatile };
TArgumentKind KindOfArgument(TQVExpManager& manager, const TQVRecordSet& recordSet, const std::string& text);

} // namespace QVAggregateRules
