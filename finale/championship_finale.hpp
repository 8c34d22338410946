#pragma once

#include "audio/driving_audio.hpp"
#include "audio/engine_audio.hpp"
#include "audio/listener.hpp"
#include "audio/rival_engine_audio.hpp"
#include "data/asset_store.hpp"
#include "data/source_random.hpp"
#include "finale/draw/finale_scene.hpp"
#include "finale/run/finale_content.hpp"
#include "finale/run/finale_run.hpp"
#include "gpu/frame.hpp"
#include "track/horizon.hpp"
#include "track/prop_resources.hpp"
#include "track/track_scene_content.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

namespace varn {
struct WheelQueue;
}

namespace varn::frontend {
class ControllerView;
}

namespace varn::gpu {
class Renderer;
}

namespace varn::simulation {
class SurfaceRoughness;
}

namespace varn::race {

// The championship finale as the application owns it from its loading screen to the return to the
// front end: the finale circuit's content, the finale content, the convoy run, the flag animation and
// the horizon, then the scene and the two vehicles' sounds, all on one 40 ms step clock that runs
// only while the finale runs (losing focus freezes it without catching up afterwards). Main thread
// only.
class ChampionshipFinale {
  public:
    // Moves the audio timeline to a step's due time (the application's AudioTimeline::advance).
    using AdvanceTimeline = std::function<void(std::uint64_t now_ns)>;

    // Loads everything but the scene and the sounds for the controller's completed championship, at
    // detail 4 with the upgraded models of the application's resources. Throws
    // std::logic_error "Championship finale requires a completed season" without one, and what the
    // scene selection, the loaders, the qualifying setup, the flags, the horizon and the run throw.
    ChampionshipFinale(AssetStore const& assets, frontend::ControllerView const& controller,
                       SourceRandom& random, simulation::SurfaceRoughness* roughness,
                       std::uint32_t graphics_detail, std::int16_t orbit_heading, RaceCameraView camera_view);
    ~ChampionshipFinale();
    ChampionshipFinale(ChampionshipFinale const&) = delete;
    ChampionshipFinale& operator=(ChampionshipFinale const&) = delete;

    // The second loading stage: scene::FinaleScene::create with the menu language. Throws what it throws.
    void create_scene(gpu::Renderer& renderer, std::uint32_t language,
                      std::filesystem::path const& font_directory = {});
    // The sounds of both vehicles, all four at once. Throws std::invalid_argument "Championship
    // finale sounds must all be present" for a null one; nothing changes then.
    void attach_sounds(std::unique_ptr<audio::EngineAudio> engine,
                       std::unique_ptr<audio::DrivingAudio> transporter,
                       std::unique_ptr<audio::DrivingAudio> pace_car,
                       std::unique_ptr<audio::RivalEngineAudio> rivals);
    // attach_sounds of the banks of the content's weather and the constructor's camera view, loaded
    // from `assets` into `service`, which must outlive the finale; throws what the banks throw.
    void load_sounds(audio::Service& service, AssetStore const& assets);

    // Starts (true) or stops the finale at application time `now_ns`, first catching up as advance
    // does. Throws std::logic_error "Championship finale sounds must be attached before it runs"
    // before the sounds are attached, and what the steps and sounds throw.
    void set_running(std::uint64_t now_ns, bool running, AdvanceTimeline const& timeline);
    // Once per application frame: runs the 40 ms steps that fell due while running.
    void advance(std::uint64_t now_ns, AdvanceTimeline const& timeline);
    // The blended step of the presented frame; updates the presentation fraction and position.
    FinaleRunSnapshot interpolate_presentation();
    // interpolate_presentation, the horizon presented at that fraction and the scene composed into
    // the finale's frame. Throws std::logic_error "Championship finale scene is not created"
    // before create_scene, and what the scene throws.
    gpu::Frame& compose(std::uint32_t width, std::uint32_t height);

    FinaleRun const& run() const noexcept;
    scene::FinaleScene* scene() const noexcept;
    gpu::Frame& frame() noexcept;
    scene::FlagAnimation const& flags() const noexcept;
    scene::Horizon const& horizon() const noexcept;
    scene::TrackSceneContent const& content() const noexcept;
    FinaleContent const& finale_content() const noexcept;
    // The player may leave (any press) while running and the credits allow it.
    bool can_exit() const noexcept;
    bool running() const noexcept;
    bool started() const noexcept;
    bool sounds_attached() const noexcept;
    bool mirror_horizontal() const noexcept;
    bool mirror_vertical() const noexcept;
    float presentation_fraction() const noexcept;
    std::array<float, 3> presentation_position() const noexcept;
    std::uint64_t step_accumulator_ns() const noexcept;
    // The application time the step clock was last brought up to.
    std::uint64_t last_advance_ns() const noexcept;
    RaceCameraView camera_view() const noexcept;
    std::uint32_t listened_actor() const noexcept;
    // Where the sounds of the last sound update were heard from: the finale camera.
    audio::Listener const& listener() const noexcept;
    WheelQueue const& wheel_queue(std::uint32_t actor) const;

    // The application's next presentation time for the finale, kept here for its frame pacing.
    std::uint64_t next_present_ns = 0;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

} // namespace varn::race
