/*
 * Registers the built-in functions of report expressions from one static table. Each entry holds a
 * name, a category, syntax and description texts, and the check and evaluate closures declared in
 * QVFuncFamilies.h. QV_FN builds an entry from the bare function name, which keeps the table and
 * the closure names in step. The constructor walks the table in order and passes each entry to
 * Register, so a name filed under two categories, such as DateSerial or Asc, is passed twice with
 * the same closures. ReadsClock answers by name whether a function reads the clock, using a list
 * kept apart from the table.
 */
#include "expr/functions/QVFuncManager.h"

#include "expr/functions/QVFuncFamilies.h"

namespace {

// The text members point at the table's string literals, so an entry owns nothing.
struct FunctionEntry {
    const char* Name;
    const char* Category;
    const char* Syntax;
    const char* Description;
    ELEMENT_STRUNCT (*Check)(TQVExpresstion&);
    Variant (*Evaluate)(TQVExpresstion&);
};

// #name turns the name into the entry's text, and ## pastes it onto QVCheck_ and QVEval_. A
// function listed here without both closures declared therefore fails to compile.
#define QV_FN(name, category, syntax, description)                                                           \
    { #name, category, syntax, description, &QVCheck_##name, &QVEval_##name }

// Registration order: the categories in the order the builder shows them; a function filed
// under two categories has two entries with the same closures.
const FunctionEntry kFunctions[] = {
    QV_FN(Abs, "算术", "Abs(<数值>)", "求绝对值"),
    QV_FN(Atn, "算术", "Atn(<数值>)", "求arctangent"),
    QV_FN(Cos, "算术", "Cos(<数值>)", "求余弦"),
    QV_FN(Exp, "算术", "Exp(<数值>)", "求值"),
    QV_FN(Fix, "算术", "Fix(<数值>)", "求数的整数"),
    QV_FN(Int, "算术", "Int(<数值>)", "求数的整数"),
    QV_FN(Log, "算术", "Log(<数值>)", "求值"),
    QV_FN(Sgn, "算术", "Sgn(<数值>)", "求数的标记"),
    QV_FN(Sin, "算术", "Sin(<数值>)", "求正弦"),
    QV_FN(Sqr, "算术", "Sqr(<数值>)", "求平方"),
    QV_FN(Tan, "算术", "Tan(<数值>)", "求正切"),
    QV_FN(CBool, "转换", "CBool(<表达式>)", "返回表达式转换为Bool值后的值"),
    QV_FN(Asc, "转换", "Asc(<字符串>)", "返回字符串中首字母的ASCII值"),
    QV_FN(CByte, "转换", "CByte(<符号>)", "返回符号转换为Byte类型后的值"),
    QV_FN(CDbl, "转换", "CDbl(<符号>)", "返回符号转换为double类型后的值"),
    QV_FN(CDec, "转换", "CDec(<符号>)", "返回符号转换为Decimal类型后的值"),
    QV_FN(Chr, "转换", "Chr(<字符>)", "返回与ASCII值对应的字符"),
    QV_FN(CInt, "转换", "CInt(<字符>)", "返回转换为整型后的值"),
    QV_FN(CLng, "转换", "CLng(<数值>)", "返回转换为long类型后的值"),
    QV_FN(CSng, "转换", "CSng(<数值>)", "返回转换为Single类型后的值"),
    QV_FN(CStr, "转换", "CStr(<数值>)", "返回转换为String类型后的值"),
    QV_FN(DateSerial, "转换", "DateSerial(<年>, <月>, <日>)", "返回有指定年月日的Date类型"),
    QV_FN(TimeSerial, "转换", "TimeSerial(<小时>,<分钟>,<秒>)", "返回有指定小时，分钟和秒的Date类型"),
    QV_FN(DateValue, "转换", "DateValue(<日期>)", "返回转换为Variant中的Date类型后的值"),
    QV_FN(Year, "转换", "Year(<日期>)", "返回目前的日期表示的年份"),
    QV_FN(Quarter, "转换", "Quarter(<日期>)", "返回目前的日期表示的季度"),
    QV_FN(Month, "转换", "Month(<日期>)", "求月份"),
    QV_FN(Weekday, "转换", "Weekday(<日期>)", "返回目前的日期表示的是星期几"),
    QV_FN(Day, "转换", "Day(<日期>)", "求日期"),
    QV_FN(Hour, "转换", "Hour(<时间>)", "求以小时为单位的时间"),
    QV_FN(Minute, "转换", "Minute(<时间>)", "求以分为单位的时间"),
    QV_FN(Second, "转换", "Second(<时间>)", "求以秒为单位的时间"),
    QV_FN(Str, "转换", "Str(<数值>)", "返回数字转换为字符串后的值"),
    QV_FN(FormatDate, "转换", "FormatDate(<格式>,<日期>)", "返回指定格式的日期"),
    QV_FN(FormatNumber, "转换", "FormatNumber(<格式>,<数值>)", "返回指定的数据格式"),
    QV_FN(Date, "日期/时间", "Date()", "返回目前的系统时间"),
    QV_FN(Now, "日期/时间", "Now()", "返回目前的系统日期和时间"),
    QV_FN(CDate, "日期/时间", "CDate(<日期字符串>)", "返回转换为Variant中的Date类型后的值"),
    QV_FN(DateAdd, "日期/时间", "DateAdd(<interval>,<number>,<date>)", "返回转换为Variant中的Date类型后的值"),
    QV_FN(DateSerial, "日期/时间", "DateSerial(<年>, <月>, <日>)", "返回有指定年月日的Date类型"),
    QV_FN(TimeSerial, "日期/时间", "TimeSerial(<小时>,<分钟>,<秒>)", "返回有指定小时，分钟和秒的Date类型"),
    QV_FN(DateValue, "日期/时间", "DateValue(<日期>)", "返回转换为Variant中的Date类型后的值"),
    QV_FN(DatePart, "日期/时间", "DatePart(<日期>)", "返回日期/时间的日期部分"),
    QV_FN(TimePart, "日期/时间", "TimePart(<日期>)", "返回日期/时间的时间部分"),
    QV_FN(Year, "日期/时间", "Year(<日期>)", "返回目前的日期表示的年份"),
    QV_FN(Quarter, "日期/时间", "Quarter(<日期>)", "返回目前的日期表示的季度"),
    QV_FN(Month, "日期/时间", "Month(<日期>)", "求月份"),
    QV_FN(Weekday, "日期/时间", "Weekday(<日期>)", "返回目前的日期表示的是星期几"),
    QV_FN(Day, "日期/时间", "Day(<日期>)", "求日期"),
    QV_FN(Hour, "日期/时间", "Hour(<时间>)", "求以小时为单位的时间"),
    QV_FN(Minute, "日期/时间", "Minute(<时间>)", "求以分为单位的时间"),
    QV_FN(Second, "日期/时间", "Second(<时间>)", "求以秒为单位的时间"),
    QV_FN(IsDate, "检查", "IsDate(<值>)", "判断是否能转换为Date"),
    QV_FN(IsEmpty, "检查", "IsEmpty(<值>)", "判断字符串是否为空"),
    QV_FN(IsNumeric, "检查", "IsNumeric(<值>)", "判断字符串是否能转换为数字"),
    QV_FN(TypeName, "检查", "TypeName(<值>) ", "返回参数类型"),
    QV_FN(Avg, "统计", "Avg(<表达式>)", "求平均值"),
    QV_FN(Count, "统计", "Count(<表达式>)", "求满足条件的个数"),
    QV_FN(Max, "统计", "Max(<表达式>)", "求最大值"),
    QV_FN(Min, "统计", "Min(<表达式>)", "求最小值"),
    QV_FN(Sum, "统计", "Sum(<表达式>)", "求和"),
    QV_FN(Mid, "字符串", "Mid(<字符串>,<开始位置>,<长度>)", "求中间字段"),
    QV_FN(Asc, "字符串", "Asc(<字符串>)", "返回字符串中首字母的ASCII值"),
    QV_FN(Chr, "字符串", "Chr(<字符>)", "返回与ASCII值对应的字符"),
    QV_FN(InStr, "字符串", "InStr(<位置>, <字符串1>, <字符串2>, <长度>)", "返回字符串2在字符串1中出现的位置"),
    QV_FN(LCase, "字符串", "LCase(<字符串>)", "将字符串中的字符都转换为小写字符"),
    QV_FN(Left, "字符串", "Left(<字符串>,<长度>)", "返回字符串中在左边指定长度的字符串"),
    QV_FN(Len, "字符串", "Len(<字符串>)", "返回字符串长度"),
    QV_FN(LTrim, "字符串", "LTrim(<字符串>)", "返回除去左边所有空格后的字符串"),
    QV_FN(Right, "字符串", "Right(<字符串>, <长度>)", "返回字符串中在右边指定长度的字符串"),
    QV_FN(RTrim, "字符串", "RTrim(<字符串>)", "返回除去右边所有空格后的字符串"),
    QV_FN(Space, "字符串", "Space(<个数>)", "返回含有指定空格的字符串"),
    QV_FN(StrComp, "字符串", "StrComp(<字符串1>,<字符串2>,<compare>)", "比较字符串"),
    QV_FN(String, "字符串", "String(<个数>,<重复个数>,<字符串>)", "返回字符被重复指定个数后的字符串"),
    QV_FN(Trim, "字符串", "Trim(<字符串>)", "返回除去左右两边所有空格后的字符串"),
    QV_FN(UCase, "字符串", "UCase(<字符串>)", "将字符串中的字符都转换为大写字符"),
};

#undef QV_FN

// Names are compared case-sensitively and whole, so only "Date" and "Now" match and "now" does
// not.
const char* const kClockFunctions[] = {"Date", "Now"};

} // namespace

// A linear scan over the two names. A clock-reading function added to the table must also be added
// to kClockFunctions for this to report it.
bool TQVFuncManager::ReadsClock(const std::string& name) {
    for (const char* clock : kClockFunctions)
        if (name == clock)
            return true;
    return false;
}

// Report is stored as given. Entries are passed to Register one by one in table order, and
// duplicate names are not filtered here.
TQVFuncManager::TQVFuncManager(TKTReport* report) : Report(report) {
    for (const FunctionEntry& f : kFunctions)
        Register(f.Name, f.Category, f.Syntax, f.Description, f.Check, f.Evaluate);
}
