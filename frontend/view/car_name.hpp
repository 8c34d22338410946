#pragma once

// The driver names shown over the cars in a race: one small RGBA bitmap per name, drawn with the
// game's car-name font (or its upgraded atlas at twice the size). Main thread only.

#include "data/asset_store.hpp"
#include "data/surface_ptr.hpp"
#include "text/font.hpp"

#include <filesystem>
#include <string_view>

namespace varn {

struct CarNameFont {
    frontend::Font font;                            // member 0 of "data/allcars.bfp"
    SurfacePtr mega_atlas = adopt_surface(nullptr); // RGBA, exactly twice the game atlas; null without

    // Reads the font; with `with_mega` also "car-name.webp" from `override_dir` (when not empty) or
    // the UI artwork "hud/car-name.webp" (the mega set preferred). An upgraded atlas not exactly
    // twice the game atlas's size is refused (one line on standard error) and the game atlas used.
    // Throws the archive's, the font's and the artwork lookup's errors.
    static CarNameFont load(AssetStore const& store, bool with_mega,
                            std::filesystem::path const& override_dir);
};

// The name (cut at its first 0x00) centred in a 128 x 16 ABGR8888 bitmap (256 x 32 with the
// upgraded atlas), glyph pixels opaque white (or the upgraded atlas's pixels); fully transparent
// when draw_text is false. Throws std::runtime_error "Car name must contain at most 255 bytes"
// (before anything is allocated) and "Cannot allocate car name bitmap".
SurfacePtr render_car_name(CarNameFont const& font, std::string_view name, bool draw_text);

} // namespace varn
