#pragma once

// What the screenshot tests of the Linux program and of the Windows one under wine share: how
// two pictures of a frame are compared, the way into a single race, and the stopped wall clock.
#include "tests/support/process.hpp"
#include "tests/support/reference_image.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace varn::test {

// Whether two pictures of the same frame match: the software driver draws the same frame to the
// same pixels, and a few edge pixels may round off by a step or two. The smallest thing a screen
// draws (a HUD digit, a letter, a rival's shadow) is some tens of pixels, so no more than four may
// differ.
inline bool same_frame(Picture const& shot, Picture const& reference)
{
    return !reference.pixels.empty() && differing_pixels(shot.pixels, reference.pixels, 2) <= 4;
}

// A key pressed until the newest trace row's column holds the value.
struct Press {
    char const* keysym;
    char const* column;
    std::string value;
};

// From the title to the loading screen of a single race of `laps` laps without qualifying, in
// `weather` (1 sunny .. 5 storm; 0 leaves the track's own).
inline std::vector<Press> into_a_single_race(int laps, int weather = 0)
{
    std::vector<Press> presses = {
        {"Return", "screen", "main_menu"}, {"Return", "screen", "race_menu"},
        {"Down", "selection", "0"},        {"Return", "screen", "single_options"},
        {"Up", "selection", "2"},          {"Return", "qualifying", "0"},
        {"Up", "selection", "1"},          {"Return", "laps", std::to_string(laps)}};
    if (weather != 0) {
        presses.insert(presses.end(),
                       {{"Down", "selection", "3"}, {"Return", "weather", std::to_string(weather)}});
    }
    presses.insert(presses.end(), {{"Down", "selection", "4"}, {"Return", "screen", "scene_loading"}});
    return presses;
}

// How many pixels are more than `tolerance` steps of a channel off the reference together with
// their eight neighbours: the inside of something drawn, taken away or moved by more than a pixel
// or two, without the edges that a car rocking on its springs shifts by a pixel. Every pixel for
// pictures of different sizes.
inline std::size_t solid_differences(Picture const& shot, Picture const& reference, int tolerance)
{
    if (shot.width != reference.width || shot.height != reference.height ||
        shot.pixels.size() != reference.pixels.size()) {
        return std::max(shot.pixels.size(), reference.pixels.size());
    }
    std::vector<bool> off(shot.pixels.size());
    for (std::size_t i = 0; i < off.size(); ++i) {
        off[i] = !pixels_near(shot.pixels[i], reference.pixels[i], tolerance);
    }
    std::size_t solid = 0;
    for (std::uint32_t y = 1; y + 1 < shot.height; ++y) {
        for (std::uint32_t x = 1; x + 1 < shot.width; ++x) {
            bool all = true;
            for (std::uint32_t v = y - 1; v <= y + 1 && all; ++v) {
                for (std::uint32_t u = x - 1; u <= x + 1 && all; ++u) {
                    all = off[static_cast<std::size_t>(v) * shot.width + u];
                }
            }
            solid += all ? 1 : 0;
        }
    }
    return solid;
}

// Starts `request`'s program with its wall clock stopped at `clock` (UTC) by the faketime
// package's `library`: the random stream is seeded from the clock's seconds. The monotonic clock,
// which paces the frames, the steps and the timed waits of the window system and the driver, runs
// on; file times are the real ones. The sanitizers' runtime must come first among the libraries
// unless told otherwise, and the preload comes before it.
inline void stop_wall_clock(ProcessRequest& request, std::filesystem::path const& library, char const* clock)
{
    char const* const sanitizer = std::getenv("ASAN_OPTIONS");
    std::string const sanitizer_options =
        (sanitizer && *sanitizer ? std::string(sanitizer) + ":" : std::string()) + "verify_asan_link_order=0";
    request.environment.insert({{"LD_PRELOAD", library.string()},
                                {"FAKETIME", clock},
                                {"TZ", "UTC"},
                                {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
                                {"NO_FAKE_STAT", "1"},
                                {"ASAN_OPTIONS", sanitizer_options}});
}

} // namespace varn::test
