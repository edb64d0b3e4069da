// Makes one chosen allocation of the program throw std::bad_alloc, so tests can throw through
// code that has no other way to fail. Replaces the global operator new and delete: include it in
// exactly one source of a test program.
#pragma once

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace AllocationFaults {

// Allocations still to pass before the one that fails; negative: none fails.
inline std::atomic<long> Countdown{-1};

// While it lives, the allocation after `passing` others throws; only that one.
class Scope {
public:
    explicit Scope(long passing) { Countdown = passing; }
    ~Scope() { Countdown = -1; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    // Whether the chosen allocation has happened (and failed).
    static bool Fired() { return Countdown.load() == -2; }
};

// Allocations made directly by a library whose path contains this text (in any case) never
// fail: the toolkit and its plug-ins cannot recover from a failed allocation inside their own
// code, so tests of code above them spare them ("qt6") and fail only what the rest allocates.
// Null: every one may fail.
inline const char* SpareLibrary = nullptr;

inline bool Spared(void* caller) {
    Dl_info info{};
    return SpareLibrary && caller && dladdr(caller, &info) && info.dli_fname &&
           strcasestr(info.dli_fname, SpareLibrary);
}

inline void* Allocate(std::size_t size, void* caller) {
    long left = Countdown.load();
    if (left >= 0 && Spared(caller))
        left = -1;
    while (left >= 0 && !Countdown.compare_exchange_weak(left, left == 0 ? -2 : left - 1)) {
    }
    if (left == 0)
        throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace AllocationFaults

void* operator new(std::size_t size) {
    return AllocationFaults::Allocate(size, __builtin_return_address(0));
}
void* operator new[](std::size_t size) {
    return AllocationFaults::Allocate(size, __builtin_return_address(0));
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
// The nothrow forms (a stable sort's buffer) come here too, so that every delete above frees what
// this malloc made; they fail as their callers expect, with a null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return AllocationFaults::Allocate(size, __builtin_return_address(0));
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return AllocationFaults::Allocate(size, __builtin_return_address(0));
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
