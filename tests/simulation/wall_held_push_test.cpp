#include "simulation/car_contacts.hpp"
#include "simulation/wall_held_push.hpp"
#include "tests/simulation/oval_fixture.hpp"
#include "tests/support/q16_values.hpp"
#include "tests/support/track_writers.hpp"

#include <gtest/gtest.h>

namespace varn::simulation {
namespace {

using test::fixed;
using test::one;

// A wall along z = 2 from x = -20 to x = 20, over two 64-unit sectors centred on (0, 0) and (64, 0).
scene::BarrierData wall_at_z2()
{
    test::PointsSpec spec;
    spec.route.resize(1);
    spec.barriers = {{{fixed(-20), 0, fixed(2)}, {fixed(20), 0, fixed(2)}, 0}};
    std::vector<std::array<std::int32_t, 2>> const centres{{0, 0}, {64 * one, 0}};
    return scene::BarrierData(test::write_points(spec), centres);
}

TEST(WallHeldPush, APushKeepsTheCentreOnItsSideOfAWall)
{
    scene::BarrierData const walls = wall_at_z2();
    struct Case {
        char const* name;
        double x, z;           // the centre
        double by_x, by_z;     // the push
        double held_x, held_z; // the push that is kept
    };
    Case const cases[] = {
        {"across the wall: its part along the wall stays", 0, 1.2, 0.5, 1.5, 0.5, 0},
        {"toward the wall, short of it", 0, 1.2, 0.5, 0.7, 0.5, 0.7},
        {"away from the wall", 0, 1.2, 0.5, -3.0, 0.5, -3.0},
        {"over the line past the wall's end", 24, 1.2, 0, 1.5, 0, 1.5},
        {"a centre on the far side stays there", 0, 2.5, 0, -1.5, 0, 0},
    };
    for (Case const& c : cases) {
        Q16Vector const at{fixed(c.x), fixed(0.5), fixed(c.z)};
        Q16Vector const kept = wall_held_push(walls, at, {fixed(c.by_x), fixed(0.25), fixed(c.by_z)});
        EXPECT_NEAR(kept[0], fixed(c.held_x), 2) << c.name;
        EXPECT_EQ(kept[1], fixed(0.25)) << c.name;
        EXPECT_NEAR(kept[2], fixed(c.held_z), 2) << c.name;
    }
}

// A car two units short of the oval's outer wall, struck outward by a copy of another car that a
// received state put against it (ahead of it and further out, come from the infield side). The
// push is more than the gap to the wall; the car stays on the track and drives on along it.
TEST(WallHeldPush, ACarStruckTowardAWallStaysOnTheTrack)
{
    test_oval::OvalFixture track;
    std::unique_ptr<Motion> struck = track.make_car(0, 100.0, 11.0, true);
    std::unique_ptr<Motion> copy = track.make_car(0, 101.0, 11.2, true);
    test::OvalFrame const f = test::oval_centre(101.0);
    BodyState& b = copy->impl().body;
    b.previous_position = {b.pose.position[0] - static_cast<std::int32_t>((3 * f.out_x - f.along_x) * one),
                           b.pose.position[1],
                           b.pose.position[2] - static_cast<std::int32_t>((3 * f.out_z - f.along_z) * one)};
    std::vector<CarContactBody> slots{{struck.get(), 0, 1, 1, 0, 0}, {copy.get(), 0, 1, 1, 0, 0}};
    std::vector<ContactSectorEntry> entries(2, ContactSectorEntry{3, {-1, -1, -1}, 1});
    ContactSectorGroups const groups = build_contact_sector_groups(entries.data(), 2);
    CarContactState contacts;
    ASSERT_EQ(run_car_contact_pass(contacts, slots.data(), slots.size(), groups, CarContactHooks{}).size(),
              1u);
    EXPECT_LT(test_oval::oval_position_of(struck->body()).offset, test::oval_barrier_offset);
    for (int t = 0; t < 150; ++t) {
        test_oval::step_oval_car(*struck, normal_source_step, 1.0);
        struck->complete_step(BodyMode::full);
        ASSERT_LT(test_oval::oval_position_of(struck->body()).offset, test::oval_barrier_offset)
            << "step " << t;
    }
}

} // namespace
} // namespace varn::simulation
