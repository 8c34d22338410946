#pragma once

#include "tests/support/byte_writer.hpp"

#include <cstdint>
#include <filesystem>

// The 2-D artwork of a race in the game's formats, at the sizes the game's files have: the HUD
// atlas images of "data/image640.bfp", the car-name font of "data/allcars.bfp", the loading
// pictures and statistics font of "data/loadhigh.bfp", and their upgraded counterparts.
namespace varn::test {

// The HUD's primary image, 256 x 256: plates with their labels (the speed plate says "MPH", or
// "KM/H" when `km`), tachometer segments from green to red, big digits and the time glyphs (the
// alternate row in green) in the cells the HUD cuts, and the ten car icons of the result tables.
// Members 33 (English) and 32.
Bytes hud_primary_image(bool km);
// The secondary image, 256 x 256: position digits, and below them the gear glyphs (1..6, "R", "N").
// Member 36.
Bytes hud_secondary_image();
// The start-light housing, 128 x 128 (member 25), and one light, 64 x 64 (26 red, 27 green).
Bytes hud_housing_image();
Bytes hud_light_image(bool green);

// The upgraded HUD images below `ui_root`/original/hud at four times the game's sizes:
// "primary-km.webp", "primary-miles.webp", "secondary.webp", "start-housing.webp",
// "start-red.webp", "start-green.webp".
void write_mega_hud_artwork(std::filesystem::path const& ui_root);

// The car-name font (member 0 of "data/allcars.bfp"): the kit's letters at twice their size,
// 15 pixels high, on a 256 x 256 atlas; and its upgraded atlas "hud/car-name.webp" (512 x 512,
// white glyphs on transparent) below `ui_root`/original.
Bytes car_name_font();
void write_mega_car_name_artwork(std::filesystem::path const& ui_root);

// "data/loadhigh.bfp": member 0 the statistics font, members 1..10 the 640 x 480 loading pictures
// of the game's tracks 1..10, each in its own colours with its number written large.
Bytes write_loadhigh_bfp();

} // namespace varn::test
