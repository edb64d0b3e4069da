// A pool for objects of one size: blocks are carved from large chunks in address order and
// recycled, never returned to the system. Each thread allocates from a pool of its own without
// locking; a block released on another thread goes back to its own pool through a locked list.
// Internal to the utility library.
#pragma once

#include "platform/Export.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

class QV_EXPORT TFieldPool {
public:
    explicit TFieldPool(size_t objectSize);
    TFieldPool(const TFieldPool&) = delete;
    TFieldPool& operator=(const TFieldPool&) = delete;

    // The calling thread's pool for objects of this size.
    static TFieldPool& ForThread(size_t objectSize);
    // Gives a block back to the pool that made it.
    static void Release(void* p) noexcept;

    void* Allocate();

private:
    void ReleaseHere(void* p) noexcept;
    void ReleaseFromElsewhere(void* p) noexcept;
    void TakeBackFromElsewhere();

    size_t FSize;
    std::vector<char*> FChunks;
    size_t FChunkIndex = 0; // the chunk being carved
    size_t FUsed = 0;       // bytes carved from it
    size_t FCarved = 0;     // blocks carved in all
    // Released blocks, kept in an array rather than linked through the blocks: taking one then
    // reads no cold memory. Its capacity always covers every block carved, so a release never
    // allocates.
    std::vector<void*> FFree;
    // Blocks released on other threads, until this pool's thread takes them back.
    std::mutex FElsewhereLock;
    std::vector<void*> FElsewhere;
    std::atomic<bool> FHasElsewhere{false};
};
