#include "session/scene_session.hpp"

#include "data/resource_roots.hpp"
#include "network/network_runtime.hpp"
#include "session/player_view_source.hpp"
#include "session/race_rules.hpp"
#include "session/scene_session_state.hpp"
#include "session/session_request.hpp"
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

std::uint16_t heading_of(simulation::StartPlacement const& placement)
{
    return static_cast<std::uint16_t>(placement.heading & 0xfff);
}

// A local player's view for his weather's first camera: the viewport size does not move the camera.
scene::PlayerView construction_view(SceneSession::Impl const& s, race::Session const& session,
                                    scene::RaceCamera const& camera, scene::FinishCamera const& finish,
                                    simulation::Motion const& body)
{
    PlayerViewSource source;
    source.finish_active = session.finish_camera();
    source.session_state = session.state();
    source.camera = &camera;
    source.finish = &finish;
    source.body = &body.body().pose;
    source.surface = &*s.surface;
    source.horizon = &s.horizon->actor_poses();
    source.detail = s.detail;
    source.width = 640;
    source.height = 480;
    source.cockpit_variant = s.extras.code_flag(1);
    source.enlarged_hands = s.extras.code_flag(10);
    return make_player_view(source);
}

// Whether a local player's view shows a sector; without a drawn scene every sector counts as seen.
bool sector_visible_to_a_player(SceneSession::Impl const& s, std::uint32_t sector)
{
    if (sector > 0xffff) {
        return false;
    }
    if (!s.track_scene) {
        return true;
    }
    auto const id = static_cast<std::uint16_t>(sector);
    if (s.track_scene->visibility_result().is_sector_visible(id)) {
        return true;
    }
    SplitScreenPlayer const* const second = s.second_player.get();
    return second != nullptr && second->scene && second->scene->visibility_result().is_sector_visible(id);
}

} // namespace

SceneSession::Impl::~Impl() = default;

SceneSession::SceneSession(AssetStore const& assets, frontend::Controller const& controller, SourceRandom& random,
                           simulation::SurfaceRoughness& roughness, audio::Service& audio,
                           std::optional<scene::WeatherPersistentState>& weather_state,
                           std::optional<scene::SkidMarkPersistentState>& skid_state,
                           simulation::DamagePersistentState& damage_state, unsigned graphics_detail,
                           std::filesystem::path const& ghost_directory, race::ChampionshipState* championship,
                           NetworkRuntime* network)
    : SceneSession(assets, session_request(controller), random, roughness, audio, weather_state, skid_state,
                   damage_state, graphics_detail, ghost_directory, championship, network)
{
}

