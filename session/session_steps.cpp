// The step loop of a race and the race part of one step: hand-off, Linkup gate, input, pit lanes,
// race sessions, progression, events, cameras and the simulation of the cars.
#include "session/session_steps.hpp"

#include "network/linkup_race.hpp"
#include "network/network_runtime.hpp"
#include "session/race_rules.hpp"
#include "session/scene_session_actors.hpp"
#include "session/scene_session_state.hpp"
#include "session/split_screen_player.hpp"
#include "session/step_input.hpp"
#include "simulation/car_boost.hpp"

#include <algorithm>
#include <exception>

namespace varn {
namespace {

// Mask tested against the held bits of an input snapshot. The next three are tested against the
// pressed bits, so a mask must be paired with the right field.
constexpr std::uint32_t held_rear_view = 0x800;
constexpr std::uint32_t pressed_next_view = 0x400;
constexpr std::uint32_t pressed_trackside = 0x1000;
constexpr std::uint32_t pressed_skip = 0x10;
// Not an input mask: this number goes to code_flag() and, when the flag is set, turns off the
// hooks of the car contact pass in split screen.
constexpr std::uint32_t code_no_car_collisions = 8;

// The rear view is written on every call from the held bit, so letting go of the button restores
// the normal view without a separate event. The other two controls act on pressed bits. Both
// players' cameras go through here, and both callers stop calling it once the race is over.
void camera_controls(scene::RaceCamera& camera, InputSnapshot const& input) noexcept
{
    camera.set_rear_view((input.held & held_rear_view) != 0);
    if ((input.pressed & pressed_next_view) != 0) {
        camera.next_view();
    }
    if ((input.pressed & pressed_trackside) != 0) {
        camera.toggle_trackside();
    }
}

// The hold flag of a standing start. A release goes through the start hold, which also puts the car
// in first gear: the flag alone would leave an automatic gearbox in neutral for the whole race.
void hold_at_start(simulation::Motion& body, bool hold) noexcept
{
    // The release path is taken only while the body still reports a held start. A request to hold,
    // or a release of a body that is not held, just writes the flag.
    if (!hold && body.start_held()) {
        body.set_start_hold(false);
    } else {
        body.set_hold(hold);
    }
}

// Tells a rolling start from a standing one. When true, the start_hold stage leaves the body alone
// and the clock_started event hands the car to the player instead of launching it.
bool rolling(SessionRules const& rules) noexcept
{
    return rules.options.qualifying || rules.race_mode == race::RaceMode::time_trial;
}

// Player two's session lives in the progression as participant 1, so the progression must exist
// whenever there is a second player. Callers check for the second player first.
race::Session& second_session(SessionRules& rules)
{
    return rules.progression->participant(1);
}

// Copies 16 entries from a bare pointer, so the progression's table must hold at least that many,
// whatever the number of cars in the race.
std::array<std::int32_t, 16> route_distances(race::RaceProgression const& progression)
{
    std::array<std::int32_t, 16> out{};
    std::copy_n(progression.route_distances(), out.size(), out.begin());
    return out;
}

// Takes pose and velocity as they are at the time of the call, so it has to be called after the
// body has stepped; otherwise the props would be tested against the car's previous position. The
// car argument is the car selection, not the actor index.
simulation::PropContactBody prop_body(simulation::Motion const& body, std::uint32_t car)
{
    simulation::PropContactBody out;
    out.pose = body.body().pose;
    out.velocity = body.body().velocity;
    out.car = car;
    out.own_car = 1;
    return out;
}

} // namespace

// The old angle is an input to the new one, so the caller must keep the array from step to step.
// Each wheel turns by its own speed.
void advance_wheel_spins(std::array<std::int16_t, 4>& angles, simulation::BodyState const& body) noexcept
{
    for (std::size_t w = 0; w < 4; ++w) {
        angles[w] = advance_wheel_spin(angles[w], body.wheel_speed[w]);
    }
}

// Keeps references to the session and its state, so the object must not outlive the session. The
// lists are reserved up front and merely cleared at the start of a step.
SessionSteps::SessionSteps(SceneSession& session, AudioAdvance const& audio) noexcept
    : session_{session}, s_{*session.impl_}, audio_{audio}
{
    work_.fragments.reserve(scene::scrape_queue_capacity);
    work_.sparks.reserve(scene::scrape_queue_capacity);
    work_.cars.reserve(16);
    work_.car_actors.reserve(16);
}

bool SessionSteps::stepping() const
{
    return s_.stepping.stepping();
}
bool SessionSteps::has_snapshots() const
{
    return s_.views.snapshots.has_snapshots();
}
void SessionSteps::advance_snapshots(std::uint64_t time_ns)
{
    session_.advance_snapshots(time_ns);
}
void SessionSteps::clear_snapshots()
{
    s_.views.snapshots.discard();
}

// Routes by the order of the StepStage values: below cockpit_shift is the race part, from there to
// below race_finish the effects, and the rest the finish. A new stage must therefore be placed in
// the matching range. Only the race part can stop or skip; the other two groups end in next.
StageResult SessionSteps::run_stage(StepStage stage, StepFrame& frame)
{
    if (stage < StepStage::cockpit_shift) {
        return race_stage(stage, frame);
    }
    if (stage < StepStage::race_finish) {
        effect_stage(stage, frame);
    } else {
        finish_stage(stage, frame);
    }
    return StageResult::next;
}

StageResult SessionSteps::race_stage(StepStage stage, StepFrame& frame)
{
    switch (stage) {
    case StepStage::pose_handoff:
        // The first stage resets the scratch data before a later stage can add to it, so nothing
        // from the previous step is counted or played twice.
        work_.velocity_before = {};
        work_.prop_updates_before = 0;
        work_.thunder = {};
        work_.fragments.clear();
        work_.sparks.clear();
        work_.cars.clear();
        work_.car_actors.clear();
        work_.prop_sounds.clear();
        pose_handoff();
        break;
    case StepStage::linkup_gate:
        return linkup_gate() ? StageResult::next : StageResult::stop;
    case StepStage::audio_timeline:
        if (audio_) {
            audio_(frame.deadline_ns);
        }
        break;
    case StepStage::commentary:
        commentary();
        break;
    case StepStage::input:
        take_input(frame);
        break;
    case StepStage::second_player_prestep:
        second_player_prestep();
        break;
    case StepStage::camera_and_sounds:
        camera_and_sounds(frame);
        break;
    case StepStage::motion_boundary:
        // The race part is skipped only when player one's car is at the boundary, the race is
        // still on and there is no second player. In split screen a skip would also hold up the
        // other player's car.
        if (at_boundary(*s_.cars.body) && !session_.race_over() && !s_.cars.second_player) {
            return StageResult::skip_race_part;
        }
        break;
    case StepStage::pit_lane:
        pit_lane();
        break;
    case StepStage::route_tracking:
        route_tracking();
        break;
    case StepStage::race_session:
        race_session(frame);
        break;
    case StepStage::ghost:
        ghost(frame);
        break;
    case StepStage::progression:
        progression();
        break;
    case StepStage::start_hold:
        // Rolling starts are left out because their hold is released once, by the clock_started
        // event.
        if (!rolling(s_.rules)) {
            hold_at_start(*s_.cars.body, s_.cars.session->holds_start());
        }
        break;
    case StepStage::second_player_race:
        second_player_race(frame);
        break;
    case StepStage::next_point:
        s_.cars.body->set_next_point(static_cast<std::int32_t>(s_.cars.session->next_point()));
        break;
    case StepStage::session_events:
        session_events(frame);
        break;
    case StepStage::finish_camera:
        finish_camera();
        break;
    case StepStage::driver_input:
        driver_input(frame);
        break;
    case StepStage::simulation:
        simulate(frame);
        break;
    case StepStage::race_camera:
        race_camera();
        break;
    // A stage with no case above passes through as next.
    default:
        break;
    }
    return StageResult::next;
}

// Applies the waiting poses once: the pending flag makes later steps return at once, until a new
// handoff is set.
void SessionSteps::pose_handoff()
{
    PoseHandoff& handoff = s_.cars.handoff;
    if (!handoff.pending) {
        return;
    }
    // After qualifying, the fleet places the cars if there are rivals; alone, the local car takes
    // its own entry from the poses and keeps rolling. A handoff that is not from qualifying moves
    // nothing without rivals, yet its flags are still cleared below.
    if (handoff.qualifying) {
        if (s_.cars.rivals) {
            s_.cars.rivals->apply_qualifying_physical_handoff(handoff.poses, *s_.cars.body);
        } else {
            s_.cars.body->set_pose_rolling(handoff.poses.at(s_.rules.local_actor));
        }
    } else if (s_.cars.rivals) {
        s_.cars.rivals->apply_physical_handoff(handoff.poses, *s_.cars.body);
    }
    handoff.pending = false;
    handoff.qualifying = false;
}

// Decides whether the step may go on. Without a Linkup fleet the gate is open.
bool SessionSteps::linkup_gate()
{
    if (!s_.linkup.fleet) {
        return true;
    }
    // Events are consumed before the pause is tested, so they are still taken in while the race is
    // paused. A false result closes the gate.
    if (!session_.consume_linkup_events()) {
        return false;
    }
    // No network or no race counts as not paused here.
    network::LinkupRace const* race = s_.linkup.network != nullptr ? s_.linkup.network->race() : nullptr;
    return race == nullptr || !race->paused();
}

void SessionSteps::commentary()
{
    if (s_.sounds.commentary) {
        // The update comes first so that the hold passed to the session reflects whether
        // commentary is speaking in this step, not the last one.
        s_.sounds.commentary->update();
        s_.cars.session->set_commentary_hold(s_.rules.commentary_at_finish, s_.sounds.commentary->speaking());
    }
}

void SessionSteps::take_input(StepFrame& frame)
{
    // Both players' queues are read at the same deadline, so their inputs belong to the same
    // moment of the race.
    frame.player_one = s_.stepping.input_queue.snapshot_at(frame.deadline_ns);
    if (SplitScreenPlayer* p2 = s_.cars.second_player.get()) {
        // Also kept on the player, because second_player_prestep() and driver_input() read it from
        // there rather than from the frame.
        p2->input = p2->input_queue.snapshot_at(frame.deadline_ns);
        frame.second_player = p2->input;
    }
}

// Does for player two what camera_and_sounds() and pit_lane() do for player one, and keeps the two
// sessions agreed on whether the laps are done.
void SessionSteps::second_player_prestep()
{
    SplitScreenPlayer* p2 = s_.cars.second_player.get();
    if (p2 == nullptr) {
        return;
    }
    race::Session& second = second_session(s_.rules);
    std::uint32_t const limit = s_.rules.options.lap_limit;
    // Both sessions get the same answer, so neither is told the laps are complete while the other
    // player still races. With a limit of 3, laps of 3 and 2 give false for both; 3 and 3 give
    // true for both.
    bool const both_done = s_.cars.session->completed_laps() >= limit && second.completed_laps() >= limit;
    s_.cars.session->set_laps_complete(both_done);
    second.set_laps_complete(both_done);

    if (!session_.race_over()) {
        camera_controls(p2->camera, p2->input);
    }

    // The second argument is true while the player drives and false under AI control. The
    // crossing's three flags are tested independently, so one step may act on several.
    simulation::PitLane::Crossing const crossing =
        p2->pit_lane.advance(p2->body.body().pose.position, !p2->body.ai_controlled());
    if (crossing.crossed) {
        second.reset_route_cursor();
    }
    if (crossing.entered) {
        p2->last_pit_entry_ns = s_.stepping.clock.simulated_ns;
        p2->body.hand_over_to_ai(0);
        if (p2->pit_cue) {
            p2->pit_cue->play();
        }
        ++p2->pit_entries;
    }
    if (crossing.exited) {
        // Control returns to the player only if laps remain. A car that has reached the limit
        // stays with the AI when it leaves the lane.
        if (second.completed_laps() < limit) {
            p2->body.return_to_player();
        }
        ++p2->pit_exits;
    }
    // Guidance and barriers are refreshed in every step, not just on a crossing, so that the body
    // follows the lane's current state.
    p2->body.set_pit_guidance(p2->pit_lane.guidance());
    p2->body.set_barrier_contacts(p2->pit_lane.barriers());
}

void SessionSteps::camera_and_sounds(StepFrame const& frame)
{
    if (session_.race_over()) {
        return;
    }
    // The view is changed before the audio camera is applied, so the sound matches a camera switch
    // within the same step.
    camera_controls(*s_.views.camera, frame.player_one);
    session_.apply_audio_camera();
}

// Player one's pit lane: the AI drives from entry to exit, and control goes back only if there is
// still racing to do.
void SessionSteps::pit_lane()
{
    simulation::Motion& body = *s_.cars.body;
    bool const over = session_.race_over();
    simulation::PitLane::Crossing const crossing =
        s_.cars.pit_lane->advance(body.body().pose.position, !body.ai_controlled());
    if (crossing.crossed) {
        s_.cars.session->reset_route_cursor();
    }
    if (crossing.entered) {
        s_.stepping.clock.last_pit_entry_ns = s_.stepping.clock.simulated_ns;
        // The argument is 1 once the race is over, the same value that the race_finished event
        // passes, and 0 for an ordinary pit stop.
        body.hand_over_to_ai(over ? 1 : 0);
        if (s_.sounds.pit_lane_cue) {
            s_.sounds.pit_lane_cue->play();
        }
        ++s_.stepping.clock.pit_entries;
    }
    if (crossing.exited) {
        // In split screen player one may have finished while player two still races, so the race
        // is not over but the car must stay with the AI. With a limit of 3 and 3 laps completed,
        // leaving the lane does not return control.
        bool const second_waits =
            s_.cars.second_player && s_.cars.session->completed_laps() >= s_.rules.options.lap_limit;
        if (!over && !second_waits) {
            body.return_to_player();
        }
        ++s_.stepping.clock.pit_exits;
    }
    body.set_pit_guidance(s_.cars.pit_lane->guidance());
    body.set_barrier_contacts(s_.cars.pit_lane->barriers());
}

// Nearest-route tracking is on while a player drives and off under AI control. It is set again in
// each run because pit crossings and session events change the driver.
void SessionSteps::route_tracking()
{
    s_.cars.session->set_nearest_route_tracking(!s_.cars.body->ai_controlled());
    if (SplitScreenPlayer* p2 = s_.cars.second_player.get()) {
        second_session(s_.rules).set_nearest_route_tracking(!p2->body.ai_controlled());
    }
}

// Sets active_ms_, which ghost() and progression() read, and frame.events, which ghost() and
// session_events() read. It must run before them in the step.
void SessionSteps::race_session(StepFrame& frame)
{
    // The session is advanced to the end of this step, so one step length is added to the
    // simulated time.
    std::uint64_t const end = s_.stepping.clock.simulated_ns + step_ns;
    // Until the step's end passes the clock start the time is 0; the comparison also keeps the
    // unsigned subtraction from wrapping. Division drops the fraction: 16,900,000 ns gives 16 ms.
    active_ms_ =
        end > s_.stepping.clock.clock_start_ns ? (end - s_.stepping.clock.clock_start_ns) / 1'000'000 : 0;
    frame.events = s_.cars.session->advance(active_ms_, s_.cars.body->body().pose.position,
                                            (frame.player_one.pressed & pressed_skip) != 0);
}

void SessionSteps::ghost(StepFrame const& frame)
{
    if (!s_.rules.ghost) {
        return;
    }
    simulation::BodyPose const& pose = s_.cars.body->body().pose;
    // The ghost gets the same events and race time as the session's own step, so its lap
    // boundaries come from the session and are not worked out again.
    s_.rules.ghost->advance(active_ms_, race::GhostPose{pose.position, pose.rows}, frame.events.data(),
                            frame.events.size(), s_.cars.session->last_lap_ms());
}

void SessionSteps::progression()
{
    if (!s_.rules.progression) {
        return;
    }
    s_.rules.progression->advance(active_ms_, *s_.cars.session, session_.progression_positions());
    // Horns are stopped on the step in which the race finishes, since a horn sounding at that
    // moment would otherwise need a later release to end it.
    if (s_.rules.progression->finished_this_step()) {
        if (s_.sounds.horn_audio) {
            s_.sounds.horn_audio->stop();
        }
        if (s_.cars.second_player && s_.cars.second_player->horn) {
            s_.cars.second_player->horn->stop();
        }
    }
}

void SessionSteps::second_player_race(StepFrame& frame)
{
    SplitScreenPlayer* p2 = s_.cars.second_player.get();
    if (p2 == nullptr) {
        return;
    }
    race::Session& second = second_session(s_.rules);
    // Player two has no event list in this step, so the start is recognised from state: timing has
    // started while both session and body still hold. This gives the launch that player one gets
    // from clock_started, and must come before hold_at_start() below, which may release the body
    // and make the test fail.
    if (second.timing_started() && second.holds_start() && p2->body.start_held()) {
        simulation::StartEvents events;
        events.hold = 1;
        events.launch = 1;
        p2->body.apply_start_events(events);
    }
    hold_at_start(p2->body, second.holds_start());
    p2->body.set_next_point(static_cast<std::int32_t>(second.next_point()));
    // The flag makes this a single handover; without it the lap test would repeat it in every step
    // after the finish.
    if (!p2->finished_to_ai && second.completed_laps() >= s_.rules.options.lap_limit) {
        p2->body.hand_over_to_ai(1);
        p2->finished_to_ai = true;
    }
    // Split screen ends its race here, once, when the progression is classified. The race_finished
    // event deliberately leaves frame.race_finished alone when there is a second player.
    if (!s_.rules.two_player_classified && s_.rules.progression->classified()) {
        s_.rules.two_player_classified = true;
        s_.cars.session->set_laps_complete(true);
        second.set_laps_complete(true);
        frame.race_finished = true;
    }
    // The chase camera follows the car unless the session asks for the finish camera or the player
    // chose the trackside view; both of those use the finish camera object.
    if (!second.finish_camera() && !p2->camera.trackside()) {
        p2->camera.follow_heading(p2->body.body().pose, false);
    } else {
        p2->finish_camera.update(p2->body.body().pose.position,
                                 second.state() == race::SessionState::race_finish_view);
    }
}

// Turns the events returned by the session's advance into sound, control changes and frame flags,
// in the order they were reported.
void SessionSteps::session_events(StepFrame& frame)
{
    simulation::Motion& body = *s_.cars.body;
    for (race::SessionEvent const event : frame.events) {
        switch (event) {
        case race::SessionEvent::start_ready:
        case race::SessionEvent::start_go:
            if (s_.sounds.start_light_audio) {
                s_.sounds.start_light_audio->play(event == race::SessionEvent::start_go);
            }
            break;
        case race::SessionEvent::clock_started:
            if (s_.linkup.network != nullptr) {
                s_.linkup.network->begin_racing();
            }
            if (rolling(s_.rules)) {
                // A car still in the pit lane stays with the AI, and pit_lane() returns it on
                // exit. The start hold below is released in either case.
                if (!s_.cars.pit_lane->active()) {
                    // Time trial takes precedence: with both qualifying and time trial set, the
                    // plain return is used and not the centred one.
                    if (s_.rules.options.qualifying && s_.rules.race_mode != race::RaceMode::time_trial) {
                        body.return_to_player_centred();
                    } else {
                        body.return_to_player();
                    }
                }
                body.set_start_hold(false);
            } else {
                // A standing start launches the car, with the hold taken from the session as it is
                // now, rather than returning control.
                simulation::StartEvents events;
                events.hold = s_.cars.session->holds_start() ? 1 : 0;
                events.launch = 1;
                body.apply_start_events(events);
            }
            break;
        case race::SessionEvent::qualifying_finished:
            body.hand_over_to_ai(0);
            frame.qualifying_lap_finished = true;
            break;
        case race::SessionEvent::finish_view_started:
            if (s_.sounds.commentary && s_.rules.championship != nullptr &&
                s_.cars.session->state() == race::SessionState::race_finish_view) {
                s_.sounds.commentary->play_stage(audio::CommentaryStage::intro, *s_.rules.championship,
                                                 s_.random, nullptr);
            }
            break;
        case race::SessionEvent::qualifying_view_ended:
            // The race that follows qualifying starts from this step's deadline.
            session_.start_race(frame.deadline_ns, nullptr);
            break;
        case race::SessionEvent::race_finished:
            body.hand_over_to_ai(1);
            // Applies to a race without a second player or Linkup fleet. Split screen waits for
            // classification in second_player_race().
            if (!frame.race_finished && !s_.cars.second_player && !s_.linkup.fleet) {
                frame.race_finished = true;
            }
            break;
        case race::SessionEvent::finish_sequence_ended:
            // The result view is over (or skipped): the application takes the player out.
            s_.rules.finish_sequence_done = true;
            s_.rules.leave_requested = true;
            break;
        // Nothing to do here for laps; ghost() receives these same events.
        case race::SessionEvent::lap_completed:
        case race::SessionEvent::lap_restarted:
            break;
        }
    }
}

void SessionSteps::finish_camera()
{
    race::SessionState const state = s_.cars.session->state();
    simulation::BodyPose const& pose = s_.cars.body->body().pose;
    // Work done once on entering a state: the countdown is cleared, a rolling wait gets the
    // track's start heading, and qualifying_finished places the finish camera for the first time.
    if (state != s_.views.last_session_state) {
        s_.views.finish_camera->clear_countdown();
        s_.views.last_session_state = state;
        if (state == race::SessionState::rolling_wait) {
            s_.views.camera->set_heading(scene::race_camera_start_heading(s_.track.content.selection.track));
        } else if (state == race::SessionState::qualifying_finished) {
            s_.views.finish_camera->update(pose.position, false);
        }
    }
    if (!s_.cars.session->finish_camera() && !s_.views.camera->trackside()) {
        // In the rolling wait the heading is followed in race_camera(), after the car has moved.
        if (state != race::SessionState::rolling_wait) {
            s_.views.camera->follow_heading(pose, false);
        }
    } else if (state != race::SessionState::qualifying_finished &&
               state != race::SessionState::qualifying_finish_view) {
        // The two qualifying finish states are left out because race_camera() updates their finish
        // camera after the simulation, from the new position.
        s_.views.finish_camera->update(pose.position, state == race::SessionState::race_finish_view);
    }
}

void SessionSteps::driver_input(StepFrame& frame)
{
    bool const showdown = s_.rules.championship != nullptr && s_.rules.championship->showdown;
    // One mirroring decision serves both players, so their steering can't differ.
    bool const mirrored = steering_mirrored(s_.rules.extras, showdown);
    frame.player_one_input = make_driver_input(frame.player_one, mirrored);
    if (s_.cars.second_player) {
        frame.second_player_input = make_driver_input(s_.cars.second_player->input, mirrored);
    }
    frame.scale = session_step_scale(s_.rules.extras);
    // Saved before the cars move, because the camera step needs the velocity from both sides of
    // the simulation.
    work_.velocity_before[0] = s_.cars.body->body().velocity;
    if (s_.cars.second_player) {
        work_.velocity_before[1] = s_.cars.second_player->body.body().velocity;
    }
}

void SessionSteps::simulate(StepFrame const& frame)
{
    // The prop counter is noted before the step so that the updates made by this step can be told
    // apart.
    work_.prop_updates_before = s_.cars.props->state().prop_updates;
    // Exactly one simulation runs per step. The order of the tests matters if more than one mode
    // is set up: Linkup comes first, then rivals, then split screen.
    if (s_.linkup.fleet) {
        simulate_linkup(frame);
    } else if (s_.cars.rivals) {
        simulate_rivals(frame);
    } else if (s_.cars.second_player) {
        simulate_split_screen(frame);
    } else {
        simulate_alone(frame);
    }
}

void SessionSteps::simulate_linkup(StepFrame const& frame)
{
    simulation::LinkupFleet& fleet = *s_.linkup.fleet;
    race::RaceProgression& progression = *s_.rules.progression;
    std::array<bool, 8> finished{};
    if (network::LinkupRace const* race =
            s_.linkup.network != nullptr ? s_.linkup.network->race() : nullptr) {
        for (network::RaceParticipant const& participant : race->participants()) {
            // Actors without a participant entry stay unfinished, and an actor number of 8 or more
            // is ignored instead of writing past the array.
            if (participant.actor < finished.size()) {
                finished[participant.actor] = participant.finished;
            }
        }
    }
    std::array<std::uint32_t, 16> const order = progression.running_order();
    fleet.set_spatial_ring(order);
    // The first actor in position 1 becomes leader. If none is found, the fleet's leader is not
    // set in this step.
    for (std::uint32_t actor = 0; actor < fleet.actor_count(); ++actor) {
        if (progression.race_position(actor) == 1) {
            fleet.set_leader(actor);
            break;
        }
    }
    fleet.set_route_distances(route_distances(progression),
                              static_cast<std::int32_t>(progression.route_length()));
    // Ring, leader and route distances are set beforehand so that the fleet steps with this step's
    // standings.
    fleet.step(frame.scale, &*s_.cars.body, frame.player_one_input, progression.next_points(*s_.cars.session),
               finished, s_.cars.body->start_held(), &*s_.cars.props);
    s_.sounds.car_impact_count += fleet.car_impacts().size();
    for (std::uint32_t actor = 0; actor < fleet.actor_count(); ++actor) {
        // The local car is left out here and in simulate_rivals(); these angles are for the other
        // cars.
        if (actor != s_.rules.local_actor) {
            advance_wheel_spins(s_.cars.actor_wheel_spin[actor],
                                fleet.body_const(actor, &*s_.cars.body)->body());
        }
    }
}

void SessionSteps::simulate_rivals(StepFrame const& frame)
{
    simulation::RivalFleet& fleet = *s_.cars.rivals;
    race::RaceProgression& progression = *s_.rules.progression;
    std::array<std::uint8_t, 16> finished{};
    for (std::uint32_t actor = 0; actor < 16; ++actor) {
        finished[actor] = progression.finished(actor) ? 1 : 0;
    }
    fleet.set_spatial_ring(progression.running_order());
    fleet.set_route_distances(route_distances(progression),
                              static_cast<std::int32_t>(progression.route_length()));
    // A negative counter is raised to 0 before the cast, since -1 would become 4,294,967,295.
    fleet.set_release_counter(static_cast<std::uint32_t>(std::max(s_.cars.session->release_counter(), 0)));
    fleet.step(frame.scale, *s_.cars.body, progression.next_points(*s_.cars.session), finished,
               s_.cars.body->start_held(), frame.player_one_input, &*s_.cars.props);
    for (std::uint32_t actor = 0; actor < 16; ++actor) {
        // A rival that the step has left absent is taken out of the progression. The active test
        // keeps it from being removed again in later steps.
        if (actor != s_.rules.local_actor && fleet.body_mode(actor) == simulation::BodyMode::absent &&
            progression.active(actor)) {
            progression.remove_actor(actor);
        }
    }
    s_.sounds.car_impact_count += fleet.car_impacts().size();
    for (std::uint32_t actor = 0; actor < 16; ++actor) {
        if (actor != s_.rules.local_actor && fleet.body_mode(actor) != simulation::BodyMode::absent) {
            advance_wheel_spins(s_.cars.actor_wheel_spin[actor], fleet.rival_body(actor));
        }
    }
}

// Steps both cars, then the props, then resolves car and prop contacts, and completes both bodies
// last. Contacts thus see both cars at their new positions.
void SessionSteps::simulate_split_screen(StepFrame const& frame)
{
    SplitScreenPlayer& p2 = *s_.cars.second_player;
    simulation::Motion& one = *s_.cars.body;
    simulation::Motion& two = p2.body;
    one.begin_step();
    two.begin_step();
    // Car boost waits until the start hold is released, so standing cars are not affected.
    if (s_.cars.car_boost != 0 && !one.start_held()) {
        bool const one_leads = s_.rules.progression->race_position(0) == 1;
        Q16Vector const leader = (one_leads ? one : two).body().pose.position;
        std::array<simulation::Motion*, 2> const cars{&one, &two};
        for (std::size_t k = 0; k < 2; ++k) {
            simulation::Motion& car = *cars[k];
            // The last argument is true for the leader alone. If player two leads, one_leads is
            // false: k = 0 gives true == false, so false, and k = 1 gives false == false, so true.
            // The stored boost value is fed back in from the previous step.
            simulation::CarBoostOutput const boost = simulation::update_car_boost(
                car.controls().maximum_throttle, static_cast<std::int32_t>(s_.cars.boost_values[k]),
                car.controls().base_throttle, car.body().pose.position, leader, (k == 0) == one_leads);
            s_.cars.boost_values[k] = static_cast<std::uint32_t>(boost.tire_offset);
            car.apply_car_boost(boost);
        }
    }
    // The driving step runs only when righting returns true. A car that skips it still takes part
    // in the contacts and is completed below.
    if (two.apply_player_righting(true)) {
        two.step(frame.second_player_input, frame.scale, true);
    }
    if (one.apply_player_righting(true)) {
        one.step(frame.player_one_input, frame.scale, true);
    }
    s_.cars.props->step();

    // The order fixes the indices: actor 0 in the contact group is player one and actor 1 is
    // player two.
    std::array<simulation::CarContactBody, 2> const bodies{{
        {&one, s_.track.content.selection.car, 1, 1, 1, 1},
        {&two, p2.car, 1, 1, 1, 1},
    }};
    simulation::ContactSectorGroups groups;
    groups.groups_[0].sector = 0;
    groups.groups_[0].actors[0] = 0;
    groups.groups_[0].actors[1] = 1;
    groups.groups_[0].count = 2;
    groups.group_count = 1; // two cars: the pair is always a candidate
    simulation::CarContactHooks hooks;
    hooks.scrape_gate = s_.sounds.scrape_gate();
    hooks.enabled = !s_.rules.extras.code_flag(code_no_car_collisions);
    // The impact list is replaced in each step, while the count below keeps adding up.
    s_.cars.car_impacts =
        simulation::run_car_contact_pass(s_.cars.car_contacts, bodies.data(), bodies.size(), groups, hooks);
    s_.sounds.car_impact_count += s_.cars.car_impacts.size();

    std::array<simulation::PropContactBody, 2> const props{prop_body(one, s_.track.content.selection.car),
                                                           prop_body(two, p2.car)};
    // Responses are read back in the order of the props array, and must be added before
    // complete_step() closes the step.
    std::vector<simulation::PropContactResponse> const responses =
        s_.cars.props->contact_bodies(props.data(), props.size());
    one.add_prop_contact_response(responses.at(0));
    two.add_prop_contact_response(responses.at(1));
    one.complete_step(simulation::BodyMode::full);
    two.complete_step(simulation::BodyMode::full);

    simulation::BodyState const& body = two.body();
    // Player two's camera is stepped here; player one's follows in race_camera().
    p2.camera.step(body.pose, work_.velocity_before[1], body.velocity, body.angular_velocity[1]);
    if (p2.scene && two.controls().gear_committed != 0 && !at_boundary(two)) {
        p2.scene->start_cockpit_shift();
    }
    advance_wheel_spins(p2.wheel_angles, body);
}

// The same sequence as split screen for a single car, without boost or car contact.
void SessionSteps::simulate_alone(StepFrame const& frame)
{
    simulation::Motion& body = *s_.cars.body;
    body.begin_step();
    if (body.apply_player_righting(true)) {
        body.step(frame.player_one_input, frame.scale, true);
    }
    s_.cars.props->step();
    body.add_prop_contact_response(
        s_.cars.props->contact_body(prop_body(body, s_.track.content.selection.car)));
    body.complete_step(simulation::BodyMode::full);
}

// Runs on the moved body, pairing its new velocity with the one saved in driver_input().
void SessionSteps::race_camera()
{
    simulation::BodyState const& body = s_.cars.body->body();
    s_.views.camera->step(body.pose, work_.velocity_before[0], body.velocity, body.angular_velocity[1]);
    race::SessionState const state = s_.cars.session->state();
    if (state == race::SessionState::rolling_wait) {
        s_.views.camera->follow_heading(body.pose, true);
    } else if ((state == race::SessionState::qualifying_finished ||
                state == race::SessionState::qualifying_finish_view) &&
               s_.cars.session->finish_camera()) {
        s_.views.finish_camera->update(body.pose.position, false);
    }
}

// The step object is built anew for each call, so its scratch data and active_ms_ do not carry
// over between calls. Outside Linkup an exception goes on to the caller.
void SceneSession::advance_recorded(std::uint64_t now_ns, AudioAdvance const& audio,
                                    StepRecorder const& recorder)
{
    SessionSteps work(*this, audio);
    if (!linkup()) {
        run_due_steps(impl_->stepping.schedule, work, now_ns, recorder);
        return;
    }
    try {
        run_due_steps(impl_->stepping.schedule, work, now_ns, recorder);
    } catch (std::exception const&) {
        // A Linkup step that cannot go on ends this Linkup session, not the program: without its
        // race the steps stop at the Linkup gate and the application returns to the front end,
        // which shows the session's failure.
        impl_->linkup.network->abandon_race();
    }
}

// Runs the same loop with an empty recorder.
void SceneSession::advance(std::uint64_t now_ns, AudioAdvance const& audio)
{
    advance_recorded(now_ns, audio, StepRecorder{});
}

} // namespace varn
