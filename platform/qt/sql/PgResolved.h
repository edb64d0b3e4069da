// Report SQL on PostgreSQL judged on what the server resolves: after the parse tree passes
// (PgTreeCheck.h), the server analyses the text without running it (a temporary view made of it in
// a transaction that is rolled back) and answers, from its own record of that view, every function
// the text will run: the ones it calls, the ones its operators run (those it writes, and those
// implied by CASE x WHEN, USING, IN, ANY and ALL, BETWEEN, row comparisons, ORDER BY, DISTINCT
// and GROUP BY), its casts, its aggregates' functions, and those of the types it names or makes a
// value of (input and output, a domain's constraints, an array's element, a row's fields, a
// range's subtype). Whatever the argument types and the search path pick, the function picked is
// the one judged. Inside the row source's library only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace PgResolved {

// The extensions whose functions report SQL may run where the server resolves a name to them (an
// operator of citext, hstore or pg_trgm over a column of its type, a cast, a type's input and
// output): each may be installed by a database's owner (trusted) or is a set of operator classes,
// and its functions in C run within the statement. Only their C and internal functions run; one in
// SQL or PL/pgSQL is refused like the database's own. Extensions with effects outside the load's
// transaction (dblink, postgres_fdw, file_fdw, adminpack, lo, pg_prewarm, pageinspect, tcn,
// tablefunc, pgcrypto) are not here, nor is any other. Sorted.
inline constexpr std::string_view kTrustedExtensions[] = {"btree_gin", "btree_gist", "citext",
                                                          "hstore",    "isn",        "pg_trgm"};

// The name of the temporary view the analysis makes.
inline constexpr const char* kView = "qv_resolved";

// The statements that have the server analyse a text (PgTree::Check's analysis text), to be sent
// in order in a transaction begun READ WRITE and rolled back afterwards: the settings, the view,
// then the query whose rows Judge reads. timeoutSeconds bounds each on the server.
std::vector<std::string> Statements(const std::string& analysis, int timeoutSeconds);

// Why the functions the server resolved (the rows of the last statement) may not run, naming the
// first refused; empty when every one may. Runs: a function of pg_catalog on the lists report SQL
// may call (PgFunctionList.h), or a cast of pg_catalog's, or one that is a type's input or output or
// an aggregate's step there; a C or internal function of an extension of kTrustedExtensions.
// Anything the database's owner wrote (a function in SQL or PL/pgSQL, an operator, cast, aggregate
// or domain constraint running one) never runs.
std::string Judge(const std::vector<std::vector<std::string>>& rows);

} // namespace PgResolved
