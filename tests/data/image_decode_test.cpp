/*
 * Builds WebP and BMP images in memory, decodes them, and checks either the surface that comes
 * back or the exact text of the exception. The pictures come from the test writers, so the
 * expected pixels and palette entries are computed from the same arrays that were encoded. The BMP
 * tests share a fixture holding one palette and six palette indices, while the WebP tests stand
 * alone. Refusals are table-driven: each row damages or replaces an input, and error_text turns
 * the throw into a string to compare. The last test covers the choice between the two decoders.
 */
#include "data/image_decode.hpp"
#include "tests/support/bmp_writer.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/webp_writer.hpp"

#include <SDL3/SDL_surface.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varn {
namespace {

using test::error_text;

// Steps by pitch rather than by w * 4, because a surface row may carry padding. The factor of 4
// fits the 32-bit formats only, so indexed surfaces are read directly elsewhere. Neither
// coordinate is checked.
std::uint8_t const* pixel(SDL_Surface const& surface, int x, int y)
{
    return static_cast<std::uint8_t const*>(surface.pixels) + y * surface.pitch + x * 4;
}

TEST(DecodeWebp, WritesRgbaRowsIntoTheSurface)
{
    // 3 x 2, an odd width so that the surface's pitch may exceed the row.
    std::vector<std::uint8_t> const rgba{
        255, 0, 0, 255, 0,  255, 0,  128, 0,   0,   255, 0, //
        1,   2, 3, 4,   10, 20,  30, 40,  200, 150, 100, 50,
    };
    std::vector<std::uint8_t> const bytes = test::encode_webp(3, 2, rgba);
    SurfacePtr const surface = decode_webp(bytes);
    ASSERT_TRUE(surface);
    // SDL names packed formats from the high bits down, so on a little-endian machine ABGR8888
    // lies in memory as R, G, B, A, the order the byte comparison below relies on.
    EXPECT_EQ(surface->format, SDL_PIXELFORMAT_ABGR8888);
    EXPECT_EQ(surface->w, 3);
    EXPECT_EQ(surface->h, 2);
    // Blue first: the same pixels with red and blue exchanged.
    SurfacePtr const swapped = decode_webp(bytes, PixelOrder::blue_first);
    ASSERT_TRUE(swapped);
    EXPECT_EQ(swapped->format, SDL_PIXELFORMAT_ARGB8888);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            // The source array has no row padding, unlike the surface. For x = 1, y = 1 the offset
            // is (3 + 1) * 4 = 16, which is the pixel 10, 20, 30, 40.
            auto const expected = rgba.begin() + (y * 3 + x) * 4;
            std::uint8_t const* const p = pixel(*surface, x, y);
            EXPECT_EQ(std::vector<std::uint8_t>(p, p + 4), std::vector<std::uint8_t>(expected, expected + 4))
                << x << "," << y;
            std::uint8_t const* const q = pixel(*swapped, x, y);
            // Only the first and third bytes trade places and alpha stays last, so 10, 20, 30, 40
            // must read 30, 20, 10, 40. Pixels with partial alpha also show that colours are not
            // multiplied by it.
            EXPECT_EQ(std::vector<std::uint8_t>(q, q + 4),
                      (std::vector<std::uint8_t>{expected[2], expected[1], expected[0], expected[3]}))
                << x << "," << y;
        }
    }
}

TEST(DecodeWebp, AcceptsTheLargestImage)
{
    // One four-byte colour is passed for the whole image. Reading the far corner, at least
    // 67,108,860 bytes into the buffer, shows that decoding reached the last row and column.
    SurfacePtr const surface = decode_webp(test::encode_webp(4096, 4096, {9, 8, 7, 255}));
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->w, 4096);
    EXPECT_EQ(surface->h, 4096);
    std::uint8_t const* const last = pixel(*surface, 4095, 4095);
    EXPECT_EQ(std::vector<std::uint8_t>(last, last + 4), (std::vector<std::uint8_t>{9, 8, 7, 255}));
}

