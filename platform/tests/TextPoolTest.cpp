#include "platform/TextPool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(TextPool, EqualTextsShareAnIdWhileIndexedAndEveryIdKeepsItsText) {
    TextPool pool;
    EXPECT_EQ(pool.Add(""), 0u);
    EXPECT_EQ(pool.Get(0), "");
    // Enough texts to fill several blocks and grow the index, with long ones among them.
    std::vector<std::string> texts;
    for (int i = 0; i < 50000; ++i)
        texts.push_back(i % 5000 == 0 ? std::string(300000 + i, char('a' + i % 26))
                                      : "第" + std::to_string(i) + "行");
    std::vector<uint32_t> ids;
    for (const std::string& t : texts)
        ids.push_back(pool.Add(t));
    for (size_t i = 0; i < texts.size(); ++i) {
        ASSERT_EQ(pool.Get(ids[i]), texts[i]) << i;
        ASSERT_EQ(pool.Add(texts[i]), ids[i]) << i;
    }
    EXPECT_EQ(pool.Count(), texts.size() + 1);

    // Without the index a text met before takes a new id, unless it was the last one of its
    // hash; the ids given out keep their texts.
    pool.DropIndex();
    const uint32_t again = pool.Add(texts[5]);
    EXPECT_NE(again, ids[5]);
    EXPECT_EQ(pool.Get(again), texts[5]);
    EXPECT_EQ(pool.Get(ids[5]), texts[5]);
    EXPECT_EQ(pool.Add(texts[5]), again);
    for (const char* t : {"组1", "组1", "组1"})
        EXPECT_EQ(pool.Get(pool.Add(t)), "组1");
    EXPECT_EQ(pool.Add("组1"), pool.Add("组1"));

    pool.Clear();
    EXPECT_EQ(pool.Count(), 1u);
    EXPECT_EQ(pool.Get(pool.Add("x")), "x");
    EXPECT_EQ(pool.Add("x"), pool.Add("x"));
}

// A size is kept in one byte below 255 and in five from there; texts of every kind of size,
// side by side in the blocks and among the long ones, keep their bytes.
TEST(TextPool, TextsOfEverySizeKeepTheirBytes) {
    TextPool pool;
    pool.DropIndex();
    std::vector<std::string> texts;
    for (size_t size : {1, 2, 3, 4, 5, 253, 254, 255, 256, 257, 65530, 65535, 65536, 70000, 1}) {
        std::string t(size, char('a' + size % 26));
        t[size / 2] = '\0';
        texts.push_back(t);
    }
    std::vector<uint32_t> ids;
    for (int round = 0; round < 3; ++round)
        for (const std::string& t : texts)
            ids.push_back(pool.Add(t));
    for (size_t i = 0; i < ids.size(); ++i)
        ASSERT_EQ(pool.Get(ids[i]), texts[i % texts.size()]) << i;
}

// A long text the caller gives up is kept where it is, not copied; given up or not, equal texts
// still share an id, indexed or not, and short ones go into the blocks as ever.
TEST(TextPool, ALongTextGivenUpIsKeptWhereItIs) {
    for (bool indexing : {true, false}) {
        TextPool pool;
        if (!indexing)
            pool.DropIndex();
        std::string longText(200000, 'x');
        longText.back() = 'y';
        const char* bytes = longText.data();
        const std::string copy = longText;
        const uint32_t id = pool.Take(std::move(longText));
        EXPECT_EQ(pool.Get(id).data(), bytes) << indexing;
        EXPECT_EQ(pool.Get(id), copy);
        EXPECT_EQ(pool.Add(copy), id);
        EXPECT_EQ(pool.Take(std::string(copy)), id);
        EXPECT_GE(pool.Bytes(), copy.size());

        std::string shortText = "第1行";
        const uint32_t shortId = pool.Take(std::move(shortText));
        EXPECT_EQ(pool.Get(shortId), "第1行");
        EXPECT_EQ(pool.Take(std::string("第1行")), shortId);
        EXPECT_EQ(pool.Take(std::string()), 0u);
        EXPECT_EQ(pool.Count(), 3u);
        // Long texts given as views and given up side by side keep their bytes.
        std::vector<std::pair<uint32_t, std::string>> kept;
        for (int i = 0; i < 6; ++i) {
            std::string t(70000 + i, char('a' + i));
            kept.emplace_back(i % 2 ? pool.Take(std::string(t)) : pool.Add(std::string_view(t)), t);
        }
        for (const auto& [k, t] : kept)
            EXPECT_EQ(pool.Get(k), t);
    }
}