SceneSession::SceneSession(AssetStore const& assets, SessionRequest const& request, SourceRandom& random,
                           simulation::SurfaceRoughness& roughness, audio::Service& audio,
                           std::optional<scene::WeatherPersistentState>& weather_state,
                           std::optional<scene::SkidMarkPersistentState>& skid_state,
                           simulation::DamagePersistentState& damage_state, unsigned graphics_detail,
                           std::filesystem::path const& ghost_directory, race::ChampionshipState* championship,
                           NetworkRuntime* network)
    : impl_(std::make_unique<Impl>(assets, random, roughness, audio, weather_state, skid_state, damage_state))
{
    Impl& s = *impl_;

    // Race identity.
    s.request = request;
    s.extras = request.extras;
    s.setup = request.setup;
    s.race_mode = s.setup.mode;
    s.detail = graphics_detail;
    s.ghost_directory = ghost_directory;
    s.championship = championship;
    bool const light_particles = s.extras.code_flag(code_light_particles);
    std::uint32_t const stored_car = request.cars[0];
    std::string const& player_name = request.names[0];
    StartQuery const start_query{s.race_mode, s.setup.qualifying, s.setup.players, network != nullptr,
                                 championship != nullptr, stored_car};
    bool const rolling = rolling_start(start_query);
    bool const two_players = s.setup.players == 2;

    // Scene selection and the track content.
    scene::SceneSelection wanted;
    wanted.track = request.track;
    wanted.car = stored_car;
    wanted.weather = s.setup.weather;
    wanted.detail = graphics_detail;
    wanted.fantasy_sky = s.extras.code_flag(code_fantasy_sky);
    wanted.cartoon_sky = s.extras.code_flag(code_cartoon_sky);
    wanted.rain_falls_up = s.extras.code_flag(code_rain_falls_up);
    wanted.cats_and_dogs = s.extras.code_flag(code_cats_and_dogs);
    if (championship != nullptr) {
        wanted.championship_round = championship->round;
    }
    scene::ResolvedSceneSelection const selection = scene::draw_scene_selection(wanted, random);
    std::filesystem::path const mega_root = mega_models_root(graphics_detail);
    s.content = scene::load_track_scene_content(assets, selection, mega_root);
    for (Terrain::Sector const& sector : s.content.terrain.sectors) {
        s.sector_centres.push_back({sector.x, sector.z});
    }
    std::span<std::uint8_t const> const points = s.content.points_bytes;
    std::uint32_t const weather = s.content.selection.resolved_weather;

    s.car_models.emplace(s.content.car_models, mega_root);
    s.car_name_font.emplace(CarNameFont::load(assets, graphics_detail == 4, {}));

    // Effects, in the order they draw from the shared random-table cursor.
    s.flags.emplace(s.content.flags, random);
    s.horizon.emplace(s.content.horizon_content);
    s.random_tables = scene::CyclicRandomTables(random);
    s.fragments.emplace(s.random_tables, weather, light_particles);
    s.sparks.emplace(s.random_tables);
    s.surface_images.emplace(assets, s.content);
    s.surface_effects.emplace(s.random_tables, s.content, light_particles);
    s.engine_images.emplace(assets);
    s.engine_effects.emplace(s.random_tables, s.race_mode);
    s.weather_images.emplace(assets);

    // The driver table.
    std::optional<std::uint32_t> championship_race;
    if (championship != nullptr) {
        championship_race = championship->round * 2 + championship->race;
    }
    simulation::build_qualifying_setup(s.drivers, assets, s.content.selection, s.setup.difficulty, player_name,
                                       s.extras.code_flag(code_slippery_ai), s.extras.code_flag(code_harder_opponents),
                                       championship_race, championship != nullptr && championship->showdown);
    s.local_actor = s.drivers.player_actor;

    // Physics of the track.
    s.surface = std::make_shared<HpcSurface const>(s.content.hpc_bytes);
    s.barriers.emplace(points, std::span<Terrain::Sector const>(s.content.terrain.sectors));
    s.skid_marks.emplace(
        s.content,
        [&s](Q16Vector const& position) -> std::int16_t {
            std::optional<std::uint32_t> const sector = s.barriers->sector_index(position);
            return sector ? static_cast<std::int16_t>(*sector) : std::int16_t{-1};
        },
        skid_state);
    s.props.emplace(s.content.cones, s.content.posts, s.content.signs, s.sector_centres, *s.surface, light_particles);
    s.damage.emplace(*s.surface, &*s.barriers, light_particles, damage_state);

    // Player one's car and race session.
    simulation::StartPlacement placement =
        rolling ? simulation::qualifying_start_placement(points, 0, 0)
                : simulation::grid_slot_placement(s.content.sgrid, standing_grid_slot(s.setup.players));
    simulation::BodyPose pose;
    simulation::place_initial_body(pose, *s.surface, placement, stored_car, nullptr, true);
    s.body.emplace(*s.surface, pose, stored_car, request.manual_transmission[0], static_cast<std::int32_t>(weather),
                   rolling, &*s.damage, &roughness, &*s.barriers, light_particles);
    s.options.lap_limit = race_lap_limit(s.race_mode, s.setup.laps);
    s.session.emplace(points, s.setup.qualifying, s.race_mode, s.options.lap_limit);
    s.pit_lane.emplace(s.content.pits, static_cast<int>(s.content.selection.track));

    s.options.qualifying = race_has_qualifying(start_query);
    s.options.qualifying_one_player = s.setup.qualifying && !two_players;
    s.options.steering_profiles = request.steering;

    make_race_camera(rolling ? scene::race_camera_start_heading(s.content.selection.track) : heading_of(placement));
    s.finish_camera.emplace(s.content.finish_cameras);

    simulation::reset_contacts(s.car_contacts, *s.damage, *s.props);

    if (network != nullptr) {
        build_linkup(*network);
    }

    // Standing start: held until the lights.
    if (!s.setup.qualifying && s.race_mode != race_mode_time_trial) {
        s.body->set_start_hold(true);
    }

    // Time Trial: the ghost of the best run, when there is one.
    if (s.race_mode == race_mode_time_trial) {
        std::uint32_t const track = s.content.selection.track;
        s.ghost.emplace(track, stored_car, weather, player_name);
        bool loaded = false;
        try {
            loaded = s.ghost->load(ghost_directory, s.setup.load_best_lap);
        } catch (std::exception const& error) {
            s.notice = "Ghost could not be loaded. Check the save file.";
            std::cerr << "Ghost: " << error.what() << '\n';
            s.ghost.emplace(track, stored_car, weather, player_name);
        }
        if (loaded && s.setup.load_best_lap && s.ghost->ghost_car() != stored_car) {
            s.ghost_models = &car_model_set(assets, s.ghost->ghost_car());
        }
    }

    // Championship race without qualifying: the grid of the championship's starting order.
    if (championship != nullptr && !s.setup.qualifying) {
        simulation::QualifyingClassification classification;
        for (std::size_t g = 0; g < 16; ++g) {
            race::ChampionshipDriver const& driver = championship->drivers.at(championship->grid[g]);
            classification.rows[g] = {driver.index, driver.car, driver.qualifying_ms, 0, driver.name};
            if (driver.index == championship->player_actor) {
                classification.local_row = static_cast<std::uint32_t>(g);
            }
        }
        classification.local_actor = championship->player_actor;
        s.classification = classification;
        place_on_grid_slot(classification.local_row);
    }

    // Split screen: the second local player races player one alone.
    if (two_players) {
        s.local_actor = 0;
        s.car_boost = s.setup.car_boost ? 1 : 0;
        for (std::size_t player = 0; player < 2; ++player) {
            s.drivers.drivers[player].name = request.names[player];
            s.drivers.drivers[player].car = request.cars[player];
        }
        s.second_player = std::make_unique<SplitScreenPlayer>(assets, s.request, s.content, *s.car_models, *s.surface,
                                                              *s.damage, roughness, *s.barriers,
                                                              s.horizon->actor_poses().actor_camera_valid);
        s.second_player->body.install_ai_driver(
            simulation::make_actor_ai_driver(points, s.drivers, 1, random, s.drivers.showdown_or_code_19));
        reset_race_progression();
    }

    // The start: native (the game's own grid) or ordinary.
    std::unique_ptr<simulation::ColdGridInitResult> cold;
    std::unique_ptr<simulation::QualifyingStartInitResult> qualifying_start;
    if (!s.linkup && uses_native_start(start_query, s.extras)) {
        simulation::RaceStartConfig config;
        config.selection = s.content.selection;
        config.difficulty = s.setup.difficulty;
        config.steering_profile = s.options.steering_profiles[0];
        config.manual_gearbox = request.manual_transmission[0] ? 1 : 0;
        config.player_name = player_name.empty() ? "PLAYER 1" : player_name;
        config.random_seed = random.state;
        if (s.setup.qualifying) {
            s.qualifying_config = config;
            qualifying_start = std::make_unique<simulation::QualifyingStartInitResult>();
            simulation::make_qualifying_start(*qualifying_start, assets, config);
            random.state = qualifying_start->second.generated_rng;
            for (std::size_t k = 0; k < 16; ++k) {
                s.handoff.poses[k] = qualifying_start->second.actors[k].pose;
            }
            s.handoff.pending = true;
            s.handoff.qualifying = true;
            s.drivers = qualifying_start->second.setup;
        } else {
            cold = std::make_unique<simulation::ColdGridInitResult>();
            simulation::make_cold_grid(*cold, assets, config);
            random.state = cold->generated_rng;
            s.native_race.emplace();
            s.native_race->config = config;
            s.native_race->cold = *cold;
            s.drivers = cold->setup;
        }
        s.local_actor = s.drivers.player_actor;
        if (qualifying_start) {
            placement = simulation::qualifying_start_placement(points, 0, 0);
            simulation::place_initial_body(pose, *s.surface, placement, stored_car, nullptr, true);
            s.body->reset_rolling(pose);
        } else {
            simulation::place_grid_body(pose, *s.surface, s.content.sgrid, cold->grid, s.local_actor, stored_car,
                                        nullptr, true);
            s.body->reset_standing(pose);
        }
        s.body->set_steering_profile(static_cast<std::int32_t>(s.options.steering_profiles[0]));
        std::vector<std::uint8_t> const heights = simulation::build_ai_route_heights(points, *s.surface);
        s.body->install_ai_driver(simulation::make_actor_ai_driver(heights, s.drivers, s.local_actor, random,
                                                                   s.drivers.showdown_or_code_19));
    } else {
        install_player_ai();
    }

    s.session->set_route_cadence(s.drivers.drivers.at(s.local_actor).record[route_cadence_byte]);

    // Rivals.
    if (s.race_mode != race_mode_time_trial && !s.second_player && !s.linkup) {
        for (std::uint32_t actor = 0; actor < 16; ++actor) {
            if (actor != s.local_actor) {
                car_model_set(assets, scene::car_render_id(actor, s.drivers.drivers[actor].car));
            }
        }
        if (qualifying_start) {
            initialize_qualifying_rivals(*qualifying_start);
        } else if (!s.options.qualifying) {
            initialize_rivals(cold.get(), nullptr);
        }
    }

    // A rolling approach: the computer drives the car to the line.
    if (s.session->awaiting_start()) {
        s.body->hand_over_to_ai(0);
        if (cold) {
            s.body->restore_original_controls(cold->actors[s.local_actor].snapshot);
        }
        s.camera->follow_heading(s.body->body().pose, true);
    }

    // Player one's weather goes on from the previous race.
    scene::PlayerView const first_view = construction_view(s, *s.session, *s.camera, *s.finish_camera, *s.body);
    s.weather.emplace(s.random_tables, s.content, random, scene::make_weather_camera(first_view.camera),
                      light_particles, weather_state);
    if (SplitScreenPlayer* const second = s.second_player.get()) {
        scene::PlayerView const view =
            construction_view(s, s.progression->participant(1), second->camera, second->finish_camera, second->body);
        second->weather.emplace(s.random_tables, s.content, random, scene::make_weather_camera(view.camera),
                                light_particles, std::nullopt);
    }

    scene::EngineEffectInput const engine = s.body->engine_effect_input();
    s.engine_effects->step(&engine, 1);

    s.body->set_damage_owner(s.local_actor, 1);
    s.body->set_local_player(true);
    s.body->set_model_detail(scene::uses_low_detail_cars(graphics_detail) ? 1 : 0);

    // Parts torn off cars that no local player sees would only fill the ten slots of the pool.
    s.damage->set_spawn_filter([&s](std::uint32_t sector) { return sector_visible_to_a_player(s, sector); });
}

