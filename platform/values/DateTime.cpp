// Dates as day counts from 1899-12-30 with the time of day as the fraction.
#include "platform/DateTime.h"

#include "platform/Format.h"
#include "platform/Locale.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>

namespace {

// Years accepted by TryEncodeDate; kMinSerial and kMaxSerial, derived from them, bound
// DecodeDateTime too.
constexpr int kMinYear = 100;
constexpr int kMaxYear = 9999;
// Converts a day fraction to milliseconds: 0.5 is 43200000 ms.
constexpr double kMsecsPerDay = 86400000.0;

// Days from 0001-01-01 (day 1) of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int m, int d) {
    // Starts the year in March so the leap day falls at the year's end; January and February count
    // as months 10 and 11 of the year before. For 2000-01-01 the year becomes 1999 and doy is
    // (153*10+2)/5 + 0 = 306.
    y -= m <= 2;
    // Eras of 400 years, rounded down for negative years so that yoe stays within 0..399; 146097
    // is the number of days in 400 Gregorian years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468; // days since 1970-01-01
}

// Inverse of DaysFromCivil: z counts days from 1970-01-01 and the date comes back through the
// references; mp again counts from March, so mp 10 and 11 are January and February of the
// following year.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = yoe + era * 400;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

// 1899-12-30 counted from 1970-01-01.
const int64_t kEpochShift = DaysFromCivil(1899, 12, 30);

// Serial day of a date, 0 for 1899-12-30, so 2000-01-01 gives 36526.
int64_t SerialOf(int year, int month, int day) {
    return DaysFromCivil(year, month, day) - kEpochShift;
}

const double kMinSerial = static_cast<double>(SerialOf(kMinYear, 1, 1));
// One past the last day: the start of the day after 9999-12-31, so any time on that last day is
// still below it.
const double kMaxSerial = static_cast<double>(SerialOf(kMaxYear, 12, 31)) + 1.0;

// Joins a day and a time of day: before day 0 the time counts away from zero.
double Combine(double days, double time) {
    // Day -1 at 06:00 becomes -1.25, and -0.25 is day 0 at 06:00, matching TimeOf, which takes the
    // absolute fraction.
    return days < 0 ? days - time : days + time;
}

// Guards gClock, which SetClock replaces and Now copies, so the clock can be swapped from another
// thread.
std::mutex gClockMutex;
std::function<TDateTime()> gClock;

// Seconds and milliseconds come from one reading, converted to local time with localtime_r; a leap
// second (tm_sec 60) is held at 59 so EncodeTime accepts it.
TDateTime SystemNow() {
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&secs, &local);
    DateParts p;
    p.year = local.tm_year + 1900;
    p.month = local.tm_mon + 1;
    p.day = local.tm_mday;
    p.hour = local.tm_hour;
    p.minute = local.tm_min;
    p.second = local.tm_sec < 60 ? local.tm_sec : 59;
    p.msec = static_cast<int>(ms % 1000);
    return EncodeDateTime(p);
}

// Reads an unsigned run of digits; false when there is none or it is too long.
bool ReadNumber(const std::string& s, size_t& i, int& value, size_t maxDigits) {
    // Reads at most maxDigits digits and fails if another digit follows, so with two allowed "123"
    // is refused rather than read as 12.
    const size_t start = i;
    int64_t v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < maxDigits) {
        v = v * 10 + (s[i] - '0');
        ++i;
    }
    if (i == start || (i < s.size() && s[i] >= '0' && s[i] <= '9'))
        return false;
    value = static_cast<int>(v);
    return true;
}

void SkipBlanks(const std::string& s, size_t& i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
}

// Reads H:MM, H:MM:SS or H:MM:SS.fff using the locale's time and decimal separators, with one or
// two digits for each of hours, minutes and seconds.
bool ParseTime(const std::string& s, size_t& i, double& time) {
    int h = 0, n = 0, sec = 0, ms = 0;
    if (!ReadNumber(s, i, h, 2) || i >= s.size() || s[i] != Locale::TimeSeparator)
        return false;
    ++i;
    if (!ReadNumber(s, i, n, 2))
        return false;
    if (i < s.size() && s[i] == Locale::TimeSeparator) {
        ++i;
        if (!ReadNumber(s, i, sec, 2))
            return false;
        if (i < s.size() && s[i] == Locale::DecimalSeparator) {
            ++i;
            const size_t start = i;
            if (!ReadNumber(s, i, ms, 3))
                return false;
            // Scales a short fraction up to milliseconds: ".5" reads 5, then becomes 50, then 500.
            for (size_t k = i - start; k < 3; ++k)
                ms *= 10;
        }
    }
    // Ranges are checked only after reading, so 24:00 and 12:60 fail; ReadNumber takes no sign, so
    // no value is negative here.
    if (h > 23 || n > 59 || sec > 59)
        return false;
    time = (h * 3600000.0 + n * 60000.0 + sec * 1000.0 + ms) / kMsecsPerDay;
    return true;
}

