#pragma once

#include <cstdint>
#include <filesystem>

namespace varn {

// The "assets" directory of the application directory (beside the executable, or an installed
// copy's "share/varn"). Throws std::runtime_error
// "Cannot locate application resources: " + SDL's error when SDL has no base path.
std::filesystem::path application_resources_root();

// The upgraded models' root at graphics detail 4, empty at every other detail.
// Throws as application_resources_root.
std::filesystem::path mega_models_root(std::uint32_t graphics_detail);

} // namespace varn
