#pragma once

#include "audio/race_camera_view.hpp"
#include "scene/draw/visibility.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace varn::scene {

// One car as the view update lists it for the fleet scene.
struct SceneRole {
    std::int32_t actor = -1;
    std::array<float, 3> position{};
    std::uint8_t viewport_mask = 0; // the OR of its placed roots' masks
    std::uint8_t active = 1;
    std::uint8_t second = 1;
    std::uint8_t last = 0;
};

// What the fleet scene keeps of one car.
struct FleetRecord {
    Visibility::SectorSet sectors;
    std::uint8_t sector_visible = 1;
    std::uint8_t level = 0; // car model level 0 (most detailed) .. 2
    std::uint8_t viewport_mask = 0;
    std::uint8_t full_detail = 0;
    std::array<std::uint8_t, 2> role_flags{};
    friend bool operator==(FleetRecord const&, FleetRecord const&) = default;
};

// Where the levels are judged from.
struct FleetObserver {
    std::array<float, 3> position{};
    std::uint32_t detail = 0;
    std::uint8_t own_car = 0;  // the player's own car is drawn in this view
    std::uint8_t observer = 0; // the fleet observer applied
};

// One local player's copy: the actors with that player's own slot showing the local record.
struct FleetView {
    std::array<FleetRecord, 16> actors{};
    Visibility::Result result;
};

// The weight of the fleet observer for a view that follows the car (16.16). Throws std::runtime_error
// "Ordinary fleet observer requires camera view1..5".
std::int32_t fleet_observer_weight(RaceCameraView view);

// The observer point of a close race view in 16.16: ahead of the car in the cockpit view, out
// towards the camera in views 4 and 5, the car itself in views 2 and 3. Throws what
// fleet_observer_weight throws and std::runtime_error "Fleet observer exceeds original fixed
// coordinates".
std::array<std::int32_t, 3> fleet_observer(RaceCameraView view, std::array<float, 3> const& camera,
                                           std::array<std::int32_t, 3> const& car,
                                           std::array<std::int32_t, 3> const& forward,
                                           std::optional<std::array<float, 3>> const& root);

// fleet_observer with the car in floats; Camera0 (or a view the enumeration does not name) gives the camera.
// Throws std::runtime_error "Fleet body observer exceeds original fixed coordinates" and what fleet_observer
// throws.
std::array<float, 3> fleet_body_observer(RaceCameraView view, std::array<float, 3> const& camera,
                                         std::array<float, 3> const& car,
                                         std::array<std::int32_t, 3> const& forward,
                                         std::optional<std::array<float, 3>> const& root);

// The track scene's judgement of the other cars: sectors, model levels with a ten-update hold, and
// the role flags that decide skid marks, wheel sounds and engine effects. Main thread only.
class FleetScene {
  public:
    // Refreshes every record from the roles of one view. Throws what assign_levels throws, before
    // any record changes, and what the placement throws.
    void update(Visibility::Source const& source, Visibility::Result const& result,
                FleetObserver const& observer, SceneRole const& local, bool observer_applied,
                std::span<SceneRole const> roles);
    // The levels by distance from the observer. Throws std::runtime_error "Fleet scene requires a
    // supported detail and at most sixteen actors", "Fleet scene requires finite camera and actor
    // positions" and "Fleet scene requires unique bounded rival identities" before changing anything.
    void assign_levels(FleetObserver const& observer, std::span<SceneRole const> roles, bool immediate);
    // Throws std::runtime_error "Fleet scene local identity exceeds sixteen actors" above 15.
    FleetView view_for(unsigned local_actor) const;
    // Every record is located afresh at its next placement; levels and holds stay.
    void clear_roles() noexcept { placed_ = {}; }
    // Throws std::out_of_range above 15.
    FleetRecord const& record(unsigned actor) const { return actors_.at(actor); }
    FleetRecord const& local() const noexcept { return local_; }
    Visibility::Result const& result() const noexcept { return result_; }

  private:
    void place(FleetRecord& record, std::size_t slot, Visibility::Source const& source,
               std::array<float, 3> const& position);

    FleetRecord local_;
    std::array<FleetRecord, 16> actors_{};
    std::array<std::uint8_t, 17> placed_{};
    std::array<std::uint8_t, 16> hold_{};
    Visibility::Result result_;
};

} // namespace varn::scene
