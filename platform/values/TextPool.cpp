/*
 * Interns texts as 32-bit ids. Short texts are copied into blocks of 65536 four-byte units, with a
 * length header in front of each, and the id packs the block number above kUnitBits with the unit
 * offset. Long texts are kept as shared strings, and their ids carry the kLong bit. AddText
 * deduplicates through an open-addressed index whose slots hold id + 1, with 0 meaning empty.
 * After DropIndex, only a fixed table of recently added texts is checked.
 */
#include "platform/TextPool.h"

#include "platform/Limits.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace {

constexpr size_t kUnits = size_t(1) << 16; // units in a block
constexpr size_t kBlockBytes = kUnits * 4;
constexpr size_t kMaxBlocks = QVLimits::MaxTextPoolBytes / kBlockBytes;
static_assert(kMaxBlocks <= size_t(1) << 15, "the id's bits below the long-text bit name a block");
// This is a power of two, so a hash masked by kRecent - 1 picks a slot.
constexpr size_t kRecent = 4096; // slots of the table of recent texts

size_t Hash(std::string_view text) {
    return std::hash<std::string_view>()(text);
}

} // namespace

TextPool::TextPool() {
    Clear();
}

TextPool::~TextPool() = default;

void TextPool::Clear() {
    // Swapping with an empty vector frees the memory, which clear() would keep.
    std::vector<std::unique_ptr<char[]>>().swap(FBlocks);
    std::vector<std::shared_ptr<const std::string>>().swap(FLong);
    FLongBytes = 0;
    std::vector<uint32_t>().swap(FIndex);
    FBlockUsed = 0;
    FCount = 0;
    FIndexing = true;
    // Stored directly and never indexed. AddText returns 0 for empty text without a lookup.
    Store(std::string_view()); // id 0
}

void TextPool::DropIndex() {
    FIndexing = false;
    // Existing ids stay valid. Only the dedup table is replaced by kRecent empty slots.
    std::vector<uint32_t>(kRecent, 0).swap(FIndex);
}

bool TextPool::IsLong(size_t size) {
    // kBlockBytes / 4 is 65536, so a text longer than 65531 bytes is long. Each short text fills
    // at most a quarter of a block.
    return size + 1 + sizeof(uint32_t) > kBlockBytes / 4;
}

uint32_t TextPool::Store(std::string_view text) {
    if (IsLong(text.size()))
        return StoreLong(std::string(text));
    const uint32_t size = static_cast<uint32_t>(text.size());
    const size_t header = size < kWideSize ? 1 : 1 + sizeof size;
    // For example, 10 bytes with a one-byte header is 11 bytes, which rounds up to 3 units. The
    // next text then starts 4-byte aligned.
    const size_t units = (header + text.size() + 3) / 4;
    // A text that does not fit starts a new block, and the tail of the old block stays unused.
    if (FBlocks.empty() || kUnits - FBlockUsed < units) {
        if (FBlocks.size() >= kMaxBlocks)
            throw std::length_error("文本总量超出上限");
        FBlocks.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
        FBlockUsed = 0;
    }
    char* at = FBlocks.back().get() + FBlockUsed * 4;
    // Taken before FBlockUsed advances, so the id names the text's first unit.
    const auto id = static_cast<uint32_t>(((FBlocks.size() - 1) << kUnitBits) | FBlockUsed);
    FBlockUsed += units;
    if (size < kWideSize) {
        *at = static_cast<char>(size);
    } else {
        *at = static_cast<char>(kWideSize);
        // Copied with memcpy because at + 1 has no alignment for a uint32_t.
        std::memcpy(at + 1, &size, sizeof size);
    }
    if (!text.empty())
        std::memcpy(at + header, text.data(), text.size());
    ++FCount;
    return id;
}

uint32_t TextPool::StoreLong(std::string&& text) {
    if (text.size() > UINT32_MAX)
        throw std::length_error("文本过长");
    if (FLong.size() >= kLong - 1) // the index keeps id + 1
        throw std::length_error("文本总量超出上限");
    FLongBytes += text.size();
    FLong.push_back(std::make_shared<const std::string>(std::move(text)));
    ++FCount;
    return kLong | static_cast<uint32_t>(FLong.size() - 1);
}

void TextPool::Grow() {
    // The size starts at 1024 and doubles, so it stays a power of two for the mask. Entries are
    // reinserted by linear probing, and their ids do not change.
    std::vector<uint32_t> index(FIndex.empty() ? 1024 : FIndex.size() * 2, 0);
    const size_t mask = index.size() - 1;
    for (uint32_t slot : FIndex) {
        if (slot == 0)
            continue;
        size_t at = Hash(Get(slot - 1)) & mask;
        while (index[at] != 0)
            at = (at + 1) & mask;
        index[at] = slot;
    }
    FIndex.swap(index);
}

uint32_t TextPool::Add(std::string_view text) {
    return AddText(text);
}

uint32_t TextPool::Take(std::string&& text) {
    return AddText(std::move(text));
}

template <typename Text> uint32_t TextPool::AddText(Text&& text) {
    // The view is taken before any move. Only a long std::string rvalue is moved into StoreLong,
    // and every other text is copied by Store.
    const std::string_view view(text);
    if (view.empty())
        return 0;
    const auto store = [&] {
        if constexpr (std::is_same_v<std::remove_cvref_t<Text>, std::string>)
            if (IsLong(view.size()))
                return StoreLong(std::move(text));
        return Store(view);
    };
    if (!FIndexing) {
        // One slot per hash: a text met again soon after (a group's name row after row, a
        // count that recurs) is found there.
        uint32_t& slot = FIndex[Hash(view) & (kRecent - 1)];
        // A different text with the same slot simply overwrites it, so a text seen earlier may be
        // stored again under a new id.
        if (slot != 0 && Get(slot - 1) == view)
            return slot - 1;
        const uint32_t id = store();
        slot = id + 1;
        return id;
    }
    // At most half full, so a probe ends soon.
    if ((FCount + 1) * 2 > FIndex.size())
        Grow();
    const size_t mask = FIndex.size() - 1;
    size_t at = Hash(view) & mask;
    for (; FIndex[at] != 0; at = (at + 1) & mask)
        if (Get(FIndex[at] - 1) == view)
            return FIndex[at] - 1;
    const uint32_t id = store();
    FIndex[at] = id + 1;
    return id;
}
