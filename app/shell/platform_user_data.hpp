#pragma once

#include <filesystem>

namespace varn {

// Where the platform keeps this program's per-user data when XDG_DATA_HOME is unset: on Linux
// ~/.local/share/varn/varn, on Windows the roaming application data folder's varn\varn. Throws
// std::runtime_error "Cannot locate portable user storage: " and the reason when there is none.
// One file per platform.
std::filesystem::path platform_user_data_directory();

} // namespace varn
