/*
 * Builds the sample sound banks by synthesising one sine WAV and packing 84 copies of it into an
 * archive.
 */
#include "tests/support/sound_bank_writer.hpp"

#include "tests/support/bfp_writer.hpp"
#include "tests/support/wav_writer.hpp"

#include <cmath>
#include <numbers>
#include <vector>

namespace varn::test {

Bytes sound_bank(std::uint32_t rate)
{
    // The division comes first: 44100 / 441 * 44 gives 44 periods of 100 samples, 22050 gives 44
    // of 50.
    std::vector<std::int16_t> sine(rate / 441 * 44);
    for (std::size_t i = 0; i < sine.size(); ++i) {
        double const phase = 2.0 * std::numbers::pi * 441.0 * static_cast<double>(i) / rate;
        sine[i] = static_cast<std::int16_t>(std::lround(16384.0 * std::sin(phase)));
    }
    Bytes const member = wav_file(sine, 1, rate);
    return write_bfp(std::vector<Bytes>(84, member));
}

void write_sound_banks(std::filesystem::path const& root)
{
    write_bytes(root / "data" / "sounddry.bfp", sound_bank(44100));
    write_bytes(root / "data" / "soundwet.bfp", sound_bank(22050));
}

} // namespace varn::test
