#pragma once

#include "scene/draw/track_scene.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace varn {

namespace audio {
struct EngineAudioInput;
struct Listener;
} // namespace audio
namespace scene {
struct CarModelSet;
struct PlayerView;
class RaceCamera;
} // namespace scene

// What the players of a running race see and hear, as the traces and tests read it: cameras,
// views, the cars to be drawn and the listeners. Read-only. The scene session implements it. Main
// thread only.
class SessionViewProbe {
  public:
    // Player one's race camera (null only while the session is being built).
    virtual scene::RaceCamera const* player_camera() const noexcept = 0;
    // A player's camera for a viewport of `width` x `height` (0: the stored size). Throws
    // std::bad_optional_access for Camera0 without an actor camera, and the projection's messages
    // ("Scene projection needs detail 0..4 and a nonempty drawable" before any viewport).
    virtual scene::PlayerView player_view(std::uint32_t width, std::uint32_t height) const = 0;
    scene::PlayerView player_view() const { return player_view(0, 0); }
    // Only with a split-screen player, else std::logic_error "The race has no second local player".
    virtual scene::PlayerView second_player_view(std::uint32_t width, std::uint32_t height) const = 0;
    scene::PlayerView second_player_view() const { return second_player_view(0, 0); }

    // --- The cars to be drawn ---
    virtual scene::CarPresentation player_car_presentation(bool second_player) const = 0;
    // The other cars to be drawn, written from the front; returns their number.
    virtual std::size_t fleet_car_presentations(std::array<scene::RivalPresentation, 15>& out) const = 0;
    virtual std::optional<scene::CarPresentation> ghost_presentation() const = 0;
    virtual scene::CarModelSet const* ghost_models() const noexcept = 0;
    // The other cars the track scene is built with. Throws std::out_of_range for a car above 10 and
    // std::bad_optional_access for a model set that was never loaded.
    virtual std::vector<scene::TrackScene::ActorCar> scene_roles() const = 0;

    // --- What the players hear ---
    // Where a player hears from: his view's camera position and heading.
    virtual audio::Listener listener(bool second_player) const = 0;
    // The engine sound input of a player's controls.
    virtual audio::EngineAudioInput engine_readout(bool second_player) const = 0;
    // The per-actor driving audios whose skid voice plays.
    virtual int rival_skid_voices() const = 0;

  protected:
    SessionViewProbe() = default;
    SessionViewProbe(SessionViewProbe const&) = default;
    SessionViewProbe& operator=(SessionViewProbe const&) = default;
    ~SessionViewProbe() = default;
};

} // namespace varn
