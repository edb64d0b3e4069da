// The conversion and check functions of report expressions.
#pragma once

#include <cstdint>

namespace QVConvertRules {

// The text TypeName gives for a whole variant type word (flags included).
const char* TypeNameOf(uint16_t typeCode) noexcept;

} // namespace QVConvertRules
