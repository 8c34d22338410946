/*
 * Checks how the backlog orders, merges and limits the messages it holds. They go in through hold
 * under a key: 0 marks an event, kept for itself, and any other key a state, whose newer value
 * replaces the older. They come out through drain until its callback returns false. One-byte tags
 * make a drained string show what survived and in which order.
 */
#include "network/reliable_backlog.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varn::network {
namespace {

std::vector<std::uint8_t> bytes(char tag)
{
    return {static_cast<std::uint8_t>(tag)};
}

// What the backlog gives, in order, to a sender that takes everything.
std::string drained(ReliableBacklog& backlog)
{
    std::string out;
    backlog.drain([&out](std::vector<std::uint8_t> const& b) {
        out.push_back(static_cast<char>(b[0]));
        return true;
    });
    return out;
}

TEST(ReliableBacklog, StateKeysNameTheLatestValuesOnly)
{
    EXPECT_NE(state_key(Roster{}), 0u);
    EXPECT_NE(state_key(LobbySettings{}), 0u);
    EXPECT_NE(state_key(Pause{}), 0u);
    EXPECT_NE(state_key(PlayerStatus{}), 0u);
    // The key follows the message kind and the first field, not the value: gears 2 and 4 under the
    // same first field share one key.
    EXPECT_NE(state_key(Gear{1, 2, false}), state_key(Gear{2, 2, false}));
    EXPECT_NE(state_key(Gear{1, 2, false}), state_key(VisualDamage{1, {}}));
    EXPECT_EQ(state_key(Gear{1, 2, false}), state_key(Gear{1, 4, true}));
    for (Payload const& event :
         {Payload{JoinAccept{}}, Payload{SessionEnd{}}, Payload{RaceStart{}}, Payload{GridReady{}},
          Payload{Finish{}}, Payload{ActorConnection{}}, Payload{ReturnToLobby{}}, Payload{Loaded{}}}) {
        EXPECT_EQ(state_key(event), 0u) << int(payload_kind(event));
    }
}

TEST(ReliableBacklog, StatesCoalesceUpToTheLastEventAndKeepTheOrder)
{
    std::uint16_t const roster = state_key(Roster{});
    std::uint16_t const gear = state_key(Gear{3, 1, false});
    ReliableBacklog backlog;
    for (char tag : std::string("abcdefgh")) {
        ASSERT_TRUE(backlog.hold(roster, bytes(tag)));
    }
    ASSERT_TRUE(backlog.hold(gear, bytes('G')));
    // The held roster goes and the new one joins the back, behind G, so two entries remain.
    ASSERT_TRUE(backlog.hold(roster, bytes('r')));
    EXPECT_EQ(backlog.size(), 2u);
    ASSERT_TRUE(backlog.hold(0, bytes('E'))); // an event: nothing before it moves past it
    // s may not replace r across the event E, so both stay; t then replaces s, which gives GrEt.
    ASSERT_TRUE(backlog.hold(roster, bytes('s')));
    ASSERT_TRUE(backlog.hold(roster, bytes('t')));
    EXPECT_EQ(drained(backlog), "GrEt");
    EXPECT_TRUE(backlog.empty());
}

TEST(ReliableBacklog, DrainStopsAtTheFirstRefusalAndTheLimitHolds)
{
    ReliableBacklog backlog;
    for (char tag : std::string("abc")) {
        backlog.hold(0, bytes(tag));
    }
    int offers = 0;
    backlog.drain([&offers](std::vector<std::uint8_t> const& b) {
        ++offers;
        return b[0] != 'b';
    });
    // a is taken and b refused, so c is not offered and b stays at the front.
    EXPECT_EQ(offers, 2);
    EXPECT_EQ(drained(backlog), "bc");

    // Counting from 1 leaves one place free for the roster below.
    for (std::size_t i = 1; i < ReliableBacklog::limit; ++i) {
        ASSERT_TRUE(backlog.hold(0, bytes('x')));
    }
    ASSERT_TRUE(backlog.hold(state_key(Roster{}), bytes('r')));
    EXPECT_FALSE(backlog.hold(0, bytes('y')));
    EXPECT_TRUE(backlog.hold(state_key(Roster{}), bytes('z'))) << "a newer state takes the older one's place";
    // No Pause is held whose place it could take, so the full backlog refuses it.
    EXPECT_FALSE(backlog.hold(state_key(Pause{}), bytes('p')));
    EXPECT_EQ(backlog.size(), ReliableBacklog::limit);
    EXPECT_EQ(drained(backlog).back(), 'z');
}

} // namespace
} // namespace varn::network
