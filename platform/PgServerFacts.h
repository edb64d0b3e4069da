// What the check of report SQL needs to know of one PostgreSQL server, beyond its own lists: read
// from the server's catalogue once per connection (SqlRowSource::ReadPgFacts), with every name
// qualified by pg_catalog so that nothing of the database's own can answer instead.
#pragma once

#include <string>
#include <vector>

struct PgServerFacts {
    // Names of the allowed operators (SqlReading::kPgAllowedOperators) for which the server has an
    // operator that runs a function other than pg_catalog's listed ones: a database's own operator
    // of that name makes the name refused there. Sorted.
    std::vector<std::string> refusedOperators;
    // Names of the functions, off the list, that take a whole row (a composite type, a domain over
    // one, record, anyelement and the other pseudo-types) as their one argument without a default:
    // the server reads t.f as f(t) where t has no column f. Sorted.
    std::vector<std::string> rowFunctions;
    // The session's standard_conforming_strings, where the reader asks it for each load (through
    // ODBC, whose check otherwise reads a text both ways): the parse tree is judged as the server
    // will read the text. Not part of what is read once per connection.
    bool standardStrings = true;
};