TEST(DecodeWebp, RefusesUnboundedOrAnimatedImages)
{
    std::vector<std::uint8_t> oversized = test::encode_webp(2, 2, {1, 2, 3, 255});
    // One byte more than 16 MiB. The zeros go after a valid 2 x 2 image, so its dimensions are
    // acceptable and the input's length is what has to cause the refusal.
    oversized.resize(0x1000001);
    std::vector<std::uint8_t> const not_webp(64, 0x42);
    struct Case {
        char const* what;
        std::vector<std::uint8_t> bytes;
    };
    // The 4097 cases are one pixel thick, so the limit must apply to each side and not to the
    // area. All rows share one message, which is why the label is printed on failure.
    for (auto const& [what, bytes] : std::vector<Case>{
             {"empty", {}},
             {"too wide", test::encode_webp(4097, 1, {0, 0, 0, 255})},
             {"too tall", test::encode_webp(1, 4097, {0, 0, 0, 255})},
             {"animated", test::encode_animated_webp(4, 4, 3)},
             {"over 16 MiB", oversized},
             {"not WebP", not_webp},
         }) {
        EXPECT_EQ(error_text([&] { decode_webp(bytes); }), "Image requires bounded, nonanimated WebP pixels")
            << what;
    }
}

TEST(DecodeWebp, RefusesTruncatedPixelData)
{
    // Noise does not compress, so cutting the file keeps the header but loses pixels.
    std::vector<std::uint8_t> rgba(64 * 64 * 4);
    std::uint32_t state = 1;
    for (auto& byte : rgba) {
        // Unsigned arithmetic wraps modulo 2^32, and the fixed seed gives the same noise on every
        // run. The top byte is taken because the low bits of such a generator repeat quickly; the
        // first byte is 1103527590 >> 24 = 65.
        state = state * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    std::vector<std::uint8_t> bytes = test::encode_webp(64, 64, rgba);
    bytes.resize(bytes.size() / 2);
    // This message differs from the one for bad dimensions, so the test also shows that the header
    // was accepted and the failure came from the pixel data.
    EXPECT_EQ(error_text([&] { decode_webp(bytes); }), "Cannot decode WebP image");
}

// GoogleTest constructs a fresh fixture for each test. The six indices include 254, the last entry
// of a 255-colour table, and 255, which only a complete table can supply.
class DecodeBmp : public ::testing::Test {
  protected:
    std::vector<std::uint8_t> const shared = test::make_shared_palette();
    std::vector<std::uint8_t> const pixels{0, 1, 254, 255, 7, 8};

    std::vector<std::uint8_t> bmp(std::vector<std::uint8_t> const& palette, int colours) const
    {
        return test::make_bmp8(3, 2, palette, colours, pixels);
    }
};

// Palette bytes are stored as blue, green, red and a fourth byte, so red is at 4 * i + 2. The
// alpha of 255 is a filler that expect_colour does not compare.
SDL_Color palette_entry(std::vector<std::uint8_t> const& palette, int i)
{
    return SDL_Color{palette[4 * i + 2], palette[4 * i + 1], palette[4 * i], 255};
}

// A failed ASSERT leaves only this helper, not the calling test, and requires it to return void.
// The count is checked before the entry is read. Components are compared as int so that failures
// print numbers instead of characters.
void expect_colour(SDL_Surface& surface, int i, SDL_Color expected)
{
    SDL_Palette const* const palette = SDL_GetSurfacePalette(&surface);
    ASSERT_NE(palette, nullptr);
    ASSERT_GT(palette->ncolors, i);
    SDL_Color const c = palette->colors[i];
    EXPECT_EQ((std::vector<int>{c.r, c.g, c.b}), (std::vector<int>{expected.r, expected.g, expected.b}))
        << "entry " << i;
}

TEST_F(DecodeBmp, CompletesAShortenedPaletteFromTheSharedOne)
{
    // The file stores 255 colours but a pixel uses index 255, so that last colour has to come from
    // the second argument.
    SurfacePtr const surface = decode_bmp(bmp(shared, 255), shared);
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->format, SDL_PIXELFORMAT_INDEX8);
    EXPECT_EQ(surface->w, 3);
    EXPECT_EQ(surface->h, 2);
    expect_colour(*surface, 0, palette_entry(shared, 0));
    expect_colour(*surface, 254, palette_entry(shared, 254));
    expect_colour(*surface, 255, palette_entry(shared, 255));
    auto const* const row0 = static_cast<std::uint8_t const*>(surface->pixels);
    auto const* const row1 = row0 + surface->pitch;
    EXPECT_EQ((std::vector<int>{row0[0], row0[1], row0[2], row1[0], row1[1], row1[2]}),
              (std::vector<int>{0, 1, 254, 255, 7, 8}));
}

