// Bytes an object keeps from one evaluation to the next (a parser's tokens, its plan), counted in
// the memory budget of the run that keeps them. An object kept into a later run counts them
// again in that run; what it lets go is given back only to the run that counted it.
#pragma once

#include "platform/RunBudget.h"

#include <cstdint>

class TQVRunBytes {
public:
    TQVRunBytes() = default;
    ~TQVRunBytes() { Clear(); }
    TQVRunBytes(const TQVRunBytes&) = delete;
    TQVRunBytes& operator=(const TQVRunBytes&) = delete;

    // Counts more bytes about to be kept in the budget's run (none: nothing is counted). Raises
    // the budget's memory message, counting nothing more, when they do not fit.
    void Keep(RunBudget* budget, std::int64_t bytes) {
        if (!budget)
            return;
        Renew(budget);
        budget->Keep(bytes);
        FBytes += bytes;
    }
    // The bytes kept so far, counted again when a run started since they were counted (or in
    // another budget). Raises the memory message when they do not fit; they then count nowhere.
    void Renew(RunBudget* budget) {
        if (!budget || (budget == FBudget && budget->Runs() == FRun))
            return;
        const std::int64_t bytes = FBytes;
        FBudget = budget;
        FRun = budget->Runs();
        FBytes = 0;
        budget->Keep(bytes);
        FBytes = bytes;
    }
    // Everything let go.
    void Clear() {
        if (FBytes > 0 && FBudget && FBudget->Runs() == FRun)
            FBudget->Release(FBytes);
        FBytes = 0;
    }
    std::int64_t Bytes() const { return FBytes; }

private:
    RunBudget* FBudget = nullptr; // not owned; outlived by whatever keeps this
    std::uint64_t FRun = 0;
    std::int64_t FBytes = 0;
};
