// The checks of report SQL read on the lexer's tokens: one statement that only reads, and the
// functions it calls on PostgreSQL. Inside the row source's library only.
#pragma once

#include "platform/qt/sql/SqlLexer.h"

#include <string>
#include <string_view>
#include <vector>

namespace SqlLexer {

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

} // namespace SqlLexer
