#include "simulation/car_contacts.hpp"
#include "simulation/car_pace.hpp"
#include "simulation/network_state_check.hpp"
#include "simulation/source_step.hpp"
#include "tests/simulation/body_fixture.hpp"
#include "tests/simulation/oval_fixture.hpp"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <vector>

// The pace a receiver holds another process's car to is what the cars' own steps reach: each model
// flat out tops out at the flat top speed on level ground, a little above it down a steep slope,
// and a race of the sample circuit, computer cars and players flat out among them, pushing one
// another, stays within the pace's margin.
namespace varn::simulation {
namespace {

using test::fixed;
using test::one;

// From rest at full throttle on ground of the grade (rising along x), heading along x, over a
// square of 2,048 units each way: the most speed, and the steps to 2.0.
struct FlatOut {
    std::int32_t top = 0;
    int to_two = -1;
};

FlatOut flat_out(std::uint32_t car, double grade)
{
    auto const ground = [grade](std::int32_t x, std::int32_t) {
        return static_cast<std::int32_t>(grade * x);
    };
    test_body::Fixture f(
        HpcSurface(test::write_hpc(test::hpc_uniform_surface(16, 16, 1, -2048 * one, -2048 * one, ground))),
        car);
    f.motion->set_start_hold(false);
    DriverInput input;
    input.throttle_held = 1;
    FlatOut out;
    for (int t = 0; t < 2400; ++t) {
        f.motion->begin_step();
        f.motion->step(input, normal_source_step, false);
        BodyState const& body = f.body().body;
        out.top = std::max(out.top, body.speed);
        if (out.to_two < 0 && body.speed > 2 * one) {
            out.to_two = t;
        }
        if (std::abs(body.pose.position[0]) > 2000 * one || std::abs(body.pose.position[2]) > 2000 * one) {
            break;
        }
    }
    return out;
}

TEST(CarPace, EveryModelTopsOutAtTheFlatTopSpeedAndTakesOver11sToTwo)
{
    struct Grade {
        double grade;
        double most; // of the flat top speed
    };
    for (Grade const g : {Grade{0.0, 1.001}, Grade{0.1, 1.001}, Grade{-0.1, 1.09}, Grade{-0.2, 1.13}}) {
        double highest = 0;
        for (std::uint32_t car = 0; car < 10; ++car) {
            FlatOut const run = flat_out(car, g.grade);
            double const share = run.top / double(flat_top_speed);
            highest = std::max(highest, share);
            EXPECT_LE(share, g.most) << "car " << car << ", grade " << g.grade;
            if (g.grade == 0.0) {
                EXPECT_GE(share, 0.999) << "car " << car;
                EXPECT_GE(run.to_two, 295) << "car " << car; // from rest to 2.0
            }
        }
        std::cout << "grade " << g.grade << ": the most " << highest << " of the flat top speed\n";
    }
}

// Ten cars on the sample circuit's rolling ground, started two abreast and close behind one another:
// computer cars, and players flat out (steering for the centre line) who catch them and push them
// along, each car's states judged by the travel rule as they come on time, for three minutes.
TEST(CarPace, ARaceOfTheCircuitStaysWithinItsPace)
{
    test_oval::OvalFixture track;
    std::vector<std::unique_ptr<Motion>> cars;
    std::vector<CarContactBody> slots;
    for (std::uint32_t i = 0; i < 10; ++i) {
        std::uint32_t const model = i;
        double const s = 9.0 * (i / 2);
        double const lateral = i % 2 == 0 ? -2.5 : 2.5;
        cars.push_back(i % 3 == 0 ? track.make_car(model, s, lateral) : track.make_ai_car(model, s, lateral));
        slots.push_back({cars.back().get(), model, 1, 1, 0, 0});
    }
    CarContactState contacts;
    std::vector<ContactSectorEntry> entries(cars.size(), ContactSectorEntry{3, {-1, -1, -1}, 1});
    ContactSectorGroups const groups = build_contact_sector_groups(entries.data(), entries.size());
    std::vector<NetworkTravel> travel(cars.size());
    double highest = 0;
    long impacts = 0;
    for (int t = 1; t <= 4500; ++t) {
        for (auto& car : cars) {
            test_oval::step_oval_car(*car, normal_source_step, 10.0);
        }
        impacts += static_cast<long>(
            run_car_contact_pass(contacts, slots.data(), slots.size(), groups, CarContactHooks{}).size());
        for (std::size_t i = 0; i < cars.size(); ++i) {
            cars[i]->complete_step(BodyMode::full);
            NetworkBodyState const state = cars[i]->network_state();
            highest = std::max(highest, q16_length(state.velocity) / double(flat_top_speed));
            auto const now = static_cast<std::uint64_t>(t) * step_ms;
            char const* fault =
                network_travel_fault(travel[i], state.position, now, network_travel_reserve_at(now));
            ASSERT_EQ(fault, nullptr) << "car " << i << ", step " << t;
        }
    }
    std::cout << "the most " << highest << " of the flat top speed, " << impacts << " contacts\n";
    EXPECT_GT(impacts, 50);
    EXPECT_GT(highest, 0.95); // the players reached their top speed
    EXPECT_LT(highest, 1.0 + car_pace_margin_percent / 100.0);
}

} // namespace
} // namespace varn::simulation
