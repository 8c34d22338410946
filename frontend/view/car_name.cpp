/*
 * Loads the font for car names and rasterises a name into a small RGBA bitmap. Loading yields a
 * CarNameFont whose mega_atlas is either null or exactly twice the game atlas, and drawing relies
 * on that: glyph metrics and pen positions stay in game atlas units and are multiplied by a scale
 * of 1 or 2 when pixels are addressed. The game font is therefore needed even when the upgraded
 * atlas supplies the pixels.
 */
#include "frontend/view/car_name.hpp"

#include "data/bfp_archive.hpp"
#include "data/ui_artwork.hpp"
#include "frontend/view/canvas.hpp"

#include <SDL3/SDL_log.h>
#include <SDL3/SDL_pixels.h>
#include <cstring>
#include <stdexcept>

namespace varn {

CarNameFont CarNameFont::load(AssetStore const& store, bool with_mega,
                              std::filesystem::path const& override_dir)
{
    CarNameFont out;
    BfpArchive const archive = store.archive("data/allcars.bfp");
    out.font = frontend::Font(archive.member(0).bytes());
    if (!with_mega) {
        return out;
    }
    SurfacePtr atlas = override_dir.empty() ? require_ui_artwork(ui_artwork_root(), "hud/car-name.webp", true)
                                            : load_ui_artwork(override_dir / "car-name.webp");
    SDL_Surface const* const game = out.font.atlas();
    // Drawing reads the upgraded atlas at doubled game glyph coordinates without a bounds check,
    // so another size could read outside its pixels. Leaving mega_atlas null selects scale 1.
    if (atlas->w != 2 * game->w || atlas->h != 2 * game->h) {
        SDL_Log("Mega car name artwork must retain its original atlas cells at exactly twofold resolution; "
                "using the original car-name font");
        return out;
    }
    out.mega_atlas = std::move(atlas);
    return out;
}

SurfacePtr render_car_name(CarNameFont const& font, std::string_view name, bool draw_text)
{
    if (std::size_t const end = name.find('\0'); end != std::string_view::npos) {
        name = name.substr(0, end);
    }
    // Measured after the cut, so bytes behind the first zero do not count towards the limit.
    if (name.size() > 255) {
        throw std::runtime_error("Car name must contain at most 255 bytes");
    }
    SDL_Surface const* const mega = font.mega_atlas.get();
    int const scale = mega != nullptr ? 2 : 1;
    SurfacePtr bitmap = adopt_surface(SDL_CreateSurface(128 * scale, 16 * scale, SDL_PIXELFORMAT_ABGR8888));
    if (!bitmap || !SDL_FillSurfaceRect(bitmap.get(), nullptr, 0)) {
        throw std::runtime_error("Cannot allocate car name bitmap");
    }
    if (!draw_text) {
        return bitmap;
    }
    frontend::Font const& f = font.font;
    // Shorter names are spread wider: up to 6 bytes get 6 extra units per glyph, 7 get 5, 8 get 4
    // and longer ones 3. Spaces count as bytes here.
    int const extra = name.size() <= 6 ? 6 : name.size() == 7 ? 5 : name.size() == 8 ? 4 : 3;
    int const width = f.text_width(name, extra, 0);
    // Centres in the unscaled 128 columns: a width of 50 starts at 64 - 25 = 39. Wider than 127
    // starts at 0, and the column check below crops the right end.
    int pen = width > 127 ? 0 : 64 - width / 2;
    SDL_Surface* const out = bitmap.get();
    SDL_Surface const* const game = f.atlas();
    for (char const c : name) {
        if (frontend::is_spacing(c)) {
            pen += f.space_advance();
            continue;
        }
        frontend::FontGlyph const* const g = f.glyph(c);
        // A character without a glyph draws nothing and does not move the pen.
        if (g == nullptr) {
            continue;
        }
        for (int j = 0; j < std::min(scale * g->height, out->h); ++j) {
            for (int l = 0; l < scale * g->width; ++l) {
                int const column = scale * pen + l;
                if (column < 0 || column >= out->w) {
                    continue;
                }
                int const sx = scale * g->x + l;
                int const sy = scale * g->y + j;
                auto* const target = static_cast<std::uint8_t*>(out->pixels) +
                                     static_cast<std::ptrdiff_t>(j) * out->pitch +
                                     static_cast<std::ptrdiff_t>(column) * 4;
                if (mega != nullptr) {
                    auto const* const source = static_cast<std::uint8_t const*>(mega->pixels) +
                                               static_cast<std::ptrdiff_t>(sy) * mega->pitch +
                                               static_cast<std::ptrdiff_t>(sx) * 4;
                    // Transparent source pixels are skipped so that they cannot erase a
                    // neighbouring glyph; others replace all four bytes, alpha included, without
                    // blending.
                    if (source[3] != 0) {
                        std::memcpy(target, source, 4);
                    }
                } else if (frontend::surface_index(game, sx, sy) != 0) {
                    std::memset(target, 0xff, 4);
                }
            }
        }
        pen += extra + g->width + f.letter_spacing();
    }
    return bitmap;
}

} // namespace varn
