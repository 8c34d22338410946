#pragma once

#include "tests/support/byte_writer.hpp"

#include <cstdint>
#include <span>

namespace varn::test {

// A RIFF WAVE file image of interleaved 16-bit PCM.
Bytes wav_file(std::span<std::int16_t const> samples, std::uint16_t channels, std::uint32_t rate);

} // namespace varn::test