TEST_F(DecodeBmp, HandsOtherBmpsToSdlUnchanged)
{
    // A full table that differs from the shared palette keeps its own colours.
    std::vector<std::uint8_t> const own = test::make_shared_palette(99);
    SurfacePtr const full = decode_bmp(bmp(own, 256), shared);
    ASSERT_TRUE(full);
    expect_colour(*full, 0, palette_entry(own, 0));
    expect_colour(*full, 255, palette_entry(own, 255));

    // Without a shared palette, a shortened table is decoded as it stands (SDL then refuses
    // index 255, which is why the game's tables are completed first).
    std::vector<std::uint8_t> const below_255{0, 254, 3};
    SurfacePtr const shortened = decode_bmp(test::make_bmp8(3, 1, own, 255, below_255), {});
    ASSERT_TRUE(shortened);
    expect_colour(*shortened, 254, palette_entry(own, 254));
    // rfind with position 0 is a prefix test: it yields 0 only when the message starts with this
    // text. The remainder is left open.
    EXPECT_EQ(error_text([&] { decode_bmp(bmp(own, 255), {}); }).rfind("Decode BMP resource bytes: ", 0), 0u);
}

TEST_F(DecodeBmp, RefusesBadInput)
{
    std::vector<std::uint8_t> mismatched = shared;
    // Flips the lowest blue bit of entry 254, the last one a 255-colour file stores. A single
    // differing bit is enough for the shared palette to be refused as a source for the missing
    // entry.
    mismatched[4 * 254] ^= 1;
    // 256 * 3 bytes, where four bytes per entry need 1024. It is refused even beside a complete
    // table that needs nothing from it; an empty palette, by contrast, is accepted as none.
    std::vector<std::uint8_t> const short_palette(768);
    struct Case {
        std::vector<std::uint8_t> bmp;
        std::vector<std::uint8_t> palette;
        std::string message;
    };
    for (auto const& [bytes, palette, message] : std::vector<Case>{
             {{}, shared, "Cannot decode an empty BMP resource"},
             {bmp(shared, 256), short_palette, "BMP shared palette requires all 256 original BGR0 entries"},
             {bmp(mismatched, 255), shared,
              "BMP omitted palette entries do not match the supplied original bank"},
         }) {
        EXPECT_EQ(error_text([&] { decode_bmp(bytes, palette); }), message);
    }
}

