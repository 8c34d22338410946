#include "network/join_slots.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace varn::network {
namespace {

TEST(JoinSlots, TheOldestWaitingMakeWayWithinBothLimits)
{
    EXPECT_GE(host_slots, 7 + waiting_limit) << "joiners and waiting connections fit with room to spare";
    EXPECT_GE(waiting_per_address, 7u) << "seven joiners from one address come in together";

    struct Case {
        char const* name;
        std::vector<WaitingConnection> waiting;
        std::vector<std::uint32_t> given_up;
    };
    std::vector<WaitingConnection> one_address;
    for (std::uint32_t i = 1; i <= waiting_per_address + 2; ++i) {
        // Connected in reverse id order within one millisecond apart from the first two.
        one_address.push_back({i, 7, i <= 2 ? 50 - i : 100});
    }
    std::vector<WaitingConnection> many;
    for (std::uint32_t i = 1; i <= waiting_limit + 1; ++i) {
        many.push_back({i, i, 10 * i}); // each of its own address
    }
    std::vector<WaitingConnection> mixed = {{1, 9, 1}, {2, 5, 2}};
    for (std::uint32_t i = 0; i < waiting_per_address; ++i) {
        mixed.push_back({10 + i, 9, 3 + i});
    }
    for (Case const& c : {
             Case{"within the limits", {{4, 1, 5}, {5, 1, 6}}, {}},
             Case{"one address over its limit: its oldest", one_address, {2, 1}},
             Case{"too many in all: the oldest", many, {1}},
             Case{"only the crowded address gives way", mixed, {1}},
         }) {
        EXPECT_EQ(waiting_to_give_up(c.waiting, 1000), c.given_up) << c.name;
    }
    // Within its grace a connection stays, even past the limits: a joiner's request is on its way.
    std::vector<WaitingConnection> young = many;
    young.front().since_ms = 1000 - waiting_grace_ms + 1;
    EXPECT_EQ(waiting_to_give_up(young, 1000), std::vector<std::uint32_t>{2});
    for (WaitingConnection& w : young) {
        w.since_ms = 1000;
    }
    EXPECT_EQ(waiting_to_give_up(young, 1000), std::vector<std::uint32_t>{});
}

} // namespace
} // namespace varn::network
