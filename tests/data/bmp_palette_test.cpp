/*
 * Checks rebuild_bmp_with_palette, which takes an 8-bit BMP storing 255 palette entries and
 * returns it with all 256 entries of the shared palette. The palette grows by 4 bytes, so the
 * pixels move from offset 1074 to 1078, and the file size, pixel offset and colour count in the
 * header change to match. A BMP or palette that does not fit this form is refused with the text
 * the caller passed in.
 */
#include "data/bmp_palette.hpp"
#include "tests/support/bmp_writer.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varn {
namespace {

constexpr char const* message = "caller's message";

std::uint32_t u32_at(std::vector<std::uint8_t> const& bytes, std::size_t at)
{
    // The top byte is widened to unsigned first: as an int, a byte of 0x80 or more shifted by 24
    // would reach the sign bit.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

void put_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        // Lowest byte first, as BMP headers store numbers: 1078 (0x436) becomes 36 04 00 00.
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

TEST(RebuildBmpWithPalette, InsertsTheLastEntryAndPatchesTheHeader)
{
    std::vector<std::uint8_t> const palette = test::make_shared_palette();
    std::vector<std::uint8_t> const pixels{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::vector<std::uint8_t> const bmp = test::make_bmp8(5, 2, palette, 255, pixels);
    std::vector<std::uint8_t> const out = rebuild_bmp_with_palette(bmp, palette, message);

    ASSERT_EQ(out.size(), bmp.size() + 4);
    EXPECT_EQ(u32_at(out, 2), out.size());
    EXPECT_EQ(u32_at(out, 10), 1078u);
    EXPECT_EQ(u32_at(out, 46), 256u);
    // Every other header byte is kept: dimensions, bits per pixel, image size, colours important.
    for (std::size_t at : {0u, 1u, 6u, 7u, 8u, 9u}) {
        EXPECT_EQ(out[at], bmp[at]) << at;
    }
    EXPECT_TRUE(std::equal(bmp.begin() + 14, bmp.begin() + 46, out.begin() + 14));
    EXPECT_TRUE(std::equal(bmp.begin() + 50, bmp.begin() + 54, out.begin() + 50));
    EXPECT_TRUE(std::equal(palette.begin(), palette.end(), out.begin() + 54));
    EXPECT_TRUE(std::equal(bmp.begin() + 1074, bmp.end(), out.begin() + 1078));
}

TEST(RebuildBmpWithPalette, RebuildsAHeaderOnlyBmp)
{
    std::vector<std::uint8_t> const palette = test::make_shared_palette();
    std::vector<std::uint8_t> const bmp = test::make_bmp8(0, 0, palette, 255, {});
    // 54 header bytes plus 255 entries of 4 bytes make 1074, the smallest size accepted; 1073 is
    // refused below.
    ASSERT_EQ(bmp.size(), 1074u);
    std::vector<std::uint8_t> const out = rebuild_bmp_with_palette(bmp, palette, message);
    EXPECT_EQ(out.size(), 1078u);
    EXPECT_EQ(u32_at(out, 2), 1078u);
}

TEST(RebuildBmpWithPalette, NeverComparesTheLastSharedEntry)
{
    std::vector<std::uint8_t> const palette = test::make_shared_palette();
    std::vector<std::uint8_t> const bmp = test::make_bmp8(1, 1, palette, 255, std::vector<std::uint8_t>{0});
    std::vector<std::uint8_t> other = palette;
    // Entry 255 is missing from the BMP, so there is nothing to compare it with, and a difference
    // there must not cause a refusal.
    other[4 * 255] ^= 0xFF;
    EXPECT_EQ(rebuild_bmp_with_palette(bmp, other, message).size(), bmp.size() + 4);
}

TEST(RebuildBmpWithPalette, RefusesBmpsThatDoNotQualify)
{
    std::vector<std::uint8_t> const palette = test::make_shared_palette();
    std::vector<std::uint8_t> const good = test::make_bmp8(4, 1, palette, 255, std::vector<std::uint8_t>(4));
    auto patched = [&](std::size_t at, std::uint32_t value) {
        std::vector<std::uint8_t> bmp = good;
        put_u32(bmp, at, value);
        return bmp;
    };
    std::vector<std::uint8_t> entry_254 = good;
    // This is byte 1072, inside the last stored entry (1070 to 1073). A comparison that stopped
    // one entry early would miss the changed bit.
    entry_254[54 + 4 * 254 + 2] ^= 1;
    std::vector<std::uint8_t> too_short(good.begin(), good.begin() + 1073);
    struct Case {
        char const* what;
        std::vector<std::uint8_t> bmp;
        std::vector<std::uint8_t> palette;
    };
    // Offset 14 holds the info header's size, 30 the compression and 10 the pixel offset. Each
    // case breaks one condition and leaves the other inputs good.
    for (auto const& [what, bmp, shared] : std::vector<Case>{
             {"palette of 1023 bytes", good, std::vector<std::uint8_t>(palette.begin(), palette.end() - 1)},
             {"1073 bytes", too_short, palette},
             {"core header", patched(14, 12), palette},
             {"compressed", patched(30, 1), palette},
             {"pixels elsewhere", patched(10, 1078), palette},
             {"entry 254 differs", entry_254, palette},
         }) {
        EXPECT_EQ(test::error_text([&] { rebuild_bmp_with_palette(bmp, shared, message); }), message) << what;
    }
}

} // namespace
} // namespace varn
