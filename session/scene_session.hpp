#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace varn {

class AssetStore;
class NetworkRuntime;
struct SourceRandom;
class SplitScreenPlayer;
struct SessionRequest;

namespace audio {
class Service;
}
namespace frontend {
class Controller;
}
namespace race {
struct ChampionshipState;
class RaceProgression;
class Session;
class TimeTrialGhost;
} // namespace race
namespace scene {
struct CarModelSet;
struct SkidMarkPersistentState;
struct WeatherPersistentState;
} // namespace scene
namespace simulation {
struct ColdGridInitResult;
class LinkupFleet;
class Motion;
struct QualifyingStartInitResult;
struct DamagePersistentState;
struct QualifyingSetup;
struct RaceGrid;
class RivalFleet;
class SurfaceRoughness;
} // namespace simulation

// The second local player is built by its own code; the session owns it through this pointer.
using SplitScreenPlayerPtr = std::unique_ptr<SplitScreenPlayer>;

// One race, from its build behind the loading screen to the return to the front end: the track
// content, player one's car and race session, the rivals or the Linkup fleet, the race
// progression, props, damage, effects, cameras, the Time Trial ghost, the second local player and,
// installed by the application, the track scene, overlays and sounds. It borrows the state that
// outlives a race and hands it back when destroyed. Main thread only.
class SceneSession {
  public:
    struct Impl;

    // Builds the race of the controller's setup. `championship` only in a championship race,
    // `network` only in a Linkup race, else null. Every member's failure passes (the members built
    // so far are destroyed and the borrowed state keeps its values), as do std::runtime_error
    // "Linkup loading lost its shared race" and std::out_of_range for a local actor above 15. A
    // Time Trial ghost that cannot be loaded is no failure: the race goes on without it.
    SceneSession(AssetStore const& assets, frontend::Controller const& controller, SourceRandom& random,
                 simulation::SurfaceRoughness& roughness, audio::Service& audio,
                 std::optional<scene::WeatherPersistentState>& weather_state,
                 std::optional<scene::SkidMarkPersistentState>& skid_state,
                 simulation::DamagePersistentState& damage_state, unsigned graphics_detail,
                 std::filesystem::path const& ghost_directory, race::ChampionshipState* championship,
                 NetworkRuntime* network);
    // The same from what the race is built of (session_request of the controller).
    SceneSession(AssetStore const& assets, SessionRequest const& request, SourceRandom& random,
                 simulation::SurfaceRoughness& roughness, audio::Service& audio,
                 std::optional<scene::WeatherPersistentState>& weather_state,
                 std::optional<scene::SkidMarkPersistentState>& skid_state,
                 simulation::DamagePersistentState& damage_state, unsigned graphics_detail,
                 std::filesystem::path const& ghost_directory, race::ChampionshipState* championship,
                 NetworkRuntime* network);
    // Hands the damage, skid-mark and (player one's) weather state back, then releases the race.
    ~SceneSession();
    SceneSession(SceneSession const&) = delete;
    SceneSession& operator=(SceneSession const&) = delete;

    Impl& impl() noexcept { return *impl_; }
    Impl const& impl() const noexcept { return *impl_; }

    std::uint32_t race_mode() const noexcept;
    std::uint32_t local_actor() const noexcept;
    simulation::Motion& player_body();
    simulation::Motion const& player_body() const;
    race::Session& player_session();
    race::Session const& player_session() const;
    simulation::QualifyingSetup const& drivers() const noexcept;
    simulation::RivalFleet const* rival_fleet() const noexcept;
    simulation::LinkupFleet const* linkup_fleet() const noexcept;
    race::RaceProgression const* progression() const noexcept;
    race::TimeTrialGhost const* ghost() const noexcept;
    scene::CarModelSet const* ghost_models() const noexcept;
    std::string const& ghost_notice() const noexcept;
    SplitScreenPlayer* second_player() const noexcept;
    bool active() const noexcept;
    bool running() const noexcept;

    // The computer driver of player one's car from his driver row. Throws std::out_of_range when
    // the local actor is above 15, and what the driver's construction throws.
    void install_player_ai();
    // The progression of a two-player race: two actors, player one first.
    void reset_race_progression();
    // The car model set of a render identity, loaded once per race. Throws std::out_of_range above
    // 10 and the loader's errors.
    scene::CarModelSet const& car_model_set(AssetStore const& assets, std::uint32_t render_id);

    // Fifteen computer-driven rivals from a native cold start (`cold`), a given grid or a grid made
    // here; replaces the fleet and the progression. Their constructors' errors pass, leaving the
    // session without a fleet or progression.
    void initialize_rivals(simulation::ColdGridInitResult const* cold, simulation::RaceGrid const* grid);
    // The fleet and progression of a native qualifying start.
    void initialize_qualifying_rivals(simulation::QualifyingStartInitResult const& start);

  private:
    void make_race_camera(std::uint16_t heading);
    // Player one at SGRID slot `rank`, standing, and the race camera behind him.
    void place_on_grid_slot(std::uint32_t rank);
    void build_linkup(NetworkRuntime& network);

    std::unique_ptr<Impl> impl_;
};

} // namespace varn
