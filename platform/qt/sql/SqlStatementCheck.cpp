/*
 * Checks that a token list is one read-only SELECT or WITH … SELECT and returns the message for
 * why it is refused, or an empty string when it passes, in one scan that tracks parenthesis depth.
 */
#include "platform/qt/sql/SqlChecks.h"

#include "platform/qt/sql/SqlLexerWords.h"

namespace SqlLexer {

namespace {

const char* const kProcedure = "数据源不能调用存储过程，只能是一条SELECT（或WITH … SELECT）查询语句";
const char* const kNotSelect = "此数据库只接受一条SELECT（或WITH … SELECT）查询语句";
const char* const kInto = "SELECT … INTO会把结果写入表或变量，数据源只能读取数据";
const char* const kWithWrites = "WITH中含有INSERT、UPDATE、DELETE或MERGE，会修改数据，数据源只能读取数据";
const char* const kLocksRows = "FOR UPDATE或FOR SHARE会锁定记录，数据源只能读取数据";

} // namespace

std::string CheckStatement(const std::vector<Token>& t) {
    std::size_t end = 0;
    while (end < t.size() && t[end].kind != Token::Semicolon)
        ++end;
    // Only trailing semicolons may follow the first one: "SELECT 1;;" passes, while "SELECT 1;
    // DELETE FROM t" returns kSeveral.
    for (std::size_t i = end; i < t.size(); ++i)
        if (t[i].kind != Token::Semicolon)
            return kSeveral;
    if (end == 0)
        return kEmpty;
    if (t[0].kind == Token::Brace || IsWord(t, 0, "CALL") || IsWord(t, 0, "EXEC") || IsWord(t, 0, "EXECUTE"))
        return kProcedure;
    std::size_t first = 0;
    // Leading "(" tokens are skipped, so "((SELECT 1))" is judged by its SELECT.
    while (first < end && t[first].kind == Token::Open)
        ++first;
    const bool with = IsWord(t, first, "WITH");
    if (!with && !IsWord(t, first, "SELECT"))
        return kNotSelect;
    int depth = 0;
    for (std::size_t i = first; i < end; ++i) {
        const Token& token = t[i];
        if (token.kind == Token::Open) {
            ++depth;
            continue;
        }
        if (token.kind == Token::Close) {
            --depth;
            continue;
        }
        if (token.kind != Token::Word)
            continue;
        const std::string& w = token.word;
        if (w == "INTO")
            return kInto;
        if (w == "INSERT" || w == "UPDATE" || w == "DELETE" || w == "MERGE") {
            // A verb that starts a statement: after "(" or, in a WITH, after a clause at the outer
            // level. Elsewhere it is a name (a column called Update).
            const Token::Kind before = t[i - 1].kind;
            // In "WITH a AS (SELECT 1) DELETE FROM t", DELETE follows ")" at depth 0, so the WITH
            // writes.
            if (before == Token::Open || (with && depth <= 0 && before == Token::Close))
                return with ? kWithWrites : kNotSelect;
        }
        // FOR followed by UPDATE, SHARE, NO or KEY, or LOCK followed by IN, marks a locking read.
        if ((w == "FOR" && (IsWord(t, i + 1, "UPDATE") || IsWord(t, i + 1, "SHARE") ||
                            IsWord(t, i + 1, "NO") || IsWord(t, i + 1, "KEY"))) ||
            (w == "LOCK" && IsWord(t, i + 1, "IN")))
            return kLocksRows;
    }
    // An empty string means the statement is accepted.
    return {};
}

} // namespace SqlLexer
