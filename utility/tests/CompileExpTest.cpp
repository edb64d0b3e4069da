/*
 * Tests the syntax checker TNVCompileExp and the free checks NVIsInt, NVIsDouble and
 * NVIsIdentifier. A table of texts fixes each text's tokens, messages and answers. A seeded random
 * run holds NVIsInt to the checker's IsInt. Two more tests cover a blank text after a compile and
 * the nesting limit. The first test also requires that nothing is recorded on the error channel.
 */
#include "platform/ErrorChannel.h"
#include "utility/NVCompileExp.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// tokens lists "word:kind" pairs, where kind is the decimal token kind. isInt, isDouble and
// isIdentifier are the expected answers of the three free checks.
struct LexCase {
    const char* text;
    const char* tokens;   // text:kind, joined by ", "
    const char* messages; // joined by " | "
    bool isInt, isDouble, isIdentifier;
};

// Pairs each word with its kind, in the format of the tokens column.
std::string Tokens(const TNVCompileExp& c) {
    std::string out;
    for (size_t i = 0; i < c.Words().size(); ++i)
        out += (i ? ", " : "") + c.Words()[i] + ":" + c.Kinds()[i];
    return out;
}

std::string Messages(const TNVCompileExp& c) {
    std::string out;
    for (size_t i = 0; i < c.Errors().size(); ++i)
        out += (i ? " | " : "") + c.Errors()[i];
    return out;
}

// The answer columns are not derived from the messages. "-42" counts as an integer even though the
// checker reports a message for it. "(1e5)" lexes without a message yet is no double.
// "12345678901234567890" counts as an integer although it does not fit an int.
const LexCase kCases[] = {
    {"", "", "", false, false, false},
    {"   ", "", "", false, false, false},
    {"42", "42:11", "", true, true, false},
    {"-42", "-:80, 42:11", "非法符号", true, true, false},
    {"+ 42", "+:70, 42:11", "非法符号", true, true, false},
    {"--42", "-:80, -:80, 42:11", "非法符号 | 非法符号", false, false, false},
    {"4 2", "4:11, 2:11", "表达式不完整", false, false, false},
    {"007", "007:11", "", true, true, false},
    {"12345678901234567890", "12345678901234567890:11", "", true, true, false},
    {"3.5", "3.5:13", "", false, true, false},
    {"3.", "3.:13", "", false, true, false},
    {".5", ".:140, 5:11", "非法符号 | 非法符号 | 表达式不完整", false, false, false},
    {"1.2.3", "1.2:13, .:140, 3:11", "表达式不完整", false, false, false},
    {"1e5", "1e5:13", "", false, true, false},
    {"2.5E-3", "2.5E-3:13", "", false, true, false},
    {"12e", "12:11, e:2", "表达式不完整", false, false, false},
    {"12e+", "12:11, e:2, +:70", "表达式不完整", false, false, false},
    {"1.5e-", "1.5:13, e:2, -:80", "表达式不完整", false, false, false},
    {"12ex", "12:11, ex:2", "表达式不完整", false, false, false},
    {"(1e5)", "(:50, 1e5:13, ):60", "", false, false, false},
    {"1e5+2", "1e5:13, +:70, 2:11", "", false, false, false},
    {"1.5=2", "1.5:13, =:120, 2:11", "", false, false, false},
    {"1a", "1:11, a:2", "表达式不完整", false, false, false},
    {"a.b", "a:2, .:140, b:2", "", false, false, false},
    {"_x1", "_x1:2", "", false, false, true},
    {"or", "or:3", "非法符号 | 非法符号", false, false, false},
    {"OR", "OR:2", "", false, false, true},
    {"a or b and c", "a:2, or:3, b:2, and:4, c:2", "", false, false, false},
    {"a<>b", "a:2, <>:133, b:2", "", false, false, false},
    {"a=>b", "a:2, =:120, >:111, b:2", "非法符号 | 表达式不完整", false, false, false},
    {"a>=b<=c", "a:2, >=:112, b:2, <=:132, c:2", "表达式不完整", false, false, false},
    {"a < b < c", "a:2, <:131, b:2, <:131, c:2", "表达式不完整", false, false, false},
    {"\"a b\"", "\"a b\":21", "", false, false, false},
    {"\"abc", "\"abc:21", "", false, false, false},
    {"\"a\"\"b\"", "\"a\":21, \"b\":21", "表达式不完整", false, false, false},
    {"[a]", "[:30, a:2, ]:40", "", false, false, false},
    {"[1]", "[:30, 1:11, ]:40", "非法[号 | 表达式不完整", false, false, false},
    {"[a", "[:30, a:2", "缺少]", false, false, false},
    {"(a = b)", "(:50, a:2, =:120, b:2, ):60", "缺少')' | 表达式不完整", false, false, false},
    {"(a) = b", "(:50, a:2, ):60, =:120, b:2", "", false, false, false},
    {"()", "(:50, ):60", "非法符号", false, false, false},
    {"a + ", "a:2, +:70", "非法符号", false, false, false},
    {"a*b/c-d", "a:2, *:90, b:2, /:100, c:2, -:80, d:2", "", false, false, false},
    {"a!=b", "a:2, =:120, b:2", "非法字符!", false, false, false},
    {"中", "", "非法字符中 | 非法符号", false, false, false},
    // Illegal characters make no token, but the checks refuse such texts.
    {"\t42", "42:11", "非法字符\t", false, false, false},
    {"42#", "42:11", "非法字符#", false, false, false},
    {"ab中", "ab:2", "非法字符中", false, false, false},
};

