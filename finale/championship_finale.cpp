/*
 * Runs the championship's closing sequence on a fixed-step clock and hands each presented frame a
 * blend of the last two steps. Time enters through set_running and advance, which use
 * Impl::catch_up to fill an accumulator; run_due_steps takes whole steps out of it and moves the
 * run, the flags, the horizon and the sounds together. compose reads the two stored snapshots
 * without moving the simulation. The constructor loads content only, so create_scene has to come
 * before compose, and the sounds have to be attached before set_running.
 */
#include "finale/championship_finale.hpp"

#include "audio/driving_audio.hpp"
#include "audio/engine_audio.hpp"
#include "audio/listener.hpp"
#include "audio/rival_engine_audio.hpp"
#include "data/resource_roots.hpp"
#include "finale/draw/finale_presentation.hpp"
#include "frontend/model/controller_view.hpp"
#include "race/championship_state.hpp"
#include "race/extras_state.hpp"
#include "scene/draw/pose_list.hpp"
#include "scene/effects/weather.hpp"
#include "session/driving_wheels.hpp"
#include "session/wheel_queue.hpp"
#include "simulation/qualifying_setup.hpp"
#include "simulation/simulation_schedule.hpp"
#include "track/scene_selection.hpp"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace varn::race {
namespace {

// Evaluated as a constructor argument, so a missing or unfinished season throws before Impl loads
// anything.
ChampionshipState const& completed_season(frontend::ControllerView const& controller)
{
    std::optional<ChampionshipState> const& state = controller.championship();
    if (!state || state->phase != race::ChampionshipPhase::complete) {
        throw std::logic_error("Championship finale requires a completed season");
    }
    return *state;
}

// Track and weather are fixed, while the car, the detail and the two sky flags follow the season,
// the caller and the extras. The track has to stay 1, because FinaleScene::create rejects any
// other. Impl passes the result through draw_scene_selection before loading.
scene::SceneSelection finale_selection(ChampionshipState const& championship, ExtrasState const& extras,
                                       std::uint32_t detail)
{
    scene::SceneSelection selection;
    selection.track = 1;
    selection.car = championship.player_car;
    selection.weather = 0;
    selection.detail = detail;
    selection.fantasy_sky = extras.code_flag(2);
    selection.cartoon_sky = extras.code_flag(3);
    selection.championship_round = 11;
    return selection;
}

// Uses the selection held by the loaded content, not the one finale_selection returned, so the
// content has to be loaded first.
simulation::QualifyingSetup finale_drivers(AssetStore const& assets, scene::TrackSceneContent const& content,
                                           ChampionshipState const& championship, ExtrasState const& extras)
{
    simulation::QualifyingSetup setup;
    simulation::build_qualifying_setup(setup, assets, content.selection, 1, championship.player_name,
                                       extras.code_flag(4), extras.code_flag(19), 23, championship.showdown);
    return setup;
}

// The teams of championship places 1..3: two drivers to a team.
std::array<std::uint32_t, 3> podium_teams(ChampionshipState const& championship)
{
    // Drivers 2k and 2k+1 share team k, so standings that begin 5, 4, 9 give teams 2, 2 and 4; the
    // same team can appear twice.
    std::array<std::uint32_t, 16> const standings = championship.standings();
    return {standings[0] / 2, standings[1] / 2, standings[2] / 2};
}

WheelQueue cleared_queue()
{
    return WheelQueue{};
}

} // namespace

// Declaration order is also initialisation order, and it matters: content and finale_content come
// before the members built from them. The scene selection, the flags and the run are handed the
// one random stream in that order, so moving a member can change the numbers each of them
// receives.
struct ChampionshipFinale::Impl {
    Impl(AssetStore const& assets, ChampionshipState const& championship, ExtrasState const& extras,
         SourceRandom& random_stream, simulation::SurfaceRoughness* roughness, std::uint32_t detail,
         std::int16_t orbit_heading, RaceCameraView view, std::filesystem::path const& mega_root)
        : random(&random_stream),
          content(scene::load_track_scene_content(
              assets,
              scene::draw_scene_selection(finale_selection(championship, extras, detail), random_stream),
              mega_root)),
          finale_content(load_finale_content(assets, mega_root)),
          drivers(finale_drivers(assets, content, championship, extras)), flags(content.flags, random_stream),
          horizon(content.horizon_content),
          run(FinaleRun::create(
              content, drivers,
              std::string_view(reinterpret_cast<char const*>(finale_content.credit_text.data()),
                               finale_content.credit_text.size()),
              random_stream, podium_teams(championship), roughness, orbit_heading)),
          camera_view(view), listened_actor(championship.player_actor),
          mirror_horizontal(championship.showdown), mirror_vertical(extras.code_flag(9))
    {
    }

