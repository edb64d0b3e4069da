// The pictures a run makes from data values (a data-bound picture's field on each row), one for
// each distinct value: rows whose value repeats share its picture, so its data is checked and
// paid for once and its decodings are drawn from the canvas's cache of decoded pictures, as a
// report's own picture is.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Canvas.h"

class RunBudget;

class TQVDataPictures {
public:
    // The picture of `bytes` (a bitmap's file bytes). The first time a value is met in the run its
    // entry is kept in the budget and its check charged, before the picture is made
    // (Bitmap::LoadFromSharedBytes), raising the budget's message when it is spent; later rows of
    // the same value share that picture. The picture shares the bytes it is given: `copied` says
    // they were made for it (a header cut off, a value that was not a byte array), and then the
    // budget keeps them too; a row's own bytes are the record set's, which holds them whether or
    // not a picture does. False, with the loading's error, when the bytes are not a picture (such
    // a value is not kept: each row that holds it is refused as the first was).
    bool Load(std::shared_ptr<const std::vector<uint8_t>> bytes, bool copied, Bitmap& picture,
              std::string& error, RunBudget& budget);
    // Forgets every value: a new run, or pages thrown away.
    void Clear() { FPictures.clear(); }
    size_t Count() const { return FPictures.size(); }

    // What the run keeps for a value besides its bytes (its entry and the picture's header).
    static constexpr int64_t EntryBytes = 256;

private:
    std::unordered_multimap<uint64_t, Bitmap> FPictures; // by a hash of the bytes
};
