#pragma once

#include "frontend/model/video_settings.hpp"

#include <utility>
#include <vector>

namespace varn {

class ApplicationWindow;

// The sizes offered by the settings screens: fifteen fixed sizes, the display's fullscreen sizes
// and the window's own size, sorted by width then height, each once.
std::vector<std::pair<int, int>> display_mode_list(std::vector<std::pair<int, int>> const& fullscreen_sizes,
                                                   VideoSettings const& current);

// The same list for a window; throws what its queries throw.
std::vector<std::pair<int, int>> display_mode_list(ApplicationWindow const& window);

} // namespace varn
