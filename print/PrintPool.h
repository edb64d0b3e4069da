// Print controls and band data records are made by the million: they come from blocks of their
// own, without a heap header each, and the blocks go back once none of them is in use.
#pragma once

#include <cstddef>

void* QVPrintAllocate(size_t size);
void QVPrintRelease(void* item, size_t size) noexcept;
