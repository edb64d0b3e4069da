// Small shared types of the platform layer.
#pragma once

#include <string>
#include <vector>

// A list of text lines (the platform's string list).
using TStrings = std::vector<std::string>;
