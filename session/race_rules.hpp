#pragma once

#include "audio/race_camera_view.hpp"
#include "race/extras_state.hpp"
#include "race/race_mode.hpp"
#include "race/session_state.hpp"
#include "simulation/body_mode.hpp"

#include <cstdint>

namespace varn {

// The standing-start grid slot of player one without a native start: the front with two players,
// the back of the grid otherwise.
inline constexpr std::uint32_t split_screen_grid_slot = 0;
inline constexpr std::uint32_t single_player_grid_slot = 15;

// What decides how a race is started.
struct StartQuery {
    race::RaceMode mode = race::RaceMode::single_race;
    bool qualifying = false; // the race setup asks for qualifying
    std::uint32_t players = 1;
    bool linkup = false;
    bool championship = false;
    std::uint32_t stored_car = 0;
};

// A rolling start: the setup asks for qualifying or the race is a Time Trial.
bool rolling_start(StartQuery const& query) noexcept;
// The race runs a qualifying session: asked for, and not a Time Trial.
bool race_has_qualifying(StartQuery const& query) noexcept;
// The lap limit: 0 in Time Trial, else the setup's laps.
std::uint32_t race_lap_limit(race::RaceMode mode, std::uint32_t laps) noexcept;
// The SGRID slot of player one's standing start without a native start.
std::uint32_t standing_grid_slot(std::uint32_t players) noexcept;
// The native start takes a plain Single Race: one player, no Linkup, no championship, cars 0..7,
// and no Extras code among 0..13, 16, 17, 19 and 21 on.
bool uses_native_start(StartQuery const& query, ExtrasState const& extras) noexcept;

// Both local players' steering is mirrored when exactly one of the upside-down view (code 9) and
// a running showdown championship holds.
bool steering_mirrored(ExtrasState const& extras, bool showdown_championship) noexcept;

// The CD track of the race music of track 0..9; above 9 throws std::runtime_error "Track scene
// content is not implemented".
std::uint32_t race_music_track(std::uint32_t track);

// Player one's race session states in which the race is over (one-player races).
bool session_state_over(race::SessionState state) noexcept;

// How the race's actors are organised.
enum class ActorLayout : std::uint8_t { single, split_screen, rival_fleet, linkup };

// The number of actors: Linkup the fleet's count, a rival fleet 16, split screen 2, else 1.
std::uint32_t layout_actor_count(ActorLayout layout, std::uint32_t linkup_actors) noexcept;
// The actor a fleet observer follows: the local actor with a fleet, else the actor itself.
std::uint32_t layout_observer_actor(ActorLayout layout, std::uint32_t actor,
                                    std::uint32_t local_actor) noexcept;

// What an effect gate knows of one actor.
struct EffectGateQuery {
    ActorLayout layout = ActorLayout::single;
    std::uint32_t actor = 0;
    std::uint32_t local_actor = 0;
    simulation::BodyMode body_mode = simulation::BodyMode::full; // fleet body mode
    bool active_human = false;                                   // Linkup
    std::uint32_t visibility = 0; // Linkup: the car's visibility mask in the fleet scene
    bool fallback = false;        // the role flag the gate falls back on
};

// Whether the actor gets a skid sound, skid marks or engine effects.
bool effect_gate(EffectGateQuery const& query) noexcept;

// The camera that the sounds of one player get: `others` for driving, impact and scrape sounds,
// `engine` for the engine (the far chase while the trackside camera shows, Camera0 to the others).
struct AudioCamera {
    RaceCameraView others = RaceCameraView::camera0;
    RaceCameraView engine = RaceCameraView::camera0;
};
AudioCamera audio_camera(bool trackside, RaceCameraView view) noexcept;

// One wheel-spin angle after a step: decreased by (rotation * 651) >> 16, wrapped to 16 bits.
std::int16_t advance_wheel_spin(std::int16_t angle, std::int32_t rotation) noexcept;

// Car names are centred on their panels except on a drawable exactly 320 pixels wide.
bool car_names_centred(std::uint32_t pixel_width) noexcept;

} // namespace varn
