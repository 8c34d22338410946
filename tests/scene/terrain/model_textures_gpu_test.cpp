// The model texture cache on a real device: sharing per renderer, entries by bytes and palette,
// emission forms read back, and the name tables with their scope.
#include "scene/terrain/model_textures.hpp"
#include "tests/gpu/rgba_texture.hpp"
#include "tests/gpu/window_fixture.hpp"
#include "tests/support/bmp_writer.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/webp_writer.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace varn::scene {
namespace {

using test::error_text;

// Exercises a texture cache that hands out GPU textures for image bytes, with optional palettes,
// mipmaps and lamp emission forms. The helpers below build small BMP and WebP textures, and each
// test acquires them and compares handles to see whether an entry was reused or made anew. Pixel
// contents are checked by downloading the texels from the device. The last test goes through the
// name tables, which answer before the bytes are looked at and are emptied once the last scope
// ends.
class ModelTexturesTest : public gpu::test::WindowRenderer {
  protected:
    std::shared_ptr<ModelTextures> cache() { return ModelTextures::shared_for(renderer(), nullptr); }
};

// Textures that share a name can still differ in content through `first_pixel`, which is what
// separates lookup by name from lookup by bytes.
ModelContainer::Texture bmp_texture(std::string name, std::uint8_t first_pixel)
{
    std::vector<std::uint8_t> const palette = test::make_shared_palette(3);
    std::vector<std::uint8_t> const pixels = {first_pixel, 1, 2, 3};
    return {std::move(name), test::make_bmp8(2, 2, palette, 256, pixels), false};
}

// The image is one row high, so `rgba` must hold `width` times 4 bytes.
ModelContainer::Texture webp_texture(std::vector<std::uint8_t> const& rgba, int width)
{
    return {"", test::encode_webp(width, 1, rgba), true};
}

TEST_F(ModelTexturesTest, SharedForKeepsOneCachePerRenderer)
{
    std::shared_ptr<ModelTextures> const first = cache();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(&first->renderer(), &renderer());
    EXPECT_TRUE(first->by_crc().empty());
    // Passing an existing cache back in returns that same object, as long as the renderer matches.
    EXPECT_EQ(ModelTextures::shared_for(renderer(), first), first);

    // A cache belongs to the renderer it was made for, so offering it to a second one is an error,
    // not a reason to make another cache.
    gpu::test::WindowedRenderer other;
    ASSERT_NO_FATAL_FAILURE(other.open(32, 32));
    EXPECT_EQ(error_text([&] { ModelTextures::shared_for(*other, first); }),
              "Shared model textures require the same renderer");
}

TEST_F(ModelTexturesTest, EntriesAreKeptByBytesPaletteAndMipmapRequest)
{
    std::shared_ptr<ModelTextures> const textures = cache();
    ModelContainer::Texture const bmp = bmp_texture("Road", 0);
    std::vector<std::uint8_t> const palette = test::make_shared_palette(9);

    // The three flags ask for mipmaps, the red emission form and the white emission form, in that
    // order.
    ModelTexture const plain = textures->acquire(bmp, {}, false, false, false);
    EXPECT_TRUE(plain.indexed);
    EXPECT_EQ(plain.levels, 1);
    EXPECT_EQ(textures->acquire(bmp, {}, false, false, false).texture, plain.texture);
    ModelTexture const with_palette = textures->acquire(bmp, palette, false, false, false);
    EXPECT_NE(with_palette.texture, plain.texture);
    // The outer key comes from the image alone. The call with a palette adds a second variant
    // under the same key, so there is one key with two entries.
    ASSERT_EQ(textures->by_crc().size(), 1u);
    EXPECT_EQ(textures->by_crc().begin()->second.size(), 2u);

    // Palette index 0 of a game texture is keyed out.
    std::vector<std::uint32_t> const texels = gpu::test::download_rgba(renderer(), plain.texture.get(), 2, 2);
    // Alpha is the top byte of a texel. The first pixel has index 0 and comes back transparent,
    // while the second has index 1 and stays opaque.
    EXPECT_EQ(texels[0] >> 24, 0u);
    EXPECT_EQ(texels[1] >> 24, 255u);

    // An opaque WebP with mipmaps gets its chain; it is not indexed and not keyed.
    std::vector<std::uint8_t> const grey(4 * 4, 90);
    std::vector<std::uint8_t> opaque = grey;
    // Every fourth byte is alpha. Setting it to 255 makes the image opaque while the colour bytes
    // stay 90.
    for (std::size_t i = 3; i < opaque.size(); i += 4) {
        opaque[i] = 255;
    }
    ModelTexture const webp = textures->acquire(webp_texture(opaque, 4), {}, true, false, false);
    EXPECT_FALSE(webp.indexed);
    // The chain of a 4x1 image is 4x1, 2x1 and 1x1, hence three levels.
    EXPECT_EQ(webp.levels, 3);
    EXPECT_EQ(textures->by_crc().size(), 2u);

    // Three bytes are no readable image, so acquiring them throws.
    EXPECT_THROW(textures->acquire({"Bad", {1, 2, 3}, false}, {}, false, false, false), std::runtime_error);
}

TEST_F(ModelTexturesTest, EmissionFormsAreMadeWhenFirstAskedFor)
{
    std::shared_ptr<ModelTextures> const textures = cache();
    std::vector<std::uint8_t> const rgba = {200, 40, 30, 255, 100, 100, 100, 255, 255, 255, 255, 0};
    ModelContainer::Texture const lamp = webp_texture(rgba, 3);

    ModelTexture const first = textures->acquire(lamp, {}, false, false, false);
    EXPECT_EQ(first.red_emission, nullptr);
    EXPECT_EQ(first.white_emission, nullptr);
    ModelTexture const red = textures->acquire(lamp, {}, false, true, false);
    // Asking for an emission form adds it to the existing entry; the base texture and any form
    // made earlier keep their handles.
    EXPECT_EQ(red.texture, first.texture);
    ASSERT_NE(red.red_emission, nullptr);
    EXPECT_EQ(red.white_emission, nullptr);
    ModelTexture const both = textures->acquire(lamp, {}, false, true, true);
    EXPECT_EQ(both.red_emission, red.red_emission);
    ASSERT_NE(both.white_emission, nullptr);
    EXPECT_EQ(textures->by_crc().begin()->second.size(), 1u);

    // Packs a texel with red in the lowest byte and alpha fixed at 255, so pixel(235, 10, 4) is
    // 0xFF040AEB.
    auto const pixel = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        return r | g << 8 | b << 16 | 0xFF000000u;
    };
    std::vector<std::uint32_t> const red_texels =
        gpu::test::download_rgba(renderer(), both.red_emission.get(), 3, 1);
    EXPECT_EQ(red_texels, (std::vector<std::uint32_t>{pixel(235, 10, 4), pixel(0, 0, 0), pixel(0, 0, 0)}));
    std::vector<std::uint32_t> const white_texels =
        gpu::test::download_rgba(renderer(), both.white_emission.get(), 3, 1);
    EXPECT_EQ(white_texels,
              (std::vector<std::uint32_t>{pixel(180, 34, 21), pixel(90, 85, 72), pixel(0, 0, 0)}));
}

