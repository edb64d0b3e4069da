// The one-SELECT check of report SQL: any text is decided, for either kind of server, with and
// without a PostgreSQL server's facts and under either standard_conforming_strings, and a text it
// passes cannot carry a second statement after a line break of any kind, nor (on PostgreSQL) a
// call of a refused function.
#include "fuzz/FuzzInput.h"
#include "platform/SqlRowSource.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = FuzzText(data, size);
    for (const SqlServerKind server : {SqlServerKind::PostgreSql, SqlServerKind::Other})
        if (SqlRowSource::CheckSelect(text, server).empty())
            for (const char* tail : {"\n;DELETE FROM t", "\r;DELETE FROM t"})
                if (SqlRowSource::CheckSelect(text + tail, server).empty())
                    abort();
    // A server's facts (as a bare database gives them), with the session's
    // standard_conforming_strings either way: the path the readers take with a server at hand.
    PgServerFacts facts;
    for (const bool standardStrings : {true, false}) {
        facts.standardStrings = standardStrings;
        if (SqlRowSource::CheckSelect(text, SqlServerKind::PostgreSql, &facts).empty())
            for (const char* tail : {"\n;DELETE FROM t", "\r;DELETE FROM t"})
                if (SqlRowSource::CheckSelect(text + tail, SqlServerKind::PostgreSql, &facts).empty())
                    abort();
        for (const char* tail :
             {"\n, pg_catalog.set_config('a', 'b', false)", "\r\n, \"set_config\" ('a', 'b', false)"}) {
            if (SqlRowSource::CheckPgFunctions(text, standardStrings).empty() &&
                SqlRowSource::CheckPgFunctions(text + tail, standardStrings).empty())
                abort();
            if (SqlRowSource::CheckPgFunctions(text, standardStrings, &facts).empty() &&
                SqlRowSource::CheckPgFunctions(text + tail, standardStrings, &facts).empty())
                abort();
        }
    }
    return 0;
}
