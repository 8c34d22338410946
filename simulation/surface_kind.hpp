#pragma once

#include <cstdint>

namespace varn::simulation {

// The ground under a wheel, by kind 0..3: every grip and loss table has a column a kind. A kind
// above them, however it was stored, counts as kind 0.
inline constexpr std::uint8_t surface_kinds = 4;

constexpr std::uint8_t known_surface_kind(std::uint32_t kind) noexcept
{
    return kind < surface_kinds ? static_cast<std::uint8_t>(kind) : 0;
}

// The surface kind of a corner sample's attribute: its low seven bits when the high one of the
// byte is set, else the whole attribute.
constexpr std::uint8_t surface_kind(std::uint16_t attribute) noexcept
{
    return known_surface_kind((attribute & 0x80u) != 0 ? (attribute & 0x7Fu) : attribute);
}

} // namespace varn::simulation
