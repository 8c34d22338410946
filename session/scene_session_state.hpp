#pragma once

// The members of one running race, in the order they are built; they are destroyed in the reverse
// order. Internal to the scene session: only its own sources include it.

#include "audio/service.hpp"
#include "data/asset_store.hpp"
#include "data/source_random.hpp"
#include "session/scene_session.hpp"
#include "session/state_cars.hpp"
#include "session/state_effects.hpp"
#include "session/state_linkup.hpp"
#include "session/state_rules.hpp"
#include "session/state_sounds.hpp"
#include "session/state_stepping.hpp"
#include "session/state_track.hpp"
#include "session/state_views.hpp"
#include "simulation/damage_context.hpp"
#include "simulation/simulation_schedule.hpp"
#include "simulation/surface_roughness.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace varn {

// The route byte that holds a car's cadence.
inline constexpr std::size_t route_cadence_byte = 19;
// The extras code of the light particles.
inline constexpr std::uint32_t code_light_particles = 5;
inline constexpr std::uint64_t step_ns = simulation::step_ns;

// An optional member as a pointer: null while it is not built.
template <typename T> T const* built(std::optional<T> const& member) noexcept
{
    return member ? &*member : nullptr;
}

// The session's state, one group per owner (each in its own header); a step takes the groups it
// works on. The groups are built in the order they are listed and destroyed in the reverse order,
// so a group may hold references into the groups above it. Members that need their neighbours to be
// built are optional (engaged once, in order) or owned pointers; everything else starts with its
// default.
struct SceneSession::Impl {
    Impl(SourceRandom& random, simulation::SurfaceRoughness& roughness, audio::Service& audio,
         std::optional<scene::WeatherPersistentState>& weather_state,
         std::optional<scene::SkidMarkPersistentState>& skid_state,
         simulation::DamagePersistentState& damage_state)
        : random(random), roughness(roughness), audio(audio), weather_state(weather_state),
          skid_state(skid_state), damage_state(damage_state)
    {
    }
    Impl(Impl const&) = delete;
    Impl& operator=(Impl const&) = delete;
    ~Impl();

    // Borrowed from the application for the race's lifetime; the last three are handed back.
    SourceRandom& random;
    simulation::SurfaceRoughness& roughness;
    audio::Service& audio;
    std::optional<scene::WeatherPersistentState>& weather_state;
    std::optional<scene::SkidMarkPersistentState>& skid_state;
    simulation::DamagePersistentState& damage_state;

    SessionRules rules;       // set-up, rules and results
    SessionTrack track;       // the track and what is loaded from it
    SessionEffects effects;   // trackside and car effects, skid marks, weather
    SessionCars cars;         // bodies, props, damage, contacts, the rival fleet
    SessionLinkup linkup;     // the Linkup side
    SessionViews views;       // cameras, track scene and overlays, snapshots, frames
    SessionStepping stepping; // the step loop and player one's input
    SessionSounds sounds;     // the race sounds, built with the presentation
};

// A local player's input queue (0: player one, 1: the second local player); null for a player the
// race does not have.
inline InputEventQueue* player_input_queue(SceneSession::Impl& s, std::uint32_t player) noexcept
{
    if (player == 0) {
        return &s.stepping.input_queue;
    }
    SplitScreenPlayer* const second = player == 1 ? s.cars.second_player.get() : nullptr;
    return second != nullptr ? &second->input_queue : nullptr;
}

// The Linkup traffic's view of a Linkup race's session, once its fleet and progression are built.
inline LinkupRaceView linkup_view(SceneSession::Impl& s)
{
    return {*s.linkup.fleet,      *s.cars.body,        *s.cars.session,
            *s.rules.progression, s.rules.local_actor, s.rules.options.lap_limit,
            s.linkup.ground.get()};
}

} // namespace varn
