// Dates and times over TDateTime (days since 1899-12-30), with the fixed locale profile.
#pragma once

#include "platform/Export.h"

#include "platform/Variant.h"

#include <functional>
#include <optional>
#include <string>

struct QV_EXPORT DateParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, msec = 0;
};

// Raise EVariantError for values out of range (years 100 to 9999).
QV_EXPORT TDateTime EncodeDate(int year, int month, int day);
QV_EXPORT TDateTime EncodeTime(int hour, int minute, int second, int msec);
QV_EXPORT TDateTime EncodeDateTime(const DateParts& parts);
QV_EXPORT bool TryEncodeDate(int year, int month, int day, TDateTime& out) noexcept;
QV_EXPORT DateParts DecodeDateTime(TDateTime value); // raises for values outside years 100 to 9999
QV_EXPORT bool IsLeapYear(int year) noexcept;
QV_EXPORT int DaysInMonth(int year, int month) noexcept;
QV_EXPORT int DayOfWeek(TDateTime value) noexcept;         // Sunday = 1
QV_EXPORT TDateTime IncMonth(TDateTime value, int months); // clamps the day, keeps the time
QV_EXPORT TDateTime DateOf(TDateTime value) noexcept;      // the day alone
QV_EXPORT TDateTime TimeOf(TDateTime value) noexcept;      // the time of day alone

// Texts under the locale profile: short date "yyyy-mm-dd", long time "hh:nn:ss".
QV_EXPORT std::string DateToStr(TDateTime value);
QV_EXPORT std::string TimeToStr(TDateTime value);
QV_EXPORT std::string DateTimeToStr(TDateTime value); // the time left out at midnight, the date on day 0
// Year-month-day with "-" or "/", optional h:nn[:ss]; raises EVariantError on bad text.
QV_EXPORT TDateTime StrToDateTime(const std::string& text);
QV_EXPORT bool TryStrToDateTime(const std::string& text, TDateTime& out) noexcept;

// The clock: today and now. Tests can set a fixed clock; an empty function restores the system clock.
QV_EXPORT TDateTime Now();
QV_EXPORT TDateTime Date();
QV_EXPORT TDateTime Time();
QV_EXPORT void SetClock(std::function<TDateTime()> clock);
