/*
 * Builds scene sessions from a request and checks what came of it: who drives as which actor,
 * where he stands, whether he is held for the lights, and which fleet, progression and ghost
 * exist. Sample data and borrowed state are set up first, since the session draws on them, and the
 * request then picks the mode and the kind of start. Destroying a session writes its skid marks,
 * weather and damage state back into the borrowed state, which several tests read after reset(). A
 * failed build must leave those three as they were.
 */
#include "race/race_progression.hpp"
#include "race/session.hpp"
#include "race/time_trial_ghost.hpp"
#include "session/session_trace_view.hpp"
#include "session/split_screen_player.hpp"
#include "simulation/linkup_fleet.hpp"
#include "simulation/motion.hpp"
#include "simulation/qualifying_setup.hpp"
#include "simulation/race_grid.hpp"
#include "simulation/rival_fleet.hpp"
#include "simulation/start_placement.hpp"
#include "tests/network/session_fixture.hpp"
#include "tests/session/scene_session_fixture.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>
#include <sstream>

namespace varn {
namespace {

using test::Borrowed;
using test::grid_slot;
using test::planar_units;
using test::SessionData;

// A fresh session is built but not running: its loop stays inactive until something such as
// test::switch_on starts it, so these checks see the grid before the first step.
TEST(SceneSession, NativeSingleRacePutsFifteenRivalsOnTheColdGridAndHoldsThePlayer)
{
    SessionData data;
    Borrowed borrowed;
    auto session = borrowed.build(data, test::single_race(1));
    EXPECT_EQ(session->probe().race_mode(), race::RaceMode::single_race);
    ASSERT_NE(session->probe().rival_fleet(), nullptr);
    EXPECT_FALSE(session->probe().rival_fleet()->is_qualifying());
    EXPECT_EQ(session->probe().rival_fleet()->local_actor(), session->probe().local_actor());
    EXPECT_EQ(session->probe().local_actor(), 2u) << "car 1 drives as actor 2";
    ASSERT_NE(session->probe().progression(), nullptr);
    // The driver table is indexed by actor, not by car, so the name given for car 1 stands at
    // index 2.
    EXPECT_EQ(session->probe().drivers().drivers[session->probe().local_actor()].name, "ME");
    EXPECT_TRUE(session->probe().player_body().start_held());
    EXPECT_TRUE(session->probe().player_body().local_player());
    EXPECT_FALSE(session->probe().player_body().ai_controlled());
    EXPECT_EQ(session->probe().ghost(), nullptr);
    EXPECT_FALSE(session->loop().active());
    EXPECT_FALSE(session->loop().running());
    EXPECT_EQ(session->probe().second_player(), nullptr);
}

TEST(SceneSession, RivalsAreReplacedWithTheirProgressionAndTheWheelSpinCleared)
{
    SessionData data;
    Borrowed borrowed;
    auto session = borrowed.build(data, test::single_race(1));
    // Bound by reference, so the one name shows the spin both before and after the rivals are
    // replaced.
    std::array<std::array<std::int16_t, 4>, 16> const& spin = session->probe().trace_view().actor_wheel_spin;
    test::switch_on(*session);
    session->loop().advance(10'000'000'000, {}); // the rivals drive off after the start lights
    // Without some spin to begin with, the zeros expected below would prove nothing.
    ASSERT_NE(spin[3], (std::array<std::int16_t, 4>{}));
    SessionArrangement::initialize_rivals(*session, nullptr, nullptr);
    ASSERT_NE(session->probe().rival_fleet(), nullptr);
    EXPECT_FALSE(session->probe().rival_fleet()->is_qualifying());
    ASSERT_NE(session->probe().progression(), nullptr);
    for (std::size_t actor = 0; actor < spin.size(); ++actor) {
        EXPECT_EQ(spin[actor], (std::array<std::int16_t, 4>{})) << actor;
    }

    // A given grid is taken as it is.
    simulation::RaceGrid grid{};
    // The reverse order: grid position 0 holds actor 15 and position 15 holds actor 0. Grid
    // positions count from 0 but race positions from 1, so actor 15 is expected at race position
    // 1.
    for (std::uint32_t g = 0; g < 16; ++g) {
        grid[g] = 15 - g;
    }
    SessionArrangement::initialize_rivals(*session, nullptr, &grid);
    EXPECT_EQ(session->probe().rival_fleet()->grid(), grid);
    EXPECT_EQ(session->probe().progression()->race_position(15), 1u);
}

TEST(SceneSession, NativeQualifyingDrivesWithTheQualifyingFleet)
{
    SessionData data;
    Borrowed borrowed;
    SessionRequest request = test::single_race();
    request.setup.qualifying = true;
    auto session = borrowed.build(data, request);
    ASSERT_NE(session->probe().rival_fleet(), nullptr);
    EXPECT_TRUE(session->probe().rival_fleet()->is_qualifying());
    ASSERT_NE(session->probe().progression(), nullptr);
    std::uint32_t const me = session->probe().local_actor();
    EXPECT_TRUE(session->probe().progression()->active(me));
    // The progression answers for sixteen actors however few of them drive, so twelve must come
    // out inactive here.
    int active = 0;
    for (std::uint32_t actor = 0; actor < 16; ++actor) {
        active += session->probe().progression()->active(actor) ? 1 : 0;
    }
    EXPECT_EQ(active, 4) << "four cars qualify, his own among them";
    SessionTraceView const view = session->probe().trace_view();
    EXPECT_TRUE(view.handoff.pending);
    EXPECT_TRUE(view.handoff.qualifying);
    EXPECT_NE(view.qualifying_config, nullptr);
    EXPECT_EQ(view.native_awards, nullptr);
    // Qualifying rolls up to the line instead of standing at the lights, so the start is awaited
    // rather than held.
    EXPECT_TRUE(session->probe().player_session().awaiting_start());
    EXPECT_TRUE(session->probe().player_body().ai_controlled()) << "the computer drives him to the line";
}

TEST(SceneSession, ExtrasThatRuleOutTheNativeStartPutThePlayerLastOnAGeneratedGrid)
{
    // One of these flags is enough to lose the native start, so a new session is built with a
    // single flag set each time.
    for (std::uint32_t code : {8u, 0u, 17u}) {
        SessionData data;
        Borrowed borrowed;
        SessionRequest request = test::single_race();
        request.extras.code_flags[code] = true;
        auto session = borrowed.build(data, request);
        ASSERT_NE(session->probe().rival_fleet(), nullptr) << code;
        ASSERT_NE(session->probe().progression(), nullptr) << code;
        simulation::StartPlacement const last = grid_slot(data, 15);
        // Slots count from 0, so 15 is the last of sixteen. planar_units drops the fraction, so a
        // limit of 1 accepts a distance under two units: 1.9 becomes 1 and passes, 2.0 fails.
        // Height is not compared.
        EXPECT_LE(planar_units(session->probe().player_body().body().pose.position, last.x, last.z), 1)
            << code;
        EXPECT_TRUE(session->probe().player_body().start_held()) << code;
    }
}

TEST(SceneSession, CarsEightAndNineTakeTheOrdinaryStart)
{
    SessionData data;
    Borrowed borrowed;
    // No extra is set here: the car alone sends the player to the last slot, and the rivals are
    // still built.
    auto session = borrowed.build(data, test::single_race(9));
    EXPECT_EQ(session->probe().local_actor(), 8u);
    ASSERT_NE(session->probe().rival_fleet(), nullptr);
    simulation::StartPlacement const last = grid_slot(data, 15);
    EXPECT_LE(planar_units(session->probe().player_body().body().pose.position, last.x, last.z), 1);
}

TEST(SceneSession, OrdinaryQualifyingIsDrivenAloneFromARollingStart)
{
    SessionData data;
    Borrowed borrowed;
    SessionRequest request = test::single_race();
    request.setup.qualifying = true;
    // The flag that puts the player last in a race takes the whole fleet away in qualifying.
    // Without it the same request has both a rival fleet and a progression.
    request.extras.code_flags[8] = true;
    auto session = borrowed.build(data, request);
    EXPECT_EQ(session->probe().rival_fleet(), nullptr);
    EXPECT_EQ(session->probe().progression(), nullptr);
    EXPECT_FALSE(session->probe().player_body().start_held());
    EXPECT_TRUE(session->probe().player_session().awaiting_start());
    EXPECT_TRUE(session->probe().player_body().ai_controlled()) << "the computer drives to the line";
}

TEST(SceneSession, TimeTrialHasNoRivalsAndAnEmptyGhostWithoutARecord)
{
    SessionData data;
    Borrowed borrowed;
    SessionRequest request = test::single_race();
    request.setup.mode = race::RaceMode::time_trial;
    // Asks for a saved best lap although nothing has been saved. A missing record is no error: the
    // ghost exists with no samples, no ghost models are made and the pause notice stays empty.
    request.setup.load_best_lap = true;
    auto session = borrowed.build(data, request);
    EXPECT_EQ(session->probe().rival_fleet(), nullptr);
    EXPECT_EQ(session->probe().progression(), nullptr);
    ASSERT_NE(session->probe().ghost(), nullptr);
    EXPECT_EQ(session->probe().ghost()->ghost_sample_count(), 0u);
    EXPECT_EQ(session->view_probe().ghost_models(), nullptr);
    EXPECT_EQ(session->pause().notice(), "");
    EXPECT_FALSE(session->probe().player_body().start_held());
}

TEST(SceneSession, ADamagedGhostFileStillStartsTheTimeTrial)
{
    SessionData data;
    Borrowed borrowed;
    SessionRequest request = test::single_race();
    request.setup.mode = race::RaceMode::time_trial;
    request.setup.load_best_lap = true;
    // Used just to find the save path. Its arguments must name the same record the request leads
    // to; otherwise the damaged file would lie where the session does not look, and the test would
    // meet a missing file instead.
    race::TimeTrialGhost const probe(0, 0, 1, "ME");
    std::filesystem::path const file = probe.save_path(data.saves.path());
    std::filesystem::create_directories(file.parent_path());
    test::write_bytes(file, std::vector<std::uint8_t>{1, 2, 3});

    std::ostringstream captured;
    // std::cerr is global and captured is local, so the old buffer must be put back before the
    // test ends; later output would otherwise go to a destroyed buffer.
    std::streambuf* const old = std::cerr.rdbuf(captured.rdbuf());
    std::unique_ptr<SceneSession> session;
    try {
        session = borrowed.build(data, request);
    } catch (...) {
        // An exception from the build would skip the restore below, so it is done here before the
        // exception goes on.
        std::cerr.rdbuf(old);
        throw;
    }
    std::cerr.rdbuf(old);
    ASSERT_NE(session->probe().ghost(), nullptr);
    EXPECT_EQ(session->probe().ghost()->ghost_sample_count(), 0u);
    EXPECT_EQ(session->pause().notice(), "Ghost could not be loaded. Check the save file.");
    std::string const text = captured.str();
    // rfind from position 0 can match just at the very beginning, so this checks that the text
    // starts with the prefix. The single newline below means the trouble was reported once.
    EXPECT_EQ(text.rfind("Ghost: ", 0), 0u) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

TEST(SceneSession, ChampionshipRacePutsThePlayerOnHisSlotOfTheStartingGrid)
{
    SessionData data;
    Borrowed borrowed;
    // Declared before the session, which is given a pointer to it. The grid lists actors by
    // position from 0: index 3 holds actor 2, which is what car 1 drives as, so the player stands
    // on slot 3.
    race::ChampionshipState championship(false, 1, "ME", false);
    // The player (actor 2) starts fourth.
    championship.grid = {5, 7, 9, 2, 0, 1, 3, 4, 6, 8, 10, 11, 12, 13, 14, 15};
    SessionRequest request = test::single_race(1);
    request.setup.mode = race::RaceMode::championship;
    auto session = borrowed.build(data, request, &championship);
    ASSERT_NE(session->probe().rival_fleet(), nullptr);
    EXPECT_EQ(session->probe().rival_fleet()->grid().position_of(2), 3u);
    simulation::StartPlacement const fourth = grid_slot(data, 3);
    EXPECT_LE(planar_units(session->probe().player_body().body().pose.position, fourth.x, fourth.z), 1);
    EXPECT_TRUE(session->probe().player_body().start_held());
}

TEST(SceneSession, TwoLocalPlayersRaceEachOtherFromTheFrontOfTheGrid)
{
    SessionData data;
    Borrowed borrowed;
    SessionRequest request = test::single_race(1);
    request.setup.players = 2;
    request.cars = {1, 4};
    auto session = borrowed.build(data, request);
    // Two local players are actors 0 and 1 in player order. Car 1, which is actor 2 in a single
    // race, is actor 0 here, and car 4 is actor 1.
    EXPECT_EQ(session->probe().local_actor(), 0u);
    EXPECT_EQ(session->probe().rival_fleet(), nullptr);
    ASSERT_NE(session->probe().second_player(), nullptr);
    EXPECT_EQ(session->probe().second_player()->car, 4u);
    EXPECT_NE(session->probe().second_player()->body.ai_driver(), nullptr)
        << "his computer driver waits for the finish";
    EXPECT_TRUE(session->probe().second_player()->weather.has_value());
    // A progression does not depend on a rival fleet: the two players have one without the other.
    ASSERT_NE(session->probe().progression(), nullptr);
    EXPECT_EQ(session->probe().drivers().drivers[0].name, "ME");
    EXPECT_EQ(session->probe().drivers().drivers[1].name, "YOU");
    EXPECT_EQ(session->probe().drivers().drivers[1].car, 4u);
    simulation::StartPlacement const front = grid_slot(data, 0);
    EXPECT_LE(planar_units(session->probe().player_body().body().pose.position, front.x, front.z), 1);
    EXPECT_TRUE(session->probe().player_body().start_held());

    // Only player one's weather goes back.
    session.reset();
    EXPECT_TRUE(borrowed.weather.has_value());
}

TEST(SceneSession, TeardownHandsBackTheDamageSkidMarkAndWeatherState)
{
    SessionData data;
    Borrowed borrowed;
    EXPECT_FALSE(borrowed.skids.has_value());
    EXPECT_FALSE(borrowed.weather.has_value());
    // The pointer is reset at once, so the state is handed back by a race that never made a step.
    borrowed.build(data, test::single_race()).reset();
    ASSERT_TRUE(borrowed.skids.has_value()) << "engaged even though the race left no marks";
    EXPECT_TRUE(borrowed.weather.has_value());

    // The next race starts from what the first handed back.
    auto second = borrowed.build(data, test::single_race());
    second.reset();
    EXPECT_TRUE(borrowed.skids.has_value());
}

TEST(SceneSession, ThePreviousRaceStateComesBackAndGoesOnToTheNext)
{
    SessionData data;
    Borrowed borrowed;
    scene::SkidMarkPersistentState marks;
    marks.marks[0].quad.corners = {{{0, 0, 0}, {0x10000, 0, 0}, {0x10000, 0, 0x8000}, {0, 0, 0x8000}}};
    marks.marks[0].quad.colour = 0xff202020;
    marks.marks[0].quad.sector = 3;
    marks.marks[0].quad.gate = 1;
    marks.marks[0].fade_delay = 40;
    marks.ring_cursor = 1;
    borrowed.skids = marks;
    borrowed.damage.damage_cycle = 4;

    auto session = borrowed.build(data, test::single_race());
    SessionTraceView const race = session->probe().trace_view();
    EXPECT_EQ(race.skid_marks->persistent_state().ring_cursor, 1u);
    EXPECT_EQ(race.skid_marks->persistent_state().marks[0].quad, marks.marks[0].quad)
        << "the marks of the last race";
    EXPECT_EQ(race.damage->damage_cycle(), 4);
    // Copied while the session lives, because race points into it and must not be followed after
    // reset().
    scene::WeatherPersistentState const wind = race.weather->persistent_state();

    // The session works on its own copy. With the borrowed one blanked here, values found after
    // teardown can only have been written by the session: damage_cycle goes from 4 to 0 and back
    // to 4.
    borrowed.skids.reset();
    borrowed.damage.damage_cycle = 0;
    session.reset();
    ASSERT_TRUE(borrowed.skids.has_value());
    EXPECT_EQ(borrowed.skids->marks[0].quad, marks.marks[0].quad);
    EXPECT_EQ(borrowed.damage.damage_cycle, 4);
    ASSERT_TRUE(borrowed.weather.has_value());
    EXPECT_EQ(borrowed.weather->wind, wind.wind) << "as the race left it";
    EXPECT_EQ(borrowed.weather->strength, wind.strength);
    EXPECT_EQ(borrowed.weather->heading, wind.heading);
    EXPECT_EQ(borrowed.weather->gust_steps, wind.gust_steps);
}

TEST(SceneSession, AFailedBuildLeavesTheBorrowedStateAsItWas)
{
    SessionData data;
    // Driver tables the race cannot read: the build fails after the content, effects and images.
    test::write_bytes(data.dir / "data/config.bfp",
                      test::write_bfp(std::vector<test::Bytes>{test::Bytes{1, 2}, test::start_lap_bounds()}));
    Borrowed borrowed;
    borrowed.damage.damage_cycle = 3;
    // The random numbers are the exception to the test's name: the effects draw from the borrowed
    // generator itself before the driver tables fail, and those draws are not taken back.
    std::uint32_t const seed = borrowed.random.state;
    EXPECT_EQ(test::error_text<std::runtime_error>([&] { borrowed.build(data, test::single_race()); }),
              "Qualifying requires original AIBIN version3 driver banks");
    EXPECT_FALSE(borrowed.skids.has_value());
    EXPECT_FALSE(borrowed.weather.has_value());
    EXPECT_EQ(borrowed.damage.damage_cycle, 3);
    EXPECT_NE(borrowed.random.state, seed) << "the effects' tables had been drawn";
}

TEST(SceneSession, LinkupRaceBuildsTheFleetOfTheSharedRaceOnEachSide)
{
    SessionData data;
    network::loopback::Session lan(1);
    // The order counts: the players are ready before the host starts the race, and both sides must
    // have reached loading before a session can be built on it.
    lan.ready_all();
    // The list gives the actors by grid slot: slot 0 goes to actor 1 and slot 1 to actor 0.
    ASSERT_TRUE(lan.host->start_race(4242, {1, 0}));
    ASSERT_TRUE(lan.pump([&] { return lan.all_in(network::SessionPhase::loading); }));

    SessionRequest request = test::single_race();
    request.setup.mode = race::RaceMode::linkup;
    // The index is also the actor: the host is actor 0 and the client actor 1.
    std::array<NetworkRuntime*, 2> const sides{lan.host.get(), lan.clients[0].get()};
    for (std::uint32_t side = 0; side < 2; ++side) {
        Borrowed borrowed;
        // Borrowed::build takes no network, so the session is made from args() directly.
        auto session = std::make_unique<SceneSession>(borrowed.args(data, nullptr, 2, sides[side]), request);
        EXPECT_EQ(session->probe().local_actor(), side);
        EXPECT_EQ(session->probe().rival_fleet(), nullptr);
        ASSERT_NE(session->probe().linkup_fleet(), nullptr);
        EXPECT_EQ(session->probe().linkup_fleet()->actor_count(), 2u);
        EXPECT_EQ(session->probe().linkup_fleet()->local_actor(), side);
        ASSERT_NE(session->probe().progression(), nullptr);
        EXPECT_EQ(session->probe().drivers().drivers[0].name, "HOST");
        EXPECT_EQ(session->probe().drivers().drivers[1].name, "C1");
        // Actor 1 has the pole, actor 0 the second slot; both held for the lights.
        simulation::StartPlacement const slot = grid_slot(data, side == 0 ? 1 : 0);
        EXPECT_LE(planar_units(session->probe().player_body().body().pose.position, slot.x, slot.z), 1)
            << side;
        EXPECT_TRUE(session->probe().player_body().start_held());
        // The driver's pump, then the session takes what it took in.
        lan.pump_once(network::clock_ms());
        EXPECT_TRUE(session->loop().consume_linkup_events()) << side;
    }
}

TEST(SceneSession, LinkupWithoutASharedRaceFails)
{
    SessionData data;
    Borrowed borrowed;
    // A runtime that has neither started nor joined a race, so loading finds nothing to share and
    // must throw.
    NetworkRuntime lonely(1000, 1000, "127.0.0.1");
    SessionRequest request = test::single_race();
    request.setup.mode = race::RaceMode::linkup;
    EXPECT_EQ(test::error_text<std::runtime_error>(
                  [&] { SceneSession(borrowed.args(data, nullptr, 2, &lonely), request); }),
              "Linkup loading lost its shared race");
    // An object whose constructor throws is never destroyed as a whole, so nothing was handed
    // back.
    EXPECT_FALSE(borrowed.skids.has_value());
}

} // namespace
} // namespace varn
