// The texture upload path on the software driver: keyed surfaces drawn and read back, mip chains
// built on the GPU, the checks before any GPU work, and the canvas streaming through the ring.
#include "data/surface_ptr.hpp"
#include "gpu/renderer_impl.hpp"
#include "gpu/texture_upload.hpp"
#include "tests/gpu/rgba_texture.hpp"
#include "tests/support/error_text.hpp"
#include "window_fixture.hpp"

#include <algorithm>
#include <cstring>
#include <gmock/gmock.h>
#include <string>
#include <vector>

namespace varn::gpu::test {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using TextureUploadTest = WindowRenderer;
using varn::test::error_text;

constexpr std::uint32_t clear_xrgb = 0xff404040u; // the clear colour as read back
constexpr std::uint32_t white_rgba = 0xffffffffu;

// Memory-order RGBA.
constexpr std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a)
{
    return r | g << 8 | b << 16 | a << 24;
}

SurfacePtr make_surface(int width, int height, SDL_PixelFormat format)
{
    SurfacePtr surface = adopt_surface(SDL_CreateSurface(width, height, format));
    EXPECT_NE(surface, nullptr) << SDL_GetError();
    return surface;
}

// An indexed surface whose palette entry 0 is red, not black; 1 is black.
SurfacePtr make_indexed(int width, int height, SDL_PixelFormat format)
{
    SurfacePtr surface = make_surface(width, height, format);
    SDL_Palette* palette = SDL_GetSurfacePalette(surface.get());
    if (palette == nullptr) {
        palette = SDL_CreateSurfacePalette(surface.get());
    }
    SDL_Color const colours[4] = {{255, 0, 0, 255}, {0, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    int const count = std::min(palette->ncolors, 4);
    EXPECT_TRUE(SDL_SetPaletteColors(palette, colours, 0, count)) << SDL_GetError();
    return surface;
}

// Draws `texture` (width x 1 texels) blended over the clear colour, each texel 4x4 pixels at the
// top left; returns the window pixel at the centre of each texel.
std::vector<std::uint32_t> draw_row(Renderer& renderer, SDL_GPUTexture* texture, int width)
{
    Frame frame;
    frame.clear_colour = {0x40 / 255.0f, 0x40 / 255.0f, 0x40 / 255.0f, 1.0f};
    TextureBinding binding;
    binding.texture = texture;
    binding.blend = 1;
    frame.add_quad(0xffffffffu, 0xff000000u, 0, 0, float(width * 4), 4, 0.5f, binding);
    EXPECT_TRUE(renderer.draw(frame, false));
    std::vector<std::uint32_t> const pixels = renderer.read_back_window();
    std::vector<std::uint32_t> centres;
    for (int x = 0; x < width; ++x) {
        centres.push_back(pixels[2 * 64 + x * 4 + 2]);
    }
    return centres;
}

TEST_F(TextureUploadTest, KeyedPaletteSurfaceShowsThroughExactlyIndexZero)
{
    SurfacePtr const surface = make_indexed(4, 1, SDL_PIXELFORMAT_INDEX8);
    auto* const indices = static_cast<std::uint8_t*>(surface->pixels);
    indices[0] = 0;
    indices[1] = 1;
    indices[2] = 2;
    indices[3] = 3;

    std::uint32_t levels = 0;
    TexturePtr const keyed = upload_surface(renderer(), surface.get(), true, true, &levels);
    EXPECT_EQ(levels, 1u); // mipmaps asked for, but index 0 is transparent
    EXPECT_THAT(draw_row(renderer(), keyed.get(), 4),
                ElementsAre(clear_xrgb, 0xff000000u, 0xff00ff00u, 0xff0000ffu));

    TexturePtr const opaque = upload_surface(renderer(), surface.get(), false, false);
    EXPECT_THAT(draw_row(renderer(), opaque.get(), 4),
                ElementsAre(0xffff0000u, 0xff000000u, 0xff00ff00u, 0xff0000ffu));
}

TEST_F(TextureUploadTest, KeyedRgbSurfaceShowsThroughExactlyPureBlack)
{
    SurfacePtr const rgb = make_surface(4, 1, SDL_PIXELFORMAT_RGB24);
    std::uint8_t const bytes[12] = {0, 0, 0, 0, 0, 1, 255, 0, 0, 255, 255, 255};
    std::memcpy(rgb->pixels, bytes, sizeof bytes);
    TexturePtr const keyed = upload_surface(renderer(), rgb.get(), true, false);
    EXPECT_THAT(draw_row(renderer(), keyed.get(), 4),
                ElementsAre(clear_xrgb, 0xff000001u, 0xffff0000u, 0xffffffffu));

    // The surface's own alpha is replaced: opaque black goes, transparent colours stay.
    SurfacePtr const with_alpha = make_surface(3, 1, SDL_PIXELFORMAT_ABGR8888);
    std::uint32_t const texels[3] = {rgba(0, 0, 0, 255), rgba(255, 0, 0, 0), rgba(0, 9, 0, 7)};
    std::memcpy(with_alpha->pixels, texels, sizeof texels);
    TexturePtr const rekeyed = upload_surface(renderer(), with_alpha.get(), true, false);
    EXPECT_THAT(download_rgba(renderer(), rekeyed.get(), 3, 1),
                ElementsAre(rgba(0, 0, 0, 0), rgba(255, 0, 0, 255), rgba(0, 9, 0, 255)));
}

// Writes palette index `value` of pixel x into a row of the format's packed indices.
void put_index(std::uint8_t* row, int x, int bits, bool lsb_first, unsigned value)
{
    int const per_byte = 8 / bits;
    int const slot = x % per_byte;
    int const shift = lsb_first ? slot * bits : 8 - bits - slot * bits;
    row[x / per_byte] = static_cast<std::uint8_t>(row[x / per_byte] | value << shift);
}

TEST_F(TextureUploadTest, PackedIndexFormatsKeyIndexZeroInTheirOwnBitOrder)
{
    struct Case {
        SDL_PixelFormat format;
        int bits;
        bool lsb_first;
    };
    Case const cases[] = {
        {SDL_PIXELFORMAT_INDEX1LSB, 1, true}, {SDL_PIXELFORMAT_INDEX1MSB, 1, false},
        {SDL_PIXELFORMAT_INDEX2LSB, 2, true}, {SDL_PIXELFORMAT_INDEX2MSB, 2, false},
        {SDL_PIXELFORMAT_INDEX4LSB, 4, true}, {SDL_PIXELFORMAT_INDEX4MSB, 4, false},
    };
    std::uint32_t const palette[4] = {rgba(255, 0, 0, 0), rgba(0, 0, 0, 255), rgba(0, 255, 0, 255),
                                      rgba(0, 0, 255, 255)};
    for (Case const& c : cases) {
        SCOPED_TRACE(SDL_GetPixelFormatName(c.format));
        // 9 pixels wide: rows end inside a byte; two rows check the pitch.
        SurfacePtr const surface = make_indexed(9, 2, c.format);
        unsigned const colours = c.bits == 1 ? 2 : 4;
        std::vector<std::uint32_t> expected;
        for (int y = 0; y < 2; ++y) {
            auto* const row = static_cast<std::uint8_t*>(surface->pixels) + y * surface->pitch;
            std::memset(row, 0, static_cast<std::size_t>(surface->pitch));
            for (int x = 0; x < 9; ++x) {
                unsigned const index = (static_cast<unsigned>(x) * 3 + static_cast<unsigned>(y)) % colours;
                put_index(row, x, c.bits, c.lsb_first, index);
                expected.push_back(palette[index]);
            }
        }
        TexturePtr const texture = upload_surface(renderer(), surface.get(), true, false);
        EXPECT_EQ(download_rgba(renderer(), texture.get(), 9, 2), expected);
    }
}

TEST_F(TextureUploadTest, OpaqueSurfacesGetAMipChainBuiltOnTheGpu)
{
    // 8x4: left half red, right half blue. Levels 4x2 and 2x1 keep the halves; 1x1 mixes them.
    SurfacePtr const surface = make_surface(8, 4, SDL_PIXELFORMAT_ABGR8888);
    for (int y = 0; y < 4; ++y) {
        auto* const row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
                                                           y * surface->pitch);
        for (int x = 0; x < 8; ++x) {
            row[x] = x < 4 ? rgba(255, 0, 0, 255) : rgba(0, 0, 255, 255);
        }
    }
    std::uint32_t levels = 0;
    TexturePtr const texture = upload_surface(renderer(), surface.get(), false, true, &levels);
    ASSERT_EQ(levels, 4u);
    std::uint32_t const red = rgba(255, 0, 0, 255);
    std::uint32_t const blue = rgba(0, 0, 255, 255);
    EXPECT_THAT(download_rgba(renderer(), texture.get(), 4, 2, 1),
                ElementsAre(red, red, blue, blue, red, red, blue, blue));
    EXPECT_THAT(download_rgba(renderer(), texture.get(), 2, 1, 2), ElementsAre(red, blue));
    std::uint32_t const mixed = download_rgba(renderer(), texture.get(), 1, 1, 3)[0];
    EXPECT_NEAR(mixed & 0xff, 127.5, 1.0);
    EXPECT_NEAR(mixed >> 16 & 0xff, 127.5, 1.0);
    EXPECT_EQ(mixed & 0xff00ff00u, 0xff000000u);

    // Not asked for, or one pixel keyed transparent: one level.
    upload_surface(renderer(), surface.get(), false, false, &levels);
    EXPECT_EQ(levels, 1u);
    static_cast<std::uint32_t*>(surface->pixels)[5] = rgba(0, 0, 0, 255);
    upload_surface(renderer(), surface.get(), true, true, &levels);
    EXPECT_EQ(levels, 1u);

    // Odd sizes halve with the floor: 5x3, 2x1, 1x1.
    std::vector<std::uint32_t> const green(15, rgba(0, 255, 0, 255));
    TexturePtr const odd = renderer().create_texture(
        5, 3, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
        SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET, SDL_GPU_SAMPLECOUNT_1, 3);
    upload_texture(renderer(), odd.get(), green.data(), 5, 3, 3);
    EXPECT_THAT(download_rgba(renderer(), odd.get(), 2, 1, 1), ElementsAre(green[0], green[0]));
    EXPECT_THAT(download_rgba(renderer(), odd.get(), 1, 1, 2), ElementsAre(green[0]));
}

// The note each upload leaves for the choice of a world draw's program: opaque exactly when every
// staged texel is at full alpha, wherever the transparency came from (index 0 or pure black when
// keyed, the surface's alpha channel or its colour key when not).
TEST_F(TextureUploadTest, EachUploadNotesWhetherEveryTexelItStagedIsOpaque)
{
    auto indexed = [](std::vector<std::uint8_t> const& indices) {
        SurfacePtr surface = make_indexed(static_cast<int>(indices.size()), 1, SDL_PIXELFORMAT_INDEX8);
        std::memcpy(surface->pixels, indices.data(), indices.size());
        return surface;
    };
    auto rgb = [](std::vector<std::uint8_t> const& bytes) {
        SurfacePtr surface = make_surface(static_cast<int>(bytes.size() / 3), 1, SDL_PIXELFORMAT_RGB24);
        std::memcpy(surface->pixels, bytes.data(), bytes.size());
        return surface;
    };
    auto abgr = [](std::vector<std::uint32_t> const& texels) {
        SurfacePtr surface = make_surface(static_cast<int>(texels.size()), 1, SDL_PIXELFORMAT_ABGR8888);
        std::memcpy(surface->pixels, texels.data(), texels.size() * 4);
        return surface;
    };
    auto colour_keyed = [&](std::vector<std::uint8_t> const& bytes) {
        SurfacePtr surface = rgb(bytes);
        EXPECT_TRUE(SDL_SetSurfaceColorKey(surface.get(), true, SDL_MapSurfaceRGB(surface.get(), 1, 2, 3)));
        return surface;
    };
    struct Case {
        char const* name;
        SurfacePtr surface;
        bool transparent;
        bool opaque;
    };
    Case cases[] = {
        {"palette keyed, no index 0", indexed({1, 2, 3, 1}), true, true},
        {"palette keyed, one index 0", indexed({1, 2, 0, 3}), true, false},
        {"palette unkeyed, index 0", indexed({1, 2, 0, 3}), false, true},
        {"RGB keyed, no pure black", rgb({0, 0, 1, 9, 9, 9}), true, true},
        {"RGB keyed, one pure black", rgb({9, 9, 9, 0, 0, 0}), true, false},
        {"RGB unkeyed, pure black", rgb({9, 9, 9, 0, 0, 0}), false, true},
        {"alpha channel, all full", abgr({rgba(0, 0, 0, 255), rgba(9, 0, 0, 255)}), false, true},
        {"alpha channel, one short", abgr({rgba(9, 9, 9, 255), rgba(9, 0, 0, 254)}), false, false},
        {"alpha channel keyed, black", abgr({rgba(9, 9, 9, 7), rgba(0, 0, 0, 255)}), true, false},
        {"colour key, not met", colour_keyed({9, 9, 9, 3, 2, 1}), false, true},
        {"colour key, one texel", colour_keyed({9, 9, 9, 1, 2, 3}), false, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TexturePtr const texture = upload_surface(renderer(), c.surface.get(), c.transparent, false);
        EXPECT_EQ(renderer().texture_opaque(texture.get()), c.opaque);
        // The note agrees with the texels the GPU holds.
        std::vector<std::uint32_t> const texels =
            download_rgba(renderer(), texture.get(), static_cast<std::uint32_t>(c.surface->w), 1);
        EXPECT_EQ(std::all_of(texels.begin(), texels.end(), [](std::uint32_t t) { return t >> 24 == 255; }),
                  c.opaque);
    }

    // Pixels written without a surface are not looked at, nor is a texture made anew.
    TexturePtr const opaque = upload_surface(renderer(), cases[0].surface.get(), true, false);
    ASSERT_TRUE(renderer().texture_opaque(opaque.get()));
    std::uint32_t const texels[4] = {white_rgba, white_rgba, white_rgba, white_rgba};
    upload_texture(renderer(), opaque.get(), texels, 4, 1, 1);
    EXPECT_FALSE(renderer().texture_opaque(opaque.get()));
    TexturePtr const made = renderer().create_texture(4, 1, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
                                                      SDL_GPU_TEXTUREUSAGE_SAMPLER, SDL_GPU_SAMPLECOUNT_1, 1);
    EXPECT_FALSE(renderer().texture_opaque(made.get()));
}

TEST_F(TextureUploadTest, SizesAndLevelCountsAreCheckedBeforeAnyGpuWork)
{
    std::string const invalid = "Texture upload requires nonempty dimensions and a valid mip count";
    std::string const capacity = "Texture upload exceeds GPU byte capacity";
    struct Case {
        std::uint32_t width, height, levels;
        std::string error; // empty: accepted
    };
    Case const cases[] = {
        {1, 1, 1, ""},      {1, 1, 2, invalid},     {640, 480, 10, ""},          {640, 480, 11, invalid},
        {1000, 1, 10, ""},  {1000, 1, 11, invalid}, {256, 128, 9, ""},           {0, 4, 1, invalid},
        {4, 0, 1, invalid}, {4, 4, 0, invalid},     {32768, 32768, 1, capacity}, {32768, 32767, 16, ""},
    };
    Renderer::Impl& r = impl();
    std::uint64_t const index = r.upload_index;
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " levels " +
                     std::to_string(c.levels));
        if (c.error.empty()) {
            EXPECT_EQ(texture_upload_bytes(c.width, c.height, c.levels), c.width * c.height * 4);
            EXPECT_EQ(mip_level_count(c.width, c.height), c.levels); // each accepted case is a full chain
        } else {
            // No texture and no pixels: the refusal must come before either is touched.
            EXPECT_EQ(error_text(
                          [&] { upload_texture(renderer(), nullptr, nullptr, c.width, c.height, c.levels); }),
                      c.error);
        }
    }
    EXPECT_EQ(r.upload_index, index);

    SurfacePtr const empty = make_surface(0, 0, SDL_PIXELFORMAT_ABGR8888);
    EXPECT_EQ(error_text([&] { upload_surface(renderer(), empty.get(), false, true); }), invalid);
    EXPECT_THAT(error_text([&] { upload_surface(renderer(), nullptr, false, false); }),
                StartsWith("Convert palette/BMP: "));
    EXPECT_EQ(r.upload_index, index);
}

