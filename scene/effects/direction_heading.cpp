/*
 * Finds a heading from the x and z parts with one division and a lookup in a table built on first
 * use, then unfolds that angle of at most 45 degrees to the full circle.
 */
#include "scene/effects/direction_heading.hpp"

#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace varn::scene {

namespace {

std::array<std::uint16_t, 513> build_table()
{
    std::array<std::uint16_t, 513> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        double const angle = std::atan(static_cast<double>(i) / 512.0) * 2048.0 / std::numbers::pi;
        // The small bias keeps atan(1) at exactly 512.
        table[i] = static_cast<std::uint16_t>(std::floor(angle + 1e-9));
    }
    return table;
}

} // namespace

std::span<std::uint16_t const, 513> arctangent_table() noexcept
{
    static std::array<std::uint16_t, 513> const table = build_table();
    return table;
}

std::int32_t direction_heading(Q16Vector const& direction) noexcept
{
    std::int64_t const x = direction[0];
    std::int64_t const z = direction[2];
    // The axes are settled first, so neither magnitude is 0 in the division below; a zero
    // direction gives 0.
    if (z == 0) {
        return x < 0 ? 2048 : 0;
    }
    if (x == 0) {
        return z > 0 ? 1024 : -1024;
    }
    std::int64_t const a = std::llabs(z);
    std::int64_t const b = std::llabs(x);
    // For x = 1, z = 2 the ratio is 32768 and entry 256 holds 302; as z is larger, the result is
    // 1024 - 302 = 722, about 63 degrees.
    std::int64_t const ratio = (a < b ? a : b) * 65536 / (a < b ? b : a); // 0..65536
    std::int32_t const f = arctangent_table()[static_cast<std::size_t>(ratio / 128)];
    std::int32_t const c = b < a ? 1024 - f : f;
    if (x > 0) {
        return z > 0 ? c : -c;
    }
    if (z > 0) {
        return 2048 - c;
    }
    // The low 16 bits of c - 2048, taken on unsigned values.
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(c) - 2048u);
}

} // namespace varn::scene
