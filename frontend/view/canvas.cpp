/*
 * Draws menus into a 640x480 canvas of palette indices and keeps an ordered list of GPU quads to
 * go over it. A frame starts with one of the clears, then images and text are drawn, then upload
 * turns the canvas into textures and emit_overlays adds the quads. Once the list holds an entry,
 * later indexed drawing is also captured as a small picture and appended, so that it still appears
 * above earlier quads. In mega mode text skips the canvas and becomes one quad per glyph. The
 * surfaces, drawn mask, fonts, texture cache and list are all reached through the shared storage.
 */
#include "frontend/view/canvas.hpp"

#include "data/ui_artwork.hpp"
#include "gpu/check_sdl.hpp"
#include "gpu/renderer.hpp"
#include "gpu/texture_upload.hpp"

#include <SDL3/SDL_pixels.h>
#include <algorithm>
#include <cassert>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

namespace varn::frontend {

namespace {

struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
};

// Looks an index up in the canvas palette; a surface without a palette or an index outside it
// gives opaque black instead of failing.
Rgba palette_colour(SDL_Surface const* indexed, int index)
{
    SDL_Palette const* const palette = SDL_GetSurfacePalette(const_cast<SDL_Surface*>(indexed));
    if (palette == nullptr || index < 0 || index >= palette->ncolors) {
        return {0, 0, 0, 255};
    }
    SDL_Color const c = palette->colors[index];
    return {c.r, c.g, c.b, c.a};
}

// The packed vertex and tint form: bytes R, G, B, A from the lowest.
std::uint32_t pack(Rgba c) noexcept
{
    // Opaque red, for example, packs to 0xff0000ff.
    return static_cast<std::uint32_t>(c.r) | static_cast<std::uint32_t>(c.g) << 8 |
           static_cast<std::uint32_t>(c.b) << 16 | static_cast<std::uint32_t>(c.a) << 24;
}

// Calls `draw(glyph, pen)` for each glyph of `text` from pen x, unkerned, the pen moving `extra`
// more after each character.
template <class Draw>
void for_each_glyph(Font const& font, std::string_view text, int x, int extra, Draw&& draw)
{
    int pen = x;
    for (char const c : text) {
        // A character that is neither spacing nor in the font is skipped without moving the pen.
        if (is_spacing(c)) {
            pen += font.space_advance() + extra;
        } else if (FontGlyph const* const g = font.glyph(c)) {
            draw(*g, pen);
            pen += g->width + font.letter_spacing() + extra;
        }
    }
}

} // namespace

// The state shared by all overlay quads; callers choose only the filter, linear for glyphs and
// texture quads, nearest for captured pictures, which are drawn at one texel per pixel.
gpu::TextureBinding overlay_binding(SDL_GPUTexture* texture, std::uint8_t linear) noexcept
{
    gpu::TextureBinding b;
    b.texture = texture;
    b.blend = 1;
    b.depth_write = 1;
    b.linear_filter = linear;
    b.clamp = 1;
    return b;
}

// Gives write access to one byte of an 8-bit surface even through a const pointer. Rows are
// stepped by pitch, which can exceed the width. The bounds are only asserted, so callers must clip
// first.
std::uint8_t& surface_index(SDL_Surface const* surface, int x, int y) noexcept
{
    assert(surface != nullptr && x >= 0 && y >= 0 && x < surface->w && y < surface->h);
    return static_cast<std::uint8_t*>(
        surface->pixels)[static_cast<std::ptrdiff_t>(x) + static_cast<std::ptrdiff_t>(y) * surface->pitch];
}

Canvas::Canvas(gpu::Renderer* renderer, CanvasStorage storage) noexcept
    : renderer_(renderer), storage_(storage)
{
}

// Finds the folder of a font atlas, since the loaders take a directory and not a file. With no
// artwork root the path is empty; with a root set, a missing file is an error.
std::filesystem::path Canvas::atlas_directory(std::string const& file) const
{
    if (ui_root_.empty()) {
        return {};
    }
    std::optional<std::filesystem::path> const found = find_ui_artwork(ui_root_, "hud/" + file, true);
    if (!found) {
        throw std::runtime_error("Required UI artwork not found: hud/" + file);
    }
    return found->parent_path();
}

