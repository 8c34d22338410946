#include "simulation/car_frame.hpp"

#include <cstdlib>

namespace varn::simulation {
namespace {

// Each row's squared length within the tolerance of 1, in 32 fractional bits.
bool rows_unit(std::array<std::int32_t, 9> const& m) noexcept
{
    constexpr std::int64_t unit = std::int64_t{1} << 32;
    constexpr std::int64_t tolerance = std::int64_t{car_row_length_tolerance} << 16;
    for (std::size_t r = 0; r < 3; ++r) {
        std::int64_t squared = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            squared += static_cast<std::int64_t>(m[3 * r + c]) * m[3 * r + c];
        }
        if (std::llabs(squared - unit) > tolerance) {
            return false;
        }
    }
    return true;
}

// The determinant of the rows in 48 fractional bits; exact, as every value lies within ±1.0 once
// the rows passed rows_unit.
std::int64_t determinant(std::array<std::int32_t, 9> const& m) noexcept
{
    auto const minor = [&m](std::size_t a, std::size_t b, std::size_t c, std::size_t d) {
        return static_cast<std::int64_t>(m[a]) * m[d] - static_cast<std::int64_t>(m[b]) * m[c];
    };
    return m[0] * minor(4, 5, 7, 8) - m[1] * minor(3, 5, 6, 8) + m[2] * minor(3, 4, 6, 7);
}

} // namespace

bool is_car_frame(std::array<std::int32_t, 9> const& rows) noexcept
{
    return rows_unit(rows) && determinant(rows) >= static_cast<std::int64_t>(car_frame_volume) << 32;
}

} // namespace varn::simulation
