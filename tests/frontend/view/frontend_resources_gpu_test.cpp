// The front-end resources loaded from the synthetic kit on a real device.
#include "frontend/view/frontend_resources.hpp"
#include "frontend/view/frontend_resources_impl.hpp"
#include "frontend/view/menu_artwork.hpp"
#include "gpu/renderer.hpp"
#include "tests/gpu/window_fixture.hpp"
#include "tests/support/bfp_writer.hpp"
#include "tests/support/bmp_writer.hpp"
#include "tests/support/effect_image_writer.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/frontend_kit_writer.hpp"
#include "tests/support/gstrings_writer.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/webp_writer.hpp"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace varn::frontend {
namespace {

// Writes a small synthetic asset tree into a temporary directory and loads the resources from it.
// SetUp prepares everything but the front-end archive, whose members stay in memory. A test may
// replace some of them before make writes the archive and builds the resources; load then reads
// it.
class Resources : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(renderer.open(640, 480));
        members = test::frontend_bfp_members();
        std::array<test::Bytes, 5> tables;
        for (std::uint32_t language = 0; language < 5; ++language) {
            std::vector<std::string> entries = test::numbered_gstrings(130, language);
            // Entry 68 is used as a format with four string arguments, so the numbered filler text
            // is replaced by one that has the four places.
            entries[68] = "%s %s %s %s";
            tables[language] = test::write_gstrings(entries);
        }
        test::write_bytes(dir / "data/config.bfp", test::write_config_bfp(tables));
        test::write_bytes(dir / "data/image640.bfp", test::write_image640());
        std::vector<std::uint8_t> black(640 * 480 * 4, 0);
        test::write_bytes(dir / "ui/original/title.webp", test::encode_webp(640, 480, {0, 0, 0, 255}));
        test::write_bytes(dir / "ui/original/cpyright.webp", test::encode_webp(640, 480, {0, 0, 0, 255}));
        test::write_frontend_artwork(dir / "ui");
    }
    void TearDown() override
    {
        // The resources go first, as they were built on both the store and the renderer; their
        // textures must be released while the device is still open.
        resources.reset();
        store.reset();
        renderer.close();
    }
    // Writes the archive anew on each call, so changes to members made since the last call take
    // effect. The constructor checks the background index; the pictures are not checked until
    // load.
    FrontendResources& make(std::uint32_t background = 0)
    {
        test::write_bytes(dir / "data/frontend.bfp", test::write_bfp(members));
        store = std::make_unique<AssetStore>(dir.path(), std::filesystem::path{});
        resources = std::make_unique<FrontendResources>(*store, *renderer, background, dir / "ui");
        return *resources;
    }

    gpu::test::WindowedRenderer renderer;
    test::TempDir dir;
    std::vector<test::Bytes> members;
    std::unique_ptr<AssetStore> store;
    std::unique_ptr<FrontendResources> resources;
};

TEST_F(Resources, LoadsTheKitOnceWithItsPaletteAndBaseCanvas)
{
    // The backdrop's own palette says white at 0 and 155; the front end makes both black.
    std::vector<std::uint8_t> pixels(640 * 480, 7);
    std::vector<std::uint8_t> palette = test::frontend_kit_palette(7);
    // A palette entry takes four bytes, so entry 155 starts at byte 620. Three bytes are set in
    // each, leaving the fourth as it was.
    std::fill(palette.begin(), palette.begin() + 3, std::uint8_t{255});
    std::fill(palette.begin() + 155 * 4, palette.begin() + 155 * 4 + 3, std::uint8_t{255});
    // The backdrop is filled with 7 and the panel picture with 9, so a pixel of the base canvas
    // tells which of the two it came from.
    members[64] = test::make_bmp8(640, 480, palette, 256, pixels);
    members[65] = test::kit_image(640, 480, std::vector<std::uint8_t>(640 * 480, 9));
    FrontendResources& r = make(7);
    EXPECT_EQ(varn::test::error_text<std::logic_error>([&] { r.default_names(); }),
              "Frontend resources must load before name defaults are requested");
    r.load();
    ASSERT_TRUE(r.loaded());
    FrontendResources::Impl& m = r.impl();
    // The canvas and the backdrop have palettes of their own to check; correcting one alone would
    // leave the other white.
    for (SDL_Surface* s : {m.drawing.indexed_canvas.get(), m.artwork.backdrop.get()}) {
        SDL_Palette const* p = SDL_GetSurfacePalette(s);
        ASSERT_NE(p, nullptr);
        for (int i : {0, 155}) {
            EXPECT_EQ(p->colors[i].r, 0);
            EXPECT_EQ(p->colors[i].a, 255);
        }
    }
    // Backdrop outside the panel, panel picture inside it, the decoration's frame on top.
    EXPECT_EQ(m.drawing.base_canvas[10 * 640 + 10], 7);
    // Canvas pixels are stored row by row, so this is x 300, y 200, inside the panel.
    EXPECT_EQ(m.drawing.base_canvas[200 * 640 + 300], 9);
    EXPECT_NE(m.drawing.base_canvas[59 * 640 + 300], 7);
    EXPECT_EQ(m.artwork.extras_icons.size(), 10u);
    EXPECT_FALSE(r.default_names()[0].empty());
    ASSERT_NE(m.roll.textures[13], nullptr);
    // A second load opens nothing: the archive may be gone.
    std::filesystem::remove(dir / "data/frontend.bfp");
    r.load();
    // Clearing puts the base canvas back, so the 9 checked next is the panel picture kept from the
    // first load.
    clear_menu_canvas(r);
    EXPECT_EQ(surface_index(m.drawing.indexed_canvas.get(), 300, 200), 9);
}