void SceneSession::make_race_camera(std::uint16_t heading)
{
    Impl& s = *impl_;
    s.camera.emplace(heading, s.extras.code_flag(code_overhead_camera), s.request.cars[0],
                     s.extras.code_flag(code_follow_camera), s.detail, s.extras.code_flag(code_helicopter_view),
                     s.horizon->actor_poses().actor_camera_valid);
}

void SceneSession::place_on_grid_slot(std::uint32_t rank)
{
    Impl& s = *impl_;
    simulation::StartPlacement const placement = simulation::grid_slot_placement(s.content.sgrid, rank);
    simulation::BodyPose pose;
    simulation::place_initial_body(pose, *s.surface, placement, s.request.cars[0], nullptr, true);
    s.body->reset_standing(pose);
    make_race_camera(heading_of(placement));
}

void SceneSession::build_linkup(NetworkRuntime& network)
{
    Impl& s = *impl_;
    s.network = &network;
    network::SessionState const& lan = network.state();
    network::LinkupRace const* const race = network.race();
    if (race == nullptr) {
        throw std::runtime_error("Linkup loading lost its shared race");
    }
    s.linkup_generation = race->generation();
    auto const humans = static_cast<std::uint32_t>(lan.roster.size());

    simulation::LinkupFleetRoster roster;
    roster.humans = humans;
    roster.host = lan.hosting;
    for (network::RaceParticipant const& entry : race->participants()) {
        std::uint32_t const actor = entry.actor;
        if (entry.player_id == lan.local_player) {
            s.local_actor = actor;
        }
        simulation::LinkupMember member;
        if (actor < humans) {
            network::RosterEntry const& player = lan.roster[actor];
            member = {player.car, player.profile, player.manual};
            simulation::QualifyingDriver& row = s.drivers.drivers.at(actor);
            row.name = player.name;
            row.car = player.car;
        } else {
            member = {actor, 2, false};
        }
        roster.members.push_back(member);
    }
    roster.grid = race->grid();
    roster.local_actor = s.local_actor;
    // The classification reads the local car's row of the driver table: on a joiner not row 0.
    s.drivers.player_actor = s.local_actor;

    std::uint32_t slot = 0;
    while (slot < roster.grid.size() && roster.grid[slot] != s.local_actor) {
        ++slot;
    }
    place_on_grid_slot(slot);
    s.body->set_steering_profile(static_cast<std::int32_t>(roster.members.at(s.local_actor).steering_profile));

    simulation::RaceGrid grid{};
    for (std::uint32_t g = 0; g < 16; ++g) {
        grid[g] = g < roster.grid.size() ? roster.grid[g] : g;
    }
    auto const actors = static_cast<std::uint32_t>(roster.members.size());
    s.linkup.emplace(&*s.surface, s.content.sgrid, s.content.points_bytes, s.drivers,
                     static_cast<std::int32_t>(s.content.selection.resolved_weather), &s.random, std::move(roster),
                     &*s.damage, &s.roughness, &*s.barriers, s.setup.car_boost);
    s.linkup->set_scrape_gate(s.scrape_gate());
    // The race holds the surface beyond this scene, so that a state it takes later is judged too.
    network.check_states_over(s.surface);

    s.progression.emplace(s.content.points_bytes, s.options.lap_limit, s.local_actor, grid, actors, race_mode_linkup);
    s.session->set_network_finish_owner(true);
    s.session->set_laps_complete(false);
    for (std::uint32_t actor = 0; actor < actors; ++actor) {
        if (actor == s.local_actor) {
            continue;
        }
        race::Session& other = s.progression->participant(actor);
        other.set_network_finish_owner(network.owns_actor(static_cast<std::uint8_t>(actor)));
        other.set_laps_complete(false);
        car_model_set(s.assets, s.linkup->actor_car(actor));
    }
}

