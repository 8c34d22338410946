// The trace's view of a running race: the per-step row and the scene block both rows end with.
#include "app/trace/diagnostic_trace.hpp"
#include "app/trace/diagnostic_trace_session.hpp"
#include "app/trace/step_feedback_record.hpp"
#include "app/trace/trace_columns.hpp"
#include "audio/driving_audio.hpp"
#include "audio/engine_audio.hpp"
#include "audio/impact_audio.hpp"
#include "audio/race_cues.hpp"
#include "audio/rival_engine_audio.hpp"
#include "audio/scrape_audio.hpp"
#include "data/source_random.hpp"
#include "network/linkup_race.hpp"
#include "network/network_runtime.hpp"
#include "overlay/hud.hpp"
#include "overlay/pause_menu.hpp"
#include "race/championship_state.hpp"
#include "race/extras_state.hpp"
#include "race/player_codes.hpp"
#include "race/race_mode.hpp"
#include "race/race_progression.hpp"
#include "race/race_results.hpp"
#include "race/session.hpp"
#include "race/time_trial_ghost.hpp"
#include "scene/draw/track_scene.hpp"
#include "scene/effects/contact_sparks.hpp"
#include "scene/effects/cyclic_random_tables.hpp"
#include "scene/effects/engine_effects.hpp"
#include "scene/effects/finish_camera.hpp"
#include "scene/effects/fragments.hpp"
#include "scene/effects/race_camera.hpp"
#include "scene/effects/skid_marks.hpp"
#include "scene/effects/weather.hpp"
#include "scene/view/player_view.hpp"
#include "session/frame_presentation.hpp"
#include "session/session_outcome.hpp"
#include "session/session_probe.hpp"
#include "session/session_trace_view.hpp"
#include "session/session_view_probe.hpp"
#include "session/split_screen_player.hpp"
#include "session/viewports.hpp"
#include "simulation/damage_context.hpp"
#include "simulation/linkup_fleet.hpp"
#include "simulation/motion.hpp"
#include "simulation/persistent_simulation_state.hpp"
#include "simulation/pit_lane.hpp"
#include "simulation/prop_contacts.hpp"
#include "simulation/qualifying_classification.hpp"
#include "simulation/rival_fleet.hpp"
#include "track/horizon.hpp"
#include "track/prop_resources.hpp"
#include "track/track_scene_content.hpp"

#include <algorithm>
#include <numeric>
#include <optional>
#include <ostream>
#include <stdexcept>

namespace varn {

namespace {

// Drops the fraction toward zero, so 2.9 becomes 2 and -2.9 becomes -2. The result must fit in 32
// bits, because the language leaves the cast of a larger float, an infinity or a NaN undefined.
// session_frame_values uses it for the blended positions.
std::int32_t to_int(float value) noexcept
{
    return static_cast<std::int32_t>(value);
}

// The trace reads the views only once the session knows its drawable (they throw before).
bool has_viewport(SessionTraceView const& s) noexcept
{
    // One zero side is enough to fail: 1280 by 0 counts as no viewport. read_car asks this before
    // it calls the view probe for the player view and the listener.
    return s.viewports.width != 0 && s.viewports.height != 0;
}

// Null has three sources: another race mode, no network runtime, or a runtime whose race() returns
// null. The cells that use the result test it and fall back to 0, -1 or an empty list.
network::LinkupRace const* linkup_race(SessionTraceView const& s) noexcept
{
    // The mode is part of the test, so a network runtime that is present during another kind of
    // race leaves the cells read through this function at their fallbacks.
    if (s.race_mode != race::RaceMode::linkup || s.network == nullptr) {
        return nullptr;
    }
    return s.network->race();
}

// The body's recovery as the step row shows it: the segments only while their flag is set.
struct RecoveryCells {
    // write_step sets this from the body's recovery.active, the same flag that decides whether
    // head is shown.
    bool active = false;
    // -1 stands for no segment, which keeps it apart from segment 0.
    std::int32_t head = -1;
    // Follows the body's wall_latch and not active, so a row can show a secondary segment while
    // recovery_active is 0, or -1 while it is 1.
    std::int32_t secondary = -1;
};

// The step's wheel commands of one player, as the trace sums them up.
struct WheelCommandSummary {
    // The three counts add up over the step, while the impact and sine fields below keep the
    // values of the last command of their kind. They stay 0 when the step sent no such command, so
    // read them together with the counts.
    std::uint64_t constant = 0;
    std::uint64_t sine = 0;
    std::uint64_t stop = 0;
    std::int32_t impact_x = 0;
    std::int32_t impact_y = 0;
    std::int32_t impact_magnitude = 0;
    std::int32_t sine_magnitude = 0;
    std::int32_t sine_period_us = 0;
};

// Goes through the commands in the order they were sent. Two pushes of magnitude 100 and 40
// followed by one vibration give constant 2, impact_magnitude 40, sine 1 and stop 0. An empty list
// gives all zeros.
WheelCommandSummary summarise(std::vector<WheelHapticCommand> const& commands) noexcept
{
    WheelCommandSummary out;
    for (WheelHapticCommand const& command : commands) {
        if (command.kind == WheelHapticKind::push) {
            ++out.constant;
            // Assigned and not added: a later push in the same step replaces the direction and
            // magnitude of an earlier one.
            out.impact_x = command.x;
            out.impact_y = command.y;
            out.impact_magnitude = command.magnitude;
        } else if (command.kind == WheelHapticKind::vibration) {
            ++out.sine;
            out.sine_magnitude = command.magnitude;
            out.sine_period_us = command.period_us;
        } else {
            // Everything that is neither a push nor a vibration is counted here, so a new command
            // kind would show up as a stop until it gets a branch of its own.
            ++out.stop;
        }
    }
    return out;
}

// Over the other actors of a rival or Linkup fleet that still race (body mode not 4).
struct RivalSummary {
    // Counts the actors themselves, even one whose body cannot be found. moving and boundaries
    // need a body, and laps and finished need the race progression, so those four can cover fewer
    // actors than this one.
    std::uint64_t count = 0;
    std::uint64_t moving = 0;
    std::int64_t laps = 0;
    std::uint64_t finished = 0;
    std::uint64_t boundaries = 0;
};

// Walks one fleet, the rival fleet if there is one and otherwise the Linkup fleet, and skips the
// local actor and absent ones. Without a fleet all five sums stay 0, as in a race driven alone.
RivalSummary summarise_rivals(SessionProbe const& session)
{
    SessionTraceView const s = session.trace_view();
    RivalSummary out;
    simulation::RivalFleet const* rivals = session.rival_fleet();
    simulation::LinkupFleet const* linkup = session.linkup_fleet();
    if (rivals == nullptr && linkup == nullptr) {
        return out;
    }
    // The return above leaves at least one fleet, so linkup can be dereferenced whenever rivals is
    // null. The same choice is repeated for each lookup below and must stay the same in all of
    // them, or an index of one fleet would be used on the other.
    std::uint32_t const local = rivals != nullptr ? rivals->local_actor() : linkup->local_actor();
    // The rival fleet is walked over a fixed sixteen slots, with unused ones dropped by their body
    // mode; the Linkup fleet gives its own number of actors.
    std::uint32_t const actors = rivals != nullptr ? 16u : linkup->actor_count();
    race::RaceProgression const* progression = session.progression();
    for (std::uint32_t actor = 0; actor < actors; ++actor) {
        // The local car has its own columns, so counting it here would make it one of its own
        // rivals.
        if (actor == local) {
            continue;
        }
        simulation::BodyMode const mode =
            rivals != nullptr ? rivals->body_mode(actor) : linkup->body_mode(actor);
        // Tested before the count goes up, so an absent actor adds nothing to any of the sums, its
        // laps included.
        if (mode == simulation::BodyMode::absent) {
            continue;
        }
        // The Linkup fleet is handed the local car along with the index, and that pointer may be
        // null. The result may be null too, which is why state is tested below; the rival fleet
        // returns a reference and needs no such test.
        simulation::Motion const* body =
            rivals != nullptr ? nullptr : linkup->body_const(actor, s.body ? &*s.body : nullptr);
        simulation::BodyState const* state = rivals != nullptr ? &rivals->rival_body(actor)
                                             : body != nullptr ? &body->body()
                                                               : nullptr;
        ++out.count;
        if (state != nullptr) {
            // The limit itself counts as standing: a speed of 655 adds 0 and 656 adds 1.
            out.moving += state->speed > 655 ? 1 : 0;
            out.boundaries += state->motion_boundary != 0 ? 1 : 0;
        }
        // The index test matters for a Linkup fleet, whose actor count is its own; the rival loop
        // stays below 16 anyway. It keeps the progression from being asked about an actor past its
        // sixteenth.
        if (progression != nullptr && actor < 16) {
            out.laps += progression->completed_laps(actor);
            out.finished += progression->finished(actor) ? 1 : 0;
        }
    }
    return out;
}

// The rival fleet's sixteen actors: index, body mode, position, next route point and laps.
void write_rival_actors(std::ostream& out, SessionProbe const& session)
{
    // Only a rival fleet has this list. In a Linkup race or a race driven alone nothing is
    // written, and the cell that rival_actors has already opened stays empty.
    simulation::RivalFleet const* rivals = session.rival_fleet();
    if (rivals == nullptr) {
        return;
    }
    SessionTraceView const s = session.trace_view();
    race::RaceProgression const* progression = session.progression();
    // The zeros remain when there is no progression, so the next route point reads 0 for all
    // sixteen actors instead of leaving a gap in the list.
    std::array<std::uint32_t, 16> next{};
    if (progression != nullptr && s.session) {
        next = progression->next_points(*s.session);
    }
    std::uint32_t const local = rivals->local_actor();
    for (std::uint32_t actor = 0; actor < 16; ++actor) {
        bool const own = actor == local;
        // The local actor's position comes from the session's own car and the others from the
        // fleet. s.body and s.session are dereferenced here without a test; write_scene_state has
        // checked both before it takes the path that leads here.
        simulation::BodyState const& body = own ? s.body->body() : rivals->rival_body(actor);
        // The lap count splits the same way: the player's own session for the local actor, the
        // progression for the rest, and 0 for the rest when there is no progression.
        std::int64_t const laps = own ? static_cast<std::int64_t>(s.session->completed_laps())
                                  : progression != nullptr ? progression->completed_laps(actor)
                                                           : 0;
        // The slash goes before each entry but the first, so this list has no slash at its end,
        // unlike the two network lists. An entry has seven numbers: actor 3 in mode 1 at 10, 20,
        // 30 with next point 5 and 2 laps is written as 3:1:10:20:30:5:2. Absent actors are listed
        // too, so entry n is actor n.
        out << (actor == 0 ? "" : "/") << actor << ':'
            << static_cast<unsigned>(simulation::body_mode_number(rivals->body_mode(actor))) << ':'
            << body.pose.position[0] << ':' << body.pose.position[1] << ':' << body.pose.position[2] << ':'
            << next[actor] << ':' << laps;
    }
}

// What the scene block of a running race reads, gathered once per row.
struct SceneCells {
    // scene_cells fills the members from here to classified by position, so their order must match
    // its initializer. A member inserted among them without a change there moves the later values
    // by one place; the rest have defaults and are filled by the read functions.
    SessionReadRoles session;
    SessionTraceView s;
    // This and the next three members refer to objects the session holds and copy nothing, so the
    // cells are good for writing one row and must not be kept past it.
    simulation::Motion const& motion;
    simulation::BodyState const& body;
    simulation::CarControls const& controls;
    race::Session const& player;
    race::ChampionshipState const* championship;
    simulation::PersistentSimulationState const& persistent;
    // Also a reference: whoever builds the cells must keep the record alive until the row is
    // written. write_scene_state does so with a local empty record when it was given none.
    StepFeedbackRecord const& feedback;
    race::HudLapInfo hud_lap;
    // Null without a horizon, and the horizon columns then show zeros. read_scenery tests it
    // before it takes any position from it.
    scene::HorizonPresentation const* horizon;
    SplitScreenPlayer const* p2;
    race::RaceProgression const* progression;
    bool classified = false;
    // Holds a value only while classified is true; the result columns test it and write 0 before
    // that.
    std::optional<race::RaceResults> results;

