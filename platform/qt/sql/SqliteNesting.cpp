// Report SQL's nesting on SQLite, counted on the lexer's tokens before SQLite prepares the text:
// SQLite runs no progress handler while it prepares, and it makes a WITH query anew, by recursion,
// for each reference to it.

#include "platform/qt/sql/SqliteLoad.h"

#include "platform/qt/sql/SqlLexer.h"
#include "platform/qt/sql/SqlLexerWords.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace SqlReading {
namespace {

using SqlLexer::Token;

// Far past every limit: the counts saturate there instead of overflowing.
constexpr std::int64_t kCountCap = std::int64_t{1} << 60;

std::int64_t Add(std::int64_t a, std::int64_t b) {
    return std::min(a + b, kCountCap); // both at most kCountCap
}
std::int64_t Times(std::int64_t a, std::int64_t b) {
    return a != 0 && b > kCountCap / a ? kCountCap : std::min(a * b, kCountCap);
}

// A WITH query: its name, and the parentheses around its text.
struct WithQuery {
    std::string name;
    std::size_t open, close;
};

// What following a text's references costs: the tokens and result columns of every query made
// (S), the same each times the depth it is made at (P), and the levels it goes down (D).
struct Expansion {
    std::int64_t made = 0, weighted = 0;
    int levels = 0;
    bool done = false, busy = false;
};

// A name as SQLite compares it (ASCII letters without case); empty for a token that is no name.
std::string NameOf(std::string_view sql, const Token& t) {
    std::string name;
    if (t.kind == Token::Word)
        name = t.word;
    else if (t.kind == Token::Name)
        name = !t.word.empty() || sql[t.begin] == '"'
                   ? t.word
                   : std::string(sql.substr(t.begin + 1, t.end - t.begin - 2));
    for (char& c : name)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return name;
}

bool IsSign(std::string_view sql, const Token& t, char c) {
    return t.kind == Token::Other && t.end - t.begin == 1 && sql[t.begin] == c;
}

class NestingCount {
public:
    NestingCount(std::string_view sql, const std::vector<Token>& t)
        : sql_(sql), t_(t), partner_(t.size(), t.size()) {}

    std::string Check() {
        Levels();
        FindWithQueries();
        if (queries_.size() > static_cast<std::size_t>(QVLimits::SqliteWithQueries))
            return "数据源的SQL有" + std::to_string(queries_.size()) +
                   "个WITH查询，多于SQLite的一条查询可以有的" + std::to_string(QVLimits::SqliteWithQueries) +
                   "个，查询被拒绝";
        Attribute();
        std::int64_t work = static_cast<std::int64_t>(t_.size());
        int levels = deepest_;
        for (const auto& [name, at] : refs_.back()) {
            Expansion e;
            if (!Resolve(name, at.token, e))
                continue;
            work = Add(work, Times(at.count, e.weighted));
            levels = std::max(levels, nest_[at.token] + e.levels);
        }
        if (levels > QVLimits::SqliteNestingLevels)
            return "数据源的SQL嵌套（括号、CASE和对WITH查询的引用）超过了SQLite的一条查询可以有的" +
                   std::to_string(QVLimits::SqliteNestingLevels) + "层，查询被拒绝";
        if (work > QVLimits::SqlitePrepareWork)
            return "数据源的SQL展开其中引用的WITH查询后超过了SQLite准备一条查询的" +
                   std::to_string(QVLimits::SqlitePrepareWork) +
                   "步的上限（每个记号一步，每个引用再加上所引用的查询的记号与最多列数，乘以引用的深度），"
                   "查询被拒绝";
        return {};
    }

private:
    // The references to one name in one text: how many, and the deepest of them.
    struct Refs {
        std::int64_t count = 0;
        std::size_t token = 0;
    };

    // Each token's levels of parentheses and CASE, each parenthesis's partner, the deepest level.
    void Levels() {
        std::vector<std::size_t> open; // parentheses and CASEs open, by token
        nest_.assign(t_.size(), 0);
        for (std::size_t k = 0; k < t_.size(); ++k) {
            const Token& token = t_[k];
            if (token.kind == Token::Close || SqlLexer::IsWord(t_, k, "END")) {
                const bool paren = token.kind == Token::Close;
                if (!open.empty() && (t_[open.back()].kind == Token::Open) == paren) {
                    if (paren) {
                        partner_[k] = open.back();
                        partner_[open.back()] = k;
                    }
                    open.pop_back();
                }
            }
            nest_[k] = static_cast<int>(open.size());
            if (token.kind == Token::Open || SqlLexer::IsWord(t_, k, "CASE")) {
                open.push_back(k);
                nest_[k] = static_cast<int>(open.size());
            }
            deepest_ = std::max(deepest_, nest_[k]);
        }
    }

