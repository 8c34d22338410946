#pragma once

#include <filesystem>
#include <optional>

namespace varn {

// The directory that holds the application's "assets" and "shaders" (and where a "game-data"
// folder is looked for). In the build tree and a portable copy it is the executable's own. An
// installed copy keeps its executable in "bin" and the rest in "share/varn" beside that "bin":
// when "assets" is not beside the executable, the executable's folder is named "bin" and
// "../share/varn/assets" is a directory, it is that "share/varn". Otherwise the executable's
// folder, exactly as given.
std::filesystem::path application_directory(std::filesystem::path const& executable_directory);

// application_directory of SDL's base path (UTF-8 text, whatever the platform's code page);
// nothing when SDL knows no base path.
std::optional<std::filesystem::path> application_directory();

} // namespace varn
