/*
 * Drives small rows of overlapping cars through the contact pass and checks what it leaves behind:
 * impacts, pushed positions, pending impulses, sounds and fragments. Candidate pairs come from
 * sector groups, which are built first and handed to the pass together with the slots.
 * CarContactState carries the pair matrix from one pass to the next, so a repeated pass sees a
 * continuing contact until the cars part or the state is reset. The order of passes within a test
 * therefore matters, and each test starts with its own state. The last test covers refused input
 * and the building of groups.
 */
#include "simulation/car_contacts.hpp"
#include "tests/simulation/body_fixture.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <vector>

namespace varn::simulation {
namespace {

using test::error_text;
using test_body::fixed;
using test_body::one;

Q16Vector scaled(Q16Vector const& v, std::int32_t k)
{
    return {mul(v[0], k), mul(v[1], k), mul(v[2], k)};
}

Q16Vector plus(Q16Vector const& a, Q16Vector const& b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}

// Cars side by side on level ground: slot i stands `gap` units across from slot i - 1.
struct Cars {
    // The damage context is initialised from the surface, and the motions receive both along with
    // the roughness, so these members must stay declared ahead of the motions: they are then built
    // earlier and destroyed later.
    HpcSurface surface = test_body::flat_surface();
    DamageContext damage{surface, nullptr, false, {}};
    SurfaceRoughness roughness;
    // Each motion is allocated on its own, so the raw pointer kept in its slot stays valid when
    // this vector grows.
    std::vector<std::unique_ptr<Motion>> motions;
    std::vector<CarContactBody> slots;
    Q16Vector across{};

    Cars(std::size_t count, std::int32_t gap, std::uint32_t car = 0)
    {
        BodyPose pose;
        place_initial_body(pose, surface, StartPlacement{0, 0, 0, 0}, car, nullptr, true);
        // The third row of the placed pose is the sideways direction. It serves both to line the
        // cars up and to measure the distance between them.
        across = pose.rows[2];
        for (std::size_t i = 0; i < count; ++i) {
            BodyPose at = pose;
            at.position = plus(pose.position, scaled(across, gap * static_cast<std::int32_t>(i)));
            // The position has just been changed by hand, so the pose is refreshed for this car
            // before a motion is built from it.
            refresh_body_pose(at, car);
            motions.push_back(std::make_unique<Motion>(surface, at, car, false, 1, false, &damage, &roughness,
                                                       nullptr, false));
            slots.push_back({motions.back().get(), car, 1, 1, 0, 1});
        }
    }

    BodyState& body(std::size_t i) { return motions[i]->impl().body; }
    // The pass leaves its change of velocity here rather than in the body, so tests read the
    // exchange from this slot.
    Q16Vector const& pending(std::size_t i) { return motions[i]->impl().pending.car_impulse; }

