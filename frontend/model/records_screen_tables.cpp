/*
 * Keeps two constant tables, one by track and one by car, and hands out references that stay valid
 * for the whole run because the arrays are static.
 */
#include "frontend/model/records_screen_tables.hpp"

namespace varn::frontend {

std::array<std::string_view, 10> const& track_short_names()
{
    static constexpr std::array<std::string_view, 10> names{
        "ZEN...", "HALV...", "TRUV...", "UMBR...", "ZOLL...",
        "ZEN.S.", "FRAX...", "BRAE...", "SPIN...", "LAVA...",
    };
    return names;
}

std::array<BadgeRect, 10> const& car_badge_rects()
{
    // Each row is x, y, width, height; car 9, for example, takes the 16 by 43 strip at the sheet's
    // top left corner.
    static constexpr std::array<BadgeRect, 10> rects{{
        {69, 0, 28, 23},
        {43, 47, 39, 15},
        {41, 23, 24, 24},
        {0, 51, 43, 11},
        {82, 48, 33, 14},
        {42, 0, 27, 19},
        {16, 1, 26, 25},
        {17, 26, 18, 25},
        {65, 24, 30, 23},
        {0, 0, 16, 43},
    }};
    return rects;
}

} // namespace varn::frontend
