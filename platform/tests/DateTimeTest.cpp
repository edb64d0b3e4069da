/*
 * Tests the date-time serial: a count of days from 1899-12-30 with the time of day as its
 * fraction, encoded and decoded within the years 100 to 9999, along with month steps, weekdays,
 * date and time parts, text forms and a clock that tests can replace.
 */
#include "platform/DateTime.h"

#include <gtest/gtest.h>

// Each case encodes to its serial and decodes back to the same parts; -1.25 is day -1 (1899-12-29)
// plus a quarter of a day, 06:00, so the fraction is always time past midnight.
TEST(DateTimeTest, EncodeAndDecodeAroundTheEpoch) {
    const struct {
        DateParts parts;
        double serial;
    } cases[] = {
        {{1899, 12, 30, 0, 0, 0, 0}, 0.0},
        {{1899, 12, 31, 0, 0, 0, 0}, 1.0},
        {{1900, 1, 1, 12, 0, 0, 0}, 2.5},
        {{1899, 12, 29, 6, 0, 0, 0}, -1.25}, // before day 0 the time counts away from zero
        {{2000, 2, 29, 18, 0, 0, 0}, 36585.75},
        {{100, 1, 1, 0, 0, 0, 0}, -657434.0},
        {{9999, 12, 31, 0, 0, 0, 0}, 2958465.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(EncodeDateTime(c.parts).Val, c.serial) << c.serial;
        const DateParts p = DecodeDateTime(TDateTime(c.serial));
        EXPECT_EQ(
            std::tie(p.year, p.month, p.day, p.hour, p.minute, p.second),
            std::tie(c.parts.year, c.parts.month, c.parts.day, c.parts.hour, c.parts.minute, c.parts.second))
            << c.serial;
    }
    // Day 0 with a negative fraction is still 1899-12-30.
    const DateParts p = DecodeDateTime(TDateTime(-0.5));
    // The day part of -0.5 is 0, by truncation toward zero, and its half day is 12:00.
    EXPECT_EQ(p.day, 30);
    EXPECT_EQ(p.hour, 12);
    // A time that rounds up to midnight moves to the next day.
    const DateParts q = DecodeDateTime(TDateTime(1.0 - 1e-10));
    // 1 - 1e-10 is day 0 short of its end by far less than a millisecond; the time rounds to 24:00
    // and carries into day 1.
    EXPECT_EQ(q.day, 31);
    EXPECT_EQ(q.hour, 0);
}

// Years outside 100..9999, days a month lacks, hour 24 and minute 60 all throw. When decoding,
// 2958466 is one past 9999-12-31 (2958465), -657435.5 lies before 100-01-01 (-657434), and NaN is
// rejected. TryEncodeDate answers the same checks with a bool instead: 1900 is no leap year, 2000
// is.
TEST(DateTimeTest, RangeErrors) {
    EXPECT_THROW(EncodeDate(99, 12, 31), EVariantError);
    EXPECT_THROW(EncodeDate(10000, 1, 1), EVariantError);
    EXPECT_THROW(EncodeDate(2001, 2, 29), EVariantError);
    EXPECT_THROW(EncodeDate(2000, 13, 1), EVariantError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EVariantError);
    EXPECT_THROW(EncodeTime(0, 60, 0, 0), EVariantError);
    EXPECT_THROW(DecodeDateTime(TDateTime(2958466.0)), EVariantError);
    EXPECT_THROW(DecodeDateTime(TDateTime(-657435.5)), EVariantError);
    EXPECT_THROW(DecodeDateTime(TDateTime(std::numeric_limits<double>::quiet_NaN())), EVariantError);
    TDateTime out;
    EXPECT_FALSE(TryEncodeDate(1900, 2, 29, out));
    EXPECT_TRUE(TryEncodeDate(2000, 2, 29, out));
}

// IncMonth keeps the time of day and clamps the day to the target month: Jan 31 plus one month is
// Feb 28 in 2001 but Feb 29 in 2000, and -25 months from 2001-01 is 1998-12.
TEST(DateTimeTest, MonthStepsClampTheDayAndKeepTheTime) {
    const TDateTime jan31 = EncodeDateTime({2001, 1, 31, 10, 30, 0, 0});
    const struct {
        TDateTime from;
        int months;
        DateParts to;
    } cases[] = {
        {jan31, 1, {2001, 2, 28, 10, 30, 0, 0}},
        {EncodeDate(2000, 1, 31), 1, {2000, 2, 29}},
        {jan31, -1, {2000, 12, 31, 10, 30, 0, 0}},
        {jan31, 12, {2002, 1, 31, 10, 30, 0, 0}},
        {jan31, -25, {1998, 12, 31, 10, 30, 0, 0}},
        {EncodeDateTime({1899, 12, 29, 6, 0, 0, 0}), 1, {1900, 1, 29, 6, 0, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(IncMonth(c.from, c.months).Val, EncodeDateTime(c.to).Val) << c.months;
    // A step past 9999-12 throws rather than wrapping.
    EXPECT_THROW(IncMonth(EncodeDate(9999, 12, 1), 1), EVariantError);
}

// Weekdays run from 1 for Sunday to 7 for Saturday. A negative serial splits as decoding splits
// it: -1.5 is day -1 with a half-day time, not the floor -2 with 0.5 of a day.
TEST(DateTimeTest, PartsOfADay) {
    EXPECT_EQ(DayOfWeek(TDateTime(0.0)), 7); // 1899-12-30 was a Saturday
    EXPECT_EQ(DayOfWeek(TDateTime(1.0)), 1);
    EXPECT_EQ(DayOfWeek(TDateTime(-1.5)), 6);
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 5)), 3); // Tuesday
    EXPECT_EQ(DateOf(TDateTime(2.75)).Val, 2.0);
    EXPECT_EQ(TimeOf(TDateTime(2.75)).Val, 0.75);
    EXPECT_EQ(DateOf(TDateTime(-1.5)).Val, -1.0);
    EXPECT_EQ(TimeOf(TDateTime(-1.5)).Val, 0.5);
    EXPECT_EQ(DaysInMonth(1900, 2), 28);
    EXPECT_EQ(DaysInMonth(2000, 2), 29);
}

// DateTimeToStr leaves out the time at midnight and the date on day 0.
TEST(DateTimeTest, TextForms) {
    const TDateTime t = EncodeDateTime({2024, 3, 5, 14, 7, 9, 0});
    EXPECT_EQ(DateToStr(t), "2024-03-05");
    EXPECT_EQ(TimeToStr(t), "14:07:09");
    EXPECT_EQ(DateTimeToStr(t), "2024-03-05 14:07:09");
    EXPECT_EQ(DateTimeToStr(DateOf(t)), "2024-03-05");    // midnight: no time
    EXPECT_EQ(DateTimeToStr(TDateTime(0.5)), "12:00:00"); // day 0: a time of day
    EXPECT_EQ(DateTimeToStr(TDateTime(1.5)), "1899-12-31 12:00:00");

    // The parser accepts / or -, unpadded fields, surrounding spaces, seconds with a fraction, and
    // two-digit years (24 is 2024, 99 is 1999); a bare time lands on day 0. It refuses empty text,
    // letters, impossible dates, trailing text, date and time run together, hour 25, dots, and a
    // lone number.
    const struct {
        const char* text;
        bool ok;
        DateParts parts;
    } cases[] = {
        {"2024-03-05 14:07:09", true, {2024, 3, 5, 14, 7, 9, 0}},
        {"2024/3/5", true, {2024, 3, 5}},
        {"  2024-3-5 9:05  ", true, {2024, 3, 5, 9, 5, 0, 0}},
        {"2024-03-05 14:07:09.5", true, {2024, 3, 5, 14, 7, 9, 500}},
        {"24-03-05", true, {2024, 3, 5}},
        {"99-03-05", true, {1999, 3, 5}},
        {"14:30", true, {1899, 12, 30, 14, 30, 0, 0}},
        {"", false, {}},
        {"abc", false, {}},
        {"2024-02-30", false, {}},
        {"2024-03-05x", false, {}},
        {"2024-03-0514:00", false, {}},
        {"2024-03-05 25:00", false, {}},
        {"2024.03.05", false, {}},
        {"12", false, {}},
    };
    for (const auto& c : cases) {
        TDateTime out;
        EXPECT_EQ(TryStrToDateTime(c.text, out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_NEAR(out.Val, EncodeDateTime(c.parts).Val, 1e-9) << c.text;
        }
    }
    EXPECT_THROW(StrToDateTime("abc"), EVariantError);
    // The stored form reads back.
    EXPECT_DOUBLE_EQ(StrToDateTime(DateTimeToStr(t)).Val, t.Val);
    EXPECT_DOUBLE_EQ(StrToDateTime(DateTimeToStr(TDateTime(0.5))).Val, 0.5);
}

// Now reads the clock SetClock installs, and Date and Time derive from it; SetClock(nullptr)
// restores the system clock, which is checked here only as being later than 2020.
TEST(DateTimeTest, ClockCanBeSetByTests) {
    const TDateTime fixed = EncodeDateTime({2020, 6, 15, 8, 30, 0, 0});
    SetClock([fixed] { return fixed; });
    EXPECT_EQ(Now().Val, fixed.Val);
    EXPECT_EQ(Date().Val, EncodeDate(2020, 6, 15).Val);
    EXPECT_NEAR(Time().Val, EncodeTime(8, 30, 0, 0).Val, 1e-9); // the fraction of a large day count
    SetClock(nullptr);
    EXPECT_GT(Now().Val, EncodeDate(2020, 1, 1).Val);
}
