// The room the print engine keeps its records in: the item pool's blocks, small and large, and
// the large room of the lists that grow by the million.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "print/KTPrintControl.h"
#include "print/PrintPool.h"
#include "print/PrintRefList.h"

namespace {

// Pages mapped by this process (the first figure of /proc/self/statm), read without the heap so
// that reading it maps nothing; -1 when it cannot be read.
long long MappedPages() {
    char text[128];
    const int fd = ::open("/proc/self/statm", O_RDONLY);
    const ssize_t n = fd >= 0 ? ::read(fd, text, sizeof text - 1) : -1;
    if (fd >= 0)
        ::close(fd);
    if (n <= 0)
        return -1;
    text[n] = '\0';
    return std::strtoll(text, nullptr, 10);
}

} // namespace

TEST(PrintRoom, LargeRoomHoldsEveryByteItIsGiven) {
    // Below, at and past the size that takes a mapping of its own, the sizes not whole pages,
    // held all at once and each filled with a pattern of its own: every byte of every room
    // reads back, so no room overlaps another or is shorter than asked.
    const size_t sizes[] = {1, QVPrintLargeBytes - 8, QVPrintLargeBytes, QVPrintLargeBytes + 1,
                            5 * QVPrintLargeBytes / 2 + 3};
    auto pattern = [](size_t room, size_t at) { return static_cast<unsigned char>(at * 7 + room * 31 + 1); };
    std::vector<unsigned char*> rooms;
    for (size_t r = 0; r < std::size(sizes); ++r) {
        rooms.push_back(static_cast<unsigned char*>(QVPrintAllocateLarge(sizes[r])));
        ASSERT_NE(rooms.back(), nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(rooms.back()) % alignof(std::max_align_t), 0u) << sizes[r];
        for (size_t at = 0; at < sizes[r]; ++at)
            rooms.back()[at] = pattern(r, at);
    }
    for (size_t r = 0; r < std::size(sizes); ++r) {
        size_t wrong = 0;
        while (wrong < sizes[r] && rooms[r][wrong] == pattern(r, wrong))
            ++wrong;
        EXPECT_EQ(wrong, sizes[r]) << "room of " << sizes[r] << " bytes";
    }
    for (size_t r = 0; r < std::size(sizes); ++r)
        QVPrintReleaseLarge(rooms[r], sizes[r]);
    QVPrintReleaseLarge(nullptr, QVPrintLargeBytes);
}

// From QVPrintLargeBytes on the room starts on a 2 MB boundary (where a huge page can back it)
// and the process maps exactly its whole 2 MB units: the head and tail of the larger mapping it
// was cut from are given back at once, the rest when it is released. Measured in a child
// process of one thread, so that nothing else maps or unmaps meanwhile.
TEST(PrintRoom, LargeRoomIsAlignedAndMapsOnlyItsOwnUnits) {
#if defined(QV_ASAN)
    GTEST_SKIP() << "the sanitizer build takes the large room from operator new";
#else
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            const long long page = sysconf(_SC_PAGESIZE);
            int failures = 0;
            for (size_t bytes : {QVPrintLargeBytes, QVPrintLargeBytes + 1, 5 * QVPrintLargeBytes / 2 + 3}) {
                const long long units =
                    static_cast<long long>((bytes + QVPrintLargeBytes - 1) / QVPrintLargeBytes);
                const long long before = MappedPages();
                void* room = QVPrintAllocateLarge(bytes);
                const long long held = MappedPages();
                QVPrintReleaseLarge(room, bytes);
                const long long after = MappedPages();
                const bool aligned = reinterpret_cast<uintptr_t>(room) % QVPrintLargeBytes == 0;
                const bool own = (held - before) * page == units * static_cast<long long>(QVPrintLargeBytes);
                if (before < 0 || !aligned || !own || after != before) {
                    std::fprintf(stderr,
                                 "%zu bytes at %p: %lld pages mapped for %lld units, %lld after release\n",
                                 bytes, room, held - before, units, after - before);
                    ++failures;
                }
            }
            std::_Exit(failures == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
#endif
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
