// The file form of the named-field text: the input is written to a file and read back.
#include "platform/ErrorChannel.h"
#include "utility/NVMsgFields.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/qv_fuzz_fieldfile_" + std::to_string(getpid()) + ".txt";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    TNVMsgFields list;
    if (list.LoadFromFile(path))
        list.GetMsgFieldsStr();
    ErrorChannel::clear();
    return 0;
}
