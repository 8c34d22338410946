#pragma once

#include "data/model_container.hpp"

#include <cstdint>

namespace varn::scene {

// A model node's kind: the low 24 bits of its identity word, whose high byte holds the node's
// flags. The kinds below are the ones the loaders and the drawing treat apart.
inline constexpr std::uint32_t node_kind_bits = 0x00FFFFFFu;

constexpr std::uint32_t node_kind(std::uint32_t id_flags) noexcept
{
    return id_flags & node_kind_bits;
}

constexpr std::uint32_t node_kind(ModelContainer::Node const& node) noexcept
{
    return node_kind(node.id_flags);
}

// The identity word with another kind and the same flags.
constexpr std::uint32_t with_node_kind(std::uint32_t id_flags, std::uint32_t kind) noexcept
{
    return (id_flags & ~node_kind_bits) | node_kind(kind);
}

// Roots that stand for no placed object: none of them is a moving controller or a prop instance,
// and the first is not placed in a car's or the track's visibility either.
inline constexpr std::uint32_t unplaced_root = 999;
inline constexpr std::uint32_t second_unplaced_root = 998;

constexpr bool is_unplaced_root(std::uint32_t kind) noexcept
{
    return kind == unplaced_root || kind == second_unplaced_root;
}

// The nodes of a car model.
namespace car_node {

// The wheels, front (steered) and rear, each on the positive then the negative side.
inline constexpr std::uint32_t front_wheel_positive = 1;
inline constexpr std::uint32_t front_wheel_negative = 2;
inline constexpr std::uint32_t rear_wheel_positive = 3;
inline constexpr std::uint32_t rear_wheel_negative = 4;

constexpr bool is_wheel(std::uint32_t kind) noexcept
{
    return kind >= front_wheel_positive && kind <= rear_wheel_negative;
}

constexpr bool is_front_wheel(std::uint32_t kind) noexcept
{
    return kind == front_wheel_positive || kind == front_wheel_negative;
}

// The body, which leans with the car.
inline constexpr std::uint32_t body = 300;

// The race-number and list panels: the first side shows the first number and list A, the second
// side the second number and list B, and two panels show only the second number or list B.
inline constexpr std::uint32_t first_side_panel = 15;
inline constexpr std::uint32_t second_side_panel = 16;
inline constexpr std::uint32_t second_number_panel = 9;
inline constexpr std::uint32_t second_list_panel = 21;

// The panels that carry a list texture, which the car's name texture replaces.
constexpr bool is_list_panel(std::uint32_t kind) noexcept
{
    return kind == first_side_panel || kind == second_side_panel || kind == second_list_panel;
}

// The lamps, front and rear, each on the positive then the negative side; the second bonus car
// has one slab for its lamps at both ends.
inline constexpr std::uint32_t front_lamp_positive = 24;
inline constexpr std::uint32_t front_lamp_negative = 25;
inline constexpr std::uint32_t rear_lamp_positive = 10;
inline constexpr std::uint32_t rear_lamp_negative = 11;
inline constexpr std::uint32_t lamp_slab = 30;

} // namespace car_node

} // namespace varn::scene
