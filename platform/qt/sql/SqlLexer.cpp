#include "platform/qt/sql/SqlLexer.h"

#include "platform/LegacyText.h"
#include "platform/LoadBytes.h"
#include "platform/qt/sql/PgFunctionList.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <random>

#include <sql.h>
#include <sqlext.h>

namespace SqlLexer {

namespace {

const char* const kOpenQuote = "数据源的SQL中有没有结束的引号、注释或方括号";
const char* const kProcedure = "数据源不能调用存储过程，只能是一条SELECT（或WITH … SELECT）查询语句";
const char* const kNotSelect = "此数据库只接受一条SELECT（或WITH … SELECT）查询语句";
const char* const kInto = "SELECT … INTO会把结果写入表或变量，数据源只能读取数据";
const char* const kWithWrites = "WITH中含有INSERT、UPDATE、DELETE或MERGE，会修改数据，数据源只能读取数据";
const char* const kLocksRows = "FOR UPDATE或FOR SHARE会锁定记录，数据源只能读取数据";
const char* const kHashSign = "数据源的SQL中有#：此数据库可能把它读作注释的开始，查询被拒绝";
const char* const kBangComment = "数据源的SQL中有/*!注释：此数据库可能执行其中的语句，查询被拒绝";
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

bool IsWordStart(unsigned char c) {
    return std::isalpha(c) || c == '_' || c >= 0x80;
}
bool IsWordPart(unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80;
}

std::string Where(std::string_view sql, std::size_t byte) {
    return "数据源的SQL在第" + std::to_string(CharacterAt(sql, byte)) + "个字符处";
}

// What psqlODBC, which reads the text before the server, reads otherwise; the reason names it.
const char* const kOdbcBrace =
    "有花括号：ODBC驱动程序会把它读作ODBC转义（{fn …}、{d '…'}、{call …}等）并改写语句，报表SQL不能使用"
    "花括号和ODBC转义，查询被拒绝";
const char* const kOdbcCarriageReturn =
    "的--注释中有一个后面不是换行符的回车符：数据库在回车处结束注释，ODBC驱动程序不会，查询被拒绝";
const char* const kOdbcDollarAfterName =
    "在名称之后紧跟着$标记$：ODBC驱动程序把它读作美元引号的开始，数据库把它读作名称的一部分，查询被拒绝";
const char* const kOdbcDollarTag =
    "的$标记$只能由英文字母和数字组成、以字母开头：ODBC驱动程序与数据库对其他标记的读法不同，查询被拒绝";
const char* const kOdbcNestedComment =
    "在/*注释中又有/*：数据库的注释可以嵌套，ODBC驱动程序可能不这样读，查询被拒绝";
const char* const kOdbcContinuedEscapes =
    "续接的E'…'字符串中有反斜杠：数据库按E'…'的转义读它，ODBC驱动程序按普通字符串读，查询被拒绝";
const char* const kOdbcPrefixedEscapes =
    "的字符串紧跟在名称或数字之后且含有反斜杠：ODBC驱动程序与数据库对其中转义的读法可能不同，查询被拒绝";

// The tag of a dollar quote that starts at sql[i] ("$" included at both ends), as PostgreSQL
// reads it: empty when none starts there.
std::string_view PgDollarTag(std::string_view sql, std::size_t i) {
    const std::size_t n = sql.size();
    std::size_t j = i + 1;
    if (j < n && IsWordStart(static_cast<unsigned char>(sql[j])))
        while (j < n && IsWordPart(static_cast<unsigned char>(sql[j])) && sql[j] != '$')
            ++j;
    if (j < n && sql[j] == '$')
        return sql.substr(i, j - i + 1);
    return {};
}

// The same as the driver may read it: letters, digits and bytes past ASCII between the signs,
// whether or not an underscore counts among them.
bool DriverMaySeeTag(std::string_view sql, std::size_t i, std::string_view& tag) {
    for (const bool underscore : {false, true}) {
        std::size_t j = i + 1;
        while (j < sql.size() &&
               (std::isalnum(static_cast<unsigned char>(sql[j])) ||
                static_cast<unsigned char>(sql[j]) >= 0x80 || (underscore && sql[j] == '_')))
            ++j;
        if (j < sql.size() && sql[j] == '$') {
            tag = sql.substr(i, j - i + 1);
            return true;
        }
    }
    return false;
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

bool IsWord(const std::vector<Token>& t, std::size_t i, const char* word) {
    return i < t.size() && t[i].kind == Token::Word && t[i].word == word;
}

} // namespace

std::size_t CharacterAt(std::string_view sql, std::size_t byte) {
    std::size_t characters = 1;
    for (std::size_t i = 0; i < byte && i < sql.size(); ++i)
        if ((static_cast<unsigned char>(sql[i]) & 0xC0) != 0x80)
            ++characters;
    return characters;
}

TextReading PgReading(bool standardStrings) {
    TextReading pg;
    pg.postgres = pg.dollars = pg.nested = pg.crEndsComment = true;
    pg.backslashes = !standardStrings;
    return pg;
}

std::string Tokenize(std::string_view sql, const TextReading& reading, std::vector<Token>& out) {
    const std::size_t n = sql.size();
    std::size_t i = 0;
    const bool odbc = reading.postgres && reading.odbc;
    auto at = [&](std::size_t k) { return k < n ? sql[k] : '\0'; };
    auto push = [&](Token::Kind kind, std::size_t begin, std::string word = {}) {
        out.push_back({kind, begin, i, std::move(word)});
    };
    // Skips a quoted run that starts at i; false when it does not end.
    auto skipQuoted = [&](char close, bool escapes, bool doubled) {
        ++i;
        for (;;) {
            if (i >= n)
                return false;
            if (escapes && sql[i] == '\\') {
                i += 2;
                continue;
            }
            if (sql[i] == close) {
                if (doubled && at(i + 1) == close) {
                    i += 2;
                    continue;
                }
                ++i;
                return true;
            }
            ++i;
        }
    };
    auto isNewline = [](char c) { return c == '\n' || c == '\r'; };
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; };
    // Where the driver reads otherwise: the reason, named by the character at k.
    std::string hazard;
    auto odbcHazard = [&](std::size_t k, const char* why) {
        if (hazard.empty())
            hazard = Where(sql, k) + why;
    };
    auto checkBraces = [&](std::size_t from, std::size_t to) {
        if (!odbc)
            return;
        for (std::size_t k = from; k < to && k < n; ++k)
            if (sql[k] == '{' || sql[k] == '}') {
                odbcHazard(k, kOdbcBrace);
                return;
            }
    };
    // Past a -- comment that starts at k: at the character that ends it.
    auto commentEnd = [&](std::size_t k) {
        const std::size_t start = k;
        while (k < n && sql[k] != '\n' && !(reading.crEndsComment && sql[k] == '\r'))
            ++k;
        checkBraces(start, k);
        // The driver ends the comment at the line feed alone.
        if (odbc && k < n && sql[k] == '\r' && at(k + 1) != '\n')
            odbcHazard(k, kOdbcCarriageReturn);
        return k;
    };
    auto dashComment = [&](std::size_t k) {
        if (at(k) != '-' || at(k + 1) != '-')
            return false;
        const unsigned char next = static_cast<unsigned char>(at(k + 2));
        return !reading.dashNeedsBlank || k + 2 >= n || next <= ' ';
    };
    // PostgreSQL continues a literal across a line break: 'a'<newline>'b' is 'ab' and keeps the
    // first part's escapes. The position of the next part's quote, or npos.
    auto continuation = [&](std::size_t k) -> std::size_t {
        bool newline = false;
        while (k < n) {
            if (isBlank(sql[k])) {
                ++k;
            } else if (isNewline(sql[k])) {
                newline = true;
                ++k;
            } else if (dashComment(k)) {
                k = commentEnd(k);
                // After the line break, a comment only counts with a line break after it.
                if (k >= n)
                    return std::string_view::npos;
            } else {
                break;
            }
        }
        return newline && at(k) == '\'' ? k : std::string_view::npos;
    };
    // A literal at i whose backslashes escape or not, whose doubled quotes stand for one or
    // not, with its continuations.
    auto skipLiteral = [&](bool escapes, bool doubled) {
        const std::size_t start = i;
        bool continued = false;
        for (;;) {
            const std::size_t part = i;
            if (!skipQuoted('\'', escapes, doubled))
                return false;
            if (odbc && continued && escapes &&
                sql.substr(part, i - part).find('\\') != std::string_view::npos)
                odbcHazard(part, kOdbcContinuedEscapes);
            if (!reading.postgres)
                break;
            const std::size_t next = continuation(i);
            if (next == std::string_view::npos)
                break;
            i = next;
            continued = true;
        }
        // A literal right after a name or number ending in e: the driver may or may not read
        // it as E'...'.
        if (odbc && start >= 2 && (sql[start - 1] == 'e' || sql[start - 1] == 'E') &&
            IsWordPart(static_cast<unsigned char>(sql[start - 2])) &&
            sql.substr(start, i - start).find('\\') != std::string_view::npos)
            odbcHazard(start - 1, kOdbcPrefixedEscapes);
        return true;
    };
    // A dollar sign inside or after a word: the driver may take it for a dollar quote's start.
    auto dollarInWord = [&](std::size_t k) {
        std::string_view tag;
        if (odbc && sql[k] == '$' && DriverMaySeeTag(sql, k, tag))
            odbcHazard(k, kOdbcDollarAfterName);
    };
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(sql[i]);
        const char next = at(i + 1);
        const std::size_t begin = i;
        if (std::isspace(c)) {
            ++i;
        } else if (dashComment(i)) {
            i = commentEnd(i);
        } else if (c == '/' && next == '*') {
            if (!reading.postgres && at(i + 2) == '!')
                return kBangComment;
            int depth = 0;
            do {
                if (i + 1 < n && sql[i] == '/' && sql[i + 1] == '*' && (depth == 0 || reading.nested)) {
                    if (depth > 0 && odbc)
                        odbcHazard(i, kOdbcNestedComment);
                    ++depth;
                    i += 2;
                } else if (i + 1 < n && sql[i] == '*' && sql[i + 1] == '/') {
                    --depth;
                    i += 2;
                } else if (i < n) {
                    ++i;
                } else {
                    return kOpenQuote;
                }
            } while (depth > 0);
            checkBraces(begin, i);
        } else if (c == '#' && !reading.postgres) {
            return kHashSign;
        } else if (c == '\'') {
            if (!skipLiteral(reading.backslashes, true))
                return kOpenQuote;
            push(Token::String, begin);
        } else if (reading.postgres && (c == 'E' || c == 'e') && next == '\'') {
            ++i;
            if (!skipLiteral(true, true))
                return kOpenQuote;
            push(Token::String, begin);
        } else if (reading.postgres && (c == 'B' || c == 'b' || c == 'X' || c == 'x') && next == '\'') {
            // Bit strings know no escapes, and a second quote ends them: '' starts a new literal.
            ++i;
            const std::size_t quote = i;
            if (!skipLiteral(false, false))
                return kOpenQuote;
            if (odbc && reading.backslashes &&
                sql.substr(quote, i - quote).find('\\') != std::string_view::npos)
                odbcHazard(quote, kOdbcPrefixedEscapes);
            push(Token::String, begin);
        } else if (reading.postgres && (c == 'U' || c == 'u') && next == '&' &&
                   (at(i + 2) == '\'' || at(i + 2) == '"')) {
            // U&'...' and U&"...": their escapes are decoded after lexing.
            i += 2;
            const std::size_t quote = i;
            if (sql[i] == '\'') {
                if (!skipLiteral(false, true))
                    return kOpenQuote;
                if (odbc && reading.backslashes &&
                    sql.substr(quote, i - quote).find('\\') != std::string_view::npos)
                    odbcHazard(quote, kOdbcPrefixedEscapes);
                push(Token::String, begin);
            } else {
                if (!skipQuoted('"', false, true))
                    return kOpenQuote;
                std::string raw;
                for (std::size_t k = quote + 1; k + 1 < i; ++k) {
                    raw.push_back(sql[k]);
                    if (sql[k] == '"')
                        ++k; // doubled
                }
                push(Token::Name, begin, std::move(raw));
                out.back().unicode = true;
            }
        } else if (c == '"') {
            const bool escapes = !reading.postgres && reading.backslashes;
            if (!skipQuoted('"', escapes, true))
                return kOpenQuote;
            std::string name;
            for (std::size_t k = begin + 1; k + 1 < i; ++k) {
                if (escapes && sql[k] == '\\')
                    ++k;
                name.push_back(sql[k]);
                if (sql[k] == '"')
                    ++k; // doubled
            }
            push(Token::Name, begin, std::move(name));
        } else if (c == '`' && reading.backticks) {
            if (!skipQuoted('`', false, true))
                return kOpenQuote;
            push(Token::Name, begin);
        } else if (c == '[' && reading.brackets) {
            if (!skipQuoted(']', false, false))
                return kOpenQuote;
            push(Token::Name, begin);
        } else if (c == '$' && reading.dollars) {
            // $tag$ ... $tag$ (the tag may be empty); $1 is a parameter.
            const std::string_view tag = PgDollarTag(sql, i);
            if (odbc) {
                std::string_view driverTag;
                const bool driverSees = DriverMaySeeTag(sql, i, driverTag);
                if (i > 0 && IsWordPart(static_cast<unsigned char>(sql[i - 1])) && driverSees)
                    odbcHazard(i, kOdbcDollarAfterName);
                else if (driverSees != !tag.empty() || (driverSees && driverTag != tag) ||
                         tag.find('_') != std::string_view::npos)
                    odbcHazard(i, kOdbcDollarTag);
            }
            if (!tag.empty()) {
                const std::size_t end = sql.find(tag, i + tag.size());
                if (end == std::string_view::npos)
                    return kOpenQuote;
                i = end + tag.size();
                push(Token::String, begin);
            } else {
                ++i;
                while (i < n && std::isdigit(static_cast<unsigned char>(sql[i])))
                    ++i;
                push(Token::Other, begin);
            }
        } else if (IsWordStart(c)) {
            std::string word;
            while (i < n && IsWordPart(static_cast<unsigned char>(sql[i]))) {
                if (reading.postgres)
                    dollarInWord(i);
                word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++]))));
            }
            push(Token::Word, begin, std::move(word));
        } else if (std::isdigit(c) || (c == '.' && std::isdigit(static_cast<unsigned char>(next)))) {
            if (reading.postgres) {
                // Digits, a fraction and an exponent: a letter after them starts a word (1e'x'
                // is the number 1 and the literal e'x').
                auto digits = [&] {
                    while (i < n && std::isdigit(static_cast<unsigned char>(sql[i])))
                        ++i;
                };
                digits();
                if (at(i) == '.') {
                    ++i;
                    digits();
                }
                const std::size_t sign = at(i + 1) == '+' || at(i + 1) == '-' ? 1 : 0;
                if ((at(i) == 'e' || at(i) == 'E') &&
                    std::isdigit(static_cast<unsigned char>(at(i + 1 + sign)))) {
                    i += 1 + sign;
                    digits();
                }
                if (at(i) == '$')
                    dollarInWord(i);
            } else {
                while (i < n && (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '.'))
                    ++i;
            }
            push(Token::Number, begin);
        } else {
            ++i;
            if (c == '{' || c == '}')
                checkBraces(begin, i);
            push(c == '('               ? Token::Open
                 : c == ')'             ? Token::Close
                 : c == ';'             ? Token::Semicolon
                 : c == '{' || c == '}' ? Token::Brace
                 : c == '?'             ? Token::Question
                                        : Token::Other,
                 begin);
        }
    }
    return hazard;
}

