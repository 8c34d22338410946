// The sample HUD images against the cells the HUD and the result tables cut from them: where two
// cells share pixels, the sample leaves those pixels clear, so no sprite shows a piece of another
// (a best time of "--:--.--" once came with a line of a car icon under each dash).
#include "overlay/hud.hpp"
#include "overlay/hud_atlas_cells.hpp"
#include "tests/support/bundled_store.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varn::race {
namespace {

struct NamedCell {
    std::string name;
    AtlasRect rect;
};

std::vector<NamedCell> primary_cells()
{
    std::vector<NamedCell> cells{
        {"speed plate", speed_plate_cell},       {"tachometer plate", tacho_plate_cell},
        {"lap plate", lap_plate_cell},           {"time plate", time_plate_cell},
        {"position plate", position_plate_cell}, {"split plate", split_plate_cell}};
    for (std::size_t i = 0; i < tacho_segment_cells.size(); ++i) {
        cells.push_back({"segment " + std::to_string(i), tacho_segment_cells[i]});
    }
    for (std::size_t d = 0; d < 10; ++d) {
        cells.push_back({"lap digit " + std::to_string(d), big_digit_cells[d]});
    }
    std::string_view const codes = "0123456789:-+.";
    for (std::size_t g = 0; g < time_glyph_cells.size(); ++g) {
        AtlasRect alternate = time_glyph_cells[g];
        alternate.y = alternate_time_row;
        cells.push_back({"time glyph " + std::string(1, codes[g]), time_glyph_cells[g]});
        cells.push_back({"alternate time glyph " + std::string(1, codes[g]), alternate});
    }
    for (std::size_t car = 0; car < car_icon_cells.size(); ++car) {
        cells.push_back({"car icon " + std::to_string(car), car_icon_cells[car]});
    }
    return cells;
}

std::vector<NamedCell> secondary_cells()
{
    std::vector<NamedCell> cells;
    for (std::size_t d = 0; d < 10; ++d) {
        cells.push_back({"position digit " + std::to_string(d), big_digit_cells[d]});
    }
    for (std::size_t c = 0; c < big_digit_cells.size(); ++c) {
        AtlasRect gear = big_digit_cells[c];
        gear.y += gear_row_offset;
        cells.push_back({"gear glyph " + std::to_string(c), gear});
    }
    return cells;
}

// "a and b: n drawn pixels" for every pair of cells that share drawn pixels of `image`.
std::vector<std::string> shared_drawn_pixels(SDL_Surface const* image, std::vector<NamedCell> const& cells)
{
    std::vector<std::string> faults;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        for (std::size_t j = i + 1; j < cells.size(); ++j) {
            AtlasRect const& a = cells[i].rect;
            AtlasRect const& b = cells[j].rect;
            int drawn = 0;
            for (int y = std::max(a.y, b.y); y < std::min(a.y + a.h, b.y + b.h); ++y) {
                for (int x = std::max(a.x, b.x); x < std::min(a.x + a.w, b.x + b.w); ++x) {
                    auto const* row = static_cast<std::uint8_t const*>(image->pixels) + y * image->pitch;
                    drawn += row[x] != 0 ? 1 : 0;
                }
            }
            if (drawn != 0) {
                faults.push_back(cells[i].name + " and " + cells[j].name + ": " + std::to_string(drawn) +
                                 " drawn pixels");
            }
        }
    }
    return faults;
}

class SampleHudAtlas : public test::BundledStore {};

TEST_F(SampleHudAtlas, CellsShareNoDrawnPixel)
{
    for (std::uint32_t const language : {0u, 1u}) { // the miles and the km/h primary image
        SCOPED_TRACE(language);
        HudAtlas const atlas = load_hud_atlas(*store, language);
        for (auto const& [image, cells] : {std::pair{atlas.images[0].get(), primary_cells()},
                                           std::pair{atlas.images[1].get(), secondary_cells()}}) {
            std::vector<std::string> const faults = shared_drawn_pixels(image, cells);
            EXPECT_TRUE(faults.empty())
                << faults.size()
                << " pairs, the first: " << (faults.empty() ? std::string() : faults.front());
        }
    }
}

} // namespace
} // namespace varn::race
