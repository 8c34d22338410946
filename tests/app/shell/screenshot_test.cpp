/*
 * Writes small pictures through save_screenshot_png and decodes them again with libpng, so the
 * checks concern the pixels a viewer would see and not the bytes of the file. The refusal test
 * covers pixel counts that do not fit the size, an empty picture and a path that cannot be opened.
 */
#include "app/shell/screenshot.hpp"
#include "data/utf8_path.hpp"
#include "tests/support/temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

namespace varn {
namespace {

struct Decoded {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// Decodes to RGBA whatever layout the file has, so a file without alpha reads back as 255. The
// expectations are not fatal, and image.message carries libpng's reason.
Decoded read_png(std::filesystem::path const& file)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_NE(png_image_begin_read_from_file(&image, display_path(file).c_str()), 0) << image.message;
    image.format = PNG_FORMAT_RGBA;
    // The buffer size depends on the format, so the format must be set before this line.
    Decoded decoded{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    EXPECT_NE(png_image_finish_read(&image, nullptr, decoded.rgba.data(), 0, nullptr), 0) << image.message;
    png_image_free(&image);
    return decoded;
}

TEST(Screenshot, WritesTheColourChannelsRowByRowFromTheTop)
{
    test::TempDir temp;
    // 0xFF102030 becomes 0x10, 0x20, 0x30, 255. The pixel 0x000000FF has a zero top byte and must
    // still come out opaque blue.
    std::vector<std::uint32_t> const pixels = {0xFF102030, 0xFFFF0000, 0xFF00FF00,  // top row
                                               0x000000FF, 0xFFFFFFFF, 0xFF000000}; // unused byte ignored
    save_screenshot_png(temp / "shot.png", pixels, 3, 2);
    Decoded const png = read_png(temp / "shot.png");
    ASSERT_EQ(png.width, 3u);
    ASSERT_EQ(png.height, 2u);
    std::vector<std::uint8_t> const expected = {0x10, 0x20, 0x30, 255, 255, 0,   0,   255, 0, 255, 0, 255,
                                                0,    0,    255,  255, 255, 255, 255, 255, 0, 0,   0, 255};
    EXPECT_EQ(png.rgba, expected);
}

TEST(Screenshot, RefusesMismatchedPixelsAndUnwritablePaths)
{
    test::TempDir temp;
    std::vector<std::uint32_t> const pixels(4, 0xFF000000);
    EXPECT_THROW(save_screenshot_png(temp / "a.png", pixels, 3, 1), std::invalid_argument);
    // Zero pixels do match 0 by 0, so the empty size itself is refused.
    EXPECT_THROW(save_screenshot_png(temp / "a.png", {}, 0, 0), std::invalid_argument);
    try {
        save_screenshot_png(temp / "missing" / "a.png", pixels, 2, 2);
        FAIL() << "no error";
    } catch (std::runtime_error const& error) {
        // The caller names the file.
        EXPECT_THAT(error.what(), ::testing::StartsWith("Save window readback: "));
    }
}

} // namespace
} // namespace varn
