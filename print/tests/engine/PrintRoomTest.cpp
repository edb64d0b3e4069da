// The room the print engine keeps its records in: the item pool's blocks, small and large, and
// the large room of the lists that grow by the million.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "print/KTPrintControl.h"
#include "print/PrintPool.h"
#include "print/PrintRefList.h"

TEST(PrintRoom, LargeRoomHoldsEveryByteItIsGiven) {
    // Below, at and past the size that takes a mapping of its own, the sizes not whole pages.
    for (size_t bytes : {size_t(1), QVPrintLargeBytes - 8, QVPrintLargeBytes, QVPrintLargeBytes + 1,
                         5 * QVPrintLargeBytes / 2 + 3}) {
        auto* room = static_cast<unsigned char*>(QVPrintAllocateLarge(bytes));
        ASSERT_NE(room, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(room) % alignof(std::max_align_t), 0u) << bytes;
        std::memset(room, 0xA5, bytes);
        EXPECT_EQ(room[0], 0xA5);
        EXPECT_EQ(room[bytes - 1], 0xA5);
        QVPrintReleaseLarge(room, bytes);
    }
    QVPrintReleaseLarge(nullptr, QVPrintLargeBytes);
}

TEST(PrintRoom, PrintControlsAcrossManyBlocksStayApartAndAreReused) {
    // Enough bands' backgrounds to fill the small blocks and several large ones: each is its own
    // item, keeps what it was given, and the room of those deleted is taken again.
    const int count = 300000;
    std::vector<TKTPrintBandRectangle*> made;
    made.reserve(count);
    for (int i = 0; i < count; ++i) {
        made.push_back(new TKTPrintBandRectangle(TColor(i)));
        made.back()->Left = i;
    }
    std::vector<uintptr_t> places;
    for (auto* pc : made)
        places.push_back(reinterpret_cast<uintptr_t>(pc));
    std::sort(places.begin(), places.end());
    for (size_t i = 1; i < places.size(); ++i)
        ASSERT_GE(places[i] - places[i - 1], sizeof(TKTPrintBandRectangle)) << i;
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(made[i]->Left == i && made[i]->Color == TColor(i)) << i;
#ifndef QV_ASAN
    // Made one after another, they lie close enough for a list to keep each in four bytes, from
    // the first block to the last.
    TQVPrintRefList list;
    for (auto* pc : made)
        list.Add(pc);
    EXPECT_EQ(list.FarCount(), 0);
#endif
    for (int i = 0; i < count; i += 2) {
        delete made[i];
        made[i] = nullptr;
    }
    for (int i = 0; i < count; i += 2) {
        made[i] = new TKTPrintBandRectangle(TColor(-i));
        made[i]->Left = -i;
    }
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(made[i]->Left == (i % 2 ? i : -i) && made[i]->Color == TColor(i % 2 ? i : -i)) << i;
    for (auto* pc : made)
        delete pc;
    // Every block was given back with the last item; the pool starts again.
    auto* again = new TKTPrintBandRectangle(clRed);
    again->Left = 7;
    EXPECT_EQ(again->Left, 7);
    delete again;
}

TEST(PrintRoom, AListPastTheLargeSizeKeepsItsEntries) {
    // More than 2 MB of entries: the list's room grows from the heap into mappings of its own
    // and back when it is compacted.
    auto at = [](uintptr_t address) { return reinterpret_cast<TKTPrintControl*>(address); };
    const uintptr_t base = uintptr_t(1) << 40;
    const int count = 700000;
    TQVPrintRefList list;
    for (int i = 0; i < count; ++i)
        list.Add(at(base + uintptr_t(i) * 32));
    list.Compact();
    ASSERT_EQ(list.Count(), count);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(list[i], at(base + uintptr_t(i) * 32)) << i;
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}
