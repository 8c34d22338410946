/*
 * Checks the gain tables, mono downmixing and the voice service by comparing computed gains and
 * mixed output with known values. The fixture loads a constant tone; a test starts voices on it,
 * pulls frames through mix_offline and reads off the product of tone, voice gain, pan and
 * settings. Pulling frames moves the voices on, so the order of calls within a test matters. A
 * changed settings object is handed over through apply_settings. Refused calls are recognised by
 * their message text, and the last test opens a live service on SDL's dummy driver.
 */
#include "audio/downmix.hpp"
#include "audio/original_scales.hpp"
#include "audio/service.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/wav_writer.hpp"

#include <SDL3/SDL.h>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

// SDL reaches the session bus when it opens audio; the system's bus library keeps a buffer to exit.
extern "C" char const* __lsan_default_suppressions()
{
    // LeakSanitizer finds this hook by its unmangled name, hence the C linkage. The text holds one
    // "leak:" pattern per line, matched against the frames of a leak's allocation stack.
    return "leak:libdbus-1.so\n";
}

namespace varn::audio {
namespace {

using test::error_text;

// The id also appears as text in the expected message "Audio sample is not loaded: 7", so the two
// must change together.
constexpr std::uint32_t tone = 7;

// An offline service with one sample of constant stereo frames (left, right) at the mixer's rate,
// so that the mixed output shows each voice's gains without resampling.
class ServiceTest : public ::testing::Test {
  protected:
    // The length is given in stereo frames, but load_pcm_sample takes the number of floats:
    // load_tone(100) passes 200 values.
    void load_tone(std::size_t frames, float left = 0.5f, float right = 0.5f, std::uint32_t id = tone)
    {
        std::vector<float> samples;
        for (std::size_t i = 0; i < frames; ++i) {
            samples.push_back(left);
            samples.push_back(right);
        }
        service.load_pcm_sample(id, samples.data(), samples.size(), 2, 44100);
    }
    // The first mixed frame of the next 64.
    std::pair<float, float> next_frame()
    {
        // The output is interleaved left, right, so the first frame is out[0] and out[1]. The
        // other 63 frames are discarded but still consumed, so successive calls look at points 64
        // frames apart; the tone is constant and must be long enough to last through them.
        std::vector<float> const out = service.mix_offline(64);
        return {out[0], out[1]};
    }
    // Mixed frames whose either channel is not silent.
    std::size_t sounding_frames(std::size_t frames)
    {
        std::vector<float> const out = service.mix_offline(frames);
        std::size_t count = 0;
        for (std::size_t i = 0; i < frames; ++i) {
            // The comparison with zero is exact, so even a very faint frame counts as sounding.
            count += (out[2 * i] != 0.0f || out[2 * i + 1] != 0.0f) ? 1 : 0;
        }
        return count;
    }

