/*
 * Drives DrivingAudio one step at a time and checks the wind, rumble, rolling, skid and tail
 * sounds that come out. Each update takes a DrivingAudioInput with speed, wheel contacts,
 * materials and skid events, and the object carries state such as the current surface and the
 * skidding wheels over to the next step. That makes the order of updates part of each test.
 * Volumes are worked out in Q16 integer arithmetic, where 0x10000 is 1.0 and fractions are cut
 * off. Skid starts draw from a random stream shared with the caller, so the tests also compare its
 * state.
 */
#include "audio/driving_audio.hpp"
#include "tests/audio/bank_fixture.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>

namespace varn::audio {
namespace {

using varn::test::error_text;

// A step with every wheel at the listener, on `material`, in contact at `strength`.
DrivingAudioInput wheels_on(std::uint8_t material, std::uint32_t strength, bool contact = true)
{
    // Speed, shift counter, skid events and the random pointer keep their defaults. A test that
    // sends skid events has to set the pointer itself.
    DrivingAudioInput input;
    for (DrivingWheel& wheel : input.wheels) {
        wheel.material = material;
        wheel.strength = strength;
        wheel.contact = contact ? 1 : 0;
    }
    return input;
}

class DrivingAudioTest : public test::BankTest {
  protected:
    DrivingAudio make(std::uint32_t weather, RaceCameraView camera)
    {
        return DrivingAudio(service, store, SoundBankKey{0, weather, camera});
    }
};

TEST_F(DrivingAudioTest, WindFollowsSpeedInDryWeatherOnly)
{
    DrivingAudio driving = make(1, RaceCameraView::cockpit);
    driving.start(true);
    // A second start must not add a second wind voice.
    driving.start(true);
    EXPECT_EQ(service.playing_voice_count(), 1u);
    DrivingAudioInput input;
    input.speed = 79;
    driving.update(input);
    EXPECT_EQ(driving.whirr(), VoiceOutput{});
    input.speed = 258;
    driving.update(input);
    // Speed 258 lands on step 89 of 90 of the pitch curve, 0.8 + 89/90 octaves above 11025 Hz, or
    // about 38.1 kHz.
    std::uint32_t const hz89 =
        static_cast<std::uint32_t>(std::floor(11025.0 * std::pow(2.0, 0.8 + 89.0 / 90.0)));
    // 0x5999 is about 0.35 in Q16, so the curve value 98 gives volume 34.
    EXPECT_EQ(driving.whirr(), (VoiceOutput{hz89, (98u * 0x5999) >> 16}));
    input.shift_counter = 2;
    driving.update(input);
    // Shift counter 2 selects the lower gain 0x47AD, about 0.28, and the same curve value 98 drops
    // to 27.
    EXPECT_EQ(driving.whirr().volume, (98u * 0x47AD) >> 16);
    input.speed = 300;
    driving.update(input);
    EXPECT_EQ(driving.whirr().volume, 0u); // the last point of the curve
    input.shift_counter = 3;
    EXPECT_EQ(error_text([&] { driving.update(input); }),
              "Driving audio requires the current engine shift counter0..2");

    driving.stop();
    EXPECT_EQ(service.playing_voice_count(), 0u);
    // Weather 3 is wet, so start(true) opens no wind voice even though the same call did in
    // weather 1.
    DrivingAudio wet = make(3, RaceCameraView::cockpit);
    wet.set_camera(RaceCameraView::follow, true, false); // before the start: nothing
    wet.start(true);
    EXPECT_EQ(service.playing_voice_count(), 0u);
}

TEST_F(DrivingAudioTest, RumbleStartsWithTheFirstWheelAndStopsWithTheLast)
{
    DrivingAudio driving = make(1, RaceCameraView::cockpit);
    driving.start(false);
    // All wheels have full strength but no contact, so wheel 3 alone can start the rumble.
    DrivingAudioInput input = wheels_on(0, 0x10000, false);
    input.wheels[3].contact = 1;
    driving.update(input);
    EXPECT_EQ(driving.rumble_sample(), 56u); // strongest contact
    EXPECT_EQ(driving.rumble_volume(), 100u);
    EXPECT_EQ(service.playing_voice_count(), 1u);

    // A second wheel touching while the first rumbles is heard only from the next step.
    input.wheels[3].strength = 0x4000;
    input.wheels[1].contact = 1;
    input.wheels[1].strength = 0x8000;
    driving.update(input);
    // 58982 is 0.9 in Q16: 100 becomes 89 after truncation, and 89 * 0.25 * 2 gives 44. Wheel 3
    // supplies this value, since wheel 1 has just touched down.
    std::uint32_t const quarter = ((((100 * 58982) >> 16) * 0x4000 * 2) >> 16);
    EXPECT_EQ(driving.rumble_volume(), quarter);
    driving.update(input);
    EXPECT_EQ(driving.rumble_volume(), 89u); // wheel 1 has the last word: 89 * 0.5 * 2
    EXPECT_EQ(service.playing_voice_count(), 1u);

    driving.update(wheels_on(0, 0, false));
    EXPECT_EQ(driving.rumble_volume(), 0u);
    // Losing the last contact stops the voice itself; it is not just turned down to 0.
    EXPECT_EQ(service.playing_voice_count(), 0u);

    // A weak contact starts the weakest sample at volume 0.
    input = wheels_on(0, 1310, false);
    input.wheels[0].contact = 1;
    driving.update(input);
    EXPECT_EQ(driving.rumble_sample(), 63u);
    EXPECT_EQ(driving.rumble_volume(), 0u);
    // Volume 0 still occupies a voice here, unlike the case with no contact above.
    EXPECT_EQ(service.playing_voice_count(), 1u);

    input.wheels[2].material = 4;
    EXPECT_EQ(error_text([&] { driving.update(input); }), "Driving wheel requires original surface0..3");
    // 0x10001 is one step above 1.0, the highest strength accepted.
    input = wheels_on(0, 0x10001);
    EXPECT_EQ(error_text([&] { driving.update(input); }),
              "Driving wheel strength must be original clamped Q16");
}

TEST_F(DrivingAudioTest, SurfaceRisesWithTwoWheelsAndFallsWithAllFour)
{
    DrivingAudio driving = make(1, RaceCameraView::cockpit);
    driving.start(false);
    DrivingAudioInput input = wheels_on(0, 0x8000, false);
    driving.update(input);
    EXPECT_EQ(driving.rolling_volume(), 0u); // dry tarmac rolls silently
    input.wheels[3].material = 2;
    driving.update(input);
    // One wheel on the new material is not enough to change the surface.
    EXPECT_EQ(driving.surface(), 0u);
    input.wheels[1].material = 2;
    driving.update(input);
    EXPECT_EQ(driving.surface(), 2u);
    EXPECT_EQ(driving.rolling_sample(), 67u);
    EXPECT_EQ(driving.rolling_pan(), 96u); // right wheels only
    // 62259 is 0.95 in Q16, so the gain gives 94. Strength 0x8000 shifted right by 15 is a factor
    // of 1, which leaves 94, below the cap of 100.
    EXPECT_EQ(driving.rolling_volume(), std::min(100u, ((62259u * 100 >> 16) * 0x8000) >> 15));
    input.wheels[3].material = 0;
    driving.update(input);
    // One wheel back on tarmac does not lower the surface, which prevents switching back and forth
    // while the car straddles an edge.
    EXPECT_EQ(driving.surface(), 2u);
    input = wheels_on(0, 0x8000, false);
    driving.update(input);
    EXPECT_EQ(driving.surface(), 0u);
    EXPECT_EQ(service.playing_voice_count(), 1u); // the released surface noise fades as the tail
    EXPECT_GT(driving.tail_volume(), 0u);
}

TEST_F(DrivingAudioTest, WetTarmacHissesAtHalfVolume)
{
    DrivingAudio driving = make(5, RaceCameraView::follow);
    driving.start(true);
    driving.update(wheels_on(0, 0x8000, false));
    EXPECT_EQ(driving.rolling_sample(), 81u);
    // 42598 is 0.65 in Q16, giving 64. The shift by 16 instead of 15 halves that at strength
    // 0x8000, so the result is 32.
    EXPECT_EQ(driving.rolling_volume(), ((42598u * 100 >> 16) * 0x8000) >> 16);
    EXPECT_EQ(driving.rolling_pan(), 64u);
    // The single voice is the hiss; start(true) adds no wind in this weather.
    EXPECT_EQ(service.playing_voice_count(), 1u);
}

TEST_F(DrivingAudioTest, SkidsByEventAndSurfaceWithAFadingTail)
{
    DrivingAudio driving = make(1, RaceCameraView::follow);
    driving.start(false);
    DrivingAudioInput input = wheels_on(0, 0x8000, false);
    input.random = &random;
    input.skid_events[0] = skid_start;
    input.skid_strengths[0] = 0x10000;
    // A copy of the stream predicts the draw without disturbing the one that update uses.
    SourceRandom expected = random;
    std::uint32_t const r = expected.next();
    driving.update(input);
    EXPECT_EQ(random.state, expected.state);
    // On tarmac the draw picks one of six samples, 39 to 44.
    EXPECT_EQ(driving.skid_sample(), 39 + r % 6);
    // 29491 is 0.45 in Q16, which truncates to 44.
    EXPECT_EQ(driving.skid_volume(), (100u * 29491) >> 16);
    EXPECT_TRUE(driving.skid_playing());

    // A second wheel's start while one skids is ignored; a continue updates without a draw.
    input.skid_events = {skid_continue, skid_start, skid_none, skid_none};
    // The ignored start still takes its draw. Skipping it would shift every later user of the
    // shared stream.
    expected.next();
    driving.update(input);
    EXPECT_EQ(random.state, expected.state);
    EXPECT_EQ(service.playing_voice_count(), 1u);

    // The last skidding wheel's end on tarmac stops the skid at once.
    input.skid_events = {skid_end, skid_end, skid_none, skid_none};
    driving.update(input);
    EXPECT_FALSE(driving.skid_playing());
    EXPECT_EQ(service.playing_voice_count(), 0u);
    EXPECT_EQ(driving.tail_volume(), 0u);

    // On surface 3 the end fades out as the tail, 10 percent a step until it is 1 or less.
    DrivingAudioInput gravel = wheels_on(3, 0x8000, false);
    gravel.random = &random;
    // This step without skid events moves the surface to 3 first, because the skid's sample and
    // gain depend on the current surface.
    driving.update(gravel);
    ASSERT_EQ(driving.surface(), 3u);
    gravel.skid_events[2] = skid_start;
    gravel.skid_strengths[2] = 0x10000;
    driving.update(gravel);
    EXPECT_EQ(driving.skid_sample(), 49u);
    std::uint32_t volume = driving.skid_volume();
    // 45875 is 0.7 in Q16, which truncates to 69.
    EXPECT_EQ(volume, (100u * 45875) >> 16);
    gravel.skid_events[2] = skid_end;
    driving.update(gravel);
    // The step that delivers skid_end already counts as one fade step, so counting begins at 1.
    int steps = 1;
    while (driving.tail_volume() > 1) {
        gravel.skid_events[2] = skid_none;
        driving.update(gravel);
        ++steps;
        ASSERT_LT(steps, 40);
    }
    int expected_steps = 0;
    // The same truncating multiply by 0.9 runs here: 69, 62, 55, 49 and so on down to 1, in 23
    // steps.
    for (std::uint32_t v = volume; v > 1; v = (v * 58982) >> 16) {
        ++expected_steps;
    }
    EXPECT_EQ(steps, expected_steps);
    EXPECT_EQ(service.playing_voice_count(), 0u); // the rolling noise of surface 3 in camera 2 is off
}

TEST_F(DrivingAudioTest, SkidRulesOfEachSurface)
{
    DrivingAudio driving = make(1, RaceCameraView::follow);
    driving.start(false);
    DrivingAudioInput input = wheels_on(2, 0x8000, false);
    input.random = &random;
    driving.update(input); // surface 2
    // An inactive step keeps up the bookkeeping of skidding wheels and the random stream but
    // starts no voice.
    input.active = false;
    input.skid_events[1] = skid_start;
    input.skid_strengths[1] = 0x10000;
    std::uint32_t const before = random.state;
    driving.update(input);
    EXPECT_NE(random.state, before); // drawn although nothing plays
    EXPECT_FALSE(driving.skid_playing());

    input.random = nullptr;
    input.skid_events[1] = skid_continue;
    // The stream must be supplied even for a continue event, which draws nothing from it.
    EXPECT_EQ(error_text([&] { driving.update(input); }),
              "Driving skids require the shared original random stream");
    input.skid_events[1] = 5;
    // The stream is still null here, so this message shows that the event number is checked before
    // the stream.
    EXPECT_EQ(error_text([&] { driving.update(input); }),
              "Source skid dispatch requires wheel0..3, surface0..3 and event7..9");

    input.active = true;
    input.random = &random;
    input.skid_events = {skid_start, skid_none, skid_none, skid_none};
    driving.update(input);
    EXPECT_FALSE(driving.skid_playing()); // wheel 1 still skids: a further start is ignored
    // Both wheels must end before a new start counts as the first one and can play.
    input.skid_events = {skid_end, skid_end, skid_none, skid_none};
    driving.update(input);
    input.skid_events = {skid_start, skid_none, skid_none, skid_none};
    input.skid_strengths[0] = 0x10000;
    driving.update(input);
    EXPECT_TRUE(driving.skid_playing());
    std::uint32_t request = 2;
    // Request 1 stops the skid and is cleared to 0 as taken; request 2 is left untouched for
    // whoever else reads it.
    driving.consume_skid_reset(request);
    EXPECT_EQ(request, 2u);
    EXPECT_TRUE(driving.skid_playing());
    request = 1;
    driving.consume_skid_reset(request);
    EXPECT_EQ(request, 0u);
    EXPECT_FALSE(driving.skid_playing());
    EXPECT_EQ(driving.skid_volume(), 0u);
}

} // namespace
} // namespace varn::audio
