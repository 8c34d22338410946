#include "tests/support/reference_image.hpp"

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
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        throw std::runtime_error("Cannot read the PNG picture");
    }
    Picture picture{image.width, image.height, std::vector<std::uint32_t>(rgb.size() / 3)};
    png_image_free(&image);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        picture.pixels[i] = std::uint32_t{rgb[i * 3]} << 16 | std::uint32_t{rgb[i * 3 + 1]} << 8 | rgb[i * 3 + 2];
    }
    return picture;
}

void write_png_picture(std::filesystem::path const& file, Picture const& picture)
{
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
    png_image_free(&image);
    if (ok == 0) {
        throw std::runtime_error("Cannot write the PNG picture");
    }
}

double matching_share(std::vector<std::uint32_t> const& a, std::vector<std::uint32_t> const& b, int tolerance)
{
    if (a.size() != b.size() || a.empty()) {
        return 0.0;
    }
    std::size_t close = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        bool near = true;
        for (int shift : {0, 8, 16}) {
            int const da = static_cast<int>((a[i] >> shift) & 0xFF);
            int const db = static_cast<int>((b[i] >> shift) & 0xFF);
            near = near && std::abs(da - db) <= tolerance;
        }
        close += near ? 1 : 0;
    }
    return static_cast<double>(close) / static_cast<double>(a.size());
}

bool writing_references()
{
    char const* const rewrite = std::getenv("VARN_WRITE_REFERENCES");
    return rewrite != nullptr && std::string(rewrite) == "1";
}

} // namespace varn::test
