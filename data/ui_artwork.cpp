/*
 * Finds, reads and decodes the interface's WebP pictures. A name is resolved to a path in one of
 * two sets, the file is read whole into memory under a size limit, and the bytes are then decoded
 * or only asked for their dimensions. Screens with a fixed shape add their size check on top, and
 * decoder errors are rethrown with the path in front.
 */
#include "data/ui_artwork.hpp"

#include "data/application_directory.hpp"
#include "data/asset_store.hpp"
#include "data/image_decode.hpp"
#include "data/utf8_path.hpp"

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace varn {
namespace fs = std::filesystem;

namespace {

// 16 MiB, inclusive; a signed type, so that it compares directly with the stream position.
constexpr std::streamoff max_artwork_bytes = 0x1000000;

std::vector<std::uint8_t> read_artwork(fs::path const& file)
{
    // Opened at the end, so that tellg gives the size; a failed tellg returns -1, which the lower
    // bound refuses along with an empty file.
    std::ifstream stream(file, std::ios::binary | std::ios::ate);
    if (!stream) {
        throw std::runtime_error("Cannot open UI artwork: " + display_path(file));
    }
    std::streamoff const size = stream.tellg();
    if (size < 1 || size > max_artwork_bytes) {
        throw std::runtime_error("UI artwork requires a bounded WebP file: " + display_path(file));
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    stream.seekg(0);
    stream.read(reinterpret_cast<char*>(bytes.data()), size);
    // The peek refuses a file that has grown since its size was taken. It comes after gcount,
    // because it is an input operation of its own and would reset that count.
    if (!stream || stream.gcount() != size || stream.peek() != std::ifstream::traits_type::eof()) {
        throw std::runtime_error("Cannot read complete UI artwork: " + display_path(file));
    }
    return bytes;
}

// Marked noreturn, so that callers can end a catch block with it and need no return value there.
[[noreturn]] void invalid_artwork(fs::path const& file, std::runtime_error const& error)
{
    throw std::runtime_error("Invalid UI artwork " + display_path(file) + ": " + error.what());
}

SurfacePtr decode_artwork(fs::path const& file, std::vector<std::uint8_t> const& bytes,
                          PixelOrder order = PixelOrder::red_first)
{
    // Only a std::runtime_error gains the path; other exceptions, such as std::bad_alloc, pass
    // through unchanged.
    try {
        return decode_webp(bytes, order);
    } catch (std::runtime_error const& error) {
        invalid_artwork(file, error);
    }
}

// The size from the file's WebP header, with decode_artwork's errors but no pixel decoded.
std::pair<int, int> artwork_size(fs::path const& file, std::vector<std::uint8_t> const& bytes)
{
    try {
        return bounded_webp_size(bytes);
    } catch (std::runtime_error const& error) {
        invalid_artwork(file, error);
    }
}

fs::path required_artwork(fs::path const& ui_root, std::string_view name, bool mega)
{
    std::optional<fs::path> file = find_ui_artwork(ui_root, name, mega);
    if (!file) {
        throw std::runtime_error("Required UI artwork not found: " + std::string(name));
    }
    return std::move(*file);
}

// Cross-multiplying keeps the 4:3 test exact: 1280x960 gives 3840 on both sides and passes, while
// 1366x768 gives 4098 against 3072 and throws. The 64-bit parameters keep the products of int
// sizes from overflowing.
void check_copyright_size(std::int64_t w, std::int64_t h)
{
    if (w < 640 || h < 480 || w * 3 != h * 4) {
        throw std::runtime_error(
            "Copyright artwork must preserve its authored 4:3 aspect at 640x480 or greater");
    }
}

} // namespace

fs::path ui_artwork_root()
{
    std::optional<fs::path> const directory = application_directory();
    if (!directory) {
        throw std::runtime_error("Cannot locate UI artwork directory");
    }
    return *directory / "assets" / "ui";
}

std::optional<fs::path> find_ui_artwork(fs::path const& ui_root, std::string_view name, bool mega)
{
    AssetStore const store{ui_root, {}};
    // The original set is looked up even when `mega` is set, so it serves as the fallback; a mega
    // copy is also found when the original has none.
    std::optional<fs::path> found = store.resolve("original/" + std::string(name));
    if (mega) {
        if (std::optional<fs::path> upgraded = store.resolve("mega/" + std::string(name))) {
            found = std::move(upgraded);
        }
    }
    return found;
}

SurfacePtr load_ui_artwork(fs::path const& file, PixelOrder order)
{
    return decode_artwork(file, read_artwork(file), order);
}

SurfacePtr load_ui_artwork_sized(fs::path const& file, int width, int height, std::string const& size_message)
{
    std::vector<std::uint8_t> const bytes = read_artwork(file);
    // When the header yields no size, the bytes go on to the decoder, and the check after it still
    // applies.
    if (std::optional<std::pair<int, int>> const size = webp_dimensions(bytes)) {
        if (size->first != width || size->second != height) {
            throw std::runtime_error(size_message);
        }
    }
    SurfacePtr image = decode_artwork(file, bytes);
    // Checks the decoded surface as well, so the caller gets exactly the size it asked for even
    // when the header check was passed over.
    if (image->w != width || image->h != height) {
        throw std::runtime_error(size_message);
    }
    return image;
}

SurfacePtr require_ui_artwork(fs::path const& ui_root, std::string_view name, bool mega, PixelOrder order)
{
    return load_ui_artwork(required_artwork(ui_root, name, mega), order);
}

SurfacePtr load_frontend_image(fs::path const& ui_root, std::string_view name)
{
    // Always the original set, since an upgraded picture could fail the exact size check below.
    SurfacePtr image = require_ui_artwork(ui_root, std::string(name) + ".webp", false);
    if (image->w != 640 || image->h != 480) {
        throw std::runtime_error("Frontend image must have its authored 640x480 dimensions: " +
                                 std::string(name));
    }
    return image;
}

SurfacePtr load_title_image(fs::path const& ui_root)
{
    return load_frontend_image(ui_root, "title");
}

void check_copyright_artwork(fs::path const& ui_root)
{
    // Looks up with `mega` set, as load_copyright_image does for its upgraded picture, so both
    // judge the same file.
    fs::path const file = required_artwork(ui_root, "cpyright.webp", true);
    auto const [width, height] = artwork_size(file, read_artwork(file));
    check_copyright_size(width, height);
}

SurfacePtr load_copyright_image(fs::path const& ui_root, bool mega)
{
    // The original picture must be exactly 640x480; only the mega path accepts larger sizes.
    if (!mega) {
        return load_frontend_image(ui_root, "cpyright");
    }
    SurfacePtr image = require_ui_artwork(ui_root, "cpyright.webp", true);
    check_copyright_size(image->w, image->h);
    return image;
}

} // namespace varn
