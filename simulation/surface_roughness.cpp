/*
 * Hands out a fixed table's entries in turn, wrapping at its end.
 */
#include "simulation/surface_roughness.hpp"

#include <array>

namespace varn::simulation {
namespace {

// In 16.16, 655 is about 0.01 and -1966 about -0.03.
constexpr std::array<std::int32_t, SurfaceRoughness::table_size> roughness_table{
    655, -1310, -1966, 655, -1310, 0, -1310, -1966, 655, -1310, 655, 1966, -1310, -655, 1966};

} // namespace

std::int32_t SurfaceRoughness::next() noexcept
{
    std::int32_t const value = roughness_table[cursor_];
    cursor_ = static_cast<std::uint16_t>((cursor_ + 1) % table_size);
    return value;
}

} // namespace varn::simulation
