#pragma once

#include "frontend/model/video_settings.hpp"
#include "gpu/logical_frame.hpp"

#include <SDL3/SDL_video.h>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace varn {

// Throws std::runtime_error "<operation>: <SDL error text>" when `succeeded` is false.
void check_window_sdl(bool succeeded, char const* operation);

// The window's drawable size in pixels (negative sizes count as 0); throws as check_window_sdl
// with `operation` when SDL cannot tell.
std::pair<std::uint32_t, std::uint32_t> window_pixel_size(SDL_Window* window, char const* operation);

// The wait of one frame at an FPS limit, in nanoseconds; none when the frame is not paced (no
// limit while shown). Hidden or minimised windows run at most 10 frames a second.
std::optional<std::uint64_t> frame_period_ns(std::uint32_t fps_limit, bool hidden_or_minimized);

// The one application window: owns the SDL window and the video settings last applied.
// Main thread only.
class ApplicationWindow {
  public:
    // Validates `settings` ("Video settings require dimensions 1..16384 and an FPS limit 0..1000",
    // before any SDL call), creates a resizable high-density window and applies the settings;
    // throws "Create application window: ..." or apply's errors, leaving no window behind.
    ApplicationWindow(char const* title, VideoSettings const& settings);
    ~ApplicationWindow();
    ApplicationWindow(ApplicationWindow const&) = delete;
    ApplicationWindow& operator=(ApplicationWindow const&) = delete;

    // The owned window.
    SDL_Window* get() const { return window_; }
    // Puts the window into the requested mode (the closest fullscreen mode, or windowed at the
    // size) and returns the settings as requested; throws the validation message or
    // "<operation>: <SDL error>", keeping the stored settings.
    VideoSettings apply(VideoSettings const& settings);
    // What the window really is now; throws "Query effective window size: ...".
    VideoSettings current_settings() const;
    // Fullscreen sizes of the window's display, each once, in SDL's order; throws
    // "Query fullscreen modes: ...".
    std::vector<std::pair<int, int>> fullscreen_sizes() const;
    // Waits out the rest of the frame period that began at `frame_start_ns` (SDL's tick clock).
    void pace_frame(std::uint64_t frame_start_ns) const;
    // Window coordinates to logical coordinates of a dw x dh drawable; throws
    // "Query input window size: ...".
    LogicalPoint map_pointer(std::uint32_t drawable_width, std::uint32_t drawable_height, float x,
                             float y) const;

  private:
    SDL_Window* window_ = nullptr;
    VideoSettings settings_;
};

} // namespace varn
