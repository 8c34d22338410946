/*
 * Checks the lookup that replaces game textures by WebP images named after the CRC-32 of the
 * texture's bytes. A cache remembers the result for each key, found or not, so equal textures in
 * different models share one read. Bad image files are logged and the game's texture is kept,
 * whereas palette errors are thrown to the caller. When a palette is given, BMPs with a shortened
 * colour table are completed before the checksum is taken. The last test covers the header check
 * that decides which BMPs these are.
 */
#include "data/bmp_palette.hpp"
#include "data/crc32.hpp"
#include "data/utf8_path.hpp"
#include "tests/support/bmp_writer.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/webp_writer.hpp"
#include "track/incomplete_palette_bmp.hpp"
#include "track/mega_textures.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varn::scene {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::error_text;

// A 2 by 2 BMP. The pixel value alters the checksum, a colour count of 255 makes the table
// incomplete, and another seed gives a palette that does not match the default one.
Bytes bmp(std::uint8_t pixel, int colours = 256, std::uint8_t seed = 0)
{
    Bytes const pixels(4, pixel);
    return test::make_bmp8(2, 2, test::make_shared_palette(seed), colours, pixels);
}

ModelContainer::Texture game_texture(std::string name, Bytes bytes)
{
    return {std::move(name), std::move(bytes), false};
}

// A temporary folder with an empty cache on it. The cache takes its folder from dir, so dir must
// stay declared first.
struct Scene {
    test::TempDir dir;
    MegaTextureCache cache{{}, dir.path(), 0};

    fs::path file_of(Bytes const& original) const { return dir / mega_texture_file_name(crc32(original)); }
    void put(Bytes const& original, Bytes const& upgraded) const
    {
        test::write_file(file_of(original), std::string(upgraded.begin(), upgraded.end()));
    }
};

TEST(MegaTextures, FileNameIsEightLowerCaseHexDigits)
{
    EXPECT_EQ(mega_texture_file_name(0), "00000000.webp");
    // Seven hex digits are padded with a leading zero. Without the padding, the file for such a
    // checksum would not be found.
    EXPECT_EQ(mega_texture_file_name(0xABCDEF1), "0abcdef1.webp");
    EXPECT_EQ(mega_texture_file_name(crc32(Bytes{})), "00000000.webp");
}

TEST(MegaTextures, OneImageUpgradesEqualBytesEverywhereAndIsReadOnce)
{
    Scene scene;
    Bytes const road = bmp(1);
    Bytes const image = test::encode_webp(2, 2, {10, 20, 30, 255});
    scene.put(road, image);

    Terrain terrain;
    // Two textures share a name but not their bytes, to show that the name plays no part in the
    // key.
    terrain.textures = {game_texture("ROAD", road), game_texture("ROAD", bmp(2))};
    ModelContainer cones;
    cones.textures = {game_texture("CONE", road)};

    test::LogCapture log;
    apply_mega_textures(scene.cache, terrain, {});
    fs::remove(scene.file_of(road)); // a second read would now miss
    // The file is gone by now, so CONE can only get its image from the entry made by the first
    // call.
    apply_mega_textures(scene.cache, cones, {});

    EXPECT_EQ(scene.cache.loaded, 1u);
    EXPECT_EQ(terrain.textures[0].bytes, image);
    EXPECT_TRUE(terrain.textures[0].webp);
    EXPECT_EQ(cones.textures[0].bytes, image);
    EXPECT_TRUE(cones.textures[0].webp);
    EXPECT_EQ(cones.textures[0].name, "CONE");
    // Same name, other bytes: another file, which is missing, silently.
    EXPECT_EQ(terrain.textures[1].bytes, bmp(2));
    EXPECT_FALSE(terrain.textures[1].webp);
    // One entry holds the image and the other records the missing file; only the first counts as
    // loaded.
    EXPECT_EQ(scene.cache.entries.size(), 2u);
    EXPECT_EQ(log.text(), "");
}

TEST(MegaTextures, AlreadyUpgradedTextureIsNotKeyed)
{
    Scene scene;
    Bytes const image = test::encode_webp(1, 1, {1, 2, 3, 4});
    ModelContainer model;
    model.textures = {{"SKIN", image, true}};
    // An upgrade is provided for the WebP's own checksum. If upgraded textures were keyed again,
    // this one would be replaced.
    scene.put(image, test::encode_webp(2, 2, {5, 5, 5, 5}));
    apply_mega_textures(scene.cache, model, {});
    EXPECT_EQ(model.textures[0].bytes, image);
    EXPECT_TRUE(scene.cache.entries.empty());
}

