/*
 * Checks one-shot menu and pause sounds by looking at voice ids and playing counts in the audio
 * service the fixture provides. Front-end cues must be loaded into the service before
 * play_frontend_cue can use them, so CuesTest loads them in its constructor. The caller keeps the
 * OwnedVoice it gets back and passes it to the next call, which decides whether that voice may be
 * cut. PauseCues loads its own bank and remembers its voices itself.
 */
#include "audio/frontend_cues.hpp"
#include "audio/pause_cues.hpp"
#include "tests/audio/bank_fixture.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/wav_writer.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varn::audio {
namespace {

using test::BankTest;
using varn::test::error_text;

// The bank tree plus the eleven front-end cue files.
class CuesTest : public test::BankTest {
  protected:
    CuesTest()
    {
        // 4400 samples at 44100 Hz last about 0.1 s. No test here mixes audio, so a started cue
        // keeps playing until something stops it.
        std::vector<std::int16_t> const tone(4400, 8192);
        for (char const* name : {"updown", "option", "forwback", "type", "cannot", "cme_e", "cme_f", "cme_g",
                                 "cme_i", "cme_s", "bad"}) {
            varn::test::write_bytes(dir / "fe" / "sounds" / (std::string(name) + ".wav"),
                                    varn::test::wav_file(tone, 1, 44100));
        }
        load_frontend_cues(service, store);
    }
};

TEST(FrontendCueSample, CuesMapOntoTheSlots)
{
    struct Case {
        FrontendCue cue;
        std::uint32_t language, sample;
    };
    // Forward and back share slot 2. Announcements use slot 5 plus the language, so 4 gives 9. The
    // language 9 on cue_move shows that other cues do not check it.
    for (Case const c : {Case{cue_move, 9, 0}, Case{cue_option, 0, 1}, Case{cue_typing, 0, 3},
                         Case{cue_forward, 0, 2}, Case{cue_back, 0, 2}, Case{cue_refused, 0, 4},
                         Case{cue_code_announcement, 0, 5}, Case{cue_code_announcement, 4, 9}}) {
        EXPECT_EQ(frontend_cue_sample(c.cue, c.language), c.sample) << c.cue;
    }
    EXPECT_EQ(error_text([] { frontend_cue_sample(7, 0); }), "Unknown frontend audio cue");
    EXPECT_EQ(error_text([] { frontend_cue_sample(cue_code_announcement, 5); }),
              "Unknown cheat announcement language");
}

TEST_F(CuesTest, AnnouncementsCutTheirPredecessorButNeverAVoiceTakenOver)
{
    OwnedVoice const first = play_frontend_cue(service, cue_code_announcement, 1, {});
    ASSERT_NE(first.id, 0u);
    OwnedVoice const move = play_frontend_cue(service, cue_move, 1, first);
    EXPECT_TRUE(first.playing(service)); // other cues leave announcements alone
    OwnedVoice const second = play_frontend_cue(service, cue_code_announcement, 2, first);
    EXPECT_FALSE(first.playing(service));
    EXPECT_TRUE(move.playing(service));
    EXPECT_TRUE(second.playing(service));

    // A refused language changes nothing.
    EXPECT_EQ(error_text([&] { play_frontend_cue(service, cue_code_announcement, 5, second); }),
              "Unknown cheat announcement language");
    EXPECT_TRUE(second.playing(service));

    // The announcement's voice ends and the pool hands it to another sound: that one plays on.
    service.stop_voice(second.id);
    VoiceId const reused = service.start_original_sample(0, 0, 70, 64);
    ASSERT_EQ(reused, second.id);
    play_frontend_cue(service, cue_code_announcement, 0, second);
    EXPECT_TRUE(service.voice_playing(reused));
    // The three are the move cue, the sample that took the reused voice, and the new announcement.
    EXPECT_EQ(service.playing_voice_count(), 3u);
}

TEST_F(CuesTest, AMissingCueFileEndsTheLoading)
{
    std::filesystem::remove(dir / "fe" / "sounds" / "bad.wav");
    EXPECT_EQ(error_text([&] { load_frontend_cues(service, store); }), "Asset not found: fe/sounds/bad.wav");
}

TEST_F(BankTest, PauseCuesComeFromTheWeathersBankAndStopOnlyTheirOwnVoices)
{
    // With the dry bank gone, weather 1 cannot load, while weather 5 still can because it reads
    // the wet bank.
    std::filesystem::remove(dir / "data" / "sounddry.bfp");
    EXPECT_EQ(error_text([&] { PauseCues(service, store, 1); }), "Asset not found: data/sounddry.bfp");
    PauseCues cues(service, store, 5);
    EXPECT_EQ(error_text([&] { cues.play(77); }), "Pause cue must select original sample78,79 or80");
    EXPECT_EQ(error_text([&] { cues.play(81); }), "Pause cue must select original sample78,79 or80");
    cues.play(79);
    cues.play(80);
    // The refused samples 77 and 81, one step outside each end of the range, are not counted as
    // plays.
    EXPECT_EQ(cues.plays(), 2u);
    EXPECT_EQ(service.playing_voice_count(), 2u);

    // Voice 1 ends and an engine takes it; stop_all leaves the engine alone.
    service.stop_voice(1);
    VoiceId const engine = service.start_original_sample(1359, 0, 40, 64);
    ASSERT_EQ(engine, 1u);
    cues.stop_all();
    EXPECT_TRUE(service.voice_playing(engine));
    // The voice of sample 80 was still owned by the cues, so stop_all ended it and the engine is
    // left.
    EXPECT_EQ(service.playing_voice_count(), 1u);
}

} // namespace
} // namespace varn::audio
