// The one reading of report SQL's text: tokens as a server's lexer makes them, for the statement
// check, the numbering of placeholders and the functions report SQL may call. Inside the
// row source's library only.
#pragma once

#include <cstddef>
#include <cstdint>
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
};

// PostgreSQL's lexer with standard_conforming_strings on or off.
TextReading PgReading(bool standardStrings);

// Splits a text into tokens as one reading does, skipping blanks, comments, literals and quoted
// names (which become one token each). Empty when it could, else why not: something left open, a
// sign that the reading's server might treat as the start of a comment or of hidden statements,
// or (odbc) a place the driver reads otherwise, named by its character.
std::string Tokenize(std::string_view sql, const TextReading& reading, std::vector<Token>& out);

// Why a reading's tokens are not one SELECT (or WITH ... SELECT) that only reads; empty when
// they are.
std::string CheckStatement(const std::vector<Token>& tokens);

// Why PostgreSQL tokens call a function that report SQL may not call, naming it and where; empty
// when they call only functions on SqlReading::kPgAllowedFunctions (PgFunctionList.h). A name
// counts as the server reads it (an unquoted name lower-cased, a quoted one as it is, U&"..." with
// its escapes) wherever the server reads it as a call: before its parenthesis (blanks or comments
// between), unless the grammar's own words, an alias's column list, a type's modifiers or a common
// table expression's columns stand there; right after a "." in attribute notation ((x).f, t.c.f;
// t.f is a column of t, and a function of t's whole row only when t has none of that name). A
// call qualified by a schema other than pg_catalog, OPERATOR(schema.op) of another schema, the
// XML forms (XMLTABLE, XMLEXISTS, XMLPARSE, ...), the type xml and TREAT are refused, and so is a
// U&"..." name whose UESCAPE is not a plain 'c' literal.
std::string CheckPgFunctions(std::string_view sql, const std::vector<Token>& tokens);

// "?" placeholders outside literals, quoted names and comments, as PostgreSQL's lexer with
// the given setting finds them, numbered $1, $2, ...; the rest of the text as it is.
std::string NumberPlaceholders(std::string_view sql, bool standardStrings);

// The setting that holds a load's running total on the server (PgSizedSelect).
inline constexpr const char* kPgLoadBytes = "qv.load_bytes";

// The setting that holds the load's marker (NewRowMarker), set by the program in the load's
// transaction: the sized select reads it only to refuse a row, so the query's text, which a
// report's text can read while it runs (pg_cursors), holds no marker.
inline constexpr const char* kPgRowMarker = "qv.row_marker";

// A new marker for the server's error that refuses a row of a sized select (PgSizedSelect), one
// for each load: random, so that no text can know it in advance and pass its own error off as the
// row limit's.
std::string NewRowMarker();

// How the sized select measures a column's cells, by its type.
enum class CellMeasure {
    Size,   // a type of fixed width whose text is short (PgCellMeasure): its size on the server
    Text,   // any other: the bytes of its text
    Output, // char(n): the text as the server sends it, its padding kept (a cast to text drops it)
};
// The text of a cell measured by Size exceeds that size by at most this many bytes (a timestamp
// with its zone and era, 40 bytes, against its 8).
inline constexpr std::int64_t kPgSizeSlack = 32;
// How a column of a PostgreSQL type, by its oid, is measured: by its size on the server for the
// types of fixed width in one list (kPgSizedTypes in SqlLexer.cpp: booleans, integers, oid,
// floating numbers, money, dates, times, timestamps and uuid); char(n) by its output; any other
// by its text.
CellMeasure PgCellMeasure(unsigned oid);
// The same for a column as psqlODBC describes it, by its SQL type; padded for char(n) (the
// driver names its type "char", others "bpchar").
CellMeasure PgOdbcCellMeasure(int odbcType, bool padded);

// A SELECT that gives a PostgreSQL text's rows (its columns, at least one, renamed c1 ... cn, one for each
// measure), each only once the server has measured it: every cell by its measure, a text in the UTF-8 the
// client receives (converted to it first, when the database's encoding is another: utf8Server false), and
// at least LoadBytes::FixedCellBytes (NULL and an empty text too). A row over rowLimit bytes, or (loadLimit
// > 0) one that takes the load's running total in kPgLoadBytes, set to 0 before, past loadLimit, ends the
// statement with an error that holds the load's marker (in kPgRowMarker) and the row's bytes. The text is
// taken as it is up to its last token (a closing semicolon and the comments around it go). Empty, with the
// query in out, or why the text cannot be wrapped.
std::string PgSizedSelect(std::string_view sql, bool standardStrings, bool utf8Server,
                          const std::vector<CellMeasure>& cells, std::int64_t rowLimit,
                          std::int64_t loadLimit, std::string& out);

// The bytes of the row a server's error names with the load's marker; -1 when it names none.
std::int64_t RowOverLimitBytes(std::string_view message, std::string_view marker);

// The 1-based character (UTF-8) at a byte of a text, for messages that say where.
std::size_t CharacterAt(std::string_view sql, std::size_t byte);

} // namespace SqlLexer