    // The player's chosen view counts only in the orbit phase; in the other phases the engine and
    // driving sounds use the far chase view.
    RaceCameraView sound_camera(FinaleRunSnapshot const& s) const noexcept
    {
        return s.phase != FinaleCreditsPhase::orbit ? RaceCameraView::far_chase : camera_view;
    }
    void run_due_steps(std::uint64_t now, AdvanceTimeline const& timeline);
    void catch_up(std::uint64_t now, AdvanceTimeline const& timeline);
    void update_sounds(bool step);
    void classify_skids();

    // Borrowed, not owned: the stream given to the constructor has to outlive the finale, because
    // each sound update passes it on.
    SourceRandom* random;
    scene::TrackSceneContent content;
    FinaleContent finale_content;
    simulation::QualifyingSetup drivers;
    scene::FlagAnimation flags;
    scene::Horizon horizon;
    std::unique_ptr<FinaleRun> run;
    // Null until create_scene. The scene keeps pointers to content and finale_content, so it is
    // declared after both and destroyed before them.
    std::unique_ptr<scene::FinaleScene> scene;
    gpu::Frame frame;
    // attach_sounds fills the engine, both driving sounds and the rival engines together, which is
    // why sounds_attached tests this pointer alone.
    std::unique_ptr<audio::EngineAudio> engine;
    std::array<std::unique_ptr<audio::DrivingAudio>, 2> driving;
    // Indexed by actor in the same way as driving.
    std::array<WheelQueue, 2> wheel_queues{cleared_queue(), cleared_queue()};
    std::unique_ptr<audio::RivalEngineAudio> rival_engines;
    audio::Listener listener;
    // Does not move backwards: set_running keeps the larger value and advance ignores a time that
    // is not later.
    std::uint64_t last_time_ns = 0;
    // Time owed but not yet simulated. It is less than one step once run_due_steps has returned,
    // and a stop leaves the remainder in place.
    std::uint64_t step_accumulator_ns = 0;
    // Both snapshots hold defaults until the first set_running fills them.
    FinaleRunSnapshot previous;
    FinaleRunSnapshot current;
    std::array<float, 3> presentation_position{};
    float presentation_fraction = 1.0f;
    // True once a step has run since the last start or stop; until then both snapshots are equal
    // and there is nothing to blend.
    bool in_step = false;
    RaceCameraView camera_view = RaceCameraView::follow;
    // The vehicle with this number gets the wheel and wind sounds; a vehicle with another number
    // becomes a source for rival_engines instead.
    std::uint32_t listened_actor = 0;
    // Set by the first set_running and not cleared by a later stop, unlike running. advance does
    // nothing before it is set.
    bool started = false;
    bool running = false;
    bool mirror_horizontal = false;
    bool mirror_vertical = false;
};

// Takes whole steps out of the accumulator and leaves the remainder, from which
// interpolate_presentation later derives its fraction. With 95 ms owed and steps of 40 ms, two
// steps run and 15 ms stay.
void ChampionshipFinale::Impl::run_due_steps(std::uint64_t now, AdvanceTimeline const& timeline)
{
    while (step_accumulator_ns >= simulation::step_ns) {
        step_accumulator_ns -= simulation::step_ns;
        if (timeline) {
            // The due time of this step is now less what is still owed after it. With now at 1000
            // ms and 95 ms owed, the two steps are due at 945 ms and 985 ms.
            timeline(now - step_accumulator_ns);
        }
        // Saved before the run advances, so the two snapshots lie exactly one step apart.
        previous = current;
        run->advance(simulation::step_ns);
        current = run->snapshot();
        in_step = true;
        flags.step();
        horizon.step();
        // Comes after the advance because it reads the camera, bodies and controls from the run,
        // and they have to be those of this step.
        update_sounds(true);
    }
}

// Needs now to be no earlier than last_time_ns, since the unsigned subtraction would wrap to a
// huge span; both callers test this first. Time that passes while stopped moves last_time_ns but
// is not added to the accumulator, so a pause causes no burst of steps afterwards.
void ChampionshipFinale::Impl::catch_up(std::uint64_t now, AdvanceTimeline const& timeline)
{
    std::uint64_t const elapsed = now - last_time_ns;
    last_time_ns = now;
    if (running) {
        step_accumulator_ns += elapsed;
        run_due_steps(now, timeline);
    }
}

