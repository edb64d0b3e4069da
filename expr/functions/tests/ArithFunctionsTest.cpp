/*
 * Table-driven tests for the arithmetic functions (Abs, Fix, Int, Sgn, Log, Sqr, Exp and the
 * trigonometric ones), run through ExprFixture. Each case evaluates a text, then compares the
 * shown value and the joined error list left after it. Further tests cover several things:
 * arguments whose failure becomes one expression error, lenient integer conversions that report on
 * the error channel instead, the rewritten text and type code that a check returns, and an outer
 * call that must fail when an inner registered function has already recorded an error.
 */
#include "expr/functions/QVFuncManager.h"
#include "expr/tests/ExprFixture.h"

#include <gtest/gtest.h>

namespace {

// One expression, its expected shown value ("int:7", "error", "pending" and so on), and the error
// list Errors() should give afterwards, with an empty string for none.
struct Case {
    const char* text;
    const char* value;
    const char* errors;
};

class ArithFunctionsTest : public ExprFixture {};

TEST_F(ArithFunctionsTest, Values) {
    // Int floors and Fix truncates: Int(-0.5) gives -1 while Fix(-2.7) gives -2. Both give 2 for
    // 2.5, so neither rounds a half up. Cases expecting no errors follow failing ones, so the
    // table relies on each Eval starting with an empty error list.
    const Case cases[] = {
        // Abs keeps the argument's own numeric type.
        {"Abs(-7 mod 10)", "int:7", ""},
        {"Abs(-2)", "double:2", ""},
        {"Abs(-2.7)", "double:2.7", ""},
        {"Abs(-2.5)", "double:2.5", ""},
        {"Abs(Qty - 10)", "double:8", ""},
        {"Abs(0 - [Count])", "double:100", ""},
        {"Abs(-Label1.Value)", "double:41", ""},
        {"Abs(Label1.Value)", "int:41", ""},
        {"Abs(\"-3.25\")", "double:3.25", ""},
        // Fix truncates toward zero.
        {"Fix(2.7)", "int:2", ""},
        {"Fix(2.5)", "int:2", ""},
        {"Fix(-2.7)", "int:-2", ""},
        {"Fix(3.5)", "int:3", ""},
        {"Fix(\"abc\")", "int:0", ""},
        // Int rounds down.
        {"Int(-2.0)", "int:-2", ""},
        {"Int(-2)", "int:-2", ""},
        {"Int(-2.3)", "int:-3", ""},
        {"Int(-0.5)", "int:-1", ""},
        {"Int(0)", "int:0", ""},
        {"Int(2.5)", "int:2", ""},
        {"Int(3.99)", "int:3", ""},
        {"Sgn(0)", "int:0", ""},
        {"Sgn(-0.1)", "int:-1", ""},
        {"Sgn(0.1)", "int:1", ""},
        {"Log(1)", "double:0", ""},
        {"Sqr(0)", "double:0", ""},
        {"Sqr(16)", "double:4", ""},
        {"Exp(0)", "double:1", ""},
        {"Atn(0)", "double:0", ""},
        {"Cos(0)", "double:1", ""},
        {"Sin(0)", "double:0", ""},
        {"Tan(0)", "double:0", ""},
        {"Abs(Sqr(4) - 3) * 2", "double:2", ""},
        {"Log(0)", "error", "参数不符合Log函数的调度要求"},
        {"Log(-1)", "error", "参数不符合Log函数的调度要求"},
        {"Log(0", "error", "参数不符合Log函数的调度要求"},
        {"Sqr(-1)", "error", "Sqr函数的参数应大于0"},
        {"Abs(1", "error", "缺少 ) "},
        {"Abs 1", "error", "缺少 ( "},
        {"Abs(1, 2)", "error", "缺少 ) "},
        {"Abs(Pages + )", "pending", ""},
        {"Abs(Pages) + )", "pending", ""},
        {"Sqr(Page)", "pending", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Eval(c.text), c.value) << c.text;
        // Read right after each Eval so the messages belong to that case. During evaluation "Abs
        // 1" reports only the missing "(", whereas the check test below reports both brackets for
        // the same text.
        EXPECT_EQ(Errors(), c.errors) << c.text;
    }
}

// Each text fails inside the function's own evaluation and leaves exactly one compile error.
// Exp(1000) belongs here because e to the 1000th is past the largest double.
TEST_F(ArithFunctionsTest, PlatformErrorsOfTheArgument) {
    // Text that is no number: a strict cast or a comparison fails inside the function's guard.
    for (const char* text :
         {"Abs(\"abc\")", "Atn(\"abc\")", "Cos(\"abc\")", "Exp(\"abc\")", "Log(\"abc\")", "Sin(\"abc\")",
          "Sqr(\"abc\")", "Tan(\"abc\")", "Int(\"abc\")", "Sgn(\"abc\")", "Exp(1000)"}) {
        EXPECT_EQ(Eval(text), "error") << text;
        EXPECT_EQ(TQVCompileExp::ErrorCount(), 1) << text;
    }
    // Fix and Int convert to an integer leniently: no expression error, one report through the
    // error channel, and 0.
    for (const char* text : {"Fix(\"abc\")", "Fix(1E20)", "Int(-1E20)"}) {
        // Cleared per text so that the single record counted below belongs to this call. The
        // values 1E20 and -1E20 are outside the int range, and they are reported the same way as
        // unreadable text.
        ErrorChannel::clear();
        EXPECT_EQ(Eval(text), "int:0") << text;
        EXPECT_EQ(Errors(), "") << text;
        EXPECT_EQ(NVGetErrorCount(), 1) << text;
    }
}

// The check returns the call rewritten in normal form, together with a type code: 11 for Fix, Int
// and Sgn, 13 for Abs and Sqr, and -1 when the text cannot be checked.
TEST_F(ArithFunctionsTest, ChecksWriteTheCallAndTheDeclaredType) {
    const struct {
        const char* text;
        const char* normalised;
        int type;
        const char* errors;
    } cases[] = {
        {"Abs( -2.5 )", "Abs( -2.5)", 13, ""},
        {"Fix(Qty)", "Fix([Qty])", 11, ""},
        {"Int(1)", "Int(1)", 11, ""},
        {"Sgn(1)", "Sgn(1)", 11, ""},
        {"Sqr(\"x\")", "Sqr(\"x\")", 13, ""},
        {"Abs(1", "Abs(1)", 13, "缺少 ) "},
        {"Abs 1", "Abs(1)", 13, "缺少 ( |缺少 ) "},
        {"Log(Qty, 1)", "Log([Qty])", -1, "缺少 ) |表达式不完整，确定是否缺少运算符"},
        {"abs(1)", "abs", -1, "表达式不完整，确定是否缺少运算符"},
    };
    // For example, "Fix(Qty)" is written with the field bracketed as "Fix([Qty])", and a missing
    // ")" is written in while still being reported. Lowercase "abs" is not taken as the function,
    // so only the name is written and the type is -1.
    for (const auto& c : cases) {
        const ELEMENT_STRUNCT checked = Check(c.text);
        EXPECT_EQ(checked.Text, c.normalised) << c.text;
        EXPECT_EQ(checked.Type, c.type) << c.text;
        EXPECT_EQ(Errors(), c.errors) << c.text;
    }
}

// The registered evaluation records an error and still returns 1. Abs must fail on the error
// already recorded instead of using that value, and the list then holds only that one message.
TEST_F(ArithFunctionsTest, AnEarlierErrorFailsTheCall) {
    Manager().FuncManager->Register(
        "Oops", "", "", "", [](TQVExpresstion&) { return ELEMENT_STRUNCT("Oops", 11); },
        [](TQVExpresstion& parser) {
            parser.Error("earlier");
            parser.NextWord();
            return Variant(1);
        });
    EXPECT_EQ(Eval("Abs(Oops)"), "error");
    EXPECT_EQ(Errors(), "earlier");
}

} // namespace
