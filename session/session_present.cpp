// The scene session's views, car presentations, step snapshots, scene observation and the blended
// presentation of a frame.
#include "audio/engine_audio.hpp"
#include "data/fixed_point_float.hpp"
#include "frontend/model/linkup_texts.hpp"
#include "frontend/view/car_name.hpp"
#include "network/network_runtime.hpp"
#include "race/race_results.hpp"
#include "scene/draw/car_name_texture.hpp"
#include "session/car_presentation_source.hpp"
#include "session/frame_presentation.hpp"
#include "session/player_view_source.hpp"
#include "session/scene_observation.hpp"
#include "session/scene_session_state.hpp"
#include "session/split_screen_player.hpp"
#include "track/car_identity.hpp"
#include "track/lighting.hpp"

#include <algorithm>
#include <stdexcept>

namespace varn {
namespace {

// Turns the session's simulated state into frames. advance_snapshots captures both players' views,
// the cars and the ghost; compose_frame sets the viewport, lets present blend the previous and
// current snapshots into views.presentation, and fills a RaceFrameInputs that points into that
// result for the composer. observe_scene works the other way: it feeds what the scenes observe
// back into the car bodies, the fleets and the engine effect flags. A non-null cars.second_player
// is what makes a race split screen throughout, and index 0 is player one, index 1 the second
// local player.
constexpr std::uint32_t code_cockpit_variant = 1;
constexpr std::uint32_t code_upside_down = 9;
constexpr std::uint32_t code_enlarged_hands = 10;

// One player's race session, camera and body as the views read them.
struct PlayerParts {
    // Borrowed pointers into the session's own state. Nothing here keeps the targets alive, so a
    // PlayerParts is built afresh where it is needed and not stored.
    race::Session const* session = nullptr;
    scene::RaceCamera const* camera = nullptr;
    scene::FinishCamera const* finish = nullptr;
    simulation::Motion const* body = nullptr;
};

// Lets the callers treat both local players alike. The braces fill PlayerParts in declaration
// order, so a reordered field must be moved in both returns.
PlayerParts player_parts(SessionCars const& cars, SessionViews const& views, SessionRules const& rules,
                         bool second)
{
    // Player one's session, cameras and body are dereferenced unchecked, so they must exist before
    // any view, snapshot or HUD update is asked for.
    if (!second) {
        return {&*cars.session, &*views.camera, &*views.finish_camera, &*cars.body};
    }
    // The second player's session is kept by the progression as participant 1, while the cameras
    // and body sit in SplitScreenPlayer; both owners must exist before the parts can be joined.
    if (cars.second_player == nullptr || !rules.progression) {
        throw std::logic_error("The race has no second local player");
    }
    SplitScreenPlayer const& p = *cars.second_player;
    return {&rules.progression->participant(1), &p.camera, &p.finish_camera, &p.body};
}

// A zero width or height stands for the stored viewport of that player, and each is decided
// separately: 0 by 0 takes both stored sizes, while 800 by 0 takes 800 and the stored height.
scene::PlayerView view_of(SceneSession::Impl const& s, bool second, std::uint32_t width, std::uint32_t height)
{
    PlayerParts const p = player_parts(s.cars, s.views, s.rules, second);
    PlayerViewSource source;
    source.finish_active = p.session->finish_camera();
    source.session_state = p.session->state();
    source.camera = p.camera;
    source.finish = p.finish;
    source.body = &p.body->body().pose;
    source.surface = &*s.track.surface;
    source.horizon = &s.effects.horizon->actor_poses();
    source.detail = s.rules.detail;
    source.width = width != 0 ? width : (second ? s.views.viewports.second_width : s.views.viewports.width);
    source.height =
        height != 0 ? height : (second ? s.views.viewports.second_height : s.views.viewports.height);
    // Depends on the race having a second player, not on which player is asked for, so player
    // one's view is marked as split screen as well.
    source.split_screen = s.cars.second_player != nullptr;
    source.split_vertical = s.views.viewports.split_vertical;
    source.cockpit_variant = s.rules.extras.code_flag(code_cockpit_variant);
    source.enlarged_hands = s.rules.extras.code_flag(code_enlarged_hands);
    // Only player one's view can use the fleet observer, and only when the rules hold a native
    // race; the second player's view has it switched off.
    source.use_fleet_observer = !second && s.rules.native_race.has_value();
    return make_player_view(source);
}

scene::CarLampState lamps_of(simulation::Motion const& body, std::uint32_t weather)
{
    return car_lamp_state(body.ai_controlled(), body.ai_headlights(), body.brake_lights(), weather,
                          body.damage_state());
}

// A car of the fleet as the scene draws it: its body's record with the given car's shadow.
scene::CarPresentation fleet_car(SessionTrack const& track, simulation::Motion const& body, std::uint32_t car,
                                 std::array<std::int16_t, 4> const& wheel_angles, bool distant,
                                 bool mesh_variants)
{
    // The track's selection names player one's car. The change is made on a copy so that this
    // car's number does not leak into the shared selection.
    scene::ResolvedSceneSelection selection = track.content.selection;
    selection.car = car;
    scene::CarPresentation out =
        body_car_presentation(body.body(), body.controls().steering_angle, wheel_angles, selection,
                              lamps_of(body, track.content.selection.resolved_weather));
    out.damage = body.damage_state().part_levels;
    // Distant bodies ask for wheel presentation 1, the others for 0, which is also what the local
    // players' cars use.
    out.wheels = body.wheel_presentation(distant ? 1 : 0);
    out.has_wheels = true;
    // The record carries no actor of its own; the actor number travels beside it in the
    // RivalPresentation that fleet_car_presentations fills.
    out.actor = -1;
    out.mesh_variants_enabled = mesh_variants ? 1 : 0;
    return out;
}

// Reduces which camera is in charge to one word, from the finish camera flag, the session state,
// the trackside flag and the finish camera's selection. Each snapshot carries one per player.
std::uint64_t camera_word(PlayerParts const& p)
{
    return camera_state_word(p.session->finish_camera(), p.session->state(), p.camera->trackside(),
                             p.finish->selected());
}

// The position sits in elements 12 to 14 of the 16 pose values, the same places present reads from
// a horizon pose.
std::array<float, 3> translation(std::array<float, 16> const& m)
{
    return {m[12], m[13], m[14]};
}

// The ghost wears its driver's name; it is rendered again only when the name changes.
void refresh_ghost_name(SessionRules const& rules, SessionTrack const& track, SessionViews& views,
                        gpu::Renderer& renderer, bool split)
{
    // The comparison with views.ghost_name is what keeps the name from being rendered each frame.
    // Split screen returns early too, as its viewports draw no ghost.
    if (!rules.ghost || split || !views.track_scene || rules.ghost->ghost_driver_name() == views.ghost_name) {
        return;
    }
    views.ghost_name = rules.ghost->ghost_driver_name();
    // The image is owned here and freed on return, so the scene has to take what it needs from it
    // during the call below.
    SurfacePtr const image = render_car_name(*track.car_name_font, views.ghost_name, views.car_names);
    views.track_scene->set_ghost_car_name_texture(renderer, image.get());
}

// What a frame's inputs point at besides the presentation: each viewport's other car in split
// screen, and the result tables and caption the overlays show.
struct FrameTables {
    // One array per viewport, each with a single entry, because a draw refers to its other cars
    // through a span. The span needs storage that outlasts viewport_draws.
    std::array<std::array<scene::RivalPresentation, 1>, 2> others{};
    race::ResultTable qualifying;
    // Filled by compose_frame before race_overlays runs; while it is empty, no race result table
    // is shown.
    std::optional<race::RaceResults> results;
    std::string caption;
};

// What every viewport draws alike: the light, the horizon, the props and the effects.
scene::SceneDrawInputs shared_draw_inputs(FramePresentation const& p, SessionTrack const& track,
                                          SessionEffects const& effects, SessionViews const& views)
{
    scene::SceneDrawInputs common;
    common.lighting = scene::make_lighting(track.content.selection);
    common.horizon = scene::horizon_poses(p.horizon);
    // This is the blend fraction present left in the trace, so present must have run for this
    // frame first; otherwise the scene would be drawn with the previous frame's fraction.
    common.fraction = views.presentation_trace.alpha;
    common.flag_variants = effects.flags->node_variants();
    common.props = {{p.props.cone_poses, p.props.cone_visible},
                    {p.props.post_poses, p.props.post_visible},
                    {p.props.sign_poses, p.props.sign_visible}};
    common.debris = p.fragments;
    common.detached = p.detached;
    common.sparks = p.sparks;
    // These are addresses inside views.presentation, not copies. The next call of present refills
    // that object, so the inputs are good for one frame only.
    common.surface = &p.surface;
    common.skid_marks = &p.skid_marks;
    common.engine = &p.engine;
    return common;
}

// Each viewport's draw: its view, car and weather, and the cars it shows beside its own: the other
// player's in split screen, else the fleet and the Time Trial ghost.
void viewport_draws(RaceFrameInputs& in, FrameTables& tables, FramePresentation const& p,
                    scene::SceneDrawInputs const& common, SessionRules const& rules,
                    SessionTrack const& track)
{
    bool const split = in.split_screen;
    for (std::size_t i = 0; i < (split ? 2u : 1u); ++i) {
        scene::SceneDrawInputs& draw = in.draws[i];
        // The shared inputs are copied first and the viewport's own fields set over them; the
        // other order would wipe the view, car and weather.
        draw = common;
        draw.view = &p.snapshot.views[i];
        draw.player = &p.snapshot.cars[i];
        draw.weather = &p.weather[i];
        if (split) {
            // Each viewport shows the opposite car: viewport 0 gets actor 1 with cars[1], viewport
            // 1 gets actor 0 with cars[0].
            tables.others[i][0] = {i == 0 ? 1u : 0u, p.snapshot.cars[1 - i]};
            draw.rivals = tables.others[i];
        } else {
            // Only the first fleet_count entries were filled by the capture, so the span stops
            // there and the unused rest of the array is not drawn.
            draw.rivals =
                std::span<scene::RivalPresentation const>(p.snapshot.fleet.data(), p.snapshot.fleet_count);
            if (p.snapshot.ghost) {
                draw.ghost = &*p.snapshot.ghost;
                // A ghost in the same car as the selected one can share the player's model; a
                // ghost in another car cannot.
                draw.ghost_uses_player_model =
                    rules.ghost && rules.ghost->ghost_car() == track.content.selection.car;
            }
        }
    }
}

// What each player's HUD shows: the session's state, the pit lane, the clocks and the places.
void player_overlay_states(RaceFrameInputs& in, SessionCars const& cars, SessionViews const& views,
                           SessionRules const& rules, SessionStepping const& stepping)
{
    // The HUD times count simulated time rather than the frame's now_ns, so they move with the
    // steps.
    std::uint64_t const now = stepping.clock.simulated_ns;
    // The times are unsigned, so a clock that has not reached its start would wrap to a huge
    // value; it reads 0 instead. With a start at 5,000,000,000 ns and now at 5,120,000,000 ns the
    // result is 120 ms.
    std::uint64_t const race_ms =
        now >= stepping.clock.clock_start_ns ? (now - stepping.clock.clock_start_ns) / 1'000'000 : 0;
    for (std::size_t i = 0; i < (in.split_screen ? 2u : 1u); ++i) {
        PlayerParts const parts = player_parts(cars, views, rules, i == 1);
        simulation::PitLane const& pit = i == 0 ? *cars.pit_lane : cars.second_player->pit_lane;
        std::uint64_t const pit_entry =
            i == 0 ? stepping.clock.last_pit_entry_ns : cars.second_player->last_pit_entry_ns;
        PlayerOverlayState& o = in.players[i];
        o.session_state = parts.session->state();
        o.finish_camera = parts.session->finish_camera();
        o.in_pit_lane = pit.active();
        o.pit_near_exit = pit.near_exit();
        // The same guard against unsigned wrap as for the race time, measured from this player's
        // own last pit entry.
        o.pit_caption_ms = now >= pit_entry ? (now - pit_entry) / 1'000'000 : 0;
        o.awaiting_start = parts.session->awaiting_start();
        o.race_mode = rules.race_mode;
        o.next_point = parts.session->next_point();
        o.route_points = parts.session->route_point_count();
        o.race_ms = race_ms;
        // The second local player is actor 1; player one is whichever actor the rules name as
        // local.
        std::uint32_t const actor = i == 1 ? 1 : rules.local_actor;
        // Without a progression there is nobody to be ranked against, so the place is 1.
        o.race_position = rules.progression ? rules.progression->race_position(actor) : 1;
        o.completed_laps = parts.session->completed_laps();
        o.lap_limit = rules.options.lap_limit;
    }
}

// The overlays over the viewports: HUDs, qualifying, pause, the notice, the result tables of a
// finish view and a Linkup race's caption.
void race_overlays(RaceFrameInputs& in, FrameTables& tables, SessionViews const& views,
                   SessionRules const& rules, SessionCars const& cars, SessionLinkup const& linkup,
                   std::uint32_t language)
{
    RaceOverlays& overlays = in.overlays;
    overlays.huds = {views.hud.get(), in.split_screen ? cars.second_player->hud.get() : nullptr};
    overlays.qualifying = views.qualifying_view.get();
    overlays.pause = views.pause_view.get();
    overlays.menu = &views.pause_menu;
    overlays.notice = rules.notice;
    // Player one's session state alone decides whether the table appears, in split screen too. The
    // rows are copied because the overlay takes a race::ResultTable, not the simulation's
    // classification.
    if (in.players[0].session_state == race::SessionState::qualifying_finish_view && rules.classification) {
        for (std::size_t r = 0; r < 16; ++r) {
            simulation::QualifyingResult const& row = rules.classification->rows[r];
            tables.qualifying.rows[r] = {row.actor, row.car, row.time_ms, row.name};
        }
        overlays.qualifying_results = &tables.qualifying;
    }
    if (tables.results) {
        overlays.race_results = &*tables.results;
    }
    // A caption needs both the Linkup fleet and the network it reads the state from; in other
    // races the string stays empty.
    if (linkup.fleet && linkup.network != nullptr) {
        tables.caption =
            frontend::linkup_race_caption(language, linkup.network->state(), linkup.network->race());
    }
    overlays.caption = tables.caption;
}

} // namespace

void SceneSession::set_viewport(std::uint32_t width, std::uint32_t height, bool split_vertical)
{
    Impl& s = *impl_;
    bool const split = s.cars.second_player != nullptr;
    // A change of size or split makes the stored snapshots useless for blending, since their views
    // were made for the old viewport. Once they are discarded, present captures a new one before
    // it blends.
    if (s.views.viewports.set(width, height, split_vertical, split)) {
        s.views.snapshots.discard();
    }
    if (split) {
        std::uint16_t const word = split_screen_word(split_vertical);
        // Both cameras get the same word on each call, changed viewport or not, so they cannot
        // disagree about the direction of the split.
        s.views.camera->set_split_screen(word);
        s.cars.second_player->camera.set_split_screen(word);
    }
}

scene::PlayerView SceneSession::player_view(std::uint32_t width, std::uint32_t height) const
{
    return view_of(*impl_, false, width, height);
}

// Throws std::logic_error through player_parts when the race has no second local player.
scene::PlayerView SceneSession::second_player_view(std::uint32_t width, std::uint32_t height) const
{
    return view_of(*impl_, true, width, height);
}

scene::CarPresentation SceneSession::player_car_presentation(bool second_player) const
{
    Impl const& s = *impl_;
    // Comes first because it throws for a missing second player, before the lines below
    // dereference that pointer.
    PlayerParts const p = player_parts(s.cars, s.views, s.rules, second_player);
    scene::ResolvedSceneSelection selection = s.track.content.selection;
    if (second_player) {
        // The selection's car is player one's, so the copy must be given the second player's car.
        selection.car = s.cars.second_player->car;
    }
    std::array<std::int16_t, 4> const& wheels =
        second_player ? s.cars.second_player->wheel_angles : s.cars.wheel_spin;
    scene::CarPresentation out =
        body_car_presentation(p.body->body(), p.body->controls().steering_angle, wheels, selection,
                              lamps_of(*p.body, selection.resolved_weather));
    out.damage = p.body->damage_state().part_levels;
    out.wheels = p.body->wheel_presentation(0);
    out.has_wheels = true;
    // The actor number must match the one the fleet uses: 1 for the second player, the fleet's
    // local actor in a race with rivals or over Linkup, and 0 for a car that races alone.
    if (second_player) {
        out.actor = 1;
    } else if (s.cars.rivals) {
        out.actor = static_cast<std::int32_t>(s.cars.rivals->local_actor());
    } else if (s.linkup.fleet) {
        out.actor = static_cast<std::int32_t>(s.linkup.fleet->local_actor());
    } else {
        out.actor = 0;
    }
    // Player one's car has mesh variants only in a single-screen race that is neither a Time Trial
    // nor Linkup. Linkup fleet cars are likewise built without them, rivals with them.
    out.mesh_variants_enabled =
        s.rules.race_mode != race::RaceMode::time_trial && s.cars.second_player == nullptr && !s.linkup.fleet
            ? 1
            : 0;
    return out;
}

// Fills `out` from the front and returns how many entries are valid; those behind the count keep
// what the caller had there. Fifteen places are enough for sixteen actors without the local one.
std::size_t SceneSession::fleet_car_presentations(std::array<scene::RivalPresentation, 15>& out) const
{
    Impl const& s = *impl_;
    std::size_t count = 0;
    auto const add = [&](std::uint32_t actor, scene::CarPresentation car) {
        // Checked before the write, so a sixteenth car ends in an exception instead of a write
        // past the array.
        if (count == out.size()) {
            throw std::out_of_range("Fleet presentations exceed fifteen other cars");
        }
        out[count++] = {actor, std::move(car)};
    };
    if (s.cars.second_player != nullptr) {
        add(1, player_car_presentation(true));
    }
    if (s.cars.rivals) {
        simulation::RivalFleet const& fleet = *s.cars.rivals;
        for (std::uint32_t actor = 0; actor < 16; ++actor) {
            simulation::BodyMode const mode = fleet.body_mode(actor);
            // The local car is left out because player_car_presentation already supplies it;
            // listing it here too would draw it twice.
            if (actor == fleet.local_actor() || mode == simulation::BodyMode::absent) {
                continue;
            }
            simulation::Motion const* body = fleet.motion(actor);
            if (body == nullptr) {
                continue;
            }
            add(actor, fleet_car(s.track, *body, fleet.actor_car(actor), s.cars.actor_wheel_spin[actor],
                                 mode == simulation::BodyMode::distant, true));
        }
    }
    if (s.linkup.fleet) {
        simulation::LinkupFleet const& fleet = *s.linkup.fleet;
        for (std::uint32_t actor = 0; actor < fleet.actor_count(); ++actor) {
            if (actor == fleet.local_actor() || fleet.body_mode(actor) == simulation::BodyMode::absent) {
                continue;
            }
            simulation::Motion const* body = fleet.body_const(actor, &*s.cars.body);
            add(actor, fleet_car(s.track, *body, fleet.actor_car(actor), s.cars.actor_wheel_spin[actor],
                                 fleet.body_mode(actor) == simulation::BodyMode::distant, false));
        }
    }
    return count;
}

// Empty when the race has no ghost and also when the ghost has no pose at the moment, so callers
// need to test the result each time.
std::optional<scene::CarPresentation> SceneSession::ghost_presentation() const
{
    Impl const& s = *impl_;
    if (!s.rules.ghost) {
        return std::nullopt;
    }
    std::optional<race::GhostPose> const pose = s.rules.ghost->ghost_pose();
    if (!pose) {
        return std::nullopt;
    }
    return ghost_car_presentation(*pose);
}

// Lists the models the track scene needs for the cars other than player one's. The entries borrow
// their model sets from the track, which must outlive them. A Time Trial gets an empty list, as
// its ghost is not an actor here.
std::vector<scene::TrackScene::ActorCar> SceneSession::scene_roles() const
{
    Impl const& s = *impl_;
    std::vector<scene::TrackScene::ActorCar> roles;
    auto const models_of = [&](std::uint32_t car) -> scene::CarModelSet const* {
        // Player one's models are held by the track content itself, so they are matched before the
        // range check and the search among the additionally loaded sets.
        if (car == s.track.content.car_models.car_id) {
            return &s.track.content.car_models;
        }
        if (car > 10) {
            throw std::out_of_range("Scene role car exceeds render identities0..10");
        }
        scene::CarModelSet const* const loaded = s.track.car_models->find(car);
        // A car without loaded models throws here, which keeps a null model pointer out of the
        // roles.
        if (loaded == nullptr) {
            throw std::bad_optional_access();
        }
        return loaded;
    };
    if (s.cars.second_player != nullptr) {
        roles.push_back({1, models_of(s.cars.second_player->car), 0});
    } else if (s.linkup.fleet) {
        for (std::uint32_t actor = 0; actor < s.linkup.fleet->actor_count(); ++actor) {
            if (actor != s.linkup.fleet->local_actor()) {
                roles.push_back({actor, models_of(s.linkup.fleet->actor_car(actor)), 0});
            }
        }
    } else if (s.rules.race_mode != race::RaceMode::time_trial) {
        for (std::uint32_t actor = 0; actor < 16; ++actor) {
            if (actor == s.rules.local_actor) {
                continue;
            }
            // The model follows from the actor as well as the driver's car, so the driver's car
            // number must not be used for the lookup directly. The last field alternates with the
            // actor: 5 gives 1, 6 gives 0.
            std::uint32_t const car = scene::car_render_id(actor, s.rules.drivers.drivers[actor].car);
            roles.push_back({actor, models_of(car), static_cast<std::uint8_t>(actor & 1u)});
        }
    }
    return roles;
}

void SceneSession::update_hud()
{
    Impl& s = *impl_;
    auto const update = [&](race::Hud& hud, bool second) {
        PlayerParts const p = player_parts(s.cars, s.views, s.rules, second);
        race::Session const& session = *p.session;
        simulation::Motion const& body = *p.body;
        audio::EngineAudioInput const engine = engine_readout(second);
        hud.update_gauges(body.body().speed_integer, static_cast<std::int32_t>(engine.rpm),
                          static_cast<std::uint32_t>(body.controls().gear), session.start_phase());
        race::HudLapInfo info;
        info.qualifying = !second && s.rules.options.qualifying;
        // Negative values are raised to 0 before the cast, as -1 would otherwise become 4294967295
        // on the HUD. The lap time below is treated the same way.
        info.lap = static_cast<std::uint32_t>(std::max(session.lap(), 0));
        info.lap_limit = s.rules.options.lap_limit;
        info.lap_time_ms = static_cast<std::uint32_t>(std::max(session.lap_clock_ms(), 0));
        // In a Time Trial the time to beat is the ghost's best; otherwise, and for the second
        // player, it is the session's own best lap.
        info.best_time_ms = !second && s.rules.race_mode == race::RaceMode::time_trial && s.rules.ghost
                                ? s.rules.ghost->best_ms()
                                : session.best_lap_ms();
        info.race_mode = s.rules.race_mode;
        std::uint32_t const actor = second ? 1 : s.rules.local_actor;
        // Without a progression the position and split fields keep the defaults of HudLapInfo.
        if (s.rules.progression) {
            info.position = s.rules.progression->race_position(actor);
            // Two numberings meet here: places and finishes go by actor, checkpoint displays by
            // local player, 0 or 1. With player one as actor 7, the place is read at 7 but the
            // display at 0.
            race::CheckpointDisplay const& split = s.rules.progression->checkpoint_display(second ? 1 : 0);
            // A finished player's split is hidden even if its display is still marked as shown.
            info.split_shown = split.shown != 0 && !s.rules.progression->finished(actor) ? 1 : 0;
            info.split_timer = split.shown_steps;
            info.split_text = std::string(split.split_text.data());
        }
        hud.set_lap_info(std::move(info));
    };
    if (s.views.hud) {
        update(*s.views.hud, false);
    }
    if (s.cars.second_player != nullptr && s.cars.second_player->hud) {
        update(*s.cars.second_player->hud, true);
    }
}

// Copies the present state without changing the session. Sizes of 0 make the views use the stored
// viewports, so set_viewport has to come before the first capture. Without a second player, the
// entries at index 1 stay at their defaults.
SceneSnapshot SceneSession::capture_snapshot() const
{
    Impl const& s = *impl_;
    SceneSnapshot snapshot;
    snapshot.views[0] = player_view(0, 0);
    snapshot.cars[0] = player_car_presentation(false);
    snapshot.camera_states[0] = camera_word(player_parts(s.cars, s.views, s.rules, false));
    if (s.cars.second_player != nullptr) {
        snapshot.views[1] = second_player_view(0, 0);
        snapshot.cars[1] = player_car_presentation(true);
        snapshot.camera_states[1] = camera_word(player_parts(s.cars, s.views, s.rules, true));
    }
    snapshot.fleet_count = fleet_car_presentations(snapshot.fleet);
    snapshot.ghost = ghost_presentation();
    snapshot.lap_time_ms = s.cars.session->lap_time_ms();
    return snapshot;
}

void SceneSession::advance_snapshots(std::uint64_t now_ns)
{
    // The capture is complete before the store is touched, so an exception while capturing leaves
    // the earlier snapshots as they were.
    SceneSnapshot next = capture_snapshot();
    impl_->views.snapshots.advance(std::move(next), now_ns, impl_->cars.second_player != nullptr);
}

void SceneSession::observe_scene()
{
    Impl& s = *impl_;
    // Without a track scene nothing can be observed, and the model keys, scene contexts and effect
    // flags keep their last values.
    if (!s.views.track_scene) {
        return;
    }
    std::optional<scene::CarPresentation> const ghost = ghost_presentation();
    std::array<scene::RivalPresentation, 15> fleet{};
    std::size_t const fleet_count = fleet_car_presentations(fleet);
    // Observation uses the props' state as simulated; the blended poses from present are for
    // drawing only.
    simulation::PropState const& prop_state = s.cars.props->state();
    scene::PropPoses const props{{prop_state.cone_poses, prop_state.cone_visible},
                                 {prop_state.post_poses, prop_state.post_visible},
                                 {prop_state.sign_poses, prop_state.sign_visible}};
    scene::HorizonPoses const horizon = scene::horizon_poses(s.effects.horizon->actor_poses());
    scene::CarPresentation const light =
        light_car_record(s.cars.body->body().pose.presentation, s.cars.body->controls().steering_angle);
    scene::PlayerView const view = player_view(0, 0);

    SceneObservers observers;
    observers.first = s.views.track_scene.get();
    observers.first_view = &view;
    observers.first_light = &light;
    bool const fleet_race = s.cars.rivals || s.linkup.fleet;
    observers.observer_actor = fleet_race ? s.rules.local_actor : 0;
    // Declared outside the branch because `observers` keeps pointers to them, which must still be
    // valid when observe_scenes runs below.
    std::optional<scene::CarPresentation> first_full;
    std::optional<scene::CarPresentation> second_car;
    std::optional<scene::PlayerView> second_view;
    SplitScreenPlayer* const second = s.cars.second_player.get();
    if (second != nullptr && second->scene) {
        first_full = player_car_presentation(false);
        second_car = player_car_presentation(true);
        second_view = second_player_view(0, 0);
        observers.first_full = &*first_full;
        observers.second = second->scene.get();
        observers.second_view = &*second_view;
        observers.second_car = &*second_car;
    }

    SceneObservation observation;
    observe_scenes(observation, observers, horizon, props, ghost ? &*ghost : nullptr,
                   std::span<scene::RivalPresentation const>(fleet.data(), fleet_count));
    // Stored before anything else, since the model key and the fleet's scene context below are
    // both derived from it.
    s.views.fleet_view = observation.player_one;
    s.cars.body->set_model_key(fleet_model_key(s.views.fleet_view, observers.observer_actor));
    if (observation.second_player) {
        second->body.set_model_key(fleet_model_key(*observation.second_player, 1));
    }
    if (s.linkup.fleet) {
        s.linkup.fleet->set_scene_context(fleet_scene_context(s.views.fleet_view));
    } else if (s.cars.rivals) {
        s.cars.rivals->set_scene_context(fleet_scene_context(s.views.fleet_view));
    }
    // Cleared first so that actors beyond the current count do not keep a flag from an earlier
    // observation.
    s.effects.engine_effect_flags.fill(0);
    std::uint32_t const actors = actor_count();
    // The second bound keeps the index within the first sixteen flags whatever actor_count
    // returns.
    for (std::uint32_t actor = 0; actor < actors && actor < 16; ++actor) {
        s.effects.engine_effect_flags[actor] = engine_effect_gate(actor) ? 1 : 0;
    }
}

// Returns a reference to views.presentation, which the next call overwrites. The blend is made
// once here so that cars, props and effects all use the same fraction.
FramePresentation const& SceneSession::present(std::uint64_t now_ns, bool exact)
{
    Impl& s = *impl_;
    // Covers the first frame and the frame after a viewport change, when there is nothing to blend
    // yet.
    if (!s.views.snapshots.has_snapshots()) {
        advance_snapshots(now_ns);
    }
    FramePresentation& out = s.views.presentation;
    float const fraction =
        presentation_fraction(now_ns, s.views.snapshots.time_ns(), exact, s.stepping.activity.active,
                              s.views.snapshots.blend_allowed());
    s.views.presentation_trace.alpha = fraction;
    bool const split = s.cars.second_player != nullptr;
    out.snapshot =
        blend_snapshots(s.views.snapshots.previous(), s.views.snapshots.current(), fraction, split);
    out.horizon = s.effects.horizon->present(fraction);
    for (std::size_t p = 0; p < (split ? 2u : 1u); ++p) {
        PlayerParts const parts = player_parts(s.cars, s.views, s.rules, p == 1);
        // Applies only while the race camera really shows camera0: a trackside shot or the finish
        // camera takes precedence. It needs the blended view and the horizon, so it follows both.
        if (parts.camera->view() == RaceCameraView::camera0 && !parts.camera->trackside() &&
            !parts.session->finish_camera()) {
            show_camera0(out.snapshot.views[p], out.horizon);
        }
    }

    std::int32_t const local =
        s.cars.rivals || s.linkup.fleet ? static_cast<std::int32_t>(s.rules.local_actor) : 0;
    SceneSnapshot const& current = s.views.snapshots.current();
    out.motions.clear();
    // Each motion pairs a car's pose in the current snapshot with the blended pose it is drawn at.
    // The surface effects, skid marks and engine effects below take this list, so it must be
    // complete before they are presented.
    out.motions.push_back(scene::make_car_motion(local, current.cars[0].pose, out.snapshot.cars[0].pose));
    for (std::size_t i = 0; i < out.snapshot.fleet_count; ++i) {
        scene::RivalPresentation const& entry = out.snapshot.fleet[i];
        // The two poses are matched by index, not by actor, so the blended fleet has to keep the
        // order and count of the current snapshot.
        out.motions.push_back(scene::make_car_motion(static_cast<std::int32_t>(entry.actor),
                                                     current.fleet[i].car.pose, entry.car.pose));
    }

    out.props = s.cars.props->present(fraction);
    out.fragments = s.effects.fragments->present(fraction);
    // Weather is optional for each player; without it, that viewport's entry in the reused
    // presentation is left untouched.
    if (s.effects.weather) {
        s.effects.weather->present(out.weather[0], fraction);
    }
    if (split && s.cars.second_player->weather) {
        s.cars.second_player->weather->present(out.weather[1], fraction);
    }
    out.detached_parts = s.cars.damage->detached_parts().presentation(fraction);
    detached_components(out.detached, out.detached_parts);
    out.sparks = s.effects.sparks->present(fraction);
    s.effects.surface_effects->present(out.surface, out.motions, 1, fraction);
    s.effects.skid_marks->present(out.skid_marks, out.motions);
    out.engine = s.effects.engine_effects->present(out.motions);

    PresentationTrace& trace = s.views.presentation_trace;
    trace.body = translation(out.snapshot.cars[0].pose);
    trace.weather =
        out.weather[0].particles.empty() ? std::array<float, 3>{} : q16_to_float(out.weather[0].particles[0]);
    // Traces the first sprite of the first group that has one, and zeros when all groups are
    // empty.
    trace.surface = {};
    for (scene::SurfaceGroup const& group : out.surface.groups) {
        if (!group.sprites.empty()) {
            trace.surface = q16_to_float(group.sprites[0].position);
            break;
        }
    }
    trace.horizon = {};
    if (!out.horizon.moving_poses.empty()) {
        Pose const& pose = out.horizon.moving_poses.front();
        trace.horizon = {q16_to_float(pose[12]), q16_to_float(pose[13]), q16_to_float(pose[14])};
    }
    // State 0 means there is no position to report, so the trace gets zeros.
    trace.rotorcraft = out.horizon.rotorcraft_state != 0 ? q16_to_float(out.horizon.rotorcraft_position)
                                                         : std::array<float, 3>{};
    return out;
}

ComposedRaceFrame SceneSession::compose_frame(gpu::Renderer& renderer, std::uint32_t width,
                                              std::uint32_t height, bool split_vertical, std::uint64_t now_ns,
                                              bool exact, std::uint32_t language)
{
    Impl& s = *impl_;
    // Must come before present: a changed size discards the snapshots, and present then captures
    // new ones for the new size.
    set_viewport(width, height, split_vertical);
    FramePresentation const& p = present(now_ns, exact);
    bool const split = s.cars.second_player != nullptr;
    refresh_ghost_name(s.rules, s.track, s.views, renderer, split);

    RaceFrameInputs in;
    in.split_screen = split;
    in.split_vertical = split_vertical;
    in.race_over = race_over();
    in.upside_down = s.rules.extras.code_flag(code_upside_down);
    in.showdown = s.rules.championship != nullptr && s.rules.championship->showdown;
    in.scenes[0] = s.views.track_scene.get();
    in.scenes[1] = split ? s.cars.second_player->scene.get() : nullptr;

    // What the inputs point at lives until the frame is composed.
    FrameTables tables;
    viewport_draws(in, tables, p, shared_draw_inputs(p, s.track, s.effects, s.views), s.rules, s.track);
    player_overlay_states(in, s.cars, s.views, s.rules, s.stepping);
    // race_results throws before the race is classified, so that is checked first. The table also
    // has to be stored before race_overlays, which only takes its address.
    if (in.players[0].session_state == race::SessionState::race_finish_view && s.rules.progression &&
        s.rules.progression->classified()) {
        tables.results = race_results();
    }
    race_overlays(in, tables, s.views, s.rules, s.cars, s.linkup, language);
    return s.views.composer.compose(in, width, height);
}

void detached_components(std::vector<scene::DetachedComponent>& out,
                         std::span<simulation::DetachedPart const> parts)
{
    // The vector is reused from frame to frame; without clearing, the last frame's parts would be
    // drawn again.
    out.clear();
    for (simulation::DetachedPart const& part : parts) {
        // Dead parts are skipped, so a component's index in `out` says nothing about its part; the
        // slot does. Three parts with the middle one dead give two components, with the slots of
        // the first and third.
        if (part.alive == 0) {
            continue;
        }
        scene::DetachedComponent c;
        c.pose.slot = part.part;
        for (std::size_t r = 0; r < 3; ++r) {
            c.pose.orientation[r] = part.rows[r];
        }
        c.pose.position = part.position;
        c.actor = static_cast<std::uint32_t>(part.damage_owner);
        c.live = true;
        out.push_back(c);
    }
}

} // namespace varn
