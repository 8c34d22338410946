#include "network/join_slots.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace varn::network {
namespace {

TEST(JoinSlots, TheOldestWaitingMakeWayWithinBothLimits)
{
    struct Case {
        char const* name;
        std::vector<WaitingConnection> waiting;
        std::vector<std::uint32_t> given_up;
    };
    // Eight may wait from one address (seven joiners of one machine come in together), sixteen in all.
    std::vector<WaitingConnection> seven;
    for (std::uint32_t i = 1; i <= 7; ++i) {
        seven.push_back({i, 7, 10});
    }
    std::vector<WaitingConnection> one_address;
    for (std::uint32_t i = 1; i <= 10; ++i) {
        // Connected in reverse id order within one millisecond apart from the first two.
        one_address.push_back({i, 7, i <= 2 ? 50 - i : 100});
    }
    std::vector<WaitingConnection> sixteen;
    for (std::uint32_t i = 1; i <= 16; ++i) {
        sixteen.push_back({i, i, 10 * i}); // each of its own address
    }
    std::vector<WaitingConnection> many = sixteen;
    many.push_back({17, 17, 170});
    std::vector<WaitingConnection> mixed = {{1, 9, 1}, {2, 5, 2}};
    for (std::uint32_t i = 0; i < 8; ++i) {
        mixed.push_back({10 + i, 9, 3 + i});
    }
    for (Case const& c : {
             Case{"within the limits", {{4, 1, 5}, {5, 1, 6}}, {}},
             Case{"seven joiners of one address", seven, {}},
             Case{"sixteen of as many addresses", sixteen, {}},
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
    // A joiner's request may be a quarter of a second on its way.
    for (WaitingConnection& w : young) {
        w.since_ms = 1000 - 249;
    }
    EXPECT_EQ(waiting_to_give_up(young, 1000), std::vector<std::uint32_t>{});
}

TEST(JoinSlots, AnArrivalTakesTheRoomOfAnOlderUnjoinedConnection)
{
    std::uint64_t const now = 10000;
    std::uint64_t const old = now - waiting_grace_ms;
    std::uint64_t const young = now - waiting_grace_ms + 1;
    struct Case {
        char const* name;
        std::vector<HeldSlot> held;
        std::size_t free_slots, per_address;
        Arrival expected;
    };
    std::vector<HeldSlot> own_full; // the arriving address at its bound: joined first, then unjoined by age
    for (std::size_t i = 0; i < 4; ++i) {
        own_full.push_back({i, 2, old - 100 + i, i < 2});
    }
    std::vector<HeldSlot> own_young = own_full;
    own_young[2].since_ms = young;
    own_young[3].since_ms = young;
    std::vector<HeldSlot> crowded = {{0, 5, old - 9, false}, {1, 5, old, false},      {2, 5, old - 80, true},
                                     {6, 5, old - 1, false}, {3, 6, old - 20, false}, {4, 6, old - 30, false},
                                     {5, 2, old - 50, false}};
    for (Case const& c : {
             Case{"room", own_full, 1, 8, {true, std::nullopt}},
             Case{"no bound per address", own_full, 1, 0, {true, std::nullopt}},
             Case{"its address full: its oldest unjoined", own_full, 9, 4, {true, 2}},
             Case{"its address full of young ones: refused", own_young, 9, 4, {false, std::nullopt}},
             Case{"every slot taken: the oldest of the most crowded", crowded, 0, 0, {true, 0}},
             Case{"every slot taken: the most crowded however young",
                  {{0, 5, young, false}, {1, 5, young + 1, false}, {2, 6, old, false}},
                  0,
                  0,
                  {true, 0}},
             Case{"every slot taken, one each: refused",
                  {{0, 5, old - 9, false}, {1, 6, old, false}},
                  0,
                  0,
                  {}},
             Case{"a crowd of joined players never makes way", {{0, 5, 1, true}, {1, 5, 2, true}}, 0, 0, {}},
         }) {
        Arrival const a = admit_arrival(c.held, 2, c.free_slots, c.per_address, now); // from address 2
        EXPECT_EQ(a.admitted, c.expected.admitted) << c.name;
        EXPECT_EQ(a.freed, c.expected.freed) << c.name;
    }
    // Seven players from one address (one machine's programs) and eight more connecting there: one
    // more is let in beside them, in a host that also holds sixteen waiting from elsewhere and a
    // crowd of another address.
    std::vector<HeldSlot> one_machine;
    for (std::size_t i = 0; i < 15; ++i) {
        one_machine.push_back({i, 2, old, i < 7});
    }
    for (std::size_t i = 15; i < 31; ++i) {
        one_machine.push_back({i, static_cast<std::uint32_t>(100 + i), old, false});
    }
    for (std::size_t i = 31; i < 55; ++i) {
        one_machine.push_back({i, 9, old, false});
    }
    Arrival const beside = admit_arrival(one_machine, 2, host_slots - one_machine.size(), address_slots, now);
    EXPECT_TRUE(beside.admitted);
    EXPECT_EQ(beside.freed, std::nullopt) << "one of them made way";
    // The arriving address's own crowd counts: an address of two does not make way for one of one.
    EXPECT_FALSE(
        admit_arrival({{0, 5, 1, false}, {1, 5, 2, false}, {2, 2, 3, false}}, 2, 0, 0, now).admitted);
}

// A player waits out eight seconds of silence, and twice its round trip more, however soon after
// it joined it fell silent; a ghost (silent since it joined, at a wary address) two.
TEST(JoinSlots, OnlyAGhostAtAWaryAddressIsGivenUpAfterTwoSeconds)
{
    struct Case {
        char const* name;
        std::uint64_t silent_ms;
        std::uint32_t round_trip_ms;
        std::uint64_t joined_for_ms;
        bool wary;
        bool for_no_one;
    };
    for (Case const c : {
             Case{"a ghost, silent since it joined", 1999, 0, 1999, true, false},
             Case{"a ghost past two seconds", 2000, 0, 2000, true, true},
             Case{"a ghost on a slow link", 3100, 600, 3100, true, false},
             Case{"a ghost on a slow link, past its round trips", 3200, 600, 3200, true, true},
             Case{"at a wary address, heard from just short of a second after it joined", 2000, 0, 2999, true,
                  true},
             Case{"at a wary address, heard from a second after it joined", 2000, 0, 3000, true, false},
             Case{"stalled as soon as it joined, just short of eight seconds", 7999, 0, 7999, false, false},
             Case{"stalled as soon as it joined, eight seconds", 8000, 0, 8000, false, true},
             Case{"present, silent just short of eight seconds", 7999, 0, 60000, false, false},
             Case{"present, silent eight seconds", 8000, 0, 60000, false, true},
             Case{"present at a wary address", 7999, 0, 60000, true, false},
             Case{"present over a round trip of two seconds", 11999, 2000, 60000, false, false},
             Case{"present over a round trip of two seconds, past it", 12000, 2000, 60000, false, true},
         }) {
        EXPECT_EQ(holds_place_for_no_one(c.silent_ms, c.round_trip_ms, c.joined_for_ms, c.wary), c.for_no_one)
            << c.name;
    }
}

// An address turns wary when one of its players vanished within the last minute, or when it holds
// two players silent past two seconds since they joined; the player given up is the one silent
// longest.
TEST(JoinSlots, AGhostIsToldByItsAddress)
{
    std::uint64_t const now = 100000;
    VanishedAddresses none;
    SeatedPlayer const stalled{1, 7, 3000, 0, 3000};
    SeatedPlayer const answering{2, 7, 10, 0, 3000};
    EXPECT_EQ(vanished_player({stalled, answering}, none, now), std::nullopt) << "one stall of a new address";

    VanishedAddresses seven;
    seven.note(7, now - 59999);
    EXPECT_EQ(vanished_player({stalled, answering}, seven, now), 1u) << "its address lost a player lately";
    EXPECT_EQ(vanished_player({stalled, answering}, seven, now + 1), std::nullopt) << "a minute ago";

    SeatedPlayer const other{3, 7, 2500, 0, 2500};
    EXPECT_EQ(vanished_player({other, answering, stalled}, none, now), 1u) << "two silent together";
    EXPECT_EQ(vanished_player({SeatedPlayer{3, 8, 2500, 0, 2500}, stalled}, none, now), std::nullopt)
        << "two addresses";
    EXPECT_EQ(vanished_player({SeatedPlayer{3, 7, 1999, 0, 1999}, stalled}, none, now), std::nullopt)
        << "the other not yet silent two seconds";
    EXPECT_EQ(vanished_player({SeatedPlayer{3, 7, 2500, 0, 60000}, stalled}, none, now), std::nullopt)
        << "the other proved present";

    // The memory is bounded: the oldest address is forgotten first.
    VanishedAddresses many;
    for (std::uint32_t address = 1; address <= VanishedAddresses::limit + 1; ++address) {
        many.note(address, now + address);
    }
    EXPECT_FALSE(many.lately(1, now + 1000));
    EXPECT_TRUE(many.lately(2, now + 1000));
    EXPECT_TRUE(many.lately(VanishedAddresses::limit + 1, now + 1000));
}

// A join that met a full lobby and went unanswered, asked again from its address, waits from when
// it first asked, for as long as the joiner's window; the note is taken by the next ask.
TEST(JoinSlots, AJoinAskedAgainWaitsFromItsFirstAsk)
{
    std::uint64_t const now = 100000;
    std::uint64_t const window = 12000;
    WaitedJoins waited;
    EXPECT_EQ(waited.since(7, now, window), now) << "never asked";
    waited.note(7, now - 5000);
    waited.note(7, now - 3000);
    EXPECT_EQ(waited.since(8, now, window), now) << "another address";
    EXPECT_EQ(waited.since(7, now, window), now - 5000) << "the earliest ask";
    EXPECT_EQ(waited.since(7, now, window), now) << "taken";
    waited.note(7, now - window - 1);
    EXPECT_EQ(waited.since(7, now, window), now) << "past the joiner's window";

    // The memory is bounded: the earliest wait is forgotten first.
    WaitedJoins many;
    for (std::uint32_t address = 1; address <= WaitedJoins::limit + 1; ++address) {
        many.note(address, now + address);
    }
    EXPECT_EQ(many.since(1, now + 1000, window), now + 1000);
    EXPECT_EQ(many.since(2, now + 1000, window), now + 2);
}

} // namespace
} // namespace varn::network
