// The one-SELECT check of report SQL: any text is decided, for either kind of server, and a text
// it passes cannot carry a second statement after a line break of any kind, nor (on PostgreSQL)
// a call of a refused function; the statement that has the server analyse a text is made for any
// text that passes, within its view.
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
    for (const char* tail :
         {"\n, pg_catalog.set_config('a', 'b', false)", "\r\n, \"set_config\" ('a', 'b', false)"})
        if (SqlRowSource::CheckPgFunctions(text).empty() &&
            SqlRowSource::CheckPgFunctions(text + tail).empty())
            abort();
    if (SqlRowSource::CheckPgFunctions(text).empty()) {
        const std::string view = SqlRowSource::PgAnalysisStatement(text);
        const std::string_view end = "\n) AS qv_text";
        if (!view.empty() &&
            (view.size() < end.size() || view.compare(view.size() - end.size(), end.size(), end) != 0))
            abort();
    }
    return 0;
}
