/*
 * Snapshots one car's state for the effect, wheel and ground-scrape code, which thus needs no
 * access to the Impl. Each readout is const and fills a fresh struct by value from the shared
 * Impl, so a result shows the state at the moment of the call and does not follow later steps.
 * Some fields are fixed constants or flags derived from the body rather than copies.
 */
#include "simulation/motion.hpp"
#include "simulation/motion_impl.hpp"

namespace varn::simulation {
namespace {

// The radius of the sphere round the car's box.
std::int32_t bounding_radius(Q16Vector const& half) noexcept
{
    std::uint64_t sum = 0;
    for (std::int32_t h : half) {
        // Going through uint32 keeps a square with its top bit set from being sign-extended into
        // the 64-bit sum.
        sum += static_cast<std::uint32_t>(mul(h, h));
    }
    // The sum is Q16, so the shift makes it Q32 and its root Q16 again: halves of 3.0, 0 and 4.0
    // sum to 25.0 and give 5.0.
    return static_cast<std::int32_t>(integer_sqrt(sum << 16));
}

} // namespace

scene::WheelPresentation Motion::wheel_presentation(std::uint8_t distant) const noexcept
{
    Impl const& m = *impl_;
    scene::WheelPresentation out;
    for (std::size_t w = 0; w < 4; ++w) {
        out.corners[w] = m.body.pose.corners[w];
        out.ground_heights[w] = m.body.pose.corner_samples[w].height;
        out.surfaces[w] = m.body.wheel_surface[w];
    }
    out.height_offset = m.half_extents[1];
    out.distant = distant;
    return out;
}

scene::EngineEffectInput Motion::engine_effect_input() const noexcept
{
    Impl const& m = *impl_;
    scene::EngineEffectInput out;
    out.position = m.body.pose.position;
    out.rows = m.body.pose.rows;
    out.engine_speed = m.controls.engine_speed;
    out.engine_reference = m.body.start_engine_speed;
    out.car_slot = static_cast<std::uint8_t>(m.damage_owner);
    out.car_type = static_cast<std::uint8_t>(m.car);
    out.view_mask = 1;
    out.gear = static_cast<std::uint8_t>(m.controls.gear);
    out.own_car = m.owner_flag;
    return out;
}

scene::CarEffectInput Motion::car_effect_input() const noexcept
{
    Impl const& m = *impl_;
    BodyState const& b = m.body;
    scene::CarEffectInput out;
    out.position = b.pose.position;
    out.velocity = b.velocity;
    // Up is the ground's normal, not the body's own row 1, so it need not be square to forward and
    // side.
    out.up = b.pose.ground_normal;
    out.forward = b.pose.rows[0];
    out.side = b.pose.rows[2];
    for (std::size_t w = 0; w < 4; ++w) {
        scene::WheelEffectInput& wheel = out.wheels[w];
        wheel.position = b.pose.corners[w];
        wheel.axis_a = b.wheel_forward[w];
        wheel.axis_b = b.wheel_lateral[w];
        wheel.ground_height = b.pose.corner_samples[w].height;
        wheel.slip_a = b.longitudinal_slip[w];
        wheel.slip_b = b.lateral_slip[w];
        wheel.surface_class = b.wheel_surface[w];
        // Set while the wheel has no contact.
        wheel.no_mark = b.wheel_contact[w] == 0 ? 1 : 0;
    }
    out.bounding_radius = bounding_radius(m.half_extents);
    out.front_drive_share = m.controls.front_drive_share;
    // The mask keeps the index within 0..7 whatever the gear holds; a gear of -1 would read entry
    // 7.
    out.drive_direction = gear_ratios[static_cast<std::uint8_t>(m.controls.gear) & 7u];
    out.car_slot = static_cast<std::uint8_t>(m.damage_owner);
    out.gate = 1;
    // Set only when the whole body counts no contacts, unlike the per-wheel flag above.
    out.spray_only = b.contacts == 0 ? 1 : 0;
    out.recovering = b.recovery.active;
    out.surface = b.tire_effect_gate;
    out.second_cloud = 0;
    return out;
}

GroundScrapeSource Motion::ground_scrape_source() const noexcept
{
    Impl const& m = *impl_;
    GroundScrapeSource out;
    out.pose = m.body.pose;
    out.velocity = m.body.velocity;
    out.contact = m.ground.in_contact;
    out.excluded = m.ground.surface_kind;
    out.car = static_cast<std::uint32_t>(m.car);
    out.blocking = 0;
    out.blocking_gate = m.body.tire_effect_gate;
    // Weather 3 and 5 count as wet and 4 as snow, so the two flags are never both set.
    out.wet = m.weather == 3 || m.weather == 5 ? 1 : 0;
    out.snow = m.weather == 4 ? 1 : 0;
    out.in_bounds = m.body.motion_boundary == 0 ? 1 : 0;
    return out;
}

} // namespace varn::simulation
