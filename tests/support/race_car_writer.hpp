#pragma once

#include "tests/support/byte_writer.hpp"

#include <cstdint>
#include <vector>

// The cars of a race in the game's formats: car models for "data/allcars.bfp" and the shadow
// images of "data/lowimage.bfp".
namespace varn::test {

// A small car: a box body (node 300) painted with palette index `colour` of the shared palette,
// four wheels (nodes 1..4) 3 units apart along the car and 2 across, and the five parts that can
// come off in a crash (nodes 5, 6, 8, 9, 12), drawn only as loose panels.
Bytes race_car_model(std::uint8_t colour);

// The car shadow images (members 0 and 1 of "data/lowimage.bfp"): an opaque grey and a 64x64 alpha
// falling off from the centre.
std::vector<Bytes> shadow_images();

} // namespace varn::test
