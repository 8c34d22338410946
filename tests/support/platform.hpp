#pragma once

#include <filesystem>
#include <type_traits>

namespace varn::test {

// Whether this is the Windows build, whose file names are UTF-16: for the few expectations that
// name the system's own reason, which differs between the platforms.
inline constexpr bool windows_build = std::is_same_v<std::filesystem::path::value_type, wchar_t>;

// Windows: the user's roaming application data known folder, asked of the system itself; empty
// elsewhere. One file per platform.
std::filesystem::path roaming_app_data_folder();

} // namespace varn::test
