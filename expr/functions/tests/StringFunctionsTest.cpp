/*
 * Tests the string functions of the expression language, one case at a time, against a one-row
 * fixture. Each EvalCase pairs an expression text with the short form its value shows as, and
 * sometimes with the message the evaluation records. Lengths, cuts and positions count bytes of
 * the legacy double-byte code page, so a Chinese character counts as two. Result texts are held as
 * UTF-8, where the same character takes three bytes, and the 67108864-byte limit counts those.
 * Single checks call Eval, Value or Check and then read Errors for the recorded messages.
 */
#include "expr/functions/tests/FuncFixture.h"

class StringFunctions : public OneRowFixture {};

TEST_F(StringFunctions, LengthsAndCutsCountLegacyUnits) {
    // Cuts count legacy bytes. Left("单价", 3) keeps 单 (bytes 1–2) and drops 价, whose first byte
    // alone would be cut off. Right("ab单价", 3) keeps only 价 for the same reason. Mid takes a
    // one-based start, and the cases show a start of 0 read as 1. Mid("单价abc", 3, 3) takes bytes
    // 3–5, which are 价 and "a". A number is read as its text, so Mid(12345, 2, 2) is "23". Counts
    // that are negative or past the end give an empty or shortened text rather than an error.
    const EvalCase cases[] = {
        {"Len(\"单价\")", "int:4"},           {"Len([Name])", "int:0"},
        {"Left(\"单价\", 3)", "str:单"},      {"Left(\"单价\", 1)", "str:"}, // half a character is dropped
        {"Left(\"abc\", 5)", "str:abc"},      {"Left(\"abc\", 0)", "str:"},
        {"Left(\"abc\", -1)", "str:"},        {"Left([Name], 2)", "str:"},
        {"Right(\"abc\", 2)", "str:bc"},      {"Right(\"abc\", 3)", "str:abc"},
        {"Right(\"abc\", 9)", "str:abc"},     {"Right(\"abc\", -1)", "str:"},
        {"Right(\"ab单价\", 3)", "str:价"},   {"Mid(\"abcdef\", 0, 3)", "str:abc"},
        {"Mid(\"abcdef\", 5, 10)", "str:ef"}, {"Mid(\"abcdef\", 7, 1)", "str:"},
        {"Mid(\"abcdef\", 2, -1)", "str:"},   {"Mid(\"单价abc\", 3, 3)", "str:价a"},
        {"Mid(12345, 2, 2)", "str:23"},       {"Mid(\"abcdef\", 2)", "error", "缺少 , "},
    };
    EXPECT_EVAL_CASES(cases);
    // Mid casts strictly: a Null text is an error, unlike Left.
    EXPECT_EQ(Eval("Mid([Name], 1, 1)"), "error");
    // The error value alone does not prove that a message was recorded, so the test also requires
    // Errors to hold one.
    EXPECT_FALSE(Errors().empty());
}

TEST_F(StringFunctions, CodesFollowTheLegacyCodePage) {
    // Asc gives the legacy code of the first character only, and Asc(65) reads the text "65", so
    // it gives the code of "6". Chr takes a number or a numeric text. Chr rejects 128, a negative
    // code and 65536 but accepts the double-byte code 46501. String repeats the first character of
    // its second argument, or the character whose code that argument gives. A count of zero or
    // below gives "". A count whose UTF-8 result passes the limit fails: 22369622 × 3 bytes =
    // 67108866 > 67108864.
    const EvalCase cases[] = {
        {"Asc(\"A\")", "int:65"},
        {"Asc(\"Abc\")", "int:65"},
        {"Asc(\"单\")", "int:46501"}, // B5 A5
        {"Asc(65)", "int:54"},        // the text "65"
        {"Asc(\"\")", "error", "函数Asc的参数不能是空字符串"},
        {"Chr(65)", "str:A"},
        {"Chr(\"66\")", "str:B"},
        {"Chr(46501)", "str:单"},
        {"Chr(65) & \"x\"", "str:Ax"},
        {"Chr(Asc(\"价\"))", "str:价"},
        {"Chr(128)", "error", "函数Chr的参数不是有效的字符编码"},
        {"Chr(-1)", "error", "函数Chr的参数不是有效的字符编码"},
        {"Chr(65536)", "error", "函数Chr的参数不是有效的字符编码"},
        {"String(3, \"A\")", "str:AAA"},
        {"String(3, 65)", "str:AAA"},
        {"String(2, \"单价\")", "str:单单"},
        {"String(0, \"A\")", "str:"},
        {"String(-2, \"A\")", "str:"},
        {"String(3, \"\")", "error", "函数String的参数2不能是空字符串"},
        {"String(3, 200)", "error", "函数String的参数不是有效的字符编码"},
        {"String(3, \"A\", 1)", "error", "缺少 ) "},
        {"Space(0)", "str:"},
        {"Space(3)", "str:   "},
        {"Space(-3)", "str:"},
        {"Space(67108865)", "error", "函数Space的结果长度不能超过67108864字节"},
        {"String(22369622, \"单\")", "error", "函数String的结果长度不能超过67108864字节"},
    };
    EXPECT_EVAL_CASES(cases);
    // One million spaces is below the limit, so the full text comes back, byte for byte.
    EXPECT_EQ(Value("Space(1000000)").toString().size(), 1000000u);
    // 500000 copies of 单 take 1500000 UTF-8 bytes, still under the limit, and must equal a plain
    // loop's result.
    EXPECT_EQ(Value("String(500000, \"单\")").toString(), [] {
        std::string s;
        for (int i = 0; i < 500000; ++i)
            s += "单";
        return s;
    }());
    // Asc reads a text strictly: Null is an error.
    EXPECT_EQ(Eval("Asc([Name])"), "error");
    EXPECT_FALSE(Errors().empty());
}

