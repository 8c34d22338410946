#pragma once

#include <SDL3/SDL_surface.h>
#include <memory>

namespace varn {

// The owner of one decoded image; released with SDL_DestroySurface.
using SurfacePtr = std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)>;

// Takes ownership of `surface` (which may be null).
inline SurfacePtr adopt_surface(SDL_Surface* surface) noexcept
{
    return SurfacePtr{surface, &SDL_DestroySurface};
}

} // namespace varn
