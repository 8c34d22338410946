/*
 * Loads an indexed bitmap font from a BMP with metrics and glyphs appended, measures and kerns
 * text, and draws it as textured quads. The constructor checks the sizes first and decodes the
 * atlas last; widths, kerning and drawing then look characters up through glyph(). add_parentheses
 * can enlarge a loaded font, and the Mega loaders return atlases of four times the size, tinted in
 * place. Drawing takes cells and metrics from the Font whichever texture is bound, so both atlases
 * must share one cell layout.
 */
#include "text/font.hpp"

#include "data/byte_reader.hpp"
#include "data/image_decode.hpp"
#include "data/ui_artwork.hpp"
#include "data/utf8_path.hpp"
#include "gpu/frame.hpp"

#include <SDL3/SDL_pixels.h>
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace varn::frontend {
namespace {

// 14 bytes of file header, 40 of info header and 256 palette entries of 4 bytes: 14 + 40 + 1024 =
// 1078.
constexpr std::uint64_t pixel_offset = 1078;
// Bounds image sides and metrics alike, so that four times a side, at most 65536, still fits an
// int.
constexpr std::int64_t max_side = 16384;

constexpr char const* format_message =
    "Frontend font must be an uncompressed eight-bit BMP with its original palette";

// Every range here was checked before, so the narrowing of each field is exact.
FontGlyph read_glyph(ByteReader const& in, std::uint64_t at)
{
    // An entry takes 16 bytes; byte 1 is skipped and stays 0 in reserved. The edges are signed, so
    // a byte of 0xFF reads as -1.
    FontGlyph g;
    g.code = in.u8(at);
    g.x = in.u16(at + 2);
    g.y = in.u16(at + 4);
    g.width = in.u16(at + 6);
    g.height = in.u16(at + 8);
    for (std::size_t band = 0; band < 3; ++band) {
        g.left_edge[band] = static_cast<std::int8_t>(in.u8(at + 10 + band));
        g.right_edge[band] = static_cast<std::int8_t>(in.u8(at + 13 + band));
    }
    return g;
}

std::uint8_t channel(std::uint32_t colour, int index)
{
    return static_cast<std::uint8_t>(colour >> (8 * index));
}

} // namespace

Font::Font(std::span<std::uint8_t const> resource)
{
    ByteReader const in(resource, format_message);
    // The size test stands first, so the signature bytes and header fields are read only when the
    // resource holds them.
    if (resource.size() < pixel_offset || resource[0] != 'B' || resource[1] != 'M' || in.u16(28) != 8 ||
        in.u32(30) != 0 || in.u32(10) != pixel_offset) {
        throw std::runtime_error(format_message);
    }
    std::int64_t const width = in.i32(18);
    std::int64_t const height = in.i32(22);
    if (width < 1 || width > max_side || height < 1 || height > max_side) {
        throw std::runtime_error("Frontend font dimensions are invalid");
    }
    // BMP rows are padded to multiples of four bytes: a width of 5 gives (5 + 3) / 4 * 4 = 8.
    std::uint64_t const stride = (static_cast<std::uint64_t>(width) + 3) / 4 * 4;
    std::uint64_t const appendix_at = pixel_offset + stride * static_cast<std::uint64_t>(height);
    // The first comparison keeps the unsigned subtraction from wrapping when the pixels themselves
    // are cut short.
    if (resource.size() < appendix_at || resource.size() - appendix_at < 24) {
        throw std::runtime_error("Truncated frontend font header appendix");
    }
    std::uint64_t const count = resource[appendix_at + 1];
    std::uint64_t const directory_at = appendix_at + 24;
    if (count >= 128 || resource.size() - directory_at < 16 * count) {
        throw std::runtime_error("Truncated frontend font glyph directory");
    }
    std::memcpy(appendix_.data(), resource.data() + appendix_at, appendix_.size());
    std::int32_t const cell_height = in.i32(appendix_at + 4);
    std::int32_t const space_advance = in.i32(appendix_at + 8);
    std::int32_t const letter_spacing = in.i32(appendix_at + 12);
    if (cell_height < 1 || cell_height > max_side || space_advance < 0 || space_advance > max_side ||
        letter_spacing < -max_side || letter_spacing > max_side) {
        throw std::runtime_error("Frontend font metrics are invalid");
    }
    cell_height_ = cell_height;
    space_advance_ = space_advance;
    letter_spacing_ = letter_spacing;
    glyphs_.reserve(static_cast<std::size_t>(count) + 2);
    for (std::uint64_t i = 0; i < count; ++i) {
        FontGlyph const g = read_glyph(in, directory_at + 16 * i);
        // glyph() searches only the entries accepted so far, so a repeated code is caught here and
        // each code stays unique.
        bool const duplicate = glyph(static_cast<char>(g.code)) != nullptr;
        if (g.x + std::int64_t{g.width} > width || g.y + std::int64_t{g.height} > height || duplicate) {
            throw std::runtime_error("Frontend font glyph bounds/identity are invalid");
        }
        glyphs_.push_back(g);
    }
    atlas_ = decode_bmp(resource, {});
}

FontGlyph const* Font::glyph(char c) const
{
    // The byte is made unsigned because char may be signed, and codes above 127 would then not
    // match. The returned pointer leads into glyphs_, so do not hold it across add_parentheses.
    auto const code = static_cast<std::uint8_t>(c);
    for (FontGlyph const& g : glyphs_) {
        if (g.code == code) {
            return &g;
        }
    }
    return nullptr;
}

int Font::text_width(std::string_view text, int glyph_extra, int space_extra) const
{
    // A long text of wide glyphs could pass the int range; the sum saturates instead.
    std::int64_t width = 0;
    for (char const c : text) {
        if (is_spacing(c)) {
            width += std::int64_t{space_advance_} + space_extra;
        } else if (FontGlyph const* g = glyph(c)) {
            width += std::int64_t{g->width} + letter_spacing_ + glyph_extra;
        }
    }
    return static_cast<int>(
        std::clamp<std::int64_t>(width, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Each band's gap is the sum of the two facing edge profiles, and the narrowest of the three
// decides. Above 1 it is reduced by 2: gaps of 5, 3 and 4 give 3 - 2 = 1. A smallest gap of 1 or
// less is returned unchanged, so a negative one moves the glyph right.
int Font::kerning(char current, char previous) const
{
    if (previous == '\0' || previous == ' ' || previous == '^' || previous == '_' || is_spacing(current)) {
        return 0;
    }
    FontGlyph const* const now = glyph(current);
    FontGlyph const* const before = glyph(previous);
    if (now == nullptr || before == nullptr) {
        return 0;
    }
    int smallest = std::numeric_limits<int>::max();
    for (std::size_t band = 0; band < 3; ++band) {
        smallest = std::min(smallest, now->left_edge[band] + before->right_edge[band]);
    }
    return smallest > 1 ? smallest - 2 : smallest;
}

std::int64_t Font::kerned_advance(char current, char previous, int extra) const
{
    if (is_spacing(current)) {
        return std::int64_t{space_advance_} + extra;
    }
    if (FontGlyph const* g = glyph(current)) {
        return std::int64_t{g->width} + letter_spacing_ + extra - kerning(current, previous);
    }
    return 0;
}

std::int64_t Font::kerned_width(std::string_view text, int extra) const
{
    std::int64_t width = 0;
    char previous = '\0';
    for (char const c : text) {
        width += kerned_advance(c, previous, extra);
        // Characters without a glyph also become the previous one, so the glyph after them is not
        // kerned.
        previous = c;
    }
    return width;
}

void Font::add_parentheses(Font const& help)
{
    if (!atlas_ || !help.atlas_) {
        throw std::logic_error("Font parentheses require loaded fonts");
    }
    SDL_Surface const& old = *atlas_;
    SDL_Palette* const palette = SDL_GetSurfacePalette(atlas_.get());
    SurfacePtr grown = adopt_surface(SDL_CreateSurface(old.w, old.h + cell_height_, SDL_PIXELFORMAT_INDEX8));
    // SDL gives a new indexed surface no palette, so one is created and filled with this font's
    // colours.
    SDL_Palette* const grown_palette = grown ? SDL_CreateSurfacePalette(grown.get()) : nullptr;
    if (!grown || palette == nullptr || grown_palette == nullptr ||
        !SDL_SetPaletteColors(grown_palette, palette->colors, 0, std::min(palette->ncolors, 256)) ||
        !SDL_FillSurfaceRect(grown.get(), nullptr, 0)) {
        throw std::runtime_error("Cannot extend menu font atlas");
    }
    auto* const to = static_cast<std::uint8_t*>(grown->pixels);
    auto const* const from = static_cast<std::uint8_t const*>(old.pixels);
    for (int row = 0; row < old.h; ++row) {
        std::memcpy(to + static_cast<std::ptrdiff_t>(row) * grown->pitch,
                    from + static_cast<std::ptrdiff_t>(row) * old.pitch, static_cast<std::size_t>(old.w));
    }

    SDL_Surface const& source = *help.atlas_;
    auto const* const help_pixels = static_cast<std::uint8_t const*>(source.pixels);
    std::vector<FontGlyph> added;
    std::int64_t pen = 0;
    // The new cells stand side by side from the left edge of the added rows, with pen as the next
    // free column. A code the font already has is left alone and takes no columns.
    for (char const code : {'(', ')'}) {
        if (glyph(code) != nullptr) {
            continue;
        }
        FontGlyph const* const h = help.glyph(code);
        if (h == nullptr || h->height == 0) {
            throw std::runtime_error("Original help font is missing parentheses");
        }
        // The width keeps the help glyph's proportions, rounded to nearest, with at least one
        // column. For cell height 20 and a help glyph of 7 x 12: (20 * 7 + 6) / 12 = 12.
        std::int64_t const w =
            std::max<std::int64_t>((std::int64_t{cell_height_} * h->width + h->height / 2) / h->height, 1);
        if (pen + w > old.w) {
            throw std::runtime_error("Menu parentheses exceed font atlas width");
        }
        for (std::int64_t i = 0; i < cell_height_; ++i) {
            // Nearest sampling: with 12 source rows and 20 target rows, row 19 reads 12 * 19 / 20
            // = 11, the last one, so the row stays inside the help cell.
            std::int64_t const source_row = h->y + std::int64_t{h->height} * i / cell_height_;
            std::uint8_t* const line = to + (old.h + i) * grown->pitch;
            for (std::int64_t j = 0; j < w; ++j) {
                std::int64_t const source_column = h->x + std::int64_t{h->width} * j / w;
                // Palette indices are copied unchanged, so they take their colours from this
                // font's palette, not the help font's.
                line[pen + j] = help_pixels[source_row * source.pitch + source_column];
            }
        }
        // The edge profiles stay 0, so kerning beside a new parenthesis depends on the neighbour's
        // profile alone.
        FontGlyph g;
        g.code = static_cast<std::uint8_t>(code);
        g.x = static_cast<std::uint16_t>(pen);
        g.y = static_cast<std::uint16_t>(old.h);
        g.width = static_cast<std::uint16_t>(w);
        g.height = static_cast<std::uint16_t>(cell_height_);
        added.push_back(g);
        pen += w;
    }
    // The glyph list and atlas change only after both codes have been handled. The move frees the
    // surface behind old, so old must not be used after it.
    glyphs_.insert(glyphs_.end(), added.begin(), added.end());
    atlas_ = std::move(grown);
}

SurfacePtr load_mega_font_atlas(std::filesystem::path const& override_dir, std::string_view file,
                                int game_width, int game_height)
{
    std::string const message =
        "Mega font artwork must retain its original atlas cells at fourfold resolution";
    std::filesystem::path path;
    if (!override_dir.empty()) {
        path = override_dir / utf8_path(file);
    } else {
        std::string const name = "hud/" + std::string(file);
        std::optional<std::filesystem::path> found = find_ui_artwork(ui_artwork_root(), name, true);
        if (!found) {
            throw std::runtime_error("Required UI artwork not found: " + name);
        }
        path = std::move(*found);
    }
    if (game_width < 1 || game_height < 1 || game_width > max_side || game_height > max_side) {
        throw std::runtime_error(message);
    }
    return load_ui_artwork_sized(path, 4 * game_width, 4 * game_height, message);
}

void tint_mega_font_atlas(SDL_Surface& atlas, std::uint32_t target, std::uint32_t base)
{
    if (atlas.format != SDL_PIXELFORMAT_ABGR8888) {
        throw std::invalid_argument("Mega font tint requires an RGBA atlas");
    }
    for (int row = 0; row < atlas.h; ++row) {
        auto* pixel =
            static_cast<std::uint8_t*>(atlas.pixels) + static_cast<std::ptrdiff_t>(row) * atlas.pitch;
        for (int column = 0; column < atlas.w; ++column, pixel += 4) {
            for (int c = 0; c < 3; ++c) {
                int const b = channel(base, c);
                int const t = channel(target, c);
                // Levels up to 8 count as 0, which leaves a ramp of 247 steps. From base 100 to
                // target 200, a level of 131 gives 100 + 123 * 100 / 247 = 149. The division
                // truncates towards zero, so a falling ramp also stays between its two ends.
                pixel[c] = static_cast<std::uint8_t>(b + std::max(pixel[c] - 8, 0) * (t - b) / 247);
            }
            pixel[3] = static_cast<std::uint8_t>(pixel[3] * channel(target, 3) / 255);
        }
    }
}

SurfacePtr load_mega_caption_big_font(std::filesystem::path const& override_dir, std::uint32_t target,
                                      std::uint32_t base)
{
    SurfacePtr atlas = load_mega_font_atlas(override_dir, "caption-big.webp", 256, 256);
    tint_mega_font_atlas(*atlas, target, base);
    return atlas;
}

SurfacePtr load_mega_caption_small_font(std::filesystem::path const& override_dir, std::uint32_t target,
                                        std::uint32_t base)
{
    SurfacePtr atlas = load_mega_font_atlas(override_dir, "caption-small.webp", 256, 256);
    tint_mega_font_atlas(*atlas, target, base);
    return atlas;
}

SurfacePtr load_mega_menu_font(std::size_t index, Font const& game_font,
                               std::filesystem::path const& override_dir, std::uint32_t tint)
{
    if (index > 3) {
        throw std::runtime_error("Mega menu font requires original font index0..3");
    }
    if (game_font.atlas() == nullptr) {
        throw std::logic_error("Mega menu font requires a loaded game font");
    }
    std::string const file = "menufont-" + std::to_string(index) + ".webp";
    // The required size follows the current atlas, so it depends on whether add_parentheses has
    // run: 256 x 200 needs 1024 x 800, and with 20 added rows 1024 x 880.
    SurfacePtr atlas = load_mega_font_atlas(override_dir, file, game_font.atlas()->w, game_font.atlas()->h);
    for (int row = 0; row < atlas->h; ++row) {
        auto* pixel =
            static_cast<std::uint8_t*>(atlas->pixels) + static_cast<std::ptrdiff_t>(row) * atlas->pitch;
        for (int column = 0; column < atlas->w; ++column, pixel += 4) {
            for (int c = 0; c < 4; ++c) {
                pixel[c] = static_cast<std::uint8_t>(pixel[c] * channel(tint, c) / 255);
            }
        }
    }
    return atlas;
}

void draw_font_text(gpu::Frame& frame, Font const& font, SDL_GPUTexture* texture, bool smooth,
                    std::string_view text, float x, float y, float scale, std::uint32_t colour, bool kern)
{
    SDL_Surface const* const atlas = font.atlas();
    if (atlas == nullptr) {
        throw std::logic_error("Font text requires a loaded font");
    }
    gpu::TextureBinding binding;
    binding.texture = texture;
    // Blending keeps the partial alpha of smooth text, and clamping stops the filter from wrapping
    // round the atlas edge. Indexed sampling is chosen from the font's own atlas format, so it
    // applies only without smooth.
    binding.blend = smooth ? 1 : 0;
    binding.alpha_test = smooth ? 0 : 1;
    binding.linear_filter = smooth ? 1 : 0;
    binding.clamp = smooth ? 1 : 0;
    binding.depth_write = 1;
    binding.indexed_point = !smooth && SDL_ISPIXELFORMAT_INDEXED(atlas->format) ? 1 : 0;
    auto const atlas_width = static_cast<float>(atlas->w);
    auto const atlas_height = static_cast<float>(atlas->h);
    char previous = '\0';
    for (char const c : text) {
        // Updated before the early continues, so spacing and characters without a glyph break a
        // kerning pair, as in kerned_width.
        char const before = previous;
        previous = c;
        if (frontend::is_spacing(c)) {
            x += static_cast<float>(font.space_advance()) * scale;
            continue;
        }
        frontend::FontGlyph const* const g = font.glyph(c);
        if (g == nullptr) {
            continue;
        }
        if (kern) {
            x -= static_cast<float>(font.kerning(c, before)) * scale;
        }
        frame.add_quad(colour, 0xff000000u, x, y, static_cast<float>(g->width) * scale,
                       static_cast<float>(g->height) * scale, 0.5f, binding);
        // The quad just added is the last four vertices. Its corners become the glyph's cell as
        // fractions of the font's atlas, which fit the fourfold atlas too: x 32 of 256 gives
        // 0.125, column 128 of 1024.
        for (std::size_t corner = frame.vertices.size() - 4; corner < frame.vertices.size(); ++corner) {
            gpu::Vertex& vertex = frame.vertices[corner];
            vertex.u = (vertex.u * static_cast<float>(g->width) + static_cast<float>(g->x)) / atlas_width;
            vertex.v = (vertex.v * static_cast<float>(g->height) + static_cast<float>(g->y)) / atlas_height;
        }
        x += static_cast<float>(g->width + font.letter_spacing()) * scale;
    }
}

} // namespace varn::frontend
