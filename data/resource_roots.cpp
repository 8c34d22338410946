/*
 * Derives the asset folders from the application directory, which is asked for again on each call.
 */
#include "data/resource_roots.hpp"

#include "data/application_directory.hpp"
#include "data/graphics_detail.hpp"

#include <SDL3/SDL.h>
#include <optional>
#include <stdexcept>
#include <string>

namespace varn {

std::filesystem::path application_resources_root()
{
    std::optional<std::filesystem::path> const directory = application_directory();
    if (!directory) {
        throw std::runtime_error(std::string("Cannot locate application resources: ") + SDL_GetError());
    }
    return *directory / "assets";
}

std::filesystem::path mega_models_root(std::uint32_t graphics_detail)
{
    // Tested first, so at other details an application directory that cannot be found raises no
    // error.
    if (!is_mega(graphics_detail)) {
        return {};
    }
    return application_resources_root() / "models/mega";
}

} // namespace varn