SceneSession::~SceneSession()
{
    Impl& s = *impl_;
    s.damage_state = s.damage->persistent_state();
    s.skid_state = s.skid_marks->persistent_state();
    if (s.weather) {
        s.weather_state = s.weather->persistent_state();
    }
}

std::uint32_t SceneSession::race_mode() const noexcept { return impl_->race_mode; }
std::uint32_t SceneSession::local_actor() const noexcept { return impl_->local_actor; }
simulation::Motion& SceneSession::player_body() { return *impl_->body; }
simulation::Motion const& SceneSession::player_body() const { return *impl_->body; }
race::Session& SceneSession::player_session() { return *impl_->session; }
race::Session const& SceneSession::player_session() const { return *impl_->session; }
simulation::QualifyingSetup const& SceneSession::drivers() const noexcept { return impl_->drivers; }

simulation::RivalFleet const* SceneSession::rival_fleet() const noexcept
{
    return impl_->rivals ? &*impl_->rivals : nullptr;
}

simulation::LinkupFleet const* SceneSession::linkup_fleet() const noexcept
{
    return impl_->linkup ? &*impl_->linkup : nullptr;
}

race::RaceProgression const* SceneSession::progression() const noexcept
{
    return impl_->progression ? &*impl_->progression : nullptr;
}

