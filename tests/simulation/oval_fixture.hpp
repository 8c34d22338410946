#pragma once

#include "data/hpc_surface.hpp"
#include "simulation/ai_driver.hpp"
#include "simulation/body_pose.hpp"
#include "simulation/damage_context.hpp"
#include "simulation/driver_input.hpp"
#include "simulation/motion.hpp"
#include "simulation/motion_impl.hpp"
#include "simulation/source_step.hpp"
#include "simulation/surface_roughness.hpp"
#include "tests/support/oval_track.hpp"
#include "track/barrier_data.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

// Cars on the synthetic oval of the test kit (tests/support/oval_track.hpp): its height surface,
// route points, barriers and the race's damage context, and a scripted player that drives laps.
namespace varn::simulation::test_oval {

struct OvalFixture {
    OvalFixture()
        : points(test::oval_points()), surface(test::oval_hpc()),
          barriers(points, test::oval_sector_centres()), damage(surface, &barriers, false, {})
    {
    }

    // A body of `car` at distance `s` along the circuit, `lateral` units out, facing the direction
    // of travel, standing or rolling, in `weather`.
    std::unique_ptr<Motion> make_car(std::uint32_t car, double s, double lateral = 0.0, bool rolling = false,
                                     std::int32_t weather = 1)
    {
        test::OvalStart const start = test::oval_start(s, lateral);
        BodyPose pose;
        place_initial_body(pose, surface, StartPlacement{start.x, start.z, start.heading, 0}, car, nullptr,
                           true);
        auto body = std::make_unique<Motion>(surface, pose, car, false, weather, rolling, &damage, &roughness,
                                             &barriers, false);
        body->set_start_hold(false);
        return body;
    }

    // A computer car: a driver on the oval's route installed and the controls handed to it.
    std::unique_ptr<Motion> make_ai_car(std::uint32_t car, double s, double lateral = 0.0,
                                        bool rolling = false)
    {
        std::unique_ptr<Motion> body = make_car(car, s, lateral, rolling);
        body->install_ai_driver(AiDriver(route, driver_data(), &random, false));
        body->hand_over_to_ai(0);
        body->release_ai_start();
        return body;
    }

    // A driver-table row that the driver accepts: throttle 0.75, small variations.
    static AiDriverData driver_data()
    {
        AiDriverData data;
        data.row[19] = 3;
        data.row[21] = data.row[22] = 1;
        data.row[23] = data.row[24] = 2;
        std::uint32_t const throttle = 0xC000;
        std::memcpy(data.row.data() + 28, &throttle, 4);
        data.variations = {std::vector<std::int16_t>{1, 2, 3}, std::vector<std::int16_t>{4, 5},
                           std::vector<std::int16_t>{-3, 3}};
        return data;
    }

    test::Bytes points;
    HpcSurface surface;
    scene::BarrierData barriers;
    DamageContext damage;
    SurfaceRoughness roughness;
    SourceRandom random;
    std::vector<std::uint8_t> route = build_ai_route_heights(points, surface);
};

inline double units(std::int32_t v)
{
    return v / 65536.0;
}

// Where the body is on the circuit.
inline test::OvalPosition oval_position_of(BodyState const& body)
{
    return test::oval_position(units(body.pose.position[0]), units(body.pose.position[2]));
}

// A player holding the throttle up to `target_speed` (units per tick) and steering with the
// analog axis toward the centre line `look_ahead` units ahead.
inline DriverInput scripted_oval_input(BodyState const& body, double target_speed = 1.6,
                                       double look_ahead = 18.0)
{
    test::OvalPosition const at = oval_position_of(body);
    test::OvalFrame const aim = test::oval_centre(at.distance + look_ahead);
    double const dx = aim.x - units(body.pose.position[0]);
    double const dz = aim.z - units(body.pose.position[2]);
    auto const& side = body.pose.rows[2];
    auto const& forward = body.pose.rows[0];
    double const across = dx * units(side[0]) + dz * units(side[2]);
    double const ahead = dx * units(forward[0]) + dz * units(forward[2]);
    double const bearing = std::atan2(across, std::max(ahead, 1.0));
    DriverInput input;
    input.analog_mode = 1;
    input.sensitivity = 2;
    input.steering_analog = 1;
    input.steering_axis =
        static_cast<std::int32_t>(std::lround(std::clamp(-bearing * 3.0, -1.0, 1.0) * 65536.0));
    double const speed = units(body.speed);
    if (speed < target_speed) {
        input.throttle_held = 1;
    } else if (speed > target_speed + 0.3) {
        input.brake_held = 1;
    }
    return input;
}

// The scripted player's pedals and steering as a computer driver's output, to be handed to a
// computer-owned car before its step (`Motion::Impl::driver.prepared`).
inline AiControlOutput scripted_oval_output(BodyState const& body, double target_speed = 1.6)
{
    DriverInput const input = scripted_oval_input(body, target_speed);
    AiControlOutput output;
    output.left = input.steering_axis < 0 ? -input.steering_axis : 0;
    output.right = input.steering_axis > 0 ? input.steering_axis : 0;
    output.throttle = input.throttle_held != 0 ? 0x10000 : 0;
    output.brake = input.brake_held != 0 ? 0x10000 : 0;
    return output;
}

// Hands the car its computer output for the coming step.
inline void prepare_output(Motion& car, AiControlOutput const& output)
{
    car.impl().driver.prepared = output;
    car.impl().driver.controls_prepared = true;
}

// One step of a car on the oval before the car contact pass: its next route point, its computer
// driver's controls or the scripted player's holding `player_speed`, and its body step with its
// contacts left for complete_step.
inline void step_oval_car(Motion& car, SourceStep const& step, double player_speed)
{
    double const spacing = test::oval_lap_length() / test::oval_route_records;
    car.begin_step();
    auto const passed = static_cast<std::int32_t>(oval_position_of(car.body()).distance / spacing);
    car.set_next_point((passed + 1) % test::oval_route_records);
    car.observe_route();
    car.ai_reverse_pass();
    car.prepare_ai_controls();
    bool const player = !car.ai_controlled();
    DriverInput const input = player ? scripted_oval_input(car.body(), player_speed) : DriverInput{};
    if (car.apply_player_righting(player)) {
        car.step(input, step, true);
    }
}

} // namespace varn::simulation::test_oval
