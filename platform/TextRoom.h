// Room for a long text about to be written. A text of many megabytes filled 4 KB page by 4 KB
// page spends most of its time in page faults on a virtual machine, so its fresh room is advised
// as huge pages before anything is written there (advice only: without them it works as ever).
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace QVTextRoom {

// Room from this size on is advised.
constexpr std::size_t AdvisedBytes = std::size_t(8) << 20;
constexpr std::size_t HugePageBytes = std::size_t(2) << 20;

// Makes room for capacity bytes in text, keeping what it holds; large room is taken fresh and
// advised before the text is copied into it.
inline void Reserve(std::string& text, std::size_t capacity) {
    if (capacity <= text.capacity())
        return;
    if (capacity < AdvisedBytes) {
        text.reserve(capacity);
        return;
    }
    std::string room;
    room.reserve(capacity);
    const auto start = reinterpret_cast<std::uintptr_t>(room.data());
    const std::uintptr_t first = (start + HugePageBytes - 1) & ~std::uintptr_t(HugePageBytes - 1);
    const std::uintptr_t end = (start + capacity) & ~std::uintptr_t(HugePageBytes - 1);
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    room.append(text);
    text.swap(room);
}

} // namespace QVTextRoom
