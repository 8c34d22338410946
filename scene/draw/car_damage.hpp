#pragma once

#include <array>
#include <cstdint>

namespace varn::scene {

// A detached car part as the scene places it: its pivot slot 0..4 and its 16.16 pose.
struct DetachedComponentPose {
    std::uint8_t slot = 0;
    std::array<std::array<std::int32_t, 3>, 3> orientation{}; // rows forward, up, lateral
    std::array<std::int32_t, 3> position{};
};

// The damage variant 0..3 to draw for a car-model node: the level of the part that the node's low
// 24 bits show (709 follows part 3), 0 for a node that shows no part. Throws std::runtime_error
// "Car damage requires original mesh variants0..3" when that level is above 3.
std::uint8_t car_mesh_damage_variant(int node_value, std::uint8_t const (&part_levels)[17]);

// The node value that shows part 0..16; std::out_of_range above 16.
int car_part_mesh_id(unsigned part);

// The world matrix (row vectors) that puts a detached part's mesh at its pose: a mesh point p lands
// at (p - pivot)·M + T. `mirrored` negates the lateral row and swaps slots 0 and 1. Throws
// std::out_of_range for a slot above 4.
std::array<float, 16> detached_component_offset(DetachedComponentPose const& part, bool mirrored);

} // namespace varn::scene
