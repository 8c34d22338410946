/*
 * Checks the pool of parts torn off cars, reached through the DamageContext that owns it, and then
 * the damage cycle kept by that context. Lengths, speeds and rows are 16.16 fixed point, so 65536
 * is 1.0. A part is spawned from a body's pose, flies under gravity, then either settles and
 * counts down to its release or falls away where there is no ground. The tests hold references
 * into parts() across steps and even a reset, so a slot has to keep its place while the pool
 * changes.
 */
#include "simulation/car_body_extents.hpp"
#include "simulation/damage_context.hpp"
#include "simulation/detached_parts.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/hpc_writer.hpp"
#include "tests/support/q16_values.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>

namespace varn::simulation {
namespace {

using test::error_text;

using test::one;

// Level ground at height 0 over x and z in -128..128, nothing beyond.
HpcSurface const& ground()
{
    // Built on first use and kept until the program ends, so contexts in any of the tests can
    // share it by reference.
    static HpcSurface const surface(test::write_hpc(test::hpc_uniform_surface(
        1, 1, 2, -128 * one, -128 * one, [](std::int32_t, std::int32_t) { return 0; })));
    return surface;
}

DetachedPartSpawn spawn_at(Q16Vector position, Q16Vector velocity = {})
{
    DetachedPartSpawn spawn;
    spawn.pose.position = position;
    // Level rows put forward, up and sideways on x, y and z, so the expected offsets and speeds
    // below can be read straight off the axes.
    spawn.pose.rows = {{{one, 0, 0}, {0, one, 0}, {0, 0, one}}};
    spawn.velocity = velocity;
    // The car and the owner get different numbers, so a spawn that swapped the two would show.
    spawn.car = 4;
    spawn.damage_owner = 7;
    return spawn;
}

// The context has to be declared before the reference, because members are initialised in that
// order and the reference is taken from the finished context.
struct Pool {
    DamageContext context{ground(), nullptr, false, {}};
    DetachedPartPool& pool = context.detached_parts();
};

TEST(DetachedParts, SpawnPlacesThePartByType)
{
    Pool p;
    p.pool.spawn(0, spawn_at({0, 2 * one, 0}, {2 * one, 0, 0}));
    p.pool.spawn(2, spawn_at({0, 2 * one, 0}));
    ASSERT_EQ(p.pool.count(), 2u);
    DetachedPart const& side = p.pool.parts()[0];
    EXPECT_EQ(side.type, 0);
    EXPECT_EQ(side.car, 4);
    EXPECT_EQ(side.damage_owner, 7);
    // With level rows the offset from the body is 1.6 forward (104857), 0.2 down (13107) and 0.7
    // sideways (45875).
    EXPECT_EQ(side.position, (Q16Vector{104857, 2 * one - 13107, 45875}));
    EXPECT_EQ(side.velocity, (Q16Vector{one, 0, 39321})); // half the body's, thrown sideways
    EXPECT_EQ(side.start_height, 2 * one - 13107);
    EXPECT_EQ(p.pool.parts()[1].type, 3); // part 2 is a type-3 part
    // The body stands still here, so the 0.6 forward (39321) is the throw alone.
    EXPECT_EQ(p.pool.parts()[1].velocity, (Q16Vector{39321, 0, 0}));

    // A body falling fast throws its part no lower than level.
    p.pool.spawn(1, spawn_at({0, 2 * one, 0}, {0, -4 * one, 0}));
    // Half of the body's -4 would be -2, which is raised to 0.
    EXPECT_EQ(p.pool.parts()[2].velocity[1], 0);

    // Nothing for an inactive or detailed body, or a part above 4.
    DetachedPartSpawn inactive = spawn_at({});
    inactive.active = 0;
    DetachedPartSpawn detailed = spawn_at({});
    detailed.model_detail = 2;
    p.pool.spawn(0, inactive);
    p.pool.spawn(0, detailed);
    p.pool.spawn(5, spawn_at({}));
    EXPECT_EQ(p.pool.count(), 3u);
    // Three parts are in the pool already, so ten more would make 13; the pool stops at 10 and the
    // surplus spawns add nothing.
    for (int i = 0; i < 10; ++i) {
        p.pool.spawn(3, spawn_at({0, 2 * one, 0}));
    }
    EXPECT_EQ(p.pool.count(), 10u);
}

TEST(DetachedParts, FliesLandsSettlesAndDisappears)
{
    Pool p;
    p.pool.spawn(3, spawn_at({0, one, 0}));
    DetachedPart const& part = p.pool.parts()[0];
    EXPECT_EQ(p.pool.status().busy, 1);
    int steps = 0;
    // The limit of 200 ends the loop even if the part never settles, and the assertion after it
    // then reports the failure.
    while (part.settled == 0 && steps < 200) {
        p.pool.step();
        ++steps;
    }
    ASSERT_EQ(part.settled, 1);
    EXPECT_GT(steps, 3);
    EXPECT_EQ(part.countdown, 700);
    EXPECT_EQ(part.sector, 0);         // no barrier data: sector 0
    EXPECT_EQ(part.position[1], 6553); // type 2 lies on its up row, 0.1 above the ground
    // 65000 of 65536 is about 0.992, so the up row is within some 7 degrees of vertical.
    EXPECT_GT(part.rows[1][1], 65000);
    EXPECT_EQ(p.pool.status().busy, 1);
    // The countdown began at 700 on landing, so these 200 steps leave 500. The part stays in the
    // pool, though it no longer makes it busy.
    for (int i = 0; i < 200; ++i) {
        p.pool.step();
    }
    EXPECT_EQ(p.pool.status().busy, 0); // lain 200 steps: another part may come off
    EXPECT_EQ(p.pool.status().count, 1u);
    // Together with the 200 before, this makes 700 steps, after which the part is still alive; the
    // next step is the one that releases it.
    for (int i = 0; i < 500; ++i) {
        p.pool.step();
    }
    EXPECT_EQ(part.alive, 1);
    p.pool.step();
    EXPECT_EQ(part.alive, 0);
    EXPECT_EQ(p.pool.count(), 0u);
    EXPECT_EQ(p.pool.status().busy, 0);
}

TEST(DetachedParts, LandedRowsPerType)
{
    // The row that ends along the ground normal and the rest height it gives: side parts (0, 1) lie
    // on their lateral row, the bonnet (3) on its up row, the bumpers (2, 4) on up or forward.
    auto const rest_of = [](DetachedPart const& part) -> std::int32_t {
        // The ground is level, so a row's y component alone tells how far it lies along the
        // normal, pointing up or down.
        auto const along = [&](std::size_t row) { return std::abs(part.rows[row][1]) > 65000; };
        if (part.type <= 1) {
            // The height depends on which side faces up: 0.2 with the lateral row upward, 0.1 with
            // it downward. The -1 stands for no fitting row and is caught by the assertion that
            // the rest height is positive.
            return along(2) ? (part.rows[2][1] > 0 ? 13107 : 6553) : -1;
        }
        if (part.type == 2) {
            return along(1) ? 6553 : -1;
        }
        // The up row is tried first and gives 0.2; otherwise the forward row gives 0.15 (9830).
        return along(1) ? 13107 : along(0) ? 9830 : -1;
    };
    // The body is tilted a little, so that no deciding product is exactly zero.
    for (std::uint8_t part_index : {0, 1, 2, 3, 4}) {
        Pool p;
        DetachedPartSpawn spawn = spawn_at({0, one, 0});
        // A turn of about 0.1 radians around the forward axis: 65209 and 6540 are its cosine and
        // sine.
        spawn.pose.rows = {{{one, 0, 0}, {0, 65209, 6540}, {0, -6540, 65209}}};
        p.pool.spawn(part_index, spawn);
        for (int i = 0; i < 300 && p.pool.parts()[0].settled == 0; ++i) {
            p.pool.step();
        }
        DetachedPart const& part = p.pool.parts()[0];
        ASSERT_EQ(part.settled, 1) << int(part_index);
        std::int32_t const rest = rest_of(part);
        ASSERT_GT(rest, 0) << int(part_index);
        EXPECT_EQ(part.position[1], rest) << int(part_index);
        for (auto const& row : part.rows) {
            // Turning the part step by step must not stretch its rows; 64 is about a thousandth of
            // the unit length.
            EXPECT_NEAR(q16_length(row), one, 64);
        }
    }
}

TEST(DetachedParts, FallingOffTheEdgeIsReleased)
{
    Pool p;
    // At x = 200 the part is beyond the ground's edge at 128, so it has nothing to land on.
    p.pool.spawn(4, spawn_at({200 * one, one, 0}));
    int steps = 0;
    while (p.pool.parts()[0].alive != 0 && steps < 200) {
        p.pool.step();
        ++steps;
    }
    EXPECT_EQ(p.pool.parts()[0].alive, 0);
    EXPECT_EQ(p.pool.parts()[0].settled, 0);
    // 0x50000 is 5.0, so the part has to be below 1 - 5 = -4 when it is released.
    EXPECT_LT(p.pool.parts()[0].position[1], one - 0x50000);
    EXPECT_EQ(p.pool.count(), 0u);
}

TEST(DetachedParts, EveryAlivePartIsSteppedAfterAnEarlierRelease)
{
    Pool p;
    p.pool.spawn(4, spawn_at({200 * one, one, 0})); // slot 0 falls off the edge
    // The head start lets slot 0 be released while slot 1 is still in the pool.
    for (int i = 0; i < 5; ++i) {
        p.pool.step();
    }
    p.pool.spawn(3, spawn_at({0, one, 0})); // slot 1 flies over the ground
    for (int i = 0; i < 200 && p.pool.parts()[0].alive != 0; ++i) {
        p.pool.step();
    }
    ASSERT_EQ(p.pool.parts()[0].alive, 0);
    // One part is left, yet it is still found at index 1: a release lowers the count without
    // moving later parts down, so the count is no limit for the index.
    EXPECT_EQ(p.pool.count(), 1u);
    for (int i = 0; i < 100; ++i) {
        p.pool.step();
    }
    EXPECT_EQ(p.pool.parts()[1].settled, 1);
    EXPECT_EQ(p.pool.parts()[1].position[1], 6553);
}

TEST(DetachedParts, LightParticlesFallSlower)
{
    DamageContext light(ground(), nullptr, true, {});
    DamageContext normal(ground(), nullptr, false, {});
    // About 0.003 per step against 0.03, a tenth of the normal pull.
    EXPECT_EQ(light.detached_parts().gravity(), 196);
    EXPECT_EQ(normal.detached_parts().gravity(), 1966);
    light.detached_parts().spawn(3, spawn_at({0, 2 * one, 0}));
    normal.detached_parts().spawn(3, spawn_at({0, 2 * one, 0}));
    for (int i = 0; i < 5; ++i) {
        light.step_detached_parts();
        normal.step_detached_parts();
    }
    // Part 3 is thrown upward at 0.6 per step.
    EXPECT_EQ(light.detached_parts().parts()[0].velocity[1], 39321 - 5 * 196);
    EXPECT_EQ(normal.detached_parts().parts()[0].velocity[1], 39321 - 5 * 1966);
}

TEST(DetachedParts, ResetAndPresentation)
{
    Pool p;
    p.pool.spawn(0, spawn_at({0, 2 * one, 0}));
    p.pool.step();
    auto const at_one = p.pool.presentation(1.0f);
    // A fraction above 1 shows the current pose and does not run on past it.
    auto const beyond = p.pool.presentation(1.5f);
    EXPECT_EQ(at_one[0].position, beyond[0].position);
    EXPECT_EQ(at_one[0].rows, beyond[0].rows);
    // A fraction below 0 is accepted too and gives an earlier pose than the current one, with the
    // pose for 0.5 between them.
    auto const start = p.pool.presentation(-2.0f);
    auto const middle = p.pool.presentation(0.5f);
    DetachedPart const& now = p.pool.parts()[0];
    EXPECT_NE(start[0].position, now.position);
    EXPECT_GT(middle[0].position[2], start[0].position[2]); // thrown sideways
    EXPECT_LT(middle[0].position[2], now.position[2]);
    EXPECT_EQ(
        error_text<std::runtime_error>([&] { p.pool.presentation(std::numeric_limits<float>::quiet_NaN()); }),
        "Detached-part presentation requires a finite fraction");

    // The reset goes through the context but is read through the reference taken earlier, so it
    // has to clear the pool in place.
    p.context.reset_detached_parts();
    EXPECT_EQ(p.pool.count(), 0u);
    EXPECT_EQ(p.pool.parts()[0].alive, 0);
    EXPECT_EQ(p.pool.status().busy, 0);
}

TEST(DamageContext, SharesTheCycleAcrossCarsAndRaces)
{
    // The cycle runs from 0 to 5, so 6 is the first value refused, and it is refused on
    // construction.
    EXPECT_EQ(error_text<std::runtime_error>([] {
                  DamageContext(ground(), nullptr, false, {6, {}});
              }),
              "Persistent damage cycle must be0..5");

    auto const h = car_body_half_extents(0);
    auto const hit = [&] {
        DamageInput input;
        input.velocity = {30000, 0, 0};
        // The point lies on the front face, a quarter of the half width off the middle.
        input.point = {h[0], 0, h[2] / 4};
        for (std::size_t i = 0; i < 3; ++i) {
            // 2^32 divided by the half extent. The shift needs 64 bits, and the quotient fits in
            // 32 as long as the extent is above 1.
            input.reciprocal_extents[i] = static_cast<std::uint32_t>((std::uint64_t{1} << 32) / h[i]);
        }
        // The caller's pool status is replaced by the context's own.
        input.pool_status = [] { return DetachedPartPoolStatus{99, 1}; };
        return input;
    };
    DamageContext first(ground(), nullptr, false, {3, {}});
    DamageState a, b;
    DamageInput ia = hit();
    first.apply(a, ia);
    EXPECT_EQ(first.damage_cycle(), (3 + 6) % 6);
    DamageInput ib = hit();
    first.apply(b, ib);
    // The second car has a fresh state of its own, so its cycle can only match by coming from the
    // context.
    EXPECT_EQ(b.damage_cycle, first.damage_cycle());
    EXPECT_EQ(first.persistent_state().work_list[0], 9);

    // The next race starts where the last one ended.
    DamageContext second(ground(), nullptr, false, first.persistent_state());
    EXPECT_EQ(second.damage_cycle(), first.damage_cycle());
    EXPECT_EQ(second.persistent_state().work_list, first.persistent_state().work_list);

    // A severe hit at cycle 2 tears a part off into this context's pool: the caller's busy status
    // was dropped.
    DamageContext pool(ground(), nullptr, false, {0, {}});
    DamageState c;
    DamageInput severe = hit();
    severe.velocity = {70000, 0, 0};
    bool detached = false;
    // The callback runs inside apply() and spawns into the pool of the same context, so apply()
    // has to cope with its pool growing meanwhile.
    severe.detach = [&](std::uint8_t part) {
        detached = true;
        pool.detached_parts().spawn(part, spawn_at({0, one, 0}));
    };
    pool.apply(c, severe);
    EXPECT_TRUE(detached);
    EXPECT_EQ(pool.detached_parts().count(), 1u);

    // A failed computation leaves the context as it was.
    DamageContext failing(ground(), nullptr, false, {4, {0, 0, 17}});
    DamageState d;
    DamageInput bottom = hit();
    bottom.point = {0, -h[1], 0};
    EXPECT_THROW(failing.apply(d, bottom), std::out_of_range);
    EXPECT_EQ(failing.damage_cycle(), 4);
    // The cycle and the work list both keep their starting values, so nothing computed before the
    // throw may be stored in the context.
    EXPECT_EQ(failing.persistent_state().work_list[1], 0);
}

} // namespace
} // namespace varn::simulation
