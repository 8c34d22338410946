/*
 * Fixes the rules for extras and player codes: which codes exist, which race modes admit them,
 * what switching one does to the rest of the state, and how the state is kept in a key=value file.
 * A code arrives by id through toggle_code, as typed text through enter_code or from a menu
 * through set_menu_code, and each call answers with an ExtrasChange. extras_for_race_mode cuts a
 * state down to what a mode admits. format_extras and parse_extras turn a state into text and
 * back, and save_extras and load_extras do the same for a path.
 */
#include "app/saves/extras_file.hpp"
#include "data/utf8_path.hpp"
#include "frontend/model/extras_state.hpp"
#include "frontend/model/player_codes.hpp"
#include "tests/support/temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>

namespace varn {
namespace {

using test::TempDir;
using ::testing::ThrowsMessage;

// The exact text of a default state, including the order of its keys. It has 17 code lines for 22
// codes, because some codes have no line of their own: code 18 is entered as SEWRIN, yet the
// parser refuses code_SEWRIN as a key.
std::string const default_text = "version=1\n"
                                 "all_tracks=off\n"
                                 "bonus_cars=off\n"
                                 "bonus_track=off\n"
                                 "earned_special_championship=off\n"
                                 "earned_car_8=off\n"
                                 "earned_car_9=off\n"
                                 "earned_track_threshold=1\n"
                                 "lock_code=off\n"
                                 "garage_code=off\n"
                                 "code_QZTELWA=off\n"
                                 "code_BRVOXK=off\n"
                                 "code_PLUVENK=off\n"
                                 "code_GWERAL=off\n"
                                 "code_DROSKIVN=off\n"
                                 "code_HUPENTIQ=off\n"
                                 "code_ZOLVEKAT=off\n"
                                 "code_WIBRENSU=off\n"
                                 "code_KAPLUVEZ=off\n"
                                 "code_TRONVELK=off\n"
                                 "code_FESKOLB=off\n"
                                 "code_VUNTRA=off\n"
                                 "code_RIMPADES=off\n"
                                 "code_BLAUNIXE=off\n"
                                 "code_POLKRADA=off\n"
                                 "code_GUNDERAL=off\n"
                                 "code_KLOVEDANT=off\n";

ExtrasState parse(std::string const& text)
{
    std::istringstream input(text);
    return parse_extras(input);
}

TEST(PlayerCodes, TableLookups)
{
    // Stops the test on a wrong size, since the loop below indexes the table up to 21.
    ASSERT_EQ(player_codes().size(), 22u);
    for (std::uint32_t id = 0; id < 22; ++id) {
        EXPECT_EQ(player_codes()[id].id, id);
        // Going from id to text and back to the same id also proves that no two codes share a
        // text.
        EXPECT_EQ(find_player_code(player_code_text(id)), id);
        EXPECT_EQ(player_code_always_selectable(id), id != 12);
    }
    // The first id past the table gives an empty text instead of failing.
    EXPECT_EQ(player_code_text(22), "");
    // Lookup needs the whole word in capitals: neither the lower-case form nor a word one letter
    // short is found.
    EXPECT_EQ(find_player_code("sewrin"), std::nullopt);
    EXPECT_EQ(find_player_code("SEWRI"), std::nullopt);
    EXPECT_EQ(find_player_code("SEWRIN"), 18u);
    // A menu lists its codes in display order, not by id: 9 stands between 3 and 5. A menu number
    // without codes gives an empty list.
    EXPECT_THAT(extras_menu_codes(2), ::testing::ElementsAre(2, 3, 9, 5, 6, 7));
    EXPECT_TRUE(extras_menu_codes(4).empty());
}

TEST(PlayerCodes, AllowedByRaceMode)
{
    // Runs one past the last id, so 22 checks that an id outside the table is refused in each
    // mode. Code 12 is inside the table but no mode admits it.
    for (std::uint32_t id = 0; id < 23; ++id) {
        bool const known = id < 22 && id != 12;
        EXPECT_EQ(player_code_allowed(id, race::RaceMode::single_race), known) << id;
        EXPECT_EQ(player_code_allowed(id, race::RaceMode::time_trial), known) << id;
        EXPECT_EQ(player_code_allowed(id, race::RaceMode::championship),
                  id == 0 || id == 1 || id == 10 || id == 19)
            << id;
        // A linkup shares 0, 1 and 10 with the championship, but admits 15 and 18 where the
        // championship admits 19.
        EXPECT_EQ(player_code_allowed(id, race::RaceMode::linkup),
                  id == 0 || id == 1 || id == 10 || id == 15 || id == 18)
            << id;
    }
}

TEST(ExtrasState, ToggleCodeAppliesSideEffects)
{
    ExtrasState state;
    // For toggle_code the four values show, in order, that the code exists, that the mode admits
    // it, that it was switched on and that the state changed. Code 17 in a championship exists but
    // is refused, so only the first is true; id 22 does not exist and gives the default answer.
    EXPECT_EQ(state.toggle_code(19, race::RaceMode::championship), (ExtrasChange{true, true, true, true}));
    EXPECT_TRUE(state.code_flags[19]);
    EXPECT_EQ(state.toggle_code(17, race::RaceMode::championship), (ExtrasChange{true, false, false, false}));
    EXPECT_EQ(state.toggle_code(22, race::RaceMode::single_race), ExtrasChange{});
    EXPECT_EQ(state.toggle_code(12, race::RaceMode::single_race), (ExtrasChange{true, false, false, false}));

    ExtrasState earned;
    earned.earned_track_threshold = 6;
    earned.earned_car_8 = earned.earned_car_9 = earned.earned_special_championship = true;
    // Code 14 wipes what was earned: the threshold drops from 6 to its default 1, and both cars
    // and the special championship go. The result equals a fresh state with only lock_code set.
    EXPECT_EQ(earned.toggle_code(14, race::RaceMode::single_race), (ExtrasChange{true, true, true, true}));
    ExtrasState locked;
    locked.lock_code = true;
    EXPECT_EQ(earned, locked);

    ExtrasState garage;
    // Switching the garage code on also marks cars 8 and 9 as earned. The second toggle clears the
    // code but not the cars.
    garage.toggle_code(20, race::RaceMode::time_trial);
    EXPECT_TRUE(garage.garage_code && garage.earned_car_8 && garage.earned_car_9);
    EXPECT_EQ(garage.toggle_code(20, race::RaceMode::time_trial), (ExtrasChange{true, true, false, true}));
    EXPECT_TRUE(garage.earned_car_8) << "switching the code off keeps the earned cars";

    ExtrasState showdown;
    showdown.toggle_code(21, race::RaceMode::single_race);
    // Toggled on and off again: the flag is clear, yet the special championship it opened stays
    // available.
    showdown.toggle_code(21, race::RaceMode::single_race);
    EXPECT_FALSE(showdown.code_flags[21]);
    EXPECT_TRUE(showdown.special_championship_available());
}

TEST(ExtrasState, AllCircuitsAndTrackAvailability)
{
    ExtrasState state;
    // The threshold is the highest open track and counts itself: at the default of 1, track 1 is
    // open and track 2 closed.
    EXPECT_TRUE(state.track_available(1));
    EXPECT_FALSE(state.track_available(2));
    // The code opens tracks 0 to 9, including the bonus track 9, without setting bonus_track.
    // Track 10 does not exist and stays closed.
    EXPECT_EQ(state.enter_code("SEWRIN", race::RaceMode::single_race).enabled, true);
    EXPECT_FALSE(state.bonus_track);
    for (std::uint32_t track = 0; track < 10; ++track) {
        EXPECT_TRUE(state.track_available(track)) << track;
    }
    EXPECT_FALSE(state.track_available(10));
    // The flag of code 18 and its active state are separate questions. After entry by text the
    // flag is set but the code is not active, so the menu call below still has something to
    // change.
    EXPECT_FALSE(state.code_active(18));
    EXPECT_TRUE(state.code_flag(18));
    EXPECT_EQ(state.set_menu_code(18, true), (ExtrasChange{true, true, true, true}));
    EXPECT_TRUE(state.code_active(18));
    // Setting what is already set is admitted but changes nothing. The third value is false
    // although the code stays on, because it tells of a switch made by this call.
    EXPECT_EQ(state.set_menu_code(18, true), (ExtrasChange{true, true, false, false}));
    EXPECT_EQ(state.highest_track(), 9u);

    ExtrasState helicopter;
    helicopter.all_tracks = true;
    helicopter.code_flags[16] = true;
    // Flag 16 closes track 0 even when all tracks are open.
    EXPECT_FALSE(helicopter.track_available(0));
    EXPECT_TRUE(helicopter.track_available(8));
    helicopter.all_tracks = false;
    helicopter.earned_track_threshold = 3;
    helicopter.bonus_track = true;
    // With flag 16 set the threshold still holds: at 3, track 3 is open and track 4 closed. Track
    // 9 stays closed although bonus_track is set.
    EXPECT_TRUE(helicopter.track_available(3));
    EXPECT_FALSE(helicopter.track_available(4));
    EXPECT_FALSE(helicopter.track_available(9));

    ExtrasState bonus;
    bonus.bonus_track = true;
    EXPECT_TRUE(bonus.track_available(9));
    // The bonus track opens track 9 alone and does not raise the threshold, so track 8 stays
    // closed.
    EXPECT_FALSE(bonus.track_available(8));
}

TEST(ExtrasState, CarsAndMenuCodes)
{
    ExtrasState state;
    EXPECT_TRUE(state.car_available(7));
    EXPECT_FALSE(state.car_available(8));
    state.earned_car_9 = true;
    // Cars 8 and 9 are earned separately, so having car 9 does not open car 8.
    EXPECT_FALSE(state.car_available(8));
    EXPECT_TRUE(state.car_available(9));
    // Code 15 opens car 8 without its being earned, but car 10 is beyond the range and stays
    // closed.
    EXPECT_EQ(state.set_menu_code(15, true).changed, true);
    EXPECT_TRUE(state.car_available(8));
    EXPECT_FALSE(state.car_available(10));
    // Code 14 is valid for toggle_code, but a menu call takes only codes that a menu lists and
    // leaves the state alone.
    EXPECT_EQ(state.set_menu_code(14, true), ExtrasChange{}) << "not on a menu";
    EXPECT_EQ(state.set_menu_code(5, true), (ExtrasChange{true, true, true, true}));
    EXPECT_EQ(state.set_menu_code(5, false), (ExtrasChange{true, true, false, true}));
    EXPECT_EQ(state.enter_code("sewrin", race::RaceMode::single_race), ExtrasChange{});
}

TEST(ExtrasState, FilteredForTheRaceMode)
{
    ExtrasState state;
    state.all_tracks = state.bonus_track = state.bonus_cars = true;
    state.lock_code = state.garage_code = true;
    state.earned_car_8 = true;
    state.earned_track_threshold = 5;
    // Mixes flags that the modes treat differently, so each filter below has something to keep and
    // something to drop.
    for (std::uint32_t id : {0, 1, 2, 9, 10, 12, 17, 19, 21}) {
        state.code_flags[id] = true;
    }

    auto const linked = extras_for_race_mode(state, race::RaceMode::linkup);
    // A linkup keeps the track and car extras and whatever was earned, but drops the lock and
    // garage codes. Of the nine flags set above, 0, 1 and 10 survive.
    EXPECT_TRUE(linked.all_tracks && linked.bonus_track && linked.bonus_cars);
    EXPECT_FALSE(linked.lock_code || linked.garage_code);
    EXPECT_TRUE(linked.earned_car_8);
    EXPECT_EQ(linked.earned_track_threshold, 5u);
    for (std::uint32_t id = 0; id < 22; ++id) {
        EXPECT_EQ(linked.code_flags[id], id == 0 || id == 1 || id == 10) << id;
    }

    auto const champion = extras_for_race_mode(state, race::RaceMode::championship);
    // A championship drops the track and car extras as well; flag 19 stays because that mode
    // admits the code.
    EXPECT_FALSE(champion.all_tracks || champion.bonus_track || champion.bonus_cars);
    EXPECT_TRUE(champion.code_flags[19]);
    EXPECT_FALSE(champion.code_flags[17]);

    auto const single = extras_for_race_mode(state, race::RaceMode::single_race);
    auto expected = state;
    // A single race loses only flag 12, the one code that no mode admits. Comparing the whole
    // state proves that nothing else was touched.
    expected.code_flags[12] = false;
    EXPECT_EQ(single, expected);
}

TEST(ExtrasFile, DefaultsRoundTrip)
{
    EXPECT_EQ(format_extras(ExtrasState{}), default_text);
    EXPECT_EQ(parse(default_text), ExtrasState{});
    // Only the version is required. Missing keys keep their defaults, and the last line needs no
    // line break.
    EXPECT_EQ(parse("version=1"), ExtrasState{});

    ExtrasState state;
    state.all_tracks = state.earned_car_9 = state.garage_code = true;
    state.earned_track_threshold = 9;
    state.code_flags[21] = state.code_flags[0] = true;
    EXPECT_EQ(parse(format_extras(state)), state);

    TempDir temp;
    auto const path = temp / "saves" / "extras.cfg";
    // Loading a missing file gives the defaults and does not create the file. The later save has
    // to make the missing folder itself.
    EXPECT_EQ(load_extras(path), ExtrasState{});
    EXPECT_FALSE(std::filesystem::exists(path));
    save_extras(path, state);
    EXPECT_EQ(load_extras(path), state);
}

TEST(ExtrasFile, ReadsLooseLayout)
{
    auto const state =
        parse("# saved by hand\r\n\n \t bonus_cars \t=\t on \r\n\n   code_VUNTRA=on\nversion=1");
    EXPECT_TRUE(state.bonus_cars);
    EXPECT_TRUE(state.code_flags[11]);
}

TEST(ExtrasFile, RefusesMalformedText)
{
    struct Case {
        std::string text;
        std::string message;
    };
    // Messages are compared whole. For the threshold, 0 and 10 are numbers outside 1 to 9, while
    // +3, an empty value and 4294967296, one more than 32 bits hold, already fail as numbers. The
    // repeated unknown key is refused at its first line, so it is reported as unknown and not as a
    // duplicate.
    for (auto const& [text, message] : std::vector<Case>{
             {"", "Cannot read Extras state with version=1"},
             {"bonus_cars=on\n", "Cannot read Extras state with version=1"},
             {"version=2\n", "Unsupported Extras state version"},
             {"version=1\nbonus_cars\n", "Extras entry needs key=value"},
             {"version=1\nbonus_cars=yes\n", "Extras flag requires on or off"},
             {"version=1\nbonus_cars=ON\n", "Extras flag requires on or off"},
             {"version=1\ncode_QZTELWA=1\n", "Extras flag requires on or off"},
             {"version=1\nearned_track_threshold=10\n", "Earned track threshold must be between 1 and 9"},
             {"version=1\nearned_track_threshold=0\n", "Earned track threshold must be between 1 and 9"},
             {"version=1\nearned_track_threshold=+3\n", "Invalid earned track threshold"},
             {"version=1\nearned_track_threshold=\n", "Invalid earned track threshold"},
             {"version=1\nearned_track_threshold=4294967296\n", "Invalid earned track threshold"},
             {"version=1\ncode_SEWRIN=on\n", "Unknown standalone Extras code flag: code_SEWRIN"},
             {"version=1\ncode_LAKWUPE=on\n", "Unknown standalone Extras code flag: code_LAKWUPE"},
             {"version=1\ncode_ZEBRUQ=on\n", "Unknown standalone Extras code flag: code_ZEBRUQ"},
             {"version=1\ncode_vuntra=on\n", "Unknown standalone Extras code flag: code_vuntra"},
             {"version=1\nAll_tracks=on\n", "Unknown Extras key: All_tracks"},
             {"version=1\nlock_code=on\nlock_code=on\n", "Duplicate Extras key: lock_code"},
             {"version=1\nversion=1\n", "Duplicate Extras key: version"},
             {"version=1\nmystery=1\nmystery=2\n", "Unknown Extras key: mystery"},
         }) {
        EXPECT_THAT([&] { parse(text); }, ThrowsMessage<std::runtime_error>(message)) << text;
    }
}

TEST(ExtrasFile, LoadNamesThePath)
{
    TempDir temp;
    auto const path = temp / "extras.cfg";
    test::write_file(path, "version=1\nbonus_cars=maybe\n");
    // The loader puts the path in front of the parser's reason, so the message tells which file to
    // look at.
    EXPECT_THAT([&] { load_extras(path); },
                ThrowsMessage<std::runtime_error>(display_path(path) + ": Extras flag requires on or off"));
    std::filesystem::remove(path);
    // A path that exists but cannot be read as a file must throw. Taking it for a missing file
    // would silently give the player a default state.
    std::filesystem::create_directory(path);
    EXPECT_THROW(load_extras(path), std::runtime_error) << "a directory is not read as the defaults";
}

TEST(ExtrasFile, SaveRefusesABadThresholdAndKeepsTheOldFile)
{
    TempDir temp;
    auto const path = temp / "extras.cfg";
    save_extras(path, ExtrasState{});
    ExtrasState state;
    state.earned_track_threshold = 10;
    // The threshold is checked before the existing file is replaced, so the refused save leaves
    // the old text in place, as the last check shows.
    EXPECT_THAT([&] { save_extras(path, state); },
                ThrowsMessage<std::runtime_error>("Earned track threshold must be between 1 and 9"));
    EXPECT_EQ(test::read_file(path), default_text);
}

} // namespace
} // namespace varn
