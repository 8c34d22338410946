/*
 * Joins the per-user data path onto the home folder SDL reports; an empty home is refused like a
 * null one, as it would give a relative path.
 */
#include "app/shell/platform_user_data.hpp"
#include "data/utf8_path.hpp"

#include <SDL3/SDL.h>
#include <stdexcept>
#include <string>

namespace varn {

std::filesystem::path platform_user_data_directory()
{
    char const* home = SDL_GetUserFolder(SDL_FOLDER_HOME);
    if (home == nullptr || *home == '\0') {
        throw std::runtime_error(std::string("Cannot locate portable user storage: ") + SDL_GetError());
    }
    return utf8_path(home) / ".local" / "share" / "varn" / "varn";
}

} // namespace varn
