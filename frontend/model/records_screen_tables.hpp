#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace varn::frontend {

// The source rectangle of a car badge in the records sprite sheet, in pixels.
struct BadgeRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    bool operator==(BadgeRect const&) const = default;
};

// The abbreviated track names of the records screens, indexed by track; the same in every language.
std::array<std::string_view, 10> const& track_short_names();

// The badge rectangle of each car, indexed by car.
std::array<BadgeRect, 10> const& car_badge_rects();

} // namespace varn::frontend
