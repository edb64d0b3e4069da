// A list of print controls made by the million (a control's, one for every row, and a page's):
// each entry takes four bytes instead of a pointer's eight. An entry is its control's distance in 4-byte
// steps from the first control of its run of 1,024 entries (controls made one after another lie
// close together); one too far from it is kept aside by its index.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <vector>

#include "print/PrintPool.h"

class TKTPrintControl;

class TQVPrintRefList {
public:
    static constexpr intptr_t kStep = 4; // print controls are aligned to at least this

    TQVPrintRefList() = default;
    TQVPrintRefList(const TQVPrintRefList&) = delete;
    TQVPrintRefList& operator=(const TQVPrintRefList&) = delete;

    int Count() const { return static_cast<int>(FSteps.size()); }
    // Entries kept aside, too far from their run's first (each costs a map node, not 4 bytes).
    int FarCount() const { return static_cast<int>(FFar.size()); }
    TKTPrintControl* operator[](int index) const {
        const int32_t step = FSteps[static_cast<size_t>(index)];
        if (step == kFar)
            return FFar.at(index);
        return reinterpret_cast<TKTPrintControl*>(FBases[static_cast<size_t>(index) >> kRunBits] +
                                                  intptr_t(step) * kStep);
    }

    void Add(TKTPrintControl* pc) {
        const auto at = reinterpret_cast<intptr_t>(pc);
        const size_t index = FSteps.size();
        if ((index & kRunMask) == 0)
            FBases.push_back(at);
        const intptr_t distance = at - FBases[index >> kRunBits];
        const intptr_t step = distance / kStep;
        if (distance % kStep == 0 && step > kFar && step <= std::numeric_limits<int32_t>::max()) {
            FSteps.push_back(static_cast<int32_t>(step));
            return;
        }
        FFar.emplace(static_cast<int>(index), pc);
        FSteps.push_back(kFar);
    }

    // Takes pc out; its index, or -1 when it is not listed. The entries after it move up one
    // place, and so change runs: they are listed again.
    int Remove(TKTPrintControl* pc) {
        const int count = Count();
        int index = 0;
        while (index < count && (*this)[index] != pc)
            ++index;
        if (index == count)
            return -1;
        Relist(index, index + 1, nullptr);
        return index;
    }

    // Puts pc before the entry at index (at the count, after the last); the entries after it
    // move down one place and are listed again.
    void Insert(int index, TKTPrintControl* pc) {
        if (index == Count()) {
            Add(pc);
            return;
        }
        Relist(index, index, pc);
    }

    void Clear() {
        decltype(FSteps)().swap(FSteps);
        std::vector<intptr_t>().swap(FBases);
        FFar.clear();
    }
    // A list that grew by the million gives back the room it grew into once it is complete.
    void Compact() {
        FSteps.shrink_to_fit();
        FBases.shrink_to_fit();
    }
    void Reserve(int count) {
        if (count > 0) {
            FSteps.reserve(static_cast<size_t>(count));
            FBases.reserve((static_cast<size_t>(count) + kRunMask) >> kRunBits);
        }
    }

private:
    static constexpr unsigned kRunBits = 10;
    static constexpr size_t kRunMask = (size_t(1) << kRunBits) - 1;
    static constexpr int32_t kFar = std::numeric_limits<int32_t>::min();

    // Cuts the list at from, then lists pc (when given) and the entries from rest on again.
    void Relist(int from, int rest, TKTPrintControl* pc) {
        const int count = Count();
        std::vector<TKTPrintControl*> later;
        later.reserve(static_cast<size_t>(count - rest));
        for (int i = rest; i < count; ++i)
            later.push_back((*this)[i]);
        FSteps.resize(static_cast<size_t>(from));
        FBases.resize((static_cast<size_t>(from) + kRunMask) >> kRunBits);
        FFar.erase(FFar.lower_bound(from), FFar.end());
        if (pc)
            Add(pc);
        for (TKTPrintControl* each : later)
            Add(each);
    }

    std::vector<int32_t, QVPrintLargeAllocator<int32_t>>
        FSteps;                           // an entry's steps from its run's first, or kFar
    std::vector<intptr_t> FBases;         // the address of each run's first entry
    std::map<int, TKTPrintControl*> FFar; // entries too far from their run's first, by index
};
