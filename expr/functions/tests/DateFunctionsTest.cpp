/*
 * Tests the date and time functions: serial construction with carry between fields, DateAdd on
 * either side of day 0 (30 December 1899), the part extractors, strict versus lenient failures,
 * and Date and Now read from a settable clock. Expected dates are built by D, which encodes the
 * parts and shows them the way Eval shows a result, so cases compare shown text rather than raw
 * serials. The fixture's TearDown clears the clock, so the fixed time set by one test cannot reach
 * the next.
 */
#include "expr/functions/tests/FuncFixture.h"

#include "platform/DateTime.h"

class DateFunctions : public OneRowFixture {
protected:
    void TearDown() override {
        // Clears the clock before the base teardown runs.
        SetClock({});
        OneRowFixture::TearDown();
    }
};

// A case whose value is computed (a date's shown form).
struct DateCase {
    const char* text;
    std::string value;
    // Defaults to no errors, so tables may give just the text and the value.
    std::string errors = "";
};

// Same loop as EXPECT_EVAL_CASES, but over DateCase, whose value is a std::string built at run
// time by D.
#define EXPECT_DATE_CASES(cases)                                                                             \
    for (const DateCase& c : cases) {                                                                        \
        EXPECT_EQ(Eval(c.text), c.value) << c.text;                                                          \
        EXPECT_EQ(Errors(), c.errors) << c.text;                                                             \
    }

// The shown form of a date value.
static std::string D(int y, int m, int d, int h = 0, int n = 0, int s = 0) {
    // Encodes the parts to a date serial and shows it with Show. For example, D(1899, 12, 30, 12)
    // shows "date:0.5", the same as TimeSerial(12, 0, 0).
    return Show(Variant(EncodeDateTime(DateParts{y, m, d, h, n, s, 0})));
}

TEST_F(DateFunctions, SerialsRollOverAndCheckTheYear) {
    const std::string year = "函数DateSerial中的年份应在100 ~ 9999之间";
    // Months and days carry over. Month 13 of 2000 is January 2001, and day 0 is the previous
    // month's last day, so (2000, 3, 0) is 29 February. Day -30 of January 2001 counts back to 1
    // December 2000. TimeSerial counts from day 0: 25 hours is 1 a.m. on 31 December 1899.
    const DateCase cases[] = {
        {"DateSerial(2001, 2, 3)", D(2001, 2, 3), ""},
        {"DateSerial(100, 1, 1)", D(100, 1, 1), ""},
        {"DateSerial(99, 1, 1)", "error", year},
        {"DateSerial(10000, 1, 1)", "error", year},
        {"DateSerial(99, 1, 1", "error", year}, // the year is tested before ")"
        {"DateSerial(2000, 13, 1)", D(2001, 1, 1), ""},
        {"DateSerial(2000, 3, 0)", D(2000, 2, 29), ""},
        {"DateSerial(2001, 0, 1)", D(2000, 12, 1), ""},
        {"DateSerial(2001, 1, 0)", D(2000, 12, 31), ""},
        {"DateSerial(2001, 1, -30)", D(2000, 12, 1), ""},
        {"DateSerial(2001, 1, 1", "error", "缺少 ) "},
        {"TimeSerial(0, 0, 0)", "date:0", ""},
        {"TimeSerial(25, 0, 0)", D(1899, 12, 31, 1), ""},
        {"TimeSerial(0, 90, 0)", D(1899, 12, 30, 1, 30), ""},
        {"TimeSerial(12, 0, 0)", "date:0.5", ""},
        {"TimeSerial(0, 0, -1)", D(1899, 12, 29, 23, 59, 59), ""}, // back across day 0
        {"TimeSerial(1, 2)", "error", "缺少 , "},
    };
    EXPECT_DATE_CASES(cases);
    // Month 13 carries the year to 10000, so the call fails even though the year argument itself
    // is in range.
    EXPECT_EQ(Eval("DateSerial(9999, 13, 1)"), "error"); // beyond the last day
    EXPECT_FALSE(Errors().empty());
}

