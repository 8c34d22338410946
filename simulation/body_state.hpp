#pragma once

#include "data/fixed_point.hpp"
#include "simulation/body_pose.hpp"
#include "simulation/contact_kind.hpp"
#include "simulation/damage_model.hpp"
#include "simulation/surface_kind.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace varn::simulation {

// One impact event of a body step (a landing or a barrier hit). 28 bytes.
struct ImpactRecord {
    Q16Vector position{};                 // world
    ContactKind kind = ContactKind::none; // a collision
    std::int32_t intensity = 0;           // 16.16
    std::uint8_t owner = 0;               // the body's owner flag
    std::int32_t extra = -1;              // the barrier impact's last field, -1 for a landing
};
static_assert(sizeof(ImpactRecord) == 28);

// The rollover watch of one body. Seven bytes.
struct RightingState {
    std::array<std::uint8_t, 3> rollover{}; // upside down, on its side, on its nose or tail
    std::uint8_t player_righting = 0;       // a righting roll is in progress
    std::array<std::uint8_t, 3> rollover_ticks{};
};
static_assert(sizeof(RightingState) == 7);

// The barrier recovery of one body: while active the body is pushed out of a recovery chain.
struct BarrierRecovery {
    std::uint8_t active = 0;
    std::uint8_t wall_latch = 0; // sliding along the recovery wall `secondary`
    std::int32_t head = -1;      // the chain's current recovery edge, -1 for none
    std::int32_t secondary = -1; // the recovery wall last slid along, -1 for none
    Q16Vector push{};            // 0.03 times the head segment's oriented normal
    Q16Vector heading{};         // the accumulated travel direction
    Q16Vector slide{};           // 0.03 times the slid segment's oriented tangent
    std::uint64_t entries = 0;
    std::uint64_t exits = 0;
};

// What the barrier contact of a step leaves for sounds and force feedback; cleared at every step
// start.
struct StepContactOutputs {
    Q16Vector contact_point{};
    Q16Vector scrape_velocity{};
    Q16Vector scrape_direction{};
    std::int32_t impact_strength = 0;
    std::int32_t scrape_intensity = 0;
    std::int32_t scrape_speed = 0;
};

// The record through which the rest of the program sees one car body. 16.16 unless noted.
struct BodyState {
    BodyPose pose{};
    std::array<std::int16_t, 2> visual_angles{};     // lean angles for the presentation
    Q16Vector previous_position{};                   // at the start of the last step
    Q16Vector velocity{};                            // per tick
    Q16Vector angular_velocity{};                    // body axes; y is the yaw rate
    std::int32_t speed = 0;                          // |velocity|
    std::int32_t signed_speed = 0;                   // velocity along the forward axis
    std::int32_t speed_integer = 0;                  // speed * 100 >> 16
    std::int32_t start_engine_speed = 0;             // the controls' engine speed before the step
    std::int32_t frame_brake = 0;                    // the raw brake latched for the frame
    std::array<std::int32_t, 4> wheel_speed_scale{}; // min(speed * 9.52, 1.0), from the contact step
    std::array<std::int32_t, 4> wheel_speed{};
    std::array<std::int32_t, 4> longitudinal_slip{};
    std::array<std::int32_t, 4> lateral_slip{};
    std::array<Q16Vector, 4> wheel_forward{}; // unit, in the ground plane
    std::array<Q16Vector, 4> wheel_lateral{};
    std::array<std::uint8_t, 4> wheel_surface{}; // kinds 0..3
    std::array<std::uint8_t, 4> wheel_contact{}; // 1 when touching the ground
    std::array<std::uint8_t, 4> previous_rumble{};
    std::array<std::uint8_t, 4> rumble{};
    std::uint8_t tire_effect_gate = 0;
    std::int32_t contacts = 0;         // supporting contact points 0..8
    std::int32_t barrier_contacts = 0; // this step
    std::int32_t barrier_sector = -1;  // touched this step, -1 for none
    BarrierRecovery recovery{};
    std::uint64_t impacts = 0;                  // running total of impact records
    std::vector<ImpactRecord> impact_records{}; // of the last step
    std::int32_t prop_feedback = 0;             // strongest prop contact of the step, 0..1.0
    std::uint8_t feedback_kind = 0;             // published for a local player; cleared each step
    std::uint16_t feedback_value = 0;
    DamageState damage{};
    RightingState righting{};
    StepContactOutputs contact_outputs{};
    std::int32_t motion_boundary = 0; // non-zero once the body has left the height surface
};

} // namespace varn::simulation