// The header's fields as offsets into a BMP image.
void put_u32(std::vector<std::uint8_t>& bmp, std::size_t at, std::uint32_t value)
{
    // Writes little-endian whatever the host's byte order: 4097 becomes 01 10 00 00. The caller
    // must leave four bytes from the offset onwards.
    for (std::size_t i = 0; i < 4; ++i) {
        bmp[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

TEST_F(DecodeBmp, RefusesAnUnboundedHeaderBeforeSdlReadsIt)
{
    std::string const message =
        "BMP requires a 40-byte header, 1..4096 x 1..4096 uncompressed pixels and pixel data inside the file";
    std::vector<std::uint8_t> const good = bmp(shared, 256);
    // Copies the good file and changes one field, so each refusal has a single cause. Offsets 10,
    // 14, 18, 22 and 30 are pixel offset, header size, width, height and compression.
    auto with = [&](std::size_t at, std::uint32_t value) {
        std::vector<std::uint8_t> bytes = good;
        put_u32(bytes, at, value);
        return bytes;
    };
    std::vector<std::uint8_t> truncated = good;
    // Rows are padded to four bytes, so the byte lost here is padding after the third pixel; the
    // size check has to count it.
    truncated.pop_back();
    // 74 bytes declaring 1,300,000,000 x 4 pixels: SDL alone would allocate gigabytes first.
    std::vector<std::uint8_t> huge = test::make_bmp8(1, 4, shared, 1, std::vector<std::uint8_t>(4, 0));
    // The 74 bytes are 54 of headers, 4 for one colour and 16 for four padded rows. Only the
    // declared width is changed.
    put_u32(huge, 18, 1'300'000'000);
    ASSERT_EQ(huge.size(), 74u);
    std::vector<std::uint8_t> bits = good;
    // Bit depth is a 16-bit field, so one byte is set; put_u32 would run on into the compression
    // field at 30.
    bits[28] = 7;
    struct Case {
        char const* what;
        std::vector<std::uint8_t> bytes;
    };
    // Height is signed, a negative value meaning top-down, so both 4097 and -4097 exceed the
    // limit. The magnitude of 0x80000000 does not fit a signed 32-bit integer, so it cannot simply
    // be negated there.
    for (auto const& [what, bytes] : std::vector<Case>{
             {"huge", huge},
             {"garbage", std::vector<std::uint8_t>(80, 'x')},
             {"short", std::vector<std::uint8_t>(good.begin(), good.begin() + 40)},
             {"core header", with(14, 12)},
             {"no width", with(18, 0)},
             {"too wide", with(18, 4097)},
             {"negative width", with(18, 0xFFFFFFFF)},
             {"no height", with(22, 0)},
             {"too tall", with(22, 4097)},
             {"too tall top-down", with(22, static_cast<std::uint32_t>(-4097))},
             {"most negative height", with(22, 0x80000000)},
             {"bit depth", bits},
             {"run-length", with(30, 1)},
             {"bit fields at 8 bits", with(30, 3)},
             {"pixels past the end", truncated},
             {"offset past the end", with(10, static_cast<std::uint32_t>(good.size() + 1))},
             {"offset inside the header", with(10, 20)},
         }) {
        EXPECT_EQ(error_text([&] { decode_bmp(bytes, {}); }), message) << what;
    }
}

TEST_F(DecodeBmp, ReadsATopDownImage)
{
    std::vector<std::uint8_t> bytes = bmp(shared, 256);
    // The magnitude still matches the two stored rows; only the sign changes, and the surface must
    // report a positive height.
    put_u32(bytes, 22, static_cast<std::uint32_t>(-2));
    SurfacePtr const surface = decode_bmp(bytes, {});
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->h, 2);
    // The stored rows now read top first: the writer's bottom row comes first.
    auto const* const row0 = static_cast<std::uint8_t const*>(surface->pixels);
    EXPECT_EQ((std::vector<int>{row0[0], row0[1], row0[2]}), (std::vector<int>{255, 7, 8}));
}

TEST(DecodeModelTexture, PicksTheDecoderByTheTexturesFormat)
{
    std::vector<std::uint8_t> const shared = test::make_shared_palette();
    // The table lacks entry 255 and the first pixel uses it, so this decodes only if the shared
    // palette is passed on to the BMP decoder.
    ModelContainer::Texture const bmp{
        "road", test::make_bmp8(2, 1, shared, 255, std::vector<std::uint8_t>{255, 0}), false};
    SurfacePtr const indexed = decode_model_texture(bmp, shared);
    ASSERT_TRUE(indexed);
    EXPECT_EQ(indexed->format, SDL_PIXELFORMAT_INDEX8);

    ModelContainer::Texture const webp{"road", test::encode_webp(2, 1, {1, 2, 3, 255}), true};
    SurfacePtr const rgba = decode_model_texture(webp, shared);
    ASSERT_TRUE(rgba);
    EXPECT_EQ(rgba->format, SDL_PIXELFORMAT_ABGR8888);

    // The flag, not the bytes, chooses: WebP bytes flagged as BMP go to the BMP reader.
    ModelContainer::Texture const mislabelled{"road", webp.bytes, false};
    EXPECT_EQ(error_text([&] { decode_model_texture(mislabelled, shared); }),
              "BMP requires a 40-byte header, 1..4096 x 1..4096 uncompressed pixels and pixel data inside "
              "the file");
}

} // namespace
} // namespace varn
