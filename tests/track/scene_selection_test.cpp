/*
 * Checks how a requested track, weather and set of extras become one resolved weather and horizon.
 * The rules form a chain in which the first match wins: track 9, fantasy sky, cartoon sky,
 * championship round, rain extras, then the requested or usual weather. Four tracks leave the
 * cloudy horizon open, so resolving needs a choice of 1 or 2 from the caller, while drawing takes
 * it from the random generator. The tests therefore also watch the generator's state, since a
 * stray draw would shift the values that later users of the generator get. The last test pins
 * entries of the track table.
 */
#include "tests/support/error_text.hpp"
#include "track/scene_selection.hpp"
#include "track/track_table.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace varn::scene {
namespace {

std::string const range_message = "Scene selection requires track/car 0..9, weather 0..5 and detail 0..4";
std::string const cloudy_message = "This cloudy track requires an injected original horizon choice of 1 or 2";

// Car 3 and detail 2 are non-zero, so the test that the request is carried through would notice a
// field reset to zero.
SceneSelection request(std::uint32_t track, std::uint32_t weather)
{
    SceneSelection selection;
    selection.track = track;
    selection.car = 3;
    selection.weather = weather;
    selection.detail = 2;
    return selection;
}

TEST(SceneSelection, ResolvesWeatherAndHorizonByTheFirstRuleThatApplies)
{
    // Takes the selection by value and returns the changed copy, which lets a table row be written
    // as one expression.
    auto with = [](SceneSelection selection, auto change) {
        change(selection);
        return selection;
    };
    // The choice is the second argument of the resolver, with nullopt for none; the last two
    // fields are the expected resolved weather and horizon.
    struct Case {
        char const* name;
        SceneSelection selection;
        std::optional<std::uint32_t> choice;
        std::uint32_t weather;
        std::uint32_t horizon;
    };
    std::vector<Case> const cases{
        {"track 9 ignores everything",
         with(request(9, 5),
              [](SceneSelection& s) {
                  // Each extra set here would lead elsewhere by itself, for example fantasy sky to
                  // horizon 5 and round 5 to horizon 3. Getting weather 1 and horizon 0 shows that
                  // track 9 is decided first.
                  s.fantasy_sky = s.cartoon_sky = s.rain_falls_up = s.cats_and_dogs = true;
                  s.championship_round = 5;
              }),
         std::nullopt, 1, 0},
        {"fantasy wins over cartoon and round",
         with(request(2, 3),
              [](SceneSelection& s) {
                  // Cartoon sky alone gives horizon 6, so horizon 5 shows that fantasy sky is
                  // tested before it.
                  s.fantasy_sky = s.cartoon_sky = true;
                  s.championship_round = 1;
              }),
         std::nullopt, 1, 5},
        {"cartoon", with(request(2, 3), [](SceneSelection& s) { s.cartoon_sky = true; }), std::nullopt, 1, 6},
        {"round 5", with(request(4, 1), [](SceneSelection& s) { s.championship_round = 5; }), std::nullopt, 3,
         3},
        {"round 11 on a cloudy track",
         with(request(7, 2), [](SceneSelection& s) { s.championship_round = 11; }), std::nullopt, 2, 1},
        {"round 0", with(request(0, 4), [](SceneSelection& s) { s.championship_round = 0; }), std::nullopt, 2,
         1},
        {"round wins over rain extras",
         with(request(0, 4),
              [](SceneSelection& s) {
                  // Rain falling up would give weather 3 and horizon 3; round 10 gives 5 and 4, so
                  // the round is tested first.
                  s.championship_round = 10;
                  s.rain_falls_up = true;
              }),
         std::nullopt, 5, 4},
        {"rain falls up", with(request(0, 1), [](SceneSelection& s) { s.rain_falls_up = true; }),
         std::nullopt, 3, 3},
        {"cats and dogs", with(request(4, 2), [](SceneSelection& s) { s.cats_and_dogs = true; }),
         std::nullopt, 3, 3},
        {"usual weather of track 1", request(1, 0), std::nullopt, 5, 4},
        {"usual weather of track 5", request(5, 0), std::nullopt, 3, 3},
        {"usual weather of track 0", request(0, 0), std::nullopt, 2, 1},
        {"usual weather of track 4", request(4, 0), std::nullopt, 1, 0},
        {"usual cloudy weather of track 8", request(8, 0), std::nullopt, 2, 2},
        {"weather 1", request(3, 1), std::nullopt, 1, 0},
        {"weather 3", request(3, 3), std::nullopt, 3, 3},
        {"weather 4", request(3, 4), std::nullopt, 4, 3},
        {"weather 5", request(3, 5), std::nullopt, 5, 4},
        {"cloudy track 2 ignores the choice", request(2, 2), 1, 2, 2},
        {"cloudy track 6", request(6, 2), std::nullopt, 2, 2},
        {"cloudy track 3 ignores the choice", request(3, 2), 2, 2, 1},
        {"cloudy track 7 takes choice 2", request(7, 2), 2, 2, 2},
        {"cloudy track 1 takes choice 1", request(1, 2), 1, 2, 1},
        {"choice ignored outside weather 2", request(7, 3), 9, 3, 3},
    };
    for (auto const& c : cases) {
        ResolvedSceneSelection const resolved = resolve_scene_selection(c.selection, c.choice);
        EXPECT_EQ(resolved.resolved_weather, c.weather) << c.name;
        EXPECT_EQ(resolved.horizon, c.horizon) << c.name;
        // The request is carried unchanged.
        EXPECT_EQ(resolved.track, c.selection.track) << c.name;
        EXPECT_EQ(resolved.car, c.selection.car) << c.name;
        EXPECT_EQ(resolved.weather, c.selection.weather) << c.name;
        EXPECT_EQ(resolved.detail, c.selection.detail) << c.name;
        EXPECT_EQ(resolved.championship_round, c.selection.championship_round) << c.name;
        // The rule that fired must not clear its own input, because a resolved selection can be
        // resolved again.
        EXPECT_EQ(resolved.rain_falls_up, c.selection.rain_falls_up) << c.name;
    }
}

TEST(SceneSelection, RefusesRequestsOutOfRange)
{
    auto with = [](SceneSelection selection, auto change) {
        change(selection);
        return selection;
    };
    // Values one step past a limit: track 10, weather 6, car 10, detail 5 and round 12. The last
    // row shows that track 9 and fantasy sky, which make the weather irrelevant, do not excuse a
    // weather out of range.
    for (SceneSelection const& selection : std::vector<SceneSelection>{
             request(10, 0),
             request(0, 6),
             with(request(0, 0), [](SceneSelection& s) { s.car = 10; }),
             with(request(0, 0), [](SceneSelection& s) { s.detail = 5; }),
             with(request(0, 0), [](SceneSelection& s) { s.championship_round = 12; }),
             with(request(9, 6), [](SceneSelection& s) { s.fantasy_sky = true; }),
         }) {
        EXPECT_EQ(test::error_text([&] { resolve_scene_selection(selection); }), range_message);
        SourceRandom random{1234};
        EXPECT_EQ(test::error_text([&] { draw_scene_selection(selection, random); }), range_message);
        // The range check has to come before any draw, so a refused request leaves the generator
        // where it was.
        EXPECT_EQ(random.state, 1234u);
    }
}

TEST(SceneSelection, CloudyTracksNeedAChoiceOfOneOrTwo)
{
    // These tracks have no fixed cloudy horizon. Other tracks ignore the choice, as the rows for
    // tracks 2 and 3 show.
    for (std::uint32_t track : {1u, 4u, 5u, 7u}) {
        EXPECT_EQ(test::error_text([&] { resolve_scene_selection(request(track, 2)); }), cloudy_message);
        // 3 and 0 lie just outside the two permitted choices and are refused like a missing one,
        // not clamped.
        EXPECT_EQ(test::error_text([&] { resolve_scene_selection(request(track, 2), 3); }), cloudy_message);
        EXPECT_EQ(test::error_text([&] { resolve_scene_selection(request(track, 2), 0); }), cloudy_message);
    }
}

TEST(SceneSelection, DrawTakesOneValueOnlyForCloudyTracksAskedForWeatherTwo)
{
    // From state 0 the next state is 2531011 = 0x269EC3: bit 16 is 0, so horizon 1.
    SourceRandom random{0};
    ResolvedSceneSelection const drawn = draw_scene_selection(request(4, 2), random);
    EXPECT_EQ(random.state, 2531011u);
    EXPECT_EQ(drawn.resolved_weather, 2u);
    EXPECT_EQ(drawn.horizon, 1u);

    // The next draw from there: state 2531011 * 214013 + 2531011.
    std::uint32_t const next_state = 2531011u * 214013u + 2531011u;
    // The product wraps modulo 2^32 as the generator's state does. The result is 505908858, whose
    // upper half is 7719; that is odd, so this draw gives horizon 2 and the two draws together
    // cover both outcomes.
    ResolvedSceneSelection const second = draw_scene_selection(request(7, 2), random);
    EXPECT_EQ(random.state, next_state);
    EXPECT_EQ(second.horizon, ((next_state >> 16) & 1u) + 1);

    // Re-resolving with the drawn horizon gives the same scene.
    ResolvedSceneSelection const again = resolve_scene_selection(second, second.horizon);
    EXPECT_EQ(again.resolved_weather, second.resolved_weather);
    EXPECT_EQ(again.horizon, second.horizon);

    auto with = [](SceneSelection selection, auto change) {
        change(selection);
        return selection;
    };
    // Track 5 with weather 2 would draw on its own, so the rows that add an extra or a round show
    // that an earlier rule settles the scene without a draw.
    for (SceneSelection const& selection : std::vector<SceneSelection>{
             request(1, 0), // weather 0 never draws, even where the usual weather is 2
             request(4, 0),
             request(0, 2), // not a drawing track
             request(9, 2),
             request(5, 3),
             with(request(5, 2), [](SceneSelection& s) { s.rain_falls_up = true; }),
             with(request(5, 2), [](SceneSelection& s) { s.cats_and_dogs = true; }),
             with(request(5, 2), [](SceneSelection& s) { s.fantasy_sky = true; }),
             with(request(5, 2), [](SceneSelection& s) { s.cartoon_sky = true; }),
             with(request(5, 2), [](SceneSelection& s) { s.championship_round = 2; }),
         }) {
        // A new generator for each row keeps a stray draw in one from failing the rows after it.
        SourceRandom untouched{99};
        draw_scene_selection(selection, untouched);
        EXPECT_EQ(untouched.state, 99u) << selection.track << "/" << selection.weather;
    }
}

TEST(TrackTable, HoldsTheTenTracks)
{
    EXPECT_EQ(track_table_entry(0).archive_prefix, "data/donl");
    // The table index and original_track are separate numberings: entry 0 holds 3 and entry 9
    // holds 10.
    EXPECT_EQ(track_table_entry(0).original_track, 3u);
    EXPECT_EQ(track_table_entry(3).light_direction, (std::array<std::int32_t, 3>{-31440, 52400, -23580}));
    EXPECT_EQ(track_table_entry(7).light_direction, (std::array<std::int32_t, 3>{-87325, 99800, 54890}));
    EXPECT_EQ(track_table_entry(9).archive_prefix, "data/land");
    EXPECT_EQ(track_table_entry(9).original_track, 10u);
    EXPECT_EQ(track_table_entry(9).music_track, 4u);
    EXPECT_EQ(track_table_entry(8).music_track, 3u);
    for (std::uint32_t track = 0; track < 10; ++track) {
        // Archive names are built by appending to the prefix, as in "data/donl" + "keep.bfp", so a
        // lost or added character would break the file name.
        EXPECT_EQ(track_table_entry(track).archive_prefix.size(), 9u);
    }
    // 10 is the first index past the end and must raise an error instead of reading beyond the
    // table.
    EXPECT_EQ(test::error_text([] { track_table_entry(10); }), "Track scene content is not implemented");
}

} // namespace
} // namespace varn::scene