    // WITH [RECURSIVE] name [(columns)] AS [NOT] [MATERIALIZED] (text) [, ...].
    void FindWithQueries() {
        const std::size_t n = t_.size();
        notReference_.assign(n, false);
        for (std::size_t k = 0; k < n; ++k) {
            if (!SqlLexer::IsWord(t_, k, "WITH"))
                continue;
            std::size_t j = k + 1;
            if (SqlLexer::IsWord(t_, j, "RECURSIVE"))
                ++j;
            while (j < n && (t_[j].kind == Token::Word || t_[j].kind == Token::Name)) {
                const std::size_t name = j++;
                notReference_[name] = true;
                if (j < n && t_[j].kind == Token::Open) {
                    if (partner_[j] >= n)
                        break;
                    for (std::size_t c = j; c <= partner_[j]; ++c)
                        notReference_[c] = true;
                    j = partner_[j] + 1;
                }
                if (!SqlLexer::IsWord(t_, j, "AS"))
                    break;
                ++j;
                if (SqlLexer::IsWord(t_, j, "NOT"))
                    ++j;
                if (SqlLexer::IsWord(t_, j, "MATERIALIZED"))
                    ++j;
                if (j >= n || t_[j].kind != Token::Open || partner_[j] >= n)
                    break;
                queries_.push_back({NameOf(sql_, t_[name]), j, partner_[j]});
                j = partner_[j] + 1;
                if (j >= n || !IsSign(sql_, t_[j], ','))
                    break;
                ++j;
            }
        }
        std::sort(queries_.begin(), queries_.end(),
                  [](const WithQuery& a, const WithQuery& b) { return a.open < b.open; });
        for (std::size_t q = 0; q < queries_.size(); ++q)
            byName_[queries_[q].name].push_back(q);
    }

    // Each reference to a WITH query's name, to the innermost query whose text holds it (the
    // last entry: the statement's own text); and the deepest level each query's text reaches.
    void Attribute() {
        refs_.assign(queries_.size() + 1, {});
        ownDeepest_.assign(queries_.size(), 0);
        expansions_.assign(queries_.size(), {});
        std::vector<std::size_t> inside; // the queries whose text holds the token, innermost last
        std::size_t next = 0;
        for (std::size_t k = 0; k < t_.size(); ++k) {
            while (!inside.empty() && queries_[inside.back()].close < k)
                inside.pop_back();
            while (next < queries_.size() && queries_[next].open == k)
                inside.push_back(next++);
            if (!inside.empty())
                ownDeepest_[inside.back()] =
                    std::max(ownDeepest_[inside.back()], nest_[k] - nest_[queries_[inside.back()].open] + 1);
            if (notReference_[k])
                continue;
            const std::string name = NameOf(sql_, t_[k]);
            if (name.empty() || byName_.find(name) == byName_.end())
                continue;
            Refs& r = refs_[inside.empty() ? queries_.size() : inside.back()][name];
            ++r.count;
            if (r.count == 1 || nest_[k] > nest_[r.token])
                r.token = k;
        }
    }

    // What following a reference at token k may cost: the most of any query of that name whose
    // text does not hold the reference (one that does is referring to itself, which SQLite does not
    // make anew). Nothing when no query may be named there.
    bool Resolve(const std::string& name, std::size_t k, Expansion& most) {
        bool any = false;
        for (const std::size_t q : byName_[name]) {
            if (queries_[q].open < k && k < queries_[q].close)
                continue;
            const Expansion& e = Expand(q);
            most.made = std::max(most.made, e.made);
            most.weighted = std::max(most.weighted, e.weighted);
            most.levels = std::max(most.levels, e.levels);
            any = true;
        }
        return any;
    }

    // Recursion at most as deep as the WITH queries, which are counted first. A cycle (which
    // SQLite refuses) counts once.
    const Expansion& Expand(std::size_t q) {
        if (expansions_[q].done || expansions_[q].busy)
            return expansions_[q];
        expansions_[q].busy = true;
        const WithQuery& query = queries_[q];
        // A query made: its tokens and, for a SELECT * over it, the most columns a result may have.
        const std::int64_t own =
            static_cast<std::int64_t>(query.close - query.open) + QVLimits::SqliteColumns;
        std::int64_t made = own, weighted = own;
        int levels = ownDeepest_[q];
        for (const auto& [name, at] : refs_[q]) {
            Expansion inner;
            if (!Resolve(name, at.token, inner))
                continue;
            made = Add(made, Times(at.count, inner.made));
            weighted = Add(weighted, Times(at.count, Add(inner.weighted, inner.made)));
            levels = std::max(levels, nest_[at.token] - nest_[query.open] + 1 + inner.levels);
        }
        Expansion& done = expansions_[q];
        done.made = made;
        done.weighted = weighted;
        done.levels = levels;
        done.busy = false;
        done.done = true;
        return done;
    }

    std::string_view sql_;
    const std::vector<Token>& t_;
    std::vector<std::size_t> partner_;
    std::vector<int> nest_;
    int deepest_ = 0;
    std::vector<bool> notReference_;
    std::vector<WithQuery> queries_;
    std::unordered_map<std::string, std::vector<std::size_t>> byName_;
    std::vector<std::unordered_map<std::string, Refs>> refs_;
    std::vector<int> ownDeepest_;
    std::vector<Expansion> expansions_;
};

} // namespace

std::string CheckSqliteNesting(std::string_view sql) {
    std::vector<Token> tokens;
    if (std::string why = SqlLexer::Tokenize(sql, SqlLexer::SqliteReading(), tokens); !why.empty())
        return why;
    return NestingCount(sql, tokens).Check();
}

} // namespace SqlReading
