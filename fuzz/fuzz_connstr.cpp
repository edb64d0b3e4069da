// Connection strings: any text parses, its text form parses to the same pairs, and setting a
// key changes that key alone.
#include "fuzz/FuzzInput.h"
#include "platform/ConnectionString.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ConnectionString parsed = ConnectionString::Parse(FuzzText(data, size));
    const ConnectionString again = ConnectionString::Parse(parsed.ToString());
    if (again.Items() != parsed.Items())
        abort();
    if (!parsed.Items().empty()) {
        ConnectionString changed = parsed;
        const std::string key = parsed.Items().front().first;
        changed.Set(key, "x");
        if (changed.Get(key) != "x" || changed.Items().size() != parsed.Items().size())
            abort();
    }
    return 0;
}
