// Pause, focus and the Linkup race's traffic of a scene session.
#include "audio/pause_cues.hpp"
#include "network/network_runtime.hpp"
#include "overlay/pause_menu.hpp"
#include "session/race_restart.hpp"
#include "session/race_rules.hpp"
#include "session/scene_session_state.hpp"
#include "session/split_screen_player.hpp"

#include <algorithm>
#include <variant>

namespace varn {
namespace {

// One hour in milliseconds. It is both the longest lap that counts as timed and the time entered
// for a skipped session.
constexpr std::uint32_t skipped_qualifying_ms = 3'600'000;

// True while the car is not at the motion boundary.
bool clear_of_motion_boundary(simulation::Motion const& body)
{
    return body.body().motion_boundary == 0;
}

} // namespace

// Switches the whole session between running and paused: snapshots, cameras, step schedule, input
// queues, then sounds. Clocks and queues restart from the same now_ns, so input deadlines and step
// deadlines stay aligned.
void SceneSession::set_active(std::uint64_t now_ns, bool active)
{
    Impl& s = *impl_;
    // A repeated call with the same state ends here; otherwise it would restart the schedule and
    // reset the input queues in the middle of a race.
    if (!s.stepping.activity.change(active)) {
        return;
    }
    // The first activation starts the race; nothing steps before it.
    s.stepping.running = s.stepping.running || active;
    // Drops the snapshots from before the switch, so the next frame or step captures afresh.
    s.views.snapshots.discard();
    if (!active) {
        s.views.camera->set_rear_view(false);
        if (s.sounds.thunder_audio) {
            s.sounds.thunder_audio->stop();
        }
    }

    // Paused time is never caught up: the next step is due 40 ms from now.
    s.stepping.schedule.start(now_ns);
    s.stepping.input_queue.reset(now_ns, active);
    SplitScreenPlayer* const second = s.cars.second_player.get();
    if (second != nullptr) {
        second->input_queue.reset(now_ns, active);
        second->camera.set_rear_view(false);
    }

    // Outside a single race the finish loop follows activity; in a single race set_window_focus
    // controls it instead.
    if (s.rules.race_mode != race::RaceMode::single_race && s.sounds.finish_loop_audio) {
        s.sounds.finish_loop_audio->set_audible(active);
    }
    if (s.sounds.commentary) {
        s.sounds.commentary->set_enabled(active);
    }

    // Read once, so the sound decisions for both players rest on the same answer.
    bool const over = race_over();
    if (!active) {
        stop_race_audio();
    } else if (over) {
        // Race sounds stop before the finish loop starts, so a race resumed after its end returns
        // to the loop and not to engine noise.
        stop_race_audio();
        if (s.sounds.finish_loop_audio) {
            s.sounds.finish_loop_audio->start();
        }
    } else if (!clear_of_motion_boundary(*s.cars.body)) {
        stop_race_audio();
    } else {
        // The audio camera is applied before any sound starts, and each sound is updated right
        // after its start, so it begins with the present state of the car.
        apply_audio_camera();
        if (s.sounds.engine_audio) {
            s.sounds.engine_audio->start();
            s.sounds.engine_audio->update(engine_input_for_state(), s.random);
        }
        if (s.sounds.driving_audio) {
            s.sounds.driving_audio->start(true);
            s.sounds.driving_audio->update(driving_audio_input(false));
        }
        for (std::unique_ptr<audio::DrivingAudio> const& rival : s.sounds.actor_driving_audio) {
            if (rival) {
                rival->start(false);
            }
        }
        enable_cue_sounds(0);
    }

    // Player two is judged by his own body, so his car can sound while player one's is at the
    // motion boundary. This follows player one's branch because stop_race_audio may have run
    // there.
    if (active && second != nullptr && !over && clear_of_motion_boundary(second->body)) {
        apply_audio_camera();
        if (second->engine) {
            second->engine->start();
            second->engine->update(engine_readout(true), s.random);
        }
        if (second->driving) {
            second->driving->start(true);
            second->driving->update(driving_audio_input(true));
        }
        enable_cue_sounds(1);
    }
}

race::PauseMenu const& SceneSession::pause_menu() const noexcept
{
    return impl_->views.pause_menu;
}

// The first argument is true only during a qualifying session that is not yet over. It is worked
// out before set_active pauses the session.
void SceneSession::open_pause_menu(audio::Settings const& audio, std::uint64_t now_ns)
{
    impl_->views.pause_menu.open(qualifying_running() && !race_over(), audio, race_mode());
    set_active(now_ns, false);
}

// Passes false even during qualifying, unlike open_pause_menu.
void SceneSession::pause_for_notice(audio::Settings const& audio, std::uint64_t now_ns)
{
    impl_->views.pause_menu.open(false, audio, race_mode());
    set_active(now_ns, false);
}

void SceneSession::open_leave_question(audio::Settings const& audio, std::uint64_t now_ns)
{
    impl_->views.pause_menu.open_confirmation(audio);
    set_active(now_ns, false);
}

// Plays the menu's cues in the order they were returned, then passes the whole result on; acting
// on the choice is left to the caller.
race::PauseMenuResult SceneSession::take_pause_keys(InputSnapshot const& input)
{
    Impl& s = *impl_;
    race::PauseMenuResult result = s.views.pause_menu.handle_input(input);
    if (s.sounds.pause_cues) {
        for (std::uint32_t const cue : result.cues) {
            s.sounds.pause_cues->play(cue);
        }
    }
    return result;
}

void SceneSession::set_window_focus(bool focused)
{
    Impl& s = *impl_;
    if (s.rules.race_mode == race::RaceMode::single_race && s.sounds.finish_loop_audio) {
        s.sounds.finish_loop_audio->set_audible(focused);
    }
}

// False means the network's race is gone or is no longer the one this session was built for. A
// session without a fleet has nothing to take and returns true.
bool SceneSession::consume_linkup_events()
{
    Impl& s = *impl_;
    if (!s.linkup.fleet) {
        return true;
    }
    // The LAN driver pumps the session; this takes what its last pump took in.
    NetworkRuntime& network = *s.linkup.network;
    network::LinkupRace const* race = network.race();
    // The generation is compared before events are taken, so those of a different race are not
    // applied to this session.
    if (race == nullptr || race->generation() != s.linkup.generation) {
        return false;
    }
    // take_linkup_events must stay the left operand: it then runs even when no finish loop exists,
    // where the reverse order would skip the events.
    if (take_linkup_events(network, linkup_view(s), s.linkup.marks) && s.sounds.finish_loop_audio) {
        s.audio.stop_music();
        stop_race_audio();
        s.sounds.finish_loop_audio->start();
    }
    return true;
}

void SceneSession::publish_linkup_state()
{
    Impl& s = *impl_;
    if (!s.linkup.fleet || s.linkup.network == nullptr) {
        return;
    }
    // The varn:: prefix is needed because the member of the same name hides the free function.
    varn::publish_linkup_state(*s.linkup.network, linkup_view(s), s.linkup.marks);
}

void SceneSession::classify_qualifying()
{
    Impl& s = *impl_;
    // A session ended before its first lap has no best lap, and one over an hour is beyond what the
    // classification times: both count as skipped.
    std::uint32_t const best = s.cars.session->best_lap_ms();
    // A best lap of 0 or of 3,600,001 ms is entered as 3,600,000, while 83,000 ms is entered
    // unchanged.
    bool const timed = best != 0 && best <= skipped_qualifying_ms;
    simulation::QualifyingClassification classification;
    simulation::classify_qualifying(classification, s.rules.drivers, timed ? best : skipped_qualifying_ms,
                                    s.random, nullptr);
    s.rules.classification = classification;
    // The championship takes the stored classification. The save is only requested by a flag here,
    // not carried out.
    if (s.rules.championship != nullptr) {
        s.rules.championship->consume_qualifying(*s.rules.classification);
        s.rules.race_consumed = true;
        s.rules.championship_save_requested = true;
    }
    s.audio.stop_music();
    stop_race_audio();
    if (s.sounds.finish_loop_audio) {
        s.sounds.finish_loop_audio->start();
    }
}

// Returns false before touching anything else when the session refuses to finish. Otherwise the
// car goes to the AI and the result is classified first, so the scene and HUD refresh shows the
// finished state.
bool SceneSession::end_qualifying_lap()
{
    Impl& s = *impl_;
    if (!s.cars.session->finish_rolling_session()) {
        return false;
    }
    s.cars.body->hand_over_to_ai(1);
    classify_qualifying();
    observe_scene();
    update_hud();
    return true;
}

bool SceneSession::can_restart() const
{
    Impl const& s = *impl_;
    RestartQuery query;
    query.mode = s.rules.race_mode;
    query.championship = s.rules.championship != nullptr;
    // Either sign of Linkup is enough, so the mode still counts when no fleet exists.
    query.linkup = s.linkup.fleet.has_value() || s.rules.race_mode == race::RaceMode::linkup;
    query.player_car = s.track.content.selection.car;
    // Without a second player the query keeps its default for that car.
    if (s.cars.second_player != nullptr) {
        query.second_player_car = s.cars.second_player->car;
    }
    query.native_record = s.rules.native_race.has_value();
    query.qualifying_one_player = s.rules.options.qualifying_one_player;
    return varn::can_restart(query, s.rules.extras);
}

} // namespace varn
