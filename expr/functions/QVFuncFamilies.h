// The closures of the built-in functions, one check/evaluate pair per function. The function
// manager registers them; each family defines its pairs in a file of its own.
#pragma once

#include "expr/QVCompileExp.h"
#include "platform/Variant.h"

// A forward declaration is enough because each closure takes the parser only by reference.
class TQVExpresstion;

// Arithmetic functions.
ELEMENT_STRUNCT QVCheck_Abs(TQVExpresstion& parser);
// Each function has a check closure and an evaluate closure, named by a prefix plus the function
// name. The manager's QV_FN forms both addresses from that one name, so the two halves must be
// named alike.
Variant QVEval_Abs(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_Atn(TQVExpresstion& parser);
// Atn, Cos, Exp, Sin and Tan share one evaluation helper, which takes a double and rejects a
// non-finite result with EVariantError.
Variant QVEval_Atn(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_Cos(TQVExpresstion& parser);
Variant QVEval_Cos(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_Exp(TQVExpresstion& parser);
Variant QVEval_Exp(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_Fix(TQVExpresstion& parser);
// Fix, Int and Sgn are checked as integer-typed. Fix truncates and Int floors, each into a 32-bit
// whole number.
Variant QVEval_Fix(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_Int(TQVExpresstion& parser);
Variant QVEval_Int(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_Log(TQVExpresstion& parser);
// Log and Sqr test the argument against 0 first: Log needs it above 0, while Sqr also accepts 0.
Variant QVEval_Log(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_Sgn(TQVExpresstion& parser);
Variant QVEval_Sgn(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_Sin(TQVExpresstion& parser);
Variant QVEval_Sin(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_Sqr(TQVExpresstion& parser);
Variant QVEval_Sqr(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_Tan(TQVExpresstion& parser);
Variant QVEval_Tan(TQVExpresstion& parser);

// Conversion and check functions.
ELEMENT_STRUNCT QVCheck_CBool(TQVExpresstion& parser);
Variant QVEval_CBool(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_CByte(TQVExpresstion& parser);
// CByte and CSng cast to their variant type directly; CBool, CDbl, CInt and CStr go through the
// QVVarTo helpers.
Variant QVEval_CByte(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_CDbl(TQVExpresstion& parser);
Variant QVEval_CDbl(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_CDec(TQVExpresstion& parser);
// CDec evaluates exactly as CDbl does, so it yields a double.
Variant QVEval_CDec(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_CInt(TQVExpresstion& parser);
Variant QVEval_CInt(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_CLng(TQVExpresstion& parser);
// CLng evaluates as CInt does, so it yields a 32-bit integer.
Variant QVEval_CLng(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_CSng(TQVExpresstion& parser);
Variant QVEval_CSng(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_CStr(TQVExpresstion& parser);
Variant QVEval_CStr(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_Str(TQVExpresstion& parser);
// Str evaluates as CStr does.
Variant QVEval_Str(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_FormatNumber(TQVExpresstion& parser);
// Takes two arguments: the format text, then the number.
Variant QVEval_FormatNumber(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_IsDate(TQVExpresstion& parser);
// IsDate and IsNumeric run a strict cast (to date, and to int), and a cast that throws gives
// false.
Variant QVEval_IsDate(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_IsEmpty(TQVExpresstion& parser);
Variant QVEval_IsEmpty(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_IsNumeric(TQVExpresstion& parser);
Variant QVEval_IsNumeric(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_TypeName(TQVExpresstion& parser);
Variant QVEval_TypeName(TQVExpresstion& parser);

// String functions.
ELEMENT_STRUNCT QVCheck_Asc(TQVExpresstion& parser);
// Asc and Chr are declared with the string functions, but the manager also files them under the
// conversion category with the same closures.
Variant QVEval_Asc(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_Chr(TQVExpresstion& parser);
Variant QVEval_Chr(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_Mid(TQVExpresstion& parser);
Variant QVEval_Mid(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_InStr(TQVExpresstion& parser);
Variant QVEval_InStr(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_LCase(TQVExpresstion& parser);
Variant QVEval_LCase(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_Left(TQVExpresstion& parser);
Variant QVEval_Left(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_Len(TQVExpresstion& parser);
Variant QVEval_Len(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_LTrim(TQVExpresstion& parser);
Variant QVEval_LTrim(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_Right(TQVExpresstion& parser);
Variant QVEval_Right(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_RTrim(TQVExpresstion& parser);
Variant QVEval_RTrim(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_Space(TQVExpresstion& parser);
Variant QVEval_Space(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_StrComp(TQVExpresstion& parser);
Variant QVEval_StrComp(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_String(TQVExpresstion& parser);
Variant QVEval_String(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_Trim(TQVExpresstion& parser);
Variant QVEval_Trim(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_UCase(TQVExpresstion& parser);
Variant QVEval_UCase(TQVExpresstion& parser);

// Date and time functions.
ELEMENT_STRUNCT QVCheck_DateSerial(TQVExpresstion& parser);
// DateSerial, TimeSerial, DateValue and the part functions from Year to Second are each filed
// under two categories in the manager.
Variant QVEval_DateSerial(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_TimeSerial(TQVExpresstion& parser);
Variant QVEval_TimeSerial(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_DateValue(TQVExpresstion& parser);
Variant QVEval_DateValue(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_Year(TQVExpresstion& parser);
// Year, Month, Day, Hour, Minute and Second return the decoded field as an unsigned 16-bit
// variant; Quarter and Weekday are not narrowed.
Variant QVEval_Year(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_Quarter(TQVExpresstion& parser);
Variant QVEval_Quarter(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_Month(TQVExpresstion& parser);
Variant QVEval_Month(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_Weekday(TQVExpresstion& parser);
Variant QVEval_Weekday(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_Day(TQVExpresstion& parser);
Variant QVEval_Day(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_Hour(TQVExpresstion& parser);
Variant QVEval_Hour(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_Minute(TQVExpresstion& parser);
Variant QVEval_Minute(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_Second(TQVExpresstion& parser);
Variant QVEval_Second(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_FormatDate(TQVExpresstion& parser);
Variant QVEval_FormatDate(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_Date(TQVExpresstion& parser);
// Date and Now take no arguments and read the clock, and the manager's ReadsClock names them.
Variant QVEval_Date(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_Now(TQVExpresstion& parser);
Variant QVEval_Now(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_CDate(TQVExpresstion& parser);
// CDate evaluates as DateValue does.
Variant QVEval_CDate(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_DateAdd(TQVExpresstion& parser);
// DateAdd takes an interval, a count and a date. An unknown interval is reported through the
// parser and gives the error variant.
Variant QVEval_DateAdd(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_DatePart(TQVExpresstion& parser);
// DatePart and TimePart take their argument as a number, so neither applies the year range.
Variant QVEval_DatePart(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_TimePart(TQVExpresstion& parser);
Variant QVEval_TimePart(TQVExpresstion& parser);

// Aggregate functions.
ELEMENT_STRUNCT QVCheck_Avg(TQVExpresstion& parser);
// The manager files the five aggregates under a category of their own.
Variant QVEval_Avg(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_Count(TQVExpresstion& parser);
Variant QVEval_Count(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_Max(TQVExpresstion& parser);
Variant QVEval_Max(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_Min(TQVExpresstion& parser);
Variant QVEval_Min(TQVExpresstion& parser);
ELEMENT_STRUNCT QVCheck_Sum(TQVExpresstion& parser);
Variant QVEval_Sum(TQVExpresstion& parser);