// A canvas may be built without a renderer; the error comes only when a texture has to be created
// or uploaded.
gpu::Renderer& Canvas::require_renderer() const
{
    if (renderer_ == nullptr) {
        throw std::logic_error("Frontend canvas has no renderer");
    }
    return *renderer_;
}

// Call this only to write: it marks the pixel as drawn before the caller stores anything, so a
// pixel set to index 0 counts as drawn too.
std::uint8_t& Canvas::pixel(int x, int y) noexcept
{
    assert(x >= 0 && x < canvas_width && y >= 0 && y < canvas_height);
    if (storage_.mask_tracking) {
        storage_.drawn_mask[static_cast<std::size_t>(x) + static_cast<std::size_t>(canvas_width) * y] = 255;
    }
    return surface_index(storage_.indexed.get(), x, y);
}

// Starts a frame on the base picture, or on index 0 in mega mode, where index 0 later becomes
// transparent. The mask is emptied so that it records only what is drawn over this background.
void Canvas::clear()
{
    storage_.mask_tracking = false;
    std::fill(storage_.drawn_mask.begin(), storage_.drawn_mask.end(), std::uint8_t{0});
    SDL_Surface* const indexed = storage_.indexed.get();
    if (storage_.mega) {
        gpu::check_sdl(SDL_FillSurfaceRect(indexed, nullptr, 0), "Clear Mega menu canvas");
    } else {
        // Copied row by row because the surface's pitch may be wider than the 640 bytes of a base
        // row.
        for (int y = 0; y < canvas_height; ++y) {
            std::memcpy(&surface_index(indexed, 0, y),
                        storage_.base.data() + static_cast<std::size_t>(y) * 640, 640);
        }
    }
    storage_.mask_tracking = true;
}

// Like clear, but the base picture is left out in every mode.
void Canvas::clear_to_zero()
{
    storage_.mask_tracking = false;
    std::fill(storage_.drawn_mask.begin(), storage_.drawn_mask.end(), std::uint8_t{0});
    gpu::check_sdl(SDL_FillSurfaceRect(storage_.indexed.get(), nullptr, 0),
                   "Clear championship honors overlay");
    storage_.mask_tracking = true;
}

// Stores the pixel's colour in a captured picture, converting canvas coordinates to the picture's
// own. The index is resolved through the palette now, so the picture keeps the colours of the
// moment it was drawn. Without a surface this does nothing, which lets callers draw the same way
// whether or not a capture is running.
void Canvas::put_overlay_pixel(CanvasOverlay& overlay, int x, int y, std::uint8_t index) const
{
    if (!overlay.surface) {
        return;
    }
    Rgba const c = palette_colour(storage_.indexed.get(), index);
    SDL_Surface* const s = overlay.surface.get();
    int const ox = x - overlay.left;
    int const oy = y - overlay.top;
    assert(ox >= 0 && oy >= 0 && ox < s->w && oy < s->h);
    std::uint8_t* const p = static_cast<std::uint8_t*>(s->pixels) +
                            static_cast<std::ptrdiff_t>(oy) * s->pitch + static_cast<std::ptrdiff_t>(ox) * 4;
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    // Palette alpha is ignored: a written pixel is opaque and an unwritten one stays clear.
    p[3] = 255;
    overlay.dirty = true;
}