race::TimeTrialGhost const* SceneSession::ghost() const noexcept { return impl_->ghost ? &*impl_->ghost : nullptr; }
scene::CarModelSet const* SceneSession::ghost_models() const noexcept { return impl_->ghost_models; }
std::string const& SceneSession::notice() const noexcept { return impl_->notice; }
SplitScreenPlayer* SceneSession::second_player() const noexcept { return impl_->second_player.get(); }
bool SceneSession::active() const noexcept { return impl_->activity.active; }
bool SceneSession::running() const noexcept { return impl_->running; }
scene::TrackSceneContent const& SceneSession::content() const noexcept { return impl_->content; }
race::ChampionshipState const* SceneSession::championship() const noexcept { return impl_->championship; }

scene::RaceCamera const* SceneSession::player_camera() const noexcept
{
    return impl_->camera ? &*impl_->camera : nullptr;
}

bool SceneSession::linkup() const noexcept { return impl_->race_mode == race_mode_linkup && impl_->network != nullptr; }
InputEventQueue& SceneSession::input_queue() noexcept { return impl_->input_queue; }
std::span<simulation::CarContactImpact const> SceneSession::car_impacts() const noexcept
{
    return impl_->car_impacts;
}

std::uint64_t SceneSession::next_step_ns() const noexcept { return impl_->schedule.next_deadline(); }

