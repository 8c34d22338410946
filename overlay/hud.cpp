/*
 * Builds the head-up display in three steps. layout_hud turns the current snapshot into sprites on
 * a 640x480 canvas, fit_hud scales them and moves them by their anchors to the edges of the
 * drawable, and Hud::draw appends the resulting quads to the frame. load_hud_atlas decodes the
 * five images beforehand and checks the fixed cells against them, since the later steps do not
 * test them again.
 */
#include "overlay/hud.hpp"

#include "data/bfp_archive.hpp"
#include "data/image_decode.hpp"
#include "data/ui_artwork.hpp"
#include "data/utf8_path.hpp"
#include "gpu/texture_upload.hpp"
#include "overlay/hud_atlas_cells.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

namespace varn::race {
namespace {

struct Placed {
    AtlasRect source;
    int x, y;
};

constexpr Placed speed_plate{speed_plate_cell, 470, 448};
constexpr Placed tacho_plate{tacho_plate_cell, 452, 427};
constexpr Placed lap_plate{lap_plate_cell, 11, 9};
constexpr Placed time_plate{time_plate_cell, 208, 12};
constexpr Placed position_plate{position_plate_cell, 437, 9};
constexpr Placed split_plate{split_plate_cell, 208, 60};
// Read only by the bounds check in load_hud_atlas, while layout_hud names each plate itself; a new
// plate belongs in both places.
constexpr std::array<Placed, 6> plates{speed_plate, tacho_plate,    lap_plate,
                                       time_plate,  position_plate, split_plate};

// Where each tachometer segment stands on the canvas.
constexpr std::array<std::array<int, 2>, 12> tacho_segment_places{{{453, 457},
                                                                   {457, 449},
                                                                   {465, 443},
                                                                   {472, 438},
                                                                   {482, 435},
                                                                   {492, 433},
                                                                   {501, 431},
                                                                   {511, 429},
                                                                   {522, 428},
                                                                   {532, 427},
                                                                   {542, 427},
                                                                   {551, 427}}};

// layout_hud draws the first rpm_segments() entries, so the order here sets how the bar fills, and
// that count must not exceed 12.
constexpr std::array<Placed, 12> tacho_segments = [] {
    std::array<Placed, 12> placed{};
    for (std::size_t i = 0; i < placed.size(); ++i) {
        placed[i] = {tacho_segment_cells[i], tacho_segment_places[i][0], tacho_segment_places[i][1]};
    }
    return placed;
}();

bool inside(AtlasRect const& r, SDL_Surface const& image)
{
    return r.x >= 0 && r.y >= 0 && r.w > 0 && r.h > 0 && r.x + r.w <= image.w && r.y + r.h <= image.h;
}

std::size_t glyph_index(char c)
{
    switch (c) {
    case ':':
        return 10;
    case '-':
        return 11;
    case '+':
        return 12;
    case '.':
        return 13;
    default:
        // '7' gives 7. No range is checked here, so the text may hold only digits and the four
        // marks above.
        return static_cast<std::size_t>(c - '0');
    }
}

void add_time_text(std::vector<HudSprite>& sprites, std::string_view text, int x, int y, std::uint32_t anchor)
{
    // A leading minus puts the whole text in the alternate row, so the dashes shown for a missing
    // best time come from it too; a leading plus keeps the normal row.
    bool const alternate = !text.empty() && text.front() == '-';
    for (char const c : text) {
        AtlasRect const g = time_glyph_cells[glyph_index(c)];
        sprites.push_back({0, g.x, alternate ? alternate_time_row : g.y, g.w, g.h, x, y, 0, 0, anchor});
        x += g.w + 2;
    }
}

// Big digits edge to edge, the last ending at `right`.
void add_big_digits(std::vector<HudSprite>& sprites, std::uint32_t slot, std::uint32_t value, int right,
                    int y, std::uint32_t anchor)
{
    // The widths are summed first because the number is placed by its right end: two digits 20
    // wide ending at 132 would start at 92.
    std::string const digits = std::to_string(value);
    int width = 0;
    for (char const c : digits) {
        width += big_digit_cells[static_cast<std::size_t>(c - '0')].w;
    }
    int x = right - width;
    for (char const c : digits) {
        AtlasRect const cell = big_digit_cells[static_cast<std::size_t>(c - '0')];
        sprites.push_back({slot, cell.x, cell.y, cell.w, cell.h, x, y, 0, 0, anchor});
        x += cell.w;
    }
}

HudSprite placed(Placed const& p, std::uint32_t anchor)
{
    return {0, p.source.x, p.source.y, p.source.w, p.source.h, p.x, p.y, 0, 0, anchor};
}

} // namespace

HudAtlas load_hud_atlas(AssetStore const& assets, std::uint32_t language)
{
    BfpArchive const archive = assets.archive("data/image640.bfp");
    // The position in this list is the slot number that sprites, textures and upgraded images
    // share. Language 0 takes member 33 and miles, the others member 32 and kilometres.
    std::array<std::size_t, 5> const members{language == 0 ? 33u : 32u, 36, 25, 26, 27};
    HudAtlas atlas;
    for (std::size_t slot = 0; slot < members.size(); ++slot) {
        atlas.images[slot] = decode_bmp(archive.member(members[slot]).bytes(), {});
    }
    SDL_Surface const& primary = *atlas.images[0];
    SDL_Surface const& secondary = *atlas.images[1];
    // layout_hud cuts 128x64 at the top and 77x64 from row 64 out of the housing, hence 128 each
    // way. The lights in slots 3 and 4 are drawn whole and need no test.
    bool fits = atlas.images[2]->w >= 128 && atlas.images[2]->h >= 128;
    for (Placed const& p : plates) {
        fits = fits && inside(p.source, primary);
    }
    for (Placed const& p : tacho_segments) {
        fits = fits && inside(p.source, primary);
    }
    for (AtlasRect const& g : time_glyph_cells) {
        fits = fits && inside(g, primary) && inside({g.x, alternate_time_row, g.w, g.h}, primary);
    }
    for (std::size_t cell = 0; cell < big_digit_cells.size(); ++cell) {
        AtlasRect const& r = big_digit_cells[cell];
        // Cells 0 to 9 serve the lap number from slot 0 and the position from slot 1. Cells 10 and
        // up are used only for the gear, which reads slot 1 shifted down by gear_row_offset.
        if (cell < 10) {
            fits = fits && inside(r, primary) && inside(r, secondary);
        }
        fits = fits && inside({r.x, r.y + gear_row_offset, r.w, r.h}, secondary);
    }
    if (!fits) {
        throw std::runtime_error("Original HUD sprite lies outside its atlas");
    }
    atlas.units_km = language != 0;
    return atlas;
}

SurfacePtr load_mega_hud_image(std::filesystem::path const& override_dir, std::string_view name, int size)
{
    std::filesystem::path file = override_dir / utf8_path(name);
    if (override_dir.empty()) {
        std::string const artwork = "hud/" + std::string(name);
        std::optional<std::filesystem::path> found = find_ui_artwork(ui_artwork_root(), artwork, true);
        if (!found) {
            throw std::runtime_error("Required UI artwork not found: " + artwork);
        }
        file = std::move(*found);
    }
    return load_ui_artwork_sized(file, size, size,
                                 "Mega HUD artwork has incompatible original-atlas dimensions: " +
                                     std::string(name));
}

std::array<SurfacePtr, 5> load_mega_hud_images(std::filesystem::path const& override_dir, bool units_km)
{
    return {load_mega_hud_image(override_dir, units_km ? "primary-km.webp" : "primary-miles.webp", 1024),
            load_mega_hud_image(override_dir, "secondary.webp", 1024),
            load_mega_hud_image(override_dir, "start-housing.webp", 512),
            load_mega_hud_image(override_dir, "start-red.webp", 256),
            load_mega_hud_image(override_dir, "start-green.webp", 256)};
}

std::vector<HudSprite> layout_hud(HudAtlas const& atlas, HudSnapshot const& s)
{
    HudLapInfo const& i = s.lap_info();
    std::vector<HudSprite> sprites;
    sprites.push_back(placed(speed_plate, 3));
    sprites.push_back(placed(tacho_plate, 3));
    for (std::uint32_t segment = 0; segment < s.rpm_segments(); ++segment) {
        sprites.push_back(placed(tacho_segments[segment], 3));
    }
    // Gears 1 to 6 show their own digit, while 0 and 7 use the extra cells 11 and 10.
    std::size_t const gear_cell = s.gear() == 0 ? 11 : s.gear() == 7 ? 10 : s.gear();
    AtlasRect const gear = big_digit_cells[gear_cell];
    sprites.push_back({1, gear.x, gear.y + gear_row_offset, gear.w, gear.h, 566, 424, 0, 0, 3});
    add_time_text(sprites, std::to_string(s.display_speed(atlas.units_km)), 560, 459, 3);
    if (i.race_mode != RaceMode::time_trial && !i.qualifying && i.position != 0) {
        sprites.push_back(placed(position_plate, 1));
        add_big_digits(sprites, 1, i.position, 620, 5, 1);
    }
    sprites.push_back(placed(time_plate, 2));
    sprites.push_back(placed(lap_plate, 0));
    add_big_digits(sprites, 0, i.lap, 132, 5, 0);
    if (i.race_mode != RaceMode::time_trial) {
        add_time_text(sprites, std::to_string(i.lap_limit), 146, 27, 0);
    }
    add_time_text(sprites, format_hud_time(i.lap_time_ms), 286, 11, 2);
    add_time_text(sprites, i.best_time_ms == 0 ? std::string("--:--.--") : format_hud_time(i.best_time_ms),
                  286, 26, 2);
    if (i.split_shown != 0 && !i.split_text.empty()) {
        sprites.push_back(placed(split_plate, 2));
        // Above 47 the text is steady; at 47 and below it shows only while the low four bits are
        // 10 to 15, so 42 shows and 41 does not. The plate behind it stays throughout.
        if (i.split_timer > 47 || (i.split_timer & 15) > 9) {
            add_time_text(sprites, i.split_text, 286, 60, 2);
        }
    }
    StartLights const phase = s.start_phase();
    if (gantry_shown(phase)) {
        // The housing is drawn at about twice its size: this piece covers x 229 to 485, and the
        // next joins it there and reaches 640. Anchor 4 makes fit_hud repeat that second piece
        // across the right margin of a wide drawable.
        sprites.push_back({2, 0, 0, 128, 64, 229, 50, 256, 128, 2});
        sprites.push_back({2, 0, 64, 77, 64, 485, 50, 155, 128, 4});
        if (phase != StartLights::housing) {
            std::uint32_t const slot = phase == StartLights::red ? 3 : 4;
            SDL_Surface const& light = *atlas.images[slot];
            for (int const x : {240, 289, 338}) {
                sprites.push_back(
                    {slot, 0, 0, light.w, light.h, x, phase == StartLights::red ? 52 : 113, 0, 0, 2});
            }
        }
    }
    return sprites;
}

std::vector<HudQuad> fit_hud(HudAtlas const& atlas, HudSnapshot const& snapshot, std::uint32_t width,
                             std::uint32_t height, std::size_t capacity)
{
    std::vector<HudQuad> quads;
    if (width == 0 || height == 0) {
        return quads;
    }
    double const W = width;
    double const H = height;
    double k = 0.0;
    double mx = 0.0;
    double my = 0.0;
    // Compares the aspect ratios by cross-multiplying. A wider drawable has margins at the sides:
    // 1920 x 1080 gives k = 2.25 and mx = 240. Otherwise the spare height goes into my: 640 x 960
    // gives k = 1 and my = 480.
    if (H * 640.0 < W * 480.0) {
        k = H / 480.0;
        mx = (W - 640.0 * k) / 2.0;
    } else {
        k = W / 640.0;
        my = H - 480.0 * k;
    }
    auto const full = [] { throw std::runtime_error("HUD exceeds frame index capacity"); };
    for (HudSprite const& sprite : layout_hud(atlas, snapshot)) {
        double const w = sprite.w != 0 ? sprite.w : sprite.sw;
        double const h = sprite.h != 0 ? sprite.h : sprite.sh;
        auto const f = [](double v) { return static_cast<float>(v); };
        if (sprite.anchor == 4) {
            double const a = w * k;
            // The copies must cover the piece's own place and the right margin. At 1920 x 1080 a
            // is 155 * 2.25 = 348.75 and mx + a is 588.75, so two are needed; without a margin it
            // is one.
            double const copies = std::ceil((mx + a) / a);
            // quads never grows past capacity, so the unsigned difference cannot wrap.
            if (copies > static_cast<double>(capacity - quads.size())) {
                full();
            }
            for (int j = 0; j < static_cast<int>(copies); ++j) {
                // The last copy gets only what is left, here 588.75 - 348.75 = 240, and its source
                // width shrinks in the same ratio, so the picture is cropped and not squeezed.
                double const d = std::min(mx + a - j * a, a);
                quads.push_back({sprite.slot, f(sprite.sx), f(sprite.sy), f(sprite.sw * d / a), f(sprite.sh),
                                 f(j * a + sprite.x * k + mx), f(sprite.y * k), f(d), f(h * k)});
            }
            continue;
        }
        // Right anchors move by both margins, centred ones by one, and left ones stay. Only anchor
        // 3 takes my, so in a tall drawable the bottom sprites drop to its lower edge while the
        // rest keep to the top.
        double const ox = sprite.anchor == 1 || sprite.anchor == 3 ? 2.0 * mx : sprite.anchor == 2 ? mx : 0.0;
        double const oy = sprite.anchor == 3 ? my : 0.0;
        if (quads.size() >= capacity) {
            full();
        }
        quads.push_back({sprite.slot, f(sprite.sx), f(sprite.sy), f(sprite.sw), f(sprite.sh),
                         f(sprite.x * k + ox), f(sprite.y * k + oy), f(w * k), f(h * k)});
    }
    return quads;
}

Hud::Hud(AssetStore const& assets, gpu::Renderer& renderer, std::uint32_t language, bool mega,
         std::filesystem::path const& override_dir)
{
    if (language > 4) {
        throw std::runtime_error("HUD language must be original ID0..4");
    }
    // Needed with `mega` as well: the layout and the texture coordinates go by the sizes of these
    // images.
    atlas_ = load_hud_atlas(assets, language);
    mega_ = mega;
    if (mega) {
        std::array<SurfacePtr, 5> const upgraded = load_mega_hud_images(override_dir, atlas_.units_km);
        for (std::size_t slot = 0; slot < upgraded.size(); ++slot) {
            textures_[slot] = gpu::upload_surface(renderer, upgraded[slot].get(), false, false);
        }
    } else {
        for (std::size_t slot = 0; slot < atlas_.images.size(); ++slot) {
            textures_[slot] = gpu::upload_surface(renderer, atlas_.images[slot].get(), true, false);
        }
    }
}

bool hud_quad_meets(HudQuad const& quad, HudClearArea const& area) noexcept
{
    return quad.x < area.x + area.width && area.x < quad.x + quad.w && quad.y < area.y + area.height &&
           area.y < quad.y + quad.h;
}

void Hud::draw(gpu::Frame& frame, int width, int height, std::span<HudClearArea const> keep_clear) const
{
    // Tested before the casts below, which would turn a negative size into a huge one.
    if (!visible_ || width <= 0 || height <= 0) {
        return;
    }
    double const e = mega_ ? 0.0 : 0.1;
    for (HudQuad const& quad : fit_hud(atlas_, snapshot_, static_cast<std::uint32_t>(width),
                                       static_cast<std::uint32_t>(height), 16384)) {
        // Each quad is dropped whole and by itself, so a digit can vanish while its neighbour
        // stays.
        if (std::ranges::any_of(keep_clear,
                                [&](HudClearArea const& area) { return hud_quad_meets(quad, area); })) {
            continue;
        }
        SDL_Surface const& image = *atlas_.images[quad.slot];
        gpu::TextureBinding binding;
        binding.texture = textures_[quad.slot].get();
        binding.blend = mega_ ? 1 : 0;
        binding.alpha_test = mega_ ? 0 : 1;
        binding.depth_write = 1;
        binding.linear_filter = mega_ ? 1 : 0;
        binding.clamp = 1;
        binding.indexed_point = !mega_ && SDL_ISPIXELFORMAT_INDEXED(image.format) ? 1 : 0;
        frame.add_quad(0xffc8c8c8u, 0xff000000u, quad.x, quad.y, quad.w, quad.h, 0.5f, binding);
        for (std::size_t corner = frame.vertices.size() - 4; corner < frame.vertices.size(); ++corner) {
            gpu::Vertex& vertex = frame.vertices[corner];
            if (!mega_) {
                vertex.x += 0.5f;
                vertex.y += 0.5f;
            }
            // Maps the 0 to 1 corners of add_quad onto the sprite's cell: sx 100 and sw 50 span
            // pixels 100 to 150, plus e. Dividing by the original image's width leaves a fraction,
            // which also suits an upgraded texture of another size.
            vertex.u = static_cast<float>((vertex.u * double{quad.sw} + quad.sx + e) / image.w);
            vertex.v = static_cast<float>((vertex.v * double{quad.sh} + quad.sy + e) / image.h);
        }
    }
}

} // namespace varn::race