// Opens a capture for the given canvas area, clipped to the canvas: x -10 with width 50 gives a
// picture 40 wide at x 0.
CanvasOverlay Canvas::begin_overlay(int x, int y, int width, int height) const
{
    CanvasOverlay overlay;
    int const left = std::max(x, 0);
    int const top = std::max(y, 0);
    int const right = std::min(x + width, canvas_width);
    int const bottom = std::min(y + height, canvas_height);
    overlay.left = left;
    overlay.top = top;
    // With an empty list nothing lies above the canvas yet, so the indexed pixels alone are enough
    // and the capture stays without a surface.
    if (storage_.overlays.empty() || right <= left || bottom <= top) {
        return overlay;
    }
    overlay.surface = adopt_surface(SDL_CreateSurface(right - left, bottom - top, SDL_PIXELFORMAT_ABGR8888));
    gpu::check_sdl(overlay.surface != nullptr, "Create ordered frontend canvas overlay");
    // Zero alpha everywhere keeps the gaps between drawn pixels transparent.
    gpu::check_sdl(SDL_FillSurfaceRect(overlay.surface.get(), nullptr, 0),
                   "Create ordered frontend canvas overlay");
    return overlay;
}

// Uploads the capture and appends it to the list, which then owns the texture. A capture that
// received no pixel costs no texture, and a second call does nothing because dirty is reset.
void Canvas::end_overlay(CanvasOverlay& overlay)
{
    if (!overlay.dirty || !overlay.surface) {
        return;
    }
    SDL_Surface const* const s = overlay.surface.get();
    gpu::TexturePtr texture = gpu::upload_surface(require_renderer(), s, false, false);
    storage_.overlays.emplace_back(OverlayTexture{std::move(texture), overlay.left, overlay.top, s->w, s->h});
    overlay.dirty = false;
}

// Copies a rectangle of an 8-bit image to the canvas. The source rectangle must lie wholly inside
// the image, otherwise it throws before drawing; the destination may hang over the canvas and is
// clipped pixel by pixel.
void Canvas::blit_indexed(SDL_Surface const* source, int sx, int sy, int width, int height, int dx, int dy,
                          bool transparent_zero, bool blend_edges)
{
    // The sums are made in 64 bits so that a large offset plus size cannot overflow and pass the
    // check.
    if (source == nullptr || source->format != SDL_PIXELFORMAT_INDEX8 || sx < 0 || sy < 0 || width < 0 ||
        height < 0 || static_cast<std::int64_t>(sx) + width > source->w ||
        static_cast<std::int64_t>(sy) + height > source->h) {
        throw std::runtime_error("Frontend indexed image rectangle is outside its resource");
    }
    CanvasOverlay overlay = begin_overlay(dx, dy, width, height);
    SDL_Surface const* const indexed = storage_.indexed.get();
    auto const at = [source](int c, int r) { return surface_index(source, c, r); };
    for (int i = 0; i < height; ++i) {
        int const r = sy + i;
        int const y = dy + i;
        if (y < 0 || y >= canvas_height) {
            continue;
        }
        for (int k = 0; k < width; ++k) {
            int const c = sx + k;
            int const x = dx + k;
            if (x < 0 || x >= canvas_width) {
                continue;
            }
            std::uint8_t t = at(c, r);
            if (t == 0 && transparent_zero) {
                continue;
            }
            if (blend_edges) {
                // A pixel is interior when both its left and right neighbours, or both those above
                // and below, are non-zero; other pixels are softened.
                bool const horizontal = k > 0 && k < width - 1 && at(c - 1, r) != 0 && at(c + 1, r) != 0;
                // These tests keep the reads of the rows above and below inside the source image.
                bool const vertical_edge = i == height - 1 || r == 0 || r == source->h - 1;
                bool const vertical = !vertical_edge && at(c, r - 1) != 0 && at(c, r + 1) != 0;
                if (!horizontal && !vertical) {
                    // The table holds 256 results per source index, one for each index beneath:
                    // source 5 over background 7 reads entry 1287. The background must be read
                    // before the pixel is overwritten.
                    t = storage_
                            .alias_table[static_cast<std::size_t>(t) * 256 + surface_index(indexed, x, y)];
                }
            }
            pixel(x, y) = t;
            put_overlay_pixel(overlay, x, y, t);
        }
    }
    end_overlay(overlay);
}

