// Marks what a shared library offers to other libraries. Every library of ours is built with
// hidden visibility, so only what carries this mark is exported.
#pragma once

#define QV_EXPORT __attribute__((visibility("default")))
