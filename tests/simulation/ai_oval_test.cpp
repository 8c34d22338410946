/*
 * Drives a computer-controlled car round the oval test track and checks that it completes laps on
 * the road and that a run repeats exactly for the same seed. A byte route is laid out from the
 * oval's centre line and handed, with a seeded random source, to an AiDriver that is then moved
 * into the car. Each step gives the car the index of the next route record, lets the driver
 * prepare its controls and then steps the body. The states and controls recorded after each step
 * are what the test compares.
 */
#include "simulation/ai_driver.hpp"
#include "simulation/motion_impl.hpp"
#include "simulation/source_step.hpp"
#include "tests/simulation/ai_route_fixture.hpp"
#include "tests/simulation/oval_fixture.hpp"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace varn::simulation {
namespace {

constexpr int route_records = 200; // about 12 units apart

// A denser route round the oval than its POINTS member: B on the centre line, A inside and D
// outside at the road's edges, C halfway to D, at `speed` whole units everywhere.
std::vector<std::uint8_t> oval_route(test_oval::OvalFixture const& f, std::uint32_t speed)
{
    // The route is a 4-byte record count followed by 64-byte records, so 200 records take 4 +
    // 12800 bytes.
    std::vector<std::uint8_t> route(4 + 64 * std::size_t{route_records});
    std::uint32_t const count = route_records;
    std::memcpy(route.data(), &count, 4);
    double const spacing = test::oval_lap_length() / route_records;
    for (int k = 0; k < route_records; ++k) {
        test::OvalFrame const c = test::oval_centre(k * spacing);
        std::size_t const base = 4 + 64 * std::size_t(k);
        // Writes x at `offset` and z 8 bytes later in 16.16; the word between them stays zero
        // here, and the finished bytes go through build_ai_route_heights together with the
        // surface.
        auto const point = [&](std::size_t offset, double out) {
            test_ai::put(route, base + offset, static_cast<std::int32_t>((c.x + out * c.out_x) * 65536.0));
            test_ai::put(route, base + offset + 8,
                         static_cast<std::int32_t>((c.z + out * c.out_z) * 65536.0));
        };
        point(0, -test::oval_half_width);
        point(12, 0);
        point(24, test::oval_half_width / 2);
        point(36, test::oval_half_width);
        test_ai::put(route, base + 52, static_cast<std::int32_t>(speed));
        test_ai::put(route, base + 56, static_cast<std::int32_t>(speed));
    }
    return build_ai_route_heights(route, f.surface);
}

// The route record after the car, as its race session reports it.
std::int32_t next_point(BodyState const& body)
{
    // The division truncates to the last record passed, and the modulo closes the lap: beyond
    // record 199 the next one is 200 % 200 = 0.
    double const spacing = test::oval_lap_length() / route_records;
    auto const passed = static_cast<std::int32_t>(test_oval::oval_position_of(body).distance / spacing);
    return (passed + 1) % route_records;
}

// `states` and `controls` get one entry per step, so an index means the same step in both;
// `widest` is the largest distance from the centre line to either side.
struct Drive {
    std::vector<BodyState> states;
    std::vector<CarControls> controls;
    int laps = 0;
    double widest = 0;
};

// A computer-driven car from a standing start, stepped in the rival fleet's order.
Drive drive_ai_laps(int steps, std::uint32_t seed)
{
    test_oval::OvalFixture f;
    std::vector<std::uint8_t> const route = oval_route(f, 150);
    SourceRandom random{seed};
    std::unique_ptr<Motion> car = f.make_car(0, 0.0);
    // The driver receives the address of `random`, which is declared ahead of the car and so is
    // destroyed after it.
    AiDriver driver(route, test_ai::driver_data(), &random, false);
    driver.reset_to_route_start();
    car->install_ai_driver(std::move(driver));
    car->hand_over_to_ai(0);
    Drive run;
    double last = 0;
    for (int i = 0; i < steps; ++i) {
        car->begin_step();
        car->set_next_point(next_point(car->body()));
        car->observe_route();
        car->ai_reverse_pass();
        car->prepare_ai_controls();
        // A false return skips both the step and its completion, but the state below is still
        // recorded, so the entry count stays equal to `steps`.
        if (car->apply_player_righting(false)) {
            car->step(DriverInput{}, normal_source_step, true);
            car->complete_step(BodyMode::full);
        }
        run.states.push_back(car->body());
        run.controls.push_back(car->controls());
        test::OvalPosition const at = test_oval::oval_position_of(car->body());
        // A lap counts when the distance falls from the last 100 units of the lap to the first
        // 100, for example from 30 before the line to 5 past it. `last` starts at 0, so the
        // standing start is not counted.
        if (last > test::oval_lap_length() - 100 && at.distance < 100) {
            ++run.laps;
        }
        last = at.distance;
        run.widest = std::max(run.widest, std::abs(at.offset));
    }
    return run;
}

TEST(AiOval, AComputerCarDrivesLapsOfTheOvalTheSameWayForTheSameSeed)
{
    int const steps = 4000;
    Drive const first = drive_ai_laps(steps, 1234);
    BodyState const& end = first.states.back();
    EXPECT_EQ(end.motion_boundary, 0);
    EXPECT_GE(first.laps, 2);
    EXPECT_LT(first.widest, test::oval_half_width); // on the road all the way
    EXPECT_EQ(end.contacts, 4);
    EXPECT_GT(end.speed, 0x8000);

    Drive const second = drive_ai_laps(steps, 1234);
    ASSERT_EQ(second.states.size(), first.states.size());
    for (std::size_t i = 0; i < first.states.size(); ++i) {
        BodyState const& a = first.states[i];
        BodyState const& b = second.states[i];
        // The assertions stop at the first step that differs and print its index, which is where
        // the two runs parted.
        ASSERT_EQ(std::memcmp(&a.pose, &b.pose, sizeof(BodyPose)), 0) << i;
        ASSERT_EQ(a.velocity, b.velocity) << i;
        ASSERT_EQ(a.angular_velocity, b.angular_velocity) << i;
        ASSERT_EQ(a.wheel_speed, b.wheel_speed) << i;
        ASSERT_TRUE(first.controls[i] == second.controls[i]) << i;
    }
    // Another seed draws other offsets and speed variations.
    Drive const other = drive_ai_laps(200, 99);
    bool differs = false;
    // The other run has 200 steps and the first has 4000, so the index stays inside both; one
    // differing pose is enough.
    for (std::size_t i = 0; i < other.states.size(); ++i) {
        differs = differs || std::memcmp(&other.states[i].pose, &first.states[i].pose, sizeof(BodyPose)) != 0;
    }
    EXPECT_TRUE(differs);
}

} // namespace
} // namespace varn::simulation
