/*
 * Tests the conversion and type-test functions against the single fixture row, whose Name and Day
 * fields hold Null and Empty. A first table checks shown values and the errors of malformed calls.
 * A second splits strict casts, which fail the expression, from lenient ones, which return zero or
 * false and write a record to the error channel. A last table checks the rewritten text and type
 * code the check returns.
 */
#include "expr/functions/tests/FuncFixture.h"

class ConvertFunctions : public OneRowFixture {};

TEST_F(ConvertFunctions, ConvertAndTest) {
    // Halves round to the even integer: CInt(2.5) gives 2, CInt(3.5) gives 4 and CLng(-1.5) gives
    // -2. Null and Empty both become an empty string through CStr and Str, and IsEmpty is true for
    // both, yet false for the literal "".
    const EvalCase cases[] = {
        {"CBool(1)", "bool:true"},
        {"CBool(0)", "bool:false"},
        {"CByte(200)", "byte:200"},
        {"CDbl(\"2.5\")", "double:2.5"},
        {"CDec(2)", "double:2"},
        {"CInt(2.5)", "int:2"},
        {"CInt(3.5)", "int:4"},
        {"CLng(-1.5)", "int:-2"},
        {"CSng(1.5)", "single:1.5"},
        {"CStr([Name])", "str:"},
        {"Str([Day])", "str:"},
        {"CStr(12)", "str:12"},
        {"FormatNumber(\"#,##0.00\", 1234567.891)", "str:1,234,567.89"},
        {"FormatNumber(\"0.00;(0.00)\", -1.5)", "str:(1.50)"},
        {"IsDate(\"2001-01-31\")", "bool:true"},
        {"IsDate(\"abc\")", "bool:false"},
        {"IsDate([Name])", "bool:false"},
        {"IsEmpty([Name])", "bool:true"},
        {"IsEmpty([Day])", "bool:true"},
        {"IsEmpty(\"\")", "bool:false"},
        {"IsNumeric(\"12\")", "bool:true"},
        {"IsNumeric(\"abc\")", "bool:false"},
        {"IsNumeric([Name])", "bool:false"},
        {"TypeName(1)", "ole:varInteger"},
        {"TypeName(1.5)", "ole:varDouble"},
        {"TypeName(\"a\")", "ole:varString"},
        {"TypeName(CByte(1))", "ole:varByte"},
        {"TypeName(CSng(1))", "ole:varSingle"},
        {"TypeName(Chr(65))", "ole:varString"},
        {"TypeName(TypeName(1))", "ole:varOleStr"},
        {"TypeName([Name])", "ole:varNull"},
        {"TypeName([Day])", "ole:varEmpty"},
        {"TypeName(1 = 1)", "ole:varBoolean"},
        {"TypeName(Year(\"2001-1-1\"))", "ole:varUnknown"}, // a 16-bit unsigned value
        // The call protocol.
        {"CDbl(1", "error", "缺少 ) "},
        {"CDbl 1", "error", "缺少 ( "},
        {"FormatNumber(\"0\" 1)", "error", "缺少 , "},
        {"IsDate(\"abc\"", "error", "缺少 ) "},
        {"CStr(Pages)", "pending"},
        {"CStr(Pages", "pending"}, // the rest of the call stays unread
    };
    EXPECT_EVAL_CASES(cases);
}

// CSng and CByte fail on unreadable text, on Null, and on 300, which is past a byte's range. CDbl,
// CInt and CBool instead yield a zero value with no expression error.
TEST_F(ConvertFunctions, StrictCastsFailLenientOnesRecordOnTheChannel) {
    for (const char* text : {"CSng(\"abc\")", "CByte(\"abc\")", "CByte(300)", "CSng([Name])"}) {
        EXPECT_EQ(Eval(text), "error") << text;
        EXPECT_FALSE(Errors().empty()) << text;
    }
    // Checked once after the loop: none of the strict failures may have written to the channel,
    // which SetUp cleared.
    EXPECT_TRUE(ErrorChannel::records().empty());

    for (const char* text : {"CDbl(\"abc\")", "CInt(\"abc\")", "CBool(\"abc\")"}) {
        // Cleared per text so that records()[0] is this call's record.
        ErrorChannel::clear();
        const std::string value = Eval(text);
        // The zero accepted depends on the cast: double:0 for CDbl, int:0 for CInt and bool:false
        // for CBool.
        EXPECT_TRUE(value == "double:0" || value == "int:0" || value == "bool:false") << text << " " << value;
        EXPECT_EQ(Errors(), "") << text;
        ASSERT_FALSE(ErrorChannel::records().empty()) << text;
        EXPECT_EQ(ErrorChannel::records()[0].source, "QVFunctions");
    }
}

// The type codes are 13 for CDbl and CDec, 11 for CLng, 21 for the text results and 23 for
// IsNumeric. Spaces around the arguments are dropped, so FormatNumber( "0" , 1 ) becomes
// FormatNumber("0",1).
TEST_F(ConvertFunctions, ChecksWriteTheirOwnNameAndType) {
    const CheckCase cases[] = {
        {"CDbl( 2 )", "CDbl(2)", 13},
        {"CDec(1)", "CDec(1)", 13},
        {"CLng(1)", "CLng(1)", 11},
        {"Str(1)", "Str(1)", 21},
        {"FormatNumber( \"0\" , 1 )", "FormatNumber(\"0\",1)", 21},
        {"IsNumeric(1)", "IsNumeric(1)", 23},
        {"TypeName(1)", "TypeName(1)", 21},
        {"CDbl(1", "CDbl(1)", 13, "缺少 ) "},
    };
    EXPECT_CHECK_CASES(cases);
}
