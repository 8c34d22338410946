/*
 * Draws the menu's icons, arrows, marks and garage pictures. In mega mode a sprite with its own
 * artwork file becomes a textured quad in the overlay list; otherwise it is blitted from the
 * decoded sheets into the indexed canvas. Textures are uploaded on first use and cached by
 * resolved path, so later frames only add quads. Garage pictures and the mega backdrop and frame
 * have no such fallback.
 */
#include "frontend/view/menu_artwork.hpp"

#include "data/ui_artwork.hpp"
#include "data/utf8_path.hpp"
#include "gpu/texture_upload.hpp"

#include <stdexcept>
#include <string>

namespace varn::frontend {

namespace {

constexpr char const* mega_backdrops[8] = {
    "menu-background-wide.webp",         "menu-background-renault-wide.webp",
    "menu-background-honda-wide.webp",   "menu-background-volvo-wide.webp",
    "menu-background-ford-wide.webp",    "menu-background-nissan-wide.webp",
    "menu-background-peugeot-wide.webp", "menu-background-vectra-wide.webp"};

char const* variant(bool selected)
{
    return selected ? "-selected.webp" : "-normal.webp";
}

// The quad holds a bare texture pointer, so the cache entry that owns the texture must outlive the
// overlay.
void place(FrontendResources::Impl& resources, SDL_GPUTexture* texture, int x, int y, int width, int height)
{
    resources.drawing.overlays.emplace_back(TextureQuad{texture, x, y, width, height});
}

} // namespace

// Returns false, with nothing drawn, outside mega mode or when no file is found, and callers then
// blit the original sprite. A file that is found but has the wrong size throws instead.
bool draw_mega_menu_sprite(FrontendResources::Impl& resources, std::string_view name, int width, int height,
                           int x, int y)
{
    if (!resources.drawing.mega) {
        return false;
    }
    std::optional<std::filesystem::path> const file =
        find_ui_artwork(resources.ui_root, "menu-icons/" + std::string(name), true);
    if (!file) {
        return false;
    }
    // The lookup inserts an empty entry for a new path. If loading then throws, the entry stays
    // empty and the next call tries again.
    gpu::TexturePtr& texture = resources.pictures.menu_artwork_cache[utf8_string(*file)];
    if (!texture) {
        SurfacePtr const image = load_ui_artwork(*file);
        // An 88x56 icon needs a 352x224 picture. The quad keeps the original size, so the extra
        // detail does not alter the layout.
        if (image->w != 4 * width || image->h != 4 * height) {
            throw std::runtime_error("Mega menu artwork must preserve fourfold original sprite dimensions: " +
                                     display_path(*file));
        }
        texture = gpu::upload_surface(resources.renderer, image.get(), false, false);
    }
    place(resources, texture.get(), x, y, width, height);
    return true;
}

void draw_menu_arrow(FrontendResources::Impl& resources, std::string_view direction, int x, int y,
                     bool selected, bool blend_edges)
{
    bool const up = direction == "up";
    int const width = up ? 30 : 24;
    int const height = up ? 24 : 30;
    if (draw_mega_menu_sprite(resources, "arrow-" + std::string(direction) + variant(selected), width, height,
                              x, y)) {
        return;
    }
    // In the sheet, the normal arrow lies 90 pixels right of the selected one. A direction that is
    // neither up nor left takes the cell at x 1 or 91 in the row at 400.
    int const sx = direction == "left" ? (selected ? 64 : 154) : (selected ? 1 : 91);
    int const sy = up ? 344 : 400;
    resources.canvas.blit_indexed(resources.artwork.icon_sheets[1].get(), sx, sy, width, height, x, y, true,
                                  blend_edges);
}

void draw_unavailable_mark(FrontendResources::Impl& resources, int x, int y)
{
    if (draw_mega_menu_sprite(resources, "unavailable.webp", 88, 56, x, y)) {
        return;
    }
    resources.canvas.blit_indexed(resources.artwork.unavailable_mark.get(), 0, 0, 88, 56, x, y, true, true);
}

void draw_menu_icon(FrontendResources::Impl& resources, std::uint32_t icon, int x, int y, bool selected,
                    bool unavailable)
{
    if (icon == 0) {
        return;
    }
    // The ID is checked before the artwork lookup, so an unknown one throws in mega mode too. Zero
    // means no icon.
    bool const sheet_icon = (icon >= 1 && icon <= 36) || (icon >= 49 && icon <= 60);
    if (!sheet_icon && !(icon >= 256 && icon <= 261)) {
        throw std::runtime_error("Frontend icon ID has no original atlas sheet");
    }
    if (!draw_mega_menu_sprite(resources, "icon-" + std::to_string(icon) + variant(selected), 88, 56, x, y)) {
        SDL_Surface const* source = nullptr;
        int sx = 0;
        int sy = 0;
        if (icon == 256) {
            source =
                selected ? resources.artwork.extras_icon_selected.get() : resources.artwork.extras_icon.get();
        } else if (icon > 256) {
            // Matches the pairs that share_palette stores: icon 259 selected is entry 5, and 261
            // selected is entry 9, the last.
            source = resources.artwork.extras_icons.at(2 * (icon - 257) + (selected ? 1 : 0)).get();
        } else {
            std::uint32_t const sheet = icon <= 12 ? 0 : icon <= 24 ? 1 : icon <= 36 ? 2 : 3;
            // Each sheet holds twelve icons, three to a row, with the selected row below the
            // normal one. Icon 17 selected is n = 5 on sheet 1, in column 2 and row 1, so its cell
            // starts at (90, 172).
            std::uint32_t const n = icon - (sheet == 3 ? 48 : 12 * sheet);
            int const column = static_cast<int>((n - 1) % 3) + 1;
            int const row = static_cast<int>((n - 1) / 3);
            source = resources.artwork.icon_sheets[sheet].get();
            sx = 1 + 89 * (column - 1);
            sy = 1 + 57 * (2 * row + (selected ? 1 : 0));
        }
        resources.canvas.blit_indexed(source, sx, sy, 88, 56, x, y, true, true);
    }
    if (unavailable) {
        draw_unavailable_mark(resources, x, y);
    }
}

// Works in both modes and always adds a quad of 573x357, whichever of the two accepted resolutions
// the file has.
void draw_garage_artwork(FrontendResources::Impl& resources, std::uint32_t garage, std::uint32_t car)
{
    std::string const name = "gar" + std::to_string(garage) + "-car" + std::to_string(car) + ".webp";
    std::optional<std::filesystem::path> const file =
        find_ui_artwork(resources.ui_root, "garage/" + name, resources.drawing.mega);
    if (!file) {
        throw std::runtime_error("Required garage artwork not found: " + name);
    }
    gpu::TexturePtr& texture = resources.pictures.garage_artwork_cache[utf8_string(*file)];
    if (!texture) {
        SurfacePtr const image = load_ui_artwork(*file);
        if (!((image->w == 573 && image->h == 357) || (image->w == 1146 && image->h == 714))) {
            throw std::runtime_error(
                "Garage artwork must retain its 573x357 opening at original or twofold resolution: " +
                display_path(*file));
        }
        texture = gpu::upload_surface(resources.renderer, image.get(), false, false);
    }
    place(resources, texture.get(), 34, 63, 573, 357);
}

// Each texture is tested on its own, so a call after a failure makes only what is still absent.
void load_mega_menu_artwork(FrontendResources::Impl& resources)
{
    if (!resources.frame.mega_backdrop_texture) {
        SurfacePtr const image =
            require_ui_artwork(resources.ui_root, mega_backdrops[resources.background & 7], true);
        resources.frame.mega_backdrop_texture =
            gpu::upload_surface(resources.renderer, image.get(), false, false);
        resources.frame.mega_backdrop_width = static_cast<std::uint32_t>(image->w);
        resources.frame.mega_backdrop_height = static_cast<std::uint32_t>(image->h);
    }
    if (!resources.frame.mega_frame_texture) {
        SurfacePtr const image = require_ui_artwork(resources.ui_root, "menu-frame.webp", true);
        resources.frame.mega_frame_texture =
            gpu::upload_surface(resources.renderer, image.get(), false, false);
    }
}

} // namespace varn::frontend
