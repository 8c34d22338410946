/*
 * Tests how championship commentary picks its speech lines and how it plays them. The first tests
 * call the line chooser with built-up standings, results and seeded random draws, and compare both
 * the file names and the generator's final state, so a draw too many or too few fails as well. The
 * later ones write small speech files into a temporary game tree and run the player on an offline
 * service, where sound advances only when the test mixes frames. They follow its queue position,
 * its count of started lines and its speaking state through full voice pools, switching off,
 * missing files and errors.
 */
#include "audio/championship_commentary.hpp"
#include "audio/service.hpp"
#include "data/asset_store.hpp"
#include "data/source_random.hpp"
#include "race/championship_state.hpp"
#include "race/race_results.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/platform.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_writer.hpp"

#include <array>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varn::audio {
namespace {

using test::error_text;
namespace fs = std::filesystem;

// Car 3 drives actor 6, whose team code is the fourth ("GH").
constexpr std::uint32_t player = 6;

// One draw's condition: v % mod == residue.
struct Draw {
    // The pair {5, 3} asks for a draw whose remainder by 5 is 3. The residue must be below the
    // modulus, or no seed can meet it and seed_for does not return.
    std::uint32_t mod;
    std::uint32_t residue;
};

// A seed whose next draws meet the conditions in order.
std::uint32_t seed_for(std::vector<Draw> const& draws)
{
    // Tries seeds upwards from 0 with a fresh generator each time, so the result is the smallest
    // match and the same on each run. An empty list is met at once and gives seed 0.
    for (std::uint32_t seed = 0;; ++seed) {
        SourceRandom r{seed};
        bool ok = true;
        for (Draw const d : draws) {
            // After a failed condition the short circuit stops drawing; that does no harm, as the
            // next seed begins with a new generator.
            ok = ok && r.next() % d.mod == d.residue;
        }
        if (ok) {
            return seed;
        }
    }
}

// Builds a season in mid-course: round 4 with its race already consumed. Cases about the season's
// end change the round, race and phase afterwards.
race::ChampionshipState championship(std::array<std::uint32_t, 16> const& points, bool showdown = false)
{
    race::ChampionshipState state(false, 3, "ACE", showdown);
    state.points = points;
    state.round = 4;
    state.phase = race::ChampionshipPhase::race_consumed;
    return state;
}

// Every actor at 10 but the given ones.
std::array<std::uint32_t, 16> points_with(std::vector<std::pair<std::uint32_t, std::uint32_t>> const& set)
{
    // Entries are applied in order, so a repeated actor keeps its last value. Actors must be below
    // 16, the size of the array.
    std::array<std::uint32_t, 16> points{};
    points.fill(10);
    for (auto const& [actor, value] : set) {
        points[actor] = value;
    }
    return points;
}

// Places count from 0, so place 0 is a win and place 1 is second. Only the two leading rows are
// filled, with the winner and the runner-up and their times.
race::RaceResults results(std::uint32_t place, std::uint32_t winner, std::uint32_t first_ms,
                          std::uint32_t second_ms)
{
    race::RaceResults r;
    r.local_actor = player;
    r.local_place = place;
    r.actor_count = 16;
    r.rows[0] = {winner, 0, first_ms, 3, "A", 1, 0};
    // The runner-up is the player when place is 1, so rows and local_place agree; for other places
    // actor 9 stands there.
    r.rows[1] = {place == 1 ? player : 9u, 3, second_ms, 3, "B", 1, 0};
    return r;
}

// Each case gives a stage, a state and the remainders its draws must have, then expects exact
// paths. A variant number in a file name is mostly the remainder plus one: {3, 1} on a first win
// gives ERFGH2, and {5, 4} on a later win gives ERNGH5.
TEST(ChampionshipCommentaryLines, ChooseLinesFromStandingsResultsAndDraws)
{
    struct Case {
        char const* what;
        CommentaryStage stage;
        race::ChampionshipState state;
        std::optional<race::RaceResults> results;
        std::vector<Draw> draws; // exactly the draws the stage must take
        std::vector<std::string> lines;
        std::uint32_t language = 0;
    };
    // Actor 2 leads with 60 and the player shares 10 points with all the others. Such a tie at the
    // bottom still counts as the middle of the table; the "last" case needs the player at 0.
    auto const mid = points_with({{2, 60}, {player, 10}});
    // The player is 100 points ahead in round 11, race 1, the season's last. With that race
    // consumed the standings stage speaks a champion line (ESGH3); the pending copy below, equal
    // but for its phase, gets the ordinary big-lead line (CTPBGH3).
    race::ChampionshipState final_race = championship(points_with({{player, 300}, {1, 200}}));
    final_race.round = 11;
    final_race.race = 1;
    race::ChampionshipState final_pending = final_race;
    final_pending.phase = race::ChampionshipPhase::race_pending;
    // An earlier win is all that differs from the first case, and it moves the choice from the ERF
    // lines to the ERN lines.
    race::ChampionshipState won_before = championship(mid);
    won_before.won_race = true;
    // The bonus line needs both the showdown flag and a complete season. Round and race are set to
    // the last ones because a season marked complete before them is refused as premature, as the
    // next test shows.
    race::ChampionshipState bonus_complete = championship(mid, true);
    bonus_complete.round = 11;
    bonus_complete.race = 1;
    bonus_complete.phase = race::ChampionshipPhase::complete;

    using enum CommentaryStage;
    // Many cases sit in pairs on either side of a limit. Losing by 999 ms is close and takes no
    // draw, while 1000 ms goes to the draws, where a remainder of 3 is drawn again. The times near
    // the u32 top differ by 255 ms, so adding 1000 to the first would wrap where subtracting does
    // not. A leader 25 points ahead gets the CTPR lines, at 26 the CTPB ones. For a player in the
    // middle, the leader's margin picks CTIC up to 7, CTIS from 8 to 19 and CTIB from 20.
    std::vector<Case> const cases{
        {"first win",
         race_end,
         championship(mid),
         results(0, player, 1000, 2000),
         {{3, 1}},
         {"speech/pc/english/rend/ERFGH2.raw"}},
        {"another win",
         race_end,
         won_before,
         results(0, player, 1000, 2000),
         {{5, 4}},
         {"speech/pc/french/rend/ERNGH5.raw"},
         1},
        {"close second",
         race_end,
         championship(mid),
         results(1, 5, 60000, 60999),
         {},
         {"speech/pc/english/rend/EREFF1.raw"}},
        {"second near the u32 top",
         race_end,
         championship(mid),
         results(1, 5, 0xFFFFFF00u, 0xFFFFFFFFu),
         {},
         {"speech/pc/english/rend/EREFF1.raw"}},
        {"beaten by a second, redraws on 3",
         race_end,
         championship(mid),
         results(1, 5, 60000, 61000),
         {{5, 3}, {5, 3}, {5, 1}},
         {"speech/pc/english/rend/ERC2.raw"}},
        {"beaten, winner named",
         race_end,
         championship(mid),
         results(4, 5, 60000, 70000),
         {{5, 4}},
         {"speech/pc/english/rend/ERCFF1.raw"}},
        {"intro", intro, championship(mid), std::nullopt, {{7, 6}}, {"speech/pc/english/fpintro/FPI7.raw"}},
        {"leader by 25",
         standings,
         championship(points_with({{player, 45}, {1, 20}})),
         std::nullopt,
         {{5, 0}, {3, 0}},
         {"speech/pc/english/champ/CTIN1.raw", "speech/pc/english/champ/CTPRGH1.raw"}},
        {"leader by 25, third variant",
         standings,
         championship(points_with({{player, 45}, {1, 20}})),
         std::nullopt,
         {{5, 2}, {3, 2}},
         {"speech/pc/english/champ/CTIN3.raw", "speech/pc/english/champ/CTPR1.raw"}},
        {"leader by 26",
         standings,
         championship(points_with({{player, 46}, {1, 20}})),
         std::nullopt,
         {{5, 4}, {3, 1}},
         {"speech/pc/english/champ/CTIN5.raw", "speech/pc/english/champ/CTPBGH2.raw"}},
        {"last",
         standings,
         championship(points_with({{player, 0}})),
         std::nullopt,
         {{5, 0}, {3, 2}},
         {"speech/pc/english/champ/CTIN1.raw", "speech/pc/english/champ/CTPLGH3.raw"}},
        {"middle, lead 7",
         standings,
         championship(points_with({{2, 17}})),
         std::nullopt,
         {{5, 0}, {4, 3}},
         {"speech/pc/english/champ/CTIN1.raw", "speech/pc/english/champ/CTIC4.raw"}},
        {"middle, lead 8",
         standings,
         championship(points_with({{2, 18}})),
         std::nullopt,
         {{5, 0}, {4, 1}},
         {"speech/pc/english/champ/CTIN1.raw", "speech/pc/english/champ/CTIS2.raw"}},
        {"middle, lead 8, leader named",
         standings,
         championship(points_with({{2, 18}})),
         std::nullopt,
         {{5, 0}, {4, 3}},
         {"speech/pc/english/champ/CTIN1.raw", "speech/pc/english/champ/CTISCC1.raw"}},
        {"middle, lead 19",
         standings,
         championship(points_with({{2, 29}})),
         std::nullopt,
         {{5, 0}, {4, 0}},
         {"speech/pc/english/champ/CTIN1.raw", "speech/pc/english/champ/CTIS1.raw"}},
        {"middle, lead 20",
         standings,
         championship(points_with({{2, 30}})),
         std::nullopt,
         {{5, 0}, {4, 2}},
         {"speech/pc/english/champ/CTIN1.raw", "speech/pc/english/champ/CTIB3.raw"}},
        {"last race done, champion",
         standings,
         final_race,
         std::nullopt,
         {{5, 1}, {3, 2}},
         {"speech/pc/english/champ/CTIN2.raw", "speech/pc/english/send/ESGH3.raw"}},
        {"last race pending",
         standings,
         final_pending,
         std::nullopt,
         {{5, 1}, {3, 2}},
         {"speech/pc/english/champ/CTIN2.raw", "speech/pc/english/champ/CTPBGH3.raw"}},
        {"target missed",
         game_over,
         championship(mid),
         std::nullopt,
         {{4, 3}},
         {"speech/pc/german/gameover/GOGH4.raw"},
         2},
        {"champion", season_end, final_race, std::nullopt, {{3, 0}}, {"speech/pc/english/send/ESGH1.raw"}},
        {"beaten at the end",
         season_end,
         championship(mid),
         std::nullopt,
         {},
         {"speech/pc/english/gameover/GOCGH1.raw"}},
        {"bonus final",
         bonus_final,
         bonus_complete,
         std::nullopt,
         {},
         {"speech/pc/english/extras/FINAL.raw"}},
        {"bonus final in Italian", bonus_final, bonus_complete, std::nullopt, {}, {}, 3},
        {"final of a normal season", bonus_final, championship(mid), std::nullopt, {}, {}},
    };
    for (Case const& c : cases) {
        std::uint32_t const seed = seed_for(c.draws);
        SourceRandom random{seed};
        // Stages without a classification pass null, which race_end alone refuses in the test
        // below.
        race::RaceResults const* r = c.results ? &*c.results : nullptr;
        EXPECT_EQ(championship_commentary_lines(c.stage, c.state, random, c.language, r), c.lines) << c.what;
        // A second generator from the same seed is advanced once per listed draw. Equal states
        // mean that the stage took just that many: three for the case that redraws twice, none for
        // an empty list.
        SourceRandom expected{seed};
        for (std::size_t i = 0; i < c.draws.size(); ++i) {
            expected.next();
        }
        EXPECT_EQ(random.state, expected.state) << c.what;
    }
}

// Several arguments are wrong at once in the first calls, so the message shows which check comes
// first: the state, then the language, then the stage, and the results last.
TEST(ChampionshipCommentaryLines, RefuseBadStateLanguageStageAndResultsInOrder)
{
    auto const state = championship(points_with({}));
    auto broken = state;
    // The helper leaves the state in round 4, which makes a complete phase contradictory.
    broken.phase = race::ChampionshipPhase::complete; // complete before the last race
    auto const r = results(1, 5, 1000, 3000);
    SourceRandom random{7};
    auto lines = [&](CommentaryStage stage, race::ChampionshipState const& s, std::uint32_t language,
                     race::RaceResults const* res) {
        return error_text<std::runtime_error>(
            [&] { championship_commentary_lines(stage, s, random, language, res); });
    };
    // State, stage and language are all invalid here, and the state's error wins.
    EXPECT_EQ(lines(static_cast<CommentaryStage>(9), broken, 9, &r), "Championship: premature final result");
    // With a valid state, language 5 is reported before stage 9. Languages 0 to 4 are the accepted
    // ones.
    EXPECT_EQ(lines(static_cast<CommentaryStage>(9), state, 5, &r),
              "Championship commentary: unsupported language");
    EXPECT_EQ(lines(static_cast<CommentaryStage>(6), state, 0, &r), "Championship commentary: invalid stage");
    std::string const missing = "Championship commentary: race-finish classification missing";
    // Four kinds of unusable results share one message: none at all, results of actor 7 while the
    // championship's player is actor 6, a place of 16 where 15 is the last, and a winner numbered
    // 16.
    EXPECT_EQ(lines(CommentaryStage::race_end, state, 0, nullptr), missing);
    auto other = r;
    other.local_actor = 7;
    EXPECT_EQ(lines(CommentaryStage::race_end, state, 0, &other), missing);
    auto far = r;
    far.local_place = 16;
    EXPECT_EQ(lines(CommentaryStage::race_end, state, 0, &far), missing);
    auto bad_winner = r;
    bad_winner.rows[0].actor = 16;
    EXPECT_EQ(lines(CommentaryStage::race_end, state, 0, &bad_winner), missing);
    // The generator still holds its seed, so all of these refusals happen before a draw is taken.
    // A caller can go on with the same random sequence.
    EXPECT_EQ(random.state, 7u);
    EXPECT_EQ(error_text<std::invalid_argument>([] { speech_sample_name("X", 10); }),
              "Speech sample variant must be within 0..9");
}

class ChampionshipCommentaryTest : public ::testing::Test {
  protected:
    ChampionshipCommentaryTest() { fs::create_directories(game / "speech/pc/english"); }
    // The content does not matter, just the length: 2205 bytes last 0.1 s, so a second takes 22050
    // bytes. Zero bytes makes the empty file that the failure test needs.
    void speech(std::string const& relative, std::size_t bytes)
    {
        test::write_file(game / relative, std::string(bytes, '\xC0'));
    }

