// The syntax checker: the lexer and the grammar, and the number and identifier checks that
// loading a report runs on every integer and real property.
#include "fuzz/FuzzInput.h"
#include "platform/ErrorChannel.h"
#include "utility/NVCompileExp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = FuzzText(data, size);
    TNVCompileExp checker;
    checker.Compile(text);
    checker.ErrorStr();
    NVIsInt(text);
    NVIsDouble(text);
    NVIsIdentifier(text);
    ErrorChannel::clear();
    return 0;
}
