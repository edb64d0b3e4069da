// What the SQLite load process's guards share: the allowances of the load stepping on this thread
// (its temporary files, its SQLite memory, why a function stopped it), the counting VFS and the
// functions report SQL may call.
#pragma once

#include "platform/Limits.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace SqlReading {

// What a load's temporary files may hold, shared with the files it opened (they close when its
// statement is finalized, but an allowance that outlives them costs nothing).
struct TempAllowance {
    std::int64_t limit = 0;
    std::atomic<std::int64_t> bytes{0};
    std::atomic<bool> exceeded{false};
};

// The load stepping on this thread, if any. SQLite opens a statement's temporary files on the
// thread that steps it (the load keeps worker threads at 0).
extern thread_local std::shared_ptr<TempAllowance> tCurrentTemp;

// The VFS every connection opened after this library loads goes through.
extern sqlite3_vfs gCountingVfs;
// Connections opened once this library is loaded go through the counting VFS.
extern const bool kCountingVfsRegistered;

constexpr std::int64_t kSqliteMemoryPerLoad = QVLimits::SqliteMemoryPerLoad;

struct HeapAllowance {
    std::int64_t limit = kSqliteMemoryPerLoad;
    std::atomic<std::int64_t> used{0};
    std::atomic<std::int64_t> refs{1}; // the load's own, and one for each block it holds
    std::atomic<bool> exceeded{false};

    bool Take(std::int64_t n) {
        if (used.fetch_add(n) + n > limit) {
            used.fetch_sub(n);
            exceeded = true;
            return false;
        }
        return true;
    }
};

void Unref(HeapAllowance* a);

// The load stepping on this thread, for its SQLite memory.
extern thread_local HeapAllowance* tCurrentHeap;

// The counting allocator handed to SQLite before it starts.
extern const sqlite3_mem_methods kHeapMethods;

// SQLite takes its memory through the counting functions: set before SQLite starts, which this
// library does as it loads.
extern bool gHeapCounted;

// Where a function of the report connection records why it stopped the load on this thread.
extern thread_local std::string* tFunctionStop;

// Sets the load working with SQLite on this thread for the scope (none: the reader's handler,
// which may use SQLite for itself, a catalogue save among it), and gives back the one before.
struct SteppingLoad {
    SteppingLoad(const std::shared_ptr<TempAllowance>& temp, HeapAllowance* heap, std::string* stop)
        : temp_(std::move(tCurrentTemp)), heap_(tCurrentHeap), stop_(tFunctionStop) {
        tCurrentTemp = temp;
        tCurrentHeap = heap;
        tFunctionStop = stop;
    }
    ~SteppingLoad() {
        tCurrentTemp = std::move(temp_);
        tCurrentHeap = heap_;
        tFunctionStop = stop_;
    }
    SteppingLoad(const SteppingLoad&) = delete;
    SteppingLoad& operator=(const SteppingLoad&) = delete;

private:
    std::shared_ptr<TempAllowance> temp_;
    HeapAllowance* heap_;
    std::string* stop_;
};

// True when report SQL may call the function on SQLite.
bool IsAllowedFunction(const char* name);
// Puts the bounded functions in place on db, once; false when SQLite refuses (statements still
// running on the connection).
bool BoundFunctions(sqlite3* db);

} // namespace SqlReading