// Fonts are recognised by address, so a copy of a stored font is refused. The position matters
// because it selects the colouring rules and the atlas file.
std::size_t Canvas::font_index(Font const& font) const
{
    for (std::size_t n = 0; n < storage_.fonts.size(); ++n) {
        if (&storage_.fonts[n] == &font) {
            return n;
        }
    }
    throw std::invalid_argument("Frontend text requires one of the six frontend fonts");
}

// Draws one line of text from pen x and top y, either as indices on the canvas or, in mega mode,
// as glyph quads. A negative colour means no recolouring on the canvas.
void Canvas::draw_text(Font const& font, std::string_view text, int x, int y, int colour, int extra,
                       bool shadow, int shadow_offset)
{
    std::size_t const n = font_index(font);
    if (shadow) {
        // The shadow is drawn first, in colour 1, so that the text covers it; passing false for
        // its own shadow ends the recursion.
        draw_text(font, text, x + shadow_offset, y + shadow_offset, 1, extra, false, 2);
    }
    SDL_Surface const* const atlas = font.atlas();

    if (!storage_.mega) {
        CanvasOverlay overlay;
        if (!storage_.overlays.empty()) {
            int left = 0;
            int right = 0;
            int height = 0;
            bool any = false;
            // The capture needs its size beforehand, so the glyphs are walked once just to
            // measure. Minimum and maximum are used because a negative extra can move the pen
            // backwards. Text without glyphs leaves the width at 0, and no surface is made.
            for_each_glyph(font, text, x, extra, [&](FontGlyph const& g, int pen) {
                left = any ? std::min(left, pen) : pen;
                right = any ? std::max(right, pen + g.width) : pen + g.width;
                height = std::max(height, static_cast<int>(g.height));
                any = true;
            });
            overlay = begin_overlay(left, y, right - left, height);
        }
        SDL_Surface const* const indexed = storage_.indexed.get();
        for_each_glyph(font, text, x, extra, [&](FontGlyph const& g, int pen) {
            for (int i = 0; i < g.height; ++i) {
                int const row = y + i;
                if (row < 0 || row >= canvas_height) {
                    continue;
                }
                for (int j = 0; j < g.width; ++j) {
                    int const column = pen + j;
                    if (column < 0 || column >= canvas_width) {
                        continue;
                    }
                    std::uint8_t const a = surface_index(atlas, g.x + j, g.y + i);
                    if (a == 0) {
                        continue;
                    }
                    std::uint8_t written = a;
                    // Caption fonts have no blended pixels: atlas values 2 and 3 become index 1,
                    // and the rest take the colour if one is given.
                    if (n >= small_caption_font) {
                        if (a == 2 || a == 3) {
                            written = 1;
                        } else if (colour >= 0) {
                            written = static_cast<std::uint8_t>(colour);
                        }
                    } else if (colour >= 0) {
                        // In the menu fonts atlas value 1 is the solid part and takes the colour
                        // itself; other values are edges, blended between the colour and the index
                        // already on the canvas.
                        written = a == 1
                                      ? static_cast<std::uint8_t>(colour)
                                      : storage_.alias_table[static_cast<std::size_t>(colour & 0xff) * 256 +
                                                             surface_index(indexed, column, row)];
                    }
                    pixel(column, row) = written;
                    put_overlay_pixel(overlay, column, row, written);
                }
            }
        });
        end_overlay(overlay);
        return;
    }

    // Mega text leaves the indexed canvas and its mask untouched; each glyph only adds a quad to
    // the list.
    for_each_glyph(font, text, x, extra, [&](FontGlyph const& g, int pen) {
        Rgba fill = palette_colour(storage_.indexed.get(), colour >= 0 ? colour : 1);
        Rgba shade = palette_colour(storage_.indexed.get(), 1);
        Rgba const black{0, 0, 0, 255};
        Rgba const white{255, 255, 255, 255};
        // Font 3 without a colour is white, or black on the honors screen, instead of taking
        // palette entry 1 as the other fonts do.
        if (n == 3 && colour < 0) {
            fill.a = 255;
            if (storage_.honors) {
                fill = black;
                shade = black;
            } else {
                fill = white;
            }
        } else if (storage_.honors) {
            // The honors screen reduces text to two colours: black for colour 1 or none, white for
            // the rest.
            fill = colour == 1 || colour < 0 ? black : white;
            shade = black;
        }
        // Caption textures have fill and shade baked in, so each pair of colours needs its own
        // cache entry; white on black gives 0xffffff000000. Menu fonts are loaded white and tinted
        // per vertex, so one entry under key 0 serves every colour.
        std::uint64_t key = 0;
        if (n >= small_caption_font) {
            key = static_cast<std::uint64_t>(fill.r) << 40 | static_cast<std::uint64_t>(fill.g) << 32 |
                  static_cast<std::uint64_t>(fill.b) << 24 | static_cast<std::uint64_t>(shade.r) << 16 |
                  static_cast<std::uint64_t>(shade.g) << 8 | static_cast<std::uint64_t>(shade.b);
        }
        FontTexture& entry = storage_.font_textures[n][key];
        entry.used = true;
        // The atlas is loaded and uploaded only on the first use of a font and key; later glyphs
        // reuse it.
        if (!entry.texture) {
            gpu::Renderer& renderer = require_renderer();
            std::string const file = n < small_caption_font    ? "menufont-" + std::to_string(n) + ".webp"
                                     : n == small_caption_font ? "caption-small.webp"
                                                               : "caption-big.webp";
            std::filesystem::path const directory = atlas_directory(file);
            SurfacePtr upgraded =
                n < small_caption_font    ? load_mega_menu_font(n, font, directory, 0xffffffffu)
                : n == small_caption_font ? load_mega_caption_small_font(directory, pack(fill), pack(shade))
                                          : load_mega_caption_big_font(directory, pack(fill), pack(shade));
            entry.texture = gpu::upload_surface(renderer, upgraded.get(), false, false);
        }
        Rgba tint = fill;
        tint.a = 255;
        std::uint32_t const vertex_colour = n >= small_caption_font ? 0xffffffffu : pack(tint);
        // The quad holds plain pointers to the cached texture, the font and the glyph, so all
        // three must stay alive until the list has been emitted.
        storage_.overlays.emplace_back(GlyphQuad{entry.texture.get(), &font, &g, pen, y, vertex_colour});
    });
}

