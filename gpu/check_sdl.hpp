#pragma once

namespace varn::gpu {

// Returns when `succeeded`; otherwise throws std::runtime_error "<step>: <SDL error text>".
void check_sdl(bool succeeded, char const* step);

} // namespace varn::gpu
