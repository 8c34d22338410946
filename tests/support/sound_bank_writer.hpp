#pragma once

#include "tests/support/byte_writer.hpp"

#include <cstdint>
#include <filesystem>

namespace varn::test {

// A sound bank of the game's layout: members 0..83, each a mono 16-bit WAV of a 441 Hz sine at
// `rate` Hz, a whole number of periods long so that it loops without a seam.
Bytes sound_bank(std::uint32_t rate);

// Writes "data/sounddry.bfp" (44100 Hz members) and "data/soundwet.bfp" (22050 Hz) under `root`.
void write_sound_banks(std::filesystem::path const& root);

} // namespace varn::test