// Passes the run's present state to the sound objects in a fixed order: camera, wheels, skids,
// engine, wind, rivals. The step flag is false when set_running starts the finale; the vehicles
// and the listener are then refreshed, but no skid events are passed on and the queues are not
// classified.
void ChampionshipFinale::Impl::update_sounds(bool step)
{
    FinaleRunSnapshot const s = run->snapshot();
    RaceCameraView const camera = sound_camera(s);
    // The engine is asked first because its answer is handed to both driving sounds as their
    // restart argument.
    bool const restart = engine->set_camera(camera);

    scene::CameraView view;
    view.matrix = s.camera;
    // Used only for the position and axes it derives from the camera matrix.
    scene::WeatherCamera const w = scene::make_weather_camera(view);
    // The heading is the camera's viewing direction: a sound straight ahead is heard in the middle.
    listener.x = w.position[0];
    listener.y = w.position[1];
    listener.z = w.position[2];
    listener.heading =
        static_cast<std::int16_t>(audio::heading_from_direction(w.axis[0], w.axis[1], w.axis[2]));
    listener.directional = true;

    std::array<audio::DrivingAudioInput, 2> inputs{};
    std::vector<audio::RivalEngineSource> sources;
    for (std::uint32_t actor = 0; actor < 2; ++actor) {
        simulation::BodyState const& b = run->body(actor);
        WheelQueue& queue = wheel_queues[actor];
        audio::DrivingAudioInput& input = inputs[actor];
        input.speed = 0;
        // Stays 0 for the wheel and skid updates; the listened vehicle gets the engine's count
        // further down, just before update_wind.
        input.shift_counter = 0;
        input.active = actor == listened_actor;
        input.forced_view = false;
        input.listener = listener;
        fill_driving_wheels(input, b, true);
        for (std::size_t wheel = 0; wheel < 4; ++wheel) {
            // The finale holds the strength within 0..0x10000.
            input.wheels[wheel].strength =
                static_cast<std::uint32_t>(std::clamp(b.wheel_speed_scale[wheel], 0, 0x10000));
            // The queue is refilled and classified only after this read, so a step hears the
            // events left by the step before it. Without a step they are blanked, so the same
            // event is not passed on twice.
            input.skid_events[wheel] = step ? queue.event[wheel] : audio::skid_none;
            input.skid_strengths[wheel] = step ? queue.strength[wheel] : 0;
        }
        input.random = random;
        driving[actor]->set_camera(camera, restart, s.phase != FinaleCreditsPhase::orbit);
        if (input.active) {
            driving[actor]->update_wheels(input);
        }
        queue.actor = static_cast<std::uint8_t>(actor);
        queue.local = input.active ? 1 : 0;
        queue.audible = 1;
        fill_wheel_queue_slips(queue, b);
        // The vehicle that is not listened to is heard from its own position, with the rpm worked
        // out from its controls.
        if (!input.active) {
            simulation::CarControls const& controls = run->controls(actor);
            audio::EngineAudioInput const engine_input = audio::engine_audio_input(
                controls.engine_speed, controls.engine_sound_scale, controls.throttle, controls.gear);
            sources.push_back(
                {actor, 0, b.pose.position[0], b.pose.position[1], b.pose.position[2], engine_input.rpm});
        }
    }
    // Skids are updated for both vehicles, while the wheel and wind updates are for the listened
    // one only.
    for (std::uint32_t actor = 0; actor < 2; ++actor) {
        driving[actor]->update_skids(inputs[actor]);
    }
    // This engine gets the same constant input on each update; the run's controls feed only the
    // rival source above. It has to come before the next loop, which reads the shift countdown.
    engine->update(audio::EngineAudioInput{2000, 0, 0, 0}, *random);
    for (std::uint32_t actor = 0; actor < 2; ++actor) {
        if (inputs[actor].active) {
            inputs[actor].shift_counter = engine->shift_countdown();
            driving[actor]->update_wind(inputs[actor]);
        }
    }
    // Outside the orbit phase the rivals use camera0, not the far chase view that sound_camera
    // gives the other sounds, so the camera variable above cannot be reused here.
    rival_engines->update(sources, listener,
                          s.phase == FinaleCreditsPhase::orbit ? camera_view : RaceCameraView::camera0);
    if (step) {
        classify_skids();
    }
}