    // Members are built in declaration order, and the service's constructor takes the settings, so
    // they must stay declared first.
    Settings settings;
    Service service{settings, true};
};

TEST(OriginalScales, TablesAndPansFollowTheGame)
{
    EXPECT_FLOAT_EQ(original_pan_entry(0), 0.0f);
    EXPECT_FLOAT_EQ(original_pan_entry(1), 0.015885467f);
    EXPECT_FLOAT_EQ(original_pan_entry(50), 0.79432821f);
    EXPECT_FLOAT_EQ(original_pan_entry(63), 1.0f);
    EXPECT_FLOAT_EQ(original_volume_gain(0), 0.0f);
    EXPECT_FLOAT_EQ(original_volume_gain(100), 0.78795242f);
    // A gain of 10^(x / 2000) is x hundredths of a decibel, so volume 1 sits at -42.07 dB. Volume
    // 100 above is -2.07 dB, exactly 40 dB louder, as a hundredfold amplitude should be; even the
    // top volume is below unity.
    EXPECT_FLOAT_EQ(original_volume_gain(1), static_cast<float>(std::pow(10.0, -4207 / 2000.0)));

    struct Case {
        std::uint32_t pan;
        float left, right;
    };
    // Both middle positions, 63 and 64, leave the two sides at full gain. Below them only the
    // right side drops, to entry(pan); above them only the left drops, to entry(127 - pan), so pan
    // 77 uses entry 50 and pan 126 uses entry 1.
    for (Case const c :
         {Case{0, 1.0f, 0.0f}, Case{127, 0.0f, 1.0f}, Case{63, 1.0f, 1.0f}, Case{64, 1.0f, 1.0f},
          Case{50, 1.0f, original_pan_entry(50)}, Case{77, original_pan_entry(50), 1.0f},
          Case{1, 1.0f, original_pan_entry(1)}, Case{126, original_pan_entry(1), 1.0f}}) {
        MIX_StereoGains const gains = original_pan_gains(c.pan);
        EXPECT_EQ(gains.left, c.left) << c.pan;
        EXPECT_EQ(gains.right, c.right) << c.pan;
    }
    EXPECT_EQ(error_text([] { original_pan_gains(128); }), "Original sample pan must be within0..127");
}

TEST(Downmix, EveryFrameBecomesTheMeanOfItsChannels)
{
    // The count is in floats, not frames: 0 is an empty buffer, and 1 and 7 end in half a frame.
    for (int const samples : {0, 1, 2, 4, 6, 7}) {
        std::vector<float> pcm;
        for (int i = 0; i < samples; ++i) {
            // Only the even positions are non-zero and they rise with i, so a mean differs from
            // both of its inputs and from the neighbouring frames' means. The frame at i = 2 is
            // (3, 0) and must become (1.5, 1.5).
            pcm.push_back(i % 2 == 0 ? 1.0f + static_cast<float>(i) : 0.0f);
        }
        // The downmix overwrites its buffer, so the expected means need a copy of the input.
        std::vector<float> const before = pcm;
        downmix_to_mono(nullptr, nullptr, nullptr, pcm.data(), samples);
        for (int i = 0; i + 1 < samples; i += 2) {
            float const mean = (before[i] + before[i + 1]) * 0.5f;
            EXPECT_EQ(pcm[i], mean) << samples << " " << i;
            EXPECT_EQ(pcm[i + 1], mean) << samples << " " << i;
        }
        if (samples % 2 == 1) {
            EXPECT_EQ(pcm.back(), before.back()) << samples; // half a frame is left alone
        }
    }
}

TEST_F(ServiceTest, GameVolumeAndPanShapeTheMixedOutput)
{
    load_tone(44100);
    struct Case {
        std::uint32_t effects_volume, volume, pan;
        float left, right;
    };
    // Full game volume at effects volume 100 gives the table's top gain, not unity: 0.5 *
    // 0.78795242 is about 0.394.
    float const loud = 0.5f * 0.78795242f;
    // Game volume runs to 127 and effects volume to 100, and their product picks one table entry:
    // 64 * 50 / 127 is 25.2, so entry 25 is expected. A zero in either one must give exact table
    // silence.
    for (Case const c : {Case{100, 127, 64, loud, loud}, Case{100, 127, 63, loud, loud},
                         Case{100, 127, 0, loud, 0.0f}, Case{100, 127, 127, 0.0f, loud},
                         Case{50, 64, 64, 0.5f * original_volume_gain(25), 0.5f * original_volume_gain(25)},
                         Case{100, 0, 64, 0.0f, 0.0f}, Case{0, 127, 64, 0.0f, 0.0f}}) {
        settings.effects_volume = c.effects_volume;
        service.apply_settings(settings);
        VoiceId const voice = service.start_original_sample(tone, 0, c.volume, c.pan);
        // Id 0 means that no voice was started. The test has to end here in that case, because
        // stop_voice refuses 0 by throwing.
        ASSERT_NE(voice, 0u);
        auto const [left, right] = next_frame();
        EXPECT_NEAR(left, c.left, 1e-5f) << c.effects_volume << " " << c.volume << " " << c.pan;
        EXPECT_NEAR(right, c.right, 1e-5f) << c.effects_volume << " " << c.volume << " " << c.pan;
        // The voice loops endlessly, so without this stop it would add its output to the next
        // case's mix.
        service.stop_voice(voice);
    }
}

TEST_F(ServiceTest, AdjustingAVoiceChangesItsGainsAndEffectsVolumeReachesRunningVoices)
{
    load_tone(44100);
    VoiceId const voice = service.start_sample(tone, 0, 1.0f);
    // A gain given directly to start_sample does not go through the volume table: 1.0 leaves the
    // tone at 0.5, whereas game volume 127 below brings it down to about 0.394.
    EXPECT_NEAR(next_frame().first, 0.5f, 1e-6f);
    service.set_original_voice(voice, 127, 0, 1.0f);
    auto frame = next_frame();
    EXPECT_NEAR(frame.first, 0.5f * 0.78795242f, 1e-5f);
    EXPECT_EQ(frame.second, 0.0f);
    settings.effects_volume = 50;
    service.apply_settings(settings);
    // The voice is not adjusted again, so its game volume of 127 has to be remembered and combined
    // with the new effects volume, which gives entry 50.
    EXPECT_NEAR(next_frame().first, 0.5f * original_volume_gain(50), 1e-5f);
    service.set_voice(voice, 0.5f, 1.0f, 0.0f, 1.0f);
    frame = next_frame();
    EXPECT_EQ(frame.first, 0.0f);
    // For a voice set by plain gain the effects volume scales linearly instead of through the
    // table: tone 0.5 * gain 0.5 * effects 50/100 = 0.125. The last two arguments of set_voice are
    // the left and right gains, here 0 and 1.
    EXPECT_NEAR(frame.second, 0.5f * 0.5f * 0.5f, 1e-5f);
}

TEST_F(ServiceTest, MonoEffectsCentreEveryVoiceAndSwitchingBackRestoresItsPan)
{
    load_tone(44100, 1.0f, 0.0f);
    settings.stereo_effects = false;
    service.apply_settings(settings);
    // The voice is panned hard left and the sample sounds only on the left. Mono must ignore that
    // pan and put the mean, (1 + 0) / 2, on both sides.
    service.start_panned_sample(tone, 0, 0, 1.0f);
    auto frame = next_frame();
    EXPECT_NEAR(frame.first, 0.5f, 1e-6f);
    EXPECT_NEAR(frame.second, 0.5f, 1e-6f);
    settings.stereo_effects = true;
    service.apply_settings(settings);
    // The same voice is still running; nothing sets its pan again, so the service must have kept
    // it through the mono phase.
    frame = next_frame();
    EXPECT_NEAR(frame.first, 1.0f, 1e-6f);
    EXPECT_EQ(frame.second, 0.0f);
}

TEST_F(ServiceTest, MuteSilencesTheMixWhileVoicesPlayOn)
{
    load_tone(44100);
    service.start_sample(tone, 0, 1.0f);
    settings.mute = true;
    service.apply_settings(settings);
    EXPECT_EQ(sounding_frames(512), 0u);
    EXPECT_EQ(service.playing_voice_count(), 1u);
    settings.mute = false;
    settings.volume = 0.5f;
    service.apply_settings(settings);
    // Master volume is a linear factor: tone 0.5 * volume 0.5 = 0.25.
    EXPECT_NEAR(next_frame().first, 0.25f, 1e-6f);
}

TEST_F(ServiceTest, LoopsCountThePlays)
{
    load_tone(100);
    // The loop count is the total number of plays, not of repeats: 3 gives 300 sounding frames of
    // the 1000 mixed, then silence and a finished voice. A count of 0 plays without end, and its
    // 1000 sounding frames below show that no silent frame falls between two passes.
    for (std::uint32_t const loops : {1u, 3u}) {
        VoiceId const voice = service.start_sample(tone, loops, 1.0f);
        EXPECT_EQ(sounding_frames(1000), 100u * loops) << loops;
        EXPECT_FALSE(service.voice_playing(voice)) << loops;
    }
    VoiceId const endless = service.start_sample(tone, 0, 1.0f);
    EXPECT_EQ(sounding_frames(1000), 1000u);
    EXPECT_TRUE(service.voice_playing(endless));
}

// Mixing a frame at a time makes the mixer pull less than one of its stereo frames from a fresh
// voice; a mono sample then sounded from a buffer of a single mono frame, read past its end.
TEST_F(ServiceTest, AMonoSampleMixedAFrameAtATimeSoundsAsMixedInOneGo)
{
    // Four rising ramps from 0 to 0.495, 400 mono samples in all. At 22050 Hz they last about 800
    // frames of the 44100 Hz mix.
    std::vector<float> const ramp = [] {
        std::vector<float> r;
        for (int i = 0; i < 400; ++i) {
            r.push_back(static_cast<float>(i % 100) / 200.0f);
        }
        return r;
    }();
    // Each way on a service of its own, so that neither inherits the other's resampler state.
    auto const mixed = [&](Service& mixer, std::size_t chunk) {
        mixer.load_pcm_sample(1, ramp.data(), ramp.size(), 1, 22050);
        VoiceId const voice = mixer.start_sample(1, 1, 1.0f);
        std::vector<float> all;
        // 2 * 1000 floats are 1000 stereo frames, enough to outlast the roughly 800 of the sample,
        // so the voice must have ended by the check after the loop.
        while (all.size() < 2 * 1000) {
            std::vector<float> const part = mixer.mix_offline(chunk);
            all.insert(all.end(), part.begin(), part.end());
        }
        EXPECT_FALSE(mixer.voice_playing(voice)) << chunk;
        return all;
    };
    std::vector<float> const by_frame = mixed(service, 1);
    Service other{settings, true};
    std::vector<float> const in_one_go = mixed(other, 1000);
    // The same sound, centred; small chunks may lag the resampler by a frame.
    auto const energy = [](std::vector<float> const& pcm) {
        double sum = 0.0;
        std::size_t sounding = 0;
        for (std::size_t i = 0; i < pcm.size(); i += 2) {
            // A centred mono sample has to reach both sides identically, which is why the sums
            // below need only the left channel.
            EXPECT_EQ(pcm[i], pcm[i + 1]) << i;
            sum += std::abs(pcm[i]);
            sounding += pcm[i] != 0.0f ? 1 : 0;
        }
        return std::pair{sum, sounding};
    };
    auto const [frame_sum, frame_sounding] = energy(by_frame);
    auto const [whole_sum, whole_sounding] = energy(in_one_go);
    // The bound is below 800 because each ramp starts at zero, so some frames may be silent.
    EXPECT_GT(whole_sounding, 700u);
    EXPECT_NEAR(static_cast<double>(frame_sounding), static_cast<double>(whole_sounding), 2.0);
    EXPECT_NEAR(frame_sum, whole_sum, whole_sum * 0.01);
}

TEST_F(ServiceTest, AFullPoolStartsNothingAndFreedVoicesTakeNewSerials)
{
    load_tone(100);
    // One local player has twelve voices. Ids and serials both start at 1 and agree until a voice
    // is reused; endless loops keep the pool full for the next check.
    for (std::uint32_t i = 1; i <= 12; ++i) {
        VoiceId const voice = service.start_sample(tone, 0, 1.0f);
        EXPECT_EQ(voice, i);
        EXPECT_EQ(service.voice_serial(voice), i);
    }
    // A full pool is an ordinary outcome, reported by id 0 and not by an exception.
    EXPECT_EQ(service.start_original_sample(tone, 1, 127, 64), 0u);
    EXPECT_EQ(service.playing_voice_count(), 12u);

    service.stop_voice(5);
    EXPECT_FALSE(service.voice_playing(5));
    EXPECT_EQ(service.voice_serial(5), 5u);
    EXPECT_EQ(service.start_sample(tone, 1, 1.0f), 5u);
    // The id is reused but the serial is new, which tells the two sounds apart. It is 13, not 14,
    // because the refused start used up no serial.
    EXPECT_EQ(service.voice_serial(5), 13u);
}

TEST_F(ServiceTest, PoolSizeFollowsThePlayersOnlyWhileNoVoicePlays)
{
    load_tone(100);
    service.start_sample(tone, 0, 1.0f);
    std::string const refused = "Audio pool changes require one or two players and no active sample voices";
    EXPECT_EQ(error_text([&] { service.set_local_players(2); }), refused);
    // Releasing the samples also ends their voices, which makes the pool change below possible.
    // The tone has to be loaded again afterwards.
    service.release_samples();
    EXPECT_EQ(service.playing_voice_count(), 0u);
    EXPECT_EQ(error_text([&] { service.start_sample(tone, 1, 1.0f); }), "Audio sample is not loaded: 7");

    service.set_local_players(2);
    load_tone(100);
    for (int i = 0; i < 24; ++i) {
        EXPECT_NE(service.start_sample(tone, 0, 1.0f), 0u);
    }
    EXPECT_EQ(service.start_sample(tone, 0, 1.0f), 0u);
    // Serials run on across the pool change: the first start took 1, so the 24 voices started here
    // take 2 to 25. The refused starts took none.
    EXPECT_EQ(service.voice_serial(24), 25u);
    service.release_samples();
    // No voice is playing now, so the player count alone is the reason for the refusal.
    for (unsigned const players : {0u, 3u}) {
        EXPECT_EQ(error_text([&] { service.set_local_players(players); }), refused);
    }
    service.set_local_players(1);
    EXPECT_EQ(error_text([&] { service.voice_playing(13); }), "Audio voice is outside the local-player pool");
}

TEST_F(ServiceTest, EncodedSamplesDecodeAndReplaceTheirId)
{
    std::vector<std::int16_t> const quiet(220, 8192);
    EXPECT_EQ(service.load_encoded_sample(tone, test::wav_file(quiet, 1, 22050)), 22050u);
    std::vector<std::int16_t> const stereo(2 * 441, 16384);
    EXPECT_EQ(service.load_encoded_sample(tone, test::wav_file(stereo, 2, 44100)), 44100u);
    service.start_sample(tone, 1, 1.0f);
    // 16-bit samples are scaled by 32768: the first file would give 8192 / 32768 = 0.25, the
    // second gives 16384 / 32768 = 0.5. Hearing 0.5 proves that the second load replaced the
    // first.
    EXPECT_NEAR(next_frame().first, 0.5f, 1e-4f);

    EXPECT_EQ(error_text([&] { service.load_encoded_sample(tone, {}); }), "Encoded sample cannot be empty");
    std::vector<std::uint8_t> const junk{'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'};
    // Only the prefix is fixed; the rest of the message is not compared.
    EXPECT_TRUE(error_text<std::runtime_error>([&] {
                    service.load_encoded_sample(tone, junk);
                }).starts_with("Decode sample bytes: "));
}

TEST_F(ServiceTest, BadArgumentsAreRefusedWithTheirSentence)
{
    load_tone(100);
    float const nan = std::numeric_limits<float>::quiet_NaN();
    // Three values are one and a half stereo frames, so they are refused as stereo. As three
    // channels they would be a whole frame, and it is the channel count that is refused.
    float const pcm[3] = {0.0f, 0.0f, 0.0f};
    struct Case {
        std::function<void()> call;
        std::string message;
    };
    std::vector<Case> const cases{
        {[&] { service.start_sample(tone, 1, 1.5f); }, "Sample gain must be finite and within 0..1"},
        {[&] { service.start_sample(tone, 1, nan); }, "Sample gain must be finite and within 0..1"},
        {[&] { service.start_panned_sample(tone, 1, 128, 1.0f); },
         "Original sample pan must be within0..127"},
        {[&] { service.start_original_sample(tone, 1, 128, 64); },
         "Original sample volume must be within 0..127"},
        {[&] { service.start_sample(99, 1, 1.0f); }, "Audio sample is not loaded: 99"},
        {[&] { service.set_original_voice(1, 128, 64, 1.0f); },
         "Original sample volume must be within 0..127"},
        {[&] { service.set_original_voice(0, 10, 64, 1.0f); },
         "Audio voice is outside the local-player pool"},
        {[&] { service.set_voice(13, 1.0f, 1.0f, 1.0f, 1.0f); },
         "Audio voice is outside the local-player pool"},
        {[&] { service.stop_voice(0); }, "Audio voice is outside the local-player pool"},
        {[&] { service.voice_serial(13); }, "Audio voice is outside the local-player pool"},
        {[&] { service.load_pcm_sample(1, pcm, 0, 1, 44100); },
         "PCM requires complete mono/stereo frames and a positive source rate"},
        {[&] { service.load_pcm_sample(1, pcm, 3, 2, 44100); },
         "PCM requires complete mono/stereo frames and a positive source rate"},
        {[&] { service.load_pcm_sample(1, pcm, 3, 3, 44100); },
         "PCM requires complete mono/stereo frames and a positive source rate"},
        {[&] { service.load_pcm_sample(1, pcm, 3, 1, 0); },
         "PCM requires complete mono/stereo frames and a positive source rate"},
        {[&] { service.mix_offline(0x10000000); },
         "Offline mixing requires an offline service and a bounded frame count"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(error_text<std::runtime_error>(c.call), c.message);
    }
    EXPECT_EQ(service.playing_voice_count(), 0u);
    // After all the refusals the service must still mix: 4096 frames are 8192 floats.
    EXPECT_EQ(service.mix_offline(4096).size(), 8192u);
}

TEST_F(ServiceTest, InvalidSettingsChangeNothing)
{
    load_tone(44100);
    service.start_sample(tone, 0, 1.0f);
    for (float const volume : {1.5f, -0.1f, std::numeric_limits<float>::quiet_NaN()}) {
        Settings bad = settings;
        bad.volume = volume;
        // This value is valid by itself. If the settings were applied in part before the refusal,
        // the running voice would fall silent and the last check would notice; mute plays the same
        // role in the second loop.
        bad.effects_volume = 0;
        EXPECT_EQ(error_text([&] { service.apply_settings(bad); }),
                  "Audio master gain must be finite and within 0..1");
    }
    for (auto const& [effects, music] : {std::pair{101u, 100u}, std::pair{100u, 101u}}) {
        Settings bad = settings;
        bad.effects_volume = effects;
        bad.music_volume = music;
        bad.mute = true;
        EXPECT_EQ(error_text([&] { service.apply_settings(bad); }),
                  "Effects and music volumes must be within 0..100");
    }
    EXPECT_NEAR(next_frame().first, 0.5f, 1e-6f);
}

TEST(LiveService, OpensTheDefaultDeviceAndRefusesOfflineMixing)
{
    // The hint must be set before the service opens its device. SDL's dummy driver needs no sound
    // hardware.
    SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
    Service service(Settings{}, false);
    EXPECT_TRUE(service.is_active());
    EXPECT_FALSE(service.is_offline());
    // Sixteen frames are well within the bound, so the refusal comes from the service being live.
    EXPECT_EQ(error_text([&] { service.mix_offline(16); }),
              "Offline mixing requires an offline service and a bounded frame count");
}

} // namespace
} // namespace varn::audio
