/*
 * Moves pictures between PNG files and packed 0x00RRGGBB words, and compares or reduces them in
 * memory. Reading and writing go through libpng's simplified API with a tight buffer of three
 * bytes per pixel. The comparisons all come down to pixels_near, which differing_pixels counts and
 * matching_share turns into a fraction. block_average and crop index by width and height, so they
 * need pixels to hold width * height words.
 */
#include "tests/support/reference_image.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <png.h>
#include <stdexcept>
#include <string>

namespace varn::test {

Picture read_png_picture(std::filesystem::path const& file)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, file.string().c_str()) == 0) {
        png_image_free(&image);
        throw std::runtime_error("Cannot read the PNG picture");
    }
    // Set after the header is read and before PNG_IMAGE_SIZE, which derives the buffer size from
    // it; libpng then converts any source format to three bytes per pixel.
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    // With no background given, libpng composites transparent pixels onto the buffer's own
    // contents, here zeros, so they darken towards black.
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        throw std::runtime_error("Cannot read the PNG picture");
    }
    Picture picture{image.width, image.height, std::vector<std::uint32_t>(rgb.size() / 3)};
    png_image_free(&image);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        picture.pixels[i] =
            std::uint32_t{rgb[i * 3]} << 16 | std::uint32_t{rgb[i * 3 + 1]} << 8 | rgb[i * 3 + 2];
    }
    return picture;
}

void write_png_picture(std::filesystem::path const& file, Picture const& picture)
{
    // The product is taken in std::size_t so that large dimensions cannot wrap at 32 bits.
    if (picture.pixels.size() != std::size_t{picture.width} * picture.height || picture.pixels.empty()) {
        throw std::runtime_error("Cannot write the PNG picture");
    }
    std::vector<std::uint8_t> rgb(picture.pixels.size() * 3);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        rgb[i * 3] = static_cast<std::uint8_t>(picture.pixels[i] >> 16);
        rgb[i * 3 + 1] = static_cast<std::uint8_t>(picture.pixels[i] >> 8);
        rgb[i * 3 + 2] = static_cast<std::uint8_t>(picture.pixels[i]);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = picture.width;
    image.height = picture.height;
    image.format = PNG_FORMAT_RGB;
    int const ok = png_image_write_to_file(&image, file.string().c_str(), 0, rgb.data(),
                                           static_cast<png_int_32>(picture.width * 3), nullptr);
    // The result is kept in ok so that the image is freed before a failure throws.
    png_image_free(&image);
    if (ok == 0) {
        throw std::runtime_error("Cannot write the PNG picture");
    }
}

double matching_share(std::vector<std::uint32_t> const& a, std::vector<std::uint32_t> const& b, int tolerance)
{
    // Must come first: unequal sizes would make the subtraction below wrap, and empty input would
    // divide zero by zero.
    if (a.size() != b.size() || a.empty()) {
        return 0.0;
    }
    std::size_t const close = a.size() - differing_pixels(a, b, tolerance);
    return static_cast<double>(close) / static_cast<double>(a.size());
}

bool pixels_near(std::uint32_t a, std::uint32_t b, int tolerance) noexcept
{
    // Blue, green, then red. With tolerance 2, 0x102030 and 0x122030 are near; with tolerance 1
    // the red difference of 2 fails.
    for (int shift : {0, 8, 16}) {
        int const da = static_cast<int>((a >> shift) & 0xFF);
        int const db = static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(da - db) > tolerance) {
            return false;
        }
    }
    return true;
}

std::size_t differing_pixels(std::vector<std::uint32_t> const& a, std::vector<std::uint32_t> const& b,
                             int tolerance)
{
    if (a.size() != b.size()) {
        return std::max(a.size(), b.size());
    }
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        differing += pixels_near(a[i], b[i], tolerance) ? 0 : 1;
    }
    return differing;
}

Picture block_average(Picture const& picture, std::uint32_t block)
{
    // A block of 0 gives an empty picture instead of a division by zero. A width of 10 with block
    // 4 gives 2 columns, leaving out source columns 8 and 9.
    Picture out{block == 0 ? 0 : picture.width / block, block == 0 ? 0 : picture.height / block, {}};
    for (std::uint32_t by = 0; by < out.height; ++by) {
        for (std::uint32_t bx = 0; bx < out.width; ++bx) {
            std::array<std::uint64_t, 3> sum{};
            for (std::uint32_t y = by * block; y < (by + 1) * block; ++y) {
                for (std::uint32_t x = bx * block; x < (bx + 1) * block; ++x) {
                    std::uint32_t const p = picture.pixels[std::size_t{y} * picture.width + x];
                    sum[0] += (p >> 16) & 0xFF;
                    sum[1] += (p >> 8) & 0xFF;
                    sum[2] += p & 0xFF;
                }
            }
            std::uint64_t const n = std::uint64_t{block} * block;
            // Division truncates, so a sum of 510 over 4 pixels gives 127. Each mean stays within
            // 255 and cannot spill into the next channel.
            out.pixels.push_back(static_cast<std::uint32_t>(sum[0] / n << 16 | sum[1] / n << 8 | sum[2] / n));
        }
    }
    return out;
}

Picture crop(Picture const& picture, std::uint32_t x, std::uint32_t y, std::uint32_t width,
             std::uint32_t height)
{
    Picture out;
    // Subtracting x, once it is known to be inside, avoids overflow in x + width. For a picture 10
    // wide, x = 8 and width = 5 leave 2.
    out.width = x < picture.width ? std::min(width, picture.width - x) : 0;
    out.height = y < picture.height ? std::min(height, picture.height - y) : 0;
    out.pixels.reserve(std::size_t{out.width} * out.height);
    for (std::uint32_t row = y; row < y + out.height; ++row) {
        auto const first =
            picture.pixels.begin() + static_cast<std::ptrdiff_t>(std::size_t{row} * picture.width + x);
        out.pixels.insert(out.pixels.end(), first, first + out.width);
    }
    return out;
}

bool writing_references()
{
    char const* const rewrite = std::getenv("VARN_WRITE_REFERENCES");
    // An unset variable yields null, which must not reach std::string; values other than exactly
    // "1" count as off.
    return rewrite != nullptr && std::string(rewrite) == "1";
}

} // namespace varn::test
