#pragma once

// A 640x480 window with a renderer, and a game-data tree holding the two caption fonts, the car
// icon atlas and the text tables that the result and pause views read.

#include "gpu/frame.hpp"
#include "gpu/renderer.hpp"
#include "tests/gpu/window_fixture.hpp"
#include "tests/support/bfp_writer.hpp"
#include "tests/support/bmp_writer.hpp"
#include "tests/support/byte_writer.hpp"
#include "tests/support/font_writer.hpp"
#include "tests/support/gstrings_writer.hpp"
#include "tests/support/temp_dir.hpp"
#include "text/font.hpp"

#include <SDL3/SDL.h>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace varn::test {

inline constexpr char const* overlay_glyphs = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.:+%()";

// The caption font: glyphs 10 wide and 20 high, spacing 2, space 6. The small font: 6 x 28,
// spacing 1, space 4 (or the given cell height).
inline Bytes caption_font()
{
    return write_font(block_font(overlay_glyphs, 10, 20, 6, 2));
}
inline Bytes small_font(int cell_height = 28)
{
    return write_font(block_font(overlay_glyphs, 6, cell_height, 4, 1));
}

// An icon atlas of index 2 (pure blue) everywhere.
inline Bytes icon_atlas(int width = 256, int height = 256)
{
    std::vector<std::uint8_t> palette(1024, 0);
    palette[8] = 255;
    return make_bmp8(width, height, palette, 256,
                     std::vector<std::uint8_t>(static_cast<std::size_t>(width * height), 2));
}

class OverlayDraw : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(renderer.open(640, 480));
        write_image640();
        for (std::uint32_t language = 0; language < 5; ++language) {
            tables[language] = numbered_gstrings(130, language);
        }
    }
    void TearDown() override { renderer.close(); }
    void write_image640(int small_cell = 28, int icon_height = 256)
    {
        std::vector<Bytes> members(34, Bytes{0});
        members[23] = caption_font();
        members[24] = small_font(small_cell);
        members[32] = icon_atlas(256, icon_height);
        members[33] = icon_atlas(256, icon_height);
        write_bytes(dir.path() / "data/IMAGE640.BFP", write_bfp(members));
    }
    void write_tables()
    {
        std::array<Bytes, 5> bytes;
        for (std::size_t language = 0; language < 5; ++language) {
            bytes[language] = write_gstrings(tables[language]);
        }
        write_bytes(dir.path() / "data/CONFIG.BFP", write_config_bfp(bytes));
    }
    std::vector<std::uint32_t> draw(gpu::Frame const& overlay)
    {
        gpu::Frame frame = overlay;
        frame.clear_colour = {0.0f, 0.0f, 0.0f, 1.0f};
        if (frame.draws.empty()) {
            frame.add_quad(0xff000000u, 0xff000000u, 0, 0, 1, 1, 0.5f, {}); // a frame is never empty
        }
        EXPECT_TRUE(renderer->draw(frame, false));
        return renderer->read_back_window();
    }

    gpu::test::WindowedRenderer renderer;
    TempDir dir;
    std::array<std::vector<std::string>, 5> tables;
};

inline std::uint32_t at(std::vector<std::uint32_t> const& pixels, int x, int y)
{
    return pixels[static_cast<std::size_t>(y * 640 + x)];
}

// One drawn glyph: its character (found from the texture coordinates) and canvas rectangle.
struct DrawnGlyph {
    char code;
    float x, y, w, h;
    std::uint32_t colour;
};

// The glyphs of `frame` drawn from `texture` with `font`'s cells, in drawing order.
inline std::vector<DrawnGlyph> drawn_glyphs(gpu::Frame const& frame, frontend::Font const& font,
                                            SDL_GPUTexture* texture)
{
    std::vector<DrawnGlyph> glyphs;
    for (gpu::DrawBatch const& draw : frame.draws) {
        if (draw.binding.texture != texture) {
            continue;
        }
        gpu::Vertex const& first =
            frame.vertices[static_cast<std::size_t>(draw.base_vertex) + frame.indices[draw.first]];
        gpu::Vertex const& third =
            frame.vertices[static_cast<std::size_t>(draw.base_vertex) + frame.indices[draw.first + 2]];
        int const cell_x = static_cast<int>(std::lround(first.u * static_cast<float>(font.atlas()->w)));
        char code = '?';
        for (frontend::FontGlyph const& g : font.glyphs()) {
            if (g.x == cell_x) {
                code = static_cast<char>(g.code);
            }
        }
        glyphs.push_back(
            {code, first.x + 0.5f, first.y + 0.5f, third.x - first.x, third.y - first.y, first.colour});
    }
    return glyphs;
}

// The characters of those glyphs, with a '|' wherever a glyph starts a new row.
inline std::string drawn_text(std::vector<DrawnGlyph> const& glyphs)
{
    std::string text;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        if (i > 0 && glyphs[i].y != glyphs[i - 1].y) {
            text += '|';
        }
        text += glyphs[i].code;
    }
    return text;
}

// `text` without spaces, upper-cased: what a line of the block fonts draws.
inline std::string glyphs_of(std::string const& text)
{
    std::string result;
    for (char const c : text) {
        if (c != ' ') {
            result += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        }
    }
    return result;
}

} // namespace varn::test
