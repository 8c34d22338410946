#include "simulation/barrier_response.hpp"

#include "simulation/car_body_extents.hpp"
#include "tests/simulation/body_fixture.hpp"
#include "tests/support/error_text.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace varn::simulation {
namespace {

using test_body::Fixture;
using test_body::fixed;
using test_body::one;

BarrierContactResult result_with(std::vector<BarrierContactEntry> contacts)
{
    BarrierContactResult result;
    result.outputs.contact_point = {1, 2, 3};
    result.outputs.scrape_speed = 0x8000;
    result.outputs.impact_strength = 0x4000;
    result.moment = {fixed(10), -fixed(20), fixed(5)};
    result.contact_count = 2;
    result.recovery_started = 1;
    result.contacts = std::move(contacts);
    return result;
}

BarrierContactEntry entry(std::uint32_t impulse, Q16Vector push)
{
    BarrierContactEntry e;
    e.impulse = impulse;
    e.push = push;
    e.point = {fixed(5), fixed(1), -fixed(7)};
    e.segment = 42;
    return e;
}

TEST(BarrierResponse, PublishesTheStepsContactWithoutImpacts)
{
    Fixture f;
    Motion::Impl& body = f.body();
    body.pending.barrier_moment = {7, 7, 7};
    BarrierContactResult const result = result_with({});
    consume_barrier_response(body, result);
    consume_barrier_response(body, result);
    EXPECT_EQ(body.pending.barrier_moment, result.moment); // replaced, not added
    EXPECT_EQ(body.body.contact_outputs.contact_point, (Q16Vector{1, 2, 3}));
    EXPECT_EQ(body.body.contact_outputs.scrape_speed, 0x8000);
    EXPECT_EQ(body.body.contact_outputs.impact_strength, 0x4000);
    EXPECT_EQ(body.body.barrier_contacts, 2);
    EXPECT_EQ(body.body.recovery.entries, 2u);
    EXPECT_EQ(body.body.recovery.exits, 0u);
    EXPECT_TRUE(body.body.impact_records.empty());
}

TEST(BarrierResponse, DamageKindsGiveImpactRecords)
{
    std::int32_t const hx = car_body_half_extents(0)[0];
    std::int32_t const hz = car_body_half_extents(0)[2];
    struct Case {
        char const* name;
        std::uint32_t impulse;
        Q16Vector push;
        std::vector<std::int32_t> kinds;
        std::int32_t intensity;
    };
    Case const cases[] = {
        {"a touch", 200, {hx, 0, 0}, {}, 0},
        {"a knock", 10000, {hx, 0, 0}, {1}, mul(q16_length({10000, 0, 0}), 58982)},
        // A full-strength hit on the front corner reaches parts 13 and 7: kind 4, then kind 1.
        {"a crash", 0x10000, {hx, 0, hz / 2}, {4, 1}, 58982},
    };
    for (auto const& c : cases) {
        Fixture f;
        Motion::Impl& body = f.body();
        body.owner_flag = 0;
        consume_barrier_response(body, result_with({entry(c.impulse, c.push)}));
        auto const& records = body.body.impact_records;
        ASSERT_EQ(records.size(), c.kinds.size()) << c.name;
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].kind, c.kinds[i]) << c.name;
            EXPECT_EQ(records[i].intensity, c.intensity) << c.name;
            EXPECT_EQ(records[i].position, (Q16Vector{fixed(5), fixed(1), -fixed(7)})) << c.name;
            EXPECT_EQ(records[i].extra, 42) << c.name;
            EXPECT_EQ(records[i].owner, 0) << c.name;
        }
        if (c.kinds.size() == 2) {
            EXPECT_EQ(body.body.damage.part_levels[13], 2) << c.name;
        }
    }
}

TEST(BarrierResponse, ATornOffPartGoesToTheRacesPool)
{
    Fixture f;
    Motion::Impl& body = f.body();
    body.damage_owner = 3;
    // A first full-strength front hit of the race tears off part 0.
    std::int32_t const hx = car_body_half_extents(0)[0];
    std::int32_t const hz = car_body_half_extents(0)[2];
    consume_barrier_response(body, result_with({entry(0x10000, {hx, 0, hz / 2})}));
    EXPECT_EQ(f.damage.detached_parts().count(), 1u);
    EXPECT_EQ(body.body.damage.part_levels[0], 3);
    auto const parts = f.damage.detached_parts().parts();
    auto const alive = std::find_if(parts.begin(), parts.end(), [](DetachedPart const& p) { return p.alive != 0; });
    ASSERT_NE(alive, parts.end());
    EXPECT_EQ(alive->damage_owner, 3);
    EXPECT_EQ(alive->car, 0);
}

TEST(BarrierResponse, AZeroHalfExtentIsRefused)
{
    Fixture f;
    Motion::Impl& body = f.body();
    body.half_extents[1] = 0;
    EXPECT_EQ(test::error_text<std::runtime_error>(
                  [&] { consume_barrier_response(body, result_with({entry(10000, {one, 0, 0})})); }),
              "Original fixed reciprocal has a zero divisor");
    // Without entries there is nothing to divide.
    consume_barrier_response(body, result_with({}));
    EXPECT_EQ(body.body.barrier_contacts, 2);
}

} // namespace
} // namespace varn::simulation
