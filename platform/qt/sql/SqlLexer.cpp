/*
 * Splits SQL text into tokens under a TextReading that says which dialect's quotes, comments and
 * literals apply, and records each token's byte range and, for words and quoted names, their text.
 * Tokenize refuses an unterminated quote or comment, plus a few forms the reading cannot judge.
 * Along the way it gives OdbcTextChecks the positions of comments, braces, literals and dollar
 * signs, and at the end it returns that object's hazard. PgParsedText builds, from PostgreSQL
 * tokens, the text a parser sees: each "?" becomes $n, and when standard strings are off each
 * backslash literal gets an E prefix. CharacterAt turns a byte offset into a character position.
 */
#include "platform/qt/sql/SqlLexer.h"

#include "platform/qt/sql/OdbcTextChecks.h"
#include "platform/qt/sql/SqlLexerWords.h"

#include <cctype>

namespace SqlLexer {

namespace {

// Refusal reasons returned by Tokenize; kUnicodeLiteral is returned after Where's position of the
// literal.
const char* const kOpenQuote = "数据源的SQL中有没有结束的引号、注释或方括号";
const char* const kHashSign = "数据源的SQL中有#：此数据库可能把它读作注释的开始，查询被拒绝";
const char* const kUnicodeLiteral =
    "有U&'…'字符串：会话的standard_conforming_strings为off，数据库拒绝这种写法，查询被拒绝";
const char* const kBangComment = "数据源的SQL中有/*!注释：此数据库可能执行其中的语句，查询被拒绝";

// The tag of a dollar quote that starts at sql[i] ("$" included at both ends), as PostgreSQL
// reads it: empty when none starts there.
std::string_view PgDollarTag(std::string_view sql, std::size_t i) {
    // For "$ab$x" at i the tag is "$ab$", and "$$" gives "$$". "$1" gives nothing because a digit
    // cannot start a word, and the caller reads that as a parameter. The loop stops at the first
    // '$' even if IsWordPart takes it.
    const std::size_t n = sql.size();
    std::size_t j = i + 1;
    if (j < n && IsWordStart(static_cast<unsigned char>(sql[j])))
        while (j < n && IsWordPart(static_cast<unsigned char>(sql[j])) && sql[j] != '$')
            ++j;
    if (j < n && sql[j] == '$')
        return sql.substr(i, j - i + 1);
    return {};
}

} // namespace

// Counts from 1 every byte before the offset that is not a UTF-8 continuation byte (10xxxxxx).
// Example: in "é=1", where é is the bytes C3 A9, byte 2 gives 1 + 1 = 2, the position of "=".
// Offsets past the end are clipped to the text's size.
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
    // Backslashes escape in a plain '...' literal only when standard_conforming_strings is off.
    pg.backslashes = !standardStrings;
    return pg;
}
TextReading SqliteReading() {
    TextReading sqlite;
    sqlite.brackets = sqlite.backticks = sqlite.sqlite = true;
    return sqlite;
}

