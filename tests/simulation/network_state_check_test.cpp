#include "simulation/network_state_check.hpp"
#include "tests/support/hpc_writer.hpp"
#include "tests/support/q16_values.hpp"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace varn::simulation {
namespace {

using test::fixed;
using test::one;

// A position `x` along the x axis, 16.16.
std::array<std::int32_t, 3> along_x(std::int64_t x)
{
    return {static_cast<std::int32_t>(x), 0, 0};
}

// Level ground at height 0 over x -512..512, z 0..256 in 16-unit leaves, with a 64-unit hole at
// x, z 64..128 and west of x = -64 a wide gap with one narrow road across it, along x = z - 250.
HpcSurface gapped_ground()
{
    test::HpcSpec spec =
        test::hpc_uniform_surface(4, 1, 2, -512 * one, 0, [](std::int32_t, std::int32_t) { return 0; });
    test::clear_hpc_leaves(spec, [](std::int32_t x, std::int32_t z) {
        bool const hole = x > 64 * one && x < 128 * one && z > 64 * one && z < 128 * one;
        bool const road = std::abs(x - z + 250 * one) < 12 * one;
        return hole || (x < -64 * one && !road);
    });
    return HpcSurface(test::write_hpc(spec));
}

// A level car at rest at (x, y, z), its rows the world's axes.
NetworkBodyState at_rest(std::int32_t x, std::int32_t y, std::int32_t z)
{
    NetworkBodyState state;
    state.position = {x, y, z};
    state.orientation = {one, 0, 0, 0, one, 0, 0, 0, one};
    return state;
}

// The forward row tilted toward the lateral one by `skew` and scaled back to unit length, as turns
// leave it after long runs: its dot product with the lateral row is about `skew`.
void skewed(NetworkBodyState& s, double skew)
{
    double const l = std::sqrt(1 + skew * skew);
    s.orientation[0] = fixed(1 / l);
    s.orientation[2] = fixed(skew / l);
}

// The lateral row in the ground plane at `sine` toward the forward one: determinant `sine`.
void sheared(NetworkBodyState& s, double sine)
{
    s.orientation[6] = fixed(std::sqrt(1 - sine * sine));
    s.orientation[8] = fixed(sine);
}

// Each fault of a state received on level ground, with its sentence; the fields are judged first.
TEST(NetworkStateCheck, EachFaultHasItsSentence)
{
    HpcSurface const ground{test::write_hpc(test::hpc_uniform_surface(
        2, 2, 2, -256 * one, -256 * one, [](std::int32_t, std::int32_t) { return 0; }))};
    char const* const controls = "Network controls exceed original packed field ranges";
    char const* const car_controls = "Network car controls exceed original packed field ranges";
    char const* const angle = "Network visual angle exceeds signed six-bit range";
    char const* const clamped = "Network orientation exceeds clamped signed Q16 range";
    char const* const speed = "Network body speed exceeds the computer driver's bound";
    char const* const spin = "Network body spin exceeds the step's bound";
    struct Case {
        void (*change)(NetworkBodyState&);
        char const* fault; // null: accepted
    };
    for (Case const c : {
             Case{[](NetworkBodyState& s) { s.controls.flags = 1u << 21; }, controls},
             Case{[](NetworkBodyState& s) { s.controls.throttle = 0x10001; }, controls},
             Case{[](NetworkBodyState& s) { s.steering_angle = 4096; }, car_controls},
             Case{[](NetworkBodyState& s) { s.engine_speed = 0x100000; }, car_controls},
             Case{[](NetworkBodyState& s) { s.visual_angles[0] = -33; }, angle},
             Case{[](NetworkBodyState& s) { s.visual_angles[1] = 32; }, angle},
             Case{[](NetworkBodyState& s) { s.orientation[2] = 0x10001; }, clamped},
             // A field fault comes before a bound's.
             Case{[](NetworkBodyState& s) {
                      s.steering_angle = 4096;
                      s.velocity = {65536001, 0, 0};
                  },
                  car_controls},
             Case{[](NetworkBodyState& s) {
                      s.visual_angles = {-32, 31};
                      s.steering_angle = 4095;
                      s.engine_speed = 0xfffff;
                      s.controls = {-one, 0, one, one, 1u << 24};
                  },
                  nullptr},
             Case{[](NetworkBodyState& s) { s.position[0] = 300 * one; },
                  "Network body position lies outside the height surface"},
             Case{[](NetworkBodyState& s) {
                      s.velocity = {65536001, 0, 0};
                  },
                  speed},
             // Each component within the bound, the length beyond it.
             Case{[](NetworkBodyState& s) {
                      s.velocity = {3 * one, 3 * one, 3 * one};
                  },
                  speed},
             Case{[](NetworkBodyState& s) {
                      s.velocity = {0, 0, network_speed_bound};
                  },
                  nullptr},
             Case{[](NetworkBodyState& s) {
                      s.angular_velocity = {0, 50000000, 50000000};
                  },
                  spin},
             Case{[](NetworkBodyState& s) {
                      s.angular_velocity = {0, network_spin_bound + 1, 0};
                  },
                  spin},
             Case{[](NetworkBodyState& s) {
                      s.angular_velocity = {network_spin_bound, 0, 0};
                  },
                  nullptr},
             Case{[](NetworkBodyState& s) { s.orientation = {one, 0, 0, 0, one, 0, 0, 0, -one}; },
                  "Network orientation is not a rotation"},
             Case{[](NetworkBodyState& s) { s.orientation = {one, one / 16, 0, 0, one, 0, 0, 0, one}; },
                  nullptr},
             Case{[](NetworkBodyState& s) {
                      s.position[1] = network_height_above +
                                      static_cast<std::int32_t>(network_rise(network_speed_bound)) +
                                      network_spring_lift + 1;
                  },
                  "Network body lies far from the height surface"},
             Case{[](NetworkBodyState& s) { s.position[1] = network_height_above; }, nullptr},
             Case{[](NetworkBodyState& s) { s.position[1] = -network_height_below - 1; },
                  "Network body lies far from the height surface"},
             Case{[](NetworkBodyState& s) { s.position[1] = -network_height_below; }, nullptr},
         }) {
        NetworkBodyState state = at_rest(0, one / 2, one);
        c.change(state);
        char const* const fault = network_state_fault(state, ground);
        EXPECT_EQ(std::string(fault ? fault : "accepted"), std::string(c.fault ? c.fault : "accepted"));
        bool const field =
            c.fault == controls || c.fault == car_controls || c.fault == angle || c.fault == clamped;
        char const* const fields = network_fields_fault(state);
        EXPECT_EQ(std::string(fields ? fields : "in range"), std::string(field ? c.fault : "in range"));
    }
}

TEST(NetworkStateCheck, FramesAndHeightsAsTheStepsKeepThem)
{
    HpcSurface const ground = gapped_ground();
    char const* const rotation = "Network orientation is not a rotation";
    char const* const far = "Network body lies far from the height surface";
    // The highest a car thrown up at the speed bound from the top of the band gets.
    auto const highest = static_cast<std::int32_t>(network_height_above + network_rise(network_speed_bound) +
                                                   network_spring_lift);
    struct Case {
        char const* name;
        void (*change)(NetworkBodyState&);
        char const* fault; // null: accepted
    };
    for (Case const& c : {
             Case{"level on the ground", [](NetworkBodyState&) {}, nullptr},
             // The body step never squares its rows again: skews a race leaves.
             Case{"skew of a long run on its wheels", [](NetworkBodyState& s) { skewed(s, 0.063); }, nullptr},
             Case{"skew after tumbles", [](NetworkBodyState& s) { skewed(s, 0.14); }, nullptr},
             Case{"rows 2% short, as a tumble's renormalisation leaves them",
                  [](NetworkBodyState& s) {
                      s.orientation[0] = fixed(0.98);
                      s.orientation[4] = fixed(0.98);
                  },
                  nullptr},
             Case{"box of just over half the volume", [](NetworkBodyState& s) { sheared(s, 0.501); },
                  nullptr},
             Case{"box of just under half the volume", [](NetworkBodyState& s) { sheared(s, 0.499); },
                  rotation},
             Case{"mirrored across the lateral row", [](NetworkBodyState& s) { s.orientation[8] = -one; },
                  rotation},
             Case{"forward and lateral rows swapped",
                  [](NetworkBodyState& s) { s.orientation = {0, 0, one, 0, one, 0, one, 0, 0}; }, rotation},
             Case{"upside down and mirrored", [](NetworkBodyState& s) { s.orientation[4] = -one; }, rotation},
             Case{"flat: lateral row along the forward one",
                  [](NetworkBodyState& s) { s.orientation = {one, 0, 0, 0, one, 0, one, 0, 0}; }, rotation},
             Case{"rows 6% short", [](NetworkBodyState& s) { s.orientation[4] = fixed(0.94); }, nullptr},
             Case{"a row 7% short", [](NetworkBodyState& s) { s.orientation[4] = fixed(0.93); }, rotation},
             Case{"a row of two unit components",
                  [](NetworkBodyState& s) { s.orientation = {one, one, 0, 0, one, 0, 0, 0, one}; }, rotation},
             Case{"no rows", [](NetworkBodyState& s) { s.orientation = {}; }, rotation},
             // Over the hole the faces around it hold the band.
             Case{"over a hole on its ground",
                  [](NetworkBodyState& s) {
                      s.position = {96 * one, 0, 96 * one};
                  },
                  nullptr},
             Case{"over a hole at the top of the band",
                  [](NetworkBodyState& s) {
                      s.position = {96 * one, network_height_above, 96 * one};
                  },
                  nullptr},
             Case{"over a hole 1000 units up",
                  [](NetworkBodyState& s) {
                      s.position = {96 * one, 1000 * one, 96 * one};
                  },
                  far},
             Case{"over a hole below the band",
                  [](NetworkBodyState& s) {
                      s.position = {96 * one, -network_height_below - 1, 96 * one};
                  },
                  far},
             Case{"over a wide gap beside its edge",
                  [](NetworkBodyState& s) {
                      s.position = {-100 * one, one, 128 * one};
                  },
                  nullptr},
             Case{"over a wide gap beyond the reach of any face",
                  [](NetworkBodyState& s) {
                      s.position = {-505 * one, 0, 250 * one};
                  },
                  far},
             Case{"over a wide gap 200 units off a road across it",
                  [](NetworkBodyState& s) {
                      s.position = {-400 * one, 10 * one, 128 * one};
                  },
                  nullptr},
             Case{"over a wide gap 200 units off a road, 1000 units up",
                  [](NetworkBodyState& s) {
                      s.position = {-400 * one, 1000 * one, 128 * one};
                  },
                  far},
             // On its way up a car is judged by the height it reaches.
             Case{"climbing from the top of the band at the speed bound",
                  [](NetworkBodyState& s) {
                      s.position[1] = network_height_above;
                      s.velocity = {0, network_speed_bound, 0};
                  },
                  nullptr},
             Case{"climbing at the speed bound from above the band",
                  [](NetworkBodyState& s) {
                      s.position[1] = network_height_above + network_spring_lift + one;
                      s.velocity = {0, network_speed_bound, 0};
                  },
                  far},
             Case{"at the top of such a climb", [](NetworkBodyState& s) { s.position[1] = highest; },
                  nullptr},
             Case{"above the top of such a climb", [](NetworkBodyState& s) { s.position[1] = highest + one; },
                  far},
             Case{"falling from above the top of such a climb",
                  [](NetworkBodyState& s) {
                      s.position[1] = highest + one;
                      s.velocity = {0, -network_speed_bound, 0};
                  },
                  far},
         }) {
        NetworkBodyState state = at_rest(200 * one, one / 2, 128 * one);
        c.change(state);
        char const* const fault = network_state_fault(state, ground);
        EXPECT_EQ(std::string(fault ? fault : "accepted"), std::string(c.fault ? c.fault : "accepted"))
            << c.name;
    }
}

// Every row the steps rebuild comes from unit_vector_q16; from any vector at least 1/50 long (an
// axis two degrees off the one it is squared against) its squared length lies within the tolerance.
TEST(NetworkStateCheck, TheStepsRenormalisedRowsLieWithinTheLengthTolerance)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> component(-1.0, 1.0);
    for (double const length : {0.02, 0.05, 0.2, 1.0, 2.0}) {
        std::int64_t worst = 0;
        for (int i = 0; i < 20000; ++i) {
            double const x = component(random), y = component(random), z = component(random);
            double const scale = length / std::max(std::sqrt(x * x + y * y + z * z), 1e-3);
            Q16Vector const u = unit_vector_q16({fixed(x * scale), fixed(y * scale), fixed(z * scale)});
            std::int64_t const squared =
                std::int64_t{u[0]} * u[0] + std::int64_t{u[1]} * u[1] + std::int64_t{u[2]} * u[2];
            worst = std::max<std::int64_t>(worst, std::llabs(squared - (std::int64_t{1} << 32)) >> 16);
        }
        EXPECT_LE(worst, network_row_length_tolerance) << length;
    }
}

