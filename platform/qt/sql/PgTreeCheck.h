// Report SQL on PostgreSQL judged on the server's own parse tree (libpg_query, PostgreSQL's
// grammar built as a library): a closed grammar of what a report may run. Inside the row source's
// library only.
#pragma once

#include "platform/qt/sql/SqlLexer.h"

#include <string>
#include <string_view>
#include <vector>

namespace PgTree {

// Why a text, as PostgreSQL reads it with standard_conforming_strings on or off (its tokens by
// SqlLexer under that reading), is not report SQL; empty when it is. Allowed: one SELECT (WITH,
// joins, subqueries, set operations, windows, VALUES) whose every node is of a listed kind with
// listed fields; calls of kPgAllowedFunctions (unqualified or pg_catalog's), with the arguments
// kPgArgumentRules asks; operators of kPgAllowedOperators (OPERATOR(pg_catalog.op) too), LIKE and
// ILIKE with a short literal pattern; casts and typed literals to kPgAllowedTypes and their arrays;
// TABLESAMPLE SYSTEM or BERNOULLI. Attribute notation after a value, (x).f and t.c.f, only of a
// listed f (t.f after a table is the server's to resolve, PgResolved.h). A refusal names what and
// where (line and character); a text the parser refuses gets the parser's message. Texts over
// QVLimits::PgSqlMaxBytes are refused before the parser sees them.
// With analysis, a text that passes gets there the statement that has the server analyse it
// without running anything of it (PgResolved.h): every string literal a NULL of unknown type, as
// the server types a literal by where it stands, not by what it holds (a typed literal whose type
// is not pg_catalog's a CAST of NULL to that type), each parameter ("?" or $n) a NULL of unknown
// type, as both readers send them, so that no type's input function runs while the server
// analyses it.
std::string Check(std::string_view sql, const std::vector<SqlLexer::Token>& tokens, bool standardStrings,
                  std::string* analysis = nullptr);

} // namespace PgTree
