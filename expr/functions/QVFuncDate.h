// The date and time functions of report expressions. A date is a count of days from
// 1899-12-30 with the time of day as its fraction; before that day the fraction counts in
// absolute value (-1.25 is 29 December 1899, 06:00).
#pragma once

#include "platform/Variant.h"

#include <cstdint>
#include <string>

namespace QVDateRules {

// The stored form of a date and a straight time line (days, fraction always forward), so that
// adding time works the same on both sides of day 0.
double ToElapsed(TDateTime value) noexcept;
TDateTime FromElapsed(double days) noexcept; // rounded to the millisecond

// 1 January of year, plus months, plus days; raises EVariantError outside years 100 to 9999.
TDateTime DateSerial(int year, int64_t months, int64_t days);
// hours:minutes:seconds after the start of day 0; counts may run over or be negative.
TDateTime TimeSerial(int64_t hours, int64_t minutes, int64_t seconds);
// Adds n units of the interval (trimmed, case-folded: yyyy m p d y w ww h n s). False for an
// unknown interval; raises EVariantError when the result leaves years 100 to 9999.
bool DateAdd(const std::string& interval, int n, TDateTime date, TDateTime& result);

TDateTime DatePart(double value) noexcept; // the day alone (truncated toward zero)
TDateTime TimePart(double value) noexcept; // the time of day alone
int Quarter(TDateTime value);              // 1..4

} // namespace QVDateRules
