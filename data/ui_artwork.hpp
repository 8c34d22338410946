#pragma once

#include "data/image_decode.hpp"
#include "data/surface_ptr.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace varn {

// The application's own WebP artwork below "assets/ui" of the application directory, in the sets
// "original/" (the game's style at 640x480) and "mega/" (upgraded, used at graphics detail 4).
// Names are asset paths with their extension, looked up as the game-data store does.
// Stateless; main thread only. Every failure is a std::runtime_error.

// The application directory followed by "assets/ui"; throws when SDL knows no base directory.
std::filesystem::path ui_artwork_root();

// The canonical path of `name` in the original set, replaced by the mega set's copy when `mega`
// and that exists; nothing when neither was found. Throws for a root that is not a directory and
// for a malformed, ambiguous or escaping name.
std::optional<std::filesystem::path> find_ui_artwork(std::filesystem::path const& ui_root,
                                                     std::string_view name, bool mega);

// Reads and decodes one artwork file of 1..16 MiB into pixels of `order`; throws naming the path
// when it cannot be opened, read completely or decoded.
SurfacePtr load_ui_artwork(std::filesystem::path const& file, PixelOrder order = PixelOrder::red_first);

// load_ui_artwork of a file that must be exactly width x height. The size is read from the WebP
// header before any pixel is decoded, so an oversized file costs no memory; another size throws
// std::runtime_error `size_message`.
SurfacePtr load_ui_artwork_sized(std::filesystem::path const& file, int width, int height,
                                 std::string const& size_message);

// find_ui_artwork then load_ui_artwork; throws "Required UI artwork not found: " and the name.
SurfacePtr require_ui_artwork(std::filesystem::path const& ui_root, std::string_view name, bool mega,
                              PixelOrder order = PixelOrder::red_first);

// The original set's `name` + ".webp", which must be exactly 640 x 480.
SurfacePtr load_frontend_image(std::filesystem::path const& ui_root, std::string_view name);

// The title screen: load_frontend_image "title".
SurfacePtr load_title_image(std::filesystem::path const& ui_root);

// The copyright screen: with `mega`, "cpyright.webp" of either set (mega preferred) of at least
// 640 x 480 in a 4:3 aspect; without, load_frontend_image "cpyright".
SurfacePtr load_copyright_image(std::filesystem::path const& ui_root, bool mega);

// The checks of load_copyright_image with `mega` made on the WebP header alone, with its errors:
// start-up refuses a missing or misshapen picture before its screen decodes the pixels.
void check_copyright_artwork(std::filesystem::path const& ui_root);

} // namespace varn
