// What every fuzz program shares: the input as text, decoded at the boundary as the system
// decodes outside text (text that is not UTF-8 is legacy GB2312 text).
#pragma once

#include "platform/LegacyText.h"
#include "platform/Limits.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>

inline std::string FuzzText(const uint8_t* data, size_t size) {
    return LegacyText::DecodeInput(std::string(reinterpret_cast<const char*>(data), size));
}

// The report programs run each input with a small printable-object limit, set where users set
// it (Option.ini, here in a folder of the run's own): a page of ten thousand filler rows is as
// valid as a page of ten and costs what it prints, but dumping and painting it under the
// sanitizers takes longer than an input may; the limit's stop is a path worth running too.
inline void UseFuzzLimits() {
    static const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quilvane-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "quilvane");
    std::ofstream(dir / "quilvane" / "Option.ini") << "[Setting]\n"
                                                   << QVLimits::MaxPrintObjectsKey << "=20000\n";
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    });
}