    // The scenery around the car.
    Q16Vector horizon_position{};
    bool rotorcraft = false;
    Q16Vector rotorcraft_position{};
    simulation::PropState const* props = nullptr;
    WheelCommandSummary wheel;
    scene::WeatherPresentation const* weather = nullptr;
    Q16Vector first_particle{};

    // The car, its effects and sounds, the rivals and the camera.
    std::uint64_t damage_parts = 0;
    std::uint64_t damage_sum = 0;
    std::uint64_t damage_detached = 0;
    audio::DrivingAudio const* driving = nullptr;
    race::TimeTrialGhost const* ghost = nullptr;
    std::optional<race::GhostPose> ghost_pose;
    scene::EnginePresentation engine_effects{};
    std::uint64_t visible_sectors = 0;
    std::uint64_t visible_roots = 0;
    RivalSummary rivals;
    // Stays empty until the viewport has a size, and camera_render_view is 0 for as long. The
    // listener below keeps its default values over the same time.
    std::optional<scene::PlayerView> view;
    audio::Listener listener{};

    // The second local player.
    race::Session const* second = nullptr;
    simulation::BodyState const* p2_body = nullptr;
    simulation::CarControls const* p2_controls = nullptr;
    race::HudLapInfo p2_lap;
    // 0 covers several cases: no second player, a race not yet classified, and a result list
    // without actor 1.
    std::uint32_t p2_result = 0;

