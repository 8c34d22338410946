#include "app/shell/platform_user_data.hpp"
#include "data/utf8_path.hpp"

#include <SDL3/SDL.h>
#include <stdexcept>
#include <string>

namespace varn {

std::filesystem::path platform_user_data_directory()
{
    // The roaming application data known folder + varn\varn, made if missing, in UTF-8.
    char* const folder = SDL_GetPrefPath("varn", "varn");
    if (folder == nullptr || *folder == '\0') {
        SDL_free(folder);
        throw std::runtime_error(std::string("Cannot locate portable user storage: ") + SDL_GetError());
    }
    std::filesystem::path path = utf8_path(folder);
    SDL_free(folder);
    // Without the separator SDL ends it with, as the other platforms' paths are.
    return path.parent_path();
}

} // namespace varn
