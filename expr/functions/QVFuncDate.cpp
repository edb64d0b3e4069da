/*
 * Implements the date and time functions on the stored day-count form: QVDateRules does the
 * arithmetic, and the closures below turn arguments into calls to it. Results that can leave years
 * 100 to 9999 go through InRange, which lets the platform's DecodeDateTime raise its range error.
 * Adding time is done on an elapsed line (ToElapsed, then FromElapsed), so the absolute fraction
 * of dates before day 0 adds correctly. DateSerial, TimeSerial and DateAdd work in a domain step
 * that writes a captured value, and the value step then returns that value.
 */
#include "expr/functions/QVFuncDate.h"

#include "expr/QVFunctions.h"
#include "expr/functions/QVFuncFamilies.h"
#include "expr/functions/QVFuncProtocol.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/LegacyText.h"

#include <cmath>

namespace QVDateRules {
namespace {

constexpr double MsPerDay = 86400000.0;

// Raises the platform's range error unless the value lies in years 100 to 9999.
TDateTime InRange(TDateTime value) {
    // The decoded parts are discarded; the call is made only for its range check.
    DecodeDateTime(value);
    return value;
}

TDateTime AddMonths(TDateTime value, int64_t months) {
    // Beyond ten thousand years the result cannot be in range; say so before an int overflows.
    if (months > 120000 || months < -120000)
        return InRange(TDateTime(months > 0 ? 1e9 : -1e9));
    return InRange(IncMonth(value, static_cast<int>(months)));
}

} // namespace

// Before day 0 the stored fraction runs backward, and this mirrors it. Stored -1.25 (29 December
// 06:00) has day -1, and -1 + (-1 - -1.25) gives -0.75, which is 0.75 days before day 0 begins.
double ToElapsed(TDateTime value) noexcept {
    if (value.Val >= 0)
        return value.Val;
    const double day = std::trunc(value.Val);
    return day + (day - value.Val);
}

TDateTime FromElapsed(double days) noexcept {
    // After rounding to the millisecond, -0.75 splits into day -1 and time 0.25. It is stored as
    // -1 - 0.25 = -1.25, the inverse of ToElapsed.
    days = std::round(days * MsPerDay) / MsPerDay;
    const double day = std::floor(days);
    const double time = days - day;
    return TDateTime(day >= 0 ? day + time : day - time);
}

TDateTime DateSerial(int year, int64_t months, int64_t days) {
    // Months are folded into the year first. C++ division truncates toward zero, so a negative
    // remainder is moved up by 12 and the year down by 1. For year 2000 and months 12, the total
    // 24012 gives year 2001 and month 0, which is January.
    int64_t total = static_cast<int64_t>(year) * 12 + months;
    int64_t y = total / 12, m = total % 12;
    if (m < 0) {
        m += 12;
        --y;
    }
    // An out-of-range year becomes a far-out value so that InRange raises the platform's error,
    // and EncodeDate is never called with that year.
    if (y < 100 || y > 9999)
        return InRange(TDateTime(y < 100 ? -1e9 : 1e9));
    const TDateTime first = EncodeDate(static_cast<int>(y), static_cast<int>(m) + 1, 1);
    // Days are an offset from the first of the month, so 31 days from 1 January lands on 1
    // February.
    return InRange(TDateTime(first.Val + static_cast<double>(days)));
}

TDateTime TimeSerial(int64_t hours, int64_t minutes, int64_t seconds) {
    // Counting in double seconds keeps large counts from overflowing. (25, 0, 0) gives 90000 s =
    // 1.0417 days, which is 31 December 1899 01:00. (-1, 0, 0) gives elapsed -1/24, stored as
    // -1.9583, which is 29 December 23:00.
    const double total = static_cast<double>(hours) * 3600.0 + static_cast<double>(minutes) * 60.0 +
                         static_cast<double>(seconds);
    return InRange(FromElapsed(total / 86400.0));
}

bool DateAdd(const std::string& interval, int n, TDateTime date, TDateTime& result) {
    // The interval is trimmed and lower-cased, so " YYYY " matches. y, d and w all add n days and
    // ww adds weeks. yyyy and p go through months, 12 and 3 per unit, as 64-bit counts so that n *
    // 12 cannot overflow.
    const std::string unit = LegacyText::LowerCase(LegacyText::Trim(interval));
    double days = 0;
    if (unit == "yyyy")
        return result = AddMonths(date, static_cast<int64_t>(n) * 12), true;
    if (unit == "m")
        return result = AddMonths(date, n), true;
    if (unit == "p")
        return result = AddMonths(date, static_cast<int64_t>(n) * 3), true;
    if (unit == "d" || unit == "y" || unit == "w")
        days = n;
    else if (unit == "ww")
        days = 7.0 * n;
    else if (unit == "h")
        days = n / 24.0;
    else if (unit == "n")
        days = n / 1440.0;
    else if (unit == "s")
        days = n / 86400.0;
    else
        return false;
    // This is done on the elapsed line. Six hours after stored -1.25 gives elapsed -0.75 + 0.25 =
    // -0.5, stored -1.5 (29 December 12:00). Adding to the stored value directly would give -1.0,
    // which is midnight.
    result = InRange(FromElapsed(ToElapsed(date) + days));
    return true;
}

TDateTime DatePart(double value) noexcept {
    // Truncating toward zero keeps the day of a date before day 0: -1.25 gives -1, which is 29
    // December 1899.
    return TDateTime(std::trunc(value));
}

TDateTime TimePart(double value) noexcept {
    // The remainder keeps its sign: -1.25 gives -0.25, which with day 0 reads as 06:00, the same
    // time of day.
    return TDateTime(value - std::trunc(value));
}

int Quarter(TDateTime value) {
    // Month 11 gives (11 - 1) / 3 + 1 = 4.
    return (DecodeDateTime(value).month - 1) / 3 + 1;
}

} // namespace QVDateRules

