#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace varn::test {

// An RGB picture, one 0x00RRGGBB word per pixel, rows from the top.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> pixels;
};

// Reads a PNG file (any colour type; alpha is dropped). Throws std::runtime_error "Cannot read the
// PNG picture" when the file is missing or not a PNG.
Picture read_png_picture(std::filesystem::path const& file);

// Writes the picture as an RGB PNG. Throws std::runtime_error "Cannot write the PNG picture".
void write_png_picture(std::filesystem::path const& file, Picture const& picture);

// The share of pixels whose three colour channels all lie within `tolerance` of the other
// picture's; 0 for pictures of different sizes or none at all. The top byte is ignored.
double matching_share(std::vector<std::uint32_t> const& a, std::vector<std::uint32_t> const& b,
                      int tolerance);

// Whether two pixels' three colour channels each lie within `tolerance` of each other. The top byte
// is ignored.
bool pixels_near(std::uint32_t a, std::uint32_t b, int tolerance) noexcept;

// How many pixels have a colour channel more than `tolerance` from the other picture's; every pixel
// of the larger one for pictures of different sizes. The top byte is ignored.
std::size_t differing_pixels(std::vector<std::uint32_t> const& a, std::vector<std::uint32_t> const& b,
                             int tolerance);

// The picture averaged over square blocks of `block` pixels (a partial block at the right or
// bottom edge is dropped), for comparisons that must not mind small shifts.
Picture block_average(Picture const& picture, std::uint32_t block);

// The rectangle of `picture` from (x, y), `width` by `height` pixels, cut to the picture's edges.
Picture crop(Picture const& picture, std::uint32_t x, std::uint32_t y, std::uint32_t width,
             std::uint32_t height);

// True when VARN_WRITE_REFERENCES=1: tests then write their reference pictures anew.
bool writing_references();

} // namespace varn::test
