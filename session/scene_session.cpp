/*
 * Builds the state of one race scene from a session request and gives access to it afterwards. The
 * constructor runs a fixed sequence: rules, track content, effects, driver table, physics and
 * player one's car, then the opponents that suit the race, and near the end the weather, which
 * reads finished cameras and bodies. The steps share the groups of state in the Impl and one
 * random source, so their order decides both what a step finds built and which random numbers it
 * gets. The destructor stores the persistent damage, skid mark and weather state.
 */
#include "session/scene_session.hpp"

#include "data/graphics_detail.hpp"
#include "data/resource_roots.hpp"
#include "network/network_runtime.hpp"
#include "session/grid_slot_start.hpp"
#include "session/player_view_source.hpp"
#include "session/race_rules.hpp"
#include "session/scene_session_state.hpp"
#include "session/session_request.hpp"
#include "session/session_roles.hpp"
#include "session/time_trial_save.hpp"
#include "simulation/ai_driver.hpp"
#include "simulation/body_pose.hpp"
#include "simulation/start_placement.hpp"
#include "track/car_identity.hpp"
#include "track/scene_selection.hpp"

#include <exception>
#include <iostream>
#include <stdexcept>
#include <utility>

namespace varn {
namespace {

// Extras codes the construction reads.
constexpr std::uint32_t code_overhead_camera = 0;
constexpr std::uint32_t code_fantasy_sky = 2;
constexpr std::uint32_t code_cartoon_sky = 3;
constexpr std::uint32_t code_slippery_ai = 4;
constexpr std::uint32_t code_rain_falls_up = 6;
constexpr std::uint32_t code_cats_and_dogs = 7;
constexpr std::uint32_t code_follow_camera = 13;
constexpr std::uint32_t code_helicopter_view = 16;
constexpr std::uint32_t code_harder_opponents = 19;

// A local player's view for his weather's first camera: the viewport size does not move the camera.
scene::PlayerView construction_view(SessionRules const& rules, SessionTrack const& track,
                                    SessionEffects const& effects, race::Session const& session,
                                    scene::RaceCamera const& camera, scene::FinishCamera const& finish,
                                    simulation::Motion const& body)
{
    // The source holds plain pointers into the caller's objects, so it serves this one call only.
    // Surface and horizon are dereferenced here and must already be built.
    PlayerViewSource source;
    source.finish_active = session.finish_camera();
    source.session_state = session.state();
    source.camera = &camera;
    source.finish = &finish;
    source.body = &body.body().pose;
    source.surface = &*track.surface;
    source.horizon = &effects.horizon->actor_poses();
    source.detail = rules.detail;
    source.width = 640;
    source.height = 480;
    // Codes 1 and 10 are passed as plain numbers, so a search through the named constants above
    // does not find these two uses.
    source.cockpit_variant = rules.extras.code_flag(1);
    source.enlarged_hands = rules.extras.code_flag(10);
    return make_player_view(source);
}

// Whether a local player's view shows a sector; without a drawn scene every sector counts as seen.
bool sector_visible_to_a_player(SessionViews const& views, SessionCars const& cars, std::uint32_t sector)
{
    // Tested before the narrowing below, which would otherwise fold a large number onto another
    // sector: 0x10005 would become 5.
    if (sector > 0xffff) {
        return false;
    }
    if (!views.track_scene) {
        return true;
    }
    auto const id = static_cast<std::uint16_t>(sector);
    if (views.track_scene->visibility_result().is_sector_visible(id)) {
        return true;
    }
    // In split screen a sector that only the second player sees counts as well. Until his scene is
    // built, player one's answer decides alone.
    SplitScreenPlayer const* const second = cars.second_player.get();
    return second != nullptr && second->scene && second->scene->visibility_result().is_sector_visible(id);
}

// One place for the flag, because effects, props, damage, the player's body and the weather are
// each given it when they are built and have to agree.
bool session_light_particles(SessionRules const& rules) noexcept
{
    return rules.extras.code_flag(code_light_particles);
}

void take_race_identity(SessionRules& rules, SessionRequest const& request, unsigned graphics_detail,
                        std::filesystem::path const& ghost_directory, race::ChampionshipState* championship)
{
    // Has to run first, since the later steps take their settings from rules. The championship is
    // kept as a plain pointer, null outside a championship, so the caller's object must outlive
    // the session.
    rules.request = request;
    rules.extras = request.extras;
    rules.setup = request.setup;
    rules.race_mode = rules.setup.mode;
    rules.detail = graphics_detail;
    rules.ghost_directory = ghost_directory;
    rules.championship = championship;
}

// The scene selection (it draws from the random source), the track content and the car models.
void load_track_content(SessionTrack& track, SessionRules const& rules, AssetStore const& assets,
                        SourceRandom& random)
{
    // These are only wishes: draw_scene_selection resolves them, and the content is loaded from
    // its result. Later steps therefore read track and weather from track.content.selection and
    // not from the request, which may differ from what was drawn.
    scene::SceneSelection wanted;
    wanted.track = rules.request.track;
    wanted.car = rules.request.cars[0];
    wanted.weather = rules.setup.weather;
    wanted.detail = rules.detail;
    wanted.fantasy_sky = rules.extras.code_flag(code_fantasy_sky);
    wanted.cartoon_sky = rules.extras.code_flag(code_cartoon_sky);
    wanted.rain_falls_up = rules.extras.code_flag(code_rain_falls_up);
    wanted.cats_and_dogs = rules.extras.code_flag(code_cats_and_dogs);
    if (rules.championship != nullptr) {
        wanted.championship_round = rules.championship->round;
    }
    scene::ResolvedSceneSelection const selection = scene::draw_scene_selection(wanted, random);
    std::filesystem::path const mega_root = mega_models_root(rules.detail);
    track.content = scene::load_track_scene_content(assets, selection, mega_root);
    // One x, z pair per terrain sector in the same order, so that a sector number indexes both
    // lists. The props are given this list later, in build_track_physics.
    for (Terrain::Sector const& sector : track.content.terrain.sectors) {
        track.sector_centres.push_back({sector.x, sector.z});
    }

    track.car_models.emplace(track.content.car_models, mega_root);
    track.car_name_font.emplace(CarNameFont::load(assets, is_mega(rules.detail), {}));
}

// Effects, in the order they draw from the shared random-table cursor.
void make_effects(SessionEffects& effects, SessionTrack const& track, SessionRules const& rules,
                  AssetStore const& assets, SourceRandom& random)
{
    bool const light_particles = session_light_particles(rules);
    std::uint32_t const weather = track.content.selection.resolved_weather;
    // The flags use the random source before the tables are made from it; exchanging the two steps
    // would change the numbers both of them get. The tables in turn must be in place before the
    // fragments, the first effect to take them. Weather takes the same tables later, in
    // make_weather, and so comes after the engine effects in the sequence.
    effects.flags.emplace(track.content.flags, random);
    effects.horizon.emplace(track.content.horizon_content);
    effects.random_tables = scene::CyclicRandomTables(random);
    effects.fragments.emplace(effects.random_tables, weather, light_particles);
    effects.sparks.emplace(effects.random_tables);
    effects.surface_images.emplace(assets, track.content);
    effects.surface_effects.emplace(effects.random_tables, track.content, light_particles);
    effects.engine_images.emplace(assets);
    effects.engine_effects.emplace(effects.random_tables, rules.race_mode);
    effects.weather_images.emplace(assets);
}

void build_driver_table(SessionRules& rules, SessionTrack const& track, AssetStore const& assets)
{
    // Round and race become one running number, with two numbers to a round: round 3 with race 1
    // gives 3 * 2 + 1 = 7. Outside a championship the optional stays empty.
    race::ChampionshipState const* const championship = rules.championship;
    std::optional<std::uint32_t> championship_race;
    if (championship != nullptr) {
        championship_race = championship->round * 2 + championship->race;
    }
    simulation::build_qualifying_setup(rules.drivers, assets, track.content.selection, rules.setup.difficulty,
                                       rules.request.names[0], rules.extras.code_flag(code_slippery_ai),
                                       rules.extras.code_flag(code_harder_opponents), championship_race,
                                       championship != nullptr && championship->showdown);
    // The table's choice holds only until a later step knows better: build_linkup,
    // add_second_player and make_native_start each set local_actor again.
    rules.local_actor = rules.drivers.player_actor;
}

void build_track_physics(SessionTrack& track, SessionEffects& effects, SessionCars& cars,
                         SessionRules const& rules, std::optional<scene::SkidMarkPersistentState>& skid_state,
                         simulation::DamagePersistentState& damage_state)
{
    bool const light_particles = session_light_particles(rules);
    // Surface and barriers come first because the rest is built on them: props and damage are
    // given the surface, damage also a pointer to the barriers, and the skid marks look up sectors
    // through the barriers.
    track.surface = std::make_shared<HpcSurface const>(track.content.hpc_bytes);
    track.barriers.emplace(track.content.points_bytes,
                           std::span<Terrain::Sector const>(track.content.terrain.sectors));
    effects.skid_marks.emplace(
        track.content,
        [&track](Q16Vector const& position) -> std::int16_t {
            // A position for which the barriers find no sector gives -1. The lambda holds track by
            // reference, so the SessionTrack must stay where it is for as long as the skid marks
            // can call it.
            std::optional<std::uint32_t> const sector = track.barriers->sector_index(position);
            return sector ? static_cast<std::int16_t>(*sector) : std::int16_t{-1};
        },
        skid_state);
    cars.props.emplace(track.content.cones, track.content.posts, track.content.signs, track.sector_centres,
                       *track.surface, light_particles);
    cars.damage.emplace(*track.surface, &*track.barriers, light_particles, damage_state);
}

// Player one's car at the start the race asks for, his race session and the pit lane; returns
// where the car was placed.
simulation::StartPlacement make_player_one(SessionCars& cars, SessionRules& rules, SessionTrack const& track,
                                           simulation::SurfaceRoughness& roughness, bool rolling)
{
    std::span<std::uint8_t const> const points = track.content.points_bytes;
    std::uint32_t const stored_car = rules.request.cars[0];
    // A rolling car gets the same route placement that a native qualifying start uses; a standing
    // car gets the slot chosen for the number of players. This is only a first place: the
    // championship, linkup and native start steps may set the body down elsewhere later in the
    // constructor.
    simulation::StartPlacement const placement =
        rolling
            ? simulation::qualifying_start_placement(points, 0, 0)
            : simulation::grid_slot_placement(track.content.sgrid, standing_grid_slot(rules.setup.players));
    simulation::BodyPose pose;
    simulation::place_initial_body(pose, *track.surface, placement, stored_car, nullptr, true);
    cars.body.emplace(*track.surface, pose, stored_car, rules.request.manual_transmission[0],
                      static_cast<std::int32_t>(track.content.selection.resolved_weather), rolling,
                      &*cars.damage, &roughness, &*track.barriers, session_light_particles(rules));
    // Stored before the session is made, because the session takes it as an argument. build_linkup
    // later passes the same stored limit to the race progression.
    rules.options.lap_limit = race_lap_limit(rules.race_mode, rules.setup.laps);
    cars.session.emplace(points, rules.setup.qualifying, rules.race_mode, rules.options.lap_limit);
    cars.pit_lane.emplace(track.content.pits, static_cast<int>(track.content.selection.track));
    return placement;
}

// Time Trial: the ghost of the best run, when there is one. A broken ghost file leaves an empty
// ghost and a notice.
void load_time_trial_ghost(SessionRules& rules, SessionTrack& track, AssetStore const& assets)
{
    std::uint32_t const track_id = track.content.selection.track;
    std::uint32_t const stored_car = rules.request.cars[0];
    std::uint32_t const weather = track.content.selection.resolved_weather;
    // The ghost is looked up by track, car, weather and player name. The weather is the resolved
    // one, so the lookup goes by the conditions of this race even if the request named others.
    StoredGhost stored = read_time_trial_ghost({track_id, stored_car, weather, rules.request.names[0]},
                                               rules.ghost_directory, rules.setup.load_best_lap);
    if (!stored.failure.empty()) {
        rules.notice = "Ghost could not be loaded. Check the save file.";
        std::cerr << "Ghost: " << stored.failure << '\n';
    }
    bool const loaded = stored.loaded;
    // Runs after a failure too, so the Time Trial rules hold a ghost either way. The car models
    // are fetched only if a ghost was loaded, the best lap was asked for and its car is not the
    // player's own; otherwise ghost_models is left as it was.
    rules.ghost.emplace(std::move(stored.ghost));
    if (loaded && rules.setup.load_best_lap && rules.ghost->ghost_car() != stored_car) {
        rules.ghost_models = &track.car_models->get(assets, rules.ghost->ghost_car());
    }
}

// What a native start made: a cold grid for a race, or a qualifying start.
struct NativeStart {
    // At most one of the two is set. Both stay null when the race takes no native start, and
    // add_rivals and begin_rolling_approach go by that.
    std::unique_ptr<simulation::ColdGridInitResult> cold;
    std::unique_ptr<simulation::QualifyingStartInitResult> qualifying;
};

simulation::RaceStartConfig native_start_config(SessionRules const& rules, SessionTrack const& track,
                                                SourceRandom const& random)
{
    // The seed is a copy of the random source's current state. The start is generated from that
    // copy, so make_native_start has to write the advanced state back afterwards. An empty player
    // name is replaced by PLAYER 1.
    simulation::RaceStartConfig config;
    config.selection = track.content.selection;
    config.difficulty = rules.setup.difficulty;
    config.steering_profile = rules.options.steering_profiles[0];
    config.manual_gearbox = rules.request.manual_transmission[0] ? 1 : 0;
    std::string const& player_name = rules.request.names[0];
    config.player_name = player_name.empty() ? "PLAYER 1" : player_name;
    config.random_seed = random.state;
    return config;
}

// The game's own start: its driver table, and player one's car where it puts him, driven by the
// computer from the route heights.
NativeStart make_native_start(SessionRules& rules, SessionCars& cars, SessionTrack const& track,
                              AssetStore const& assets, SourceRandom& random)
{
    simulation::RaceStartConfig const config = native_start_config(rules, track, random);
    NativeStart start;
    // Both branches write the generated random state back, so that the computer driver made
    // further down goes on from where the start left off. Both also replace the whole driver
    // table, which is why local_actor is read from it only after them.
    if (rules.setup.qualifying) {
        rules.qualifying_config = config;
        start.qualifying = std::make_unique<simulation::QualifyingStartInitResult>();
        simulation::make_qualifying_start(*start.qualifying, assets, config);
        random.state = start.qualifying->second.generated_rng;
        for (std::size_t k = 0; k < 16; ++k) {
            cars.handoff.poses[k] = start.qualifying->second.actors[k].pose;
        }
        // The sixteen poses are left in the handoff with pending set. hand_over_poses fills the
        // same fields from outside the session, and a later write replaces an earlier one.
        cars.handoff.pending = true;
        cars.handoff.qualifying = true;
        rules.drivers = start.qualifying->second.setup;
    } else {
        start.cold = std::make_unique<simulation::ColdGridInitResult>();
        simulation::make_cold_grid(*start.cold, assets, config);
        random.state = start.cold->generated_rng;
        rules.native_race.emplace();
        rules.native_race->config = config;
        // A copy is kept in the rules because start.cold belongs to the returned NativeStart,
        // which the constructor drops when it ends.
        rules.native_race->cold = *start.cold;
        rules.drivers = start.cold->setup;
    }
    rules.local_actor = rules.drivers.player_actor;

    std::span<std::uint8_t const> const points = track.content.points_bytes;
    std::uint32_t const stored_car = rules.request.cars[0];
    simulation::BodyPose pose;
    // The body from make_player_one is set down anew instead of being rebuilt, so its links to
    // damage, roughness and barriers remain. Qualifying resets it rolling at the route placement;
    // a cold grid resets it standing at the place of local_actor, which therefore has to be
    // updated above first.
    if (start.qualifying) {
        simulation::StartPlacement const placement = simulation::qualifying_start_placement(points, 0, 0);
        simulation::place_initial_body(pose, *track.surface, placement, stored_car, nullptr, true);
        cars.body->reset_rolling(pose);
    } else {
        simulation::place_grid_body(pose, *track.surface, track.content.sgrid, start.cold->grid,
                                    rules.local_actor, stored_car, nullptr, true);
        cars.body->reset_standing(pose);
    }
    cars.body->set_steering_profile(static_cast<std::int32_t>(rules.options.steering_profiles[0]));
    std::vector<std::uint8_t> const heights = simulation::build_ai_route_heights(points, *track.surface);
    cars.body->install_ai_driver(simulation::make_actor_ai_driver(heights, rules.drivers, rules.local_actor,
                                                                  random, rules.drivers.showdown_or_code_19));
    return start;
}

// A rolling approach: the computer drives the car to the line.
void begin_rolling_approach(SessionCars& cars, SessionViews& views, SessionRules const& rules,
                            simulation::ColdGridInitResult const* cold)
{
    // The body must have its computer driver by now, which is why the constructor goes through
    // make_native_start or install_player_ai before this. Only a cold grid brings a snapshot of
    // the local actor's controls; for qualifying and for other starts cold is null and the step is
    // left out.
    cars.body->hand_over_to_ai(0);
    if (cold != nullptr) {
        cars.body->restore_original_controls(cold->actors[rules.local_actor].snapshot);
    }
    views.camera->follow_heading(cars.body->body().pose, true);
}

// Player one's weather goes on from the previous race; the second player's starts afresh.
void make_weather(SceneSession::Impl& s)
{
    bool const light_particles = session_light_particles(s.rules);
    // This view exists to give the weather its first camera. It is computed once, from the body
    // and cameras as they stand now, so the weather has to be made after the last step that moves
    // the car or replaces the race camera.
    scene::PlayerView const first_view = construction_view(
        s.rules, s.track, s.effects, *s.cars.session, *s.views.camera, *s.views.finish_camera, *s.cars.body);
    s.effects.weather.emplace(s.effects.random_tables, s.track.content, s.random,
                              scene::make_weather_camera(first_view.camera), light_particles,
                              s.weather_state);
    if (SplitScreenPlayer* const second = s.cars.second_player.get()) {
        // The second player's race state is participant 1 of the progression, as cars.session
        // belongs to player one. The progression must be filled before this; add_second_player
        // ends with reset_race_progression.
        scene::PlayerView const view =
            construction_view(s.rules, s.track, s.effects, s.rules.progression->participant(1),
                              second->camera, second->finish_camera, second->body);
        second->weather.emplace(s.effects.random_tables, s.track.content, s.random,
                                scene::make_weather_camera(view.camera), light_particles, std::nullopt);
    }
}

// Player one's engine effects, damage and detail, and what the damage may spawn.
void finish_player_one(SessionCars& cars, SessionEffects& effects, SessionViews const& views,
                       SessionRules const& rules)
{
    scene::EngineEffectInput const engine = cars.body->engine_effect_input();
    effects.engine_effects->step(&engine, 1);

    // The spawn filter set at the end of this function keeps references to views and cars and
    // looks at them each time it is asked. A track scene or second scene built later is thus taken
    // into account, and both groups must stay in place while the damage object can call the
    // filter.
    cars.body->set_damage_owner(rules.local_actor, 1);
    cars.body->set_local_player(true);
    cars.body->set_model_detail(scene::uses_low_detail_cars(rules.detail) ? 1 : 0);

    // Parts torn off cars that no local player sees would only fill the ten slots of the pool.
    cars.damage->set_spawn_filter(
        [&views, &cars](std::uint32_t sector) { return sector_visible_to_a_player(views, cars, sector); });
}

} // namespace

SceneSession::Impl::~Impl() = default;

// Derives the request from the controller and delegates, so both ways of making a session run the
// same sequence of steps.
SceneSession::SceneSession(SceneSessionArgs const& args, frontend::Controller const& controller)
    : SceneSession(args, session_request(controller))
{
}

// If a step throws, the destructor of SceneSession does not run, so the persistent states are not
// written back; the Impl itself is still released by its unique_ptr.
SceneSession::SceneSession(SceneSessionArgs const& args, SessionRequest const& request)
    : impl_(std::make_unique<Impl>(args.random, args.roughness, args.audio, args.weather_state,
                                   args.skid_state, args.damage_state))
{
    Impl& s = *impl_;
    AssetStore const& assets = args.assets;
    race::ChampionshipState* const championship = args.championship;
    NetworkRuntime* const network = args.network;
    take_race_identity(s.rules, request, args.graphics_detail, args.ghost_directory, championship);
    // One set of facts answers three questions below: whether the start is rolling, whether the
    // race has qualifying and whether it takes a native start. Network and championship count only
    // as present or absent.
    StartQuery const start_query{s.rules.race_mode,  s.rules.setup.qualifying, s.rules.setup.players,
                                 network != nullptr, championship != nullptr,  request.cars[0]};
    bool const rolling = rolling_start(start_query);

    load_track_content(s.track, s.rules, assets, s.random);
    make_effects(s.effects, s.track, s.rules, assets, s.random);
    build_driver_table(s.rules, s.track, assets);
    build_track_physics(s.track, s.effects, s.cars, s.rules, s.skid_state, s.damage_state);

    simulation::StartPlacement const placement =
        make_player_one(s.cars, s.rules, s.track, s.roughness, rolling);
    // The options are completed here because later steps depend on them: the native start reads
    // the steering profile and add_rivals reads the qualifying flag.
    s.rules.options.qualifying = race_has_qualifying(start_query);
    s.rules.options.qualifying_one_player = s.rules.setup.qualifying && s.rules.setup.players != 2;
    s.rules.options.steering_profiles = request.steering;
    // A rolling start takes its heading from the track number, a standing one from the placement
    // just made. When place_on_grid_slot moves the car later, it makes the camera again.
    make_race_camera(rolling ? scene::race_camera_start_heading(s.track.content.selection.track)
                             : camera_heading(placement));
    s.views.finish_camera.emplace(s.track.content.finish_cameras);
    s.cars.reset_contacts();

    // Has to come before the checks of s.linkup.fleet below: once that fleet exists, the session
    // takes neither a native start nor a rival fleet.
    if (network != nullptr) {
        build_linkup(assets, *network);
    }
    // Standing start: held until the lights.
    if (!s.rules.setup.qualifying && s.rules.race_mode != race::RaceMode::time_trial) {
        s.cars.body->set_start_hold(true);
    }
    if (s.rules.race_mode == race::RaceMode::time_trial) {
        load_time_trial_ghost(s.rules, s.track, assets);
    }
    if (championship != nullptr && !s.rules.setup.qualifying) {
        start_from_championship_grid();
    }
    if (s.rules.setup.players == 2) {
        add_second_player(assets);
    }

    NativeStart start;
    // A native start replaces the driver table and local_actor, which would undo the names, cars
    // and actor number that build_linkup has written, so a linkup race does not take it.
    if (!s.linkup.fleet && uses_native_start(start_query, s.rules.extras)) {
        start = make_native_start(s.rules, s.cars, s.track, assets, s.random);
    } else {
        install_player_ai();
    }
    // Read only now because the steps above may have changed both the table and the local actor.
    // at() throws std::out_of_range if the actor has no row.
    s.cars.session->set_route_cadence(
        s.rules.drivers.drivers.at(s.rules.local_actor).record[route_cadence_byte]);
    // Time Trial has its ghost, split screen its second player and linkup a fleet of its own, so
    // none of the three gets rivals.
    if (s.rules.race_mode != race::RaceMode::time_trial && !s.cars.second_player && !s.linkup.fleet) {
        add_rivals(assets, start.cold.get(), start.qualifying.get());
    }
    if (s.cars.session->awaiting_start()) {
        begin_rolling_approach(s.cars, s.views, s.rules, start.cold.get());
    }

    make_weather(s);
    finish_player_one(s.cars, s.effects, s.views, s.rules);
}

// Championship race without qualifying: the grid of the championship's starting order.
void SceneSession::start_from_championship_grid()
{
    Impl& s = *impl_;
    race::ChampionshipState const& championship = *s.rules.championship;
    simulation::QualifyingClassification classification;
    // grid[g] is a position in the championship's driver list, so the rows come out in grid order.
    // If grid[2] leads to the player's driver, row 2 is his, local_row becomes 2 and his car goes
    // to slot 2, counted from 0.
    for (std::size_t g = 0; g < 16; ++g) {
        race::ChampionshipDriver const& driver = championship.drivers.at(championship.grid[g]);
        classification.rows[g] = {driver.index, driver.car, driver.qualifying_ms, 0, driver.name};
        if (driver.index == championship.player_actor) {
            classification.local_row = static_cast<std::uint32_t>(g);
        }
    }
    classification.local_actor = championship.player_actor;
    s.rules.classification = classification;
    place_on_grid_slot(classification.local_row);
}

// Split screen: the second local player races player one alone.
void SceneSession::add_second_player(AssetStore const& assets)
{
    Impl& s = *impl_;
    // In split screen player one is actor 0 and the second player actor 1, whatever number the
    // driver table had given. Rows 0 and 1 take the requested names and cars before the second
    // player's computer driver is made from that table.
    s.rules.local_actor = 0;
    s.cars.car_boost = s.rules.setup.car_boost ? 1 : 0;
    for (std::size_t player = 0; player < 2; ++player) {
        s.rules.drivers.drivers[player].name = s.rules.request.names[player];
        s.rules.drivers.drivers[player].car = s.rules.request.cars[player];
    }
    s.cars.second_player = std::make_unique<SplitScreenPlayer>(
        assets, s.rules.request, s.track.content, *s.track.car_models, *s.track.surface, *s.cars.damage,
        s.roughness, *s.track.barriers, s.effects.horizon->actor_poses().actor_camera_valid);
    s.cars.second_player->body.install_ai_driver(simulation::make_actor_ai_driver(
        s.track.content.points_bytes, s.rules.drivers, 1, s.random, s.rules.drivers.showdown_or_code_19));
    reset_race_progression();
}

// The fifteen rivals' models, then their fleet: from a native start, or made here unless the
// race opens with qualifying.
void SceneSession::add_rivals(AssetStore const& assets, simulation::ColdGridInitResult const* cold,
                              simulation::QualifyingStartInitResult const* qualifying_start)
{
    Impl& s = *impl_;
    for (std::uint32_t actor = 0; actor < 16; ++actor) {
        if (actor != s.rules.local_actor) {
            car_model_set(assets, scene::car_render_id(actor, s.rules.drivers.drivers[actor].car));
        }
    }
    // Three cases: a native qualifying start supplies the fleet; a race without qualifying starts
    // its fleet at once, with cold null if there was no native grid; a race that has qualifying
    // but no native qualifying start gets no fleet here.
    if (qualifying_start != nullptr) {
        initialize_qualifying_rivals(*qualifying_start);
    } else if (!s.rules.options.qualifying) {
        initialize_rivals(cold, nullptr);
    }
}

void SceneSession::make_race_camera(std::uint16_t heading)
{
    // emplace drops any earlier camera together with its state. The horizon supplies
    // actor_camera_valid, so make_effects must have run before the first call.
    Impl& s = *impl_;
    s.views.camera.emplace(heading, s.rules.extras.code_flag(code_overhead_camera), s.rules.request.cars[0],
                           s.rules.extras.code_flag(code_follow_camera), s.rules.detail,
                           s.rules.extras.code_flag(code_helicopter_view),
                           s.effects.horizon->actor_poses().actor_camera_valid);
}

void SceneSession::place_on_grid_slot(std::uint32_t rank)
{
    // rank is the grid slot counted from 0. Body and camera are renewed together, because a camera
    // kept from the earlier placement would still have that placement's heading. The body has to
    // exist already, so make_player_one comes first.
    Impl& s = *impl_;
    GridSlotStart const start =
        grid_slot_start(s.track.content.sgrid, *s.track.surface, rank, s.rules.request.cars[0]);
    s.cars.body->reset_standing(start.pose);
    make_race_camera(camera_heading(start.placement));
}

void SceneSession::build_linkup(AssetStore const& assets, NetworkRuntime& network)
{
    Impl& s = *impl_;
    s.linkup.network = &network;
    network::SessionState const& lan = network.state();
    network::LinkupRace const* const race = network.race();
    // The shared race is asked for once and can be gone by the time the scene loads. Without it
    // there is no roster or grid to build from, so construction stops here.
    if (race == nullptr) {
        throw std::runtime_error("Linkup loading lost its shared race");
    }
    s.linkup.generation = race->generation();
    auto const humans = static_cast<std::uint32_t>(lan.roster.size());

    simulation::LinkupFleetRoster roster;
    roster.humans = humans;
    roster.host = lan.hosting;
    for (network::RaceParticipant const& entry : race->participants()) {
        std::uint32_t const actor = entry.actor;
        // The local player is found by his id in the network session, and his actor number
        // replaces the one from the driver table. If no participant matches, that earlier number
        // stays.
        if (entry.player_id == lan.local_player) {
            s.rules.local_actor = actor;
        }
        simulation::LinkupMember member;
        // Actor numbers below the roster size are people, whose name and car overwrite their row
        // of the driver table. With 3 people, actors 0 to 2 take this branch, and actor 3 gets car
        // 3, profile 2 and no manual gearbox.
        if (actor < humans) {
            network::RosterEntry const& player = lan.roster[actor];
            member = {player.car, player.profile, player.manual};
            simulation::QualifyingDriver& row = s.rules.drivers.drivers.at(actor);
            row.name = player.name;
            row.car = player.car;
        } else {
            member = {actor, 2, false};
        }
        // Members are appended in participant order but looked up by actor number further down, so
        // the participants have to come in actor order.
        roster.members.push_back(member);
    }
    roster.grid = race->grid();
    roster.local_actor = s.rules.local_actor;
    // The classification reads the local car's row of the driver table: on a joiner not row 0.
    s.rules.drivers.player_actor = s.rules.local_actor;

    // Finds the slot that holds the local actor. If the grid is {2, 0, 1} and he is actor 0, the
    // loop stops at slot 1. When he is missing from the grid, slot ends equal to its size.
    std::uint32_t slot = 0;
    while (slot < roster.grid.size() && roster.grid[slot] != s.rules.local_actor) {
        ++slot;
    }
    place_on_grid_slot(slot);
    s.cars.body->set_steering_profile(
        static_cast<std::int32_t>(roster.members.at(s.rules.local_actor).steering_profile));

    // The race grid has sixteen places, the shared one may have fewer. Places beyond it name their
    // own number: with a shared grid of 4, places 4 to 15 hold actors 4 to 15.
    simulation::RaceGrid grid{};
    for (std::uint32_t g = 0; g < 16; ++g) {
        grid[g] = g < roster.grid.size() ? roster.grid[g] : g;
    }
    // Counted before the fleet is made, because the roster is moved into it and must not be read
    // afterwards.
    auto const actors = static_cast<std::uint32_t>(roster.members.size());
    s.linkup.fleet.emplace(
        &*s.track.surface, s.track.content.sgrid, s.track.content.points_bytes, s.rules.drivers,
        static_cast<std::int32_t>(s.track.content.selection.resolved_weather), &s.random, std::move(roster),
        &*s.cars.damage, &s.roughness, &*s.track.barriers, s.rules.setup.car_boost);
    s.linkup.fleet->set_scrape_gate(s.sounds.scrape_gate());
    // The race holds the surface beyond this scene, so that a state it takes later is judged too, and
    // each car's first from its place on this grid; the host holds its peers' cars to the ground.
    s.linkup.ground = std::make_shared<simulation::DrivableGround const>(s.track.content.points_bytes,
                                                                         *s.track.barriers, *s.track.surface);
    // The positions include the player's own body, which is why place_on_grid_slot has to put it
    // on its slot before this call.
    network.check_states_over(s.track.surface, s.linkup.fleet->actor_positions(&*s.cars.body),
                              s.linkup.ground);

    s.rules.progression.emplace(s.track.content.points_bytes, s.rules.options.lap_limit, s.rules.local_actor,
                                grid, actors, race::RaceMode::linkup);
    own_linkup_finishes(network, linkup_view(s));
    // The local car is left out. The others are asked for by the car the fleet reports, so the
    // fleet must be built first.
    for (std::uint32_t actor = 0; actor < actors; ++actor) {
        if (actor != s.rules.local_actor) {
            car_model_set(assets, s.linkup.fleet->actor_car(actor));
        }
    }
}

SceneSession::~SceneSession()
{
    // Writes the persistent parts back to the same state members the construction steps started
    // from. Damage and skid marks are built on every path through the constructor and need no
    // test; weather is stored only if it is there.
    Impl& s = *impl_;
    s.damage_state = s.cars.damage->persistent_state();
    s.skid_state = s.effects.skid_marks->persistent_state();
    if (s.effects.weather) {
        s.weather_state = s.effects.weather->persistent_state();
    }
}

// Each role is a plain pointer into the session, so a SessionRoles must not be used after its
// session is gone.
SessionRoles::SessionRoles(SceneSession& session) noexcept
    : loop(&session.loop()), input(&session.input()), pause(&session.pause()), outcome(&session.outcome()),
      probe(&session.probe()), view_probe(&session.view_probe())
{
}

// A null session is allowed and leaves the pointers as their declarations initialise them, so that
// a caller without a session can still make the object.
SessionRoles::SessionRoles(SceneSession* session) noexcept
{
    if (session != nullptr) {
        *this = SessionRoles(*session);
    }
}

SessionReadRoles::SessionReadRoles(SceneSession const& session) noexcept
    : probe(&session.probe()), view_probe(&session.view_probe()), outcome(&session.outcome())
{
}

// As with SessionRoles, a null session leaves the pointers at their declared initial values.
SessionReadRoles::SessionReadRoles(SceneSession const* session) noexcept
{
    if (session != nullptr) {
        *this = SessionReadRoles(*session);
    }
}

race::RaceMode SceneSession::race_mode() const noexcept
{
    return impl_->rules.race_mode;
}
std::uint32_t SceneSession::local_actor() const noexcept
{
    return impl_->rules.local_actor;
}
simulation::Motion const& SceneSession::player_body() const
{
    // The optional is filled by make_player_one during construction, so a finished session has a
    // body to refer to. The reference lasts no longer than the session.
    return *impl_->cars.body;
}
race::Session const& SceneSession::player_session() const
{
    return *impl_->cars.session;
}
simulation::QualifyingSetup const& SceneSession::drivers() const noexcept
{
    return impl_->rules.drivers;
}

// Null when there is no rival fleet. The constructor makes none for Time Trial, split screen or
// linkup, so callers have to test the result.
simulation::RivalFleet const* SceneSession::rival_fleet() const noexcept
{
    return impl_->cars.rivals ? &*impl_->cars.rivals : nullptr;
}

simulation::LinkupFleet const* SceneSession::linkup_fleet() const noexcept
{
    return impl_->linkup.fleet ? &*impl_->linkup.fleet : nullptr;
}

race::RaceProgression const* SceneSession::progression() const noexcept
{
    // The constructor fills the progression itself only in build_linkup; other paths leave that to
    // the helpers they call. Callers therefore test for null.
    return impl_->rules.progression ? &*impl_->rules.progression : nullptr;
}

race::TimeTrialGhost const* SceneSession::ghost() const noexcept
{
    return impl_->rules.ghost ? &*impl_->rules.ghost : nullptr;
}
scene::CarModelSet const* SceneSession::ghost_models() const noexcept
{
    return impl_->rules.ghost_models;
}
std::string const& SceneSession::notice() const noexcept
{
    return impl_->rules.notice;
}
SplitScreenPlayer const* SceneSession::second_player() const noexcept
{
    return impl_->cars.second_player.get();
}
bool SceneSession::active() const noexcept
{
    return impl_->stepping.activity.active;
}
bool SceneSession::running() const noexcept
{
    return impl_->stepping.running;
}
scene::TrackSceneContent const& SceneSession::content() const noexcept
{
    return impl_->track.content;
}
race::ChampionshipState const* SceneSession::championship() const noexcept
{
    return impl_->rules.championship;
}

scene::RaceCamera const* SceneSession::player_camera() const noexcept
{
    return impl_->views.camera ? &*impl_->views.camera : nullptr;
}

bool SceneSession::linkup() const noexcept
{
    // Both conditions count: the mode alone does not make a linkup session, because the network
    // pointer is set only in build_linkup, which needs a network runtime.
    return impl_->rules.race_mode == race::RaceMode::linkup && impl_->linkup.network != nullptr;
}
void SceneSession::record_key(std::uint32_t player, std::uint64_t time_ns, std::uint32_t mask, bool down)
{
    // A player without a queue yields null, and the key event is dropped silently.
    if (InputEventQueue* const queue = player_input_queue(*impl_, player)) {
        queue->record_key(time_ns, mask, down);
    }
}
void SceneSession::record_controls(std::uint32_t player, std::uint64_t time_ns, std::uint32_t mask,
                                   std::optional<AnalogControls> const& analog)
{
    if (InputEventQueue* const queue = player_input_queue(*impl_, player)) {
        queue->record_controls(time_ns, mask, analog);
    }
}
InputEventQueue const* SceneSession::input_queue(std::uint32_t player) const noexcept
{
    return player_input_queue(*impl_, player);
}
std::span<simulation::CarContactImpact const> SceneSession::car_impacts() const noexcept
{
    return impl_->cars.car_impacts;
}

std::uint64_t SceneSession::next_step_ns() const noexcept
{
    return impl_->stepping.schedule.next_deadline();
}

namespace {

// A member as the trace view holds it: an optional or owning pointer as a pointer (null: not
// built), anything else as it is.
template <typename T> T const* traced(std::optional<T> const& member) noexcept
{
    // For each optional member the view gets a pointer into the session, or null where the part is
    // not built, so a reader must not keep it beyond the session.
    return built(member);
}

// Owning pointers are shown as plain ones; ownership stays with the session.
template <typename T> T const* traced(std::unique_ptr<T> const& member) noexcept
{
    return member.get();
}

template <typename T, std::size_t N>
std::array<T const*, N> traced(std::array<std::unique_ptr<T>, N> const& members) noexcept
{
    // The result keeps the position of each element, with null for a slot that owns nothing, so
    // index i means the same in both arrays.
    std::array<T const*, N> pointers{};
    for (std::size_t i = 0; i < N; ++i) {
        pointers[i] = members[i].get();
    }
    return pointers;
}

// The catch-all overload. Overload resolution prefers the more specialised ones above for
// optionals, owning pointers and arrays of them, so only other types arrive here and are passed on
// by reference.
template <typename T> T const& traced(T const& member) noexcept
{
    return member;
}

} // namespace

SessionTraceView SceneSession::trace_view() const
{
    Impl const& s = *impl_;
// Turns each entry of the shared list into one designated initialiser. C++ requires these in
// declaration order, so the list must keep the order of the fields in SessionTraceView. The read
// expressions are pasted in here and can use the local name s.
#define VARN_SESSION_TRACE_VIEW_READ(type, name, read) .name = traced(read),
    return SessionTraceView{VARN_SESSION_TRACE_VIEW(VARN_SESSION_TRACE_VIEW_READ)};
#undef VARN_SESSION_TRACE_VIEW_READ
}

HpcSurface const& SceneSession::surface() const noexcept
{
    return *impl_->track.surface;
}

void SceneSession::hand_over_poses(std::array<simulation::BodyPose, 16> const& poses,
                                   bool qualifying) noexcept
{
    // Replaces any poses still pending, including those a native qualifying start left during
    // construction.
    impl_->cars.handoff.poses = poses;
    impl_->cars.handoff.pending = true;
    impl_->cars.handoff.qualifying = qualifying;
}

bool SceneSession::game_music() const noexcept
{
    return impl_->sounds.game_music;
}
void SceneSession::set_game_music(bool on) noexcept
{
    impl_->sounds.game_music = on;
}
void SceneSession::start_running() noexcept
{
    // Sets only the running flag; the activity flag, the schedule and the input queues stay as
    // they are, unlike in switch_on_quietly.
    impl_->stepping.running = true;
}
void SceneSession::set_notice(std::string notice)
{
    impl_->rules.notice = std::move(notice);
}

bool SceneSession::take_leave_request() noexcept
{
    return impl_->rules.take_leave_request();
}

bool SceneSession::take_championship_save_request() noexcept
{
    return impl_->rules.take_championship_save_request();
}

void SceneSession::start_schedule(std::uint64_t now_ns)
{
    Impl& s = *impl_;
    // The schedule and both players' input queues start from the same time stamp, so that events
    // and step deadlines are counted on one clock. The queues also take the current activity flag,
    // which must be set before this call.
    s.stepping.schedule.start(now_ns);
    s.stepping.input_queue.reset(now_ns, s.stepping.activity.active);
    if (SplitScreenPlayer* second = s.cars.second_player.get()) {
        second->input_queue.reset(now_ns, s.stepping.activity.active);
    }
}

void SceneSession::switch_on_quietly(std::uint64_t now_ns)
{
    Impl& s = *impl_;
    // Set before start_schedule, because the input queues are reset with this flag; in the
    // opposite order they would be told the earlier value.
    s.stepping.activity.active = true;
    s.stepping.running = true;
    start_schedule(now_ns);
}

} // namespace varn
