// The configuration's name index: first value of a name wins, lookups by view, growth.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/NameIndex.h"

using namespace calvora;

TEST(NameIndex, KeepsTheFirstValueOfANameAndFindsByView) {
    NameIndex<int> index;
    EXPECT_EQ(index.find("A"), nullptr);  // empty: no table yet
    EXPECT_EQ(index.emplace("A", 1), 1);
    EXPECT_EQ(index.emplace("A", 2), 1);  // a second of the name changes nothing
    EXPECT_EQ(index.emplace("", 3), 3);   // the empty name is a name like any other
    EXPECT_EQ(index.size(), 2u);

    std::string key = "AB";
    ASSERT_NE(index.find(std::string_view(key).substr(0, 1)), nullptr);
    EXPECT_EQ(*index.find(std::string_view(key).substr(0, 1)), 1);
    EXPECT_EQ(*index.find(""), 3);
    EXPECT_EQ(index.find("a"), nullptr);  // names compare byte for byte
    EXPECT_EQ(index.find("AB"), nullptr);

    index[std::string("B")] += 5;  // absent: added as 0
    index["B"] += 5;
    EXPECT_EQ(*index.find("B"), 10);

    index.clear();
    EXPECT_EQ(index.size(), 0u);
    EXPECT_EQ(index.find("A"), nullptr);
}

TEST(NameIndex, EveryNameSurvivesGrowthWithOrWithoutReserve) {
    for (bool reserved : {false, true}) {
        NameIndex<std::size_t> index;
        if (reserved) index.reserve(5000);
        std::vector<std::string> names;
        for (std::size_t i = 0; i < 5000; ++i) names.push_back("P" + std::to_string(i * 7919));
        for (std::size_t i = 0; i < names.size(); ++i) index.emplace(names[i], i);
        ASSERT_EQ(index.size(), names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::size_t* v = index.find(names[i]);
            ASSERT_NE(v, nullptr) << names[i];
            EXPECT_EQ(*v, i);
        }
        EXPECT_EQ(index.find("P1"), nullptr);
    }
}