TEST_F(Resources, RefusesBadIndicesTablesAndPictures)
{
    // This is refused while the resources are being built, before any load.
    EXPECT_EQ(varn::test::error_text<std::runtime_error>([&] { make(8); }),
              "Original frontend background index must be 0..7");
    // 256 x 256 is 65536; one entry fewer and one more are both refused, so a longer table is not
    // quietly cut.
    for (std::size_t size : {65535u, 65537u}) {
        members[33] = test::Bytes(size, 1);
        EXPECT_EQ(varn::test::error_text<std::runtime_error>([&] { make().load(); }),
                  "Frontend alias table must have 256x256 entries");
        EXPECT_FALSE(resources->loaded());
    }
    // The alias table is still of the wrong size here, and its error would hide the ones expected
    // below.
    members = test::frontend_bfp_members();
    struct Case {
        std::size_t member;
        // The sizes are wrong in different ways: one row short, one column over, half as high, or
        // small in both directions.
        int width, height;
    } const pictures[] = {{30, 320, 240}, {4, 640, 479}, {29, 641, 480}, {31, 32, 32}, {9, 640, 240}};
    for (Case const& c : pictures) {
        std::vector<test::Bytes> const saved = members;
        members[c.member] = test::kit_image(
            c.width, c.height, std::vector<std::uint8_t>(static_cast<std::size_t>(c.width * c.height), 3));
        EXPECT_EQ(varn::test::error_text<std::runtime_error>([&] { make().load(); }),
                  "Frontend menu pictures must be 640x480 eight-bit indexed images")
            << c.member;
        // Puts the good picture back, so that each pass has a single bad member and the error
        // belongs to it.
        members = saved;
    }
    // rfind with position 0 tests for a prefix: the message has to begin with the step that
    // failed, while the detail after it is left open.
    members[28] = test::kit_image(12, 25, std::vector<std::uint8_t>(12 * 25, 1));
    EXPECT_EQ(varn::test::error_text<std::runtime_error>([&] {
                  make().load();
              }).rfind("Read authored name cursor: ", 0),
              0u);
}

