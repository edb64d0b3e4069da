// Print controls and band data records are made by the million: they come from blocks of their
// own, without a heap header each, and the blocks go back once none of them is in use.
#pragma once

#include <cstddef>

void* QVPrintAllocate(size_t size);
void QVPrintRelease(void* item, size_t size) noexcept;

// Room for what grows with the rows (the pool's blocks, long lists). From QVPrintLargeBytes on it
// is a mapping of its own, aligned and backed by huge pages where the system offers them: filled
// 4 KB at a time, a run of millions of print controls spent most of its time in page faults.
// Less comes from the heap.
inline constexpr size_t QVPrintLargeBytes = size_t(2) << 20;
void* QVPrintAllocateLarge(size_t bytes);
void QVPrintReleaseLarge(void* block, size_t bytes) noexcept;

// The allocator of the lists that grow by the million.
template <class T> struct QVPrintLargeAllocator {
    using value_type = T;
    QVPrintLargeAllocator() = default;
    template <class U> QVPrintLargeAllocator(const QVPrintLargeAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return static_cast<T*>(QVPrintAllocateLarge(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { QVPrintReleaseLarge(p, n * sizeof(T)); }
    template <class U> bool operator==(const QVPrintLargeAllocator<U>&) const noexcept { return true; }
};
