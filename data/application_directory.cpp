/*
 * Finds the folder that holds the program's data by probing the disk for an "assets" directory,
 * first beside the executable and then in the installed layout.
 */
#include "data/application_directory.hpp"

#include "data/utf8_path.hpp"

#include <SDL3/SDL_filesystem.h>
#include <system_error>

namespace varn {

namespace fs = std::filesystem;

fs::path application_directory(fs::path const& executable_directory)
{
    std::error_code error;
    // The error_code overload makes a missing or unreadable folder count as no directory instead
    // of throwing.
    if (fs::is_directory(executable_directory / "assets", error)) {
        return executable_directory;
    }
    // SDL's base path ends in a separator.
    fs::path const bin =
        executable_directory.has_filename() ? executable_directory : executable_directory.parent_path();
    if (bin.filename() != "bin") {
        return executable_directory;
    }
    // For "/opt/bin/" the trailing separator was dropped above, so this gives "/opt/share/varn".
    fs::path installed = bin.parent_path() / "share" / "varn";
    if (!fs::is_directory(installed / "assets", error)) {
        return executable_directory;
    }
    return installed;
}

std::optional<fs::path> application_directory()
{
    char const* const base = SDL_GetBasePath();
    if (base == nullptr || *base == '\0') {
        return std::nullopt;
    }
    return application_directory(utf8_path(base));
}

} // namespace varn
