#pragma once

namespace varn::audio {

// Throws std::runtime_error "<step>: <SDL's error text>" unless `succeeded`.
void check_sdl(bool succeeded, char const* step);

} // namespace varn::audio
