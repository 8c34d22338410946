#pragma once

#include "audio/service.hpp"
#include "data/asset_store.hpp"
#include "data/source_random.hpp"
#include "tests/support/sound_bank_writer.hpp"
#include "tests/support/temp_dir.hpp"

#include <cmath>
#include <cstddef>
#include <gtest/gtest.h>
#include <vector>

namespace varn::audio::test {

// The shared test kit answers through this namespace too: a file batched after this header still
// finds `test::error_text` and the writers.
using namespace varn::test;

// An offline service over a game-data tree that holds both sound banks (dry members at 44100 Hz,
// wet ones at 22050 Hz, each a looping 441 Hz sine).
class BankTest : public ::testing::Test {
  protected:
    BankTest() { varn::test::write_sound_banks(dir.path()); }

    // Left and right peak levels of the next frames.
    std::pair<float, float> peaks(std::size_t frames)
    {
        std::vector<float> const out = service.mix_offline(frames);
        float left = 0.0f;
        float right = 0.0f;
        for (std::size_t i = 0; i < frames; ++i) {
            left = std::max(left, std::abs(out[2 * i]));
            right = std::max(right, std::abs(out[2 * i + 1]));
        }
        return {left, right};
    }

    // The frequency heard in the left channel over one second, from its rising zero crossings.
    double heard_frequency()
    {
        std::vector<float> const out = service.mix_offline(44100);
        int crossings = 0;
        for (std::size_t i = 1; i < 44100; ++i) {
            crossings += out[2 * (i - 1)] < 0.0f && out[2 * i] >= 0.0f ? 1 : 0;
        }
        return crossings;
    }

    varn::test::TempDir dir;
    AssetStore store{dir.path(), {}};
    Service service{Settings{}, true};
    SourceRandom random{12345};
};

} // namespace varn::audio::test
