/*
 * Turns a failed SDL result into an exception; call it before another SDL call can replace the
 * error text.
 */
#include "audio/check_sdl.hpp"

#include <SDL3/SDL_error.h>
#include <stdexcept>
#include <string>

namespace varn::audio {

void check_sdl(bool succeeded, char const* step)
{
    if (!succeeded) {
        throw std::runtime_error(std::string(step) + ": " + SDL_GetError());
    }
}

} // namespace varn::audio
