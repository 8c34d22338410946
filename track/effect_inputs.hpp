#pragma once

#include "data/fixed_point.hpp"

#include <array>
#include <cstdint>

// What the car body hands the scene effects each step (it fills them; the effects read them); the
// session completes the slot, gates and counts.
namespace varn::scene {

// The wheel part of a car presentation, filled from the car body: 16.16 world values.
struct WheelPresentation {
    std::array<std::array<std::int32_t, 3>, 4> corners{}; // wheel positions; 0 and 1 front, 2 and 3 rear
    std::array<std::int32_t, 4> ground_heights{};
    std::array<std::uint8_t, 4> surfaces{};
    std::int32_t height_offset = 0;
    std::uint8_t distant = 0; // a fleet body in its distant mode

    friend bool operator==(WheelPresentation const&, WheelPresentation const&) = default;
};

// One wheel as the surface effects and skid marks see it.
struct WheelEffectInput {
    Q16Vector position{};
    Q16Vector axis_a{}; // along the wheel
    Q16Vector axis_b{}; // across the wheel
    std::int32_t ground_height = 0;
    std::int32_t slip_a = 0;        // longitudinal
    std::int32_t slip_b = 0;        // lateral
    std::uint8_t surface_class = 0; // 0..3
    std::uint8_t no_mark = 0;       // the wheel is off the ground
};

// One car for the surface effects and the skid marks.
struct CarEffectInput {
    Q16Vector position{};
    Q16Vector velocity{}; // also the travel vector of the skid marks
    Q16Vector up{0, q16_one, 0};
    Q16Vector forward{q16_one, 0, 0};
    Q16Vector side{0, 0, q16_one};
    std::array<WheelEffectInput, 4> wheels{};
    std::int32_t bounding_radius = 0;   // the car's cloud starts that far behind
    std::int32_t front_drive_share = 0; // 0x10000 all front, 0 all rear
    std::int32_t drive_direction = 0;   // signed
    std::uint8_t car_slot = 0;          // 0..15
    std::uint8_t gate = 1;              // viewport mask of the effects; for skid marks the mark gate
    std::uint8_t spray_only = 0;
    std::uint8_t recovering = 0; // the rollover recovery runs
    std::uint8_t surface = 0;
    std::uint8_t second_cloud = 0;
};

// One car for the engine effects.
struct EngineEffectInput {
    Q16Vector position{};
    std::array<Q16Vector, 3> rows{}; // forward, up, lateral
    std::int32_t engine_speed = 0;
    std::int32_t engine_reference = 0; // a bang needs the speed 39322 above it
    std::uint8_t car_slot = 0;         // 0..15
    std::uint8_t car_type = 0;         // 0..9
    std::uint8_t view_mask = 1;        // 0: the car is not shown
    std::uint8_t gear = 0;             // 0 neutral, 1..6, 7 reverse
    std::uint8_t own_car = 0;
};

// A hard contact between two cars (or a car and a barrier) that throws fragments.
struct CarImpact {
    Q16Vector position{};
    Q16Vector velocity{};
    std::uint32_t intensity = 0; // 16.16, 0..65536
    std::uint8_t palette_a = 0;  // 0..11, one per car
    std::uint8_t palette_b = 0;

    bool operator==(CarImpact const&) const = default;
};

// One contact that throws sparks: a car scraping the ground, a barrier or another car.
struct SparkSource {
    Q16Vector position{};
    Q16Vector direction{};      // unit direction of travel, negated
    Q16Vector velocity{};       // without its component into the ground
    std::uint32_t strength = 0; // Q16 0..1.0
    std::uint8_t scatter = 0;   // 1: the sparks fan out sideways

    bool operator==(SparkSource const&) const = default;
};

} // namespace varn::scene
