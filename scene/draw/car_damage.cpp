/*
 * Maps car-model nodes to damage levels through one part table, read by node kind for the level
 * and by part number for the node value. Separately, it turns a detached part's 16.16 pose into a
 * float matrix, with the pivot taken out of the translation.
 */
#include "scene/draw/car_damage.hpp"

#include "data/fixed_point_float.hpp"
#include "track/model_node_kind.hpp"

#include <stdexcept>

namespace varn::scene {
namespace {

// The index is the part number and the value its node kind, so kind 13 reads part_levels[11].
// Reordering entries would change both lookups.
constexpr std::array<int, 17> part_node_values = {5,  6,  8,  9,  12, 15, 16, 17, 21,
                                                  22, 23, 13, 20, 24, 25, 10, 11};

constexpr std::array<std::array<std::int32_t, 3>, 5> pivots = {{
    {104857, -13107, 45875},
    {104857, -13107, -45875},
    {104857, 9830, 0},
    {144179, -19660, 0},
    {-144179, -19660, 0},
}};

} // namespace

std::uint8_t car_mesh_damage_variant(int node_value, std::uint8_t const (&part_levels)[17])
{
    int const kind = static_cast<int>(node_kind(static_cast<std::uint32_t>(node_value)));
    int part = -1;
    for (std::size_t i = 0; i < part_node_values.size(); ++i) {
        if (part_node_values[i] == kind) {
            part = static_cast<int>(i);
            break;
        }
    }
    if (kind == 709) {
        part = 3;
    }
    if (part < 0) {
        return 0;
    }
    std::uint8_t const level = part_levels[part];
    if (level > 3) {
        throw std::runtime_error("Car damage requires original mesh variants0..3");
    }
    return level;
}

int car_part_mesh_id(unsigned part)
{
    return part_node_values.at(part);
}

std::array<float, 16> detached_component_offset(DetachedComponentPose const& part, bool mirrored)
{
    unsigned slot = part.slot;
    std::array<std::array<std::int32_t, 3>, 3> rows = part.orientation;
    if (mirrored) {
        for (std::int32_t& value : rows[2]) {
            value = -value;
        }
        // Slots 0 and 1 differ only in the lateral sign, so the swap cancels the negated row and
        // the translation stays the same.
        if (slot <= 1) {
            slot = 1 - slot;
        }
    }
    std::array<std::int32_t, 3> const& pivot = pivots.at(slot);
    std::array<float, 16> out{};
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
            out[r * 4 + k] = q16_to_float(rows[r][k]);
        }
    }
    for (int k = 0; k < 3; ++k) {
        std::int64_t offset = 0;
        for (int r = 0; r < 3; ++r) {
            // The product needs 64 bits: 104857 times 65536 is already past the 32-bit range.
            offset += (std::int64_t{pivot[r]} * rows[r][k]) >> 16;
        }
        out[12 + k] = q16_to_float(std::int64_t{part.position[k]} - offset);
    }
    out[15] = 1.0f;
    return out;
}

} // namespace varn::scene
