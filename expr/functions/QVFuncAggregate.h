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

// Forgets every remembered result.
void ForgetResults();

} // namespace QVAggregateRules
