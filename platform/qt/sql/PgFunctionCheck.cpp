#include "platform/qt/sql/SqlChecks.h"

#include "platform/LegacyText.h"
#include "platform/qt/sql/PgFunctionList.h"
#include "platform/qt/sql/SqlLexerWords.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>

namespace SqlLexer {

namespace {

const char* const kUnicodeEscape =
    "的UESCAPE后不是'!'这样的普通单字符字符串：U&\"…\"名称只能用这种写法给出转义字符，查询被拒绝";

// Words of PostgreSQL's grammar that are never a function's name when written unquoted: the
// reserved keywords and those that may name a column but not a function or type. Before "(" they
// are the statement's own syntax (IN (...), EXISTS (...), SUBSTRING(... FROM ...), CAST, COALESCE,
// numeric(10, 2)); the functions some of them stand for are on the allowed list. Sorted.
constexpr std::string_view kPgSyntaxWords[] = {
    "ALL",
    "ANALYSE",
    "ANALYZE",
    "AND",
    "ANY",
    "ARRAY",
    "AS",
    "ASC",
    "ASYMMETRIC",
    "BETWEEN",
    "BIGINT",
    "BIT",
    "BOOLEAN",
    "BOTH",
    "CASE",
    "CAST",
    "CHAR",
    "CHARACTER",
    "CHECK",
    "COALESCE",
    "COLLATE",
    "COLUMN",
    "CONSTRAINT",
    "CREATE",
    "CURRENT_CATALOG",
    "CURRENT_DATE",
    "CURRENT_ROLE",
    "CURRENT_TIME",
    "CURRENT_TIMESTAMP",
    "CURRENT_USER",
    "DEC",
    "DECIMAL",
    "DEFAULT",
    "DEFERRABLE",
    "DESC",
    "DISTINCT",
    "DO",
    "ELSE",
    "END",
    "EXCEPT",
    "EXISTS",
    "EXTRACT",
    "FALSE",
    "FETCH",
    "FLOAT",
    "FOR",
    "FOREIGN",
    "FROM",
    "GRANT",
    "GREATEST",
    "GROUP",
    "GROUPING",
    "HAVING",
    "IN",
    "INITIALLY",
    "INOUT",
    "INT",
    "INTEGER",
    "INTERSECT",
    "INTERVAL",
    "INTO",
    "LATERAL",
    "LEADING",
    "LEAST",
    "LIMIT",
    "LOCALTIME",
    "LOCALTIMESTAMP",
    "NATIONAL",
    "NCHAR",
    "NONE",
    "NORMALIZE",
    "NOT",
    "NULL",
    "NULLIF",
    "NUMERIC",
    "OFFSET",
    "ON",
    "ONLY",
    "OR",
    "ORDER",
    "OUT",
    "OVERLAY",
    "PLACING",
    "PRECISION",
    "PRIMARY",
    "REAL",
    "REFERENCES",
    "RETURNING",
    "ROW",
    "SELECT",
    "SESSION_USER",
    "SETOF",
    "SMALLINT",
    "SOME",
    "SUBSTRING",
    "SYMMETRIC",
    "TABLE",
    "THEN",
    "TIME",
    "TIMESTAMP",
    "TO",
    "TRAILING",
    "TRUE",
    "UNION",
    "UNIQUE",
    "USER",
    "USING",
    "VALUES",
    "VARCHAR",
    "VARIADIC",
    "WHEN",
    "WHERE",
    "WINDOW",
    "WITH",
};

// Words that may name a function and are also infix syntax (a JOIN (...), x ILIKE (...)): syntax
// right after an operand. Sorted.
constexpr std::string_view kPgInfixWords[] = {
    "AUTHORIZATION", "BINARY", "COLLATION", "CONCURRENTLY", "CROSS",       "FREEZE",  "FULL",
    "ILIKE",         "INNER",  "IS",        "ISNULL",       "JOIN",        "LIKE",    "NATURAL",
    "NOTNULL",       "OUTER",  "OVERLAPS",  "SIMILAR",      "TABLESAMPLE", "VERBOSE",
};

// Keyword forms that evaluate XML, or (TREAT) call the function a type's name names. Sorted.
constexpr std::string_view kPgRefusedForms[] = {
    "TREAT",         "XMLAGG",   "XMLATTRIBUTES", "XMLCONCAT", "XMLELEMENT",   "XMLEXISTS", "XMLFOREST",
    "XMLNAMESPACES", "XMLPARSE", "XMLPI",         "XMLROOT",   "XMLSERIALIZE", "XMLTABLE",
};

static_assert(std::is_sorted(std::begin(kPgSyntaxWords), std::end(kPgSyntaxWords)));
static_assert(std::is_sorted(std::begin(kPgInfixWords), std::end(kPgInfixWords)));
static_assert(std::is_sorted(std::begin(kPgRefusedForms), std::end(kPgRefusedForms)));
static_assert(std::is_sorted(std::begin(SqlReading::kPgAllowedFunctions),
                             std::end(SqlReading::kPgAllowedFunctions)));
static_assert(std::is_sorted(std::begin(SqlReading::kPgOneArgumentFunctions),
                             std::end(SqlReading::kPgOneArgumentFunctions)));

const char* const kNotAllowed =
    "：报表SQL只能调用README的Report SQL列出的函数（其开销随参数线性增长，或能被取消），查询被拒绝；"
    "其他函数可由管理员通过视图提供";
const char* const kTrimSet =
    "并给出了要去掉的字符：报表SQL只能用它去掉空格（给出字符时，其开销随文本与字符的长度之积增长，"
    "且不能被取消），查询被拒绝";
const char* const kSchemaCall = "：报表SQL只能调用pg_catalog中列出的函数，查询被拒绝";
const char* const kRefusedForm = "(…)：报表SQL不能求值XML，也不能按类型名调用函数，查询被拒绝";
const char* const kXmlType = "用到了xml类型：报表SQL不能求值XML，查询被拒绝";
const char* const kOperatorSchema =
    "的OPERATOR(…)指定了pg_catalog以外的模式：报表SQL只能使用pg_catalog的运算符，查询被拒绝";

template <std::size_t N> bool Listed(const std::string_view (&list)[N], std::string_view word) {
    return std::binary_search(std::begin(list), std::end(list), word);
}

bool IsHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// A U&"..." name's escapes decoded as the server does: escape escape, escape and four hex
// digits, escape + and six; what is not an escape stays as written.
std::string DecodeUnicodeName(std::string_view raw, char escape) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != escape) {
            out.push_back(raw[i]);
            continue;
        }
        auto hex = [&](std::size_t from, std::size_t digits, std::uint32_t& value) {
            if (from + digits > raw.size())
                return false;
            value = 0;
            for (std::size_t k = from; k < from + digits; ++k) {
                if (!IsHex(raw[k]))
                    return false;
                const char d = raw[k];
                value = value * 16 + static_cast<std::uint32_t>(d <= '9'   ? d - '0'
                                                                : d <= 'F' ? d - 'A' + 10
                                                                           : d - 'a' + 10);
            }
            return true;
        };
        std::uint32_t c = 0;
        if (i + 1 < raw.size() && raw[i + 1] == escape) {
            out.push_back(escape);
            ++i;
        } else if (hex(i + 1, 4, c)) {
            LegacyText::AppendUtf8(out, c);
            i += 4;
        } else if (i + 1 < raw.size() && raw[i + 1] == '+' && hex(i + 2, 6, c) && c <= 0x10FFFF) {
            LegacyText::AppendUtf8(out, c);
            i += 7;
        } else {
            out.push_back(raw[i]);
        }
    }
    return out;
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

