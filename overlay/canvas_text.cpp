/*
 * Draws text and panels laid out on a 640x480 canvas into a drawable of another size.
 * load_overlay_fonts supplies the two fonts and their textures, canvas_placement the scale and
 * offset that the drawing functions take. add_canvas_text walks the pen and hands each glyph to
 * add_canvas_glyph, which appends a quad and points it at the glyph's cell. The `mega` passed when
 * drawing has to match the one the texture was loaded with, since it picks blending or alpha test.
 */
#include "overlay/canvas_text.hpp"

#include "data/bfp_archive.hpp"
#include "gpu/texture_upload.hpp"
#include "text/ascii_case.hpp"

#include <algorithm>

namespace varn::race {

OverlayFonts load_overlay_fonts(AssetStore const& assets, gpu::Renderer& renderer, bool mega,
                                std::filesystem::path const& font_override_dir)
{
    BfpArchive const archive = assets.archive("data/image640.bfp");
    OverlayFonts fonts{
        frontend::Font{archive.member(23).bytes()}, frontend::Font{archive.member(24).bytes()}, {}, {}, mega};
    if (mega) {
        SurfacePtr const big =
            frontend::load_mega_caption_big_font(font_override_dir, 0xff1919ffu, 0xff080808u);
        SurfacePtr const small =
            frontend::load_mega_caption_small_font(font_override_dir, 0xffffffffu, 0xff080808u);
        fonts.caption_texture = gpu::upload_surface(renderer, big.get(), false, false);
        fonts.small_texture = gpu::upload_surface(renderer, small.get(), false, false);
    } else {
        fonts.caption_texture = gpu::upload_surface(renderer, fonts.caption.atlas(), true, false);
        fonts.small_texture = gpu::upload_surface(renderer, fonts.small.atlas(), true, false);
    }
    return fonts;
}

CanvasPlacement canvas_placement(unsigned width, unsigned height)
{
    auto const w = static_cast<float>(width);
    auto const h = static_cast<float>(height);
    // The smaller ratio keeps the whole canvas in view: 1920 x 1080 gives min(2.25, 3) = 2.25, a
    // canvas 1440 wide and so x = 240, y = 0.
    float const scale = std::min(h / 480.0f, w / 640.0f);
    return {scale, (w - 640.0f * scale) / 2.0f, (h - 480.0f * scale) / 2.0f};
}

void add_canvas_glyph(gpu::Frame& frame, CanvasPlacement const& canvas, frontend::Font const& font,
                      SDL_GPUTexture* texture, bool mega, frontend::FontGlyph const& glyph, float x, float y,
                      float factor, std::uint32_t colour)
{
    SDL_Surface const& atlas = *font.atlas();
    gpu::TextureBinding binding;
    binding.texture = texture;
    binding.blend = mega ? 1 : 0;
    binding.alpha_test = mega ? 0 : 1;
    binding.linear_filter = mega ? 1 : 0;
    binding.clamp = 1;
    binding.depth_write = 1;
    binding.indexed_point = !mega && SDL_ISPIXELFORMAT_INDEXED(atlas.format) ? 1 : 0;
    float const s = canvas.scale;
    frame.add_quad(colour, 0xff000000u, x * s + canvas.x, y * s + canvas.y,
                   static_cast<float>(glyph.width) * factor * s,
                   static_cast<float>(glyph.height) * factor * s, 0.5f, binding);
    // add_quad must leave its four corners last in the list, with u and v running 0 to 1. A glyph
    // 10 wide at x 20 in an atlas 256 wide then spans u 20/256 to 30/256.
    for (std::size_t corner = frame.vertices.size() - 4; corner < frame.vertices.size(); ++corner) {
        gpu::Vertex& vertex = frame.vertices[corner];
        vertex.u = (vertex.u * static_cast<float>(glyph.width) + static_cast<float>(glyph.x)) /
                   static_cast<float>(atlas.w);
        vertex.v = (vertex.v * static_cast<float>(glyph.height) + static_cast<float>(glyph.y)) /
                   static_cast<float>(atlas.h);
    }
}

void add_canvas_text(gpu::Frame& frame, CanvasPlacement const& canvas, frontend::Font const& font,
                     SDL_GPUTexture* texture, bool mega, std::string_view text, float pen, float y,
                     float factor, int extra, std::uint32_t colour)
{
    auto const more = static_cast<float>(extra);
    char previous = '\0';
    for (char const c : text) {
        if (frontend::is_spacing(c)) {
            pen += static_cast<float>(font.space_advance()) * factor + more;
        } else if (frontend::FontGlyph const* g = font.glyph(c)) {
            // Kerning moves this glyph and the pen after it: with pen 100, width 10, spacing 1,
            // factor 1, extra 0 and k 2, the glyph stands at 98 and the pen goes to 109.
            float const k = static_cast<float>(font.kerning(c, previous)) * factor;
            add_canvas_glyph(frame, canvas, font, texture, mega, *g, pen - k, y, factor, colour);
            pen += static_cast<float>(g->width + font.letter_spacing()) * factor + more - k;
        }
        // A character without a glyph draws nothing and leaves the pen, yet still counts for the
        // next kerning.
        previous = c;
    }
}

void add_canvas_panel(gpu::Frame& frame, CanvasPlacement const& canvas, float x, float y, float width,
                      float height, std::uint32_t colour)
{
    gpu::TextureBinding binding;
    binding.blend = 1;
    binding.depth_write = 1;
    float const s = canvas.scale;
    frame.add_quad(colour, 0xff000000u, x * s + canvas.x, y * s + canvas.y, width * s, height * s, 0.5f,
                   binding);
}

std::int64_t canvas_row_fraction(std::int64_t row)
{
    std::int64_t const n = row * 65536;
    // Division truncates towards zero, so a negative value is negated and rounded up to get the
    // floor: row -1 gives -137, row 1 gives 136.
    return n >= 0 ? n / 480 : -((-n + 479) / 480);
}

std::int64_t fraction_canvas_row(std::int64_t fraction)
{
    // As both directions round down, a row may come back one lower: row 1 gives 136, and 136 * 15
    // / 2048 gives 0. Multiples of 15 return exactly.
    std::int64_t const n = fraction * 15; // * 480 / 65536
    return n >= 0 ? n / 2048 : -((-n + 2047) / 2048);
}

std::string upper_text(std::string_view text)
{
    return frontend::ascii_upper(text);
}

} // namespace varn::race