namespace {

template <typename T>
T const* built(std::optional<T> const& member) noexcept
{
    return member ? &*member : nullptr;
}

} // namespace

SessionTraceView SceneSession::trace_view() const
{
    Impl const& s = *impl_;
    std::array<audio::DrivingAudio const*, 16> actor_driving_audio{};
    for (std::size_t actor = 0; actor < actor_driving_audio.size(); ++actor) {
        actor_driving_audio[actor] = s.actor_driving_audio[actor].get();
    }
    return SessionTraceView{
        .extras = s.extras,
        .race_mode = s.race_mode,
        .detail = s.detail,
        .championship = s.championship,
        .random = s.random,
        .network = s.network,
        .content = s.content,
        .flags = built(s.flags),
        .horizon = built(s.horizon),
        .random_tables = s.random_tables,
        .fragments = built(s.fragments),
        .sparks = built(s.sparks),
        .engine_effects = built(s.engine_effects),
        .ground_scrapes = s.ground_scrapes,
        .weather = built(s.weather),
        .classification = built(s.classification),
        .skid_marks = built(s.skid_marks),
        .props = built(s.props),
        .damage = built(s.damage),
        .body = built(s.body),
        .session = built(s.session),
        .second_player = s.second_player.get(),
        .linkup = built(s.linkup),
        .ghost = built(s.ghost),
        .notice = s.notice,
        .pit_lane = built(s.pit_lane),
        .options = s.options,
        .native_awards = s.native_race ? &s.native_race->awards : nullptr,
        .native_start = s.native_race ? &s.native_race->cold : nullptr,
        .qualifying_config = built(s.qualifying_config),
        .two_player_classified = s.two_player_classified,
        .wheel_spin = s.wheel_spin,
        .actor_wheel_spin = s.actor_wheel_spin,
        .camera = built(s.camera),
        .finish_camera = built(s.finish_camera),
        .track_scene = s.track_scene.get(),
        .hud = s.hud.get(),
        .engine_audio = s.engine_audio.get(),
        .rival_engine_audio = s.rival_engine_audio.get(),
        .driving_audio = s.driving_audio.get(),
        .actor_driving_audio = actor_driving_audio,
        .impact_audio = s.impact_audio.get(),
        .scrape_audio = s.scrape_audio.get(),
        .start_light_audio = s.start_light_audio.get(),
        .pit_lane_cue = s.pit_lane_cue.get(),
        .horn_audio = s.horn_audio.get(),
        .thunder_audio = s.thunder_audio.get(),
        .finish_loop_audio = s.finish_loop_audio.get(),
        .wheel_queues = s.wheel_queues,
        .counters = s.counters,
        .car_impact_count = s.car_impact_count,
        .clock = s.clock,
        .handoff = s.handoff,
        .active = s.activity.active,
        .pause_menu = s.pause_menu,
        .viewports = s.viewports,
        .snapshots = s.snapshots,
        .presentation = s.presentation,
        .presentation_trace = s.presentation_trace,
    };
}

