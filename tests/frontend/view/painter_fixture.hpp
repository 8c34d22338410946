#pragma once

// Front-end resources filled by hand for the painters: a renderer on a small window (a display
// is needed), block fonts whose glyphs are solid index-1 cells, a grey palette, a base canvas of
// index 7, an alias table that keeps the drawn colour, menu text compiled from numbered game
// text tables, small sprites of their own indices and the kit's garage pictures.

#include "frontend/model/default_records.hpp"
#include "frontend/model/menu_labels.hpp"
#include "frontend/model/record_labels.hpp"
#include "frontend/model/selection_labels.hpp"
#include "frontend/view/frontend_resources_impl.hpp"
#include "frontend/view/menu_roll.hpp"
#include "gpu/renderer.hpp"
#include "tests/gpu/window_fixture.hpp"
#include "tests/support/byte_writer.hpp"
#include "tests/support/font_writer.hpp"
#include "tests/support/frontend_kit_writer.hpp"
#include "tests/support/gstrings_writer.hpp"
#include "tests/support/temp_dir.hpp"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace varn::frontend::test {

// The shared test kit answers through this namespace too: a file batched after this header still
// finds `test::error_text` and the writers.
using namespace varn::test;

inline constexpr std::uint8_t base_index = 7;
inline constexpr std::uint8_t cursor_index = 9;
inline constexpr std::uint8_t car_badge_index = 11;
inline constexpr std::uint8_t award_index = 20; // + the award value
inline constexpr std::uint8_t sheet_index = 30; // + the icon sheet 0..3
inline constexpr std::uint8_t mark_index = 50;
inline constexpr std::uint8_t extras_index = 51;

// The glyph codes of the block fonts.
inline constexpr char const* block_codes = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789:./-()?'!";

inline SurfacePtr filled_surface(int width, int height, std::uint8_t index)
{
    SurfacePtr s = adopt_surface(SDL_CreateSurface(width, height, SDL_PIXELFORMAT_INDEX8));
    SDL_CreateSurfacePalette(s.get());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            surface_index(s.get(), x, y) = index;
        }
    }
    return s;
}

