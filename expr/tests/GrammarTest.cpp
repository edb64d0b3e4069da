#include "ExprFixture.h"

#include <gtest/gtest.h>

namespace {

// The check, the walk and the plans descend by one grammar table: on every text they must agree
// on how the operators bind and on which operand is missing or wrong.
class GrammarTest : public ExprFixture {
protected:
    struct Outcome {
        std::string value;
        std::string first; // the first message
    };

    Outcome Evaluate(const std::string& text, bool plans) {
        Manager().UsePlans = plans;
        TQVExpresstion parser(&Manager());
        parser.Evaluate(text); // the second pass runs the plan the first one made
        Outcome outcome{Show(parser.Evaluate(text)), First()};
        Manager().UsePlans = true;
        return outcome;
    }

    static std::string First() {
        const TStrings& errors = TQVCompileExp::GetErrors();
        return errors.empty() ? std::string() : errors.front();
    }
};

struct GrammarCase {
    const char* text;
    const char* value;
    const char* error; // the first message of a text in error
};

// Qty is 2 and Price 1.5 in the first row.
const GrammarCase kCases[] = {
    // the arithmetic levels, which plans run
    {"1 + 2 * 3", "double:7", ""},
    {"(1 + 2) * 3", "double:9", ""},
    {"7 - 2 - 1", "double:4", ""},
    {"8 \\ 3 * 2", "double:4", ""},
    {"2 * 7 mod 4", "int:2", ""},
    {"Qty * -Price + 1", "double:-2", ""},
    {"-Qty * Qty", "double:-4", ""},
    {"-(Qty + 1) * 2", "double:-6", ""},
    {"Qty + Price * 2 - 1", "double:4", ""},
    {"Qty / 4 mod 3", "int:0", ""},
    // the looser levels
    {"1 + 2 > 2", "bool:true", ""},
    {"not 1 > 2", "bool:true", ""},
    {"1 or 0 and 0", "bool:true", ""},
    {"1 xor 1 and 0", "bool:false", ""},
    {"1 and 1 xor 1", "bool:false", ""},
    {"not 0 xor 1", "bool:false", ""},
    {"Qty = 2 or Qty = 3", "bool:true", ""},
    {"\"a\" & 1 + 2", "str:a3", ""},
    {"1 + 2 & Qty", "str:32", ""},
    {"(1 & 2) + 1", "double:13", ""},
    {"\"b\" & Qty = 2", "str:bTrue", ""},
    // operands missing or wrong
    {"1 +", "error", "非法符号：表达式在第3个字符后意外结束"},
    {"Qty * ", "error", "非法符号：表达式在第5个字符后意外结束"},
    {"--1", "error", "非法符号\"-\""},
    {"2 * (Qty - 1", "error", "缺少')'"},
    {"Name & ", "error", "多余的字符串合并运算符\"&\""},
    {"(1 + 2)) * 3", "error", ""},
    {"1 < 2 < 3", "error", ""},
    {"\"a\" + 1", "error", ""},
    {"Qty & \"b\" = \"b\"", "error", ""},
    {"Qty mod", "error", "非法符号：表达式在第7个字符后意外结束"},
    {"not", "error", ""},
};

TEST_F(GrammarTest, CheckWalkAndPlansAgree) {
    for (const GrammarCase& c : kCases) {
        SCOPED_TRACE(c.text);
        const Outcome walked = Evaluate(c.text, false);
        const Outcome planned = Evaluate(c.text, true);
        EXPECT_EQ(walked.value, c.value);
        EXPECT_EQ(planned.value, c.value);
        EXPECT_EQ(planned.first, walked.first);
        // A check records a message where the evaluation fails (a missing ")" leaves the type).
        const ELEMENT_STRUNCT checked = Check(c.text);
        EXPECT_EQ(checked.Type == etError || !First().empty(), std::string(c.value) == "error")
            << checked.Text;
        if (*c.error) {
            EXPECT_EQ(walked.first, c.error);
            EXPECT_EQ(First(), c.error);
        }
    }
}

} // namespace
