#pragma once

// The game's bitmap fonts: an 8-bit indexed atlas with a glyph directory and pair kerning, the
// upgraded (Mega) atlases that keep its cells at four times the size, and the drawing of a line
// of text into a frame. Main thread only.

#include "data/surface_ptr.hpp"

#include <SDL3/SDL_gpu.h>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace varn::gpu {
struct Frame;
}

namespace varn::frontend {

// One glyph directory entry, in the layout of the font resource.
struct FontGlyph {
    std::uint8_t code = 0;
    std::uint8_t reserved = 0;
    std::uint16_t x = 0; // cell, top row counted from the top of the decoded atlas
    std::uint16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::array<std::int8_t, 3> left_edge{}; // side profile of bands 0..2, for kerning only
    std::array<std::int8_t, 3> right_edge{};
};
static_assert(sizeof(FontGlyph) == 16);

// ' ', '^' and '_': never drawn, advance by the space advance and never kern.
constexpr bool is_spacing(char c)
{
    return c == ' ' || c == '^' || c == '_';
}

class Font {
  public:
    // A placeholder without atlas or glyphs, until a loaded font is moved into it.
    Font() = default;

    // Reads a font resource: an uncompressed 8-bit BMP with its 256-colour palette, followed by a
    // 24-byte metrics appendix and the glyph directory. Throws std::runtime_error "Frontend font
    // must be an uncompressed eight-bit BMP with its original palette", "Frontend font dimensions
    // are invalid", "Truncated frontend font header appendix", "Truncated frontend font glyph
    // directory", "Frontend font metrics are invalid", "Frontend font glyph bounds/identity are
    // invalid", and the BMP decoder's errors.
    explicit Font(std::span<std::uint8_t const> resource);

    // The entry whose code is the byte `c`, or null.
    FontGlyph const* glyph(char c) const;

    // The unkerned advance of `text`: space advance + space extra per spacing character, width +
    // letter spacing + glyph extra per character with a glyph, nothing for the others.
    int text_width(std::string_view text, int glyph_extra = 0, int space_extra = 0) const;

    // How many pixels `current` moves left after `previous` (0x00 before the first character).
    int kerning(char current, char previous) const;

    // The pen's move over `current` after `previous`: the space advance for a spacing character,
    // width + letter spacing - kerning for one with a glyph, `extra` added to both; 0 otherwise.
    std::int64_t kerned_advance(char current, char previous, int extra = 0) const;
    // The kerned advances of `text` as it stands, `extra` per character with an advance.
    std::int64_t kerned_width(std::string_view text, int extra = 0) const;

    // Gives a menu font the glyphs '(' and ')' scaled from the help font into `cell_height` rows
    // added below the atlas (which grows by those rows even when both were present). Throws
    // std::runtime_error "Cannot extend menu font atlas", "Original help font is missing
    // parentheses" or "Menu parentheses exceed font atlas width"; the font must not be used then.
    void add_parentheses(Font const& help);

    SDL_Surface* atlas() const { return atlas_.get(); }
    std::array<std::uint8_t, 24> const& appendix() const { return appendix_; }
    std::vector<FontGlyph> const& glyphs() const { return glyphs_; }
    std::int32_t cell_height() const { return cell_height_; }
    std::int32_t space_advance() const { return space_advance_; }
    std::int32_t letter_spacing() const { return letter_spacing_; }

  private:
    SurfacePtr atlas_{nullptr, &SDL_DestroySurface};
    std::array<std::uint8_t, 24> appendix_{};
    std::vector<FontGlyph> glyphs_;
    std::int32_t cell_height_ = 0;
    std::int32_t space_advance_ = 0;
    std::int32_t letter_spacing_ = 0;
};

// An upgraded atlas `file` (RGBA) of exactly four times game_width x game_height: from
// `override_dir` when it is not empty, else "hud/" + file of the UI artwork (the mega set
// preferred). The size is checked from the WebP header before decoding. Throws std::runtime_error
// "Mega font artwork must retain its original atlas cells at fourfold resolution" and the artwork
// lookup's and decoder's errors.
SurfacePtr load_mega_font_atlas(std::filesystem::path const& override_dir, std::string_view file,
                                int game_width, int game_height);

// "caption-big.webp" / "caption-small.webp" (1024 x 1024), tinted from `base` to `target`
// (colours with red in the lowest byte). Throw like load_mega_font_atlas.
SurfacePtr load_mega_caption_big_font(std::filesystem::path const& override_dir, std::uint32_t target,
                                      std::uint32_t base);
SurfacePtr load_mega_caption_small_font(std::filesystem::path const& override_dir, std::uint32_t target,
                                        std::uint32_t base);

// "menufont-<index>.webp" at four times `game_font`'s atlas as it stands, every byte multiplied
// by the matching byte of `tint`. Throws std::runtime_error "Mega menu font requires original
// font index0..3" for an index above 3 before touching any file, and as load_mega_font_atlas.
SurfacePtr load_mega_menu_font(std::size_t index, Font const& game_font,
                               std::filesystem::path const& override_dir, std::uint32_t tint);

// Maps the grey levels of an RGBA atlas onto the ramp from `base` to `target` (grey 0..8 gives
// the base, 255 the target); alpha is scaled by the target's alpha. Throws std::invalid_argument
// "Mega font tint requires an RGBA atlas" for another pixel format.
void tint_mega_font_atlas(SDL_Surface& atlas, std::uint32_t target, std::uint32_t base);

// Appends one quad per visible glyph of `text` in `font`, the first glyph's top-left at (x, y) of
// the 640x480 canvas, at depth 0.5. `smooth` tells that `texture` is the fourfold Mega atlas
// (blended and filtered) rather than the font's own (cut out). `kern` applies the pair kerning.
// Throws the frame's capacity errors; quads appended before stay.
void draw_font_text(gpu::Frame& frame, Font const& font, SDL_GPUTexture* texture, bool smooth,
                    std::string_view text, float x, float y, float scale, std::uint32_t colour, bool kern);

} // namespace varn::frontend
