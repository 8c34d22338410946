#pragma once

// The menu sprites: icons, arrows, the unavailable mark and the garage pictures, drawn from the
// game's indexed sheets into the canvas or, in the Mega look, from upgraded WebP artwork at four
// times the size as overlay quads; and the Mega backdrop and panel frame. Main thread only.

#include "frontend/view/frontend_resources_impl.hpp"

#include <cstdint>
#include <string_view>

namespace varn::frontend {

// Draws "menu-icons/" + name as a width x height quad at (x, y) when the look is Mega and the file
// exists; false otherwise. Throws std::runtime_error "Mega menu artwork must preserve fourfold
// original sprite dimensions: " + path, and the loader's and upload's errors.
bool draw_mega_menu_sprite(FrontendResources::Impl& resources, std::string_view name, int width, int height,
                           int x, int y);

// "left", "right" or "up" (30 x 24; the others 24 x 30), from icon sheet 2 unless upgraded.
void draw_menu_arrow(FrontendResources::Impl& resources, std::string_view direction, int x, int y,
                     bool selected, bool blend_edges);

void draw_unavailable_mark(FrontendResources::Impl& resources, int x, int y);

// Icons 1..36 and 49..60 of the four sheets, 256..261 the Extras icons, 0 nothing; crossed out
// when unavailable. Throws std::runtime_error "Frontend icon ID has no original atlas sheet".
void draw_menu_icon(FrontendResources::Impl& resources, std::uint32_t icon, int x, int y, bool selected,
                    bool unavailable);

// "garage/gar<garage>-car<car>.webp" (573x357 or 1146x714) as a quad at (34, 63), 573 x 357.
// Throws std::runtime_error "Required garage artwork not found: " + name and "Garage artwork must
// retain its 573x357 opening at original or twofold resolution: " + path.
void draw_garage_artwork(FrontendResources::Impl& resources, std::uint32_t garage, std::uint32_t car);

// Creates the missing Mega backdrop (of the background index) and panel-frame textures. Throws
// the artwork loader's and upload's errors.
void load_mega_menu_artwork(FrontendResources::Impl& resources);

} // namespace varn::frontend
