#pragma once

#include "data/fixed_point.hpp"
#include "scene/view/car_shadow_outline.hpp"
#include "simulation/body_state.hpp"
#include "track/scene_selection.hpp"

#include <array>
#include <cstdint>

namespace varn::scene {

// What a car's shadow needs of its body and the scene, 16.16.
struct ShadowInput {
    Q16Vector normal{};   // ground normal under the car
    Q16Vector position{}; // the body's
    std::array<Q16Vector, 8> corners{};
    Q16Vector axis0{};         // along the car
    Q16Vector axis1{};         // up
    Q16Vector anchor{};        // a point of the ground plane
    Q16Vector sun{};           // the direction the shadow falls, y = 0
    std::uint32_t profile = 0; // car render identity 0..9
    std::uint8_t dry = 0;
};

// Gathers the shadow's input from the body and the selection's track, car and weather. The ground
// plane passes under the body's sixth box point. Throws std::runtime_error "Car shadow requires a
// supported track and resolved weather" for a track above 9 or a weather outside 1..5.
ShadowInput& car_shadow(ShadowInput& out, simulation::BodyState const& body,
                        ResolvedSceneSelection const& selection);

// The footprint rectangle, and in dry weather the outline cast away from the sun. Throws
// std::runtime_error "Original car shadow profile index is outside0..9".
CarShadow& car_shadow_profile(CarShadow& out, ShadowInput const& in);

} // namespace varn::scene