    network::LinkupRace const* linkup_race = nullptr;
};

// Needs f.s, f.horizon and f.feedback, which scene_cells has set by then. Values whose source
// object is missing keep their defaults, so the columns can print them without a test.
void read_scenery(SceneCells& f)
{
    SessionTraceView const& s = f.s;
    std::vector<std::uint32_t> const& controllers = s.content.horizon_content.moving_controllers;
    if (f.horizon != nullptr && !controllers.empty()) {
        // Only the first moving controller is traced, however many the track has. at() throws
        // std::out_of_range if the track content names a controller that the horizon has no pose
        // for, where plain indexing would read past the end.
        Pose const& pose = f.horizon->moving_poses.at(controllers.front());
        // The position is elements 12, 13 and 14 of the pose.
        f.horizon_position = {pose[12], pose[13], pose[14]};
    }
    // Comes from the track's content and not from the horizon's presentation, so the flag can be
    // set in a row where the position beside it is still zero because no horizon exists. Here 0 is
    // a root that counts, not a mark for none.
    f.rotorcraft = s.content.horizon_content.rotorcraft_root == 0;
    f.rotorcraft_position = f.horizon != nullptr ? f.horizon->rotorcraft_position : Q16Vector{};
    f.props = s.props ? &s.props->state() : nullptr;
    // Only the first command list is summed, so the wheel columns hold nothing from any other list
    // in the record.
    f.wheel = summarise(f.feedback.commands[0]);
    f.weather = s.weather ? &s.weather->presentation() : nullptr;
    // front() on an empty vector is undefined, so weather without particles must be caught here;
    // the three weather_first columns then read 0.
    if (f.weather != nullptr && !f.weather->particles.empty()) {
        f.first_particle = f.weather->particles.front();
    }
}

// Collects the car's damage, sounds, ghost, effects, visibility, rivals and view. It calls into
// both the session probe and the view probe, so the session must have the two of them.
void read_car(SceneCells& f)
{
    SessionTraceView const& s = f.s;
    std::array<std::uint8_t, 17> const& levels = f.body.damage.part_levels;
    // Counts damaged parts, whatever their level, where damage_sum adds the levels. With levels 2
    // and 3 on two parts and 0 on the other fifteen, damage_parts is 2 and damage_sum is 5.
    f.damage_parts = static_cast<std::uint64_t>(
        std::count_if(levels.begin(), levels.end(), [](std::uint8_t level) { return level != 0; }));
    // The type of the start value is the type of the sum. The levels are bytes, and a byte start
    // value would wrap: seventeen parts at level 20 make 340, which would come out as 84.
    f.damage_sum = std::accumulate(levels.begin(), levels.end(), std::uint64_t{0});
    if (s.damage) {
        for (simulation::DetachedPart const& part : s.damage->detached_parts().parts()) {
            // Adds the flag itself, so parts that are still in the list but no longer alive add
            // nothing.
            f.damage_detached += part.alive;
        }
    }
    f.driving = s.driving_audio;
    f.ghost = s.ghost ? &*s.ghost : nullptr;
    // A ghost object can exist without a pose at this moment. ghost_visible is then 0 and the
    // ghost position reads 0, while the best time and the sample counts are still written.
    f.ghost_pose = f.ghost != nullptr ? f.ghost->ghost_pose() : std::nullopt;
    if (s.engine_effects) {
        // Without the effects object the default output stays. The columns test f.s.engine_effects
        // once more and write 0 for a missing object, so they do not depend on what those defaults
        // are.
        f.engine_effects = s.engine_effects->output();
    }
    if (s.track_scene) {
        scene::Visibility::Result const& visible = s.track_scene->visibility_result();
        f.visible_sectors = visible.visible_sectors.size();
        // Only the lowest bit of a root's mask counts. Masks 1, 2, 3 and 0 give 2, for the first
        // and the third.
        f.visible_roots =
            static_cast<std::uint64_t>(std::count_if(visible.root_masks.begin(), visible.root_masks.end(),
                                                     [](std::uint8_t mask) { return (mask & 1u) != 0; }));
    }
    f.rivals = summarise_rivals(*f.session.probe);
    // The order matters: the test must come before both calls, because they throw while the
    // viewport has no size, and that would stop the trace in the first rows of a race.
    if (has_viewport(s)) {
        f.view = f.session.view_probe->player_view();
        f.listener = f.session.view_probe->listener(false);
    }
}

// Must run after f.results is set, since it looks up the second player's finish time there.
// Without a second player the pointers are null and the p2 columns fall back to their fixed
// values.
void read_second_player(SceneCells& f)
{
    SplitScreenPlayer const* p2 = f.p2;
    // The second local player is actor 1, both here and in the search through the results below.
    // The progression is needed as well, so second can be null while p2 is not.
    f.second = p2 != nullptr && f.progression != nullptr ? &f.progression->participant(1) : nullptr;
    f.p2_body = p2 != nullptr ? &p2->body.body() : nullptr;
    f.p2_controls = p2 != nullptr ? &p2->body.controls() : nullptr;
    // The second player may have no HUD, and the lap cells then show a default HudLapInfo.
    f.p2_lap = p2 != nullptr && p2->hud ? p2->hud->snapshot().lap_info() : race::HudLapInfo{};
    if (f.results && p2 != nullptr) {
        // The rows are in finishing order and not in actor order, so the time has to be searched
        // for. If the rows hold actors 4, 1 and 0, the second row is the match. Only the first
        // actor_count rows are looked at, because that is how many the results say are filled.
        for (std::uint32_t row = 0; row < f.results->actor_count; ++row) {
            if (f.results->rows[row].actor == 1) {
                f.p2_result = f.results->rows[row].finish_ms;
            }
        }
    }
}

// Builds the cells in two stages: first the references and pointers, which must exist at
// construction, then the values the read functions work out. The session must have player one's
// car and race session, as both are dereferenced at once; write_scene_state makes sure of it.
SceneCells scene_cells(SessionReadRoles const& session, race::ChampionshipState const* championship,
                       simulation::PersistentSimulationState const& persistent,
                       StepFeedbackRecord const& feedback)
{
    SessionTraceView const s = session.probe->trace_view();
    race::RaceProgression const* progression = session.probe->progression();
    // Filled by position, in the order of the members of SceneCells. Objects that may be missing
    // are turned into a null pointer or a default value here, so later code has one kind of test
    // to make.
    SceneCells f{session,
                 s,
                 *s.body,
                 s.body->body(),
                 s.body->controls(),
                 *s.session,
                 championship,
                 persistent,
                 feedback,
                 s.hud ? s.hud->snapshot().lap_info() : race::HudLapInfo{},
                 s.horizon ? &s.horizon->actor_poses() : nullptr,
                 s.second_player,
                 progression,
                 progression != nullptr && progression->classified()};
    // The results are asked for only once the progression has classified the race. This also has
    // to come before read_second_player, which would otherwise find none and leave p2_result at 0.
    if (f.classified) {
        f.results = session.outcome->race_results();
    }
    read_scenery(f);
    read_car(f);
    read_second_player(f);
    f.linkup_race = linkup_race(s);
    return f;
}

// For each finish record of the Linkup race: actor, time and place.
void network_finish_order(TraceCells& c, SceneCells const& f)
{
    // The cell is opened before anything is tested, so a race without a network still writes an
    // empty cell and the columns after it keep their places.
    std::ostream& out = c.open_cell();
    if (f.linkup_race != nullptr) {
        for (network::FinishRecord const& record : f.linkup_race->finish_order()) {
            // A slash follows each record, the last one too: two finishers read
            // 2:61000:1/0:61850:2/. The cast makes the actor print as a number even if it is
            // stored in a byte, which a stream would write as a character.
            out << static_cast<unsigned>(record.actor) << ':' << record.time << ':' << record.place << '/';
        }
    }
}

// For each actor entry of the Linkup race: the actor, its flags and its car.
void network_actor_states(TraceCells& c, SceneCells const& f)
{
    // Opened ahead of the return below, for the same reason as in network_finish_order: leaving
    // early must still produce a cell.
    std::ostream& out = c.open_cell();
    // Both halves are needed, the race for its participants and the fleet for their cars. With
    // only one of them the cell stays empty.
    if (f.linkup_race == nullptr || !f.s.linkup) {
        return;
    }
    for (network::RaceParticipant const& entry : f.linkup_race->participants()) {
        // A participant's actor number comes from the race, so it is checked against the fleet's
        // size before it is used as an index. An actor outside the fleet, or one without a car,
        // keeps its entry and gets zeros.
        simulation::Motion const* car = entry.actor < f.s.linkup->actor_count()
                                            ? f.s.linkup->body_const(entry.actor, &f.motion)
                                            : nullptr;
        simulation::BodyState const* state = car != nullptr ? &car->body() : nullptr;
        simulation::CarControls const* controls = car != nullptr ? &car->controls() : nullptr;
        // Ten values: actor, connected, finished, x, y, z, speed, throttle, brake and gear. A
        // connected actor 3 without a car reads 3:1:0:0:0:0:0:0:0:0/. The gear is stored in a
        // signed byte, so without the cast to int the stream would write it as a character.
        out << static_cast<unsigned>(entry.actor) << ':' << entry.connected << ':' << entry.finished << ':'
            << (state != nullptr ? state->pose.position[0] : 0) << ':'
            << (state != nullptr ? state->pose.position[1] : 0) << ':'
            << (state != nullptr ? state->pose.position[2] : 0) << ':'
            << (state != nullptr ? state->speed : 0) << ':' << (controls != nullptr ? controls->throttle : 0)
            << ':' << (controls != nullptr ? controls->brake : 0) << ':'
            << (controls != nullptr ? static_cast<int>(controls->gear) : 0) << '/';
    }
}

void rival_actors(TraceCells& c, SceneCells const& f)
{
    // The cell is opened as the argument is evaluated, before the writer can return early, so a
    // race without a rival fleet still has its last column.
    write_rival_actors(c.open_cell(), *f.session.probe);
}

// The scene block of a running race, in header order.
constexpr TraceColumn<SceneCells> scene_columns[] = {
    {"session_state", VARN_TRACE_CELL(static_cast<std::uint32_t>(f.player.state()))},
    {"start_phase", VARN_TRACE_CELL(race::start_lights_number(f.player.start_phase()))},
    {"start_held", VARN_TRACE_CELL(f.motion.start_held())},
    {"start_plays", VARN_TRACE_CELL(f.s.start_light_audio ? f.s.start_light_audio->plays() : 0)},
    {"start_sample", VARN_TRACE_CELL(f.s.start_light_audio ? f.s.start_light_audio->last_sample() : 0)},
    {"session_lap", VARN_TRACE_CELL(f.player.lap())},
    {"completed_laps", VARN_TRACE_CELL(f.player.completed_laps())},
    {"lap_time_ms", VARN_TRACE_CELL(f.player.lap_time_ms())},
    {"best_lap_ms", VARN_TRACE_CELL(f.player.best_lap_ms())},
    {"next_point", VARN_TRACE_CELL(f.player.next_point())},
    {"hud_lap", VARN_TRACE_CELL(f.hud_lap.lap)},
    {"hud_lap_limit", VARN_TRACE_CELL(f.hud_lap.lap_limit)},
    {"hud_lap_time_ms", VARN_TRACE_CELL(f.hud_lap.lap_time_ms)},
    {"hud_best_lap_ms", VARN_TRACE_CELL(f.hud_lap.best_time_ms)},
    {"qualifying_phase", VARN_TRACE_CELL(f.s.options.qualifying)},
    {"ai_controlled", VARN_TRACE_CELL(f.motion.ai_controlled())},
    {"finish_plays", VARN_TRACE_CELL(f.s.finish_loop_audio ? f.s.finish_loop_audio->plays() : 0)},
    {"finish_playing", VARN_TRACE_CELL(f.s.finish_loop_audio&& f.s.finish_loop_audio->playing())},
    {"finish_volume", VARN_TRACE_CELL(f.s.finish_loop_audio ? f.s.finish_loop_audio->volume() : 0)},
    {"finish_camera", VARN_TRACE_CELL(f.player.finish_camera() && f.s.finish_camera
                                          ? static_cast<std::int64_t>(f.s.finish_camera->selected())
                                          : std::int64_t{-1})},
    {"qualifying_rank", VARN_TRACE_CELL(f.s.classification ? f.s.classification->local_row + 1 : 0)},
    {"cone_count", VARN_TRACE_CELL(f.s.props ? f.s.props->cones().size() : 0)},
    {"post_count", VARN_TRACE_CELL(f.s.props ? f.s.props->posts().size() : 0)},
    {"sign_count", VARN_TRACE_CELL(f.s.props ? f.s.props->signs().size() : 0)},
    {"flag_count", VARN_TRACE_CELL(f.s.flags ? f.s.flags->flag_count() : 0)},
    {"flag_updates", VARN_TRACE_CELL(f.s.flags ? f.s.flags->step_count() : 0)},
    {"flag_frame", VARN_TRACE_CELL(f.s.flags&& f.s.flags->flag_count() != 0
                                       ? static_cast<std::int32_t>(f.s.flags->first_variant())
                                       : -1)},
    {"horizon_updates", VARN_TRACE_CELL(f.horizon != nullptr ? f.horizon->step_count : 0)},
    {"horizon_moving_count", VARN_TRACE_CELL(f.horizon != nullptr ? f.horizon->moving_actor_count : 0)},
    {"horizon_x", VARN_TRACE_CELL(f.horizon_position[0])},
    {"horizon_y", VARN_TRACE_CELL(f.horizon_position[1])},
    {"horizon_z", VARN_TRACE_CELL(f.horizon_position[2])},
    {"rotorcraft_enabled", VARN_TRACE_CELL(f.rotorcraft)},
    {"rotorcraft_state",
     VARN_TRACE_CELL(f.horizon != nullptr ? f.horizon->rotorcraft_state : std::uint8_t{0})},
    {"rotorcraft_x", VARN_TRACE_CELL(f.rotorcraft_position[0])},
    {"rotorcraft_y", VARN_TRACE_CELL(f.rotorcraft_position[1])},
    {"rotorcraft_z", VARN_TRACE_CELL(f.rotorcraft_position[2])},
    {"prop_updates", VARN_TRACE_CELL(f.props != nullptr ? f.props->prop_updates : 0)},
    {"prop_contacts", VARN_TRACE_CELL(f.props != nullptr ? f.props->prop_contacts : 0)},
    {"prop_missing_surface", VARN_TRACE_CELL(f.props != nullptr && f.props->prop_missing_surface)},
    {"prop_impact_plays", VARN_TRACE_CELL(f.s.counters.prop_impact_plays)},
    {"prop_impact_sample", VARN_TRACE_CELL(f.s.counters.prop_impact_sample)},
    {"prop_feedback_q16", VARN_TRACE_CELL(f.body.prop_feedback)},
    {"gamepad_rumble_low", VARN_TRACE_CELL(f.feedback.recorded_rumble & 0xffffu)},
    {"gamepad_rumble_high", VARN_TRACE_CELL(f.feedback.recorded_rumble >> 16)},
    {"wheel_constant_commands", VARN_TRACE_CELL(f.wheel.constant)},
    {"wheel_sine_commands", VARN_TRACE_CELL(f.wheel.sine)},
    {"wheel_stop_commands", VARN_TRACE_CELL(f.wheel.stop)},
    {"wheel_impact_x", VARN_TRACE_CELL(f.wheel.impact_x)},
    {"wheel_impact_y", VARN_TRACE_CELL(f.wheel.impact_y)},
    {"wheel_impact_magnitude", VARN_TRACE_CELL(f.wheel.impact_magnitude)},
    {"wheel_sine_magnitude", VARN_TRACE_CELL(f.wheel.sine_magnitude)},
    {"wheel_sine_period_us", VARN_TRACE_CELL(f.wheel.sine_period_us)},
    {"contact_fragments", VARN_TRACE_CELL(f.s.fragments ? f.s.fragments->count() : 0)},
    {"pit_active", VARN_TRACE_CELL(f.s.pit_lane&& f.s.pit_lane->active())},
    {"pit_point", VARN_TRACE_CELL(f.s.pit_lane ? f.s.pit_lane->point() : std::uint8_t{0})},
    {"pit_barriers", VARN_TRACE_CELL(f.s.pit_lane ? f.s.pit_lane->barriers() : true)},
    {"pit_entries", VARN_TRACE_CELL(f.s.clock.pit_entries)},
    {"pit_exits", VARN_TRACE_CELL(f.s.clock.pit_exits)},
    {"pit_plays", VARN_TRACE_CELL(f.s.pit_lane_cue ? f.s.pit_lane_cue->plays() : 0)},
    {"pause_active", VARN_TRACE_CELL(f.s.pause_menu.is_open())},
    {"pause_page", VARN_TRACE_CELL(race::pause_menu_page_number(f.s.pause_menu.page()))},
    {"pause_selection", VARN_TRACE_CELL(f.s.pause_menu.selection())},
    {"weather_updates", VARN_TRACE_CELL(f.weather != nullptr ? f.weather->updates : 0)},
    {"weather_particles", VARN_TRACE_CELL(f.weather != nullptr ? f.weather->particles.size() : 0)},
    {"weather_first_x", VARN_TRACE_CELL(f.first_particle[0])},
    {"weather_first_y", VARN_TRACE_CELL(f.first_particle[1])},
    {"weather_first_z", VARN_TRACE_CELL(f.first_particle[2])},
    {"weather_lightning", VARN_TRACE_CELL(f.weather != nullptr ? f.weather->lightning : std::uint8_t{0})},
    {"thunder_plays", VARN_TRACE_CELL(f.s.thunder_audio ? f.s.thunder_audio->plays() : 0)},
    {"thunder_sample", VARN_TRACE_CELL(f.s.thunder_audio ? f.s.thunder_audio->last_sample() : 0)},
    {"damage_parts", VARN_TRACE_CELL(f.damage_parts)},
    {"damage_sum", VARN_TRACE_CELL(f.damage_sum)},
    {"damage_detached", VARN_TRACE_CELL(f.damage_detached)},
    {"contact_sparks", VARN_TRACE_CELL(f.s.sparks ? f.s.sparks->count() : 0)},
    {"scrape_plays", VARN_TRACE_CELL(f.s.scrape_audio ? f.s.scrape_audio->plays() : 0)},
    {"scrape_playing", VARN_TRACE_CELL(f.s.scrape_audio&& f.s.scrape_audio->wall_scrape_playing())},
    {"scrape_volume", VARN_TRACE_CELL(f.s.scrape_audio ? f.s.scrape_audio->wall_scrape_volume() : 0)},
    {"impact_pan", VARN_TRACE_CELL(f.s.impact_audio ? f.s.impact_audio->last_pan() : 64)},
    {"scrape_pan", VARN_TRACE_CELL(f.s.scrape_audio ? f.s.scrape_audio->wall_scrape_pan() : 64)},
    {"rumble_pan", VARN_TRACE_CELL(f.driving != nullptr ? f.driving->rumble_pan() : 64)},
    {"skid_pan", VARN_TRACE_CELL(f.driving != nullptr ? f.driving->skid_pan() : 64)},
    {"rolling_pan", VARN_TRACE_CELL(f.driving != nullptr ? f.driving->rolling_pan() : 64)},
    {"tail_pan", VARN_TRACE_CELL(f.driving != nullptr ? f.driving->tail_pan() : 64)},
    {"ground_scrape_requests", VARN_TRACE_CELL(f.s.ground_scrapes)},
    {"surface_updates", VARN_TRACE_CELL(f.s.presentation.surface.updates)},
    {"surface_particles", VARN_TRACE_CELL(f.s.presentation.surface.particles)},
    {"surface_trails", VARN_TRACE_CELL(f.s.presentation.surface.trails)},
    {"surface_emitted", VARN_TRACE_CELL(f.s.presentation.surface.emitted)},
    {"surface_kind_mask", VARN_TRACE_CELL(f.s.presentation.surface.kind_mask)},
    {"surface_audio_sample", VARN_TRACE_CELL(f.driving != nullptr ? f.driving->rolling_sample() : 0)},
    {"surface_audio_volume", VARN_TRACE_CELL(f.driving != nullptr ? f.driving->rolling_volume() : 0)},
    {"skid_updates", VARN_TRACE_CELL(f.s.presentation.skid_marks.updates)},
    {"skid_persistent", VARN_TRACE_CELL(f.s.presentation.skid_marks.persistent)},
    {"skid_live", VARN_TRACE_CELL(f.s.presentation.skid_marks.live)},
    {"skid_emitted", VARN_TRACE_CELL(f.s.presentation.skid_marks.emitted)},
    {"skid_cursor", VARN_TRACE_CELL(f.s.skid_marks ? f.s.skid_marks->ring_cursor() : 0)},
    {"horn_playing", VARN_TRACE_CELL(f.s.horn_audio&& f.s.horn_audio->playing())},
    {"horn_plays", VARN_TRACE_CELL(f.s.horn_audio ? f.s.horn_audio->plays() : 0)},
    {"game_mode", VARN_TRACE_CELL(race::race_mode_number(f.s.race_mode))},
    {"ghost_best_ms", VARN_TRACE_CELL(f.ghost != nullptr ? f.ghost->best_ms() : 0)},
    {"ghost_samples", VARN_TRACE_CELL(f.ghost != nullptr ? f.ghost->ghost_sample_count() : 0)},
    {"ghost_recording_samples", VARN_TRACE_CELL(f.ghost != nullptr ? f.ghost->recording_sample_count() : 0)},
    {"ghost_visible", VARN_TRACE_CELL(f.ghost_pose.has_value())},
    {"ghost_car", VARN_TRACE_CELL(f.ghost != nullptr ? f.ghost->ghost_car() : 0)},
    {"ghost_x", VARN_TRACE_CELL(f.ghost_pose ? f.ghost_pose->position[0] : 0)},
    {"ghost_y", VARN_TRACE_CELL(f.ghost_pose ? f.ghost_pose->position[1] : 0)},
    {"ghost_z", VARN_TRACE_CELL(f.ghost_pose ? f.ghost_pose->position[2] : 0)},
    {"ghost_dirty", VARN_TRACE_CELL(f.ghost != nullptr && f.ghost->dirty())},
    {"ghost_error", VARN_TRACE_CELL(!f.s.notice.empty())},
    {"engine_effect_updates", VARN_TRACE_CELL(f.s.engine_effects ? f.engine_effects.updates : 0)},
    {"exhaust_sprites", VARN_TRACE_CELL(f.s.engine_effects ? f.engine_effects.sprites.size() : 0)},
    {"exhaust_emitted", VARN_TRACE_CELL(f.s.engine_effects ? f.engine_effects.emitted : 0)},
    {"exhaust_cooldown", VARN_TRACE_CELL(f.s.engine_effects ? f.engine_effects.cooldown : 0)},
    {"exhaust_phase", VARN_TRACE_CELL(f.s.engine_effects ? f.engine_effects.phase : std::uint8_t{0})},
    {"exhaust_plays", VARN_TRACE_CELL(f.s.counters.exhaust_plays)},
    {"exhaust_sample", VARN_TRACE_CELL(f.s.counters.exhaust_sample)},
    {"visibility_sectors", VARN_TRACE_CELL(f.visible_sectors)},
    {"visibility_roots", VARN_TRACE_CELL(f.visible_roots)},
    {"rival_count", VARN_TRACE_CELL(f.rivals.count)},
    {"rival_moving", VARN_TRACE_CELL(f.rivals.moving)},
    {"rival_laps", VARN_TRACE_CELL(f.rivals.laps)},
    {"rival_finished", VARN_TRACE_CELL(f.rivals.finished)},
    {"rival_boundaries", VARN_TRACE_CELL(f.rivals.boundaries)},
    {"race_position",
     VARN_TRACE_CELL(f.progression != nullptr ? f.progression->race_position(f.session.probe->local_actor())
                                              : 0)},
    {"race_classified", VARN_TRACE_CELL(f.classified)},
    {"race_total_ms", VARN_TRACE_CELL(f.player.total_ms())},
    {"race_result_ms", VARN_TRACE_CELL(f.results ? f.results->rows.at(f.results->local_place).finish_ms : 0)},
    {"race_winner_ms", VARN_TRACE_CELL(f.results ? f.results->rows[0].finish_ms : 0)},
    {"rival_voices", VARN_TRACE_CELL(f.s.rival_engine_audio ? f.s.rival_engine_audio->voices() : 0)},
    {"rival_volume", VARN_TRACE_CELL(f.s.rival_engine_audio ? f.s.rival_engine_audio->peak_volume() : 0)},
    {"car_contacts", VARN_TRACE_CELL(f.s.car_impact_count)},
    {"camera_view", VARN_TRACE_CELL(f.s.camera ? view_number(f.s.camera->view()) : 0)},
    {"camera_trackside", VARN_TRACE_CELL(f.s.camera&& f.s.camera->trackside())},
    {"camera_render_view", VARN_TRACE_CELL(f.view ? view_number(f.view->view) : 0)},
    {"engine_camera_view", VARN_TRACE_CELL(f.s.engine_audio ? view_number(f.s.engine_audio->camera()) : 0)},
    {"listener_x", VARN_TRACE_CELL(f.listener.x)},
    {"listener_y", VARN_TRACE_CELL(f.listener.y)},
    {"listener_z", VARN_TRACE_CELL(f.listener.z)},
    {"listener_heading", VARN_TRACE_CELL(f.listener.heading)},
    {"actor_camera_available", VARN_TRACE_CELL(f.horizon != nullptr && f.horizon->actor_camera_valid)},
    {"actor_camera_rotorcraft",
     VARN_TRACE_CELL(f.horizon != nullptr ? f.horizon->actor_camera.on_rotorcraft : std::uint8_t{0})},
    {"cockpit_shift_phase", VARN_TRACE_CELL(f.s.track_scene ? f.s.track_scene->cockpit_shift_phase() : 0)},
    {"gear_committed", VARN_TRACE_CELL(f.controls.gear_committed)},
    {"championship_phase",
     VARN_TRACE_CELL(f.championship != nullptr
                         ? static_cast<std::int64_t>(race::championship_phase_number(f.championship->phase))
                         : std::int64_t{-1})},
    {"championship_meeting", VARN_TRACE_CELL(f.championship != nullptr ? f.championship->round / 3 : 0)},
    {"championship_race", VARN_TRACE_CELL(f.championship != nullptr ? f.championship->race : 0)},
    {"championship_points",
     VARN_TRACE_CELL(f.championship != nullptr ? f.championship->points.at(f.championship->player_actor)
                                               : 0)},
    {"championship_target", VARN_TRACE_CELL(f.championship != nullptr ? f.championship->points_target() : 0)},
    {"surface_roughness_cursor", VARN_TRACE_CELL(f.persistent.roughness.cursor())},
    {"local_players", VARN_TRACE_CELL(f.p2 != nullptr ? 2 : 1)},
    {"p2_car", VARN_TRACE_CELL(f.p2 != nullptr ? f.p2->car : 0)},
    {"p2_x", VARN_TRACE_CELL(f.p2_body != nullptr ? f.p2_body->pose.position[0] : 0)},
    {"p2_y", VARN_TRACE_CELL(f.p2_body != nullptr ? f.p2_body->pose.position[1] : 0)},
    {"p2_z", VARN_TRACE_CELL(f.p2_body != nullptr ? f.p2_body->pose.position[2] : 0)},
    {"p2_speed", VARN_TRACE_CELL(f.p2_body != nullptr ? f.p2_body->speed : 0)},
    {"p2_throttle", VARN_TRACE_CELL(f.p2_controls != nullptr ? f.p2_controls->throttle : 0)},
    {"p2_brake", VARN_TRACE_CELL(f.p2_controls != nullptr ? f.p2_controls->brake : 0)},
    {"p2_gear", VARN_TRACE_CELL(f.p2_controls != nullptr ? f.p2_controls->gear : std::int8_t{0})},
    {"p2_boundary", VARN_TRACE_CELL(f.p2_body != nullptr ? f.p2_body->motion_boundary : 0)},
    {"p2_camera", VARN_TRACE_CELL(f.p2 != nullptr ? view_number(f.p2->camera.view()) : 0)},
    {"p2_lap", VARN_TRACE_CELL(f.second != nullptr ? f.second->lap() : 0)},
    {"p2_completed_laps", VARN_TRACE_CELL(f.second != nullptr ? f.second->completed_laps() : 0)},
    {"p2_lap_ms", VARN_TRACE_CELL(f.second != nullptr ? f.second->lap_time_ms() : 0)},
    {"p2_best_ms", VARN_TRACE_CELL(f.second != nullptr ? f.second->best_lap_ms() : 0)},
    {"p2_position",
     VARN_TRACE_CELL(f.p2 != nullptr && f.progression != nullptr ? f.progression->race_position(1) : 0)},
    {"p2_engine_active", VARN_TRACE_CELL(f.p2 != nullptr && f.p2->engine && f.p2->engine->playing())},
    {"p2_hud_gear", VARN_TRACE_CELL(f.p2 != nullptr && f.p2->hud ? f.p2->hud->snapshot().gear() : 0)},
    {"view1_width", VARN_TRACE_CELL(f.s.viewports.width)},
    {"view1_height", VARN_TRACE_CELL(f.s.viewports.height)},
    {"view2_width", VARN_TRACE_CELL(f.p2 != nullptr ? f.s.viewports.second_width : 0)},
    {"view2_height", VARN_TRACE_CELL(f.p2 != nullptr ? f.s.viewports.second_height : 0)},
    {"p2_trackside", VARN_TRACE_CELL(f.p2 != nullptr && f.p2->camera.trackside())},
    {"p2_ai_controlled", VARN_TRACE_CELL(f.p2 != nullptr && f.p2->body.ai_controlled())},
    {"p2_next_point", VARN_TRACE_CELL(f.second != nullptr ? f.second->next_point() : 0)},
    {"p2_heading", VARN_TRACE_CELL(f.p2 != nullptr ? f.p2->camera.heading() : 0)},
    {"p2_forward_x", VARN_TRACE_CELL(f.p2_body != nullptr ? f.p2_body->pose.rows[0][0] : 0)},
    {"p2_forward_z", VARN_TRACE_CELL(f.p2_body != nullptr ? f.p2_body->pose.rows[0][2] : 0)},
    {"p2_pit_active", VARN_TRACE_CELL(f.p2 != nullptr && f.p2->pit_lane.active())},
    {"p2_pit_point", VARN_TRACE_CELL(f.p2 != nullptr ? f.p2->pit_lane.point() : std::uint8_t{0})},
    {"p2_pit_barriers", VARN_TRACE_CELL(f.p2 != nullptr ? f.p2->pit_lane.barriers() : true)},
    {"p2_pit_entries", VARN_TRACE_CELL(f.p2 != nullptr ? f.p2->pit_entries : 0)},
    {"p2_pit_exits", VARN_TRACE_CELL(f.p2 != nullptr ? f.p2->pit_exits : 0)},
    {"p2_pit_plays", VARN_TRACE_CELL(f.p2 != nullptr && f.p2->pit_cue ? f.p2->pit_cue->plays() : 0)},
    {"p2_session_state",
     VARN_TRACE_CELL(f.second != nullptr ? static_cast<std::uint32_t>(f.second->state()) : 0)},
    {"p2_total_ms", VARN_TRACE_CELL(f.second != nullptr ? f.second->total_ms() : 0)},
    {"p2_result_ms", VARN_TRACE_CELL(f.p2_result)},
    {"race_result_count", VARN_TRACE_CELL(f.results ? f.results->actor_count : 0)},
    {"race_result_first", VARN_TRACE_CELL(f.results ? f.results->rows[0].actor : 0)},
    {"race_result_second", VARN_TRACE_CELL(f.results ? f.results->rows[1].actor : 0)},
    {"p2_hud_lap", VARN_TRACE_CELL(f.p2 != nullptr ? f.p2_lap.lap : 0)},
    {"p2_hud_lap_time_ms", VARN_TRACE_CELL(f.p2 != nullptr ? f.p2_lap.lap_time_ms : 0)},
    {"p2_hud_best_lap_ms", VARN_TRACE_CELL(f.p2 != nullptr ? f.p2_lap.best_time_ms : 0)},
    {"network_actor",
     VARN_TRACE_CELL(f.s.linkup ? static_cast<std::int64_t>(f.s.linkup->local_actor()) : std::int64_t{-1})},
    {"network_generation", VARN_TRACE_CELL(f.linkup_race != nullptr ? f.linkup_race->generation() : 0u)},
    {"network_race_phase",
     VARN_TRACE_CELL(f.linkup_race != nullptr ? static_cast<std::int64_t>(f.linkup_race->phase())
                                              : std::int64_t{-1})},
    {"network_paused", VARN_TRACE_CELL(f.linkup_race != nullptr && f.linkup_race->paused())},
    {"network_actors", VARN_TRACE_CELL(f.linkup_race != nullptr ? f.linkup_race->participants().size() : 0)},
    {"network_finish_order", network_finish_order},
    {"network_actor_states", network_actor_states},
    {"hud_split_active", VARN_TRACE_CELL(f.hud_lap.split_shown)},
    {"hud_split_ticks", VARN_TRACE_CELL(f.hud_lap.split_timer)},
    {"hud_split_text", VARN_TRACE_TEXT(f.hud_lap.split_text)},
    {"base_throttle", VARN_TRACE_CELL(f.controls.base_throttle)},
    {"maximum_throttle", VARN_TRACE_CELL(f.controls.maximum_throttle)},
    {"tire_offset", VARN_TRACE_CELL(f.controls.tire_offset[0])},
    {"p2_base_throttle", VARN_TRACE_CELL(f.p2_controls != nullptr ? f.p2_controls->base_throttle : 0)},
    {"p2_maximum_throttle", VARN_TRACE_CELL(f.p2_controls != nullptr ? f.p2_controls->maximum_throttle : 0)},
    {"p2_tire_offset", VARN_TRACE_CELL(f.p2_controls != nullptr ? f.p2_controls->tire_offset[0] : 0)},
    {"release_counter", VARN_TRACE_CELL(f.player.release_counter())},
    {"brake_lights", VARN_TRACE_CELL(f.motion.brake_lights())},
    {"wheel_queue_updates", VARN_TRACE_CELL(f.s.counters.wheel_queue_updates)},
    {"wheel_queue_events", VARN_TRACE_CELL(f.s.counters.wheel_queue_events)},
    {"wheel_audio_events", VARN_TRACE_CELL(f.s.counters.wheel_audio_events)},
    {"rival_wheel_audio_events", VARN_TRACE_CELL(f.s.counters.rival_wheel_audio_events)},
    {"rival_skid_voices", VARN_TRACE_CELL(f.session.view_probe->rival_skid_voices())},
    {"source_rng_state", VARN_TRACE_CELL(f.s.random.state)},
    {"damage_cycle", VARN_TRACE_CELL(f.s.damage ? f.s.damage->damage_cycle() : std::uint8_t{0})},
    {"fragment_cursor", VARN_TRACE_CELL(f.s.random_tables.cursor)},
    {"rival_actors", rival_actors},
};
// A column added to the table stops the build here until scene_column_count is changed with it.
// Look at write_idle_scene too: a new name gets 0 there unless it has a branch of its own, which
// is wrong for a column whose fallback in the table is something else.
static_assert(std::size(scene_columns) == scene_column_count);

// What the per-step row's own columns read of player one's car at the step.
struct StepCells {
    // write_step fills these members by position, so their order must match its initializer.
    std::uint64_t timestamp_ns;
    // A reference to the view that write_step holds as a local variable, which must outlive the
    // cells.
    SessionTraceView const& s;
    InputSnapshot const& input;
    simulation::BodyState const& body;
    simulation::CarControls const& controls;
    audio::EngineAudioInput readout;
    std::array<audio::VoiceOutput, 3> layers; // low, high, car
    audio::VoiceOutput whine;
    audio::DrivingAudio const* driving;
    audio::VoiceOutput whirr;
    // Null when the race has no impact sound, as driving is without driving sounds. The columns
    // that use either pointer test it and write 0.
    audio::ImpactAudio const* impact;
    // Already reduced to what is shown, with -1 for a segment whose flag is not set, so the
    // columns print it as it is.
    RecoveryCells recovery;
};

// Name and value stand side by side in one entry, so the header and the rows come from the same
// table and cannot get out of step. The order of the entries is the order in the file: an entry
// put in the middle moves all later columns for anyone who reads the CSV by position.
constexpr TraceColumn<StepCells> step_own_columns[] = {
    {"timestamp_ns", VARN_TRACE_CELL(f.timestamp_ns)},
    {"step", VARN_TRACE_CELL(f.s.clock.steps)},
    {"simulation_ns", VARN_TRACE_CELL(f.s.clock.simulated_ns)},
    {"held", VARN_TRACE_CELL(f.input.held)},
    {"pressed", VARN_TRACE_CELL(f.input.pressed)},
    {"throttle", VARN_TRACE_CELL(f.controls.throttle)},
    {"brake", VARN_TRACE_CELL(f.controls.brake)},
    {"steering", VARN_TRACE_CELL(f.controls.steering)},
    {"gear", VARN_TRACE_CELL(f.controls.gear)},
    {"engine_speed", VARN_TRACE_CELL(f.controls.engine_speed)},
    {"engine_torque", VARN_TRACE_CELL(f.controls.engine_torque)},
    {"rpm", VARN_TRACE_CELL(f.readout.rpm)},
    {"throttle_percent", VARN_TRACE_CELL(f.readout.throttle_percent)},
    {"low_hz", VARN_TRACE_CELL(f.layers[0].hz)},
    {"low_volume", VARN_TRACE_CELL(f.layers[0].volume)},
    {"high_hz", VARN_TRACE_CELL(f.layers[1].hz)},
    {"high_volume", VARN_TRACE_CELL(f.layers[1].volume)},
    {"car_hz", VARN_TRACE_CELL(f.layers[2].hz)},
    {"car_volume", VARN_TRACE_CELL(f.layers[2].volume)},
    {"body_x", VARN_TRACE_CELL(f.body.pose.position[0])},
    {"body_y", VARN_TRACE_CELL(f.body.pose.position[1])},
    {"body_z", VARN_TRACE_CELL(f.body.pose.position[2])},
    {"speed", VARN_TRACE_CELL(f.body.speed)},
    {"signed_speed", VARN_TRACE_CELL(f.body.signed_speed)},
    {"heading", VARN_TRACE_CELL(f.s.camera ? f.s.camera->heading() : 0)},
    {"steering_angle", VARN_TRACE_CELL(f.controls.steering_angle)},
    {"motion_boundary", VARN_TRACE_CELL(f.body.motion_boundary)},
    {"contacts", VARN_TRACE_CELL(f.body.contacts)},
    {"speed_integer", VARN_TRACE_CELL(f.body.speed_integer)},
    {"whirr_hz", VARN_TRACE_CELL(f.whirr.hz)},
    {"whirr_volume", VARN_TRACE_CELL(f.whirr.volume)},
    {"whine_hz", VARN_TRACE_CELL(f.whine.hz)},
    {"whine_volume", VARN_TRACE_CELL(f.whine.volume)},
    {"whine_active", VARN_TRACE_CELL(f.s.engine_audio&& f.s.engine_audio->whine_active())},
    {"rumble_sample", VARN_TRACE_CELL(f.driving != nullptr ? f.driving->rumble_sample() : 0)},
    {"rumble_volume", VARN_TRACE_CELL(f.driving != nullptr ? f.driving->rumble_volume() : 0)},
    {"barrier_contacts", VARN_TRACE_CELL(f.body.barrier_contacts)},
    {"impacts", VARN_TRACE_CELL(f.body.impacts)},
    {"impact_plays", VARN_TRACE_CELL(f.impact != nullptr ? f.impact->plays() : 0)},
    {"impact_sample", VARN_TRACE_CELL(f.impact != nullptr ? f.impact->last_sample() : 0)},
    {"impact_volume", VARN_TRACE_CELL(f.impact != nullptr ? f.impact->last_volume() : 0)},
    {"hud_rpm", VARN_TRACE_CELL(f.s.hud ? f.s.hud->snapshot().rpm() : 0)},
    {"hud_gear", VARN_TRACE_CELL(f.s.hud ? f.s.hud->snapshot().gear() : 0)},
    {"barrier_sector", VARN_TRACE_CELL(f.body.barrier_sector)},
    {"wheel_drive", VARN_TRACE_CELL(f.controls.wheel_drive[0])},
    {"recovery_active", VARN_TRACE_CELL(f.recovery.active)},
    {"recovery_head", VARN_TRACE_CELL(f.recovery.head)},
    {"recovery_secondary", VARN_TRACE_CELL(f.recovery.secondary)},
    {"recovery_entries", VARN_TRACE_CELL(f.body.recovery.entries)},
    {"recovery_exits", VARN_TRACE_CELL(f.body.recovery.exits)},
    {"velocity_x", VARN_TRACE_CELL(f.body.velocity[0])},
    {"velocity_y", VARN_TRACE_CELL(f.body.velocity[1])},
    {"velocity_z", VARN_TRACE_CELL(f.body.velocity[2])},
    {"yaw_rate", VARN_TRACE_CELL(f.body.angular_velocity[1])},
    {"surface_0", VARN_TRACE_CELL(f.body.wheel_surface[0])},
    {"surface_1", VARN_TRACE_CELL(f.body.wheel_surface[1])},
    {"surface_2", VARN_TRACE_CELL(f.body.wheel_surface[2])},
    {"surface_3", VARN_TRACE_CELL(f.body.wheel_surface[3])},
    {"longitudinal_slip_0", VARN_TRACE_CELL(f.body.longitudinal_slip[0])},
    {"longitudinal_slip_1", VARN_TRACE_CELL(f.body.longitudinal_slip[1])},
    {"longitudinal_slip_2", VARN_TRACE_CELL(f.body.longitudinal_slip[2])},
    {"longitudinal_slip_3", VARN_TRACE_CELL(f.body.longitudinal_slip[3])},
    {"lateral_slip_0", VARN_TRACE_CELL(f.body.lateral_slip[0])},
    {"lateral_slip_1", VARN_TRACE_CELL(f.body.lateral_slip[1])},
    {"lateral_slip_2", VARN_TRACE_CELL(f.body.lateral_slip[2])},
    {"lateral_slip_3", VARN_TRACE_CELL(f.body.lateral_slip[3])},
    {"body_forward_x", VARN_TRACE_CELL(f.body.pose.rows[0][0])},
    {"body_forward_z", VARN_TRACE_CELL(f.body.pose.rows[0][2])},
    {"skid_sample", VARN_TRACE_CELL(f.driving != nullptr ? f.driving->skid_sample() : 0)},
    {"skid_volume", VARN_TRACE_CELL(f.driving != nullptr ? f.driving->skid_volume() : 0)},
};
// These 70 columns and the 220 of the scene block make up the 290 of a step row.
static_assert(std::size(step_own_columns) == 70);

// Worked out at compile time from the table itself, so there is no second list of names to keep up
// to date.
constexpr auto scene_names = column_names(scene_columns);
// The step's own names come first and the scene names after them, which is the order in which
// write_step writes the two groups of cells. Changing one order without the other would put values
// under the wrong names.
constexpr auto step_names = joined_names(column_names(step_own_columns), scene_names);

// Without a race: zeros and the fixed defaults; the championship and the roughness cursor still
// follow their arguments.
void write_idle_scene(TraceCells& c, race::ChampionshipState const* championship,
                      simulation::PersistentSimulationState const& persistent)
{
    // Goes by the column names instead of a table of its own, so an idle row has as many cells as
    // a race row, in the same order. The values are matched by exact name: a column renamed in the
    // table but not here falls through to 0.
    for (std::string_view const column : scene_trace_columns()) {
        // For these four, 0 could be a real camera, flag frame, actor or phase, so -1 says there
        // is none, as the race table does when the object is missing.
        if (column == "finish_camera" || column == "flag_frame" || column == "network_actor" ||
            column == "network_race_phase") {
            c << -1;
        } else if (column == "pit_barriers" || column == "p2_pit_barriers" || column == "local_players") {
            // The same values a race row shows without a pit lane or a second player: barriers
            // reported as present, and one local player.
            c << 1;
        } else if (column.ends_with("_pan")) {
            // Catches all the pan columns by their ending. 64 is also what the race table writes
            // for a pan whose sound object does not exist. A new column with this ending gets 64
            // without further work.
            c << 64;
        } else if (column == "network_finish_order" || column == "network_actor_states" ||
                   column == "rival_actors") {
            // The three list cells are left empty and not 0, as they are in a race without a
            // network or a rival fleet.
            c.text("");
        } else if (column == "championship_phase") {
            // A championship can be there while no race is running, so its columns keep their real
            // values in idle rows. The expressions repeat those of the race table and must be
            // changed together with them.
            c << (championship != nullptr
                      ? static_cast<std::int64_t>(race::championship_phase_number(championship->phase))
                      : std::int64_t{-1});
        } else if (column == "championship_meeting") {
            // Integer division puts three rounds into one meeting, counted from 0: rounds 0, 1 and
            // 2 give 0, round 3 gives 1 and round 7 gives 2.
            c << (championship != nullptr ? championship->round / 3 : 0);
        } else if (column == "championship_race") {
            c << (championship != nullptr ? championship->race : 0);
        } else if (column == "championship_points") {
            // at() throws std::out_of_range when the player's actor number has no entry in the
            // points, so a bad index ends the row instead of tracing a stray value.
            c << (championship != nullptr ? championship->points.at(championship->player_actor) : 0);
        } else if (column == "championship_target") {
            c << (championship != nullptr ? championship->points_target() : 0);
        } else if (column == "surface_roughness_cursor") {
            // Belongs to the state that outlives a single race, so it is written as it stands and
            // not reset to 0 between races.
            c << persistent.roughness.cursor();
        } else {
            c << 0;
        }
    }
}

} // namespace

// Packs the flags of the player codes into one number, with bit n standing for the code whose id
// is n. With codes 0 and 3 on, the result is 1 + 8 = 9. Only ids listed in player_codes() are
// looked up.
std::uint64_t code_bits(ExtrasState const& extras)
{
    std::uint64_t bits = 0;
    for (PlayerCode const& code : player_codes()) {
        if (extras.code_flag(static_cast<std::uint32_t>(code.id))) {
            // The 1 must be 64 bits wide before the shift, since a plain int could not reach the
            // upper half of the result. An id has to stay below 64, because a longer shift is
            // undefined.
            bits |= std::uint64_t{1} << code.id;
        }
    }
    return bits;
}

// Gathers what the per-frame row shows of the session outside the scene block. A missing session
// is allowed and gives the default values, and so does a missing car or HUD for its own group of
// values.
SessionFrameValues session_frame_values(SessionReadRoles const& session, std::uint32_t language)
{
    SessionFrameValues out;
    // Must stay ahead of the next line, which goes through the session's probe.
    if (!session) {
        return out;
    }
    SessionTraceView const s = session.probe->trace_view();
    // Unlike a step row, a frame can be traced while the session has no car, so this is a
    // condition and not an error. The engine speed is read inside it as well and keeps its default
    // without a car.
    if (s.body) {
        simulation::BodyState const& body = s.body->body();
        out.body_x = body.pose.position[0];
        out.body_y = body.pose.position[1];
        out.body_z = body.pose.position[2];
        out.speed = body.speed;
        out.motion_boundary = body.motion_boundary;
        out.impacts = body.impacts;
        out.engine_rpm = session.view_probe->engine_readout(false).rpm;
        out.engine_gear = s.body->controls().gear;
    }
    out.simulation_steps = s.clock.steps;
    out.simulation_ns = s.clock.simulated_ns;
    out.scene_active = s.active;
    out.camera_heading = s.camera ? s.camera->heading() : 0;
    out.impact_plays = s.impact_audio ? s.impact_audio->plays() : 0;
    if (s.hud) {
        race::HudSnapshot const& hud = s.hud->snapshot();
        out.hud_rpm = hud.rpm();
        out.hud_gear = hud.gear();
        // Language 0 passes false and every other language passes true, so the traced speed is the
        // figure the HUD displays for that language and can differ from the raw speed above.
        out.hud_speed = hud.display_speed(language != 0);
    }
    out.resolved_weather = s.content.selection.resolved_weather;
    out.horizon_index = s.content.selection.horizon;
    out.scene_code_flags = code_bits(s.extras);
    out.scene_detail = s.detail;
    PresentationTrace const& blend = s.presentation_trace;
    out.presentation_alpha = blend.alpha;
    out.presentation_body = blend.body;
    // One array holds four points of three values: horizon at 0 to 2, rotorcraft at 3 to 5,
    // weather at 6 to 8 and surface at 9 to 11. The y of the weather point, axis 1, is therefore
    // element 7. to_int cuts off the fractions.
    for (std::size_t axis = 0; axis < 3; ++axis) {
        out.presentation_positions[axis] = to_int(blend.horizon[axis]);
        out.presentation_positions[3 + axis] = to_int(blend.rotorcraft[axis]);
        out.presentation_positions[6 + axis] = to_int(blend.weather[axis]);
        out.presentation_positions[9 + axis] = to_int(blend.surface[axis]);
    }
    out.extras = s.extras;
    return out;
}

std::span<std::string_view const> scene_trace_columns() noexcept
{
    // The names are a constant at namespace scope, so the returned span stays valid for the whole
    // run and the caller need not copy it.
    return scene_names;
}

std::span<std::string_view const> step_trace_columns() noexcept
{
    return step_names;
}

// Finishes a row for both writers, with either the race table or the idle values, and then ends
// the line. feedback may be null; session may be empty.
void DiagnosticTrace::write_scene_state(std::ostream& out, SessionReadRoles const& session,
                                        race::ChampionshipState const* championship,
                                        StepFeedbackRecord const* feedback)
{
    // The caller has already written the first cells of this row, hence false here where
    // write_step starts its row with true.
    TraceCells c{out, false};
    // The session is tested before its probe is used, so an empty one becomes an empty view and
    // leads to the idle cells.
    std::optional<SessionTraceView> const s =
        session ? std::optional(session.probe->trace_view()) : std::nullopt;
    // Both are needed because scene_cells dereferences them without asking. A session that has
    // only one of them so far is traced like no race at all, and the row keeps its full width.
    if (s && s->body != nullptr && s->session != nullptr) {
        // Stands in for a missing record. The cells hold only a reference to it, so it has to be a
        // named variable declared ahead of them and not a temporary made in the call.
        StepFeedbackRecord const none;
        SceneCells const cells =
            scene_cells(session, championship, persistent_, feedback != nullptr ? *feedback : none);
        write_columns<SceneCells>(c, scene_columns, cells);
    } else {
        write_idle_scene(c, championship, persistent_);
    }
    // The line ends here for frame rows and step rows alike, so callers must write nothing after
    // the scene block and must not add a line end of their own.
    out << '\n';
}

// Writes one line in two parts, the step's own 70 cells and then the shared scene block. With an
// open trace the session must not be empty, because its probe is used without a test.
void DiagnosticTrace::write_step(std::uint64_t timestamp_ns, SessionReadRoles const& session,
                                 InputSnapshot const& input, StepFeedbackRecord const& feedback)
{
    // Comes first so that a run without a trace does no work and makes no demands on the session.
    if (!steps_.is_open()) {
        return;
    }
    SessionTraceView const s = session.probe->trace_view();
    // Throws where a frame row would fall back to idle values: a simulated step always concerns
    // player one's car, so its absence is an error in the caller. The check stands before the
    // first cell, so no half row is left in the file.
    if (!s.body || !s.session) {
        throw std::logic_error("A step trace row requires player one's car");
    }
    simulation::BodyState const& body = s.body->body();
    audio::DrivingAudio const* driving = s.driving_audio;
    // Filled in the member order of StepCells. Missing sound objects become default voices here.
    // s, body and the arguments are held by reference and stay alive until the function returns.
    StepCells const cells{timestamp_ns,
                          s,
                          input,
                          body,
                          s.body->controls(),
                          session.view_probe->engine_readout(false),
                          s.engine_audio ? s.engine_audio->layers() : std::array<audio::VoiceOutput, 3>{},
                          s.engine_audio ? s.engine_audio->whine() : audio::VoiceOutput{},
                          driving,
                          driving != nullptr ? driving->whirr() : audio::VoiceOutput{},
                          s.impact_audio,
                          RecoveryCells{body.recovery.active != 0,
                                        body.recovery.active != 0 ? body.recovery.head : -1,
                                        body.recovery.wall_latch != 0 ? body.recovery.secondary : -1}};
    // true marks the start of a row. The scene block, which continues this row, makes its own
    // writer with false.
    TraceCells c{steps_, true};
    write_columns<StepCells>(c, step_own_columns, cells);
    // The championship comes from the same view as the other cells, so the whole row describes one
    // state of the session.
    write_scene_state(steps_, session, s.championship, &feedback);
    // Pushes the row out of the buffer, so it is in the file even if the program ends abruptly in
    // a later step. It must come before the test below, because a full disk may not show until the
    // buffer is written.
    steps_.flush();
    // A failed stream stays failed, so this one test covers all the writes of the row and the
    // flush. The message names the step file, since the trace writes to several.
    if (!steps_) {
        throw std::runtime_error(steps_path_ + ": Writing simulation trace failed");
    }
}

} // namespace varn
