// Report SQL on PostgreSQL judged on the server's own parse tree (libpg_query, PostgreSQL's
// grammar built as a library): a closed grammar of what a report may run. Inside the row source's
// library only.
#pragma once

#include "platform/PgServerFacts.h"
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
// TABLESAMPLE SYSTEM or BERNOULLI. Attribute notation is a call: (x).f and t.c.f only of a listed
// f; with the server's facts, an operator name its database redefined and t.f where f is one of
// its functions of a row off the list are refused too (without them, no server at hand, t.f
// passes). A refusal names what and where (line and character);
// a text the parser refuses gets the parser's message. Texts over QVLimits::PgSqlMaxBytes are
// refused before the parser sees them.
std::string Check(std::string_view sql, const std::vector<SqlLexer::Token>& tokens, bool standardStrings,
                  const PgServerFacts* facts);

// The statements that read the facts, each answering rows of texts: the operators (name, function,
// its schema) and the row functions (name). Every name is pg_catalog's.
extern const char* const kOperatorsQuery;
extern const char* const kRowFunctionsQuery;
// The facts from the rows of those two statements.
PgServerFacts FactsFromRows(const std::vector<std::vector<std::string>>& operators,
                            const std::vector<std::vector<std::string>>& rowFunctions);

} // namespace PgTree