void ChampionshipFinale::Impl::classify_skids()
{
    for (std::uint32_t actor = 0; actor < 2; ++actor) {
        // A cleared queue has not been given its number yet; update_sounds writes it to both
        // queues before calling here.
        if (wheel_queues[actor].actor != actor) {
            throw std::runtime_error("Source wheel queue actor identity disagrees with its fleet slot");
        }
        classify_wheel_queue(wheel_queues[actor], true);
    }
}

ChampionshipFinale::ChampionshipFinale(AssetStore const& assets, frontend::ControllerView const& controller,
                                       SourceRandom& random, simulation::SurfaceRoughness* roughness,
                                       std::uint32_t graphics_detail, std::int16_t orbit_heading,
                                       RaceCameraView camera_view)
    : impl_(std::make_unique<Impl>(assets, completed_season(controller),
                                   frontend::effective_extras(controller), random, roughness, graphics_detail,
                                   orbit_heading, camera_view, mega_models_root(graphics_detail)))
{
}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
ChampionshipFinale::~ChampionshipFinale() = default;

void ChampionshipFinale::create_scene(gpu::Renderer& renderer, std::uint32_t language,
                                      std::filesystem::path const& font_directory)
{
    impl_->scene =
        scene::FinaleScene::create(renderer, impl_->content, impl_->finale_content, language, font_directory);
}

void ChampionshipFinale::attach_sounds(std::unique_ptr<audio::EngineAudio> engine,
                                       std::unique_ptr<audio::DrivingAudio> transporter,
                                       std::unique_ptr<audio::DrivingAudio> pace_car,
                                       std::unique_ptr<audio::RivalEngineAudio> rivals)
{
    if (!engine || !transporter || !pace_car || !rivals) {
        throw std::invalid_argument("Championship finale sounds must all be present");
    }
    impl_->engine = std::move(engine);
    // The slot order fixes the actor numbers: 0 is the transporter and 1 the pace car.
    impl_->driving = {std::move(transporter), std::move(pace_car)};
    impl_->rival_engines = std::move(rivals);
}

void ChampionshipFinale::load_sounds(audio::Service& service, AssetStore const& assets)
{
    audio::SoundBankKey const key{0, impl_->content.selection.resolved_weather, impl_->camera_view};
    auto engine = std::make_unique<audio::EngineAudio>(service, assets, key);
    auto transporter = std::make_unique<audio::DrivingAudio>(service, assets, key);
    auto pace_car = std::make_unique<audio::DrivingAudio>(service, assets, key);
    auto rivals = std::make_unique<audio::RivalEngineAudio>(service, assets, key.weather);
    attach_sounds(std::move(engine), std::move(transporter), std::move(pace_car), std::move(rivals));
}

// Catches up under the old running state before switching to the new one, so a stop still runs the
// steps due by now and a start adds none of the stopped time. Repeating the present state then
// returns without touching the sounds. The very first call goes through the start or stop branch
// even when running is false.
void ChampionshipFinale::set_running(std::uint64_t now_ns, bool running, AdvanceTimeline const& timeline)
{
    Impl& f = *impl_;
    if (!sounds_attached()) {
        throw std::logic_error("Championship finale sounds must be attached before it runs");
    }
    if (!f.started) {
        f.last_time_ns = std::max(f.last_time_ns, now_ns);
    } else {
        if (f.last_time_ns < now_ns) {
            f.catch_up(now_ns, timeline);
        }
        f.last_time_ns = std::max(f.last_time_ns, now_ns);
        if (running == f.running) {
            return;
        }
    }
    f.running = running;
    f.started = true;
    // Both snapshots are made equal so that no blend reaches across the change. The accumulator
    // keeps its remainder: with 15 ms left over, the first step after a restart is due 25 ms
    // later.
    f.current = f.run->snapshot();
    f.previous = f.current;
    f.in_step = false;
    if (running) {
        f.engine->set_camera(f.sound_camera(f.current));
        f.engine->start();
        f.driving[0]->start(true);
        f.driving[1]->start(false);
        f.update_sounds(false);
    } else {
        f.engine->stop();
        f.driving[0]->stop();
        f.driving[1]->stop();
        f.rival_engines->stop();
        // A step reads the queues before classifying them, so events from before the stop would
        // otherwise be heard in the first step after a restart.
        f.wheel_queues = {cleared_queue(), cleared_queue()};
    }
}

