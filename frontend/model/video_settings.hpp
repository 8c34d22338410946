#pragma once

#include <cstdint>

namespace varn {

// The settings of the application window: the first member of the preferences.
struct VideoSettings {
    std::uint32_t width = 1280; // 1..16384
    std::uint32_t height = 720; // 1..16384
    bool fullscreen = true;
    bool vsync = true;
    std::uint32_t fps_limit = 120; // 0 = no cap, at most 1000

    friend bool operator==(VideoSettings const&, VideoSettings const&) = default;
};

} // namespace varn