TEST_F(Resources, MenuIconsFromTheSheetsAndTheirUpgrades)
{
    FrontendResources& r = make();
    r.load();
    FrontendResources::Impl& m = r.impl();
    for (std::uint32_t icon : {37u, 61u, 262u, 48u}) {
        EXPECT_EQ(
            varn::test::error_text<std::runtime_error>([&] { draw_menu_icon(m, icon, 0, 0, false, false); }),
            "Frontend icon ID has no original atlas sheet");
    }
    m.canvas.clear();
    // An icon is 88 by 56, so its middle is 44 across and 28 down: (144, 128) on the canvas, for
    // an icon drawn at (100, 100).
    draw_menu_icon(m, 36, 100, 100, true, false);
    // The middle of icon 36's selected picture: column 3, row 3 of sheet 3 at (179, 400).
    EXPECT_EQ(surface_index(m.drawing.indexed_canvas.get(), 144, 128),
              surface_index(m.artwork.icon_sheets[2].get(), 179 + 44, 400 + 28));
    // In the original look an icon is written into the indexed canvas and adds no overlay.
    EXPECT_TRUE(m.drawing.overlays.empty());

    // Upgraded pictures: of a wrong size refused, and never read outside the Mega look.
    test::write_bytes(dir / "ui/mega/menu-icons/icon-5-selected.webp",
                      test::encode_webp(351, 224, {9, 9, 9, 255}));
    // The file of the wrong size is already there, yet nothing is thrown: without the Mega look it
    // is not opened.
    draw_menu_icon(m, 5, 0, 0, true, false);
    EXPECT_TRUE(m.drawing.overlays.empty());
    m.drawing.mega = true;
    // An upgraded icon must be four times 88 by 56, that is 352 by 224; 351 is one column short.
    EXPECT_NE(varn::test::error_text<std::runtime_error>([&] {
                  draw_menu_icon(m, 5, 0, 0, true, false);
              }).rfind("Mega menu artwork must preserve fourfold original sprite dimensions: ", 0),
              std::string::npos);
    test::write_bytes(dir / "ui/mega/menu-icons/icon-5-selected.webp",
                      test::encode_webp(352, 224, {9, 9, 9, 255}));
    test::write_bytes(dir / "ui/mega/menu-icons/unavailable.webp",
                      test::encode_webp(352, 224, {9, 0, 0, 255}));
    // The corrected file is picked up although the last attempt failed, so a refused picture must
    // not be kept in the cache.
    draw_menu_icon(m, 5, 10, 20, true, true);
    ASSERT_EQ(m.drawing.overlays.size(), 2u); // the icon and the upgraded mark
    auto const& quad = std::get<TextureQuad>(m.drawing.overlays[0]);
    EXPECT_EQ(quad.x, 10);
    // 352 pixels are drawn 88 wide: the upgrade adds detail but keeps the place and size on the
    // 640 by 480 screen.
    EXPECT_EQ(quad.width, 88);
    EXPECT_EQ(m.pictures.menu_artwork_cache.size(), 2u);

    // Garage pictures at either size fill the same opening.
    m.drawing.overlays.clear();
    // 1146 by 714 is exactly twice the opening of 573 by 357.
    test::write_bytes(dir / "ui/mega/garage/gar2-car3.webp", test::encode_webp(1146, 714, {1, 2, 3, 255}));
    draw_garage_artwork(m, 2, 3);
    // Unlike the icons, garage pictures are overlays in both looks. The same garage and car are
    // drawn again, now with the original picture.
    m.drawing.mega = false;
    draw_garage_artwork(m, 2, 3);
    ASSERT_EQ(m.drawing.overlays.size(), 2u);
    for (OverlayEntry const& e : m.drawing.overlays) {
        auto const& g = std::get<TextureQuad>(e);
        EXPECT_EQ(g.x, 34);
        EXPECT_EQ(g.y, 63);
        EXPECT_EQ(g.width, 573);
        EXPECT_EQ(g.height, 357);
    }
    // The two looks are cached as separate entries; a shared one would show the wrong picture
    // after a change of look.
    EXPECT_EQ(m.pictures.garage_artwork_cache.size(), 2u);
    EXPECT_EQ(varn::test::error_text<std::runtime_error>([&] { draw_garage_artwork(m, 5, 3); }),
              "Required garage artwork not found: gar5-car3.webp");
}

} // namespace
} // namespace varn::frontend

