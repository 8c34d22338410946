// The end of one step: the finish of the race, the sounds, the Linkup publication, the wheel queues,
// the step clock and the snapshot.
#include "audio/rival_engine_audio.hpp"
#include "race/championship_points.hpp"
#include "session/race_awards.hpp"
#include "session/race_rules.hpp"
#include "session/scene_session_actors.hpp"
#include "session/scene_session_state.hpp"
#include "session/session_steps.hpp"
#include "session/split_screen_player.hpp"

#include <vector>

namespace varn {
namespace {

// Closes the step: it settles a finished race, runs the sounds, then publishes, counts and takes
// the snapshot. The sound stages consume what the effect stages left in work_, namely the prop
// sounds and the thunder request. Several of them are silent once the race is over, while the HUD,
// the step clock and the snapshots carry on. A finish scores the race before it stops the race
// audio and starts the finish loop.
constexpr std::uint32_t held_horn = 0x2000;

// Takes the part of the audio camera meant for other cars. The horn and the rival engines share
// it, so both are heard from the same view.
RaceCameraView camera_view(scene::RaceCamera const& camera) noexcept
{
    return audio_camera(camera.trackside(), camera.view()).others;
}

} // namespace

void SessionSteps::finish_stage(StepStage stage, StepFrame& frame)
{
    switch (stage) {
    case StepStage::race_finish:
        race_finish(frame);
        break;
    case StepStage::horn:
        horn(frame);
        break;
    case StepStage::finish_loop:
        if (s_.sounds.finish_loop_audio) {
            s_.sounds.finish_loop_audio->update();
        }
        break;
    case StepStage::second_player_silence:
        // Covers the second player alone, with audio index 1; player_sounds() does the same for
        // player one with index 0.
        if (s_.cars.second_player && at_boundary(s_.cars.second_player->body)) {
            session_.stop_player_audio(1);
        }
        break;
    case StepStage::contact_sounds:
        if (!session_.race_over()) {
            // Prop sounds gathered in a step after the race is over are not played.
            session_.play_contact_sounds(work_.prop_sounds);
            session_.update_wheel_audio();
            session_.update_skid_audio();
        }
        break;
    case StepStage::thunder:
        if (work_.thunder.due && s_.sounds.thunder_audio) {
            s_.sounds.thunder_audio->on_lightning(static_cast<std::uint32_t>(work_.thunder.strength),
                                                  s_.random);
        }
        break;
    case StepStage::engine_sounds:
        if (!session_.race_over()) {
            session_.update_engine_audio();
        }
        break;
    case StepStage::player_sounds:
        player_sounds();
        break;
    case StepStage::hud:
        session_.update_hud(); // both players' HUDs follow every step
        break;
    case StepStage::exhaust_sounds:
        if (!session_.race_over()) {
            session_.play_exhaust_sounds();
        }
        break;
    case StepStage::linkup_publication:
        if (s_.linkup.fleet) {
            session_.publish_linkup_state();
        }
        break;
    case StepStage::wheel_queues:
        if (!session_.race_over()) {
            session_.update_wheel_queues();
        }
        break;
    case StepStage::counters:
        ++s_.stepping.clock.steps;
        // Each step adds the fixed step length of 40 ms, so 25 steps add one second, however long
        // they took to run.
        s_.stepping.clock.simulated_ns += step_ns;
        break;
    case StepStage::snapshots:
        // The snapshots receive the frame's deadline, not the simulated time counted above.
        session_.advance_snapshots(frame.deadline_ns);
        break;
    default:
        break;
    }
}

void SessionSteps::race_finish(StepFrame const& frame)
{
    // Stands before the early return because a qualifying lap can end without the race ending.
    if (frame.qualifying_lap_finished) {
        session_.classify_qualifying();
    }
    if (!frame.race_finished) {
        return;
    }
    // A native race is scored by its own awards and takes precedence over a championship. With
    // neither, nothing is scored, but the audio change at the end still takes place.
    if (s_.rules.native_race) {
        race::RaceResults const results = session_.race_results();
        std::vector<std::uint32_t> order;
        // Row order becomes finishing order. Both limits are needed, so that an actor count above
        // the table size cannot read past the rows.
        for (std::uint32_t row = 0; row < results.actor_count && row < results.rows.size(); ++row) {
            order.push_back(results.rows[row].actor);
        }
        // Actors beyond the last place in the points table are cut off, so the order never has
        // more entries than there are places.
        if (order.size() > race::place_points.size()) {
            order.resize(race::place_points.size());
        }
        award_race_points(s_.rules.native_race->awards, order, s_.rules.local_actor);
    } else if (s_.rules.championship != nullptr) {
        race::RaceResults const results = session_.race_results();
        // The commentary runs before consume_race(), so it sees the championship as it stood
        // before this result was entered.
        if (s_.sounds.commentary) {
            s_.sounds.commentary->play_stage(audio::CommentaryStage::race_end, *s_.rules.championship,
                                             s_.random, &results);
        }
        // Read after play_stage(), so that a line started just now is counted as speaking.
        s_.rules.commentary_at_finish = s_.sounds.commentary && s_.sounds.commentary->speaking();
        s_.rules.championship->consume_race(results, 0);
        s_.rules.race_consumed = true;
        s_.rules.championship_save_requested = true; // the application saves the changed season
    }
    s_.audio.stop_music();
    session_.stop_race_audio();
    if (s_.sounds.finish_loop_audio) {
        s_.sounds.finish_loop_audio->start();
    }
}

void SessionSteps::horn(StepFrame const& frame)
{
    if (!s_.sounds.horn_audio) {
        return;
    }
    simulation::Motion const& body = *s_.cars.body;
    // Qualifying and Time Trial leave the start phase out of the horn's conditions.
    bool const rolling = s_.rules.options.qualifying || s_.rules.race_mode == race::RaceMode::time_trial;
    s_.sounds.horn_audio->set_camera(camera_view(*s_.views.camera));
    // Set in every step, so a released button or a failed condition passes false. The button is
    // tested as a single bit: held 0x2001 still counts, 0x0001 does not. The clock must be
    // running, the car driven by the player and on the surface, and outside qualifying and Time
    // Trial the start phase must not be green.
    s_.sounds.horn_audio->set_held((frame.player_one.held & held_horn) != 0 &&
                                   s_.cars.session->state() == race::SessionState::clock_running &&
                                   !body.ai_controlled() && !at_boundary(body) &&
                                   (rolling || s_.cars.session->start_phase() != race::StartLights::green));
}

void SessionSteps::player_sounds()
{
    // Leaving the surface ends the whole method, so the rival engines get no update in such a step
    // either.
    if (at_boundary(*s_.cars.body)) {
        session_.stop_player_audio(0);
        return;
    }
    // Comes before the race-over test, so the wheels go on turning after the finish.
    advance_wheel_spins(s_.cars.wheel_spin, s_.cars.body->body());
    // Requires rivals or a Linkup fleet, which the choice of car below relies on: without rivals
    // it reads the fleet unchecked.
    if (session_.race_over() || !s_.sounds.rival_engine_audio || !(s_.cars.rivals || s_.linkup.fleet)) {
        return;
    }
    std::vector<audio::RivalEngineSource> sources;
    std::uint32_t const count = session_.actor_count();
    for (std::uint32_t actor = 0; actor < count; ++actor) {
        // The local car is not a rival, and absent actors have no engine to hear.
        if (actor == s_.rules.local_actor ||
            actor_body_mode(s_.cars, s_.linkup, actor) == simulation::BodyMode::absent) {
            continue;
        }
        simulation::Motion const& body = session_.actor_motion(actor);
        simulation::CarControls const& c = body.controls();
        audio::RivalEngineSource source;
        source.actor = actor;
        source.car = s_.cars.rivals ? s_.cars.rivals->actor_car(actor) : s_.linkup.fleet->actor_car(actor);
        source.x = body.body().pose.position[0];
        source.y = body.body().pose.position[1];
        source.z = body.body().pose.position[2];
        // Just the rpm is taken from the engine input; position and car come from the lines above.
        source.rpm = audio::engine_audio_input(c.engine_speed, c.engine_sound_scale, c.throttle, c.gear).rpm;
        sources.push_back(source);
    }
    s_.sounds.rival_engine_audio->update(sources, session_.listener(false), camera_view(*s_.views.camera));
}

} // namespace varn