class PainterFixture : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(renderer_.open(64, 48));

        std::array<varn::test::Bytes, 5> tables;
        for (std::uint32_t language = 0; language < 5; ++language) {
            tables[language] = varn::test::write_gstrings(varn::test::numbered_gstrings(120, language));
        }
        varn::test::write_bytes(dir_ / "data/config.bfp", varn::test::write_config_bfp(tables));
        store_ = std::make_unique<AssetStore>(dir_.path(), std::filesystem::path{});

        varn::test::write_frontend_artwork(dir_ / "ui");
        impl_ = std::make_unique<FrontendResources::Impl>(*store_, *renderer_, 0, dir_ / "ui");
        FrontendResources::Impl& r = *impl_;
        // Glyph widths and heights per font: menu fonts 0..3, small and big caption.
        constexpr std::array<std::array<int, 2>, 6> sizes = {
            {{6, 10}, {5, 8}, {4, 6}, {8, 12}, {4, 6}, {8, 12}}};
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            varn::test::FontSpec spec =
                varn::test::block_font(block_codes, sizes[i][0], sizes[i][1], sizes[i][0], 1);
            if (i == 0) {
                // Narrow separators, so the fixed cells of the lap times show.
                for (varn::test::FontGlyphSpec& glyph : spec.glyphs) {
                    if (glyph.code == ':' || glyph.code == '.') {
                        glyph.width = 2;
                    }
                }
            }
            r.drawing.fonts[i] = Font(varn::test::write_font(spec));
        }
        r.drawing.indexed_canvas = adopt_surface(SDL_CreateSurface(640, 480, SDL_PIXELFORMAT_INDEX8));
        SDL_Palette* const palette = SDL_CreateSurfacePalette(r.drawing.indexed_canvas.get());
        for (int i = 0; i < 256; ++i) {
            palette->colors[i] =
                SDL_Color{static_cast<Uint8>(i), static_cast<Uint8>(i), static_cast<Uint8>(i), 255};
        }
        r.drawing.rgba_canvas = adopt_surface(SDL_CreateSurface(640, 480, SDL_PIXELFORMAT_ABGR8888));
        r.drawing.base_canvas.assign(canvas_pixels, base_index);
        r.drawing.alias_table.resize(65536);
        for (std::size_t i = 0; i < r.drawing.alias_table.size(); ++i) {
            r.drawing.alias_table[i] = static_cast<std::uint8_t>(i >> 8);
        }
        auto const texture = [&] {
            return renderer_->create_texture(640, 480, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
                                             SDL_GPU_TEXTUREUSAGE_SAMPLER, SDL_GPU_SAMPLECOUNT_1, 1);
        };
        r.frame.canvas_texture = texture();
        r.frame.snapshot_texture = texture();
        r.texts.menu_labels = compile_menu_text(*store_);
        r.texts.car_selection_labels = build_car_selection_labels();
        r.texts.track_selection_labels = build_track_selection_labels();
        r.texts.record_labels = build_record_labels();
        r.texts.default_records = default_time_trial_records();
        r.artwork.name_cursor = filled_surface(11, 25, cursor_index);
        r.artwork.records_picture = filled_surface(200, 200, car_badge_index);
        for (std::uint8_t v = 0; v < 4; ++v) {
            r.artwork.award_badges[v] = filled_surface(16, 16, static_cast<std::uint8_t>(award_index + v));
        }
        for (std::size_t i = 0; i < r.artwork.icon_sheets.size(); ++i) {
            r.artwork.icon_sheets[i] = filled_surface(268, 460, static_cast<std::uint8_t>(sheet_index + i));
        }
        r.artwork.unavailable_mark = filled_surface(88, 56, mark_index);
        r.artwork.extras_icon = filled_surface(88, 56, extras_index);
        r.artwork.extras_icon_selected = filled_surface(88, 56, extras_index);
        for (int i = 0; i < 10; ++i) {
            r.artwork.extras_icons.push_back(filled_surface(88, 56, extras_index));
        }
        for (gpu::TexturePtr* t : {&r.title.texture, &r.title.copyright_texture, &r.title.wide_texture,
                                   &r.frame.backdrop_texture}) {
            *t = texture();
        }
        r.title.wide_width = 640;
        r.title.wide_height = 480;
        for (gpu::TexturePtr& t : r.roll.textures) {
            t = texture();
        }
        r.roll.keyframes = copy_roll_keyframes();
        r.loaded = true;
    }

    void TearDown() override
    {
        impl_.reset();
        store_.reset();
        renderer_.close();
    }

    FrontendResources::Impl& resources() { return *impl_; }
    gpu::Renderer& renderer() { return *renderer_; }
    varn::test::TempDir const& dir() const { return dir_; }

    std::uint8_t at(int x, int y) const { return surface_index(impl_->drawing.indexed_canvas.get(), x, y); }

    // The bounding box {left, top, right, bottom} (right and bottom exclusive) of the pixels of
    // `index` inside the rectangle; all zero when there are none.
    std::array<int, 4> box_of(std::uint8_t index, int left = 0, int top = 0, int right = 640,
                              int bottom = 480) const
    {
        std::array<int, 4> box{right, bottom, left, top};
        bool found = false;
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                if (at(x, y) == index) {
                    found = true;
                    box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1),
                           std::max(box[3], y + 1)};
                }
            }
        }
        return found ? box : std::array<int, 4>{};
    }

    // The canvas in 16 x 16 cells, one character per cell: '.' where nothing differs from the base
    // image, else the most frequent drawn colour other than the shadow: 'n' 40, 'H' 97, 'h' 144,
    // 's' only shadow, 'c' the cursor, 'b' a car badge, 'a' an award badge, 'x' anything else.
    std::vector<std::string> thumbnail() const
    {
        std::vector<std::string> rows;
        for (int cy = 0; cy < 30; ++cy) {
            std::string row;
            for (int cx = 0; cx < 40; ++cx) {
                std::map<int, int> counts;
                for (int y = cy * 16; y < cy * 16 + 16; ++y) {
                    for (int x = cx * 16; x < cx * 16 + 16; ++x) {
                        std::uint8_t const v = at(x, y);
                        if (v != base_index) {
                            ++counts[v];
                        }
                    }
                }
                char c = '.';
                int best = 0;
                for (auto const& [v, n] : counts) {
                    if (v != 1 && n > best) {
                        best = n;
                        c = v == 40                                   ? 'n'
                            : v == 97                                 ? 'H'
                            : v == 144                                ? 'h'
                            : v == cursor_index                       ? 'c'
                            : v == car_badge_index                    ? 'b'
                            : v >= award_index && v < award_index + 4 ? 'a'
                                                                      : 'x';
                    }
                }
                if (best == 0 && !counts.empty()) {
                    c = 's';
                }
                row += c;
            }
            rows.push_back(row);
        }
        return rows;
    }

  private:
    gpu::test::WindowedRenderer renderer_;
    varn::test::TempDir dir_;
    std::unique_ptr<AssetStore> store_;
    std::unique_ptr<FrontendResources::Impl> impl_;
};

// Prints a thumbnail as the lines of a reference image in the tests.
inline std::string thumbnail_text(std::vector<std::string> const& rows)
{
    std::string text;
    for (std::string const& row : rows) {
        text += "\"" + row + "\",\n";
    }
    return text;
}

} // namespace varn::frontend::test
