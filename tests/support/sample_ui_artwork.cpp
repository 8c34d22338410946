// The title and copyright pictures of the opening screens, so that the program shows something of
// its own at start-up. UI artwork lives beside the sample game data, in assets/ui.
#include "tests/support/byte_writer.hpp"
#include "tests/support/sample_data.hpp"
#include "tests/support/webp_writer.hpp"

#include <cstdint>
#include <vector>

namespace {

// A dark sky fading to black over a red and white kerb band: the title picture's backdrop.
std::vector<std::uint8_t> title_pixels(int width, int height)
{
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    int const band_top = height * 5 / 8;
    int const band_height = height / 12;
    int const block = width / 16;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* const p = rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            int const shade = (255 - y * 255 / height) / 16 * 16; // bands keep the file small
            p[0] = static_cast<std::uint8_t>(shade / 8);
            p[1] = static_cast<std::uint8_t>(shade / 5);
            p[2] = static_cast<std::uint8_t>(shade / 2);
            if (y >= band_top && y < band_top + band_height) {
                bool const red = (x / block) % 2 == 0;
                p[0] = 230;
                p[1] = red ? 30 : 230;
                p[2] = red ? 30 : 230;
            }
            p[3] = 255;
        }
    }
    return rgba;
}

// Black with a grey frame and a grey rule where the copyright lines would stand.
std::vector<std::uint8_t> copyright_pixels(int width, int height)
{
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    int const margin = width / 20;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* const p = rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            bool const frame =
                (x == margin || x == width - 1 - margin || y == margin || y == height - 1 - margin) &&
                x >= margin && x < width - margin && y >= margin && y < height - margin;
            bool const rule = y >= height / 2 - 1 && y <= height / 2 && x > width / 4 && x < width * 3 / 4;
            std::uint8_t const grey = frame || rule ? 160 : 0;
            p[0] = p[1] = p[2] = grey;
            p[3] = 255;
        }
    }
    return rgba;
}

} // namespace

VARN_SAMPLE_DATA(ui_artwork)
{
    using varn::test::encode_webp;
    using varn::test::write_bytes;
    std::filesystem::path const ui = root.parent_path() / "ui";
    write_bytes(ui / "original" / "title.webp", encode_webp(640, 480, title_pixels(640, 480)));
    write_bytes(ui / "original" / "cpyright.webp", encode_webp(640, 480, copyright_pixels(640, 480)));
    write_bytes(ui / "mega" / "cpyright.webp", encode_webp(1280, 960, copyright_pixels(1280, 960)));
}
