// Whole races on the sample track, headless: every race mode built, stepped for a few seconds,
// paused, restarted where the rules allow it and torn down.
#include "race/session.hpp"
#include "session/session_trace_view.hpp"
#include "simulation/motion.hpp"
#include "tests/session/scene_session_fixture.hpp"
#include "tests/support/clock_values.hpp"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace varn {
namespace {

using test::Borrowed;
using test::SessionData;

using test::second_ns;

// One race to run and what to expect of it. championship makes the test create a ChampionshipState
// for the session to borrow, and restartable is the answer can_restart() must give; both stay
// false unless a row sets them.
struct Mode {
    std::string name;
    SessionRequest request;
    bool championship = false;
    bool restartable = false; // native races and two players restart in place
};

std::vector<Mode> modes()
{
    std::vector<Mode> out;
    out.push_back({"native single race", test::single_race(1), false, true});
    // Car 9 takes the ordinary start, so this race differs from the one above only in its car, yet
    // cannot restart.
    Mode ordinary{"ordinary single race", test::single_race(9)};
    out.push_back(ordinary);
    Mode qualifying{"native qualifying", test::single_race(2)};
    qualifying.request.setup.qualifying = true;
    qualifying.restartable = true;
    out.push_back(qualifying);
    Mode alone{"ordinary qualifying", test::single_race(2)};
    alone.request.setup.qualifying = true;
    // Code flag 8 rules out the native start, which turns the same qualifying request into a drive
    // without rivals and without a restart.
    alone.request.extras.code_flags[8] = true;
    out.push_back(alone);
    Mode trial{"time trial", test::single_race(3)};
    trial.request.setup.mode = race::RaceMode::time_trial;
    out.push_back(trial);
    Mode championship{"championship", test::single_race(1)};
    championship.request.setup.mode = race::RaceMode::championship;
    championship.championship = true;
    out.push_back(championship);
    Mode split{"two players", test::single_race(1)};
    split.request.setup.players = 2;
    split.request.cars = {1, 5};
    split.restartable = true;
    out.push_back(split);
    return out;
}

TEST(SceneSessionRace, EveryModeStepsPausesRestartsAndTearsDown)
{
    SessionData data;
    for (Mode const& mode : modes()) {
        SCOPED_TRACE(mode.name);
        Borrowed borrowed;
        std::optional<race::ChampionshipState> championship;
        if (mode.championship) {
            championship.emplace(false, mode.request.cars[0], "ME", false);
        }
        // The session uses the borrowed state and the championship until it is destroyed. Both are
        // declared before it, so they outlive it even when an exception ends the loop body early.
        auto session = borrowed.build(data, mode.request, championship ? &*championship : nullptr);
        bool const split = mode.request.setup.players == 2;
        SessionArrangement::reset_rival_driving_audio(*session, true);
        session->loop().set_viewport(640, 480, split);
        std::uint64_t now = 5 * second_ns;
        session->loop().set_active(now, true);
        AudioAdvance const timeline = [](std::uint64_t) {};
        // A copy, because moved() reads the body afresh on each call and measures from here.
        Q16Vector const start = session->probe().player_body().body().pose.position;
        auto const moved = [&] {
            Q16Vector const& p = session->probe().player_body().body().pose.position;
            double const dx = (p[0] - start[0]) / 65536.0;
            double const dz = (p[2] - start[2]) / 65536.0;
            return std::sqrt(dx * dx + dz * dz);
        };
        auto const steps = [&] { return session->probe().trace_view().clock.steps; };
        // Qualifying and time trials come to the line already moving, while the other modes stand
        // at the lights. The distance checks below split on this.
        bool const rolling =
            mode.request.setup.qualifying || mode.request.setup.mode == race::RaceMode::time_trial;

        // Four seconds of racing: a hundred steps.
        for (int frame = 0; frame < 240; ++frame) {
            // The division drops a fraction, so 240 frames of 16'666'666 ns make 3'999'999'840 ns,
            // 160 ns short of four seconds. At 40 ms a step that ends just before the hundredth
            // step, hence the margin of one either way.
            now += second_ns / 60;
            session->loop().advance(now, timeline);
        }
        EXPECT_GE(steps(), 99u);
        EXPECT_LE(steps(), 101u);
        if (rolling) {
            EXPECT_GT(moved(), 10.0) << "driven on from the rolling start";
        } else {
            EXPECT_LT(moved(), 1.0) << "held at the lights";
        }
        std::uint64_t const stepped = steps();

        // Paused time is never caught up.
        session->loop().set_active(now, false);
        // The clock runs on for three seconds while the race is inactive. Were that time kept, the
        // next active second would add about 100 steps instead of 25.
        now += 3 * second_ns;
        session->loop().advance(now, timeline);
        EXPECT_EQ(steps(), stepped);
        session->loop().set_active(now, true);
        now += second_ns;
        session->loop().advance(now, timeline);
        EXPECT_GE(steps(), stepped + 24);
        EXPECT_LE(steps(), stepped + 26);

        EXPECT_EQ(session->loop().can_restart(), mode.restartable);
        if (session->loop().can_restart()) {
            // Taken before the restart, which puts the lights back to dark; by now about five
            // seconds have been stepped.
            race::StartLights const lights = session->probe().player_session().start_phase();
            session->loop().restart(*data.store, now, true);
            race::Session const& again = session->probe().player_session();
            EXPECT_EQ(session->probe().player_body().body().speed_integer, 0)
                << "standing on its start again";
            // Of the restartable modes just native qualifying rolls; the native single race and
            // the two players stand at the lights.
            if (rolling) {
                EXPECT_LT(moved(), 1.0) << "back at the start of the approach";
                EXPECT_TRUE(again.awaiting_start());
            } else {
                EXPECT_NE(lights, race::StartLights::dark) << "the lights had begun before the restart";
                EXPECT_EQ(again.start_phase(), race::StartLights::dark) << "and begin again";
                EXPECT_TRUE(again.holds_start());
            }
            std::uint64_t const restarted = steps();
            for (int frame = 0; frame < 60; ++frame) {
                now += second_ns / 60;
                session->loop().advance(now, timeline);
            }
            EXPECT_GE(steps(), restarted + 24) << "the restarted race runs";
            EXPECT_LE(steps(), restarted + 26);
            if (rolling) {
                EXPECT_GT(moved(), 10.0) << "driven on again from the rolling start";
            }
        }
        // The skid marks go back to the borrowed state as the session is destroyed, so it must be
        // gone before the check.
        session.reset();
        EXPECT_TRUE(borrowed.skids.has_value());
    }
}

} // namespace
} // namespace varn
