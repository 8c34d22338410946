/*
 * Keeps the session's viewport sizes and reports whether they changed. Without split screen the
 * whole drawable is viewport one and the second viewport's sizes stay as they were; with it the
 * drawable is halved along one axis.
 */
#include "session/viewports.hpp"

#include <stdexcept>

namespace varn {

bool SessionViewports::set(std::uint32_t drawable_width, std::uint32_t drawable_height, bool vertical,
                           bool split_screen)
{
    if (!split_screen) {
        bool const changed =
            drawable_width != width || drawable_height != height || vertical != split_vertical;
        if (changed) {
            width = drawable_width;
            height = drawable_height;
            split_vertical = vertical;
        }
        return changed;
    }
    constexpr std::uint32_t largest = 2147483647u;
    // Checked before anything is stored, so a refused size leaves the old viewports in place.
    if (drawable_height < 2 || drawable_height > largest || drawable_width < 2 || drawable_width > largest) {
        throw std::runtime_error("Split screen requires at least2x2 drawable pixels");
    }
    std::uint32_t w1 = drawable_width;
    std::uint32_t h1 = drawable_height;
    std::uint32_t w2 = drawable_width;
    std::uint32_t h2 = drawable_height;
    if (vertical) {
        w1 = drawable_width / 2;
        // Subtracting instead of halving again keeps the odd pixel: a width of 1001 gives 500 and
        // 501.
        w2 = drawable_width - w1;
    } else {
        h1 = drawable_height / 2;
        h2 = drawable_height - h1;
    }
    bool const changed = w1 != width || h1 != height || w2 != second_width || h2 != second_height ||
                         vertical != split_vertical;
    if (changed) {
        split_vertical = vertical;
    }
    width = w1;
    height = h1;
    second_width = w2;
    second_height = h2;
    return changed;
}

} // namespace varn
