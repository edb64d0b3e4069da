// Dates and times over TDateTime (days since 1899-12-30), with the fixed locale profile.
#pragma once

#include "platform/Variant.h"

#include <functional>
#include <optional>
#include <string>

struct DateParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, msec = 0;
};

// Raise EVariantError for values out of range (years 100 to 9999).
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
TDateTime EncodeDateTime(const DateParts& parts);
bool TryEncodeDate(int year, int month, int day, TDateTime& out) noexcept;
DateParts DecodeDateTime(TDateTime value); // raises for values outside years 100 to 9999
bool IsLeapYear(int year) noexcept;
int DaysInMonth(int year, int month) noexcept;
int DayOfWeek(TDateTime value) noexcept;         // Sunday = 1
TDateTime IncMonth(TDateTime value, int months); // clamps the day, keeps the time
TDateTime DateOf(TDateTime value) noexcept;      // the day alone
TDateTime TimeOf(TDateTime value) noexcept;      // the time of day alone

// Texts under the locale profile: short date "yyyy-mm-dd", long time "hh:nn:ss".
std::string DateToStr(TDateTime value);
std::string TimeToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value); // the time left out at midnight, the date on day 0
// Year-month-day with "-" or "/", optional h:nn[:ss]; raises EVariantError on bad text.
TDateTime StrToDateTime(const std::string& text);
bool TryStrToDateTime(const std::string& text, TDateTime& out) noexcept;

// The clock: today and now. Tests can set a fixed clock; an empty function restores the system clock.
TDateTime Now();
TDateTime Date();
TDateTime Time();
void SetClock(std::function<TDateTime()> clock);
