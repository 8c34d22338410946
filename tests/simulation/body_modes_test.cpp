/*
 * Tests the choice of a simulation mode for each of sixteen actors. The choice has two stages:
 * first each entry is judged by itself from its supports, uprightness, rollover flags and driver,
 * then a walk along the ring from the local actor turns distant bodies back to full until four are
 * full. With more than one player both stages are left out and the modes stay as given. The tests
 * take distant_ring or a field of absent actors, change a few entries and read the modes and the
 * full count from select. Bad requests, entries and links must throw.
 */
#include "simulation/body_modes.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>

namespace varn::simulation {
namespace {

using Entries = std::array<BodySelectionEntry, 16>;

// Sixteen settled distant bodies in a ring 0 -> 1 -> ... -> 15 -> 0, ring distance falling along it.
Entries distant_ring()
{
    // The two links are inverse to each other: actor 0 has 15 ahead and 1 behind. Gaps run from
    // 1000 at actor 0 down to 985 at actor 15, so the car behind has the smaller gap everywhere
    // except across the join from 15 to 0.
    Entries entries{};
    for (std::uint32_t j = 0; j < 16; ++j) {
        auto& e = entries[j];
        e.mode = BodyMode::distant;
        e.supports = 4;
        e.uprightness = 0x10000;
        e.ahead = (j + 15) % 16;
        e.behind = (j + 1) % 16;
        e.gap = 1000 - static_cast<std::int32_t>(j);
    }
    return entries;
}

BodySelection select(Entries const& entries, BodySelectionRequest const& request = {})
{
    // Each call starts from a fresh result, so nothing carries over from one selection to the
    // next.
    BodySelection out;
    return select_body_modes(out, entries, request);
}

TEST(BodyModes, DecidesEachActorsMode)
{
    struct Case {
        char const* name;
        BodySelectionEntry entry;
        BodyMode mode;
    };
    // The base for most cases sits just inside the limit: with four supports, 62259 (about 0.95 in
    // 16.16) is distant and 62258 is already full.
    BodySelectionEntry level{};
    level.supports = 4;
    level.uprightness = 62259;
    // Takes the entry by value, so each case changes its own copy and level stays as it is for the
    // next one.
    auto with = [](BodySelectionEntry e, auto change) {
        change(e);
        return e;
    };
    using enum BodyMode;
    Case const cases[] = {
        {"settled on four wheels", level, distant},
        {"exactly 62258 upright", with(level, [](auto& e) { e.uprightness = 62258; }), full},
        {"more than four supports",
         with(level,
              [](auto& e) {
                  // Uprightness counts only at exactly four supports: with five, even 0 is still
                  // distant.
                  e.supports = 5;
                  e.uprightness = 0;
              }),
         distant},
        {"three supports", with(level, [](auto& e) { e.supports = 3; }), full},
        {"human driven", with(level, [](auto& e) { e.human_driven = 1; }), full},
        {"low tire offset", with(level, [](auto& e) { e.tire_offset = -1; }), full},
        {"player even when rolled",
         with(level,
              [](auto& e) {
                  // Being a player outranks the rollover flags, which would give rolled_over for
                  // another car.
                  e.player = 0;
                  e.righting.rollover[0] = 1;
              }),
         full},
        {"absent player",
         with(level,
              [](auto& e) {
                  // Absence in turn outranks being a player, so the order is absent, player, then
                  // rollover.
                  e.player = 0;
                  e.mode = absent;
              }),
         absent},
        {"upside down", with(level, [](auto& e) { e.righting.rollover[0] = 1; }), rolled_over},
        {"on its side from distant",
         with(level,
              [](auto& e) {
                  e.mode = distant;
                  e.righting.rollover[1] = 1;
              }),
         rolled_over},
        {"rolled and left stays",
         with(level,
              [](auto& e) {
                  e.mode = rolled_left;
                  e.righting.rollover[1] = 1;
              }),
         rolled_left},
        {"rolled over stays", with(level, [](auto& e) { e.mode = rolled_over; }), rolled_over},
        {"only on its end",
         with(level,
              [](auto& e) {
                  // The third rollover flag alone does not make a body rolled over. It then falls
                  // through to the support test, where three supports give full.
                  e.supports = 3;
                  e.righting.rollover[2] = 1;
              }),
         full},
    };
    for (auto const& c : cases) {
        // The other fifteen are absent and the local actor's ring holds only itself, so the walk
        // adds nothing.
        Entries entries{};
        for (auto& e : entries) {
            e.mode = BodyMode::absent;
        }
        // Actor 5 is not the local actor 0 named in the request, so its mode comes from the entry
        // alone.
        entries[5] = c.entry;
        BodySelection const result = select(entries, {0, 1, 4, 0});
        EXPECT_EQ(result.modes[5], c.mode) << c.name;
        EXPECT_EQ(result.full_count, c.mode == BodyMode::full ? 1u : 0u) << c.name;
    }
}

TEST(BodyModes, BudgetBringsBackTheNearestDistantBodies)
{
    Entries entries = distant_ring();
    entries[6].player = 0;                   // the local player, actor 6
    entries[4].mode = BodyMode::rolled_left; // passed over by the walk
    entries[4].righting.rollover[0] = 1;
    // Trace: 6 is full as the player, which makes one. Actor 7 has gap 993 against 994 at actor 6,
    // which makes two. Going ahead, 5 makes three, 4 is skipped without using budget, and 3 makes
    // four, so the walk stops before 2.
    BodySelection const result = select(entries, {6, 1, 4, 0});
    // The one behind (7: smaller gap), then ahead through 5 and 3 (4 is rolled over).
    std::array<BodyMode, 16> expected{};
    expected.fill(BodyMode::distant);
    expected[4] = BodyMode::rolled_left;
    expected[5] = expected[6] = expected[7] = expected[3] = BodyMode::full;
    EXPECT_EQ(result.modes, expected);
    EXPECT_EQ(result.full_count, 4u);

    // The car behind comes back only when its gap is smaller.
    entries[7].gap = entries[6].gap;
    BodySelection const second = select(entries, {6, 1, 4, 0});
    EXPECT_EQ(second.modes[7], BodyMode::distant);
    EXPECT_EQ(second.modes[2], BodyMode::full);
}

TEST(BodyModes, BudgetNeverRemovesABody)
{
    Entries entries = distant_ring();
    for (std::size_t j = 0; j < 5; ++j) {
        entries[j].mode = BodyMode::full;
        // A human driver is reason enough for full mode, whatever the supports say. Five such
        // bodies exceed the budget of four, yet none is taken back and no distant body is added.
        entries[j].human_driven = 1;
    }
    BodySelection const result = select(entries, {0, 1, 4, 0});
    EXPECT_EQ(result.full_count, 5u);
    for (std::size_t j = 5; j < 16; ++j) {
        EXPECT_EQ(result.modes[j], BodyMode::distant) << j;
    }
}

TEST(BodyModes, SeveralPlayersKeepEveryMode)
{
    // Each changed entry would get another mode if it were judged: 2 is settled but full, 3 is
    // rolled over without a flag, and 9 is human driven but distant. Only actor 2 is full, hence
    // the count of one.
    Entries entries = distant_ring();
    entries[2].mode = BodyMode::full;
    entries[3].mode = BodyMode::rolled_over;
    entries[9].human_driven = 1;
    entries[9].behind = 99; // never followed
    BodySelection const result = select(entries, {9, 2, 4, 0});
    for (std::size_t j = 0; j < 16; ++j) {
        EXPECT_EQ(result.modes[j], entries[j].mode) << j;
    }
    EXPECT_EQ(result.full_count, 1u);
}

TEST(BodyModes, RefusesBadInput)
{
    std::string const request_error =
        "Body selection requires original local actor/player count and four-body budget";
    std::string const actor_error =
        "Body selection actor has an invalid mode, support count or player identity";
    std::string const ring_error = "Body selection spatial ring contains an invalid actor index";
    Entries const good = distant_ring();
    struct Case {
        char const* name;
        BodySelectionRequest request;
        // A plain function pointer is enough because the lambdas below capture nothing; each one
        // damages a single field of a good ring.
        void (*spoil)(Entries&);
        std::string error;
    };
    Case const cases[] = {
        {"local actor 16", {16, 1, 4, 0}, [](Entries&) {}, request_error},
        {"no players", {0, 0, 4, 0}, [](Entries&) {}, request_error},
        {"five players", {0, 5, 4, 0}, [](Entries&) {}, request_error},
        {"budget 3", {0, 1, 3, 0}, [](Entries&) {}, request_error},
        {"mode 5", {0, 1, 4, 0}, [](Entries& e) { e[15].mode = static_cast<BodyMode>(5); }, actor_error},
        {"nine supports", {0, 1, 4, 0}, [](Entries& e) { e[3].supports = 9; }, actor_error},
        {"player 4", {0, 1, 4, 0}, [](Entries& e) { e[3].player = 4; }, actor_error},
        {"player -2", {0, 1, 4, 0}, [](Entries& e) { e[3].player = -2; }, actor_error},
        {"bad behind link", {0, 1, 4, 0}, [](Entries& e) { e[0].behind = 16; }, ring_error},
        {"bad ahead link on the walk", {0, 1, 4, 0}, [](Entries& e) { e[14].ahead = 16; }, ring_error},
    };
    for (auto const& c : cases) {
        Entries entries = good;
        c.spoil(entries);
        EXPECT_EQ(test::error_text<std::runtime_error>([&] { select(entries, c.request); }), c.error)
            << c.name;
    }
    // A bad link beyond the point where the budget is met is never reached.
    Entries entries = good;
    // Actor 12 is four links ahead of 0. With 1 brought back from behind, then 15, 14 and 13, the
    // budget is met at 13 at the latest, so the link of 12 is not read. The bad link at 14 in the
    // table lies on that path.
    entries[12].ahead = 16;
    EXPECT_EQ(select(entries, {0, 1, 4, 0}).full_count, 4u);
}

} // namespace
} // namespace varn::simulation
