/*
 * Writes a frame of 32-bit pixels to a PNG file by one of two routes chosen at compile time. With
 * SDL 3.4 or later SDL encodes and writes the file; before that the pixels are repacked to RGB,
 * encoded in memory by libpng and written through a stream. Both routes share the size check and
 * report a failed save by throwing.
 */
#include "app/shell/screenshot.hpp"

#include "data/utf8_path.hpp"

#include <SDL3/SDL_version.h>
#include <stdexcept>
#include <string>
#include <vector>

#if SDL_VERSION_ATLEAST(3, 4, 0)
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_surface.h>
#else
#include <fstream>
#include <png.h>
#endif

namespace varn {

void save_screenshot_png(std::filesystem::path const& file, std::span<std::uint32_t const> pixels,
                         std::uint32_t width, std::uint32_t height)
{
    // Widened before multiplying: in 32 bits 65536 x 65536 would wrap to 0.
    if (width == 0 || height == 0 || pixels.size() != static_cast<std::size_t>(width) * height) {
        throw std::invalid_argument("Screenshot pixels must fill the frame size");
    }
#if SDL_VERSION_ATLEAST(3, 4, 0)
    // The surface borrows the caller's pixels without copying them, so they must outlive it; the
    // last argument is the row length in bytes.
    SDL_Surface* const surface =
        SDL_CreateSurfaceFrom(static_cast<int>(width), static_cast<int>(height), SDL_PIXELFORMAT_XRGB8888,
                              const_cast<std::uint32_t*>(pixels.data()), static_cast<int>(width * 4));
    if (surface == nullptr) {
        throw std::runtime_error(std::string("Create screenshot surface: ") + SDL_GetError());
    }
    bool const saved = SDL_SavePNG(surface, utf8_string(file).c_str());
    SDL_DestroySurface(surface);
    if (!saved) {
        throw std::runtime_error(std::string("Save window readback: ") + SDL_GetError());
    }
#else
    // SDL before 3.4 cannot write PNG; the colour channels go to libpng, the unused byte is dropped.
    std::vector<std::uint8_t> rgb(pixels.size() * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // The casts keep the low eight bits: 0xFF102030 becomes 0x10, 0x20, 0x30.
        rgb[i * 3] = static_cast<std::uint8_t>(pixels[i] >> 16);
        rgb[i * 3 + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
        rgb[i * 3 + 2] = static_cast<std::uint8_t>(pixels[i]);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    // Encoded in memory and written through the path itself: libpng's own file opening reads a
    // name in the ANSI code page on Windows.
    png_alloc_size_t size = 0;
    std::vector<std::uint8_t> encoded;
    // With no buffer this call only reports the size needed; the second one encodes.
    int ok = png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(),
                                       static_cast<png_int_32>(width * 3), nullptr);
    if (ok != 0) {
        encoded.resize(size);
        ok = png_image_write_to_memory(&image, encoded.data(), &size, 0, rgb.data(),
                                       static_cast<png_int_32>(width * 3), nullptr);
    }
    // Copied before the image is freed, for the error below.
    std::string const reason = image.message;
    png_image_free(&image);
    if (ok == 0) {
        throw std::runtime_error("Save window readback: " + reason);
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const*>(encoded.data()), static_cast<std::streamsize>(size));
    // Closing flushes the buffered bytes, so the check after it also catches a late write error.
    out.close();
    if (!out) {
        throw std::runtime_error("Save window readback: cannot write " + display_path(file));
    }
#endif
}

} // namespace varn
