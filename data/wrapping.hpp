#pragma once

#include "data/fixed_point.hpp"

#include <cstdint>

// Sums and differences the game kept in 32-bit registers: they wrap as its did, taken on unsigned
// values so that no step overflows a signed one. Integer-only; may be called from any thread.
namespace varn {

constexpr std::int32_t wrap_add(std::int32_t a, std::int32_t b) noexcept
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

constexpr std::int32_t wrap_sub(std::int32_t a, std::int32_t b) noexcept
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

constexpr std::int32_t wrap_neg(std::int32_t a) noexcept
{
    return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a));
}

// |a| kept to 32 bits: the magnitude of -2^31 stays -2^31, as the game's did.
constexpr std::int32_t wrap_abs(std::int32_t a) noexcept
{
    return a < 0 ? wrap_neg(a) : a;
}

// |a| in 64 bits, where -2^31 has a magnitude.
constexpr std::int64_t wide_abs(std::int32_t a) noexcept
{
    return a < 0 ? -static_cast<std::int64_t>(a) : a;
}

// The same on each component of a vector.
constexpr Q16Vector wrap_add(Q16Vector const& a, Q16Vector const& b) noexcept
{
    return {wrap_add(a[0], b[0]), wrap_add(a[1], b[1]), wrap_add(a[2], b[2])};
}

constexpr Q16Vector wrap_sub(Q16Vector const& a, Q16Vector const& b) noexcept
{
    return {wrap_sub(a[0], b[0]), wrap_sub(a[1], b[1]), wrap_sub(a[2], b[2])};
}

constexpr Q16Vector wrap_neg(Q16Vector const& a) noexcept
{
    return {wrap_neg(a[0]), wrap_neg(a[1]), wrap_neg(a[2])};
}

} // namespace varn