std::string CheckStatement(const std::vector<Token>& t) {
    std::size_t end = 0;
    while (end < t.size() && t[end].kind != Token::Semicolon)
        ++end;
    for (std::size_t i = end; i < t.size(); ++i)
        if (t[i].kind != Token::Semicolon)
            return kSeveral;
    if (end == 0)
        return kEmpty;
    if (t[0].kind == Token::Brace || IsWord(t, 0, "CALL") || IsWord(t, 0, "EXEC") || IsWord(t, 0, "EXECUTE"))
        return kProcedure;
    std::size_t first = 0;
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
            if (before == Token::Open || (with && depth <= 0 && before == Token::Close))
                return with ? kWithWrites : kNotSelect;
        }
        if ((w == "FOR" && (IsWord(t, i + 1, "UPDATE") || IsWord(t, i + 1, "SHARE") ||
                            IsWord(t, i + 1, "NO") || IsWord(t, i + 1, "KEY"))) ||
            (w == "LOCK" && IsWord(t, i + 1, "IN")))
            return kLocksRows;
    }
    return {};
}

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

std::string NumberPlaceholders(std::string_view sql, bool standardStrings) {
    std::vector<Token> tokens;
    if (!Tokenize(sql, PgReading(standardStrings), tokens).empty())
        return std::string(sql); // the server refuses it as it is
    std::string out;
    out.reserve(sql.size() + 8);
    std::size_t copied = 0;
    int number = 0;
    for (const Token& t : tokens) {
        if (t.kind != Token::Question)
            continue;
        out.append(sql.substr(copied, t.begin - copied));
        out += "$" + std::to_string(++number);
        copied = t.end;
    }
    out.append(sql.substr(copied));
    return out;
}