    // Slot i moves toward the next slot at `speed` per step.
    void drive(std::size_t i, std::int32_t speed)
    {
        body(i).velocity = scaled(across, speed);
        Q16Vector const back = scaled(across, -speed);
        // The previous position is set one step back along the path, so that it agrees with the
        // velocity: at speed 0.3 the body was 0.3 units behind.
        body(i).previous_position = plus(body(i).pose.position, back);
    }
    // Signed distance from a to b measured along the sideways axis, so an offset along the cars'
    // length does not count. It turns negative if b ends up on the other side of a.
    std::int32_t spacing(std::size_t a, std::size_t b)
    {
        Q16Vector const d{body(b).pose.position[0] - body(a).pose.position[0],
                          body(b).pose.position[1] - body(a).pose.position[1],
                          body(b).pose.position[2] - body(a).pose.position[2]};
        return mul(d[0], across[0]) + mul(d[1], across[1]) + mul(d[2], across[2]);
    }
};

// Puts all slots in sector 3 with no neighbouring sectors (-1), so that a single group offers
// every pair to the pass.
ContactSectorGroups one_group(std::size_t count)
{
    std::vector<ContactSectorEntry> entries(count, ContactSectorEntry{3, {-1, -1, -1}, 1});
    return build_contact_sector_groups(entries.data(), count);
}

TEST(CarContactPass, TwoCarsPushedTogetherExchangeVelocitiesThroughThePendingSlots)
{
    Cars cars(2, fixed(1.7));
    cars.motions[1]->displace(scaled(cars.body(1).pose.rows[0], fixed(1.0))); // struck off centre
    cars.drive(0, fixed(0.3));
    cars.slots[0].local = 1;
    CarContactState state;
    CarContactHooks hooks;
    std::int32_t const before = cars.spacing(0, 1);

    auto const impacts = run_car_contact_pass(state, cars.slots.data(), 2, one_group(2), hooks);
    ASSERT_EQ(impacts.size(), 1u);
    EXPECT_EQ(impacts[0].actor_a, 0);
    EXPECT_EQ(impacts[0].actor_b, 1);
    // The velocity can be read after the pass because the exchange waits in the pending slots. For
    // a length of 19660 the formula gives 19660 * 262 >> 16 = 78, times 500 = 39000.
    EXPECT_EQ(impacts[0].intensity,
              static_cast<std::uint32_t>(((q16_length(cars.body(0).velocity) * 262) >> 16) * 500));
    EXPECT_TRUE(state.in_contact(0, 1));
    EXPECT_TRUE(state.in_contact(1, 0));
    EXPECT_GT(cars.spacing(0, 1), before) << "the cars are pushed apart";

    // The car that drove in gives its speed across to the one it struck.
    Q16Vector const& into_a = cars.pending(0);
    Q16Vector const& into_b = cars.pending(1);
    std::int32_t const across_a = mul(into_a[0], cars.across[0]) + mul(into_a[2], cars.across[2]);
    std::int32_t const across_b = mul(into_b[0], cars.across[0]) + mul(into_b[2], cars.across[2]);
    // Along the normal, the struck car's side row (0, 0, 65538): van = 19660 against vbn = 0, and
    // the product rounds the negative change one unit further.
    EXPECT_EQ(cars.across, (Q16Vector{0, 0, 65538}));
    EXPECT_EQ(into_a, (Q16Vector{0, 0, -19661}));
    EXPECT_EQ(into_b, (Q16Vector{0, 0, 19660}));
    // The axis is slightly longer than one, and the product rounds down: -19661 * 65538 >> 16 is
    // -19662, while 19660 * 65538 >> 16 stays 19660.
    EXPECT_EQ(across_a, -19662);
    EXPECT_EQ(across_b, 19660);
    EXPECT_NE(cars.motions[0]->pending_contact_spin(), (Q16Vector{})) << "an off-centre push spins";

    ASSERT_FALSE(state.outputs().sounds.empty());
    EXPECT_EQ(state.outputs().sounds[0], (CarContactSoundEvent{4, 0, 1, {}, ContactKind::none, 0, 0}));
    // A new contact opens with event 4; whatever follows it must be hit sounds, event 0, marked as
    // concerning the player's own car because slot 0 is local.
    for (std::size_t i = 1; i < state.outputs().sounds.size(); ++i) {
        EXPECT_EQ(state.outputs().sounds[i].event, 0);
        EXPECT_EQ(state.outputs().sounds[i].own_car, 1);
    }

    // Still overlapping in the next pass: a continuing contact, no new reset or damage, a scrape.
    auto const damaged = cars.body(1).damage.part_levels;
    // The first pass pushed the cars apart, so car 1 is moved back by exactly the excess over 1.7.
    // A spacing of 1.8 would mean a move of -0.1.
    cars.motions[1]->displace(scaled(cars.across, -(cars.spacing(0, 1) - fixed(1.7))));
    auto const again = run_car_contact_pass(state, cars.slots.data(), 2, one_group(2), hooks);
    EXPECT_EQ(again.size(), 1u);
    for (CarContactSoundEvent const& e : state.outputs().sounds) {
        EXPECT_NE(e.event, 4);
        EXPECT_NE(e.event, 0);
    }
    EXPECT_EQ(cars.body(1).damage.part_levels, damaged);
    ASSERT_EQ(state.outputs().sounds.size(), 1u);
    EXPECT_EQ(state.outputs().sounds[0].event, 1);
    EXPECT_EQ(state.outputs().sounds[0].kind, ContactKind::scrape_start);
    EXPECT_EQ(state.outputs().sounds[0].strength, again[0].intensity);

    // Apart: the pair is cleared and a playing scrape ends.
    cars.motions[1]->displace(scaled(cars.across, fixed(10)));
    // The gate answers true so that the scrape counts as playing; parting the cars must then
    // produce its end event.
    hooks.scrape_gate = [](unsigned, unsigned) { return true; };
    EXPECT_TRUE(run_car_contact_pass(state, cars.slots.data(), 2, one_group(2), hooks).empty());
    EXPECT_FALSE(state.in_contact(0, 1));
    ASSERT_EQ(state.outputs().sounds.size(), 1u);
    EXPECT_EQ(state.outputs().sounds[0], (CarContactSoundEvent{3, 0, 1, {}, ContactKind::scrape_end, 0, 0}));
}

TEST(CarContactPass, ABodyAgainstABarrierIsNotPushed)
{
    Cars cars(2, fixed(1.7));
    cars.drive(0, fixed(0.3));
    // One barrier contact is enough to pin car 1, so the separation has to come entirely from car
    // 0.
    cars.body(1).barrier_contacts = 1;
    Q16Vector const wall_car = cars.body(1).pose.position;
    Q16Vector const driven = cars.body(0).pose.position;
    CarContactState state;
    ASSERT_EQ(run_car_contact_pass(state, cars.slots.data(), 2, one_group(2), CarContactHooks{}).size(), 1u);
    EXPECT_NE(cars.body(0).pose.position, driven) << "the free car takes the whole push";
    EXPECT_EQ(cars.body(1).pose.position, wall_car);
    EXPECT_GT(cars.spacing(0, 1), fixed(1.7));
}

TEST(CarContactPass, OverlappingGroupsTestAPairOnceAndRestingCarsNotAtAll)
{
    Cars cars(2, fixed(1.7));
    cars.drive(0, fixed(0.3));
    // Both cars stand in sector 3 and name sector 4 as a neighbour, so the same pair turns up in
    // two groups and must still give one impact.
    std::vector<ContactSectorEntry> entries(2, ContactSectorEntry{3, {4, -1, -1}, 1});
    ContactSectorGroups const groups = build_contact_sector_groups(entries.data(), 2);
    ASSERT_EQ(groups.groups().size(), 2u);
    CarContactState state;
    EXPECT_EQ(run_car_contact_pass(state, cars.slots.data(), 2, groups, CarContactHooks{}).size(), 1u);

    // Both at rest: the pair keeps its mark and nothing happens.
    cars.body(0).velocity = {};
    EXPECT_TRUE(run_car_contact_pass(state, cars.slots.data(), 2, groups, CarContactHooks{}).empty());
    EXPECT_TRUE(state.in_contact(0, 1));
    EXPECT_TRUE(state.outputs().sounds.empty());

    // Switched off: the lists empty, the matrix kept.
    cars.drive(0, fixed(0.3));
    CarContactHooks off;
    off.enabled = false;
    EXPECT_TRUE(run_car_contact_pass(state, cars.slots.data(), 2, groups, off).empty());
    EXPECT_TRUE(state.in_contact(0, 1));

    // An inactive slot takes no part.
    cars.slots[1].active = 0;
    EXPECT_TRUE(run_car_contact_pass(state, cars.slots.data(), 2, groups, CarContactHooks{}).empty());
    EXPECT_TRUE(state.in_contact(0, 1));

    std::array<std::array<std::int32_t, 2>, 256> recorded{};
    // The matrix is 16 by 16, stored row by row, so the pair (2, 3) sits at 2 * 16 + 3 = 35.
    // Restoring replaces the whole matrix, which is why the earlier mark of (0, 1) disappears.
    recorded[2 * 16 + 3] = {1, 0};
    state.restore_pairs(recorded);
    EXPECT_TRUE(state.in_contact(2, 3));
    EXPECT_FALSE(state.in_contact(0, 1));
    state.reset();
    EXPECT_FALSE(state.in_contact(2, 3));
}

TEST(CarContactPass, AHardHitThrowsFragmentsInTheCarsPalettes)
{
    Cars cars(2, fixed(1.5), 2);
    cars.drive(0, fixed(1.2));
    // Both slots hold car 2 but only this one is local, which is what separates palette 2 from
    // palette 11 below.
    cars.slots[1].local = 1;
    CarContactState state;
    CarContactHooks hooks;
    run_car_contact_pass(state, cars.slots.data(), 2, one_group(2), hooks);
    bool hit = false;
    for (CarContactSoundEvent const& e : state.outputs().sounds) {
        hit = hit || e.event == 0;
    }
    ASSERT_TRUE(hit) << "the hit damages the cars";
    ASSERT_EQ(state.outputs().fragments.size(), 1u);
    EXPECT_EQ((std::array{state.outputs().fragments[0].palette_a, state.outputs().fragments[0].palette_b}),
              (std::array<std::uint8_t, 2>{11, 2}))
        << "a rival's car 2 takes palette 11";

    // The caller already queued ten: no more.
    state.reset();
    cars.body(0).damage = {};
    cars.body(1).damage = {};
    // New cars at the same gap and speed, with the state cleared, make this a first hard hit
    // again. The missing fragments can then be put down to the queue count.
    Cars fresh(2, fixed(1.5), 2);
    fresh.drive(0, fixed(1.2));
    hooks.queued_fragments = 10;
    run_car_contact_pass(state, fresh.slots.data(), 2, one_group(2), hooks);
    EXPECT_TRUE(state.outputs().fragments.empty());
}

TEST(CarContactPass, RefusesBadSlotsAndGroups)
{
    Cars cars(2, fixed(1.7));
    CarContactState state;
    std::vector<CarContactBody> slots = cars.slots;
    slots[1].car = 10;
    EXPECT_EQ(error_text<std::runtime_error>(
                  [&] { run_car_contact_pass(state, slots.data(), 2, one_group(2), CarContactHooks{}); }),
              "Car contact pass requires up to16 original car bodies");
    // The slot is made valid again before its body is removed, so each refusal has a single cause.
    slots[1] = cars.slots[1];
    slots[1].body = nullptr;
    EXPECT_EQ(error_text<std::runtime_error>(
                  [&] { run_car_contact_pass(state, slots.data(), 2, one_group(2), CarContactHooks{}); }),
              "Car contact pass requires up to16 original car bodies");
    // Groups built for three slots name actor 2, which does not exist in a pass over two.
    EXPECT_EQ(error_text<std::runtime_error>([&] {
                  run_car_contact_pass(state, cars.slots.data(), 2, one_group(3), CarContactHooks{});
              }),
              "Car contact candidate group contains an invalid actor");

    std::vector<ContactSectorEntry> many(17);
    EXPECT_EQ(error_text<std::runtime_error>([&] { build_contact_sector_groups(many.data(), 17); }),
              "Source contact sector groups require up to16 actor slots");
    // Each slot is entered once for its own sector and once per neighbour, repeats included: 5 * 4
    // = 20 entries exceed 16, while four slots would just fit.
    std::vector<ContactSectorEntry> crowded(5, ContactSectorEntry{1, {1, 1, 1}, 1});
    EXPECT_EQ(error_text<std::runtime_error>([&] { build_contact_sector_groups(crowded.data(), 5); }),
              "Source contact sector actor list exceeds16 entries");
    // A neighbour of -1 makes no group. Slot 1 has 0 in its last field and is not counted, so
    // group 8 holds one actor although slot 0 also names that sector.
    std::vector<ContactSectorEntry> spread{{7, {8, -1, 9}, 1}, {8, {-1, -1, -1}, 0}, {9, {7, -1, -1}, 1}};
    ContactSectorGroups const g = build_contact_sector_groups(spread.data(), 3);
    ASSERT_EQ(g.groups().size(), 3u);
    EXPECT_EQ(g.groups()[0].sector, 7);
    EXPECT_EQ(g.groups()[0].count, 2); // slots 0 and 2
    EXPECT_EQ(g.groups()[1].sector, 8);
    EXPECT_EQ(g.groups()[1].count, 1);
    EXPECT_EQ(g.groups()[2].sector, 9);
    // Slot 0 names sector 9 as a neighbour too, yet slot 2, whose own sector it is, comes first in
    // the list.
    EXPECT_EQ(g.groups()[2].actors[0], 2);
}

} // namespace
} // namespace varn::simulation
