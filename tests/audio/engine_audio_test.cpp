/*
 * Tests how car state becomes engine sound. engine_audio_input turns raw engine speed, throttle
 * and gear into an EngineAudioInput, engine_audio_input_for_state adjusts it to the session state,
 * and EngineAudio::update turns it into pitch and volume for three layers and a whine. Bank
 * members depend on car, weather and camera, and a camera change of class swaps banks. EngineAudio
 * smooths throttle and counts down after gear changes, so several tests run a number of steps
 * before they check a steady value. The expected pitches come from the pitch helper below.
 */
#include "audio/engine_audio.hpp"
#include "audio/sound_bank.hpp"
#include "tests/audio/bank_fixture.hpp"
#include "tests/support/error_text.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace varn::audio {
namespace {

using test::BankTest;
using varn::test::error_text;

// Pitch at point i of a curve with the given number of points: 11025 Hz raised by offset octaves
// plus an even share of span. The last point has index points - 1, so pitch(0.41, 0.88, 80, 81) is
// 11025 * 2^1.29, or 26959 after floor.
std::uint32_t pitch(double offset, double span, int i, int points)
{
    return static_cast<std::uint32_t>(std::floor(11025.0 * std::pow(2.0, offset + span * i / (points - 1))));
}

TEST(EngineInput, ControlsAndRaceStatesShapeTheInput)
{
    struct Case {
        std::int32_t engine_speed, throttle, gear;
        EngineAudioInput expected;
    };
    // The expected fields are rpm, gear, throttle percent and speed. Engine speed 0 maps to 2000
    // rpm, 623902 to 8499 and half of that to 5249. Throttle becomes a switch: 1 and 0x10000 both
    // give 100, while 0 and -5 give 0. Speed stays 0 until the state step fills it in.
    for (Case const c :
         {Case{0, 0, 0, {2000, 0, 0, 0}}, Case{623902, 1, 4, {8499, 4, 100, 0}},
          Case{311951, 0x10000, 2, {5249, 2, 100, 0}}, Case{311951, -5, -1, {5249, -1, 0, 0}}}) {
        EXPECT_EQ(engine_audio_input(c.engine_speed, 6884, c.throttle, c.gear), c.expected) << c.engine_speed;
    }
    // Products past 32 bits wrap as the game's did, without undefined behaviour.
    std::int32_t const wrapped = engine_audio_input(0x7fffffff, 0x7fffffff, 0x7fffffff, 1).rpm;
    EXPECT_TRUE(wrapped >= 2000 && wrapped <= 8500);
    EngineAudioInput const controls{8500, 3, 100, 0};
    EXPECT_EQ(engine_audio_input_for_state(controls, 120, race::SessionState::rolling_wait),
              (EngineAudioInput{8500, 3, 100, 120}));
    EXPECT_EQ(engine_audio_input_for_state(controls, 120, race::SessionState::race_finished),
              (EngineAudioInput{8500, 3, 100, 120}));
    // Waiting on the grid reshapes the input: 8500 rpm becomes 6800, four fifths of it, gear 3
    // becomes 1, and the speed is replaced rather than passed through.
    EXPECT_EQ(engine_audio_input_for_state(controls, 120, race::SessionState::grid_wait),
              (EngineAudioInput{6800, 1, 100, 168}));
    // Low revs end at the 2000 floor; four fifths of 2100 would be 1680.
    EXPECT_EQ(engine_audio_input_for_state(EngineAudioInput{2100, 3, 0, 0}, 5, race::SessionState::grid_wait),
              (EngineAudioInput{2000, 1, 0, 120}));
    // The finish view ignores the controls and yields an idling engine at speed 0.
    EXPECT_EQ(engine_audio_input_for_state(controls, 120, race::SessionState::qualifying_finish_view),
              (EngineAudioInput{2000, 0, 0, 0}));
}

TEST(EngineKey, MembersFollowCarAndCameraClass)
{
    EXPECT_EQ(engine_layer_members({0, 1, RaceCameraView::camera0}), (std::array<std::uint32_t, 3>{1, 2, 5}));
    EXPECT_EQ(engine_layer_members({3, 2, RaceCameraView::follow}),
              (std::array<std::uint32_t, 3>{13, 14, 23}));
    // These three cars share a third member, 4 in the cockpit and 16 in far_chase, where car 0 has
    // 5.
    for (std::uint32_t const car : {4u, 8u, 9u}) {
        EXPECT_EQ(engine_layer_members({car, 1, RaceCameraView::cockpit})[2], 4u);
        EXPECT_EQ(engine_layer_members({car, 1, RaceCameraView::far_chase})[2], 16u);
    }
    std::string const refused = "Engine requires original car0..9, resolved weather and camera0..5";
    // Each key is one step outside a limit: car 10, weather 0 and 6, camera 6.
    for (SoundBankKey const key :
         {SoundBankKey{10, 1, RaceCameraView::camera0}, SoundBankKey{0, 0, RaceCameraView::camera0},
          SoundBankKey{0, 6, RaceCameraView::camera0}, SoundBankKey{0, 1, static_cast<RaceCameraView>(6)}}) {
        EXPECT_EQ(error_text([&] { engine_layer_members(key); }), refused);
    }
    // Weathers 3 and 5 are wet while 4 is dry, so a simple threshold on the weather number would
    // pick the wrong bank.
    EXPECT_STREQ(sound_bank_path(3), "data/soundwet.bfp");
    EXPECT_STREQ(sound_bank_path(5), "data/soundwet.bfp");
    EXPECT_STREQ(sound_bank_path(4), "data/sounddry.bfp");
}

class EngineAudioTest : public BankTest {
  protected:
    // The engine is built after the BankTest base, so service and store already exist when it
    // loads its banks.
    EngineAudio engine{service, store, SoundBankKey{0, 1, RaceCameraView::camera0}};
};

TEST_F(EngineAudioTest, RevvingFromIdleToTheLimiterFollowsTheLayerCurves)
{
    engine.start();
    // Three layers plus the whine, each with its own voice from the start, even while silent.
    EXPECT_EQ(service.playing_voice_count(), 4u);
    struct Case {
        std::int32_t rpm;
        VoiceOutput low, high;
    };
    // 89 * 0.35 truncates to 31.
    std::uint32_t const full = (89 * 0x5999) >> 16;
    // Points are 50 rpm apart. The low layer has 77 of them from 2000 to 5800, the high one 81
    // from 4500 to 8500, so 3900 rpm is low point (3900 - 2000) / 50 = 38 and 5800 is high point
    // 26. In the overlap the high layer begins at volume 0 and the low one ends at 0. Outside its
    // range a layer reports an empty output.
    for (Case const c :
         {Case{2000, {pitch(0.55, 0.92, 0, 77), full}, {}}, Case{3900, {pitch(0.55, 0.92, 38, 77), full}, {}},
          Case{4500, {pitch(0.55, 0.92, 50, 77), full}, {pitch(0.41, 0.88, 0, 81), 0}},
          Case{5800, {pitch(0.55, 0.92, 76, 77), 0}, {pitch(0.41, 0.88, 26, 81), full}},
          Case{8500, {}, {pitch(0.41, 0.88, 80, 81), full}}}) {
        engine.update(EngineAudioInput{c.rpm, 0, 0, 0}, random);
        EXPECT_EQ(engine.layers()[0], c.low) << c.rpm;
        EXPECT_EQ(engine.layers()[1], c.high) << c.rpm;
        EXPECT_EQ(engine.layers()[2].volume, 0u) << c.rpm; // no throttle, no per-car layer
        EXPECT_EQ(engine.layers()[2].hz, pitch(0.0, 1.5, (c.rpm - 2000) / 50, 131)) << c.rpm;
        // At either end a single layer sounds, so the mix has one clear frequency to measure, such
        // as 16141 / 100 = 161.4 Hz at 2000 rpm.
        if (c.rpm == 2000 || c.rpm == 8500) {
            // The 441 Hz sine of the bank is heard at hz / 44100 of its rate.
            double const heard = (c.rpm == 2000 ? c.low.hz : c.high.hz) / 100.0;
            EXPECT_NEAR(heard_frequency(), heard, 2.0) << c.rpm;
        }
    }
    EXPECT_EQ(pitch(0.55, 0.92, 0, 77), 16141u);
    EXPECT_EQ(pitch(0.41, 0.88, 80, 81), 26959u);
}

TEST_F(EngineAudioTest, TheFirstStepIsAnUpshiftThatDucksTheCarLayerAfterwards)
{
    engine.start();
    // Stepping a copy once predicts the stream after exactly one draw.
    SourceRandom expected = random;
    expected.next();
    engine.update(EngineAudioInput{3000, 1, 100, 50}, random);
    EXPECT_EQ(random.state, expected.state);
    EXPECT_EQ(engine.shift_countdown(), 2u);
    // Throttle smoothing rises by 20 a step: 20 here, and the first step is not ducked yet.
    std::uint32_t const curve = 94;
    // With the throttle at 20 percent, 94 * 20 / 100 is 18, and the 0.35 gain leaves 6.
    EXPECT_EQ(engine.layers()[2].volume, ((curve * 20 / 100) * 0x5999) >> 16);
    // Six more steps let the smoothed throttle reach 100, which takes five steps in total, and let
    // the countdown run out.
    for (int step = 0; step < 6; ++step) {
        engine.update(EngineAudioInput{3000, 1, 100, 50}, random);
    }
    EXPECT_EQ(engine.shift_countdown(), 0u);
    EXPECT_EQ(random.state, expected.state); // no further gear change, no further draw
    std::uint32_t const full = (curve * 0x5999) >> 16;
    EXPECT_EQ(engine.layers()[2].volume, full);

    expected.next();
    engine.update(EngineAudioInput{3000, 2, 100, 50}, random); // upshift: one draw
    EXPECT_EQ(random.state, expected.state);
    // The duck comes one step after the shift: volume stays at 32 here, falls to 12 on the next
    // step, then returns.
    EXPECT_EQ(engine.layers()[2].volume, full);
    engine.update(EngineAudioInput{3000, 2, 100, 50}, random);
    EXPECT_EQ(engine.layers()[2].volume, full - 20); // ducked for one step
    engine.update(EngineAudioInput{3000, 2, 100, 50}, random);
    EXPECT_EQ(engine.layers()[2].volume, full);
    // A downshift sets the countdown but draws nothing.
    engine.update(EngineAudioInput{3000, 1, 100, 50}, random);
    EXPECT_EQ(engine.shift_countdown(), 2u);
    EXPECT_EQ(random.state, expected.state);
}

TEST_F(EngineAudioTest, WhineNeedsFullThrottleAGearAndSpeedBelowItsRange)
{
    engine.start();
    // Twelve steps are enough for the boost to build up fully before the whine is measured.
    for (int step = 0; step < 12; ++step) {
        engine.update(EngineAudioInput{5000, 5, 100, 100}, random);
    }
    // Gear 5 has no dip; the boost reached 100.
    std::uint32_t const w100 = 52; // the WHINE volume curve at speed 100
    // The curve has 194 points and speed 100 is point 100. Volume is 52 * 0.35, truncated to 18.
    EXPECT_EQ(engine.whine(), (VoiceOutput{pitch(0.0, 1.2, 100, 194), (w100 * 0x5999) >> 16}));
    EXPECT_TRUE(engine.whine_active());
    // One percent below full throttle already silences the whine.
    engine.update(EngineAudioInput{5000, 5, 99, 100}, random);
    EXPECT_EQ(engine.whine().volume, 0u);
    // Speed 193 would be the last point of the curve, yet the whine is already off there.
    engine.update(EngineAudioInput{5000, 5, 100, 193}, random);
    EXPECT_EQ(engine.whine(), VoiceOutput{});
    engine.update(EngineAudioInput{5000, 0, 100, 100}, random);
    EXPECT_EQ(engine.whine(), VoiceOutput{});

    EXPECT_EQ(error_text([&] {
                  engine.update(EngineAudioInput{5000, 5, 101, 100}, random);
              }),
              "Engine throttle percent must be within0..100");
    EXPECT_EQ(error_text([&] {
                  engine.update(EngineAudioInput{5000, 5, 100, 261}, random);
              }),
              "Engine audio requires original clamped speed0..260");
}

TEST_F(EngineAudioTest, CameraClassSwitchesSwapTheBanksAndRestartTheVoices)
{
    engine.start();
    // The serial tells a restarted voice from one that kept running, which the id alone cannot
    // show because voice 1 is used again.
    std::uint64_t const serial = service.voice_serial(1);
    // The rear view belongs to the same camera class as camera0, so the view changes but no bank
    // is swapped and no voice restarts.
    EXPECT_FALSE(engine.set_camera(RaceCameraView::rear));
    EXPECT_EQ(service.voice_serial(1), serial);
    EXPECT_EQ(engine.camera(), RaceCameraView::rear);
    EXPECT_TRUE(engine.set_camera(RaceCameraView::follow));
    EXPECT_EQ(service.playing_voice_count(), 4u);
    EXPECT_NE(service.voice_serial(1), serial);
    engine.update(EngineAudioInput{2000, 0, 0, 0}, random);
    EXPECT_EQ(engine.layers()[0].volume, (89u * 0x5999) >> 16);
    EXPECT_EQ(error_text([&] { engine.set_camera(static_cast<RaceCameraView>(6)); }),
              "Engine requires original car0..9, resolved weather and camera0..5");
    engine.stop();
    EXPECT_FALSE(engine.playing());
    EXPECT_EQ(service.playing_voice_count(), 0u);

    // This engine gets one bank and nullopt for the other camera class, so moving to an exterior
    // view has nothing to switch to and must throw a logic_error.
    EngineAudio lone(service, SoundBankKey{0, 1, RaceCameraView::camera0},
                     EngineBank::load(service, store, SoundBankKey{0, 1, RaceCameraView::camera0}),
                     std::nullopt);
    EXPECT_EQ(error_text<std::logic_error>([&] { lone.set_camera(RaceCameraView::far_chase); }),
              "Camera audio bank was not loaded");
}

TEST_F(BankTest, CarsEightAndNineHaveNoWhineAndTheWetBankItsOwnRate)
{
    EngineAudio engine(service, store, SoundBankKey{8, 3, RaceCameraView::cockpit});
    engine.start();
    // Three layers and no whine voice.
    EXPECT_EQ(service.playing_voice_count(), 3u);
    engine.update(EngineAudioInput{3000, 2, 100, 50}, random);
    // A gear change on this car starts no countdown and takes no draw, so the stream keeps the
    // fixture's seed 12345.
    EXPECT_EQ(engine.shift_countdown(), 0u);
    EXPECT_EQ(random.state, 12345u);
    EXPECT_FALSE(engine.whine_active());
    EXPECT_TRUE(engine.playing());
    EngineBank const bank = EngineBank::load(service, store, SoundBankKey{9, 5, RaceCameraView::camera0});
    EXPECT_EQ(bank.layers[2].sample, 260u);
    // The rate comes from the loaded bank: 22050 here, where the dry-weather curves above build on
    // 11025.
    EXPECT_EQ(bank.layers[2].frequency, 22050u);
    // Sample 0 marks a bank without a whine.
    EXPECT_EQ(bank.whine.sample, 0u);

    EngineBank broken = bank;
    // A frequency of 0 in any one layer must be refused at construction, before a voice could use
    // it.
    broken.layers[1].frequency = 0;
    EXPECT_EQ(error_text([&] {
                  EngineAudio(service, SoundBankKey{9, 5, RaceCameraView::camera0}, broken, std::nullopt);
              }),
              "Invalid engine layer metadata");
}

} // namespace
} // namespace varn::audio
