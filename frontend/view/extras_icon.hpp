#pragma once

// The six Extras menu icons, drawn once while the front-end resources load: an oval badge with a
// glyph, 88x56 INDEX8 in the front-end palette, colours by nearest-colour search. Main thread only.

#include "data/surface_ptr.hpp"

#include <SDL3/SDL_pixels.h>
#include <cstdint>

namespace varn::frontend {

inline constexpr int extras_icon_width = 88;
inline constexpr int extras_icon_height = 56;

// Whether (x, y) lies in the glyph of `kind` (0 star, 1 frame corners, 2 loop arrows, 3 gauge,
// 4 camera, 5 open padlock; any other kind the star).
bool extras_glyph_contains(std::uint32_t kind, float x, float y) noexcept;

// The normal and the selected icon of `kind`. Throw std::runtime_error "Extras icon requires the
// frontend palette" for a missing palette or one of fewer than 2 colours, and "Could not create
// the Extras icon".
SurfacePtr make_extras_icon(SDL_Palette const* palette, std::uint32_t kind);
SurfacePtr make_extras_icon_selected(SDL_Palette const* palette, std::uint32_t kind);

} // namespace varn::frontend