TEST_F(StringFunctions, InStrSearchesFromItsStart) {
    // Positions are one-based legacy bytes. A start below 1 acts as 1. A start past the 6 bytes,
    // or a fourth argument of 0, gives -1. A missing or empty search text gives 0. The match is
    // case-sensitive, so "C" is not found. In "单价单价", 价 starts at byte 3 and again at byte 7. A
    // start of 6.4 is compared with the length before rounding, so 6.4 > 6 gives -1.
    const EvalCase cases[] = {
        {"InStr(1, \"abcabc\", \"c\", 1)", "int:3"},
        {"InStr(3, \"abcabc\", \"c\", 1)", "int:3"},
        {"InStr(4, \"abcabc\", \"c\", 1)", "int:6"},
        {"InStr(0, \"abcabc\", \"c\", 1)", "int:3"},
        {"InStr(-5, \"abcabc\", \"c\", 9)", "int:3"},
        {"InStr(6, \"abcabc\", \"c\", 1)", "int:6"},
        {"InStr(7, \"abcabc\", \"c\", 1)", "int:-1"},
        {"InStr(6.4, \"abcabc\", \"c\", 1)", "int:-1"}, // compared before any rounding
        {"InStr(1e12, \"abcabc\", \"c\", 1)", "int:-1"},
        {"InStr(1, \"abcabc\", \"c\", 0)", "int:-1"},
        {"InStr(1, \"abcabc\", \"z\", 1)", "int:0"},
        {"InStr(1, \"abcabc\", \"\", 1)", "int:0"},
        {"InStr(1, \"abcabc\", \"C\", 1)", "int:0"},
        {"InStr(1, [Day], \"c\", 1)", "int:-1"}, // Empty
        {"InStr(1, \"abc\", [Day], 1)", "int:-1"},
        {"InStr(1, [Name], \"c\", 1)", "int:-1"}, // Null is the empty text
        {"InStr(1, \"单价单价\", \"价\", 1)", "int:3"},
        {"InStr(4, \"单价单价\", \"价\", 1)", "int:7"},
        {"InStr(2, \"单价\", \"价\", 1)", "int:3"}, // a start inside a character: the next one
        {"InStr(1, \"abc\", \"b\")", "error", "缺少 , "},
    };
    EXPECT_EVAL_CASES(cases);
    // The start must be a number, so a text there fails rather than giving -1 or 0.
    EXPECT_EQ(Eval("InStr(\"a\", \"abc\", \"b\", 1)"), "error"); // no number to compare
    EXPECT_FALSE(Errors().empty());
}

