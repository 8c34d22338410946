#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace varn::test {

// A still, lossless WebP of `width` x `height` pixels; `rgba` holds width x height x 4 bytes R,
// G, B, A, row by row, and comes back exactly from a decoder. Fails the test when encoding fails.
std::vector<std::uint8_t> encode_webp(int width, int height, std::span<std::uint8_t const> rgba);

// The same image filled with one colour.
std::vector<std::uint8_t> encode_webp(int width, int height, std::array<std::uint8_t, 4> rgba);

// An animated WebP of `frames` frames of `width` x `height`, each in its own grey.
std::vector<std::uint8_t> encode_animated_webp(int width, int height, int frames);

} // namespace varn::test
