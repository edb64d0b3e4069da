#include "platform/TextRoom.h"

#include <gtest/gtest.h>

#include <string>

// Room made for a text, small or advised, keeps what the text holds and takes what is written
// up to its end; room already there is left as it is.
TEST(TextRoom, RoomIsMadeAndTheTextKept) {
    for (size_t size : {size_t(0), size_t(10), size_t(5000), size_t(9) << 20})
        for (size_t extra : {size_t(0), size_t(1), size_t(64), size_t(20) << 20}) {
            std::string text(size, 'x');
            if (size) {
                text.front() = 'a';
                text.back() = 'z';
            }
            const std::string before = text;
            QVTextRoom::Reserve(text, size + extra);
            ASSERT_EQ(text, before) << size << " " << extra;
            EXPECT_GE(text.capacity(), size + extra);
            const char* room = text.data();
            text.append(extra, 'y');
            EXPECT_EQ(text.data(), room); // no move while filling the room
            EXPECT_EQ(text.compare(0, size, before), 0);
            EXPECT_EQ(text.size(), size + extra);
            const size_t capacity = text.capacity();
            QVTextRoom::Reserve(text, size);
            EXPECT_EQ(text.capacity(), capacity);
        }
}
