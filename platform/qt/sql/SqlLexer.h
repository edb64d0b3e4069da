// The one reading of report SQL's text: tokens as a server's lexer makes them, for the statement
// check, the numbering of placeholders and the functions report SQL may call. Inside the
// row source's library only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace SqlLexer {

// Refusals that the SQLite reader gives for its own parser's findings too.
inline constexpr const char* kEmpty = "数据源的SQL是空的";
inline constexpr const char* kSeveral = "数据源只能是一条查询语句，这段SQL含有多条语句";

struct Token {
    enum Kind { Word, Name, String, Number, Question, Open, Close, Semicolon, Brace, Other } kind;
    std::size_t begin, end; // the token's bytes in the text
    std::string word;       // upper-cased for words; the name as the server reads it for quoted names
    bool unicode = false;   // a U&"..." name, whose escapes are decoded once its UESCAPE is known
};

// How one server may read a text: the quotes, escapes and comments it knows. PostgreSQL's
// lexer is one reading for each value of standard_conforming_strings; a server of another
// kind is read every way one of them might read it.
struct TextReading {
    bool postgres = false;       // E'', U&'', B'', X'' and string continuation; # is an operator
    bool backslashes = false;    // a backslash escapes in a plain literal (and, elsewhere, in "")
    bool brackets = false;       // [ ... ] quotes a name
    bool backticks = false;      // ` ... ` quotes a name
    bool dollars = false;        // $tag$ ... $tag$ quotes a text
    bool nested = false;         // /* */ comments nest
    bool crEndsComment = false;  // a -- comment ends at a carriage return as well as a line feed
    bool dashNeedsBlank = false; // -- starts a comment only before a blank or control character
    // PostgreSQL through psqlODBC: refuse what the driver reads otherwise than the server
    // (escape braces, where comments and dollar quotes end, escapes in continued literals).
    bool odbc = false;
    // SQLite: # and /*! are plain signs, and a /* comment left open ends with the text.
    bool sqlite = false;
};

// PostgreSQL's lexer with standard_conforming_strings on or off.
TextReading PgReading(bool standardStrings);
// SQLite's tokenizer.
TextReading SqliteReading();

// Splits a text into tokens as one reading does, skipping blanks, comments, literals and quoted
// names (which become one token each). Empty when it could, else why not: something left open, a
// sign that the reading's server might treat as the start of a comment or of hidden statements,
// or (odbc) a place the driver reads otherwise, named by its character.
std::string Tokenize(std::string_view sql, const TextReading& reading, std::vector<Token>& out);

// Where a text as PostgreSQL's parser is given it differs from the user's: from byte parsed of
// the one on, the other's byte original.
struct TextShift {
    std::size_t parsed, original;
};
// The text as the check hands it to PostgreSQL's parser and the native path sends it, from its
// tokens under that reading: each "?" outside literals, quoted names and comments numbered $1,
// $2, ...; with standard_conforming_strings off, a plain literal holding a backslash as E'...'
// (the server's lexer reads such a literal as it reads E'...', which the parser, reading with the
// setting on, then reads alike), the E a token of its own: a blank before it after a name's
// character, and N'...' (the national character type before a literal) as NCHAR E'...'. shifts,
// when given, gets where each change lies.
std::string PgParsedText(std::string_view sql, const std::vector<Token>& tokens, bool standardStrings,
                         std::vector<TextShift>* shifts = nullptr);
// The same from the text alone (as it is when it does not lex: the server refuses it).
std::string PgParsedText(std::string_view sql, bool standardStrings);
// The 1-based character (UTF-8) at a byte of a text, for messages that say where.
std::size_t CharacterAt(std::string_view sql, std::size_t byte);

} // namespace SqlLexer