namespace {

// PostgreSQL's most columns in a result, one of which the sized select takes for a row's bytes.
constexpr std::size_t kPgMaxColumns = 1664;

// The bytes of columns [from, to) as a sum of halves, so that the server's parser and planner,
// which recurse into an expression, go only as deep as the logarithm of the columns.
std::string SumOfCellBytes(const std::vector<CellMeasure>& cells, bool utf8Server, std::size_t from,
                           std::size_t to) {
    if (to - from == 1) {
        const std::string cell = "c" + std::to_string(from + 1);
        // A text is sent in UTF-8, whatever the database's encoding.
        auto received = [utf8Server](const std::string& text) {
            return utf8Server ? text : "pg_catalog.convert_to(" + text + ", 'UTF8')";
        };
        std::string bytes;
        switch (cells[from]) {
        case CellMeasure::Size:
            bytes = "pg_catalog.pg_column_size(" + cell + ")";
            break;
        case CellMeasure::Text:
            bytes = "pg_catalog.octet_length(" + received(cell + "::pg_catalog.text") + ")";
            break;
        case CellMeasure::Output:
            bytes = "pg_catalog.octet_length(" + received("pg_catalog.concat(" + cell + ")") + ")";
            break;
        }
        return "GREATEST(COALESCE(" + bytes + "::pg_catalog.int8, 0), " +
               std::to_string(LoadBytes::FixedCellBytes) + ")";
    }
    const std::size_t middle = from + (to - from) / 2;
    return "(" + SumOfCellBytes(cells, utf8Server, from, middle) + " OPERATOR(pg_catalog.+) " +
           SumOfCellBytes(cells, utf8Server, middle, to) + ")";
}

} // namespace