// Draws text between left and right in the preferred font if possible and returns the x just past
// its end, so that a caller can continue there.
int Canvas::fit_text(std::string_view text, std::size_t font, std::size_t fallback, int left, int right,
                     int y, int colour, bool centred, bool shadow)
{
    Font const& primary = storage_.fonts.at(font);
    Font const& second = storage_.fonts.at(fallback);
    int const available = right - left;
    bool complete = true;
    for (char const c : text) {
        if (!is_spacing(c) && primary.glyph(c) == nullptr) {
            complete = false;
            break;
        }
    }
    // The fallback is taken when the preferred font lacks a character or the text is not strictly
    // narrower than the space.
    Font const& chosen = complete && primary.text_width(text, 0, 0) < available ? primary : second;
    int extra = 0;
    // Letters are drawn closer one pixel at a time, down to -32; text that is still too wide then
    // is drawn anyway.
    while (chosen.text_width(text, extra, extra) >= available && extra > -32) {
        --extra;
    }
    int const width = chosen.text_width(text, extra, extra);
    // Between 100 and 300, a centred text 80 wide starts at 160 and the call returns 240.
    int const x = centred ? (left + right) / 2 - width / 2 : left;
    draw_text(chosen, text, x, y, colour, extra, shadow, 2);
    return x + width;
}