TEST(CompileExp, TokensMessagesAndAnswers) {
    // The channel is cleared first so that the final check sees only records made by this loop.
    ErrorChannel::clear();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        TNVCompileExp checker;
        checker.Compile(c.text);
        EXPECT_EQ(Tokens(checker), c.tokens);
        EXPECT_EQ(Messages(checker), c.messages);
        // The error count must match the number of messages listed.
        EXPECT_EQ(checker.ErrorCount(), static_cast<int>(checker.Errors().size()));
        EXPECT_EQ(NVIsInt(c.text), c.isInt);
        EXPECT_EQ(NVIsDouble(c.text), c.isDouble);
        EXPECT_EQ(NVIsIdentifier(c.text), c.isIdentifier);
    }
    // No impossible state or unknown kind was ever met.
    EXPECT_TRUE(ErrorChannel::records().empty());
}

// NVIsInt answers plain decimal texts without the lexer: it must answer as the checker does,
// for those and for everything near them.
TEST(CompileExp, IntegerCheckAnswersAsTheChecker) {
    // A fixed seed makes any failing text reproducible.
    std::mt19937 random(7);
    const std::string alphabet = "0123456789+-. eE(";
    for (int n = 0; n < 20000; ++n) {
        std::string text(1 + random() % 24, ' ');
        for (char& c : text)
            c = alphabet[random() % (n % 2 ? 10 : alphabet.size())];
        // Every third text starts with a sign.
        if (n % 3 == 0)
            text[0] = "+-"[random() % 2];
        TNVCompileExp checker;
        // The checker gets its own copy, so the text printed on failure is the text as generated.
        std::string copy = text;
        ASSERT_EQ(NVIsInt(text), checker.IsInt(copy)) << '"' << text << '"';
    }
}

TEST(CompileExp, BlankTextKeepsWhatTheCheckerHeld) {
    TNVCompileExp checker;
    std::string number = "42";
    std::string blank = "  ";
    EXPECT_TRUE(checker.IsInt(number));
    EXPECT_TRUE(checker.IsInt(blank)); // nothing was compiled; the lists still hold "42"
    // ErrorStr ends each message with CR LF, as the expected text shows.
    checker.Compile("a +");
    EXPECT_EQ(checker.ErrorStr(), "非法符号\r\n");
}

// A field value of tens of thousands of "(" is read as a number whenever a report is loaded: the
// check refuses it with one message instead of descending once per parenthesis.
TEST(CompileExp, DeepNestingIsRefusedWithoutRecursing) {
    // The text is far deeper than MaxNesting and must be refused without recursing once per
    // parenthesis.
    const std::string deep(50000, '(');
    EXPECT_FALSE(NVIsInt(deep + "1"));
    EXPECT_FALSE(NVIsDouble(deep));
    TNVCompileExp checker;
    // Even balanced parentheses give exactly one message once they are too deep.
    checker.Compile(deep + "1" + std::string(50000, ')'));
    EXPECT_EQ(Messages(checker), "表达式嵌套层数太多");
    // Nesting of exactly MaxNesting passes, and one more level fails. This pins the limit at its
    // boundary.
    const std::string limit =
        std::string(TNVCompileExp::MaxNesting, '(') + "1" + std::string(TNVCompileExp::MaxNesting, ')');
    checker.Compile(limit);
    EXPECT_EQ(Messages(checker), "");
    checker.Compile("(" + limit + ")");
    EXPECT_EQ(Messages(checker), "表达式嵌套层数太多");
}

} // namespace
