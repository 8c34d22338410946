#pragma once

#include "data/hpc_surface.hpp"
#include "simulation/body_pose.hpp"
#include "simulation/body_state.hpp"
#include "simulation/car_controls.hpp"

#include <cstdint>
#include <memory>

namespace varn::scene {
class BarrierData;
}

namespace varn::simulation {

class DamageContext;
class SurfaceRoughness;

// One car body: its pose, motion, controls, damage and contact bookkeeping. Movable, not
// copyable; a moved-from body may only be destroyed. The surface, barrier data, damage context and
// roughness cursor are borrowed and must outlive the body. Main thread only.
class Motion {
  public:
    // The body's whole state; its stages are functions over it (motion_impl.hpp).
    struct Impl;

    // A body of car 0..9 at `pose`, in resolved weather 1..5. `light_particles` is carried through
    // resets. Throws std::runtime_error "Initial body pose requires original car 0..9", "Motion
    // requires resolved original weather 1..5" or the controls' errors; std::invalid_argument
    // "Motion requires a damage context and a roughness cursor" for a null pointer.
    Motion(HpcSurface const& surface, BodyPose const& pose, std::uint32_t car, bool manual_gearbox,
           std::int32_t weather, bool rolling_start, DamageContext* damage, SurfaceRoughness* roughness,
           scene::BarrierData const* barriers, bool light_particles);
    ~Motion();
    Motion(Motion&&) noexcept;
    Motion& operator=(Motion&&) noexcept;
    Motion(Motion const&) = delete;
    Motion& operator=(Motion const&) = delete;

    // Rebuilds the body at `pose`, keeping its damage owner, owner and local-player flags and model
    // detail and key; damage, driver and contact state start afresh. A rolling reset releases the
    // start hold, a standing one holds the car. On failure the body is unchanged.
    void reset(BodyPose const& pose, bool rolling);
    void reset_standing(BodyPose const& pose) { reset(pose, false); }
    void reset_rolling(BodyPose const& pose) { reset(pose, true); }

    BodyState const& body() const noexcept;
    // 0x10000 for a level car.
    std::int32_t upright() const noexcept;
    CarControls const& controls() const noexcept;

    // Moves the body to a start placement; motion, wheels and controls are untouched.
    void set_pose(BodyPose const& pose);
    // set_pose with the rolling-start velocity and wheel speeds.
    void set_pose_rolling(BodyPose const& pose);

    Impl& impl() noexcept { return *impl_; }
    Impl const& impl() const noexcept { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

// Recomputes the corners and presentation matrix of `pose` for car 0..9 after a move or turn.
// Throws std::runtime_error "Initial body pose requires original car 0..9" for another car.
void refresh_body_pose(BodyPose& pose, std::uint32_t car);

} // namespace varn::simulation
