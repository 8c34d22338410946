// The fleet scene's model levels by distance, caps and hold, its records and the fleet observer.
#include "scene/draw/fleet_scene.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/q16_values.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace varn::scene {
namespace {

using test::one;

// Makes an actor on the x axis by default, so that x alone is its distance from an observer at the
// origin.
SceneRole role(std::int32_t actor, float x, float z = 0.0f)
{
    SceneRole r;
    r.actor = actor;
    r.position = {x, 0.0f, z};
    r.viewport_mask = 1;
    return r;
}

FleetObserver at_origin(std::uint32_t detail)
{
    FleetObserver o;
    o.detail = detail;
    return o;
}

// Records are looked up by actor identity, not by place in the list; the callers number their
// actors from 0.
std::vector<int> levels(FleetScene const& scene, int count)
{
    std::vector<int> out;
    for (int a = 0; a < count; ++a) {
        out.push_back(scene.record(static_cast<unsigned>(a)).level);
    }
    return out;
}

TEST(FleetScene, LevelsByDistanceAndCaps)
{
    struct Case {
        std::uint32_t detail;
        std::vector<float> distances;
        std::vector<int> expected;
    };
    // Distances are nearest first, so the caps show directly: detail 3 gives level 0 to four
    // actors and the fifth, at 9, gets level 1. For detail 4 the change to level 1 falls between
    // 39 and 41 and the change to level 2 between 79 and 81.
    Case const cases[] = {
        {0, {1, 2, 3, 4, 10, 15}, {1, 1, 1, 1, 1, 2}}, // no level 0, five of level 1
        {1, {1, 30}, {1, 2}},
        {2, {10, 12, 20, 30}, {0, 1, 1, 2}}, // only the nearest within 14
        {3, {5, 6, 7, 8, 9, 30, 30.5f}, {0, 0, 0, 0, 1, 1, 1}},
        {4, {1, 20, 39, 41, 79, 81}, {0, 0, 0, 1, 1, 2}},
    };
    for (Case const& c : cases) {
        FleetScene scene;
        std::vector<SceneRole> roles;
        for (std::size_t i = 0; i < c.distances.size(); ++i) {
            roles.push_back(role(static_cast<std::int32_t>(i), c.distances[i]));
        }
        // The last argument, immediate, applies the computed levels at once; with false, a level
        // that changed lately is held.
        scene.assign_levels(at_origin(c.detail), roles, true);
        EXPECT_EQ(levels(scene, static_cast<int>(roles.size())), c.expected) << c.detail;
    }
}

TEST(FleetScene, HoldKeepsAChangedLevelForTenUpdates)
{
    FleetScene scene;
    std::vector<SceneRole> roles{role(0, 50)};
    // The first call sets level 1 for a distance of 50, and that change starts the hold. Moving
    // the actor to 1 asks for level 0, which takes effect on the eleventh call after it.
    scene.assign_levels(at_origin(4), roles, false);
    EXPECT_EQ(scene.record(0).level, 1);
    roles[0].position[0] = 1.0f;
    for (int i = 0; i < 10; ++i) {
        scene.assign_levels(at_origin(4), roles, false);
        EXPECT_EQ(scene.record(0).level, 1) << i;
    }
    scene.assign_levels(at_origin(4), roles, false);
    EXPECT_EQ(scene.record(0).level, 0);
}

TEST(FleetScene, EqualDistancesAndFarComponents)
{
    // Detail 2 has one level-0 place: with `immediate` the higher slot takes it.
    FleetScene immediate;
    std::vector<SceneRole> const pair{role(3, 5), role(7, -5)};
    immediate.assign_levels(at_origin(2), pair, true);
    EXPECT_EQ(immediate.record(7).level, 0);
    EXPECT_EQ(immediate.record(3).level, 1);
    FleetScene listed;
    // Without immediate the same pair goes the other way, to slot 3, which is both listed first
    // and the lower slot.
    listed.assign_levels(at_origin(2), pair, false);
    EXPECT_EQ(listed.record(3).level, 0);
    EXPECT_EQ(listed.record(7).level, 1);
    // 100 units away on both axes counts as 80 on both: beyond detail 4's far radius of 80.
    FleetScene far;
    // With 80 on both axes the first actor is about 113 away. The second is exactly 80 away, and
    // the limit itself already counts as far.
    std::vector<SceneRole> const corner{role(0, 100, 100), role(1, 1e30f, 0)};
    far.assign_levels(at_origin(4), corner, true);
    EXPECT_EQ(far.record(0).level, 2);
    EXPECT_EQ(far.record(1).level, 2); // clamped to 80: not closer than the far radius
}

// Identities must lie in 0..15 and be unique; the errors differ for a wrong count or detail, a bad
// observer position and a bad role.
TEST(FleetScene, RefusedRoles)
{
    FleetScene scene;
    // The seventeen roles also repeat actor 0, yet the count error is the one reported, so the
    // size is checked before the identities.
    std::vector<SceneRole> const sixteen_plus(17, role(0, 1));
    EXPECT_EQ(test::error_text([&] { scene.assign_levels(at_origin(0), sixteen_plus, false); }),
              "Fleet scene requires a supported detail and at most sixteen actors");
    EXPECT_EQ(test::error_text([&] { scene.assign_levels(at_origin(5), {}, false); }),
              "Fleet scene requires a supported detail and at most sixteen actors");
    FleetObserver lost = at_origin(0);
    lost.position[0] = std::nanf("");
    EXPECT_EQ(test::error_text([&] { scene.assign_levels(lost, {}, false); }),
              "Fleet scene requires finite camera and actor positions");
    // A NaN position in a role gives the identity message here, unlike a NaN in the observer.
    for (std::vector<SceneRole> const& bad :
         {std::vector{role(16, 1)}, std::vector{role(2, 1), role(2, 3)}, std::vector{role(1, std::nanf(""))},
          std::vector{role(-1, 1)}}) {
        EXPECT_EQ(test::error_text([&] { scene.assign_levels(at_origin(0), bad, false); }),
                  "Fleet scene requires unique bounded rival identities");
    }
    // The failing role left the earlier one's record as it was.
    EXPECT_EQ(scene.record(2).level, 0);
    EXPECT_THROW((void)scene.record(16), std::out_of_range);
}

// Runs a whole update over a small terrain and checks how sector visibility, levels and role flags
// arrive in the records, then how view_for rearranges them.
TEST(FleetScene, UpdateFillsRecordsAndTheLocalView)
{
    Terrain ground;
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Sectors are 64 units apart and four to a row, so x 0 is sector 0 and x 64 is sector
            // 1.
            ground.sectors.push_back({c * 64 * one, -r * 64 * one});
        }
    }
    Visibility visibility(ground);
    Visibility::Result result;
    result.visited.assign(8, 0);
    // Only sector 1 is marked as visited and visible, so actor 3 at x 64 is seen, while the local
    // car in sector 0 is not.
    result.visited[1] = 1;
    result.visible_sectors = {1};
    FleetObserver observer = at_origin(4);
    observer.own_car = 1;
    SceneRole local = role(-1, 0);
    std::vector<SceneRole> roles{role(3, 64), role(5, 128)};
    // An inactive role still gets a record, but its viewport mask becomes 0 although the role came
    // with 1.
    roles[1].active = 0;
    FleetScene scene;
    scene.update(visibility.source(), result, observer, local, false, roles);
    FleetRecord const& three = scene.record(3);
    EXPECT_EQ(three.sectors.main(), 1);
    EXPECT_EQ(three.sector_visible, 1);
    EXPECT_EQ(three.viewport_mask, 1);
    EXPECT_EQ(three.full_detail, 0); // level 1 at 64 units
    EXPECT_EQ(three.role_flags, (std::array<std::uint8_t, 2>{1, 1}));
    EXPECT_EQ(scene.record(5).viewport_mask, 0);
    EXPECT_EQ(scene.local().sectors.main(), 0);
    EXPECT_EQ(scene.local().sector_visible, 0);
    EXPECT_EQ(scene.local().full_detail, 1);

    // The view puts the local record in the slot of the given identity and leaves the other actors
    // alone. The identity has to be below 16, the number of slots.
    FleetView const view = scene.view_for(3);
    EXPECT_EQ(view.actors[3], scene.local());
    EXPECT_EQ(view.actors[5], scene.record(5));
    EXPECT_EQ(view.result.visible_sectors, result.visible_sectors);
    EXPECT_EQ(test::error_text([&] { (void)scene.view_for(16); }),
              "Fleet scene local identity exceeds sixteen actors");

    // Without the own car and with the observer, the local record takes no role flags.
    observer.own_car = 0;
    observer.observer = 1;
    scene.update(visibility.source(), result, observer, local, true, roles);
    EXPECT_EQ(scene.local().role_flags, (std::array<std::uint8_t, 2>{0, 0}));
}

