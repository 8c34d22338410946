/*
 * Folds a value's magnitude into 1..65536, keeping its sign; zero stays zero.
 */
#include "simulation/network_controls.hpp"

namespace varn::simulation {

std::int32_t pack_network_value(std::int32_t value) noexcept
{
    if (value == 0) {
        return 0;
    }
    // Widened first, since INT32_MIN has no 32-bit negation.
    std::int64_t const magnitude = value < 0 ? -static_cast<std::int64_t>(value) : value;
    // 65536 stays 65536; 65537 wraps to 1.
    auto const packed = static_cast<std::int32_t>(((magnitude - 1) % 65536) + 1);
    return value < 0 ? -packed : packed;
}

} // namespace varn::simulation
