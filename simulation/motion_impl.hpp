#pragma once

#include "data/fixed_point.hpp"
#include "data/hpc_surface.hpp"
#include "simulation/ai_control_output.hpp"
#include "simulation/ai_driver.hpp"
#include "simulation/body_state.hpp"
#include "simulation/car_controls.hpp"
#include "simulation/motion.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace varn::simulation {

// The ground contact record that each contact step rebuilds and the next body step reads.
struct GroundContact {
    std::array<std::uint8_t, 8> in_contact{};   // per corner
    std::array<std::uint8_t, 8> surface_kind{}; // per corner, 0..3
    std::array<std::uint8_t, 8> supporting{};   // corner indices, descending
    std::uint8_t count = 0;                     // supporting corners 0..8
    Q16Vector normal{0, q16_one, 0};            // unit, y not negative
    std::uint8_t upright = 0;
};

// The values a body step puts back when its contact step finds no surface.
struct PreStepSnapshot {
    BodyState body{}; // its impact record list is empty
    GroundContact ground{};
    CarControls controls{0, false, 2};
};

// The five slots that collect forces and moments between steps.
struct PendingSlots {
    Q16Vector barrier_moment{};
    Q16Vector prop_force{};
    Q16Vector prop_moment{};
    Q16Vector car_impulse{};
    Q16Vector car_spin{};
};

// The computer-driver bookkeeping of a body.
struct DriverBookkeeping {
    std::int32_t next_route_point = 0;
    bool ai_controlled = false;
    bool route_observed = false;
    bool righting_allowed = true;
    bool last_step_barrier_contacts = false;
    AiControlOutput prepared{};
    bool reverse_pass_done = false;
    bool controls_prepared = false;
    bool full_contact_done = false;
    bool distant_done = false;
    bool righting_ran = false;
    bool rollover_copy = false;
};

// A car body's whole state. The step stages are free functions over it, each in the file of its
// concept; `Motion` forwards to them.
struct Motion::Impl {
    // Throws as Motion::Motion.
    Impl(HpcSurface const& surface, BodyPose const& pose, std::uint32_t car, bool manual_gearbox,
         std::int32_t weather, bool rolling_start, DamageContext* damage, SurfaceRoughness* roughness,
         scene::BarrierData const* barriers, bool light_particles);
    ~Impl();
    Impl(Impl const&) = delete;
    Impl& operator=(Impl const&) = delete;

    HpcSurface const* surface = nullptr;          // never null
    scene::BarrierData const* barriers = nullptr; // null: no barrier recovery
    PendingSlots pending{};
    Q16Vector distant_heading{};

    std::int32_t car = 0;
    std::int32_t wet_class = 0; // 0 for weather 1 and 2, 2 for 3 and 4, 1 for 5
    bool manual_gearbox = false;
    bool light_particles = false; // carried through resets only
    std::int32_t weather = 1;     // 1..5

    DriverBookkeeping driver{};
    std::optional<AiDriver> ai; // the installed computer driver

    std::optional<PreStepSnapshot> snapshot;
    bool contact_step_pending = false;
    bool barrier_contacts_enabled = true;

    Q16Vector half_extents{};
    std::array<Q16Vector, 8> corner_offsets{}; // body frame, corner order
    std::int32_t mass = 0;                     // 16.16
    std::int32_t mass_reciprocal = 0;          // 2^32 / mass

    CarControls controls;
    BodyState body{};

    DamageContext* damage = nullptr;       // never null
    SurfaceRoughness* roughness = nullptr; // never null

    std::int32_t damage_owner = 0; // actor 0..15
    std::uint8_t model_detail = 0;
    std::uint16_t model_key = 0;
    std::uint8_t owner_flag = 1; // 1 for a car a human drives
    std::uint8_t rolling_start = 0;
    std::uint8_t network_driven = 0;
    std::uint8_t remote = 0;
    std::uint8_t local_player = 0;

    bool brake_lights = false; // the stored flag of a player-driven car
    std::int32_t uprightness = q16_one;
    GroundContact ground{};
    std::array<std::uint8_t, 8> previous_in_contact{};
    Q16Vector body_frame_normal{0, q16_one, 0}; // ground normal in body axes, from the contact step
    std::array<Q16Vector, 3> wheel_patch{};     // the wheel-patch vectors A, B, C
    std::uint32_t patch_latch = 0;
    std::array<Q16Vector, 3> contact_vectors{}; // further vectors carried by the contact resolution
};

// The rolling-start velocity of a pose: 0.8 per tick along its heading with the up part removed.
Q16Vector rolling_start_velocity(BodyPose const& pose) noexcept;

// The body's detached `part` into its damage context's pool, leaving with the body's pose, velocity,
// car, detail, owner and model. Throws what the pool's spawn throws.
void spawn_detached_part(Motion::Impl& body, std::uint8_t part);

} // namespace varn::simulation
