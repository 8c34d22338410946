/*
 * Creates and changes the application's SDL window, paces its frames and converts pointer
 * positions. Construction goes through the same apply step as later changes, and the settings
 * stored there supply the FPS limit for pacing and the base for reading back the current state.
 * Window coordinates and pixels are separate units here, and the pointer mapping converts between
 * them.
 */
#include "app/shell/window.hpp"

#include <SDL3/SDL.h>
#include <algorithm>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

namespace varn {

namespace {

// The upper bounds keep the later casts to int exact. An FPS limit of 0 passes and means no limit.
void validate(VideoSettings const& s)
{
    if (s.width < 1 || s.width > 16384 || s.height < 1 || s.height > 16384 || s.fps_limit > 1000) {
        throw std::runtime_error("Video settings require dimensions 1..16384 and an FPS limit 0..1000");
    }
}

} // namespace

void check_window_sdl(bool succeeded, char const* operation)
{
    if (!succeeded) {
        throw std::runtime_error(std::string(operation) + ": " + SDL_GetError());
    }
}

std::pair<std::uint32_t, std::uint32_t> window_pixel_size(SDL_Window* window, char const* operation)
{
    int width = 0;
    int height = 0;
    check_window_sdl(SDL_GetWindowSizeInPixels(window, &width, &height), operation);
    return {static_cast<std::uint32_t>(width < 0 ? 0 : width),
            static_cast<std::uint32_t>(height < 0 ? 0 : height)};
}

std::optional<std::uint64_t> frame_period_ns(std::uint32_t fps_limit, bool hidden_or_minimized)
{
    if (hidden_or_minimized) {
        // The limit is capped at 10, so 60 gives 100,000,000 ns and 5 gives 200,000,000 ns. Zero
        // has its own case because it would otherwise become the divisor.
        return fps_limit == 0 ? 100'000'000ull : 1'000'000'000ull / std::min<std::uint32_t>(fps_limit, 10);
    }
    if (fps_limit == 0) {
        return std::nullopt;
    }
    return 1'000'000'000ull / fps_limit;
}

ApplicationWindow::ApplicationWindow(char const* title, VideoSettings const& settings)
{
    validate(settings);
    window_ = SDL_CreateWindow(title, static_cast<int>(settings.width), static_cast<int>(settings.height),
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY);
    check_window_sdl(window_ != nullptr, "Create application window");
    try {
        apply(settings);
    } catch (...) {
        // A destructor does not run for an object whose constructor throws, so the window has to
        // be destroyed here.
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        throw;
    }
}

ApplicationWindow::~ApplicationWindow()
{
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
    }
}

VideoSettings ApplicationWindow::apply(VideoSettings const& s)
{
    validate(s);
    if (s.fullscreen) {
        SDL_DisplayID const display = SDL_GetDisplayForWindow(window_);
        SDL_DisplayMode mode{};
        // A display of 0 means the lookup failed; the short circuit then keeps SDL's text for that
        // error. The rate 0.0f asks for the desktop's refresh rate, and false leaves out
        // high-density modes.
        check_window_sdl(display != 0 && SDL_GetClosestFullscreenDisplayMode(
                                             display, static_cast<int>(s.width), static_cast<int>(s.height),
                                             0.0f, false, &mode),
                         "Find fullscreen mode");
        check_window_sdl(SDL_SetWindowFullscreenMode(window_, &mode), "Set fullscreen resolution");
        check_window_sdl(SDL_SetWindowFullscreen(window_, true), "Enter fullscreen");
    } else {
        check_window_sdl(SDL_SetWindowFullscreen(window_, false), "Leave fullscreen");
        check_window_sdl(SDL_SetWindowSize(window_, static_cast<int>(s.width), static_cast<int>(s.height)),
                         "Set window resolution");
    }
    // SDL reports only a timeout here: the window manager has not confirmed the change (an X server
    // without one never does). The request stands; current_settings reports what the window got.
    if (!SDL_SyncWindow(window_)) {
        std::cerr << "Window settings not confirmed by the window manager; using the window as it is\n";
    }
    // Also reached when the sync timed out, as that is only reported; a failed checked call has
    // thrown before this.
    settings_ = s;
    return s;
}

VideoSettings ApplicationWindow::current_settings() const
{
    int width = 0;
    int height = 0;
    check_window_sdl(SDL_GetWindowSize(window_, &width, &height), "Query effective window size");
    // The FPS limit cannot be read from the window, so the stored settings are the base and only
    // size and fullscreen are replaced.
    VideoSettings s = settings_;
    s.width = static_cast<std::uint32_t>(width);
    s.height = static_cast<std::uint32_t>(height);
    s.fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
    return s;
}

std::vector<std::pair<int, int>> ApplicationWindow::fullscreen_sizes() const
{
    int count = 0;
    // SDL hands over the array as one allocation that the caller frees; the pointer does so even
    // if the list below throws.
    std::unique_ptr<SDL_DisplayMode*, decltype(&SDL_free)> modes(
        SDL_GetFullscreenDisplayModes(SDL_GetDisplayForWindow(window_), &count), &SDL_free);
    check_window_sdl(modes != nullptr, "Query fullscreen modes");
    std::vector<std::pair<int, int>> sizes;
    for (int i = 0; i < count; ++i) {
        std::pair<int, int> const size{modes.get()[i]->w, modes.get()[i]->h};
        // Modes that differ only in refresh rate or density repeat a size.
        if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) {
            sizes.push_back(size);
        }
    }
    return sizes;
}

void ApplicationWindow::pace_frame(std::uint64_t frame_start_ns) const
{
    bool const hidden = (SDL_GetWindowFlags(window_) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0;
    std::optional<std::uint64_t> const period = frame_period_ns(settings_.fps_limit, hidden);
    if (!period) {
        return;
    }
    // Counted from the frame's start, so work already done shortens the wait: at 50 FPS a frame
    // that took 5 ms waits 15 ms, and one that took 25 ms does not wait.
    std::uint64_t const deadline = frame_start_ns + *period;
    std::uint64_t const now = SDL_GetTicksNS();
    if (now < deadline) {
        SDL_DelayNS(deadline - now);
    }
}

LogicalPoint ApplicationWindow::map_pointer(std::uint32_t drawable_width, std::uint32_t drawable_height,
                                            float x, float y) const
{
    int width = 0;
    int height = 0;
    check_window_sdl(SDL_GetWindowSize(window_, &width, &height), "Query input window size");
    // A window without area would make the divisions below divide by zero.
    if (width <= 0 || height <= 0) {
        return {};
    }
    float const dw = static_cast<float>(drawable_width);
    float const dh = static_cast<float>(drawable_height);
    // Scales window units to pixels first: with a window 800 wide and a drawable 1600 wide, x 200
    // becomes 400.
    return map_to_logical_frame(drawable_width, drawable_height, dw * x / static_cast<float>(width),
                                dh * y / static_cast<float>(height));
}

} // namespace varn