namespace varn::frontend {
namespace {

TEST_F(Resources, MegaTextUsesTheUpgradedAtlasesOfTheKit)
{
    FrontendResources& r = make();
    r.load();
    FrontendResources::Impl& m = r.impl();
    m.drawing.mega = true;
    m.canvas.clear();
    for (std::size_t n = 0; n < frontend_font_count; ++n) {
        m.canvas.draw_text(m.drawing.fonts[n], "A(1)", 50, 50, 97, 0, false, 2);
    }
    // Six fonts with four characters each give 24 quads, one per character, brackets included.
    EXPECT_EQ(m.drawing.overlays.size(), 6u * 4u);
    for (std::size_t n = 0; n < 4; ++n) {
        // Text in one colour needs one texture per font, however many characters are drawn.
        ASSERT_EQ(m.drawing.font_textures[n].size(), 1u);
        EXPECT_TRUE(m.drawing.font_textures[n].begin()->second.used);
    }
    m.canvas.draw_text(m.drawing.fonts[5], "B", 50, 90, 97, 0, true, 2);
    EXPECT_EQ(m.drawing.font_textures[5].size(), 2u); // the shadow's colour pair is another texture
    m.canvas.draw_text(m.drawing.fonts[5], "C", 50, 90, 97, 0, false, 2);
    // Drawing without a shadow again finds the texture of the first colour pair and makes no
    // third.
    EXPECT_EQ(m.drawing.font_textures[5].size(), 2u);
    // Nothing was written into the indexed canvas.
    EXPECT_EQ(surface_index(m.drawing.indexed_canvas.get(), 51, 51), 0);

    auto const& glyph = std::get<GlyphQuad>(m.drawing.overlays[0]);
    gpu::Frame frame;
    m.canvas.emit_overlays(frame);
    SDL_Surface const* const atlas = m.drawing.fonts[0].atlas();
    // Vertex 2 is the corner at the glyph's right and bottom, so its coordinates are the glyph's
    // far edges divided by the atlas size.
    EXPECT_FLOAT_EQ(frame.vertices[2].u, static_cast<float>(glyph.glyph->x + glyph.glyph->width) / atlas->w);
    EXPECT_FLOAT_EQ(frame.vertices[2].v, static_cast<float>(glyph.glyph->y + glyph.glyph->height) / atlas->h);
    EXPECT_EQ(glyph.colour, 0xfff0f0f0u); // palette 97 of the kit, red in the lowest byte
    EXPECT_TRUE(renderer->draw(frame, false));
}

} // namespace
} // namespace varn::frontend

namespace varn::frontend {
namespace {

TEST_F(Resources, RollFramesTakeTheSecondPanelInTheirMiddleThirds)
{
    // Backdrop, first panel and second panel each get one flat index, 70, 50 and 60, so a single
    // pixel shows which of them a roll frame used.
    members[29] = test::kit_image(640, 480, std::vector<std::uint8_t>(640 * 480, 70));
    members[30] = test::kit_image(640, 480, std::vector<std::uint8_t>(640 * 480, 50));
    members[31] = test::kit_image(640, 480, std::vector<std::uint8_t>(640 * 480, 60));
    // These are 14 pictures, as many as there are roll frames. Filled with index 0, they leave the
    // flat colours beneath them visible.
    for (std::size_t i = 4; i <= 17; ++i) {
        members[i] = test::kit_image(640, 480, std::vector<std::uint8_t>(640 * 480, 0));
    }
    FrontendResources& r = make();
    r.load();
    FrontendResources::Impl& m = r.impl();
    std::vector<std::uint8_t> const palette = test::frontend_kit_palette();
    // Packs a palette entry, stored as blue, green, red, into the form the window is read back in:
    // red in bits 16 to 23, blue lowest, alpha full.
    auto rgb = [&palette](std::size_t i) {
        return 0xff000000u | std::uint32_t{palette[i * 4 + 2]} << 16 |
               std::uint32_t{palette[i * 4 + 1]} << 8 | palette[i * 4];
    };
    for (std::size_t f = 0; f < 14; ++f) {
        gpu::Frame frame;
        gpu::TextureBinding b;
        b.texture = m.roll.textures[f].get();
        b.clamp = 1;
        // The quad covers the 640 by 480 window one to one, so a position in the roll texture is
        // the same position in the pixels read back.
        frame.add_quad(0xffffffffu, 0xff000000u, 0, 0, 640, 480, 0.5f, b);
        ASSERT_TRUE(renderer->draw(frame, false));
        std::vector<std::uint32_t> const pixels = renderer->read_back_window();
        // The panel is a trapezoid that changes with the keyframe, so its middle is worked out for
        // each frame instead of using a fixed point.
        RollPoint const middle = trapezoid_point(m.roll.keyframes[f][0], 0.5f, 0.5f);
        auto const at =
            static_cast<std::size_t>(static_cast<int>(middle.y) * 640 + static_cast<int>(middle.x));
        // The panels change every three frames: 0 to 2 show the first, 3 to 5 the second, 6 to 8
        // the first, 9 to 11 the second, 12 and 13 the first.
        bool const second = f / 3 % 2 == 1;
        EXPECT_EQ(pixels.at(at), rgb(second ? 60 : 50)) << f;
        // The pixel at (2, 2) lies outside the panel in all 14 frames, so the backdrop has to show
        // there.
        EXPECT_EQ(pixels.at(2 * 640 + 2), rgb(70)) << f;
    }
}

} // namespace
} // namespace varn::frontend