// Reads year, month and day in that order, with '-' or '/' at either separator, then validates the
// whole date through TryEncodeDate.
bool ParseDate(const std::string& s, size_t& i, double& days) {
    const size_t start = i;
    int y = 0, m = 0, d = 0;
    if (!ReadNumber(s, i, y, 4) || i >= s.size() || (s[i] != '-' && s[i] != '/'))
        return false;
    const size_t yearDigits = i - start;
    ++i;
    if (!ReadNumber(s, i, m, 2) || i >= s.size() || (s[i] != '-' && s[i] != '/'))
        return false;
    ++i;
    if (!ReadNumber(s, i, d, 2))
        return false;
    // Two-digit years fall in a window around 2000: 00-49 -> 20xx, 50-99 -> 19xx.
    if (yearDigits <= 2)
        y += y < 50 ? 2000 : 1900;
    TDateTime date;
    // A three-digit year such as 099 is not widened, stays 99 and fails the year-100 limit.
    if (!TryEncodeDate(y, m, d, date))
        return false;
    days = date.Val;
    return true;
}

} // namespace

bool IsLeapYear(int year) noexcept {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// An out-of-range month gives 0, so no day passes the check in TryEncodeDate.
int DaysInMonth(int year, int month) noexcept {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) noexcept {
    // Checks every field before SerialOf runs, so only real dates within years 100 to 9999 get a
    // serial.
    if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month))
        return false;
    out = TDateTime(static_cast<double>(SerialOf(year, month, day)));
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime out;
    if (!TryEncodeDate(year, month, day, out))
        throw EVariantError("无效的日期: " + std::to_string(year) + "-" + std::to_string(month) + "-" +
                            std::to_string(day));
    return out;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
        msec > 999)
        throw EVariantError("无效的时间: " + std::to_string(hour) + ":" + std::to_string(minute) + ":" +
                            std::to_string(second) + "." + std::to_string(msec));
    // 18:00 gives 64800000 / 86400000 = 0.75.
    return TDateTime((hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / kMsecsPerDay);
}

TDateTime EncodeDateTime(const DateParts& p) {
    const TDateTime date = EncodeDate(p.year, p.month, p.day);
    const TDateTime time = EncodeTime(p.hour, p.minute, p.second, p.msec);
    // Both parts are validated first; before day 0 Combine subtracts the time so the fraction
    // still counts away from zero.
    return TDateTime(Combine(date.Val, time.Val));
}

DateParts DecodeDateTime(TDateTime value) {
    const double v = value.Val;
    // This first bound admits values down to one day below kMinSerial, because a negative value
    // truncates toward zero onto that day; the check after rounding then applies the exact bounds.
    if (!std::isfinite(v) || v < kMinSerial - 1.0 || v >= kMaxSerial)
        throw EVariantError("日期超出范围");
    double days = std::trunc(v);
    // The absolute fraction is rounded to whole milliseconds, so a value less than half a
    // millisecond short of midnight lands on the next day.
    int64_t ms = std::llround(std::fabs(v - days) * kMsecsPerDay);
    if (ms >= static_cast<int64_t>(kMsecsPerDay)) {
        // The time rounds up to midnight: the next calendar day.
        ms = 0;
        days += 1;
    }
    if (days < kMinSerial || days >= kMaxSerial)
        throw EVariantError("日期超出范围");
    DateParts p;
    CivilFromDays(static_cast<int64_t>(days) + kEpochShift, p.year, p.month, p.day);
    p.hour = static_cast<int>(ms / 3600000);
    p.minute = static_cast<int>(ms / 60000 % 60);
    p.second = static_cast<int>(ms / 1000 % 60);
    p.msec = static_cast<int>(ms % 1000);
    return p;
}

