// The one-SELECT check of report SQL: any text is decided, for either kind of server, with and
// without a PostgreSQL session's standard_conforming_strings (either way), and a text it passes
// cannot carry a second statement after a line break of any kind, nor (on PostgreSQL) a call of a
// refused function; the statement that has the server analyse a text is made for any text that
// passes, within its view.
#include "fuzz/FuzzInput.h"
#include "platform/SqlRowSource.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = FuzzText(data, size);
    for (const SqlServerKind server : {SqlServerKind::PostgreSql, SqlServerKind::Other})
        if (SqlRowSource::CheckSelect(text, server).empty())
            for (const char* tail : {"\n;DELETE FROM t", "\r;DELETE FROM t"})
                if (SqlRowSource::CheckSelect(text + tail, server).empty())
                    abort();
    // A session's standard_conforming_strings either way: the path the readers take with a server
    // at hand.
    PgServerFacts facts;
    for (const bool standardStrings : {true, false}) {
        facts.standardStrings = standardStrings;
        if (SqlRowSource::CheckSelect(text, SqlServerKind::PostgreSql, &facts).empty())
            for (const char* tail : {"\n;DELETE FROM t", "\r;DELETE FROM t"})
                if (SqlRowSource::CheckSelect(text + tail, SqlServerKind::PostgreSql, &facts).empty())
                    abort();
        for (const char* tail :
             {"\n, pg_catalog.set_config('a', 'b', false)", "\r\n, \"set_config\" ('a', 'b', false)"})
            if (SqlRowSource::CheckPgFunctions(text, standardStrings).empty() &&
                SqlRowSource::CheckPgFunctions(text + tail, standardStrings).empty())
                abort();
        if (SqlRowSource::CheckPgFunctions(text, standardStrings).empty()) {
            const std::string view = SqlRowSource::PgAnalysisStatement(text, standardStrings);
            const std::string_view end = "\n) AS qv_text";
            if (!view.empty() &&
                (view.size() < end.size() || view.compare(view.size() - end.size(), end.size(), end) != 0))
                abort();
        }
    }
    return 0;
}
