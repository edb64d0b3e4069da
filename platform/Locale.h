// The one locale profile of the system; never the machine's locale.
#pragma once

namespace Locale {
constexpr char DecimalSeparator = '.';
constexpr char ThousandSeparator = ',';
constexpr char DateSeparator = '-';
constexpr char TimeSeparator = ':';
// Date pattern; the time patterns below write minutes as nn, which leaves mm to mean the month.
constexpr const char* ShortDateFormat = "yyyy-mm-dd";
constexpr const char* LongTimeFormat = "hh:nn:ss";
constexpr const char* ShortTimeFormat = "hh:nn";
constexpr const char* TimeAMString = "上午";
constexpr const char* TimePMString = "下午";
// Index 0 holds the first month. ShortMonthNames repeats these names, so short and long forms
// print alike, though editing one table leaves the other unchanged.
constexpr const char* LongMonthNames[12] = {"一月", "二月", "三月", "四月", "五月",   "六月",
                                            "七月", "八月", "九月", "十月", "十一月", "十二月"};
constexpr const char* ShortMonthNames[12] = {"一月", "二月", "三月", "四月", "五月",   "六月",
                                             "七月", "八月", "九月", "十月", "十一月", "十二月"};
// Index 0 is Sunday, and ShortDayNames matches this table entry for entry.
constexpr const char* LongDayNames[7] = {"星期日", "星期一", "星期二", "星期三",
                                         "星期四", "星期五", "星期六"};
constexpr const char* ShortDayNames[7] = {"星期日", "星期一", "星期二", "星期三",
                                          "星期四", "星期五", "星期六"};
// Parts in single quotes are printed as they stand between the numbers.
constexpr const char* LongDateFormat = "yyyy'年'm'月'd'日'";
} // namespace Locale
