// The one-SELECT check of report SQL: any text is decided, for either kind of server, and a text
// it passes cannot carry a second statement after a line break of any kind, nor (on PostgreSQL)
// a call of a refused function.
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
    for (const char* tail :
         {"\n, pg_catalog.set_config('a', 'b', false)", "\r\n, \"set_config\" ('a', 'b', false)"})
        if (SqlRowSource::CheckPgFunctions(text).empty() &&
            SqlRowSource::CheckPgFunctions(text + tail).empty())
            abort();
    return 0;
}