void ChampionshipFinale::advance(std::uint64_t now_ns, AdvanceTimeline const& timeline)
{
    Impl& f = *impl_;
    if (!f.started || f.last_time_ns >= now_ns) {
        return;
    }
    f.catch_up(now_ns, timeline);
}

// Blends only while running, after at least one step, and when both steps have the same camera
// key; otherwise the current step is shown whole with fraction 1. The fraction is stored for the
// horizon, which therefore follows the same rule.
FinaleRunSnapshot ChampionshipFinale::interpolate_presentation()
{
    Impl& f = *impl_;
    float fraction = 1.0f;
    if (f.running && f.in_step && f.current.camera_key == f.previous.camera_key) {
        fraction = simulation::step_fraction(f.step_accumulator_ns);
    }
    f.presentation_fraction = fraction;
    FinaleRunSnapshot result = scene::interpolate_finale(f.previous, f.current, fraction);
    // Elements 12 to 14 of the pose hold its translation.
    f.presentation_position = {result.pace_car.pose[12], result.pace_car.pose[13], result.pace_car.pose[14]};
    return result;
}

gpu::Frame& ChampionshipFinale::compose(std::uint32_t width, std::uint32_t height)
{
    Impl& f = *impl_;
    if (!f.scene) {
        throw std::logic_error("Championship finale scene is not created");
    }
    // Has to come before the horizon is presented, because it sets the fraction used on the next
    // line.
    FinaleRunSnapshot const snapshot = interpolate_presentation();
    scene::HorizonPresentation const horizon = f.horizon.present(f.presentation_fraction);
    f.scene->compose_frame(f.frame, snapshot, f.flags.node_variants(), horizon, width, height,
                           f.mirror_horizontal, f.mirror_vertical);
    return f.frame;
}

FinaleRun const& ChampionshipFinale::run() const noexcept
{
    return *impl_->run;
}
scene::FinaleScene* ChampionshipFinale::scene() const noexcept
{
    // Null until create_scene has succeeded; the finale keeps ownership.
    return impl_->scene.get();
}
gpu::Frame& ChampionshipFinale::frame() noexcept
{
    return impl_->frame;
}
scene::FlagAnimation const& ChampionshipFinale::flags() const noexcept
{
    return impl_->flags;
}
scene::Horizon const& ChampionshipFinale::horizon() const noexcept
{
    return impl_->horizon;
}
scene::TrackSceneContent const& ChampionshipFinale::content() const noexcept
{
    return impl_->content;
}
FinaleContent const& ChampionshipFinale::finale_content() const noexcept
{
    return impl_->finale_content;
}
bool ChampionshipFinale::can_exit() const noexcept
{
    return impl_->running && impl_->run->can_exit();
}
bool ChampionshipFinale::running() const noexcept
{
    return impl_->running;
}
bool ChampionshipFinale::started() const noexcept
{
    return impl_->started;
}
bool ChampionshipFinale::sounds_attached() const noexcept
{
    return impl_->engine != nullptr;
}
bool ChampionshipFinale::mirror_horizontal() const noexcept
{
    return impl_->mirror_horizontal;
}
bool ChampionshipFinale::mirror_vertical() const noexcept
{
    return impl_->mirror_vertical;
}
float ChampionshipFinale::presentation_fraction() const noexcept
{
    return impl_->presentation_fraction;
}
std::array<float, 3> ChampionshipFinale::presentation_position() const noexcept
{
    return impl_->presentation_position;
}
std::uint64_t ChampionshipFinale::step_accumulator_ns() const noexcept
{
    return impl_->step_accumulator_ns;
}
std::uint64_t ChampionshipFinale::last_advance_ns() const noexcept
{
    return impl_->last_time_ns;
}
RaceCameraView ChampionshipFinale::camera_view() const noexcept
{
    return impl_->camera_view;
}
std::uint32_t ChampionshipFinale::listened_actor() const noexcept
{
    return impl_->listened_actor;
}

audio::Listener const& ChampionshipFinale::listener() const noexcept
{
    return impl_->listener;
}

WheelQueue const& ChampionshipFinale::wheel_queue(std::uint32_t actor) const
{
    // at() throws std::out_of_range for an actor other than 0 or 1, so this accessor is not
    // noexcept.
    return impl_->wheel_queues.at(actor);
}

} // namespace varn::race
