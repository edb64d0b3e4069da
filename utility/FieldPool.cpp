#include "utility/FieldPool.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace {

// Chunks are aligned to their size, so a block finds its chunk, and the chunk's first bytes
// name the pool that owns it.
constexpr size_t kChunkBytes = 256 * 1024;
constexpr size_t kHeaderBytes = alignof(std::max_align_t);

thread_local TFieldPool* tThreadPool = nullptr;

TFieldPool* OwnerOf(void* p) {
    const auto chunk = reinterpret_cast<uintptr_t>(p) & ~(uintptr_t{kChunkBytes} - 1);
    return *reinterpret_cast<TFieldPool**>(chunk);
}

} // namespace

TFieldPool::TFieldPool(size_t objectSize)
    : FSize((std::max(objectSize, sizeof(void*)) + alignof(std::max_align_t) - 1) &
            ~(alignof(std::max_align_t) - 1)) {}

TFieldPool& TFieldPool::ForThread(size_t objectSize) {
    if (!tThreadPool) {
        // Never destroyed: blocks of a finished thread may still be in use elsewhere. The
        // registry keeps every pool reachable.
        static std::mutex registryLock;
        static auto* registry = new std::vector<TFieldPool*>;
        auto* pool = new TFieldPool(objectSize);
        std::lock_guard<std::mutex> guard(registryLock);
        registry->push_back(pool);
        tThreadPool = pool;
    }
    return *tThreadPool;
}

void* TFieldPool::Allocate() {
    if (FFree.empty() && FHasElsewhere.load(std::memory_order_acquire))
        TakeBackFromElsewhere();
    if (!FFree.empty()) {
        void* p = FFree.back();
        FFree.pop_back();
        return p;
    }
    if (FChunks.empty() || FUsed + FSize > kChunkBytes) {
        if (!FChunks.empty())
            ++FChunkIndex;
        if (FChunkIndex == FChunks.size()) {
            const size_t blocks = FCarved + kChunkBytes / FSize + 1;
            if (FFree.capacity() < blocks)
                FFree.reserve(std::max(blocks, FFree.capacity() * 2));
            auto* chunk = static_cast<char*>(::operator new(kChunkBytes, std::align_val_t(kChunkBytes)));
            *reinterpret_cast<TFieldPool**>(chunk) = this;
            FChunks.push_back(chunk);
        }
        FUsed = kHeaderBytes;
    }
    void* p = FChunks[FChunkIndex] + FUsed;
    FUsed += FSize;
    ++FCarved;
    return p;
}

void TFieldPool::Release(void* p) noexcept {
    if (!p)
        return;
    TFieldPool* owner = OwnerOf(p);
    if (owner == tThreadPool)
        owner->ReleaseHere(p);
    else
        owner->ReleaseFromElsewhere(p);
}

void TFieldPool::ReleaseHere(void* p) noexcept {
    FFree.push_back(p); // within capacity: see Allocate
    if (FFree.size() == FCarved) {
        // Everything is back: carve again from the first chunk, in address order, which the
        // next large parse walks far faster than a scattered free list.
        FFree.clear();
        FCarved = 0;
        FChunkIndex = 0;
        FUsed = kHeaderBytes;
    }
}

void TFieldPool::ReleaseFromElsewhere(void* p) noexcept {
    std::lock_guard<std::mutex> guard(FElsewhereLock);
    try {
        FElsewhere.push_back(p);
        FHasElsewhere.store(true, std::memory_order_release);
    } catch (...) {
        // Out of memory: the block is lost to the pool, nothing else is harmed.
    }
}

void TFieldPool::TakeBackFromElsewhere() {
    std::vector<void*> blocks;
    {
        std::lock_guard<std::mutex> guard(FElsewhereLock);
        blocks.swap(FElsewhere);
        FHasElsewhere.store(false, std::memory_order_relaxed);
    }
    for (void* p : blocks)
        ReleaseHere(p);
}