    test::TempDir temp;
    // Initialised from temp, so it must stay declared after it; members are built in order of
    // declaration.
    fs::path const game = temp / "game";
    // The second argument makes the service offline. A voice therefore keeps speaking until a test
    // calls mix_offline, and no test depends on real time.
    Service service{Settings{}, true};
};

// An unavailable Italian or Spanish falls back to 0, English, while a number outside the known
// languages throws.
TEST_F(ChampionshipCommentaryTest, ItalianAndSpanishNeedTheirFolder)
{
    AssetStore const store(game, {});
    EXPECT_EQ(resolve_commentary_language(store, 1), 1u); // French needs no folder
    EXPECT_EQ(resolve_commentary_language(store, 3), 0u);
    // A plain file with the folder's name does not count as the folder, so the answer stays
    // English.
    test::write_file(game / "speech/pc/Italian", "a file");
    EXPECT_EQ(resolve_commentary_language(store, 3), 0u);
    fs::create_directories(temp / "elsewhere");
    if (test::windows_build) {
        fs::create_directories(game / "speech/pc/SPANISH"); // wine makes no symbolic links
    } else {
        // Two things are covered together: the folder is found although its name is in capitals,
        // and a link to a directory is accepted like a directory.
        fs::create_directory_symlink(temp / "elsewhere", game / "speech/pc/SPANISH");
    }
    EXPECT_EQ(resolve_commentary_language(store, 4), 4u);
    EXPECT_EQ(error_text<std::runtime_error>([&] { resolve_commentary_language(store, 5); }),
              "Championship commentary: unsupported language");
    // This tree has no speech folder at all. That is an error and not a fallback to English; rfind
    // at position 0 compares just the start of the message, since the rest varies.
    AssetStore const bare(temp / "elsewhere", {});
    EXPECT_EQ(error_text<std::runtime_error>([&] {
                  resolve_commentary_language(bare, 3);
              }).rfind("Asset not found", 0),
              0u);
}

TEST_F(ChampionshipCommentaryTest, SpeaksQueuedLinesInTurnAndSkipsOnAFullPool)
{
    AssetStore const store(game, {});
    // Actor 2 leads the player by 15 - 10 = 5 points, below the limit of 8, so the second line
    // comes from the CTIC group. With both remainders 0 the queue is CTIN1, then CTIC1, the two
    // files written here.
    auto const state = championship(points_with({{2, 15}}));
    speech("speech/pc/english/champ/CTIN1.raw", 2205); // 0.1 s
    speech("speech/pc/english/champ/CTIC1.raw", 2205);
    ChampionshipCommentary commentary(service, store, 0);
    SourceRandom random{seed_for({{5, 0}, {4, 0}})};
    // The first line starts within this call, without waiting for update.
    commentary.play_stage(CommentaryStage::standings, state, random, nullptr);
    ASSERT_EQ(commentary.queue().size(), 2u);
    EXPECT_TRUE(commentary.speaking());
    EXPECT_EQ(commentary.lines_started(), 1u);
    commentary.update(); // the first still speaks
    // next_line is the index of the line to start next, so it stays at 1 while the first is still
    // heard.
    EXPECT_EQ(commentary.next_line(), 1u);
    // 8820 frames are 0.2 s, twice the length of the line, so it has surely ended. The second
    // waits for the next update: speaking is false in between.
    service.mix_offline(44100 / 5);
    EXPECT_FALSE(commentary.speaking());
    commentary.update();
    EXPECT_TRUE(commentary.speaking());
    EXPECT_EQ(commentary.lines_started(), 2u);

    // With every voice busy the first line is skipped; the second goes out once one is free.
    std::vector<float> const tone(64, 0.1f);
    service.load_pcm_sample(1, tone.data(), tone.size(), 1, 44100);
    std::vector<VoiceId> busy;
    // Stopping first gives back the voice of the line still playing, so that the loop below can
    // fill the whole pool.
    commentary.stop();
    for (std::size_t i = 0; i < service.voice_count(); ++i) {
        busy.push_back(service.start_sample(1, 0, 0.5f));
    }
    random = SourceRandom{seed_for({{5, 0}, {4, 0}})};
    commentary.play_stage(CommentaryStage::standings, state, random, nullptr);
    EXPECT_FALSE(commentary.speaking());
    // The skipped line moves the queue on but is not counted as started, so the count stays at 2.
    // The second line is not tried in the same call and remains for update.
    EXPECT_EQ(commentary.next_line(), 1u);
    EXPECT_EQ(commentary.lines_started(), 2u);
    service.stop_voice(busy.front());
    commentary.update();
    EXPECT_TRUE(commentary.speaking());
    EXPECT_EQ(commentary.lines_started(), 3u);

    // Switched off: stops, and a stage played meanwhile waits for the switch back on.
    commentary.set_enabled(false);
    EXPECT_FALSE(commentary.speaking());
    random = SourceRandom{seed_for({{5, 0}, {4, 0}})};
    commentary.play_stage(CommentaryStage::standings, state, random, nullptr);
    // Unlike a full pool, being switched off consumes nothing: the index stays at 0 and the stage
    // later begins with its first line. The voice freed above is available for it, the others
    // being still busy.
    EXPECT_EQ(commentary.next_line(), 0u);
    commentary.set_enabled(true);
    commentary.update();
    EXPECT_TRUE(commentary.speaking());
}

TEST_F(ChampionshipCommentaryTest, FailuresLeaveTheLineConsumedOrTheQueueEmpty)
{
    AssetStore const store(game, {});
    auto const state = championship(points_with({{2, 15}}));
    // An empty file exists and so is not skipped as missing; it raises an error instead.
    speech("speech/pc/english/champ/CTIN1.raw", 0);
    speech("speech/pc/english/champ/CTIC1.raw", 2205);
    ChampionshipCommentary commentary(service, store, 0);
    SourceRandom random{seed_for({{5, 0}, {4, 0}})};
    EXPECT_EQ(error_text<std::runtime_error>(
                  [&] { commentary.play_stage(CommentaryStage::standings, state, random, nullptr); }),
              "Championship commentary: empty original RAW sample");
    // The index has already moved past the faulty line when the error leaves play_stage. The next
    // update therefore goes on with the second line and does not throw the same error again.
    EXPECT_EQ(commentary.next_line(), 1u);
    commentary.update();
    EXPECT_TRUE(commentary.speaking());
    // Choosing the lines fails here because race_end needs results. By then the old speech has
    // been stopped and its queue dropped, so nothing of the standings stage is left to continue.
    EXPECT_EQ(error_text<std::runtime_error>(
                  [&] { commentary.play_stage(CommentaryStage::race_end, state, random, nullptr); }),
              "Championship commentary: race-finish classification missing");
    EXPECT_FALSE(commentary.speaking());
    EXPECT_TRUE(commentary.queue().empty());
}

// A missing file is logged and passed over without an exception, so an incomplete set of speech
// files does not interrupt the season.
TEST_F(ChampionshipCommentaryTest, AMissingSpeechFileIsSkippedAndNamed)
{
    // A store without the first line of the standings stage, then without the only intro line.
    AssetStore const store(game, {});
    auto const state = championship(points_with({{2, 15}}));
    speech("speech/pc/english/champ/CTIC1.raw", 2205);
    ChampionshipCommentary commentary(service, store, 0);
    test::LogCapture log;
    SourceRandom random{seed_for({{5, 0}, {4, 0}})};
    EXPECT_NO_THROW(commentary.play_stage(CommentaryStage::standings, state, random, nullptr));
    EXPECT_TRUE(commentary.speaking());
    EXPECT_EQ(commentary.lines_started(), 1u);
    // Both lines are consumed in one call: the missing first is skipped and the second starts at
    // once. This differs from a full pool, where the second waits for update. Only the spoken line
    // is counted as started.
    EXPECT_EQ(commentary.next_line(), 2u);
    EXPECT_EQ(log.text(),
              "Championship commentary: speech file missing: speech/pc/english/champ/CTIN1.raw\n");

    commentary.stop();
    // Remainder 0 of 7 selects FPI1, the single line of the intro stage, and no intro file was
    // written.
    random = SourceRandom{seed_for({{7, 0}})};
    EXPECT_NO_THROW(commentary.play_stage(CommentaryStage::intro, state, random, nullptr));
    EXPECT_FALSE(commentary.speaking());
    EXPECT_EQ(commentary.next_line(), 1u);
    // The queue is used up, so update has nothing to start, and the count of started lines stays
    // at 1.
    EXPECT_NO_THROW(commentary.update());
    EXPECT_EQ(commentary.lines_started(), 1u);
    // The same capture already holds the standings warning, so the new path is searched for and
    // the text is not compared whole.
    EXPECT_NE(log.text().find("speech/pc/english/fpintro/FPI1.raw\n"), std::string::npos);
}

// The chooser still names CTIN1.raw, but only CTIN1.ogg is on disk. The replacement has to be
// looked for before the line is given up as missing.
TEST_F(ChampionshipCommentaryTest, ALineThatExistsOnlyAsItsOggReplacementIsSpoken)
{
    AssetStore const store(game, {});
    auto const state = championship(points_with({{2, 15}}));
    // The decoder goes by the content, so a WAV image stands in for the replacement's bytes.
    std::vector<std::int16_t> const silence(64);
    // The sound is very short, yet it is still speaking below because no frames are mixed in this
    // test.
    test::write_bytes(game / "speech/pc/english/champ/CTIN1.ogg", test::wav_file(silence, 1, 8000));
    speech("speech/pc/english/champ/CTIC1.raw", 2205);
    ChampionshipCommentary commentary(service, store, 0);
    test::LogCapture log;
    SourceRandom random{seed_for({{5, 0}, {4, 0}})};
    commentary.play_stage(CommentaryStage::standings, state, random, nullptr);
    EXPECT_TRUE(commentary.speaking());
    // An index of 1 shows that the first line itself was started; had it been skipped as missing,
    // the second would have started in the same call and the index would be 2.
    EXPECT_EQ(commentary.next_line(), 1u) << "the first line is spoken, not skipped";
    EXPECT_EQ(log.text(), "");
}

} // namespace
} // namespace varn::audio