// ---------------------------------------------------------------------------------------------
// Closures

namespace {

// A function of one date argument (strict cast) taken apart.
template <class Part> Variant DateCall(TQVExpresstion& parser, Part&& part) {
    return QVEvalCall(parser, 1, [&](const Variant* a) { return part(a[0].toDate()); });
}

// A part of a date as a 16-bit unsigned value.
Variant WordPart(TQVExpresstion& parser, int DateParts::*part) {
    return DateCall(parser, [part](TDateTime d) {
        // The member pointer selects which DateParts field is returned. The value is narrowed to
        // an unsigned 16-bit value, which holds the years 100 to 9999 that DecodeDateTime accepts.
        return Variant::fromWord(static_cast<uint16_t>(DecodeDateTime(d).*part));
    });
}

// The variant count minus one, then a strict cast (counts of DateSerial and TimeSerial).
int64_t CountLessOne(const Variant& count) {
    // TimeSerial adds the 1 back, so in effect each count passes through varSub, and so through
    // its conversions, before the strict 64-bit cast.
    return varSub(count, Variant(1)).toInt64();
}

} // namespace

ELEMENT_STRUNCT QVCheck_DateSerial(TQVExpresstion& parser) {
    return QVCheckCall(parser, "DateSerial", 3, etDate);
}
Variant QVEval_DateSerial(TQVExpresstion& parser) {
    // The year test and the computation come before ")" is required.
    TDateTime value;
    return QVEvalCallDomain(
        parser, 3,
        [&value, &parser](Variant* a, Variant& result) {
            // The year is tested by comparison before any conversion, so 99 or 10000 is reported
            // through parser.Error rather than as a range error.
            if (varCompare(a[0], Variant(100)) < 0 || varCompare(a[0], Variant(9999)) > 0) {
                parser.Error("函数DateSerial中的年份应在100 ~ 9999之间");
                result = Variant::error();
                return false;
            }
            // Month and day arrive 1-based while the rule counts offsets. DateSerial(2000, 13, 1)
            // therefore passes months 12 and days 0, which gives 1 January 2001.
            const int64_t months = varSub(a[1], Variant(1)).toInt();
            const int64_t days = varSub(a[2], Variant(1)).toInt();
            value = QVDateRules::DateSerial(a[0].toInt(), months, days);
            return true;
        },
        [&value](const Variant*) { return Variant(value); });
}

ELEMENT_STRUNCT QVCheck_TimeSerial(TQVExpresstion& parser) {
    return QVCheckCall(parser, "TimeSerial", 3, etDate);
}
Variant QVEval_TimeSerial(TQVExpresstion& parser) {
    TDateTime value;
    return QVEvalCallDomain(
        parser, 3,
        [&value](Variant* a, Variant&) {
            // From 01:01:01 of day 0 add hours - 1, minutes - 1 and seconds - 1.
            value = QVDateRules::TimeSerial(CountLessOne(a[0]) + 1, CountLessOne(a[1]) + 1,
                                            CountLessOne(a[2]) + 1);
            return true;
        },
        [&value](const Variant*) { return Variant(value); });
}

ELEMENT_STRUNCT QVCheck_DateValue(TQVExpresstion& parser) {
    return QVCheckCall(parser, "DateValue", 1, etDate);
}
Variant QVEval_DateValue(TQVExpresstion& parser) {
    return DateCall(parser, [](TDateTime d) { return Variant(d); });
}

ELEMENT_STRUNCT QVCheck_CDate(TQVExpresstion& parser) {
    return QVCheckCall(parser, "CDate", 1, etDate);
}
Variant QVEval_CDate(TQVExpresstion& parser) {
    return QVEval_DateValue(parser);
}

ELEMENT_STRUNCT QVCheck_DatePart(TQVExpresstion& parser) {
    return QVCheckCall(parser, "DatePart", 1, etDate);
}
Variant QVEval_DatePart(TQVExpresstion& parser) {
    // The argument is taken as a number through QVVarToDouble, not through toDate, and no range
    // check is made here.
    return QVEvalCall(parser, 1,
                      [](const Variant* a) { return Variant(QVDateRules::DatePart(QVVarToDouble(a[0]))); });
}

