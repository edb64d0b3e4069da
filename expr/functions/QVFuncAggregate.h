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
// are kept while the record set keeps its generation); values that the argument's signature
// names (the page number, the page count, the group counter, parameters, row positions fixed by
// the window, the print date and time, and the stamps of the report, controls and bands it
// names: kept like the first kind, under those values); what stays fixed for the length of one
// top-level evaluation (fields without a column: kept for that evaluation); or the clock read
// by a function (never kept).
enum TArgumentKind { akRowAlone, akContextual, akWalkStable, akVolatile };
TArgumentKind KindOfArgument(TQVExpManager& manager, const TQVRecordSet& recordSet, const std::string& text);

// For an argument of kind akContextual: the present values of the run's values it reads, as a
// text that differs whenever one of them does. False when one cannot be read.
bool ContextSignature(TQVExpManager& manager, const TQVRecordSet& recordSet, const std::string& text,
                      std::string& signature);

// Whether an argument reads what is known only as pages are made or painted: the page
// number, the page count, the group counter, a control, band or report property, the print
// date or time, or a function that reads the clock. Such a value cannot be computed ahead of
// printing (for a group's keep-together height).
bool ReadsPrintState(TQVExpManager& manager, const TQVRecordSet& recordSet, const std::string& text);

} // namespace QVAggregateRules
