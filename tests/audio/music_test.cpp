/*
 * Drives CD music and numbered audio events through an offline service, where playback advances
 * only as mix_offline pulls frames. Two clocks are at work: the mixed frames move the track
 * towards its end, while the times passed to play_music and update_music decide when an ended
 * track may restart. A repeat test therefore plays the track out first and then calls update_music
 * with chosen times. The last test sends events that also shut the service down and start it
 * again.
 */
#include "audio/service.hpp"
#include "tests/support/clock_values.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_writer.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace varn::audio {
namespace {

using test::error_text;

using test::ms;

// An offline service with CD track 3 loaded: one second of constant level at 8000 Hz.
class MusicTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // 8000 samples at 8000 Hz make one second, and 16384 is half of full scale, so the track
        // plays at 0.5 with gain and volume at their maximum.
        std::vector<std::int16_t> const level(8000, 16384);
        test::write_bytes(dir / "track03.wav", test::wav_file(level, 1, 8000));
        service.load_music(3, dir / "track03.wav");
    }
    // Lets the started track play to its end.
    void play_out() { service.mix_offline(48000); }

    // Members are built in this order and destroyed in reverse: settings must exist before service
    // reads it, and dir outlives service.
    test::TempDir dir;
    Settings settings;
    Service service{settings, true};
};

TEST_F(MusicTest, LoadedTracksKnowTheirLengthAndBadTracksAreRefused)
{
    EXPECT_EQ(service.music_duration_ns(3), 1000 * ms);
    // Tracks 1 and 7 sit just outside the range. The file is absent too, yet the range error is
    // the one reported, so the number is checked before the file is opened.
    for (std::uint32_t const track : {1u, 7u}) {
        EXPECT_EQ(error_text([&] { service.load_music(track, dir / "absent.ogg"); }),
                  "Bundled CD audio track must be within 2..6");
    }
    EXPECT_TRUE(error_text([&] {
                    service.load_music(2, dir / "absent.ogg");
                }).starts_with("Open deferred music decoder: "));
    // The failed load above leaves track 2 unloaded.
    EXPECT_EQ(error_text([&] { service.music_duration_ns(2); }), "CD music is not loaded: 2");
    EXPECT_EQ(error_text([&] { service.play_music(4, 0, 1.0f); }), "CD music is not loaded: 4");
    EXPECT_EQ(error_text([&] { service.play_music(3, 0, 1.5f); }),
              "Music requires an active service and finite gain within 0..1");
}

TEST_F(MusicTest, PlaysAtRequestGainTimesMusicVolume)
{
    settings.music_volume = 50;
    service.apply_settings(settings);
    service.play_music(3, 0, 1.0f);
    EXPECT_TRUE(service.music_playing());
    EXPECT_EQ(service.music_track(), 3u);
    // A constant level stays constant through resampling; sample it past the filter's start.
    EXPECT_NEAR(service.mix_offline(2048)[2000], 0.25f, 1e-3f);
    // New settings reach the track that is already playing; it goes from 0.5 * 0.5 = 0.25 to 0.5
    // without another play_music.
    settings.music_volume = 100;
    service.apply_settings(settings);
    EXPECT_NEAR(service.mix_offline(2048)[2000], 0.5f, 1e-3f);
    service.stop_music();
    EXPECT_FALSE(service.music_playing());
    EXPECT_EQ(service.music_track(), 0u);
}

