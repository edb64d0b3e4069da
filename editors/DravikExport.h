// The editor components are one shared library built with hidden symbols; only what other
// libraries use carries this mark.
#pragma once

#define DRAVIK_EXPORT __attribute__((visibility("default")))
