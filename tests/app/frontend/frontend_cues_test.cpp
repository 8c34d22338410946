// The front end's cues reach the audio service through the application's audio seam.
#include "app/frontend/controller_port.hpp"
#include "app/shell/audio_service_port.hpp"
#include "data/asset_store.hpp"
#include "tests/app/frontend/controller_press.hpp"
#include "tests/support/byte_writer.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_writer.hpp"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varn {
namespace {

using test::press;

class FrontendCuesTest : public ::testing::Test {
  protected:
    FrontendCuesTest()
    {
        std::vector<std::int16_t> const tone(4400, 8192);
        for (char const* name : {"updown", "option", "forwback", "type", "cannot", "cme_e", "cme_f", "cme_g",
                                 "cme_i", "cme_s", "bad"}) {
            test::write_bytes(dir / "fe" / "sounds" / (std::string(name) + ".wav"),
                              test::wav_file(tone, 1, 44100));
        }
        press(controller, 0x10); // title to copyright
        controller.initialize(); // on to the language screen
    }

    // Routes one controller update to the audio seam as the main loop does.
    void route(std::uint32_t keys)
    {
        for (std::uint32_t const cue : press(controller, keys)) {
            audio.play_frontend_cue(cue, controller.language());
        }
    }

    test::TempDir dir;
    AssetStore store{dir.path(), {}};
    AudioServicePort audio{audio::Settings{}, true};
    ControllerPort controller;
};

TEST_F(FrontendCuesTest, AConfirmOnAMenuStartsTheForwardCue)
{
    audio.load_frontend_cues(store);
    route(0x10);
    EXPECT_EQ(audio.service()->playing_voice_count(), 1u);
    std::vector<float> const out = audio.mix_offline(1024);
    float peak = 0.0f;
    for (float const sample : out) {
        peak = std::max(peak, std::abs(sample));
    }
    EXPECT_GT(peak, 0.0f); // the cue is heard
    route(0x08);           // a move adds its own voice
    EXPECT_EQ(audio.service()->playing_voice_count(), 2u);
}

TEST_F(FrontendCuesTest, CuesStaySilentUntilLoadedButBadCuesAreStillRefused)
{
    route(0x10);
    EXPECT_EQ(audio.service()->playing_voice_count(), 0u);
    EXPECT_EQ(test::error_text([&] { audio.play_frontend_cue(7, 0); }), "Unknown frontend audio cue");

    std::filesystem::remove(dir / "fe" / "sounds" / "bad.wav");
    EXPECT_EQ(test::error_text([&] { audio.load_frontend_cues(store); }),
              "Asset not found: fe/sounds/bad.wav");
}

TEST_F(FrontendCuesTest, ACodeAnnouncementCutsThePreviousOne)
{
    audio.load_frontend_cues(store);
    EXPECT_TRUE(audio.play_frontend_cue(audio::cue_code_announcement, 0));
    EXPECT_FALSE(audio.play_frontend_cue(audio::cue_move, 0));
    EXPECT_TRUE(audio.play_frontend_cue(audio::cue_code_announcement, 1));
    EXPECT_EQ(audio.service()->playing_voice_count(), 2u);
    // A race load releases every voice: the one remembered is no longer the announcement's.
    audio.forget_announcement();
    EXPECT_TRUE(audio.play_frontend_cue(audio::cue_code_announcement, 2));
    EXPECT_EQ(audio.service()->playing_voice_count(), 3u);
}

} // namespace
} // namespace varn
