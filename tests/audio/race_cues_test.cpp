/*
 * Checks the short race cues: start lights, finish loop, horn, pit lane cue and thunder, each
 * built on the fixture's service and sample store. The common question is how a cue treats its
 * voices: lights and pit cue replace their last one, the horn ignores a repeated press, and
 * thunder claps overlap. Play counts and the service's voice count are read together, since a
 * replaced voice raises the first but not the second.
 */
#include "audio/original_scales.hpp"
#include "audio/race_cues.hpp"
#include "tests/audio/bank_fixture.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>

namespace varn::audio {
namespace {

using test::BankTest;
using varn::test::error_text;

TEST_F(BankTest, StartLightsBeepTheCountdownAndTheLatestReplacesTheLast)
{
    StartLightAudio lights(service, store, SoundBankKey{0, 1, RaceCameraView::cockpit});
    lights.play(false);
    EXPECT_EQ(lights.plays(), 0u); // not enabled yet
    lights.enable();
    // Each beep is requested while the previous one still sounds, as nothing is mixed in between;
    // the voice count stays at 1 only because the old voice is replaced.
    for (int light = 0; light < 3; ++light) {
        lights.play(false);
        EXPECT_EQ(service.playing_voice_count(), 1u);
    }
    EXPECT_EQ(lights.last_sample(), 69u);
    lights.play(true);
    EXPECT_EQ(lights.last_sample(), 70u);
    EXPECT_EQ(lights.plays(), 4u);
    EXPECT_EQ(service.playing_voice_count(), 1u);
    service.mix_offline(4400 + 64); // the beep plays once
    EXPECT_EQ(service.playing_voice_count(), 0u);
    lights.stop();
    // After stop the lights ignore play again, as they did before enable.
    lights.play(true);
    EXPECT_EQ(lights.plays(), 4u);
}

TEST_F(BankTest, FinishLoopFadesOutAndPausesWithTheRace)
{
    FinishLoopAudio finish(service, store, SoundBankKey{0, 1, RaceCameraView::cockpit});
    finish.start();
    EXPECT_TRUE(finish.playing());
    EXPECT_EQ(finish.volume(), 127u);
    finish.update();
    EXPECT_EQ(finish.volume(), 127u); // not fading yet
    finish.fade_out();
    finish.update();
    EXPECT_EQ(finish.volume(), 123u);
    finish.set_audible(false);
    EXPECT_FALSE(finish.playing());
    finish.update();
    EXPECT_EQ(finish.volume(), 123u); // the fade pauses too
    finish.set_audible(true);
    EXPECT_TRUE(finish.playing());
    // Starting a loop that already plays must not reset the fade to 127.
    finish.start();
    EXPECT_EQ(finish.volume(), 123u);
    // One update has already faded the loop. Each takes 4 off, so 31 leave 127 - 124 = 3 and the
    // 32nd reaches 0 and ends the voice. The bound of 40 keeps a loop that never ends from hanging
    // the test.
    int updates = 1;
    while (finish.playing()) {
        finish.update();
        ++updates;
        ASSERT_LT(updates, 40);
    }
    EXPECT_EQ(updates, 32);
    EXPECT_EQ(finish.volume(), 0u);
    EXPECT_EQ(finish.plays(), 2u);
    EXPECT_EQ(error_text([&] {
                  FinishLoopAudio(service, FinishLoopSample{1107, 128});
              }),
              "Finish-loop volume is outside the original 0..127 range");
}

TEST_F(BankTest, HornPitCueAndThunder)
{
    HornAudio horn(service, store, SoundBankKey{0, 1, RaceCameraView::follow});
    horn.set_held(true);
    horn.set_held(true);
    EXPECT_EQ(horn.plays(), 1u);
    // The volume 39 of 127 is rescaled to 0..100 in integers: 3900 / 127 gives 30.
    EXPECT_NEAR(peaks(4400).first, 0.5f * original_volume_gain(39 * 100 / 127), 0.02f);
    horn.set_held(false);
    EXPECT_FALSE(horn.playing());
    HornAudio silent_horn(service, SoundBankKey{8, 1, RaceCameraView::follow}, 1095);
    silent_horn.set_held(true);
    EXPECT_EQ(silent_horn.plays(), 0u);
    EXPECT_EQ(service.playing_voice_count(), 0u);
    EXPECT_EQ(error_text([&] { horn.set_camera(static_cast<RaceCameraView>(6)); }),
              "Engine requires original car0..9, resolved weather and camera0..5");

    PitLaneCue pit(service, store, SoundBankKey{0, 1, RaceCameraView::follow});
    pit.play();
    pit.play();
    EXPECT_EQ(pit.plays(), 2u);
    EXPECT_EQ(service.playing_voice_count(), 1u);
    pit.stop();

    ThunderAudio thunder(service, store, SoundBankKey{0, 3, RaceCameraView::cockpit});
    // One step below the threshold of 3932 there is no clap and no random draw, so the generator's
    // sequence is not disturbed.
    thunder.on_lightning(3931, random);
    EXPECT_EQ(random.state, 12345u);
    EXPECT_EQ(thunder.plays(), 0u);
    // The copy must be taken before the call: it repeats the single draw thunder makes, whose low
    // bit picks sample 76 or 77.
    SourceRandom expected = random;
    std::uint32_t const b = expected.next() & 1u;
    thunder.on_lightning(3932, random);
    EXPECT_EQ(random.state, expected.state);
    EXPECT_EQ(thunder.last_sample(), 76 + b);
    thunder.on_lightning(0x10000, random);
    EXPECT_EQ(service.playing_voice_count(), 2u); // claps overlap
    thunder.stop();
    EXPECT_EQ(service.playing_voice_count(), 0u);
    EXPECT_EQ(error_text([&] { thunder.on_lightning(0x10001, random); }),
              "Thunder strength requires the original Q16 range");
}

} // namespace
} // namespace varn::audio
