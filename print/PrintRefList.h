// The print controls of one control in the order they were made, one for every row: each entry
// takes four bytes instead of a pointer's eight. An entry is its control's distance in 8-byte
// steps from the first control of its run of 1,024 entries (controls made one after another lie
// close together); one too far from it is kept aside by its index.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <vector>

class TKTPrintControl;

class TQVPrintRefList {
public:
    TQVPrintRefList() = default;
    TQVPrintRefList(const TQVPrintRefList&) = delete;
    TQVPrintRefList& operator=(const TQVPrintRefList&) = delete;

    int Count() const { return static_cast<int>(FSteps.size()); }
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
        std::vector<TKTPrintControl*> rest;
        rest.reserve(static_cast<size_t>(count - index - 1));
        for (int i = index + 1; i < count; ++i)
            rest.push_back((*this)[i]);
        FSteps.resize(static_cast<size_t>(index));
        FBases.resize((static_cast<size_t>(index) + kRunMask) >> kRunBits);
        FFar.erase(FFar.lower_bound(index), FFar.end());
        for (TKTPrintControl* later : rest)
            Add(later);
        return index;
    }

    void Clear() {
        std::vector<int32_t>().swap(FSteps);
        std::vector<intptr_t>().swap(FBases);
        FFar.clear();
    }
    // A list that grew by the million gives back the room it grew into once it is complete.
    void Compact() {
        FSteps.shrink_to_fit();
        FBases.shrink_to_fit();
    }

private:
    static constexpr unsigned kRunBits = 10;
    static constexpr size_t kRunMask = (size_t(1) << kRunBits) - 1;
    static constexpr intptr_t kStep = 8; // print controls are aligned to at least this
    static constexpr int32_t kFar = std::numeric_limits<int32_t>::min();

    std::vector<int32_t> FSteps;          // an entry's steps from its run's first, or kFar
    std::vector<intptr_t> FBases;         // the address of each run's first entry
    std::map<int, TKTPrintControl*> FFar; // entries too far from their run's first, by index
};
