/*
 * Merges a fixed table, the display's fullscreen sizes and the current size into one list; the
 * window overload only supplies the last two.
 */
#include "app/shell/display_modes.hpp"

#include "app/shell/window.hpp"

#include <algorithm>

namespace varn {

std::vector<std::pair<int, int>> display_mode_list(std::vector<std::pair<int, int>> const& fullscreen_sizes,
                                                   VideoSettings const& current)
{
    std::vector<std::pair<int, int>> sizes = {
        {640, 480},   {800, 600},   {1024, 768},  {1280, 720},  {1280, 800},
        {1280, 960},  {1440, 900},  {1600, 900},  {1600, 1200}, {1680, 1050},
        {1920, 1080}, {1920, 1200}, {2560, 1440}, {2560, 1600}, {3840, 2160},
    };
    sizes.insert(sizes.end(), fullscreen_sizes.begin(), fullscreen_sizes.end());
    // Keeps the size in use in the list even when neither other source has it.
    sizes.emplace_back(static_cast<int>(current.width), static_cast<int>(current.height));
    // unique drops only neighbouring duplicates, so the sort must come first. Pairs compare by
    // width, then height: 1280x960 comes before 1440x900.
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    return sizes;
}

std::vector<std::pair<int, int>> display_mode_list(ApplicationWindow const& window)
{
    return display_mode_list(window.fullscreen_sizes(), window.current_settings());
}

} // namespace varn
