#pragma once

#include <compare>
#include <cstdint>

namespace varn::frontend {

// One window size the graphics settings offer.
struct DisplayMode {
    std::int32_t width = 0;
    std::int32_t height = 0;

    auto operator<=>(DisplayMode const&) const = default;
};

} // namespace varn::frontend