ELEMENT_STRUNCT QVCheck_TimePart(TQVExpresstion& parser) {
    return QVCheckCall(parser, "TimePart", 1, etDate);
}
Variant QVEval_TimePart(TQVExpresstion& parser) {
    return QVEvalCall(parser, 1,
                      [](const Variant* a) { return Variant(QVDateRules::TimePart(QVVarToDouble(a[0]))); });
}

ELEMENT_STRUNCT QVCheck_Year(TQVExpresstion& parser) {
    return QVCheckCall(parser, "Year", 1, etInteger);
}
Variant QVEval_Year(TQVExpresstion& parser) {
    return WordPart(parser, &DateParts::year);
}

ELEMENT_STRUNCT QVCheck_Quarter(TQVExpresstion& parser) {
    return QVCheckCall(parser, "Quarter", 1, etInteger);
}
Variant QVEval_Quarter(TQVExpresstion& parser) {
    return DateCall(parser, [](TDateTime d) { return Variant(QVDateRules::Quarter(d)); });
}

ELEMENT_STRUNCT QVCheck_Month(TQVExpresstion& parser) {
    return QVCheckCall(parser, "Month", 1, etInteger);
}
Variant QVEval_Month(TQVExpresstion& parser) {
    return WordPart(parser, &DateParts::month);
}

ELEMENT_STRUNCT QVCheck_Weekday(TQVExpresstion& parser) {
    return QVCheckCall(parser, "Weekday", 1, etInteger);
}
Variant QVEval_Weekday(TQVExpresstion& parser) {
    return DateCall(parser, [](TDateTime d) {
        DecodeDateTime(d); // the same range as the other parts
        return Variant(DayOfWeek(d));
    });
}

ELEMENT_STRUNCT QVCheck_Day(TQVExpresstion& parser) {
    return QVCheckCall(parser, "Day", 1, etInteger);
}
Variant QVEval_Day(TQVExpresstion& parser) {
    return WordPart(parser, &DateParts::day);
}

ELEMENT_STRUNCT QVCheck_Hour(TQVExpresstion& parser) {
    return QVCheckCall(parser, "Hour", 1, etInteger);
}
Variant QVEval_Hour(TQVExpresstion& parser) {
    return WordPart(parser, &DateParts::hour);
}

ELEMENT_STRUNCT QVCheck_Minute(TQVExpresstion& parser) {
    return QVCheckCall(parser, "Minute", 1, etInteger);
}
Variant QVEval_Minute(TQVExpresstion& parser) {
    return WordPart(parser, &DateParts::minute);
}

ELEMENT_STRUNCT QVCheck_Second(TQVExpresstion& parser) {
    return QVCheckCall(parser, "Second", 1, etInteger);
}
Variant QVEval_Second(TQVExpresstion& parser) {
    return WordPart(parser, &DateParts::second);
}

ELEMENT_STRUNCT QVCheck_Date(TQVExpresstion& parser) {
    return QVCheckCall(parser, "Date", 0, etDate);
}
Variant QVEval_Date(TQVExpresstion& parser) {
    // Date and Now read the clock; the manager lists them in kClockFunctions.
    return QVEvalCall(parser, 0, [](const Variant*) { return Variant(Date()); });
}

ELEMENT_STRUNCT QVCheck_Now(TQVExpresstion& parser) {
    return QVCheckCall(parser, "Now", 0, etDate);
}
Variant QVEval_Now(TQVExpresstion& parser) {
    return QVEvalCall(parser, 0, [](const Variant*) { return Variant(Now()); });
}

ELEMENT_STRUNCT QVCheck_DateAdd(TQVExpresstion& parser) {
    return QVCheckCall(parser, "DateAdd", 3, etDate);
}
Variant QVEval_DateAdd(TQVExpresstion& parser) {
    TDateTime value;
    return QVEvalCallDomain(
        parser, 3,
        [&value, &parser](Variant* a, Variant& result) {
            // The arguments convert in order: interval, count, then date. A date that fails to
            // convert therefore raises before an unknown interval is reported.
            const std::string interval = QVVarToStr(a[0]);
            const int n = QVVarToInt(a[1]);
            const TDateTime date = a[2].toDate();
            if (!QVDateRules::DateAdd(interval, n, date, value)) {
                parser.Error("函数DateAdd中参数1的内容没有指定");
                result = Variant::error();
                return false;
            }
            return true;
        },
        [&value](const Variant*) { return Variant(value); });
}

ELEMENT_STRUNCT QVCheck_FormatDate(TQVExpresstion& parser) {
    return QVCheckCall(parser, "FormatDate", 2, etString);
}
Variant QVEval_FormatDate(TQVExpresstion& parser) {
    return QVEvalCall(parser, 2, [](const Variant* a) {
        std::string text;
        // The format comes first, then a strictly cast date. The text is capped at QVMaxTextBytes,
        // as FormatNumber's is.
        if (!FormatDateTimeWithin(QVVarToStr(a[0]), a[1].toDate(), QVMaxTextBytes, text))
            throw EVariantError(QVTextLimitMessage("FormatDate"));
        return Variant(std::move(text));
    });
}