// The observing point depends on the camera view: follow and far_chase use the car itself, and
// cockpit a point ahead of the root, four units along forward, so x 10 becomes 14.
TEST(FleetScene, Observer)
{
    std::array<std::int32_t, 3> const car{10 * one, 2 * one, 20 * one};
    std::array<std::int32_t, 3> const forward{one, 0, 0};
    std::array<float, 3> const camera{30.0f, 5.0f, 20.0f};
    EXPECT_EQ(fleet_observer(RaceCameraView::follow, camera, car, forward, std::nullopt), car);
    EXPECT_EQ(fleet_observer(RaceCameraView::far_chase, camera, car, forward, std::nullopt), car);
    std::array<float, 3> const root{10.0f, 2.0f, 20.0f};
    EXPECT_EQ(fleet_observer(RaceCameraView::cockpit, camera, car, forward, root),
              (std::array<std::int32_t, 3>{14 * one, 2 * one, 20 * one}));
    // View 5 observes from ten times the car-to-camera vector.
    EXPECT_EQ(fleet_observer(RaceCameraView::rear, camera, car, forward, std::nullopt),
              (std::array<std::int32_t, 3>{210 * one, 2 * one, 20 * one}));
    // 0x140000 is 20.0 in 16.16 fixed point.
    EXPECT_EQ(fleet_observer_weight(RaceCameraView::near), 0x140000);
    EXPECT_EQ(test::error_text([&] { fleet_observer_weight(static_cast<RaceCameraView>(6)); }),
              "Ordinary fleet observer requires camera view1..5");
    // The body observer works in floats, and for camera0 it is the camera position unchanged.
    EXPECT_EQ(fleet_body_observer(RaceCameraView::camera0, camera, {10, 2, 20}, forward, std::nullopt),
              camera);
    EXPECT_EQ(fleet_body_observer(RaceCameraView::cockpit, camera, {10, 2, 20}, forward, root),
              (std::array<float, 3>{14, 2, 20}));
    // A signed 16.16 number ends just below 32768, so a coordinate of 1e6 can't be converted and
    // has to be refused before it overflows.
    EXPECT_EQ(test::error_text([&] {
                  fleet_body_observer(RaceCameraView::follow, camera, {1e6f, 0, 0}, forward, std::nullopt);
              }),
              "Fleet body observer exceeds original fixed coordinates");
    EXPECT_EQ(test::error_text([&] {
                  fleet_observer(RaceCameraView::rear, {1e6f, 0, 0}, car, forward, std::nullopt);
              }),
              "Fleet observer exceeds original fixed coordinates");
}

} // namespace
} // namespace varn::scene
