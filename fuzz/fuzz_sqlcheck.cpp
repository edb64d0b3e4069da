// The one-SELECT check of report SQL: any text is decided, and a text it passes cannot carry a
// second statement after it.
#include "fuzz/FuzzInput.h"
#include "platform/SqlRowSource.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = FuzzText(data, size);
    if (SqlRowSource::CheckSelect(text).empty() &&
        SqlRowSource::CheckSelect(text + "\n;DELETE FROM t").empty())
        abort();
    return 0;
}
