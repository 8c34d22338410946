/*
 * Runs all the race's sound channels together over one shared voice pool, checking the number of
 * voices after each moment of a race. Engine, driving, impact, scrape and light channels must be
 * started or enabled first, whereas rival voices appear from update alone. Each step updates the
 * channels and then mixes 40 ms, so one-shot sounds end by themselves between checks. Later the
 * pool is filled on purpose, and at the end every voice must be given back.
 */
#include "audio/driving_audio.hpp"
#include "audio/engine_audio.hpp"
#include "audio/impact_audio.hpp"
#include "audio/race_cues.hpp"
#include "audio/rival_engine_audio.hpp"
#include "audio/scrape_audio.hpp"
#include "tests/audio/bank_fixture.hpp"
#include "tests/support/q16_values.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace varn::audio {
namespace {

using simulation::ContactKind;
using test::one;
constexpr std::size_t step_frames = 1764; // 40 ms at 44100 Hz

// Every channel of one local player's race over one pool, stepped as a race runs it.
class RaceSoundsTest : public test::BankTest {
  protected:
    void step(int count)
    {
        for (int i = 0; i < count; ++i) {
            rpm = std::min(rpm + 100, 8500);
            // The engine goes before driving, which reads the shift countdown this update leaves
            // behind. Both draw from the same generator, so their order also fixes the random
            // sequence.
            engine.update(EngineAudioInput{rpm, 3, 100, 120}, random);
            DrivingAudioInput input;
            input.speed = 120;
            input.shift_counter = engine.shift_countdown();
            input.listener = ear;
            input.random = &random;
            driving.update(input);
            rivals.update(rival_cars, ear, key.camera);
            finish.update();
            service.mix_offline(step_frames);
        }
    }

    // The channels below take key in their initialisers, so it has to be declared before them.
    SoundBankKey const key{2, 1, RaceCameraView::cockpit};
    Listener const ear{0, 0, 0, 3072, true};
    EngineAudio engine{service, store, key};
    DrivingAudio driving{service, store, key};
    RivalEngineAudio rivals{service, store, key.weather};
    ImpactAudio impacts{service, store, key};
    ScrapeAudio scrapes{service, store, key};
    StartLightAudio lights{service, store, key};
    FinishLoopAudio finish{service, store, key};
    ThunderAudio thunder{service, store, key};
    std::vector<RivalEngineSource> rival_cars{
        {1, 4, 5 * one, 0, 8 * one, 6000}, {2, 9, -6 * one, 0, 4 * one, 5000}, {3, 0, 0, 0, 60 * one, 7000}};
    std::int32_t rpm = 2000;
};

TEST_F(RaceSoundsTest, ARaceRunOfflinePlaysEverySoundAtItsMoment)
{
    engine.start();
    driving.start(true);
    lights.enable();
    impacts.enable();
    scrapes.enable();
    EXPECT_EQ(service.playing_voice_count(), 5u); // engine layers, WHINE and wind

    for (bool const go : {false, false, false, true}) {
        lights.play(go);
        // 25 steps are one second, long enough for each beep to end before the next light.
        step(25);
    }
    EXPECT_EQ(lights.plays(), 4u);
    EXPECT_EQ(lights.last_sample(), 70u);
    EXPECT_TRUE(engine.playing());
    // The third rival is 60 units away, beyond the roughly 40 units at which sounds fade to
    // nothing. The other two add to the 5 voices above, making 7.
    EXPECT_EQ(rivals.voices(), 2u); // the far rival is not heard
    EXPECT_GT(driving.whirr().volume, 0u);
    EXPECT_EQ(service.playing_voice_count(), 7u);

    impacts.on_impact(ImpactEvent{2 * one, 0, 0, ContactKind::side_part_hit, 0x10000, true}, ear, &random);
    EXPECT_EQ(impacts.plays(), 1u);
    EXPECT_EQ(service.playing_voice_count(), 8u);
    step(5); // the knock plays out
    EXPECT_EQ(service.playing_voice_count(), 7u);

    scrapes.on_car_scrape(0, 1, ContactKind::scrape_start, 0, 0, 0, 0x8000, ear, random);
    step(10);
    EXPECT_EQ(service.playing_voice_count(), 8u);
    scrapes.on_car_scrape(0, 1, ContactKind::scrape_continue, one, 0, 0, 0x8000, ear, random);
    // The cars are named in the other order here, and end_pair follows for the same pair; together
    // they must release exactly one voice.
    scrapes.on_car_scrape(1, 0, ContactKind::scrape_end, one, 0, 0, 0x8000, ear, random);
    scrapes.end_pair(0, 1);
    EXPECT_EQ(service.playing_voice_count(), 7u);

    // The pool is 12 voices: thunder claps fill it, and a full pool is no failure.
    for (int clap = 0; clap < 8; ++clap) {
        thunder.on_lightning(0x10000, random);
    }
    // 7 voices are in use, so only 5 of the 8 claps find a place, and plays counts just those. The
    // impact that follows finds none and is not counted either.
    EXPECT_EQ(thunder.plays(), 5u);
    EXPECT_EQ(service.playing_voice_count(), 12u);
    impacts.on_impact(ImpactEvent{0, 0, 0, ContactKind::side_part_hit, 0x10000, true}, ear, &random);
    EXPECT_EQ(impacts.plays(), 1u);
    // Frees the five clap voices, leaving room for the finish loop.
    thunder.stop();

    finish.start();
    finish.fade_out();
    // The loop loses 4 of its 127 per step: 3 is left after 31 steps, and the 32nd silences it.
    step(31);
    EXPECT_TRUE(finish.playing());
    step(1);
    EXPECT_FALSE(finish.playing());

    engine.stop();
    driving.stop();
    rivals.stop();
    impacts.stop();
    scrapes.stop();
    lights.stop();
    EXPECT_EQ(service.playing_voice_count(), 0u);
}

} // namespace
} // namespace varn::audio