std::string NewRowMarker() {
    std::random_device random;
    char text[40];
    std::snprintf(text, sizeof text, "qv_row_over_limit_%08x%08x:", random(), random());
    return text;
}

namespace {

// The PostgreSQL types whose cells the sized select measures by their size on the server: of
// fixed width, and their text at most kPgSizeSlack bytes longer than that size. By oid natively;
// through ODBC by the SQL type psqlODBC gives the column, in the codes of ODBC 3 or of before (boolean is
// SQL_BIT only when the driver does not give booleans as texts, its default; a type psqlODBC gives another
// type's SQL type, as it gives oid and xid SQL_INTEGER, is of fixed width too).
struct PgSizedType {
    unsigned oid;
    SQLSMALLINT odbcType;
    SQLSMALLINT odbc2Type; // the type's code before ODBC 3, where it had another
};
constexpr PgSizedType kPgSizedTypes[] = {
    {16, SQL_BIT, SQL_BIT},                    // boolean
    {20, SQL_BIGINT, SQL_BIGINT},              // bigint
    {21, SQL_SMALLINT, SQL_SMALLINT},          // smallint
    {23, SQL_INTEGER, SQL_INTEGER},            // integer
    {26, SQL_INTEGER, SQL_INTEGER},            // oid
    {700, SQL_REAL, SQL_REAL},                 // real
    {701, SQL_FLOAT, SQL_DOUBLE},              // double precision
    {790, SQL_FLOAT, SQL_FLOAT},               // money
    {1082, SQL_TYPE_DATE, SQL_DATE},           // date
    {1083, SQL_TYPE_TIME, SQL_TIME},           // time
    {1114, SQL_TYPE_TIMESTAMP, SQL_TIMESTAMP}, // timestamp
    {1184, SQL_TYPE_TIMESTAMP, SQL_TIMESTAMP}, // timestamp with time zone
    {1266, SQL_TYPE_TIME, SQL_TIME},           // time with time zone
    {2950, SQL_GUID, SQL_GUID},                // uuid
};
constexpr unsigned kPgCharOid = 1042; // char(n), measured with its padding

} // namespace

