/*
 * Checks how rival cars' engines are turned into at most two voices, chosen by loudness at the
 * listener. Each update takes the full list of sources, picks the audible ones, and starts, keeps
 * or stops voices to match, so a rival missing from the next list falls silent. Kept voices are
 * recognised by serial number as well as by voice number, because the service hands out freed
 * numbers again. Peaks and frequency are measured from the mixed output.
 */
#include "audio/rival_engine_audio.hpp"
#include "tests/audio/bank_fixture.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/q16_values.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace varn::audio {
namespace {

using varn::test::error_text;

using test::one;

class RivalEngineTest : public test::BankTest {
  protected:
    RivalEngineAudio rivals{service, store, 2};
    Listener const ear{0, 0, 0, 3072, true}; // facing +z, +x on the right
};

TEST_F(RivalEngineTest, RivalsLeftAndRightPanAccordingly)
{
    std::vector<RivalEngineSource> right{{3, 1, 10 * one, 0, 0, 5000}};
    rivals.update(right, ear, RaceCameraView::cockpit);
    EXPECT_EQ(rivals.voices(), 1u);
    auto const [left_level, right_level] = peaks(4410);
    EXPECT_GT(right_level, 3 * left_level);

    // The same actor 3 crosses to the other side; its pan follows and the voice count stays 1.
    std::vector<RivalEngineSource> left{{3, 1, -10 * one, 0, 0, 5000}};
    rivals.update(left, ear, RaceCameraView::cockpit);
    auto const [l, r] = peaks(4410);
    EXPECT_GT(l, 3 * r);
    EXPECT_EQ(service.playing_voice_count(), 1u);
}

TEST_F(RivalEngineTest, OnlyTheTwoLoudestSoundAndKeepTheirVoices)
{
    std::vector<RivalEngineSource> sources{
        {0, 0, 30 * one, 0, 0, 4000},
        {1, 8, 0, 0, 0, 4000}, // car 8 sounds like car 4
        {2, 2, 20 * one, 0, 0, 4000},
    };
    // Actor 1 stands at the listener and actor 2 at 20 units, so actor 0 at 30 units is left out.
    rivals.update(sources, ear, RaceCameraView::follow);
    EXPECT_EQ(rivals.voices(), 2u);
    EXPECT_EQ(rivals.peak_volume(), 31u); // 79 * 0.4 at the listener
    EXPECT_EQ(service.playing_voice_count(), 2u);
    std::uint64_t const kept_serial = service.voice_serial(1);

    // At 5 units actor 0 is louder than actor 2 and takes its place, while the total stays at two.
    sources[0].x = 5 * one; // actor 0 moves past actor 2
    rivals.update(sources, ear, RaceCameraView::follow);
    EXPECT_EQ(service.playing_voice_count(), 2u);
    EXPECT_EQ(service.voice_serial(1), kept_serial); // actor 1 kept its voice

    // Another channel takes actor 1's voice: the rival starts a new one and leaves that alone.
    service.stop_voice(1);
    // The freed number 1 is given out again, so the rivals' stored number now points at a foreign
    // voice. Only the serial tells them apart; without that check, update would alter this sound
    // and stop would end it.
    VoiceId const other = service.start_original_sample(256 + 17, 0, 10, 64);
    ASSERT_EQ(other, 1u);
    rivals.update(sources, ear, RaceCameraView::follow);
    // Two rival voices plus the foreign one.
    EXPECT_EQ(service.playing_voice_count(), 3u);
    rivals.stop();
    EXPECT_TRUE(service.voice_playing(other));
    EXPECT_EQ(service.playing_voice_count(), 1u);

    // Ties keep the earlier source; no audible rival silences all.
    std::vector<RivalEngineSource> const ties{
        {4, 0, 10 * one, 0, 0, 4000}, {5, 0, -10 * one, 0, 0, 4000}, {6, 0, 0, 0, 10 * one, 4000}};
    rivals.update(ties, ear, RaceCameraView::camera0);
    EXPECT_EQ(rivals.voices(), 2u);
    // 50 units is out of hearing, so both rival voices end and only the foreign one remains.
    std::vector<RivalEngineSource> const far{{4, 0, 50 * one, 0, 0, 4000}};
    rivals.update(far, ear, RaceCameraView::camera0);
    EXPECT_EQ(rivals.voices(), 0u);
    EXPECT_EQ(service.playing_voice_count(), 1u);

    std::vector<RivalEngineSource> const bad{{16, 0, 0, 0, 0, 4000}};
    EXPECT_THROW(rivals.update(bad, ear, RaceCameraView::camera0), std::out_of_range);
    EXPECT_EQ(error_text([&] { rivals.update(far, ear, static_cast<RaceCameraView>(6)); }),
              "Engine requires original car0..9, resolved weather and camera0..5");
}

TEST_F(RivalEngineTest, RevolutionsAreClampedToTheLayerRange)
{
    // The tone heard is the playback rate divided by 100: 11025 Hz gives 110.25 and 31183 Hz gives
    // 311.83, each within 2 Hz. The source sits at the listener, so distance does not weaken the
    // measurement.
    for (auto const& [rpm, hz] : {std::pair{1500, 11025.0}, std::pair{9000, 31183.0}}) {
        std::vector<RivalEngineSource> const single{{0, 3, 0, 0, 0, rpm}};
        rivals.update(single, ear, RaceCameraView::follow);
        EXPECT_NEAR(heard_frequency(), hz / 100.0, 2.0) << rpm;
    }
}

} // namespace
} // namespace varn::audio
