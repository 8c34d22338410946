// The menu sounds of the sample data ("fe/sounds/"): a short tone each, pitched apart, so the
// front end plays every cue and code announcement.
#include "tests/support/sample_data.hpp"
#include "tests/support/wav_writer.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

VARN_SAMPLE_DATA(frontend_sounds)
{
    using namespace varn::test;
    constexpr std::array files{"updown.wav", "option.wav", "forwback.wav", "type.wav",
                               "cannot.wav", "cme_e.wav",  "cme_f.wav",    "cme_g.wav",
                               "cme_i.wav",  "cme_s.wav",  "bad.wav"};
    constexpr std::uint32_t rate = 22050;
    for (std::size_t index = 0; index < files.size(); ++index) {
        double const hz = 330.0 + 55.0 * static_cast<double>(index);
        std::vector<std::int16_t> samples(rate / 10);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            double const t = static_cast<double>(i) / rate;
            samples[i] = static_cast<std::int16_t>(6000.0 * std::sin(2.0 * std::numbers::pi * hz * t));
        }
        write_bytes(root / "fe" / "sounds" / files[index], wav_file(samples, 1, rate));
    }
}