CellMeasure PgCellMeasure(unsigned oid) {
    if (oid == kPgCharOid)
        return CellMeasure::Output;
    return std::any_of(std::begin(kPgSizedTypes), std::end(kPgSizedTypes),
                       [oid](const PgSizedType& t) { return t.oid == oid; })
               ? CellMeasure::Size
               : CellMeasure::Text;
}

CellMeasure PgOdbcCellMeasure(int odbcType, bool padded) {
    if (padded)
        return CellMeasure::Output;
    return std::any_of(
               std::begin(kPgSizedTypes), std::end(kPgSizedTypes),
               [odbcType](const PgSizedType& t) { return t.odbcType == odbcType || t.odbc2Type == odbcType; })
               ? CellMeasure::Size
               : CellMeasure::Text;
}

std::string PgSizedSelect(std::string_view sql, bool standardStrings, bool utf8Server,
                          const std::vector<CellMeasure>& cells, std::int64_t rowLimit,
                          std::int64_t loadLimit, std::string& out) {
    out.clear();
    std::vector<Token> tokens;
    if (std::string why = Tokenize(sql, PgReading(standardStrings), tokens); !why.empty())
        return why;
    const std::size_t columns = cells.size();
    if (columns >= kPgMaxColumns)
        return "数据源的查询有" + std::to_string(columns) + "列，多于每次读取可以有的" +
               std::to_string(kPgMaxColumns - 1) + "列";
    // The text goes inside parentheses of the program's own: its own must pair, or it could close
    // them and leave the measure outside.
    std::size_t end = tokens.size();
    while (end > 0 && tokens[end - 1].kind == Token::Semicolon)
        --end;
    if (end == 0)
        return kEmpty;
    int depth = 0;
    for (std::size_t i = 0; i < end; ++i) {
        if (tokens[i].kind == Token::Open)
            ++depth;
        else if (tokens[i].kind == Token::Close && --depth < 0)
            return Where(sql, tokens[i].begin) + "的右括号没有对应的左括号";
        else if (tokens[i].kind == Token::Semicolon)
            return kSeveral;
    }
    if (depth != 0)
        return "数据源的SQL中有没有对应右括号的左括号";
    std::string names;
    for (std::size_t i = 1; i <= columns; ++i)
        names += (i > 1 ? ", c" : "c") + std::to_string(i);
    std::string check = "qv_bytes OPERATOR(pg_catalog.<=) " + std::to_string(rowLimit);
    if (loadLimit > 0)
        check +=
            std::string(" AND pg_catalog.set_config('") + kPgLoadBytes + "', (pg_catalog.current_setting('" +
            kPgLoadBytes +
            "')::pg_catalog.int8 OPERATOR(pg_catalog.+) qv_bytes)::pg_catalog.text, true)::pg_catalog.int8 "
            "OPERATOR(pg_catalog.<=) " +
            std::to_string(loadLimit);
    // Each OFFSET 0 keeps the planner from merging two levels: the text's cells are computed once
    // and only measured by the level above (merged, the measure would compute them again), and a
    // row's bytes are computed once and the check stays out of the text's own query (where it
    // could meet rows that the text's conditions leave out).
    out = "SELECT " + names + " FROM (SELECT *, " + SumOfCellBytes(cells, utf8Server, 0, columns) +
          " AS qv_bytes FROM (SELECT * FROM (";
    out.append(sql.substr(0, tokens[end - 1].end));
    out += "\n) AS qv_text OFFSET 0) AS qv_row(" + names + ") OFFSET 0) AS qv_sized WHERE CASE WHEN " +
           check + " THEN true ELSE ((pg_catalog.current_setting('" + kPgRowMarker +
           "') OPERATOR(pg_catalog.||) qv_bytes::pg_catalog.text)::pg_catalog.int4 IS NULL) END";
    return {};
}

std::int64_t RowOverLimitBytes(std::string_view message, std::string_view marker) {
    const std::size_t at = marker.empty() ? std::string_view::npos : message.find(marker);
    if (at == std::string_view::npos)
        return -1;
    std::int64_t bytes = 0;
    bool any = false;
    for (std::size_t i = at + marker.size();
         i < message.size() && message[i] >= '0' && message[i] <= '9' && bytes < (std::int64_t{1} << 56);
         ++i) {
        bytes = bytes * 10 + (message[i] - '0');
        any = true;
    }
    return any ? bytes : -1;
}

} // namespace SqlLexer