// Each refused file is tried with two textures of equal bytes. The failure has to be remembered
// like a success, or the second texture would log the same line again.
TEST(MegaTextures, RefusedImagesLogOneLinePerKeyAndKeepTheGameTexture)
{
    struct Case {
        char const* what;
        Bytes file;
        std::string reason; // empty: any reason but the size's
    };
    Bytes const not_webp(64, 0x55);
    std::vector<Case> const cases{
        {"empty", {}, "invalid bounded WebP file size"},
        {"one byte over 16 MiB", Bytes(16u * 1024 * 1024 + 1, 0), "invalid bounded WebP file size"},
        {"exactly 16 MiB", Bytes(16u * 1024 * 1024, 0), ""},
        {"not a WebP", not_webp, ""},
    };
    for (Case const& c : cases) {
        Scene scene;
        Bytes const road = bmp(3);
        scene.put(road, c.file);
        ModelContainer model;
        model.textures = {game_texture("ROAD", road), game_texture("ROAD2", road)};

        test::LogCapture log;
        apply_mega_textures(scene.cache, model, {});

        std::string const prefix = "Mega texture unavailable: " + display_path(scene.file_of(road)) + ": ";
        std::string const text = log.text();
        ASSERT_EQ(text.rfind(prefix, 0), 0u) << c.what << ": " << text;
        std::string const suffix = "; using original texture\n";
        // Prefix and suffix must both fit before the reason between them is cut out; otherwise the
        // unsigned subtraction below would wrap around.
        ASSERT_GE(text.size(), prefix.size() + suffix.size()) << c.what;
        EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix) << c.what;
        std::string const reason = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
        if (c.reason.empty()) {
            EXPECT_NE(reason, "invalid bounded WebP file size") << c.what;
            EXPECT_FALSE(reason.empty()) << c.what;
        } else {
            EXPECT_EQ(reason, c.reason) << c.what;
        }
        // The first newline has to be the last character, which rules out a second line.
        EXPECT_EQ(text.find('\n'), text.size() - 1) << c.what << ": one line only";
        EXPECT_EQ(scene.cache.loaded, 0u) << c.what;
        for (auto const& texture : model.textures) {
            EXPECT_EQ(texture.bytes, road) << c.what;
            EXPECT_FALSE(texture.webp) << c.what;
        }
    }
}

TEST(MegaTextures, ShortenedPaletteTextureIsKeyedByItsCompletedBytesOnlyWithAPalette)
{
    Bytes const palette = test::make_shared_palette();
    Bytes const stored = bmp(4, 255);
    Bytes const completed = rebuild_bmp_with_palette(stored, palette, "unused");
    // The two checksums must differ, or both images would be written to the same file and the test
    // would prove nothing.
    ASSERT_NE(crc32(stored), crc32(completed));
    Bytes const for_completed = test::encode_webp(1, 1, {1, 1, 1, 255});
    Bytes const for_stored = test::encode_webp(1, 1, {2, 2, 2, 255});

    Scene scene;
    scene.put(completed, for_completed);
    scene.put(stored, for_stored);

    ModelContainer horizon;
    horizon.textures = {game_texture("PLANE", stored)};
    // With the palette, the key comes from the completed BMP. The second call passes none and keys
    // the bytes as stored, so the same texture gets the other image.
    apply_mega_textures(scene.cache, horizon, palette);
    EXPECT_EQ(horizon.textures[0].bytes, for_completed);

    ModelContainer sky;
    sky.textures = {game_texture("PLANE", stored)};
    apply_mega_textures(scene.cache, sky, {});
    EXPECT_EQ(sky.textures[0].bytes, for_stored);
}

TEST(MegaTextures, PaletteErrorsEndThePass)
{
    Bytes const palette = test::make_shared_palette();
    Bytes const full = bmp(5);
    struct Case {
        char const* what;
        Bytes texture;
        std::string error;
    };
    std::vector<Case> const cases{
        {"palette differs", bmp(5, 255, 9),
         "Mega horizon texture requires the matching complete original palette"},
        {"under 30 bytes", Bytes(29, 0), "Scene: truncated original field"},
        {"8-bit under 50 bytes", Bytes(full.begin(), full.begin() + 49), "Scene: truncated original field"},
    };
    for (Case const& c : cases) {
        Scene scene;
        ModelContainer model;
        model.textures = {game_texture("T", c.texture)};
        // Unlike a bad image file, these errors are not caught and logged: they leave the call as
        // a runtime_error.
        EXPECT_EQ(error_text<std::runtime_error>([&] { apply_mega_textures(scene.cache, model, palette); }),
                  c.error)
            << c.what;
        // Without a palette nothing is completed, so nothing is tested.
        EXPECT_EQ(error_text([&] { apply_mega_textures(scene.cache, model, {}); }), "(no exception)")
            << c.what;
    }
}

TEST(IncompletePaletteBmp, ReadsBitsPerPixelThenColoursUsed)
{
    Bytes twenty_four = bmp(0);
    twenty_four[28] = 24;
    Bytes const short_table = bmp(0, 255);
    EXPECT_TRUE(is_incomplete_palette_bmp(bmp(0, 255)));
    EXPECT_FALSE(is_incomplete_palette_bmp(bmp(0, 256)));
    // Thirty bytes are enough here. Bits per pixel fill bytes 28 and 29, and a value other than 8
    // settles the answer before the colour count is read.
    EXPECT_FALSE(is_incomplete_palette_bmp(Bytes(twenty_four.begin(), twenty_four.begin() + 30)));
    // The colour count fills bytes 46 to 49, so an 8-bit header needs 50 bytes; with 49, as tested
    // below, the read fails.
    EXPECT_TRUE(is_incomplete_palette_bmp(Bytes(short_table.begin(), short_table.begin() + 50)));
    EXPECT_EQ(error_text([] { is_incomplete_palette_bmp(Bytes(29, 0)); }), "Scene: truncated original field");
    EXPECT_EQ(
        error_text([&] { is_incomplete_palette_bmp(Bytes(short_table.begin(), short_table.begin() + 49)); }),
        "Scene: truncated original field");
}

} // namespace
} // namespace varn::scene
