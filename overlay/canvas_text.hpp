#pragma once

// What the result and pause views share: the two caption fonts with their textures, the placing
// of the 640x480 canvas in the drawable, and glyph and panel quads on that canvas.

#include "data/asset_store.hpp"
#include "gpu/frame.hpp"
#include "gpu/release.hpp"
#include "text/font.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace varn::gpu {
class Renderer;
}

namespace varn::race {

// Members 23 (caption) and 24 (small) of "data/image640.bfp" and their textures: with `mega` the
// upgraded caption atlases tinted to 0xff1919ff and 0xffffffff from 0xff080808, else the fonts'
// own atlases with index 0 transparent.
struct OverlayFonts {
    frontend::Font caption;
    frontend::Font small;
    gpu::TexturePtr caption_texture;
    gpu::TexturePtr small_texture;
    bool mega = false;
};

// Throws the archive's, font's, upgraded artwork's and upload errors.
OverlayFonts load_overlay_fonts(AssetStore const& assets, gpu::Renderer& renderer, bool mega,
                                std::filesystem::path const& font_override_dir);

// The canvas scaled by min(H / 480, W / 640) and centred in a W x H drawable.
struct CanvasPlacement {
    float scale = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
};
CanvasPlacement canvas_placement(unsigned width, unsigned height);

// One glyph of `font` (drawn from `texture`) with its top-left at canvas (x, y), `factor` times
// its size, at depth 0.5; texture coordinates address the game atlas's cell, which the fourfold
// upgraded atlas keeps. Throws the frame's capacity errors.
void add_canvas_glyph(gpu::Frame& frame, CanvasPlacement const& canvas, frontend::Font const& font,
                      SDL_GPUTexture* texture, bool mega, frontend::FontGlyph const& glyph, float x, float y,
                      float factor, std::uint32_t colour);

// `text` as it stands from canvas pen x at row y, `factor` times the font's size and kerned,
// the pen moving `extra` canvas pixels more after each character. Throws the frame's capacity
// errors.
void add_canvas_text(gpu::Frame& frame, CanvasPlacement const& canvas, frontend::Font const& font,
                     SDL_GPUTexture* texture, bool mega, std::string_view text, float pen, float y,
                     float factor, int extra, std::uint32_t colour);

// The translucent dark panel behind the result tables, the pause page and the captions.
inline constexpr std::uint32_t canvas_panel_colour = 0x900a0a0au;

// An untextured blended rectangle of the canvas at depth 0.5.
void add_canvas_panel(gpu::Frame& frame, CanvasPlacement const& canvas, float x, float y, float width,
                      float height, std::uint32_t colour);

// A canvas row as a 16.16 fraction of the 480-line screen, and such a fraction back to rows;
// both round down.
std::int64_t canvas_row_fraction(std::int64_t row);
std::int64_t fraction_canvas_row(std::int64_t fraction);

// ASCII letters in upper case; every other byte unchanged.
char upper(char c);
std::string upper_text(std::string_view text);

} // namespace varn::race
