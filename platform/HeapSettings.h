// The C library heap's thresholds for a program that prints. A host sets them once, at its
// start, before it makes any window or thread; the print control itself changes no heap
// setting.
//
// Qt's PDF writer grows the heap by about 32 MB on every page it writes and gives it back when
// the page is done. With glibc's own thresholds (its mmap threshold raised on its own to the
// largest block freed, the trim threshold twice that) that release lies just past the trim
// threshold, so every page hands the memory back to the system and faults it in again; on
// virtual machines the page-table work of that churn is most of the time of a long report to
// PDF. The effect measured is in host/app/main.cpp, where the program sets them.
#pragma once

#include <malloc.h>

namespace QVHeapSettings {

// Blocks up to this size come from the heap rather than from a mapping of their own (32 MB is
// glibc's largest on 64-bit systems); a fixed value also stops glibc's own adjustment.
constexpr int MmapThresholdBytes = 32 * 1024 * 1024;
// Free memory at the top of the heap is given back to the system only past this much.
constexpr int TrimThresholdBytes = 64 * 1024 * 1024;

// Gives the system back the pages of the heap's free blocks, wherever they lie. A host calls it
// when a report's control goes: what the report held (its rows, pictures and pages) is freed, but
// blocks below the mmap threshold stay in the heap, and its top goes back only past the trim
// threshold, so without it a closed report's memory would stay with the process. Its cost grows
// with the free blocks it walks.
inline void GiveBackFreed() {
    malloc_trim(0);
}

// Sets both thresholds; true when the C library took them.
inline bool Apply() {
    return mallopt(M_MMAP_THRESHOLD, MmapThresholdBytes) == 1 &&
           mallopt(M_TRIM_THRESHOLD, TrimThresholdBytes) == 1;
}

} // namespace QVHeapSettings
