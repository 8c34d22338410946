/*
 * Rotates body offsets into world axes, turns cosines into angles and blends values between steps.
 * The fixed-point work runs in 64-bit integers or doubles and is narrowed only at the end. No
 * state is kept.
 */
#include "scene/effects/effect_math.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace varn::scene {

Q16Vector body_to_world(Q16Vector const& offset, std::array<Q16Vector, 3> const& rows) noexcept
{
    Q16Vector out{};
    for (std::size_t j = 0; j < 3; ++j) {
        std::int64_t raw = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            raw += raw_product(offset[i], rows[i][j]);
        }
        // Division truncates toward zero, so the remainder decides the rounding: raw 0x18000 gives
        // 1 and a tie, which goes to 2, while 0x28000 stays at 2.
        std::int64_t quotient = raw / 65536;
        std::int64_t const remainder = raw % 65536;
        std::int64_t const magnitude = remainder < 0 ? -remainder : remainder;
        if (magnitude > 0x8000 || (magnitude == 0x8000 && (quotient & 1) != 0)) {
            quotient += raw < 0 ? -1 : 1;
        }
        out[j] = static_cast<std::int32_t>(std::clamp<std::int64_t>(quotient, INT32_MIN, INT32_MAX));
    }
    return out;
}

std::int32_t cosine_angle(std::int32_t c) noexcept
{
    // Capping at 0xffff makes a full 65536 shift down to 4095, a ratio of exactly 1.
    std::int64_t const magnitude = std::min<std::int64_t>(std::llabs(static_cast<long long>(c)), 0xffff);
    double const ratio = static_cast<double>(magnitude >> 4) / 4095.0;
    std::int32_t const angle = radians_to_angle(std::asin(std::min(ratio, 1.0)));
    return c < 0 ? -angle : angle;
}

std::int32_t blend_q16(std::int32_t previous, std::int32_t current, double t) noexcept
{
    double const p = previous;
    double const c = current;
    double value = 0.0;
    if (previous == 0 || current == 0 || ((previous < 0) != (current < 0))) {
        value = t * c + (1.0 - t) * p;
    } else {
        value = p + t * (c - p);
    }
    // Keeps floating-point error from carrying the result past current.
    value = current >= previous ? std::min(value, c) : std::max(value, c);
    return static_cast<std::int32_t>(std::round(value));
}

float checked_fraction(float fraction, char const* message)
{
    // clamp would let NaN through, so this test comes first.
    if (!std::isfinite(fraction)) {
        throw std::runtime_error(message);
    }
    return std::clamp(fraction, 0.0f, 1.0f);
}

} // namespace varn::scene
