// SQLite's memory: every block it takes carries the load that took it, if any, so that what a
// load makes SQLite hold (values it computes, rows of a sort, a group's text) stops at an
// allowance of its own instead of growing until the process has none. Blocks are counted to
// their load wherever they are freed; the catalogue's and other connections' blocks count
// nowhere.

#include "platform/qt/sqliteload/SqliteLoad.h"

#include <sqlite3.h>

#include <cstdlib>

namespace SqlReading {

void Unref(HeapAllowance* a) {
    if (a->refs.fetch_sub(1) == 1)
        delete a;
}

// The load stepping on this thread, for its SQLite memory.
thread_local HeapAllowance* tCurrentHeap = nullptr;

namespace {

struct BlockHeader {
    std::int64_t size;
    HeapAllowance* owner;
};
static_assert(sizeof(BlockHeader) == 16, "blocks stay aligned to 16 bytes");

BlockHeader* HeaderOf(void* p) {
    return static_cast<BlockHeader*>(p) - 1;
}

void* HeapMalloc(int n) {
    HeapAllowance* owner = tCurrentHeap;
    if (n < 0 || (owner && !owner->Take(n)))
        return nullptr;
    auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + static_cast<size_t>(n)));
    if (!h) {
        if (owner)
            owner->used.fetch_sub(n);
        return nullptr;
    }
    h->size = n;
    h->owner = owner;
    if (owner)
        owner->refs.fetch_add(1);
    return h + 1;
}

void HeapFree(void* p) {
    if (!p)
        return;
    BlockHeader* h = HeaderOf(p);
    if (HeapAllowance* owner = h->owner) {
        owner->used.fetch_sub(h->size);
        Unref(owner);
    }
    std::free(h);
}

// A block grows against its own load; one made outside any load and grown during one becomes
// that load's.
void* HeapRealloc(void* p, int n) {
    if (n < 0)
        return nullptr;
    BlockHeader* h = HeaderOf(p);
    HeapAllowance* const had = h->owner;
    HeapAllowance* const owner = had ? had : tCurrentHeap;
    const std::int64_t counted = had ? h->size : 0;
    if (owner && n > counted && !owner->Take(n - counted))
        return nullptr;
    auto* moved = static_cast<BlockHeader*>(std::realloc(h, sizeof(BlockHeader) + static_cast<size_t>(n)));
    if (!moved) {
        if (owner && n > counted)
            owner->used.fetch_sub(n - counted);
        return nullptr;
    }
    if (owner && n < counted)
        owner->used.fetch_sub(counted - n);
    if (owner && !had)
        owner->refs.fetch_add(1);
    moved->size = n;
    moved->owner = owner;
    return moved + 1;
}

int HeapSize(void* p) {
    return p ? static_cast<int>(HeaderOf(p)->size) : 0;
}
int HeapRoundup(int n) {
    return (n + 7) & ~7;
}
int HeapInit(void*) {
    return SQLITE_OK;
}
void HeapShutdown(void*) {}

} // namespace

const sqlite3_mem_methods kHeapMethods = {HeapMalloc,  HeapFree, HeapRealloc,  HeapSize,
                                          HeapRoundup, HeapInit, HeapShutdown, nullptr};

} // namespace SqlReading