TEST_F(StringFunctions, StrCompOrdersByTheLegacyCodePage) {
    // With a third argument of 0 the comparison keeps case, so "A" sorts before "a". With 1 the
    // comparison ignores case, for Greek letters as well. A shorter prefix sorts first. Null and
    // Empty compare equal.
    const EvalCase cases[] = {
        {"StrComp(\"a\", \"b\", 0)", "int:-1"},   {"StrComp(\"b\", \"a\", 0)", "int:1"},
        {"StrComp(\"a\", \"a\", 0)", "int:0"},    {"StrComp(\"A\", \"a\", 0)", "int:-1"},
        {"StrComp(\"A\", \"a\", 1)", "int:0"},    {"StrComp(\"ab\", \"abc\", 0)", "int:-1"},
        {"StrComp(\"\", \"\", 0)", "int:0"},      {"StrComp(\"\", \"a\", 0)", "int:-1"},
        {"StrComp(\"a\", \"\", 0)", "int:1"},     {"StrComp([Name], [Day], 0)", "int:0"},
        {"StrComp(\"啊\", \"不\", 0)", "int:-1"}, // pinyin order, not the order of the code points
        {"StrComp(\"Ω\", \"ω\", 1)", "int:0"},
    };
    EXPECT_EVAL_CASES(cases);
}

TEST_F(StringFunctions, CaseAndTrim) {
    // UCase and LCase change ASCII, Greek and full-width letters and leave Chinese as it is. Trim
    // removes tabs, carriage returns and line feeds as well as blanks. A Null or a number becomes
    // its text first.
    const EvalCase cases[] = {
        {"UCase(\"abc单ωａ\")", "str:ABC单ΩＡ"},
        {"LCase(\"ABC单ΩＡ\")", "str:abc单ωａ"},
        {"UCase([Name])", "str:"},
        {"Trim(\"\t a b \r\n\")", "str:a b"},
        {"LTrim(\"\t a \")", "str:a "},
        {"RTrim(\" a \r\n\")", "str: a"},
        {"Trim(12)", "str:12"},
    };
    EXPECT_EVAL_CASES(cases);
}

TEST_F(StringFunctions, ChecksNormaliseAndDeclareTheirTypes) {
    // A check strips blanks between arguments and declares the result type: 21 for the texts from
    // Left, Chr and String, and 11 for the integers from InStr and Asc.
    const CheckCase cases[] = {
        {"Left( 12 , 1 )", "Left(12,1)", 21},
        {"InStr(1, \"a\", \"b\", 1)", "InStr(1,\"a\",\"b\",1)", 11},
        {"Chr(65)", "Chr(65)", 21},
        {"Asc(\"A\")", "Asc(\"A\")", 11},
        {"String(3, 65)", "String(3,65)", 21},
    };
    EXPECT_CHECK_CASES(cases);
    // A third argument to String is not accepted, yet the check still returns the first two
    // normalised.
    const ELEMENT_STRUNCT three = Check("String(3, 65, 1)");
    EXPECT_EQ(three.Text, "String(3,65)");
    // rfind with position 0 tests that the recorded messages begin with the missing-")" message.
    EXPECT_EQ(Errors().rfind("缺少 ) ", 0), 0u) << Errors();
}

// 400 texts of a million spaces joined by "&" once took minutes and gigabytes: every join copied
// the whole result, and no limit held for joins. Joins append in place and stop at the limit.
TEST_F(StringFunctions, JoinsAppendInPlaceAndStopAtTheTextLimit) {
    // The limit counts bytes (a Chinese character is three); a join one byte past it stops.
    EXPECT_EQ(Value("Space(1000000) & Space(1000000) & \"中\"").toString().size(), 2000003u);
    // The join gives 2000003 bytes: two million spaces plus three bytes for 中. That is under the
    // limit, so no message is recorded.
    EXPECT_EQ(Errors(), "");
    // 33554432 + 33554433 = 67108865 bytes, one past the limit, so the join fails even though each
    // Space alone is allowed.
    EXPECT_EQ(Eval("Space(33554432) & Space(33554433)"), "error");
    EXPECT_EQ(Errors(), "字符串合并的结果长度不能超过67108864字节");
    // 5000 copies of "ab" joined by 4999 reads of [Amt] make one long chain of joins.
    std::string many = "\"ab\"";
    for (int i = 1; i < 5000; ++i)
        many += " & [Amt] & \"ab\"";
    const std::string joined = Value(many).toString();
    // 5000 × 2 bytes of "ab" plus 4999 × 3 bytes of "1.5" gives 24997 bytes.
    EXPECT_EQ(joined.size(), 5000u * 2 + 4999u * 3); // [Amt] is 1.5
    EXPECT_EQ(joined.substr(0, 7), "ab1.5ab");
}
