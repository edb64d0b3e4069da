// What every fuzz program shares: the input as text, decoded at the boundary as the system
// decodes outside text (text that is not UTF-8 is legacy GB2312 text).
#pragma once

#include "platform/LegacyText.h"

#include <cstddef>
#include <cstdint>
#include <string>

inline std::string FuzzText(const uint8_t* data, size_t size) {
    return LegacyText::DecodeInput(std::string(reinterpret_cast<const char*>(data), size));
}
