// What the check of report SQL through ODBC knows of the session it is for, beyond its own lists.
#pragma once

struct PgServerFacts {
    // The session's standard_conforming_strings, where the reader asks it for each load (through
    // ODBC, whose check otherwise reads a text both ways): the parse tree is judged as the server
    // will read the text.
    bool standardStrings = true;
};
