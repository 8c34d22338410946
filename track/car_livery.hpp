#pragma once

#include "data/model_container.hpp"

#include <array>
#include <cstdint>
#include <utility>

namespace varn::scene {

// The livery textures of one car model: indices into its texture list, -1 where it has none.
struct CarMeshVariants {
    std::int16_t first_number = -1;  // "Num" and the first race number
    std::int16_t second_number = -1; // "Num" and the second race number
    std::int16_t list_a = -1;        // "ListA"
    std::int16_t list_b = -1;        // "ListB"

    // The texture a face group of the node with `node_value` shows instead of its own `texture`;
    // `second` picks the second livery of the pair, `enabled` false returns `texture` unchanged.
    std::int16_t select(std::uint32_t node_value, std::int16_t texture, bool second, bool enabled) const;

    friend bool operator==(CarMeshVariants const&, CarMeshVariants const&) = default;
};

// The two race numbers of each render identity 0..10; 0 where the identity has none.
inline constexpr std::array<std::pair<std::uint16_t, std::uint16_t>, 11> livery_race_numbers{{
    {10, 20},
    {1, 7},
    {0, 0},
    {3, 11},
    {9, 15},
    {4, 23},
    {12, 14},
    {2, 22},
    {0, 0},
    {0, 0},
    {0, 0},
}};

// The livery textures of `model` for `render_id`, names matched without regard to ASCII case; all
// -1 for an identity without race numbers. Throws std::runtime_error "Car livery requires an
// original render ID within 0..10" above 10.
CarMeshVariants find_livery_texture(ModelContainer const& model, unsigned render_id);

} // namespace varn::scene
