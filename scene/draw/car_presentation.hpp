#pragma once

#include "scene/draw/car_lamps.hpp"
#include "scene/draw/cockpit.hpp"
#include "scene/draw/wheel_presentation.hpp"
#include "scene/view/car_shadow_outline.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace varn::scene {

// A car drawn as another program published it: detail, viewports and per-node choices.
struct CarDrawOverride {
    std::uint8_t model_detail = 0;  // 0..2
    std::uint8_t viewport_mask = 0; // 0..15
    std::vector<std::uint8_t> node_flags;
    std::vector<std::uint16_t> node_meshes;

    friend bool operator==(CarDrawOverride const&, CarDrawOverride const&) = default;
};

// One car's drawable record, self-contained: nothing in it refers back to the simulation.
struct CarPresentation {
    std::array<float, 16> pose{};               // car space to world, row vectors, translation in 12..14
    std::int16_t steering_angle = 0;            // 1/4096 turn
    std::array<std::int16_t, 4> wheel_angles{}; // spin of wheels 1..4, 1/4096 turn
    CarShadow shadow;
    bool has_shadow = false;
    std::array<std::uint8_t, 17> damage{};     // part damage levels 0..3
    std::array<std::int16_t, 2> lean_angles{}; // the body's two visual angles, 1/4096 turn
    std::uint8_t variant_state = 0;            // state of the car-mesh variant selection
    CarLampState lamps;
    WheelPresentation wheels;
    bool has_wheels = false;
    std::optional<CarDrawOverride> published;
    std::int32_t actor = -1; // the actor slot as the draw sees it, -1 for none
    std::uint8_t mesh_variants_enabled = 1;
    std::optional<PublishedCockpit> cockpit; // a cockpit pose computed elsewhere
};

// Another car of the race as listed for drawing.
struct RivalPresentation {
    std::uint32_t actor = 0;
    CarPresentation car;
};

} // namespace varn::scene