// Adds the quads in list order, which is the order of drawing, so later entries cover earlier
// ones.
void Canvas::emit_overlays(gpu::Frame& frame) const
{
    for (OverlayEntry const& entry : storage_.overlays) {
        if (auto const* glyph = std::get_if<GlyphQuad>(&entry)) {
            FontGlyph const& g = *glyph->glyph;
            frame.add_quad(glyph->colour, 0xff000000u, static_cast<float>(glyph->x),
                           static_cast<float>(glyph->y), g.width, g.height, 0.5f,
                           overlay_binding(glyph->texture, 1));
            SDL_Surface const* const atlas = glyph->font->atlas();
            float const aw = static_cast<float>(atlas->w);
            float const ah = static_cast<float>(atlas->h);
            // The quad's last four vertices span the whole texture and are narrowed to the glyph's
            // cell: x 32 and width 16 in an atlas 256 wide give u from 0.125 to 0.1875. Dividing
            // by the indexed atlas's size makes this independent of the texture's resolution,
            // provided it keeps the same layout.
            for (std::size_t v = frame.vertices.size() - 4; v < frame.vertices.size(); ++v) {
                gpu::Vertex& vertex = frame.vertices[v];
                vertex.u = (vertex.u * g.width + g.x) / aw;
                vertex.v = (vertex.v * g.height + g.y) / ah;
            }
        } else if (auto const* picture = std::get_if<OverlayTexture>(&entry)) {
            frame.add_quad(0xffffffffu, 0xff000000u, static_cast<float>(picture->x),
                           static_cast<float>(picture->y), static_cast<float>(picture->width),
                           static_cast<float>(picture->height), 0.5f,
                           overlay_binding(picture->texture.get(), 0));
        } else {
            auto const& quad = std::get<TextureQuad>(entry);
            frame.add_quad(0xffffffffu, 0xff000000u, static_cast<float>(quad.x), static_cast<float>(quad.y),
                           static_cast<float>(quad.width), static_cast<float>(quad.height), 0.5f,
                           overlay_binding(quad.texture, 1));
        }
    }
}

// Turns the finished canvas into two textures, one of the whole picture and one for the masked
// form. Mask tracking stays off afterwards until the next clear.
void Canvas::upload(SDL_GPUTexture* full, SDL_GPUTexture* masked, bool alpha_from_index, bool silhouette)
{
    storage_.mask_tracking = false;
    SDL_Surface* const indexed = storage_.indexed.get();
    SDL_Surface* const rgba = storage_.rgba.get();
    // Blending is switched off so that the conversion replaces the old pixels instead of mixing
    // with them.
    gpu::check_sdl(SDL_SetSurfaceBlendMode(indexed, SDL_BLENDMODE_NONE) &&
                       SDL_BlitSurface(indexed, nullptr, rgba, nullptr),
                   "Convert frontend indexed canvas");
    auto* const out = static_cast<std::uint8_t*>(rgba->pixels);
    if (alpha_from_index || (storage_.mega && !storage_.honors)) {
        for (int y = 0; y < canvas_height; ++y) {
            for (int x = 0; x < canvas_width; ++x) {
                std::uint8_t const i = surface_index(indexed, x, y);
                std::uint8_t* const p = out + (static_cast<std::size_t>(y) * 640 + x) * 4;
                // Index 0 becomes a hole and every other index opaque, whatever alpha the palette
                // gave.
                p[3] = i != 0 ? 255 : 0;
                // The silhouette keeps only two tones, index 1 black and the rest white, and
                // applies only where alpha comes from the index.
                if (silhouette) {
                    std::uint8_t const v = i == 1 ? 0 : 255;
                    p[0] = p[1] = p[2] = v;
                }
            }
        }
    }
    gpu::Renderer& renderer = require_renderer();
    renderer.upload_canvas_texture(full, out);
    // This must follow the first upload because it overwrites alpha in the same buffer: the masked
    // texture shows only pixels drawn since the clear, without the base picture. In mega or honors
    // mode both textures get the same pixels.
    if (!storage_.mega && !storage_.honors) {
        for (std::size_t i = 0; i < canvas_pixels; ++i) {
            out[i * 4 + 3] = storage_.drawn_mask[i];
        }
    }
    renderer.upload_canvas_texture(masked, out);
}

} // namespace varn::frontend
