// Run-time controls by number. A print control, made by the million, names the control it was
// made from by a 32-bit number instead of a pointer; a control takes its number when it is made
// and gives it back when it goes, after which the number names nothing until it is taken again.
#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>

#include "platform/Limits.h"

class TQVControl;

class TQVControlTable {
public:
    // Controls alive at once in the process; one more is refused with std::length_error.
    static constexpr uint32_t MaxCount = QVLimits::MaxLiveControls;

    // A number for control, from 1.
    static uint32_t Add(TQVControl* control);
    static void Remove(uint32_t number) noexcept;
    // The control of a number; null for 0 and for a number given back.
    static TQVControl* At(uint32_t number) noexcept {
        assert(number <= MaxCount);
        TQVControl* const* chunk = FChunks[number >> kChunkBits].load(std::memory_order_acquire);
        return chunk ? chunk[number & kChunkMask] : nullptr;
    }

private:
    static constexpr unsigned kChunkBits = 12;
    static constexpr uint32_t kChunkMask = (1u << kChunkBits) - 1;
    static constexpr uint32_t kChunkCount = (MaxCount >> kChunkBits) + 1;
    // Chunks of kChunkMask + 1 slots, made as numbers reach them and kept: a reader never
    // meets a chunk that moves or goes.
    static inline std::atomic<TQVControl**> FChunks[kChunkCount] = {};
};
