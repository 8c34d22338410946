#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace varn {

// Saves a read-back frame as a PNG: `pixels` are width x height XRGB8888 values
// (0xFF000000 | R << 16 | G << 8 | B), rows from the top. The file's directory must exist.
// Throws std::invalid_argument when the pixel count does not match the size and
// std::runtime_error "Save window readback: " and the reason when the file cannot be written (the
// caller names the file).
void save_screenshot_png(std::filesystem::path const& file, std::span<std::uint32_t const> pixels,
                         std::uint32_t width, std::uint32_t height);

} // namespace varn
