/*
 * Checks how the expression lexer splits text into tokens with numeric kinds, which errors it
 * reports on bad input, and how tokens are read back by index. The error and warning lists belong
 * to the class and are shared by every TQVCompileExp object. Each test therefore clears them
 * before lexing, so it sees only its own messages.
 */
#include "ExprFixture.h"
#include "expr/QVCompileExp.h"

#include <gtest/gtest.h>

namespace {

// Tokens as "text:kind" separated by blanks, then " ! " and the errors.
std::string Lex(const std::string& text) {
    // The messages are class-wide, so they are cleared first and any error shown comes from this
    // text alone.
    TQVCompileExp::ClearMessages();
    TQVCompileExp lexer;
    lexer.WordAnalyse(text);
    std::string out;
    for (const ELEMENT_STRUNCT& token : lexer.Tokens())
        out += (out.empty() ? "" : " ") + token.Text + ":" + std::to_string(token.Type);
    if (TQVCompileExp::ErrorCount() > 0)
        out += " ! " + Errors();
    return out;
}

struct LexCase {
    const char* text;
    const char* expected;
};

TEST(TokenizerTest, TokensAndErrors) {
    // A leading "=" is dropped while "==" is kept. Numbers with an exponent, a trailing dot or a
    // percent sign get kind 13, and plain integers get 11. A bad run is dropped while later tokens
    // still appear, as with "1.2.3", which yields only "3". Only lowercase or and and are
    // keywords. A bracketed name is kind 30 even when it spells a keyword.
    const LexCase cases[] = {
        {"", ""},
        {" \r\n ", ""},
        {"=a+b", "a:2 +:70 b:2"},
        {"==a", "==:121 a:2"},
        {"a=", "a:2 =:120"},
        {"a = ", "a:2 =:120"},
        {"1.5E+3", "1.5E+3:13"},
        {"1e5", "1e5:13"},
        {"2.5e-3", "2.5e-3:13"},
        {"1.", "1.:13"},
        {"12%", "12%:13"},
        {".5", ".:140 5:11"},
        {"1E", " ! 用科学法表示数据的结构错误"},
        {"1E+", " ! 用科学法表示数据的结构错误"},
        {"1E)", " ! 多余的符号\")\""},
        {"1.2.3", "3:11 ! 实数中不应有多个小数点。"},
        {"1ab", "b:2 ! 名称不应以数字开头"},
        {"a1_b", "a1_b:2"},
        {"a.b", "a:2 .:140 b:2"},
        {"\"a\\\"b\"", "a\"b:21"},
        {"\"\"", ":21"},
        {"\"abc", " ! 缺少\""},
        {"\"a\\b\"", "a\\b:21"},
        {"[单价]*2", "单价:30 *:90 2:11"},
        {"[a b+c]", "a b+c:30"},
        {"x>[a]", "x:2 >:111 a:30"},
        {"x=[a]", "x:2 =:120 a:30"},
        {"x<[a]", "x:2 <:131 a:30"},
        {"[a", " ! 缺少\"]\""},
        {"a#b", " ! 非法字符\"a#b\""},
        {"a #b+1", "a:2 +:70 1:11 ! 非法字符\"#b\""},
        {"a\tb c+1", "+:70 1:11 ! 非法字符\"a\tb c\""},
        {"<>", "<>:133"},
        {">=", ">=:112"},
        {"<=", "<=:132"},
        {">>", ">>:113"},
        {"<<", "<<:134"},
        {"><", " ! 表达式中没有><运算符"},
        {"=>", " ! 非法字符\"=>\""},
        {"a=<b", "a:2 ! 非法字符\"=<b\""},
        {">]", " ! 表达式中没有运算符>]的定义"},
        {"a or b", "a:2 or:3 b:2"},
        {"a and b", "a:2 and:4 b:2"},
        {"a OR b", "a:2 OR:2 b:2"},
        {"[or]", "or:30"},
        {"]", "]:40"},
        {"{ x }", "{:160 x:2 }:170"},
        {"{x}", "{:160 ! 非法字符\"x}\""},
        {"#;", ";:190 ! 非法字符\"#\""},
        {"%", " ! 非法符号\"%\""},
        {"a%", " ! 非法字符\"a%\""},
        {"1,2;3&4\\5", "1:11 ,:180 2:11 ;:190 3:11 &:102 4:11 \\:105 5:11"},
        {"中文", " ! 非法字符\"中文\""},
        {"\"中文\"&[金额]", "中文:21 &:102 金额:30"},
    };
    for (const LexCase& c : cases)
        EXPECT_EQ(Lex(c.text), c.expected) << "text: " << c.text;
}

// WordAnalyse appends to the earlier tokens instead of replacing them, so lexing "a" then "b"
// gives 2 tokens. Words and Kinds are parallel string lists. An error raised on one object and a
// warning on another are both counted class-wide.
TEST(TokenizerTest, LexingAppendsAndTheListsAreClassWide) {
    TQVCompileExp::ClearMessages();
    TQVCompileExp lexer;
    lexer.WordAnalyse("a");
    lexer.WordAnalyse("b");
    EXPECT_EQ(lexer.TokenCount(), 2);
    EXPECT_EQ(lexer.Words(), (TStrings{"a", "b"}));
    EXPECT_EQ(lexer.Kinds(), (TStrings{"2", "2"}));
    lexer.Error("x");
    TQVCompileExp other;
    other.AddWarning("w");
    EXPECT_EQ(TQVCompileExp::ErrorCount(), 1);
    EXPECT_EQ(TQVCompileExp::WarningCount(), 1);
}

TEST(TokenizerTest, ErrorsOfACachedTextAreReportedAgain) {
    // The second lexing of a text may come from the cache; its messages must not.
    EXPECT_EQ(Lex("a+1ab"), "a:2 +:70 b:2 ! 名称不应以数字开头");
    // Lexing the same text a second time must give the same tokens and report the same error
    // again.
    EXPECT_EQ(Lex("a+1ab"), "a:2 +:70 b:2 ! 名称不应以数字开头");
    EXPECT_EQ(Lex("q*2"), "q:2 *:90 2:11");
    EXPECT_EQ(Lex("q*2"), "q:2 *:90 2:11");
}

TEST(TokenizerTest, ReadWordAndPeekWord) {
    TQVCompileExp::ClearMessages();
    TQVCompileExp lexer;
    lexer.WordAnalyse("a+1");
    // ReadWord returns the token at index and advances it. Past the last token it returns kind 0
    // and sets index to -1. A further read at -1 reports an error and leaves index at -1.
    int index = 0;
    EXPECT_EQ(lexer.ReadWord(index).Text, "a");
    EXPECT_EQ(lexer.ReadWord(index).Type, tkPlus);
    EXPECT_EQ(lexer.ReadWord(index).Text, "1");
    EXPECT_EQ(index, 3);
    ELEMENT_STRUNCT end = lexer.ReadWord(index);
    EXPECT_EQ(end.Type, 0);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(TQVCompileExp::ErrorCount(), 0);
    lexer.ReadWord(index);
    EXPECT_EQ(Errors(), "出现系统错误");
    EXPECT_EQ(index, -1);

    // PeekWord clamps an out-of-range index, -5 to the first token and 99 to the last, and does
    // not move any cursor.
    EXPECT_EQ(lexer.PeekWord(-5).Text, "a");
    EXPECT_EQ(lexer.PeekWord(1).Text, "+");
    EXPECT_EQ(lexer.PeekWord(99).Text, "1");
}

} // namespace
