#include "pixelmap/model/PmKeyTable.h"

#include "support/TestMain.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

// Against a plain map: keys that crowd one another (a document's universe and
// address words, zero, the largest words), many more than the table first
// had room for, each added twice.
TEST(PmKeyTable, AnswersAsAMapThroughGrowthAndCrowding) {
    PmKeyTable table(4);
    std::map<PmKeyTable::Key, int32_t> expected;
    std::mt19937_64 random(7);
    std::vector<PmKeyTable::Key> keys{{0, 0}, {0, 1}, {1, 0}, {~0ULL, ~0ULL}, {~0ULL, 0}};
    for (quint64 universe = 0; universe < 40; ++universe)
        for (quint64 address = 1; address <= 512; address += 48) keys.push_back({universe << 32 | address, 0});
    for (int n = 0; n < 3000; ++n) keys.push_back({random(), random() & 0xff});
    int32_t value = 0;
    for (const auto& key : keys) {
        const int32_t fresh = ++value;
        const auto it = expected.try_emplace(key, fresh).first;
        EXPECT_EQ(table.insert(key, fresh), it->second);
        EXPECT_EQ(table.insert(key, -1), it->second);
    }
    EXPECT_EQ(table.size(), expected.size());
    for (const auto& [key, number] : expected) {
        const int32_t* found = table.find(key);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(*found, number);
    }
    // Numbers are changed in place.
    *table.find({0, 0}) = 99;
    EXPECT_EQ(*table.find({0, 0}), 99);
    for (const PmKeyTable::Key& absent : {PmKeyTable::Key{2, 0}, PmKeyTable::Key{0, 2}, PmKeyTable::Key{1, 1}}) {
        EXPECT_FALSE(table.contains(absent));
        table.prefetch(absent);
    }
    EXPECT_FALSE(PmKeyTable().contains({0, 0}));
}

KELO_TEST_MAIN()
