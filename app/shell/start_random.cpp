/*
 * Halves the wall seconds into a seed, so 100 and 101 start the same stream and default picture.
 */
#include "app/shell/start_random.hpp"

namespace varn {

StartRandom start_random(std::uint32_t wall_seconds, std::optional<std::uint32_t> menu_background) noexcept
{
    StartRandom start{SourceRandom{wall_seconds >> 1}, 0};
    std::uint32_t const first = start.random.next();
    start.menu_background = menu_background.value_or(first & 7);
    return start;
}

} // namespace varn