TEST_F(TextureUploadTest, CanvasUploadsReuseTheRingSlotsAndKeepTheirOwnPixels)
{
    Renderer::Impl& r = impl();
    ASSERT_EQ(r.upload_index, 1u); // the white texture's 4 bytes took slot 0
    auto canvas = [](std::uint32_t k) {
        std::vector<std::uint32_t> pixels(640 * 480);
        for (std::uint32_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = rgba(i % 640 & 0xff, i / 640 & 0xff, k * 60, 255);
        }
        return pixels;
    };
    std::vector<TexturePtr> textures;
    SDL_GPUTransferBuffer* buffers[3] = {};
    for (std::uint32_t k = 0; k < 4; ++k) {
        textures.push_back(renderer().create_texture(640, 480, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
                                                     SDL_GPU_TEXTUREUSAGE_SAMPLER, SDL_GPU_SAMPLECOUNT_1, 1));
        std::size_t const slot = (k + 1) % 3;
        renderer().upload_canvas_texture(textures.back().get(), canvas(k).data());
        UploadSlot const& used = r.upload_ring[slot];
        EXPECT_EQ(used.capacity, 1228800u); // slot 0 grew from 4 bytes
        EXPECT_NE(used.fence, nullptr);
        if (k < 3) {
            buffers[slot] = used.buffer.get();
        } else {
            EXPECT_EQ(used.buffer.get(), buffers[slot]); // the fourth reuses the first's buffer
        }
    }
    // The fourth upload rewrote the first's staging memory only after the GPU had read it.
    for (std::uint32_t k = 0; k < 4; ++k) {
        EXPECT_TRUE(download_rgba(renderer(), textures[k].get(), 640, 480) == canvas(k)) << k;
    }

    // A smaller upload later in a grown slot keeps the larger buffer.
    TexturePtr const small = upload_rgba(renderer(), 16, 16, std::vector<std::uint32_t>(256, 0xffffffffu));
    EXPECT_EQ(r.upload_ring[2].capacity, 1228800u);
    EXPECT_EQ(r.upload_ring[2].buffer.get(), buffers[2]);

    // A one-off picture above one canvas frame gives its staging back at once; its slot makes a
    // new buffer on its next use, and neither texture loses a texel.
    std::vector<std::uint32_t> picture(1024 * 700);
    for (std::uint32_t i = 0; i < picture.size(); ++i) {
        picture[i] = i * 2654435761u;
    }
    std::size_t const slot = r.upload_index;
    TexturePtr const large = upload_rgba(renderer(), 1024, 700, picture);
    EXPECT_EQ(r.upload_ring[slot].buffer, nullptr);
    EXPECT_EQ(r.upload_ring[slot].capacity, 0u);
    EXPECT_NE(r.upload_ring[slot].fence, nullptr);
    r.upload_index = slot;
    renderer().upload_canvas_texture(textures[0].get(), canvas(9).data());
    EXPECT_EQ(r.upload_ring[slot].capacity, 1228800u);
    EXPECT_TRUE(download_rgba(renderer(), large.get(), 1024, 700) == picture);
    EXPECT_TRUE(download_rgba(renderer(), textures[0].get(), 640, 480) == canvas(9));
}

} // namespace
} // namespace varn::gpu::test