TEST_F(DateFunctions, DateAddWorksOnBothSidesOfDayZero) {
    const std::string interval = "函数DateAdd中参数1的内容没有指定";
    // Month and year steps clamp to the month's last day: 31 January plus a month is 28 February
    // 2001, and 29 February 2000 plus a year is 28 February 2001. The interval is trimmed and
    // matched regardless of case, as " M " shows, and "p" steps three months. An unknown or empty
    // interval fails before ")" is read. Adding 20 hours to 06:00 on 29 December 1899 crosses day
    // 0 to 02:00 on the 30th.
    const DateCase cases[] = {
        {"DateAdd(\" M \", 1, DateSerial(2001, 1, 31))", D(2001, 2, 28), ""},
        {"DateAdd(\"m\", -1, DateSerial(2001, 3, 31))", D(2001, 2, 28), ""},
        {"DateAdd(\"yyyy\", 1, DateSerial(2000, 2, 29))", D(2001, 2, 28), ""},
        {"DateAdd(\"p\", 1, DateSerial(2001, 1, 31))", D(2001, 4, 30), ""},
        {"DateAdd(\"q\", 1, DateSerial(2001, 1, 31))", "error", interval},
        {"DateAdd(\"\", 1, DateSerial(2001, 1, 31))", "error", interval},
        {"DateAdd(\"q\", 1, DateSerial(2001, 1, 31)", "error", interval}, // tested before ")"
        {"DateAdd(\"d\", 1, DateSerial(2001, 2, 28))", D(2001, 3, 1), ""},
        {"DateAdd(\"y\", -1, DateSerial(2001, 3, 1))", D(2001, 2, 28), ""},
        {"DateAdd(\"ww\", 2, DateSerial(2001, 1, 1))", D(2001, 1, 15), ""},
        {"DateAdd(\"m\", 1, \"2001-01-31 10:30\")", D(2001, 2, 28, 10, 30), ""}, // the time is kept
        {"DateAdd(\"h\", 1, DateSerial(2001, 1, 1))", D(2001, 1, 1, 1), ""},
        {"DateAdd(\"n\", 90, DateSerial(2001, 1, 1))", D(2001, 1, 1, 1, 30), ""},
        {"DateAdd(\"s\", -1, DateSerial(2001, 1, 1))", D(2000, 12, 31, 23, 59, 59), ""},
        // Before 30 December 1899 the time of day counts forward all the same.
        {"DateAdd(\"h\", 1, \"1899-12-29 06:00\")", D(1899, 12, 29, 7), ""},
        {"DateAdd(\"h\", 20, \"1899-12-29 06:00\")", D(1899, 12, 30, 2), ""},
        {"DateAdd(\"n\", -1, DateSerial(1899, 12, 30))", D(1899, 12, 29, 23, 59), ""},
        {"DateAdd(\"d\", 1, \"1899-12-29 06:00\")", D(1899, 12, 30, 6), ""},
        {"DateAdd(\"d\", -2, \"1899-12-30 06:00\")", D(1899, 12, 28, 6), ""},
        {"DateAdd(\"m\", 1, \"1899-11-29 06:00\")", D(1899, 12, 29, 6), ""},
    };
    EXPECT_DATE_CASES(cases);
    // A year past 9999, a Null date and a month count at the int limit each fail with a message.
    for (const char* text : {"DateAdd(\"yyyy\", 9000, DateSerial(2001, 1, 1))", "DateAdd(\"d\", 1, [Name])",
                             "DateAdd(\"m\", 2147483647, DateSerial(2001, 1, 1))"}) {
        EXPECT_EQ(Eval(text), "error") << text;
        EXPECT_FALSE(Errors().empty()) << text;
    }
}

TEST_F(DateFunctions, PartsOfADate) {
    // The parts of a date show as word values, while Quarter and Weekday show as int. Weekday
    // counts Sunday as 1, so day 0, a Saturday, gives 7, and 7 January 2001 gives 1.
    // DatePart(-1.5) gives -1, not -2. TimePart(2.75) is 0.75, which Hour reads as 18. CDate of
    // the Empty Day field gives day 0.
    const DateCase cases[] = {
        {"Year(DateSerial(2001, 2, 3))", "word:2001"},
        {"Month(DateSerial(2001, 2, 3))", "word:2"},
        {"Day(DateSerial(2001, 2, 3))", "word:3"},
        {"Quarter(DateSerial(2001, 10, 15))", "int:4"},
        {"Quarter(DateSerial(2001, 3, 31))", "int:1"},
        {"Weekday(DateSerial(1899, 12, 30))", "int:7"},
        {"Weekday(0)", "int:7"},
        {"Weekday(\"2001-01-07\")", "int:1"},
        {"Hour(TimePart(2.75))", "word:18"},
        {"Minute(TimeSerial(0, 90, 0))", "word:30"},
        {"Second(TimeSerial(0, 0, 59))", "word:59"},
        {"Hour(\"1899-12-29 06:30\")", "word:6"},
        {"DatePart(2.75)", "date:2"},
        {"TimePart(2.75)", "date:0.75"},
        {"DatePart(-1.5)", "date:-1"},
        {"DateValue(\"2001-02-03\")", D(2001, 2, 3)},
        {"CDate(\"2001-02-03 04:05:06\")", D(2001, 2, 3, 4, 5, 6)},
        {"CDate(1.5)", "date:1.5"},
        {"CDate([Day])", "date:0"},
        {"FormatDate(\"yyyy-mm-dd hh:nn\", DateSerial(2001, 2, 3))", "str:2001-02-03 00:00"},
    };
    EXPECT_DATE_CASES(cases);
}

TEST_F(DateFunctions, StrictAndLenientFailures) {
    for (const char* text :
         {"Year(\"abc\")", "CDate([Name])", "DateValue(\"2001-13-01\")", "FormatDate(\"yyyy\", \"x\")"}) {
        EXPECT_EQ(Eval(text), "error") << text;
        EXPECT_FALSE(Errors().empty()) << text;
    }
    EXPECT_TRUE(ErrorChannel::records().empty());
    // DatePart converts leniently: day 0, and the failure goes to the error channel.
    EXPECT_EQ(Eval("DatePart(\"abc\")"), "date:0");
    EXPECT_EQ(Errors(), "");
    EXPECT_FALSE(ErrorChannel::records().empty());
}

TEST_F(DateFunctions, TodayAndNowFromTheClock) {
    // The clock is fixed at serial 45000.5, so Date() drops the half day and Now() keeps it. Both
    // need an empty pair of brackets and accept no argument.
    SetClock([] { return TDateTime(45000.5); });
    const EvalCase cases[] = {
        {"Date()", "date:45000"},     {"Now()", "date:45000.5"},       {"Now", "error", "缺少 ( "},
        {"Now(", "error", "缺少 ) "}, {"Date(1)", "error", "缺少 ) "},
    };
    EXPECT_EVAL_CASES(cases);
    const ELEMENT_STRUNCT check = Check("Now()");
    EXPECT_EQ(check.Text, "Now()");
    // The check writes Now() unchanged and gives it type code 22.
    EXPECT_EQ(check.Type, 22);
}
