// The race sounds of a session as its loading builds them, fed by the step passes and stopped
// again; and the finish loop following the window focus.
#include "audio/driving_audio.hpp"
#include "audio/engine_audio.hpp"
#include "audio/impact_audio.hpp"
#include "audio/listener.hpp"
#include "audio/race_cues.hpp"
#include "audio/rival_engine_audio.hpp"
#include "audio/scrape_audio.hpp"
#include "audio/settings.hpp"
#include "input/control_bits.hpp"
#include "input/input_event_queue.hpp"
#include "input/input_snapshot.hpp"
#include "overlay/pause_menu.hpp"
#include "race/championship_state.hpp"
#include "race/race_mode.hpp"
#include "scene/effects/cyclic_random_tables.hpp"
#include "scene/effects/engine_effects.hpp"
#include "scene/effects/race_camera.hpp"
#include "scene/effects/weather.hpp"
#include "session/scene_session.hpp"
#include "session/session_trace_view.hpp"
#include "simulation/motion_impl.hpp"
#include "simulation/rival_fleet.hpp"
#include "tests/session/scene_session_fixture.hpp"
#include "tests/support/clock_values.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <span>

namespace varn {
namespace {

using test::held_throttle;
using test::step_ns;

// A built race with its sounds loaded as the race's loading loads them (nothing drawn), switched
// on as activation does.
struct SoundedRace {
    explicit SoundedRace(SessionRequest const& request, race::ChampionshipState* championship = nullptr)
        : session(borrowed.build(data, request, championship))
    {
        session->loop().build_presentation(RaceLoadContext{.store = *data.store,
                                                           .lasting_store = *data.store,
                                                           .pixel_width = 640,
                                                           .viewport_width = 640,
                                                           .viewport_height = 480});
        test::switch_on(*session); // its rival audio reset makes the rivals' driving sounds
    }

    void run_seconds(int seconds)
    {
        for (int k = 0; k < seconds; ++k) {
            now += 25 * step_ns;
            session->loop().advance(now, {});
            borrowed.audio.mix_offline(44100);
        }
    }

    audio::FinishLoopAudio& finish_loop() { return *SessionArrangement::finish_loop_audio(*session); }