HpcSurface const& SceneSession::surface() const noexcept { return *impl_->surface; }

simulation::DamageContext& SceneSession::damage() noexcept { return *impl_->damage; }

scene::EngineEffects& SceneSession::engine_effects() noexcept { return *impl_->engine_effects; }

scene::CyclicRandomTables& SceneSession::random_tables() noexcept { return impl_->random_tables; }

RaceAwards* SceneSession::native_awards() noexcept
{
    return impl_->native_race ? &impl_->native_race->awards : nullptr;
}

void SceneSession::hand_over_poses(std::array<simulation::BodyPose, 16> const& poses, bool qualifying) noexcept
{
    impl_->handoff.poses = poses;
    impl_->handoff.pending = true;
    impl_->handoff.qualifying = qualifying;
}

RaceSceneSources SceneSession::scene_sources() const noexcept
{
    Impl const& s = *impl_;
    return RaceSceneSources{s.content, built(s.weather_images), built(s.surface_images), built(s.engine_images),
                            built(s.car_name_font)};
}

RaceInstallSlots SceneSession::install_slots() noexcept
{
    Impl& s = *impl_;
    return RaceInstallSlots{s.track_scene,       s.hud,          s.qualifying_view, s.pause_view,
                            s.pause_cues,        s.driving_bank, s.start_light_audio, s.finish_loop_audio,
                            s.horn_audio,        s.pit_lane_cue, s.thunder_audio,   s.commentary,
                            s.rival_engine_audio};
}

void SceneSession::gate_linkup_scrapes()
{
    if (impl_->linkup) {
        impl_->linkup->set_scrape_gate(impl_->scrape_gate());
    }
}

void SceneSession::set_car_names_centred(bool centred) noexcept { impl_->car_names = centred; }
void SceneSession::set_ghost_name(std::string name) { impl_->ghost_name = std::move(name); }
bool SceneSession::game_music() const noexcept { return impl_->game_music; }
void SceneSession::set_game_music(bool on) noexcept { impl_->game_music = on; }
void SceneSession::start_running() noexcept { impl_->running = true; }
void SceneSession::set_notice(std::string notice) { impl_->notice = std::move(notice); }

bool SceneSession::take_leave_request() noexcept { return std::exchange(impl_->leave_requested, false); }

bool SceneSession::take_championship_save_request() noexcept
{
    return std::exchange(impl_->championship_save_requested, false);
}

race::PauseMenu& SceneSession::pause_menu() noexcept { return impl_->pause_menu; }
race::PauseMenu const& SceneSession::pause_menu() const noexcept { return impl_->pause_menu; }

void SceneSession::play_pause_cue(std::uint32_t cue)
{
    if (impl_->pause_cues) {
        impl_->pause_cues->play(cue);
    }
}

void SceneSession::start_schedule(std::uint64_t now_ns)
{
    Impl& s = *impl_;
    s.schedule.start(now_ns);
    s.input_queue.reset(now_ns, s.activity.active);
    if (SplitScreenPlayer* second = s.second_player.get()) {
        second->input_queue.reset(now_ns, s.activity.active);
    }
}

void SceneSession::switch_on_quietly(std::uint64_t now_ns)
{
    Impl& s = *impl_;
    s.activity.active = true;
    s.running = true;
    start_schedule(now_ns);
}

} // namespace varn