TEST_F(MusicTest, AnEndedTrackRepeatsOnlyAfterTheMargin)
{
    service.play_music(3, 0, 1.0f);
    // 48000 frames are about 1.09 seconds at 44100 Hz, more than the one-second track.
    play_out();
    EXPECT_FALSE(service.music_playing());
    // Elapsed time counts in whole milliseconds and must pass 3000 for this one-second track, so
    // even one nanosecond short of 3001 ms does not restart it.
    for (std::uint64_t const now : {2999 * ms, 3000 * ms + 999'999}) {
        service.update_music(now, true);
        EXPECT_EQ(service.music_start_count(), 1u);
    }
    service.update_music(3001 * ms, true);
    EXPECT_EQ(service.music_start_count(), 2u);
    EXPECT_TRUE(service.music_playing());
    // The restart counts from its own start time.
    play_out();
    // 6001 - 3001 is exactly 3000, still not enough; 6002 is.
    service.update_music(6001 * ms, true);
    EXPECT_EQ(service.music_start_count(), 2u);
    service.update_music(6002 * ms, true);
    EXPECT_EQ(service.music_start_count(), 3u);
}

TEST_F(MusicTest, WithoutRepeatTheEndIsOnlyNoted)
{
    service.play_music(3, 0, 1.0f);
    play_out();
    // This update uses up the end of the track with repeat off, so the later call with repeat on
    // finds nothing to restart. The track number stays 3 until the music is stopped.
    service.update_music(3001 * ms, false);
    service.update_music(9000 * ms, true);
    EXPECT_EQ(service.music_start_count(), 1u);
    EXPECT_FALSE(service.music_playing());
    EXPECT_EQ(service.music_track(), 3u);
}

TEST_F(MusicTest, PlayingAgainRestartsTheTrack)
{
    service.play_music(3, 0, 1.0f);
    // 24000 frames and the later 30000 add up to 54000, past the 44100 of one full play, but 30000
    // alone are not.
    service.mix_offline(24000);
    service.play_music(3, 500 * ms, 1.0f);
    EXPECT_EQ(service.music_start_count(), 2u);
    // Still playing after the first start's end: the second start began from the top.
    service.mix_offline(30000);
    EXPECT_TRUE(service.music_playing());
}

TEST_F(MusicTest, EventsKeepTheirOrderAndSwitchTheService)
{
    std::vector<float> const level(4410 * 2, 0.25f);
    service.load_pcm_sample(5, level.data(), level.size(), 2, 44100);
    service.play_music(3, 0, 1.0f);

    service.play_event({0, 0, event_focus, 1}); // the first event may carry any number
    EXPECT_EQ(service.event_count(), 1u);
    service.play_event({4, 0, event_sample, 5});
    EXPECT_EQ(service.playing_voice_count(), 1u);
    // An equal number is refused like a smaller one, while the gap from 0 to 4 was fine. Refused
    // events do not raise the count.
    for (std::uint64_t const sequence : {4u, 3u}) {
        EXPECT_EQ(error_text([&] {
                      service.play_event({sequence, 0, event_focus, 0});
                  }),
                  "Audio events must have strictly increasing sequence numbers");
    }
    EXPECT_EQ(service.event_count(), 2u);
    // An unknown kind is accepted and counted, with no error.
    service.play_event({5, 0, 99, 0});
    EXPECT_EQ(service.event_count(), 3u);

    service.play_event({6, 0, event_shutdown, 0});
    EXPECT_FALSE(service.is_active());
    EXPECT_FALSE(service.music_playing());
    EXPECT_EQ(service.playing_voice_count(), 0u);
    // The refused event does not use up its number: the start event below carries 7 again and is
    // accepted.
    EXPECT_EQ(error_text([&] {
                  service.play_event({7, 0, event_sample, 5});
              }),
              "Cannot play an audio event after shutdown");
    EXPECT_EQ(service.event_count(), 4u);
    EXPECT_EQ(error_text([&] { service.play_music(3, 0, 1.0f); }),
              "Music requires an active service and finite gain within 0..1");
    EXPECT_EQ(error_text([&] { service.start_sample(5, 1, 1.0f); }),
              "Cannot start a voice after audio shutdown");

    service.play_event({7, 0, event_start, 0});
    EXPECT_TRUE(service.is_active());
    service.play_music(3, 0, 1.0f);
    EXPECT_TRUE(service.music_playing());
}

} // namespace
} // namespace varn::audio
