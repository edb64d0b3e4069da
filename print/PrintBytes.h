// What the run's memory budget counts for each record the engine keeps by the million, in one
// place: the records' layout may change, and these figures follow their sizes.
#pragma once

#include <cstdint>

#include "print/KTPrintControl.h"
#include "print/QVBand.h"
#include "print/QVGroup.h"

// A print object placed on a page: the largest kind made for every row (a field's text, whose
// characters the text pool counts), with its places in its page's and its control's lists
// (four bytes each).
inline constexpr std::int64_t QVPrintObjectBytes = sizeof(TKTPrintDBText) + 2 * sizeof(int32_t);
// One band instance's record, side by side with the band's others.
inline constexpr std::int64_t QVBandDataBytes = sizeof(_KTBandData);
// One group run's record, with its place in the group's list.
inline constexpr std::int64_t QVGroupDataBytes = sizeof(_KTGroupData) + sizeof(void*);
// A text kept in the report's text pool: its characters and its length.
inline std::int64_t QVPrintTextBytes(std::size_t size) {
    return std::int64_t(size) + 4;
}
