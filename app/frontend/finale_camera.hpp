#pragma once

#include "audio/race_camera_view.hpp"

#include <cstdint>

namespace varn {

// The race camera the last race of a season left for the finale (written as the race is left).
struct FinaleCamera {
    std::uint16_t heading = 0;
    RaceCameraView view = RaceCameraView::follow;
};

} // namespace varn