TEST_F(ModelTexturesTest, NamesStandForTheirFirstTextureWhileAScopeHoldsThem)
{
    std::shared_ptr<ModelTextures> const textures = cache();
    ModelContainer::Texture const first = bmp_texture("ListA", 0);
    ModelContainer::Texture const second = bmp_texture("ListA", 7);
    // The part before "Extra" is twelve characters long, and the name table keeps only those
    // twelve.
    ModelContainer::Texture const long_name = bmp_texture("TwelveCharsXExtra", 5);
    {
        ModelTextures::NameScope const scene(textures);
        // Two scopes overlap here, and both end at the closing brace. The names are cleared when
        // the last one goes.
        ModelTextures::NameScope const split_screen(textures);
        ModelTexture const a =
            textures->acquire_by_name(ModelTextures::Names::scene, first, {}, false, false);
        ModelTexture const b =
            textures->acquire_by_name(ModelTextures::Names::scene, second, {}, true, false);
        // `second` has other bytes than `first`, but its name is already known, so the first
        // texture is returned and the request for a red form has no effect.
        EXPECT_EQ(b.texture, a.texture);
        EXPECT_EQ(b.red_emission, nullptr); // served by name: no new variant

        // The on-demand table learns names of its own.
        ModelTexture const c =
            textures->acquire_by_name(ModelTextures::Names::on_demand, second, {}, false, false);
        EXPECT_NE(c.texture, a.texture);

        textures->acquire_by_name(ModelTextures::Names::scene, long_name, {}, false, false);
        EXPECT_EQ(textures->names(ModelTextures::Names::scene).count("TwelveCharsX"), 1u);
    }
    // The last scope ended: the next track scene learns its names anew.
    EXPECT_TRUE(textures->names(ModelTextures::Names::scene).empty());
    EXPECT_TRUE(textures->names(ModelTextures::Names::on_demand).empty());
    ModelTexture const again =
        textures->acquire_by_name(ModelTextures::Names::scene, second, {}, false, false);
    // With the table emptied, "ListA" is looked up by its bytes again and now leads to the second
    // image.
    EXPECT_EQ(again.texture, textures->acquire(second, {}, false, false, false).texture);
    EXPECT_NE(again.texture, textures->acquire(first, {}, false, false, false).texture);
}

} // namespace
} // namespace varn::scene