int DayOfWeek(TDateTime value) noexcept {
    // Non-finite or huge values give 0, since converting them to int64 would not be defined.
    if (!std::isfinite(value.Val) || std::fabs(value.Val) > 1e15)
        return 0;
    // Day 0 gives ((0 + 7 + 6) % 7) + 1 = 7 and day 1 gives 1; the +7 keeps the negative
    // remainders of earlier days within 1..7.
    const auto days = static_cast<int64_t>(std::trunc(value.Val));
    // Day 0 was a Saturday (7).
    return static_cast<int>(((days % 7) + 7 + 6) % 7) + 1;
}

TDateTime IncMonth(TDateTime value, int months) {
    DateParts p = DecodeDateTime(value);
    // Counts months from year 0 and floor-divides negative totals. The day is clamped to the
    // target month, so January 31 plus one month is February 28 or 29, and the time of day is
    // carried over.
    const int64_t total = static_cast<int64_t>(p.year) * 12 + (p.month - 1) + months;
    const int64_t year = total >= 0 ? total / 12 : (total - 11) / 12;
    if (year < kMinYear || year > kMaxYear)
        throw EVariantError("日期超出范围");
    p.year = static_cast<int>(year);
    p.month = static_cast<int>(total - year * 12) + 1;
    p.day = std::min(p.day, DaysInMonth(p.year, p.month));
    const TDateTime date = EncodeDate(p.year, p.month, p.day);
    return TDateTime(Combine(date.Val, TimeOf(value).Val));
}

TDateTime DateOf(TDateTime value) noexcept {
    // Adding 0.0 turns the -0.0 left by truncating a small negative value into +0.0.
    return TDateTime(std::trunc(value.Val) + 0.0);
}

TDateTime TimeOf(TDateTime value) noexcept {
    // The fraction is taken as absolute, so the time is positive before day 0 as well.
    return TDateTime(std::fabs(value.Val - std::trunc(value.Val)));
}

std::string DateToStr(TDateTime value) {
    return FormatDateTime(Locale::ShortDateFormat, value);
}
std::string TimeToStr(TDateTime value) {
    return FormatDateTime(Locale::LongTimeFormat, value);
}
// A value on day 0 is a time of day (TimeSerial, PrintTime): its date is left out.
std::string DateTimeToStr(TDateTime value) {
    return std::trunc(value.Val) == 0.0 ? TimeToStr(value) : FormatDateTime("c", value);
}

// Accepts a date, a date and a time with blanks between, or a time alone, with blanks allowed at
// either end; anything left over fails.
bool TryStrToDateTime(const std::string& text, TDateTime& out) noexcept {
    size_t i = 0;
    SkipBlanks(text, i);
    if (i >= text.size())
        return false;
    double days = 0.0, time = 0.0;
    const size_t start = i;
    if (ParseDate(text, i, days)) {
        SkipBlanks(text, i);
        if (i < text.size()) {
            // ParseDate stops just after the day's last digit, so once SkipBlanks has moved on,
            // the character before i is a blank only if one separated the two parts.
            if (text[i - 1] != ' ' && text[i - 1] != '\t')
                return false; // date and time need a blank between them
            if (!ParseTime(text, i, time))
                return false;
        }
    } else {
        // A time of day alone falls on day 0.
        i = start;
        if (!ParseTime(text, i, time))
            return false;
    }
    SkipBlanks(text, i);
    if (i != text.size())
        return false;
    out = TDateTime(Combine(days, time));
    return true;
}

TDateTime StrToDateTime(const std::string& text) {
    TDateTime out;
    if (!TryStrToDateTime(text, out))
        throw EVariantError("\"" + text + "\"不是有效的日期时间");
    return out;
}

// Passing an empty function goes back to the system clock, since Now calls SystemNow whenever
// gClock is empty.
void SetClock(std::function<TDateTime()> clock) {
    std::lock_guard<std::mutex> lock(gClockMutex);
    gClock = std::move(clock);
}

TDateTime Now() {
    // The clock is copied under the lock and called outside it, so a slow clock, or one that calls
    // SetClock itself, does not hold the mutex.
    std::function<TDateTime()> clock;
    {
        std::lock_guard<std::mutex> lock(gClockMutex);
        clock = gClock;
    }
    return clock ? clock() : SystemNow();
}

TDateTime Date() {
    return DateOf(Now());
}
TDateTime Time() {
    return TimeOf(Now());
}
