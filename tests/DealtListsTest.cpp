// Items dealt out to lists a line at a time: each list must read back
// exactly the items dealt to it, in the order dealt, whether it ends on a
// full line, part of one or holds nothing, fits the room it was given or
// outgrows it, for items of each size a line holds a whole number of.
#include <dbms/DealtLists.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using dbms::DealtLists;

struct DealCase {
    const char* name;
    std::vector<uint32_t> counts;
    uint32_t room = UINT32_MAX;  // each list's first room; UINT32_MAX: its count
};

template <typename Item>
void expectEachListAsDealt(const std::vector<uint32_t>& counts, uint32_t room) {
    std::vector<size_t> order;  // the list of each item, shuffled
    for (size_t l = 0; l < counts.size(); ++l) order.insert(order.end(), counts[l], l);
    std::mt19937 random(11);
    std::shuffle(order.begin(), order.end(), random);
    std::vector<uint32_t> rooms = counts;
    if (room != UINT32_MAX) rooms.assign(counts.size(), room);
    DealtLists<Item> lists(rooms);
    std::vector<std::vector<Item>> expected(counts.size());
    for (size_t k = 0; k < order.size(); ++k) {
        Item item{};
        item.value = k + 1;
        lists.add(order[k], item);
        expected[order[k]].push_back(item);
    }
    lists.finish();
    ASSERT_EQ(lists.count(), counts.size());
    for (size_t l = 0; l < counts.size(); ++l) {
        const auto list = lists.list(l);
        ASSERT_EQ(list.size(), counts[l]) << l;
        for (size_t k = 0; k < list.size(); ++k) EXPECT_EQ(list[k].value, expected[l][k].value) << l << " " << k;
    }
}

struct Word {
    uint32_t value;
};
struct Pair {
    uint64_t value;
};
struct Wide {
    uint64_t value;
    uint64_t more;
};

class DealtListsTest : public ::testing::TestWithParam<DealCase> {};

TEST_P(DealtListsTest, EachListReadsBackItsItemsInTheOrderDealt) {
    expectEachListAsDealt<Word>(GetParam().counts, GetParam().room);
    expectEachListAsDealt<Pair>(GetParam().counts, GetParam().room);
    expectEachListAsDealt<Wide>(GetParam().counts, GetParam().room);
}

INSTANTIATE_TEST_SUITE_P(Counts, DealtListsTest,
                         ::testing::Values(DealCase{"NoLists", {}}, DealCase{"OneEmptyList", {0}},
                                           DealCase{"OneItem", {1}}, DealCase{"OneFullLine", {8}},
                                           DealCase{"LinesAndPartsAndEmptyLists", {9, 0, 17, 7, 16, 0, 1, 33}},
                                           DealCase{"ManyLists", std::vector<uint32_t>(1500, 21)},
                                           DealCase{"ListsOutgrowingTheirRoom", {0, 1, 8, 9, 33, 100, 1000}, 8},
                                           DealCase{"ListsGivenNoRoom", {1, 7, 9, 65}, 0}),
                         [](const ::testing::TestParamInfo<DealCase>& info) { return std::string(info.param.name); });

}  // namespace