std::string CheckPgFunctions(std::string_view sql, const std::vector<Token>& t) {
    const std::size_t n = t.size();
    auto isChar = [&](std::size_t k, char c) {
        return k < n && t[k].kind == Token::Other && t[k].end - t[k].begin == 1 && sql[t[k].begin] == c;
    };
    auto isName = [&](std::size_t k) {
        return k < n && (t[k].kind == Token::Word || t[k].kind == Token::Name);
    };
    // Each parenthesis's partner, for the forms told by what follows a parenthesised list.
    std::vector<std::size_t> partner(n, n);
    {
        std::vector<std::size_t> open;
        for (std::size_t k = 0; k < n; ++k)
            if (t[k].kind == Token::Open) {
                open.push_back(k);
            } else if (t[k].kind == Token::Close && !open.empty()) {
                partner[k] = open.back();
                partner[open.back()] = k;
                open.pop_back();
            }
    }
    // The names as the server reads them: an unquoted word lower-cased, a quoted name as it is,
    // a U&"..." name with its escapes decoded; next[k] is the token after the name's own UESCAPE
    // clause.
    std::vector<std::string> names(n);
    std::vector<std::size_t> next(n);
    for (std::size_t i = 0; i < n; ++i) {
        next[i] = i + 1;
        if (t[i].kind == Token::Word) {
            names[i] = Lower(t[i].word);
        } else if (t[i].kind == Token::Name) {
            names[i] = t[i].word;
            if (t[i].unicode) {
                char escape = '\\';
                if (IsWord(t, next[i], "UESCAPE")) {
                    // Only 'c' is read here as the server reads it; any other literal (E'c', $$c$$,
                    // a continued 'c') would leave the name to a second reading.
                    const std::size_t literal = next[i] + 1;
                    if (literal >= n || t[literal].kind != Token::String ||
                        t[literal].end - t[literal].begin != 3 || sql[t[literal].begin] != '\'')
                        return Where(sql, t[next[i]].begin) + kUnicodeEscape;
                    escape = sql[t[literal].begin + 1];
                    next[i] += 2;
                }
                names[i] = DecodeUnicodeName(names[i], escape);
            }
        }
    }
    // The first "," and the first FROM directly inside each "(", at its own depth: a call's second
    // argument, TRIM's set of characters.
    std::vector<std::size_t> comma(n, n), from(n, n);
    {
        std::vector<std::size_t> open;
        for (std::size_t k = 0; k < n; ++k) {
            if (t[k].kind == Token::Open)
                open.push_back(k);
            else if (t[k].kind == Token::Close && !open.empty())
                open.pop_back();
            else if (!open.empty() && isChar(k, ',') && comma[open.back()] == n)
                comma[open.back()] = k;
            else if (!open.empty() && IsWord(t, k, "FROM") && from[open.back()] == n)
                from[open.back()] = k;
        }
    }
    // Each name's chain start, a.b.c's "a" for each of its names, found once for a chain.
    std::vector<std::size_t> chain(n);
    for (std::size_t i = 0; i < n; ++i)
        chain[i] = i >= 2 && isName(i) && isChar(i - 1, '.') && isName(i - 2) ? chain[i - 2] : i;
    auto refused = [&](std::size_t i, const std::string& why) { return Where(sql, t[i].begin) + why; };
    for (std::size_t i = 0; i < n; ++i) {
        if (!isName(i))
            continue;
        const std::string& name = names[i];
        const bool bare = t[i].kind == Token::Word;
        const bool afterDot = isChar(i - 1, '.') && i > 0;
        const bool call = next[i] < n && t[next[i]].kind == Token::Open;
        // The first name of the chain that ends at i ("a" of a.b.c), and the token before it.
        const std::size_t first = chain[i];
        const std::size_t before = first > 0 ? first - 1 : n;
        // The type xml or its array (_xml), in a cast (::xml, CAST(... AS xml)), a typed literal
        // (xml '...') or a column definition: only a column reached through its table's name (t.xml) and a
        // qualifier (xml.c) are taken for other things of that name.
        if ((name == "xml" || name == "_xml") && !isChar(next[i], '.') &&
            !(afterDot && !(i >= 2 && names[i - 2] == "pg_catalog")))
            return refused(i, kXmlType);
        if (bare && !afterDot && call && Listed(kPgRefusedForms, t[i].word))
            return refused(i, t[i].word + kRefusedForm);
        if (bare && !afterDot && call && t[i].word == "OPERATOR") {
            // OPERATOR(schema.op): the operator of pg_catalog alone.
            for (std::size_t k = next[i] + 1; k < n && t[k].kind != Token::Open && t[k].kind != Token::Close;
                 ++k)
                if (isName(k) && (names[k] != "pg_catalog" || !isChar(k + 1, '.') || k != next[i] + 1))
                    return refused(k, kOperatorSchema);
            continue;
        }
        if (!call && !afterDot)
            continue;
        if (!call) {
            // After ".": a qualifier (a.b of a.b.c), or a column of a table (t.c), which the server
            // reads as c(t) only when t has no column c, and then only a function of one argument
            // that takes a whole row (all such are on the list). (x).f and t.c.f are f(x) and
            // f(t.c) whenever x or t.c has no field of that name.
            if (isChar(next[i], '.') || (first == i - 2 && !isChar(before, ')') && !isChar(before, '.')))
                continue;
        } else if (!afterDot) {
            // Before "(" where no function is called: the grammar's own words, a column list after
            // an alias or a name with AS, a type's modifiers after ::.
            auto wordBefore = [&](std::size_t k, std::initializer_list<const char*> words) {
                for (const char* w : words)
                    if (IsWord(t, k, w))
                        return true;
                return false;
            };
            // An operand ends right before: a name, a literal, a number, or a ")" other than that of
            // DISTINCT ON (...), after which the select list begins.
            const bool afterOperand =
                before < n &&
                (t[before].kind == Token::Name || t[before].kind == Token::String ||
                 t[before].kind == Token::Number ||
                 (t[before].kind == Token::Close &&
                  !(partner[before] >= 2 && partner[before] < n && wordBefore(partner[before] - 1, {"ON"}) &&
                    wordBefore(partner[before] - 2, {"DISTINCT"}))));
            if (bare && Listed(kPgSyntaxWords, t[i].word))
                continue;
            // TRIM([BOTH | LEADING | TRAILING] [FROM] s): btrim, ltrim or rtrim of s alone.
            if (bare && t[i].word == "TRIM") {
                const std::size_t open = next[i], at = from[open];
                if (comma[open] < n ||
                    !(at == n || at == open + 1 ||
                      (at == open + 2 && (IsWord(t, open + 1, "BOTH") || IsWord(t, open + 1, "LEADING") ||
                                          IsWord(t, open + 1, "TRAILING")))))
                    return refused(i, std::string("调用了函数TRIM") + kTrimSet);
                continue;
            }
            if (bare && Listed(kPgInfixWords, t[i].word) &&
                (afterOperand ||
                 (before < n && t[before].kind == Token::Word && !Listed(kPgSyntaxWords, t[before].word))))
                continue;
            if (afterOperand || IsWord(t, before, "AS") || (isChar(before, ':') && isChar(before - 1, ':')))
                continue;
            if (bare &&
                ((t[i].word == "BY" && wordBefore(before, {"ORDER", "GROUP", "PARTITION"})) ||
                 (t[i].word == "VARYING" && wordBefore(before, {"CHARACTER", "CHAR", "NCHAR", "BIT"})) ||
                 (t[i].word == "ZONE" && wordBefore(before, {"TIME"})) ||
                 (t[i].word == "SETS" && wordBefore(before, {"GROUPING"})) ||
                 ((t[i].word == "ROLLUP" || t[i].word == "CUBE") && wordBefore(before, {"BY"}) &&
                  before > 0 && IsWord(t, before - 1, "GROUP")) ||
                 (t[i].word == "MATERIALIZED" &&
                  (wordBefore(before, {"AS"}) ||
                   (wordBefore(before, {"NOT"}) && before > 0 && IsWord(t, before - 1, "AS"))))))
                continue;
            // A common table expression's name with its columns: name(a, b) AS (...) after WITH,
            // or after the "," that ends the one before, whose body follows AS [[NOT] MATERIALIZED].
            const std::size_t close = partner[next[i]];
            if (close < n && IsWord(t, close + 1, "AS") && before < n) {
                bool cte = wordBefore(before, {"WITH", "RECURSIVE"});
                if (!cte && isChar(before, ',') && before > 0 && t[before - 1].kind == Token::Close) {
                    const std::size_t body = partner[before - 1];
                    cte = body < n && body > 0 && wordBefore(body - 1, {"AS", "MATERIALIZED"}) &&
                          (wordBefore(body + 1, {"SELECT", "WITH", "VALUES", "TABLE"}) ||
                           (body + 1 < n && t[body + 1].kind == Token::Open));
                }
                if (cte)
                    continue;
            }
        } else if (!(i >= 2 && isName(i - 2) && names[i - 2] == "pg_catalog")) {
            // schema.f(...): pg_catalog's function alone, so that no schema's function of an
            // allowed name answers instead.
            return refused(i, "调用了模式" + (isName(i - 2) ? names[i - 2] : std::string()) + "中的函数" +
                                  name + kSchemaCall);
        }
        if (call && Listed(SqlReading::kPgOneArgumentFunctions, name) && comma[next[i]] < n)
            return refused(i, "调用了函数" + name + kTrimSet);
        if (!std::binary_search(std::begin(SqlReading::kPgAllowedFunctions),
                                std::end(SqlReading::kPgAllowedFunctions), std::string_view(name)))
            return refused(i, "调用了函数" + name + kNotAllowed);
    }
    return {};
}

} // namespace SqlLexer
