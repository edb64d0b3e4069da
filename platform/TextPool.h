// Texts kept for millions of rows: each text once, in large blocks, named by a 32-bit id that
// says where it is. Equal texts added while the pool indexes them share one id, so a text that
// repeats row after row costs its bytes once; the id 0 is the empty text.
#pragma once

#include "platform/Export.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QV_EXPORT TextPool {
public:
    TextPool();
    ~TextPool();
    TextPool(const TextPool&) = delete;
    TextPool& operator=(const TextPool&) = delete;
    TextPool(TextPool&&) noexcept = default;
    TextPool& operator=(TextPool&&) noexcept = default;

    // The id of text: the id it already has while the pool indexes, else a new one. Raises
    // std::length_error past 8 GB of texts.
    uint32_t Add(std::string_view text);
    // Add for a text the caller gives up: a long text new to the pool is kept where it is, not
    // copied (a field of 60 MB costs its bytes once, not twice).
    uint32_t Take(std::string&& text);
    // The text of an id the pool gave out; it stays where it is until Clear.
    std::string_view Get(uint32_t id) const {
        if (id & kLong)
            return *FLong[id & ~kLong];
        const char* at = FBlocks[id >> kUnitBits].get() + (size_t(id & kUnitMask) << 2);
        const auto first = static_cast<unsigned char>(*at);
        if (first != kWideSize)
            return std::string_view(at + 1, first);
        uint32_t size;
        std::memcpy(&size, at + 1, sizeof size);
        return std::string_view(at + 1 + sizeof size, size);
    }
    // The long text of an id, shared: it stays alive for whoever holds it after Clear; null for a
    // text kept in a block.
    std::shared_ptr<const std::string> Shared(uint32_t id) const {
        return id & kLong ? FLong[id & ~kLong] : nullptr;
    }
    // Ids given out, the empty text's included.
    size_t Count() const { return FCount; }
    // Bytes the pool holds: its blocks, its long texts and its index.
    size_t Bytes() const {
        return FBlocks.size() * (size_t(kUnitMask + 1) << 2) + FLongBytes +
               FIndex.capacity() * sizeof(uint32_t);
    }
    // Stops indexing every text and frees the index: from then on a text is looked up only
    // among recent ones (a small table of fixed size), so a pool that keeps millions of
    // mostly distinct texts pays nothing a text for the lookup.
    void DropIndex();
    // Forgets every text; the ids given out are no longer valid.
    void Clear();

private:
    // A text in a block is stored after its size: one byte for a size below kWideSize (most
    // printed texts are a few bytes), else kWideSize and four bytes.
    static constexpr unsigned char kWideSize = 0xFF;
    // An id is a place: a block and a 4-byte unit in it, or, with the top bit, a long text.
    static constexpr uint32_t kLong = 0x80000000u;
    static constexpr unsigned kUnitBits = 16;
    static constexpr uint32_t kUnitMask = (1u << kUnitBits) - 1;

    // Whether text goes to a long text of its own rather than into a block.
    static bool IsLong(size_t size);
    template <typename Text> uint32_t AddText(Text&& text);
    uint32_t Store(std::string_view text);
    uint32_t StoreLong(std::string&& text);
    void Grow();

    std::vector<std::unique_ptr<char[]>> FBlocks;          // each (kUnitMask + 1) * 4 bytes
    size_t FBlockUsed = 0;                                 // units taken in the last block
    std::vector<std::shared_ptr<const std::string>> FLong; // texts too long for a block's share
    size_t FLongBytes = 0;                                 // their bytes
    std::vector<uint32_t> FIndex;                          // id + 1 by hash, 0 for a free slot
    size_t FCount = 0;
    bool FIndexing = true;
};
