#pragma once

// The 640x480 indexed front-end canvas and its drawing toolkit: pixels that record what was drawn,
// 8-bit sprite blits with transparency and edge blending, text in the six front-end fonts, and the
// ordered overlay list of colour mode (graphics detail 4). Main thread only.

#include "data/surface_ptr.hpp"
#include "gpu/frame.hpp"
#include "gpu/release.hpp"
#include "text/font.hpp"

#include <SDL3/SDL_surface.h>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace varn::gpu {
class Renderer;
}

namespace varn::frontend {

inline constexpr int canvas_width = 640;
inline constexpr int canvas_height = 480;
inline constexpr std::size_t canvas_pixels = 640 * 480;
// Fonts 0..3 are the menu fonts, 4 the small and 5 the big caption font.
inline constexpr std::size_t frontend_font_count = 6;
inline constexpr std::size_t small_caption_font = 4;
inline constexpr std::size_t big_caption_font = 5;

// One upgraded font atlas uploaded for one colour key.
struct FontTexture {
    gpu::TexturePtr texture; // empty until created
    bool used = false;       // drawn with since the redraw began
};
// Colour key (0 for the menu fonts) -> texture.
using FontTextureCache = std::map<std::uint64_t, FontTexture>;

// A glyph drawn as a textured quad from an upgraded atlas.
struct GlyphQuad {
    SDL_GPUTexture* texture = nullptr; // borrowed from the font texture cache
    Font const* font = nullptr;
    FontGlyph const* glyph = nullptr;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t colour = 0xffffffffu; // vertex colour, bytes R, G, B, A from the lowest
};

// Canvas drawing mirrored above earlier overlay entries; owns its texture.
struct OverlayTexture {
    gpu::TexturePtr texture;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// A texture placed by a painter (upgraded sprites, garage pictures); borrowed.
struct TextureQuad {
    SDL_GPUTexture* texture = nullptr;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

using OverlayEntry = std::variant<GlyphQuad, OverlayTexture, TextureQuad>;

// The RGBA copy of one sprite or text while it is drawn; no surface when nothing lies above the
// canvas picture yet.
struct CanvasOverlay {
    SurfacePtr surface = adopt_surface(nullptr);
    std::int32_t left = 0;
    std::int32_t top = 0;
    bool dirty = false;
};

// How the overlays (sprites and text above the canvas) are drawn: blended, clamped, `linear` 1
// for smooth sampling.
gpu::TextureBinding overlay_binding(SDL_GPUTexture* texture, std::uint8_t linear) noexcept;

// The byte at (x, y) of an 8-bit surface. Unchecked: callers clip (debug builds assert).
std::uint8_t& surface_index(SDL_Surface const* surface, int x, int y) noexcept;

// The storage the canvas draws into; the front-end resources own it and fill it at load.
struct CanvasStorage {
    std::array<Font, frontend_font_count>& fonts;
    std::array<FontTextureCache, frontend_font_count>& font_textures;
    std::vector<OverlayEntry>& overlays;
    SurfacePtr& indexed;                    // 640x480 INDEX8 with the front-end palette
    SurfacePtr& rgba;                       // 640x480 ABGR8888, pitch 2560
    std::vector<std::uint8_t>& base;        // 307200 indices a clear restores
    std::vector<std::uint8_t>& alias_table; // 65536: [colour * 256 + background]
    std::vector<std::uint8_t>& drawn_mask;  // 307200: 255 where drawn since the clear
    bool& mask_tracking;
    bool& mega;   // colour mode
    bool& honors; // the championship honors screen is drawn
};

class Canvas {
  public:
    // `renderer` may be null where nothing is uploaded (colour mode, overlays and upload then
    // throw std::logic_error "Frontend canvas has no renderer").
    Canvas(gpu::Renderer* renderer, CanvasStorage storage) noexcept;

    // The canvas byte at (x, y); marks the drawn mask while mask tracking is on. Unchecked:
    // callers pass 0 <= x <= 639 and 0 <= y <= 479 (debug builds assert).
    std::uint8_t& pixel(int x, int y) noexcept;

    // The front-end clear: mask reset, the base image (index 0 in colour mode), mask tracking on.
    // Throws "Clear Mega menu canvas: <SDL error>".
    void clear();
    // Fills with index 0 in both modes (the honors overlay's clear). Throws "Clear championship
    // honors overlay: <SDL error>".
    void clear_to_zero();

    // Writes palette colour `index` into the overlay at canvas (x, y) when it has a surface.
    void put_overlay_pixel(CanvasOverlay& overlay, int x, int y, std::uint8_t index) const;
    // An overlay for the box clipped to the canvas, with a transparent surface only when the
    // overlay list is not empty. Throws "Create ordered frontend canvas overlay: <SDL error>".
    CanvasOverlay begin_overlay(int x, int y, int width, int height) const;
    // Uploads a dirty overlay and appends it to the overlay list; throws the upload's errors.
    void end_overlay(CanvasOverlay& overlay);

    // Copies the source rectangle of an INDEX8 surface to (dx, dy), clipped to the canvas; index 0
    // skipped with transparent_zero; edge pixels blended through the alias table with
    // blend_edges. Throws "Frontend indexed image rectangle is outside its resource".
    void blit_indexed(SDL_Surface const* source, int sx, int sy, int width, int height, int dx, int dy,
                      bool transparent_zero, bool blend_edges);

    // Draws text at (x, y) in one of the six fonts: colour is a palette index, or negative for
    // the glyphs' own indices; extra is added to every advance; shadow first draws it in index 1
    // at the offset. In colour mode glyphs become overlay quads of the upgraded atlases. Throws
    // std::invalid_argument "Frontend text requires one of the six frontend fonts", the upgraded
    // font loaders' and the uploads' errors.
    void draw_text(Font const& font, std::string_view text, int x, int y, int colour, int extra, bool shadow,
                   int shadow_offset);

    // Draws text between left and right: the primary font when it has every glyph and fits, else
    // the fallback; spacing tightened down to -32 until it fits; centred or from left; shadow at
    // offset 2. Returns the x just right of the text. std::out_of_range for a font index above 5.
    int fit_text(std::string_view text, std::size_t font, std::size_t fallback, int left, int right, int y,
                 int colour, bool centred, bool shadow);

    // Appends the overlay list to the frame in drawing order.
    void emit_overlays(gpu::Frame& frame) const;

    // Converts the canvas to RGBA and uploads it into `full`, then with the drawn mask as alpha
    // (indexed mode outside the honors screen) into `masked`. alpha_from_index makes index 0
    // transparent; silhouette makes index 1 black and every other index white. Ends mask tracking.
    // Throws "Convert frontend indexed canvas: <SDL error>" and the upload's errors.
    void upload(SDL_GPUTexture* full, SDL_GPUTexture* masked, bool alpha_from_index, bool silhouette);

    // The UI artwork root of the upgraded font atlases ("hud/..." below it, the mega set
    // preferred); empty: ui_artwork_root(). Missing atlases then throw "Required UI artwork not
    // found: hud/<file>".
    void set_ui_root(std::filesystem::path root) { ui_root_ = std::move(root); }

    CanvasStorage const& storage() const noexcept { return storage_; }
    gpu::Renderer* renderer() const noexcept { return renderer_; }

  private:
    std::size_t font_index(Font const& font) const;
    gpu::Renderer& require_renderer() const;

    std::filesystem::path atlas_directory(std::string const& file) const;

    gpu::Renderer* renderer_;
    CanvasStorage storage_;
    std::filesystem::path ui_root_;
};

} // namespace varn::frontend