// Appends to out without clearing it; on a refusal, out keeps the tokens read so far. Returns
// empty when the text reads through.
std::string Tokenize(std::string_view sql, const TextReading& reading, std::vector<Token>& out) {
    const std::size_t n = sql.size();
    std::size_t i = 0;
    OdbcTextChecks odbc(sql, reading.postgres && reading.odbc);
    // Yields '\0' past the end, so lookaheads need no bounds check.
    auto at = [&](std::size_t k) { return k < n ? sql[k] : '\0'; };
    // A token covers [begin, i), so push is called after i has moved past it.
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
                // This may step past n; the next turn then reports the run as unterminated.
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
    // Past a -- comment that starts at k: at the character that ends it.
    auto commentEnd = [&](std::size_t k) {
        const std::size_t start = k;
        while (k < n && sql[k] != '\n' && !(reading.crEndsComment && sql[k] == '\r'))
            ++k;
        // The comment's text is passed on so that braces inside it are checked too.
        odbc.Braces(start, k);
        odbc.CommentEnd(k);
        return k;
    };
    auto dashComment = [&](std::size_t k) {
        if (at(k) != '-' || at(k + 1) != '-')
            return false;
        const unsigned char next = static_cast<unsigned char>(at(k + 2));
        // With dashNeedsBlank, "--" opens a comment only when a blank, control byte or the end
        // follows, so in "1--2" it is two minus signs.
        return !reading.dashNeedsBlank || k + 2 >= n || next <= ' ';
    };
    // PostgreSQL continues a literal across a line break: 'a'<newline>'b' is 'ab' and keeps the
    // first part's escapes. The position of the next part's quote, or npos.
    auto continuation = [&](std::size_t k) -> std::size_t {
        // Example: 'a', a newline, then 'b' gives the position of 'b'. 'a' 'b' on one line gives
        // npos, since newline stays false.
        bool newline = false;
        while (k < n) {
            if (isBlank(sql[k])) {
                ++k;
            } else if (isNewline(sql[k])) {
                newline = true;
                ++k;
            } else if (dashComment(k)) {
                // commentEnd stops at the line break, and the loop takes that break on its next
                // turn.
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
            // Only continuation parts whose backslashes escape are reported.
            if (continued && escapes)
                odbc.ContinuedEscapes(part, i);
            // Only PostgreSQL continues literals; every other reading stops after the first part.
            if (!reading.postgres)
                break;
            const std::size_t next = continuation(i);
            if (next == std::string_view::npos)
                break;
            i = next;
            continued = true;
        }
        odbc.AfterWord(start, i);
        return true;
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
            // Refused for every reading except PostgreSQL's and SQLite's.
            if (!reading.postgres && !reading.sqlite && at(i + 2) == '!')
                return kBangComment;
            int depth = 0;
            do {
                if (i + 1 < n && sql[i] == '/' && sql[i + 1] == '*' && (depth == 0 || reading.nested)) {
                    if (depth > 0)
                        odbc.NestedComment(i);
                    ++depth;
                    i += 2;
                } else if (i + 1 < n && sql[i] == '*' && sql[i + 1] == '/') {
                    --depth;
                    i += 2;
                } else if (i < n) {
                    ++i;
                } else if (reading.sqlite) {
                    // SQLite lets an unterminated comment run to the end; every other reading
                    // refuses it.
                    depth = 0;
                } else {
                    return kOpenQuote;
                }
            } while (depth > 0);
            odbc.Braces(begin, i);
        } else if (c == '#' && !reading.postgres && !reading.sqlite) {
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
            odbc.PrefixedEscapes(quote, i, reading.backslashes);
            push(Token::String, begin);
        } else if (reading.postgres && (c == 'U' || c == 'u') && next == '&' &&
                   (at(i + 2) == '\'' || at(i + 2) == '"')) {
            // U&'...' and U&"...": their escapes are decoded after lexing.
            i += 2;
            const std::size_t quote = i;
            if (sql[i] == '\'') {
                // Refused with the literal's line and character, before its content is read.
                if (reading.backslashes) // the server refuses it then
                    return Where(sql, begin) + kUnicodeLiteral;
                if (!skipLiteral(false, true))
                    return kOpenQuote;
                odbc.PrefixedEscapes(quote, i, reading.backslashes);
                push(Token::String, begin);
            } else {
                if (!skipQuoted('"', false, true))
                    return kOpenQuote;
                // The name between the quotes with each doubled quote kept once; its \XXXX escapes
                // are left to a later step, which the unicode flag marks.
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
            // Backslashes escape in a quoted name only outside PostgreSQL and only when the
            // reading takes backslashes. Example: "a""b" yields the name a"b.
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
            odbc.DollarQuote(i, tag);
            if (!tag.empty()) {
                // The closing tag is searched for only after the opening one, so "$$" cannot close
                // itself.
                const std::size_t end = sql.find(tag, i + tag.size());
                if (end == std::string_view::npos)
                    return kOpenQuote;
                i = end + tag.size();
                push(Token::String, begin);
            } else {
                // With no tag, "$" and the digits after it, as in $12, form one Other token.
                ++i;
                while (i < n && std::isdigit(static_cast<unsigned char>(sql[i])))
                    ++i;
                push(Token::Other, begin);
            }
        } else if (IsWordStart(c)) {
            std::string word;
            while (i < n && IsWordPart(static_cast<unsigned char>(sql[i]))) {
                if (reading.postgres)
                    odbc.DollarInWord(i);
                // Words are stored in upper case, so comparisons with them ignore case.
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
                // The sign counts only when a digit follows it: "2.5E-3" is one number, while in
                // "2E-x" the number ends at 2.
                const std::size_t sign = at(i + 1) == '+' || at(i + 1) == '-' ? 1 : 0;
                if ((at(i) == 'e' || at(i) == 'E') &&
                    std::isdigit(static_cast<unsigned char>(at(i + 1 + sign)))) {
                    i += 1 + sign;
                    digits();
                }
                if (at(i) == '$')
                    odbc.DollarInWord(i);
            } else {
                // Other readings take letters, digits and dots in one token, so "1e5" and "0x1F"
                // are each one number.
                while (i < n && (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '.'))
                    ++i;
            }
            push(Token::Number, begin);
        } else {
            // Any other byte is a token of one byte; brackets, semicolons, braces and "?" get
            // kinds of their own.
            ++i;
            if (c == '{' || c == '}')
                odbc.Braces(begin, i);
            push(c == '('               ? Token::Open
                 : c == ')'             ? Token::Close
                 : c == ';'             ? Token::Semicolon
                 : c == '{' || c == '}' ? Token::Brace
                 : c == '?'             ? Token::Question
                                        : Token::Other,
                 begin);
        }
    }
    // Empty unless the ODBC checks found something to refuse.
    return odbc.Hazard();
}

// Copies the text through and replaces only some tokens. Each "?" becomes $1, $2 and so on in
// order, so "a = ? AND b = ?" reads "a = $1 AND b = $2". With shifts, each replacement adds two
// pairs, the output and source positions before and after it.
std::string PgParsedText(std::string_view sql, const std::vector<Token>& tokens, bool standardStrings,
                         std::vector<TextShift>* shifts) {
    std::string text;
    text.reserve(sql.size() + 8);
    std::size_t copied = 0;
    int number = 0;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const Token& t = tokens[k];
        std::string replacement;
        // from equal to to means an insertion: the literal itself is copied unchanged after it.
        std::size_t from = t.begin, to = t.begin;
        if (t.kind == Token::Question) {
            replacement = "$" + std::to_string(++number);
            to = t.end;
        } else if (!standardStrings && t.kind == Token::String && sql[t.begin] == '\'' &&
                   sql.substr(t.begin, t.end - t.begin).find('\\') != std::string_view::npos) {
            const Token* before = k > 0 && tokens[k - 1].end == t.begin ? &tokens[k - 1] : nullptr;
            if (before && before->kind == Token::Word && before->word == "N") {
                // The replacement then spans from N to the quote, so N'a\b' becomes NCHAR E'a\b'.
                from = before->begin; // the lexer's own reading of N'
                replacement = "NCHAR E";
            } else {
                // After a word character a blank keeps the E from joining the word before it: x'…'
                // stays apart as x E'…'.
                replacement =
                    t.begin > 0 && IsWordPart(static_cast<unsigned char>(sql[t.begin - 1])) ? " E" : "E";
            }
        } else {
            continue;
        }
        text.append(sql.substr(copied, from - copied));
        if (shifts)
            shifts->push_back({text.size(), from});
        text += replacement;
        copied = to;
        if (shifts)
            shifts->push_back({text.size(), to});
    }
    // Copies whatever follows the last replacement, or the whole text when nothing was replaced.
    text.append(sql.substr(copied));
    return text;
}

std::string PgParsedText(std::string_view sql, bool standardStrings) {
    std::vector<Token> tokens;
    // Text that does not tokenize is returned unchanged.
    if (!Tokenize(sql, PgReading(standardStrings), tokens).empty())
        return std::string(sql); // the server refuses it as it is
    return PgParsedText(sql, tokens, standardStrings);
}

} // namespace SqlLexer
