/*
 * Tests the expression parser through the fixture's helpers. Check gives normalised text and a
 * type code, and Eval gives a value shown as "kind:value", "error" or "pending". Errors and
 * Warnings give the messages of the latest call, and expected lists put "|" between messages. The
 * cases cover normalising, evaluating, round trips, how names resolve, nesting limits, nested
 * parsers and one parser reused across texts.
 */
#include "ExprFixture.h"

#include "expr/QVPartManager.h"
#include "expr/functions/QVFuncManager.h"

#include <gtest/gtest.h>

namespace {

// One Check row: the input, the text Check should give back, the type code and the expected error
// list. A type of -1 marks a text that failed to parse.
struct CheckCase {
    const char* text;
    const char* normalised;
    int type;
    const char* errors;
};

// Adds nothing to ExprFixture, so every test here shares its manager, report and message helpers.
class ParserTest : public ExprFixture {};

TEST_F(ParserTest, CheckGivesNormalisedTextAndType) {
    // Known names such as Qty gain brackets, operators get single spaces, and parentheses get a
    // space on each side. Where parsing stops, the text is cut at that point: "1 < 2 < 3" keeps "1
    // < 2" and fails. A missing ")" still gives a type, while other errors give -1.
    const CheckCase cases[] = {
        {"", "", 21, ""},
        {"   ", "", 21, ""},
        {"=", "", 0, ""},
        {"Qty+Price*(Qty-1)", "[Qty] + [Price] *  ( [Qty] - 1 ) ", 13, ""},
        {"-5", " -5", 13, ""},
        {"(1)", " ( 1 ) ", 11, ""},
        {"1.50", "1.50", 13, ""},
        {"12%", "12%", 13, ""},
        {"not Flag", " not [Flag]", 23, ""},
        {"Flag = True", "[Flag] = True", 23, ""},
        {"Flag=False", "[Flag] = False", 23, ""},
        {"Name = \"a\"", "[Name] = \"a\"", 23, ""},
        {"(\"a\") = Name", " ( \"a\" )  = [Name]", 23, ""},
        {"\"a\" = Name", "\"a\"", -1, "表达式不完整，确定是否缺少运算符"},
        {"\"a\" & Qty > 5", "\"a\" & [Qty] > 5", 21, ""},
        {"1 AND 0 Or 1 XOR 0", "1 and 0 or 1 xor 0", 23, ""},
        {"Not 1", " not 1", 23, ""},
        {"7 MOD 2 \\ 1", "7 MOD 2 \\ 1", 13, ""},
        {"1 < 2 < 3", "1 < 2", -1, "表达式不完整，确定是否缺少运算符"},
        {"Name & ", "[Name]", -1, "多余的字符串合并运算符\"&\""},
        {"(1 + 2", " ( 1 + 2", 13, "缺少')'"},
        {"1 +", "1", -1, "非法符号：表达式在第3个字符后意外结束"},
        {")", "", -1, "非法符号\")\""},
        {"--1", "", -1, "非法符号\"-\"|表达式不完整，确定是否缺少运算符"},
        {"a == b", "a", -1, "表达式不完整，确定是否缺少运算符"},
        {"Page + 1", "Page + 1", 13, ""},
        {"Pages + )", "Pages", -1, "非法符号\")\""},
        {"PrintDate", "PrintDate", 22, ""},
        {"IndexNum()", "IndexNum()", 11, ""},
        {"IndexNum( Qty+1 )", "IndexNum([Qty] + 1)", 11, ""},
        {"IndexNum", "IndexNum", -1, "缺少 ( |非法符号：表达式在第8个字符后意外结束|缺少 ) "},
        {"Index(2", "Index(2", -1, "缺少 ) "},
        {"IndexNum(Qty > 1)", "IndexNum([Qty] > 1", -1, "缺少 ) |表达式不完整，确定是否缺少运算符"},
        {"True", "True", 23, ""},
    };
    // Each row checks text, type and errors, and streams the input so a failure names its row.
    for (const CheckCase& c : cases) {
        const ELEMENT_STRUNCT result = Check(c.text);
        EXPECT_EQ(result.Text, c.normalised) << "text: " << c.text;
        EXPECT_EQ(result.Type, c.type) << "text: " << c.text;
        EXPECT_EQ(Errors(), c.errors) << "text: " << c.text;
    }
}

// Check only warns about an unknown name and still types "Qty2 * 2". Evaluating the same text
// fails with an error instead.
TEST_F(ParserTest, UnknownNamesAreParametersWithAWarning) {
    const ELEMENT_STRUNCT result = Check("Qty2 * 2");
    EXPECT_EQ(result.Text, "Qty2 * 2");
    EXPECT_EQ(result.Type, 13);
    EXPECT_EQ(Errors(), "");
    EXPECT_EQ(Warnings(), "没有定义变量\"Qty2\"");

    EXPECT_EQ(Eval("Qty2 * 2"), "error");
    EXPECT_EQ(Errors(), "未知参数\"Qty2\"");

    // Names are case-sensitive for variables and constants.
    EXPECT_EQ(Check("page").Type, 24);
    // "TRUE" is not the constant "True", because case matters, so it gets the same type as the
    // unknown "page".
    EXPECT_EQ(Check("TRUE").Type, 24);

    // The second "not" is taken as an unknown variable name. That gives a warning for it and an
    // error for the operand that follows without an operator.
    const ELEMENT_STRUNCT twice = Check("not not Flag");
    EXPECT_EQ(twice.Type, -1);
    EXPECT_EQ(Warnings(), "没有定义变量\"not\"");
    EXPECT_EQ(Errors(), "表达式不完整，确定是否缺少运算符");
}

// One Eval row: the input, the expected shown value, and the expected error list or "*".
struct EvalCase {
    const char* text;
    const char* value;
    const char* errors;
};

// A lone integer literal stays int, but any "+" or "-" arithmetic gives double. "\\" and mod give
// int, and "-7 mod 2" gives -1, so the remainder takes the dividend's sign. "\"a\" & 1 > 0" joins
// "a" with True, so "&" binds looser than ">".
TEST_F(ParserTest, EvaluateGivesValues) {
    const EvalCase cases[] = {
        {"", "str:", ""},
        {"5", "int:5", ""},
        {"5 + 0", "double:5", ""},
        {"1 + 1", "double:2", ""},
        {"-5", "double:-5", ""},
        {"+5", "double:5", ""},
        {"7 \\ 2", "int:3", ""},
        {"-7 mod 2", "int:-1", ""},
        {"7 MOD 2", "int:1", ""},
        {"7 / 2", "double:3.5", ""},
        {"2 + 3 * 4", "double:14", ""},
        {"(2 + 3) * 4", "double:20", ""},
        {"10 - 2 - 3", "double:5", ""},
        {"\"a\" & 1", "str:a1", ""},
        {"\"a\" & 1 > 0", "str:aTrue", ""},
        {"1 xor 0", "bool:true", ""},
        {"True xor False", "bool:true", ""},
        {"1 or 0 and 0", "bool:true", ""},
        {"1 xor 1 and 0", "bool:false", ""},
        {"not 1 + 1 > 3", "bool:true", ""},
        {"2 >= 2", "bool:true", ""},
        {"2 <> 2", "bool:false", ""},
        {"(\"b\") > \"a\"", "bool:true", ""},
        {"\"b\" > \"a\"", "error", "表达式不完整"},
        {"= = 5", "int:5", ""},
        {"= =", "error", ""},
        {"=", "error", "非法符号：表达式在第1个字符后意外结束"},
        {"1 < 2 < 3", "error", "表达式不完整"},
        {"(1 + 2", "error", "缺少')'"},
        {"1 &", "error", "多余的字符串合并运算符\"&\""},
        {"Pages + 1", "pending", ""},
        {"Pages + )", "pending", ""},
        {"1 + Page * 2", "pending", ""},
        {"Page", "pending", ""},
        {"IndexNum()", "int:1", ""},
        {"IndexNum(5)", "int:5", ""},
        {"IndexNum", "error", "缺少 ( "},
        {"Index(2", "error", "缺少 ) "},
        {"True", "bool:true", ""},
        {"1.", "double:1", ""},
        {"1.5E+3", "double:1500", ""},
        {"2.5e-3 * 1000", "double:2.5", ""},
        {"123456789012", "error", "*"},
    };
    for (const EvalCase& c : cases) {
        // "*" marks rows whose message text is not compared; only a single recorded error is
        // required.
        if (std::string(c.errors) == "*") {
            EXPECT_EQ(Eval(c.text), c.value) << "text: " << c.text;
            EXPECT_EQ(TQVCompileExp::ErrorCount(), 1) << "text: " << c.text;
            continue;
        }
        EXPECT_EQ(Eval(c.text), c.value) << "text: " << c.text;
        EXPECT_EQ(Errors(), c.errors) << "text: " << c.text;
    }
}

// Each text fails inside evaluation and must leave exactly one error with a non-empty message.
TEST_F(ParserTest, PlatformFailuresBecomeExpressionErrors) {
    for (const char* text : {"1 / 0", "1 \\ 0", "12%", "\"abc\" + 1", "not \"abc\"", "\"abc\" or 1",
                             "1 = \"abc\"", "99999999999"}) {
        EXPECT_EQ(Eval(text), "error") << text;
        EXPECT_EQ(TQVCompileExp::ErrorCount(), 1) << text;
        EXPECT_FALSE(Errors().empty()) << text;
    }
    // "*" converts leniently: the failure goes to the error channel, not to the expression.
    ErrorChannel::clear();
    // Multiplying by a string gives 0. The failure shows in NVGetErrorCount, not in Errors.
    EXPECT_EQ(Eval("1 * \"abc\""), "double:0");
    EXPECT_EQ(Errors(), "");
    EXPECT_EQ(NVGetErrorCount(), 1);
}

// Round trip: the normalised text must check back to itself with the same type and evaluate to
// what the raw text gives.
TEST_F(ParserTest, NormalisedTextChecksAndEvaluatesTheSame) {
    const char* texts[] = {
        "Qty*Price+1",
        "\"a\\\"b\" & Name",
        "Name = \"say \\\"hi\\\"\"",
        "[单价] * 2",
        "[Date] + 1",
        "[Count] - 1",
        "label1.text & \"!\"",
        "Report1.Label1.Value + 1",
        "detail1.ForceNewPage",
        "-(Qty - 10) mod 3",
        "not Qty > 3 and Flag or True",
        "IndexNum( Qty+1 )",
        "(((Qty)))",
        "\"x\" & (1 = 1)",
        "Caption",
    };
    for (const char* text : texts) {
        const ELEMENT_STRUNCT first = Check(text);
        // ASSERT ends the test here, since rechecking the text of a failed Check would prove
        // nothing.
        ASSERT_EQ(Errors(), "") << text;
        ASSERT_NE(first.Type, -1) << text;
        const ELEMENT_STRUNCT second = Check(first.Text);
        EXPECT_EQ(Errors(), "") << text;
        EXPECT_EQ(second.Text, first.Text) << text;
        EXPECT_EQ(second.Type, first.Type) << text;
        EXPECT_EQ(Eval(first.Text), Eval(text)) << text;
    }
}

TEST_F(ParserTest, StringsAreWrittenBackEscaped) {
    // An escaped quote inside a string is written back escaped, and it evaluates to a real quote
    // character.
    const ELEMENT_STRUNCT checked = Check("\"a\\\"b\"");
    EXPECT_EQ(checked.Text, "\"a\\\"b\"");
    EXPECT_EQ(Eval(checked.Text), "str:a\"b");
}

TEST_F(ParserTest, BracketedNamesPreferTheReportsOwnNames) {
    // Fields called Date and Count: bracketed they are the fields, plain they stay functions.
    EXPECT_EQ(Check("[Date] + 1").Text, "[Date] + 1");
    // Brackets resolve "[Count]" to the report's field of that name; the plain name is left to the
    // function.
    EXPECT_EQ(Check("[Count]").Type, 11);
    EXPECT_EQ(Eval("[Count] + 1"), "double:101");
    EXPECT_EQ(Eval("[Date]"), "date:45000");
    // Plain "Date" is read as a function call with no parentheses. It is normalised to "Date()"
    // and reports both a missing "(" and a missing ")".
    EXPECT_EQ(Check("Date").Text, "Date()");
    EXPECT_EQ(Errors(), "缺少 ( |缺少 ) ");
    // A bracketed parameter keeps its brackets, whatever it holds.
    EXPECT_EQ(Check("[a b] + [Year]").Text, "[a b] + [Year]");
    EXPECT_EQ(Warnings(), "没有定义变量\"a b\"|没有定义变量\"Year\"");
}

// An operator inside quotes or brackets becomes a string or a name, so the operands on each side
// have no operator between them.
TEST_F(ParserTest, OperatorsAreTokensNotTexts) {
    const CheckCase cases[] = {
        {"2 \"*\" 3", "2", -1, "表达式不完整，确定是否缺少运算符"},
        {"2 \"+\" 3", "2", -1, "表达式不完整，确定是否缺少运算符"},
        {"1 [or] 0", "1", -1, "表达式不完整，确定是否缺少运算符"},
        {"[not] 1", "[not]", -1, "表达式不完整，确定是否缺少运算符"},
        {"1 [&] 2", "1", -1, "表达式不完整，确定是否缺少运算符"},
        {"(1 \")\"", " ( 1", 11, "缺少')'|表达式不完整，确定是否缺少运算符"},
    };
    for (const CheckCase& c : cases) {
        const ELEMENT_STRUNCT result = Check(c.text);
        EXPECT_EQ(result.Text, c.normalised) << c.text;
        EXPECT_EQ(Errors(), c.errors) << c.text;
    }
    EXPECT_EQ(Eval("2 \"*\" 3"), "error");
    EXPECT_EQ(Errors(), "表达式不完整");
    EXPECT_EQ(Eval("1 [or] 0"), "error");
}

TEST_F(ParserTest, DeepNestingIsRefused) {
    // 100000 levels are refused and 200 are accepted, so the nesting limit lies between the two.
    const std::string deep = std::string(100000, '(') + "1" + std::string(100000, ')');
    EXPECT_EQ(Check(deep).Type, -1);
    EXPECT_EQ(Errors(), "表达式嵌套层数太多");
    EXPECT_EQ(Eval(deep), "error");
    EXPECT_EQ(Errors(), "表达式嵌套层数太多");
    const std::string fine = std::string(200, '(') + "1" + std::string(200, ')');
    EXPECT_EQ(Eval(fine), "int:1");

    // Names that read an argument without brackets nest without parentheses.
    std::string chain;
    // IndexNum reads an argument without parentheses, so each repeat nests one level deeper.
    for (int i = 0; i < 100000; ++i)
        chain += "IndexNum ";
    chain += "1";
    EXPECT_EQ(Check(chain).Type, -1);
    // Check may report other messages first, so only the last one, the nesting message, is
    // compared.
    EXPECT_EQ(TQVCompileExp::GetErrors().back(), "表达式嵌套层数太多");
    EXPECT_EQ(Eval(chain), "error");
    // Eval stops at the first missing "(", before the nesting depth is reached.
    EXPECT_EQ(Errors(), "缺少 ( ");
}

TEST_F(ParserTest, NestedEvaluationKeepsTheOuterMessages) {
    // Registers "Nest" with a checker and an evaluator. The evaluator records an outer warning and
    // error, then runs a second parser inside the evaluation.
    Manager().FuncManager->Register(
        "Nest", "", "", "", [](TQVExpresstion& parser) { return ELEMENT_STRUNCT("Nest", 24); },
        [this](TQVExpresstion& parser) {
            parser.AddWarning("outer warning");
            parser.Error("outer error");
            TQVExpresstion inner(&Manager());
            const Variant good = inner.Evaluate("1 + 1");
            EXPECT_EQ(Show(good), "double:2");
            // The inner successful evaluation leaves the outer error in place rather than clearing
            // it.
            EXPECT_EQ(TQVCompileExp::ErrorCount(), 1); // the outer error is still there
            inner.Evaluate("Unknown1");
            parser.NextWord();
            return Variant::error();
        });
    EXPECT_EQ(Eval("Nest"), "error");
    // The inner parser's unknown-parameter error is added after the outer error, not put in its
    // place.
    EXPECT_EQ(Errors(), "outer error|未知参数\"Unknown1\"");
    EXPECT_EQ(Warnings(), "outer warning");
}

TEST_F(ParserTest, OneParserChecksAndEvaluatesManyTexts) {
    // One parser is reused for texts one after another. The failed check of "1+" must not leave
    // errors behind for the next evaluation.
    TQVExpresstion parser(&Manager());
    EXPECT_EQ(parser.CheckExpression("1+").Type, -1);
    EXPECT_EQ(Show(parser.Evaluate("Qty * 2")), "double:4");
    EXPECT_EQ(TQVCompileExp::ErrorCount(), 0);
    // Checking after an evaluation still gives the bracketed normalised name.
    EXPECT_EQ(parser.CheckExpression("Qty").Text, "[Qty]");
}

} // namespace