    test::SessionData data;
    test::Borrowed borrowed;
    std::unique_ptr<SceneSession> session;
    std::uint64_t now = 0;
};

bool no_skid_events(WheelQueue const& queue)
{
    return std::all_of(queue.event.begin(), queue.event.end(), [](std::int16_t e) { return e == -1; });
}

TEST(SessionSounds, ARaceWithItsSoundsLoadedStartsFeedsAndStopsThem)
{
    SoundedRace race(test::single_race());
    SceneSession& session = *race.session;
    SessionTraceView const s = session.probe().trace_view();
    std::uint32_t const me = session.probe().local_actor();
    ASSERT_NE(session.probe().rival_fleet(), nullptr);
    // Every rival got driving sounds of its own from player one's bank; player one has none there.
    for (std::uint32_t actor = 0; actor < 16; ++actor) {
        EXPECT_EQ(s.actor_driving_audio[actor] != nullptr, actor != me) << actor;
    }

    SessionArrangement::start_race_audio(session, 0);
    EXPECT_TRUE(s.engine_audio->playing());
    EXPECT_GT(race.borrowed.audio.playing_voice_count(), 0u);

    // The step passes feed the engine, the wheels and the skids of every car.
    session.input().record_key(0, 1, held_throttle, true);
    race.run_seconds(12);
    EXPECT_TRUE(s.engine_audio->playing());
    EXPECT_GT(s.counters.wheel_queue_updates, 250u);
    EXPECT_GT(s.counters.wheel_queue_events, 0u);
    EXPECT_GT(s.counters.wheel_audio_events, 0u);

    // Player one's wheels slide: the wheel-queue pass starts skids that the next skid pass plays.
    for (std::size_t w = 0; w < 4; ++w) {
        SessionArrangement::player_body(session).impl().body.longitudinal_slip[w] = 0x8000;
        SessionArrangement::player_body(session).impl().body.lateral_slip[w] = 0x8000;
        SessionArrangement::player_body(session).impl().body.wheel_contact[w] = 1;
    }
    SessionArrangement::update_wheel_queues(session);
    WheelQueue const& own = s.wheel_queues[me];
    for (std::int16_t const event : own.event) {
        EXPECT_TRUE(event == WheelQueue::skid_start || event == WheelQueue::skid_continue) << event;
    }
    EXPECT_EQ(own.strength, (std::array<std::int32_t, 4>{0x10000, 0x10000, 0x10000, 0x10000}));
    SessionArrangement::update_skid_audio(session);
    race.borrowed.audio.mix_offline(441);
    EXPECT_TRUE(s.driving_audio->skid_playing());

    // A prop knock, a hard impact of player one's car and a wall scrape, all heard from his view.
    auto const& stepped = session.probe().rival_fleet()->stepped_actors();
    ASSERT_NE(std::find(stepped.begin(), stepped.end(), me), stepped.end());
    Q16Vector const at = session.probe().player_body().body().pose.position;
    std::uint64_t const impacts = s.impact_audio->plays();
    std::uint64_t const scrapes = s.scrape_audio->plays();
    SessionArrangement::player_body(session).impl().body.impact_records.push_back(
        {at, simulation::ContactKind::impact, 0x10000, 1, 0});
    SessionArrangement::player_body(session).impl().body.contact_outputs.contact_point = at;
    SessionArrangement::player_body(session).impl().body.contact_outputs.scrape_speed = 0x10000;
    audio::ImpactEvent const knock{at[0], at[1], at[2], simulation::ContactKind::exhaust_bang, 0x10000, true};
    SessionArrangement::play_contact_sounds(session, std::span(&knock, 1));
    EXPECT_EQ(s.counters.prop_impact_plays, 1u);
    EXPECT_GE(s.impact_audio->plays(), impacts + 2) << "the knock and the impact";
    EXPECT_GT(s.scrape_audio->plays(), scrapes);

    // An over-revving engine bangs in its exhaust; the bang is heard through the impact sounds.
    scene::EngineEffectInput revving = session.probe().player_body().engine_effect_input();
    revving.engine_speed = revving.engine_reference + 0x10000;
    revving.gear = 1;
    revving.own_car = 1;
    revving.view_mask = 1;
    scene::EngineEffects& effects = SessionArrangement::engine_effects(session);
    for (int k = 0; k < 2000 && effects.output().bangs.empty(); ++k) {
        effects.tick();
        SessionArrangement::random_tables(session).cursor = 0;
        effects.step(&revving, 1);
    }
    ASSERT_FALSE(effects.output().bangs.empty());
    std::uint64_t const exhausts = s.counters.exhaust_plays;
    SessionArrangement::play_exhaust_sounds(session);
    EXPECT_LE(s.counters.exhaust_plays, exhausts + effects.output().bangs.size());

    // Stopping player one silences every race voice and leaves no skid to replay.
    SessionArrangement::stop_player_audio(session, 0);
    race.borrowed.audio.mix_offline(441);
    EXPECT_FALSE(s.engine_audio->playing());
    EXPECT_FALSE(s.driving_audio->skid_playing());
    EXPECT_EQ(session.view_probe().rival_skid_voices(), 0);
    EXPECT_EQ(race.borrowed.audio.playing_voice_count(), 0u);
    for (WheelQueue const& queue : s.wheel_queues) {
        EXPECT_TRUE(no_skid_events(queue));
        EXPECT_EQ(queue.reset_request, 0u);
    }
    // Without a split-screen player a stop for player two stops player one's sounds the same way.
    SessionArrangement::start_race_audio(session, race.now);
    EXPECT_TRUE(s.engine_audio->playing());
    SessionArrangement::stop_player_audio(session, 1);
    EXPECT_FALSE(s.engine_audio->playing());
}

TEST(SessionSounds, TheFinishLoopOfASingleRaceFollowsTheWindowFocus)
{
    SoundedRace race(test::single_race());
    race.finish_loop().start();
    race.borrowed.audio.mix_offline(441);
    ASSERT_TRUE(race.finish_loop().playing());
    race.session->loop().set_window_focus(false);
    EXPECT_FALSE(race.finish_loop().playing());
    race.session->loop().set_window_focus(true);
    EXPECT_TRUE(race.finish_loop().playing());

    // A championship race keeps its finish loop whatever the focus.
    race::ChampionshipState championship(false, 1, "ME", false);
    SessionRequest request = test::single_race(1);
    request.setup.mode = race::RaceMode::championship;
    SoundedRace season(request, &championship);
    season.finish_loop().start();
    season.session->loop().set_window_focus(false);
    EXPECT_TRUE(season.finish_loop().playing());
}

// The pause menu's keys are heard: the session plays the cues the menu asks for.
TEST(SessionSounds, ThePauseMenusKeysPlayItsCues)
{
    SoundedRace race(test::single_race());
    race.session->pause().open_pause_menu(audio::Settings{}, race.now);
    race.borrowed.audio.mix_offline(441);
    ASSERT_EQ(race.borrowed.audio.playing_voice_count(), 0u) << "a paused race is silent";
    InputSnapshot keys;
    keys.pressed = control_down;
    ASSERT_EQ(race.session->pause().take_pause_keys(keys).cues, std::vector<std::uint32_t>{78});
    EXPECT_EQ(race.borrowed.audio.playing_voice_count(), 1u);
}

// The ear looks where the camera looks: a source straight ahead is heard in the middle (59 or 68,
// either side of the gap the pan range leaves), one on the camera's right hand far right, one on its
// left far left.
TEST(SessionSounds, TheListenerHearsWhatLiesAheadOfTheCameraInTheMiddle)
{
    SoundedRace race(test::single_race());
    race.run_seconds(1);
    scene::WeatherCamera const camera =
        scene::make_weather_camera(race.session->view_probe().player_view().camera);
    audio::Listener const ear = race.session->view_probe().listener(false);
    auto heard_at = [&](Q16Vector const& direction, int sign) {
        std::int64_t const reach = 20; // units, well inside hearing range
        return audio::spatialize(static_cast<std::int32_t>(camera.position[0] + sign * reach * direction[0]),
                                 camera.position[1],
                                 static_cast<std::int32_t>(camera.position[2] + sign * reach * direction[2]),
                                 ear)
            .pan;
    };
    std::uint32_t const ahead = heard_at(camera.axis, 1);
    EXPECT_TRUE(ahead >= 55 && ahead <= 72) << ahead;
    std::uint32_t const right = heard_at(camera.first, 1);
    std::uint32_t const left = heard_at(camera.first, -1);
    EXPECT_TRUE((right > 100 && left < 25) || (right < 25 && left > 100)) << right << " " << left;
}

} // namespace
} // namespace varn
