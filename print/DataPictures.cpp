/*
 * Finds or makes the picture for a data value's bytes. The run budget is charged once for each
 * distinct value, and the charge is refunded when the bytes turn out not to be a picture.
 */
#include "print/DataPictures.h"

#include <string_view>

#include "platform/RunBudget.h"

bool TQVDataPictures::Load(std::shared_ptr<const std::vector<uint8_t>> bytes, bool copied, Bitmap& picture,
                           std::string& error, RunBudget& budget) {
    const uint64_t hash = std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    const auto [first, last] = FPictures.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        const std::vector<uint8_t>* kept = it->second.FileBytes();
        // Equal hashes are confirmed by pointer identity or a full byte comparison, so a hash
        // collision never hands back another value's picture.
        if (kept && (kept == bytes.get() || *kept == *bytes)) {
            picture = it->second;
            return true;
        }
    }
    const int64_t kept = (copied ? int64_t(bytes->size()) : 0) + EntryBytes;
    budget.Keep(kept);
    Bitmap loaded;
    if (!loaded.LoadFromSharedBytes(std::move(bytes), error, &budget)) {
        // A failed load is refunded and not stored, so each later row holding the same bytes is
        // loaded and refused again.
        budget.Release(kept);
        return false;
    }
    picture = loaded;
    FPictures.emplace(hash, std::move(loaded));
    return true;
}