// The bank of unused way: half the race's time at the pace, no less than 2.5 s and no more than 8 s.
TEST(NetworkTravel, TheReserveIsHalfTheRaceWithinItsLeastAndMost)
{
    struct Case {
        std::uint64_t race_ms;
        std::uint32_t reserve_ms;
    };
    for (Case const c :
         {Case{0, 2500}, Case{4999, 2500}, Case{5000, 2500}, Case{5002, 2501}, Case{9000, 4500},
          Case{16'000, 8000}, Case{16'002, 8000}, Case{3'600'000, 8000}, Case{UINT64_MAX, 8000}}) {
        EXPECT_EQ(network_travel_reserve_at(c.race_ms), c.reserve_ms) << c.race_ms;
    }
}

// A silence of a car's states longer than the reserve (its program or its link stood still) is
// kept for as long again: a state sent before it may come first, and the next brings the way the
// car drove meanwhile. Only the race's own time counts, and after the window the reserve holds.
TEST(NetworkTravel, ASilencesWayIsKeptForTheStateThatBringsIt)
{
    constexpr std::int64_t per_ms = network_travel_per_ms;
    struct Case {
        char const* name;
        std::uint64_t silent_ms; // from the last accepted state to the one of before the silence
        std::uint64_t driven_ms; // the race so far
        std::uint32_t standing;  // then states of a standing car a second apart
        std::int64_t way;        // of the next, 40 ms later
        bool taken;
    };
    for (Case const c : {
             Case{"5 s silent, its way after a state of before", 5000, 60'000, 0, per_ms * 5000, true},
             Case{"past it", 5000, 60'000, 0, per_ms * 5000 + 1, false},
             Case{"a silence since before the lights counts from them", 60'000, 3000, 0, per_ms * 3000, true},
             Case{"past the race's time", 60'000, 3000, 0, per_ms * 3000 + 1, false},
             Case{"as long again after the silence the reserve holds", 5000, 60'000, 6, per_ms * 2500, true},
             Case{"past the reserve then", 5000, 60'000, 6, per_ms * 2500 + 1, false},
         }) {
        NetworkTravel travel{along_x(0), 100'000, per_ms * 2500, true};
        std::uint64_t now = 100'000 + c.silent_ms;
        ASSERT_EQ(network_travel_fault(travel, along_x(0), now, 2500, c.driven_ms), nullptr) << c.name;
        for (std::uint32_t n = 0; n < c.standing; ++n) {
            now += 1000;
            ASSERT_EQ(network_travel_fault(travel, along_x(0), now, 2500, c.driven_ms), nullptr) << c.name;
        }
        char const* fault = network_travel_fault(travel, along_x(c.way), now + 40, 2500, c.driven_ms);
        EXPECT_EQ(fault == nullptr, c.taken) << c.name;
    }
}

// A car's way from its last accepted state: the pace over the time since plus what it kept, the
// whole no more than the bank; what it drives is taken off what it keeps. Positions along x.
TEST(NetworkTravel, AStateLiesWithinThePaceOverTheTimeSinceAndTheWayKept)
{
    constexpr std::int64_t per_ms = network_travel_per_ms;
    struct Case {
        char const* name;
        std::int64_t kept;      // the way the car kept, 16.16
        std::uint64_t since_ms; // since its last accepted state
        std::uint32_t reserve_ms;
        std::int64_t way; // to the new state
        bool taken;
        std::int64_t kept_after; // when taken
    };
    std::int64_t const least = per_ms * 2500;
    std::int64_t const most = per_ms * 8000;
    for (Case const c : {
             Case{"the pace over 40 ms, nothing kept", 0, 40, 2500, 40 * per_ms, true, 0},
             Case{"a unit past the pace over 40 ms", 0, 40, 2500, 40 * per_ms + 1, false, 0},
             Case{"the way kept, at once", least, 0, 2500, least, true, 0},
             Case{"past the way kept, at once", least, 0, 2500, least + 1, false, 0},
             Case{"a still car keeps the least bank", 0, 60'000, 2500, 0, true, least},
             Case{"the least bank after a long silence", 0, 60'000, 2500, least, true, 0},
             Case{"past the least bank after a long silence", 0, 60'000, 2500, least + 1, false, 0},
             Case{"half the race's bank after a long silence", 0, 60'000, 4000, per_ms * 4000, true, 0},
             Case{"past half the race's bank", 0, 60'000, 4000, per_ms * 4000 + 1, false, 0},
             Case{"the most bank after a long silence", 0, 60'000, 8000, most, true, 0},
             Case{"past the most bank", 0, 60'000, 8000, most + 1, false, 0},
             Case{"what was kept over a lower bank is cut to it", most, 0, 2500, least + 1, false, 0},
             Case{"slower than the pace keeps the rest", 0, 1000, 8000, 400 * per_ms, true, 600 * per_ms},
         }) {
        NetworkTravel travel{along_x(0), 100'000, c.kept, true};
        char const* fault = network_travel_fault(travel, along_x(c.way), 100'000 + c.since_ms, c.reserve_ms);
        EXPECT_EQ(fault == nullptr, c.taken) << c.name;
        if (c.taken) {
            EXPECT_EQ(travel.reach, c.kept_after) << c.name;
            EXPECT_EQ(travel.position, along_x(c.way)) << c.name;
            EXPECT_EQ(travel.at_ms, 100'000 + c.since_ms) << c.name;
        } else {
            EXPECT_STREQ(fault, "Network body moved further than its car could drive") << c.name;
            EXPECT_EQ(travel.position, along_x(0)) << c.name; // a refused state changes nothing
        }
    }
    // Before a first state any position is taken, and the bank it starts with is the reserve's.
    NetworkTravel first;
    EXPECT_EQ(network_travel_fault(first, along_x(std::int64_t{1} << 30), 5, 2500), nullptr);
    EXPECT_TRUE(first.known);
    EXPECT_EQ(first.reach, least);
    // The way is measured in three dimensions, each axis on its own first.
    NetworkTravel diagonal{along_x(0), 0, 0, true};
    std::int64_t const side = 40 * per_ms * 7 / 10; // 0.99 of the way over 40 ms, on two axes
    EXPECT_EQ(network_travel_fault(
                  diagonal, {static_cast<std::int32_t>(side), static_cast<std::int32_t>(side), 0}, 40, 2500),
              nullptr);
    NetworkTravel across{along_x(0), 0, 0, true};
    std::int64_t const over = 40 * per_ms * 8 / 10; // 1.13 of it
    EXPECT_NE(network_travel_fault(
                  across, {static_cast<std::int32_t>(over), static_cast<std::int32_t>(over), 0}, 40, 2500),
              nullptr);
}

} // namespace
} // namespace varn::simulation
