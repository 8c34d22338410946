#pragma once

#include "data/fixed_point.hpp"
#include "data/hpc_surface.hpp"
#include "simulation/body_pose.hpp"
#include "simulation/damage_model.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace varn::simulation {

// One car part torn off by an impact: it tumbles, lands and lies for 700 steps. 124 bytes.
struct DetachedPart {
    std::uint8_t part = 0; // damage part 0..4
    std::uint8_t type = 0; // 0..4
    std::uint8_t reserved[2]{};
    std::int32_t car = 0;
    std::int32_t damage_owner = 0;
    std::array<Q16Vector, 3> rows{}; // forward, up, lateral
    std::array<Q16Vector, 3> spin{}; // applied to the rows every step
    Q16Vector position{};
    Q16Vector velocity{}; // per step
    std::int32_t start_height = 0;
    std::int32_t countdown = 0; // steps left on the ground
    std::int32_t sector = -1;   // barrier sector where it landed
    std::uint16_t face_hint = 0;
    std::uint8_t alive = 0;
    std::uint8_t settled = 0;
};
static_assert(sizeof(DetachedPart) == 124);

// What a body hands the pool when one of its parts comes off.
struct DetachedPartSpawn {
    BodyPose pose{};
    Q16Vector velocity{};
    std::int32_t car = 0;
    std::uint8_t active = 1;
    std::uint8_t model_detail = 0;
    std::int32_t damage_owner = 0;
    std::uint16_t model_key = 0;
};

// The ten detached parts of a race. Main thread only.
class DetachedPartPool {
  public:
    static constexpr std::size_t capacity = 10;
    // The surface under (x, z) from a cached face key (attribute << 16 | face).
    using SurfaceQuery = std::function<std::optional<HpcSample>(std::int32_t, std::int32_t, std::uint32_t)>;
    // The barrier sector of a position, if any.
    using SectorQuery = std::function<std::optional<std::uint32_t>(Q16Vector const&)>;

    // With `light_particles` parts fall ten times slower.
    DetachedPartPool(SurfaceQuery surface, SectorQuery sector, bool light_particles);

    // Empties the pool.
    void reset() noexcept;
    // Tears `part` off the spawning body into the lowest free slot; nothing when the body is
    // inactive or too detailed, the part is above 4 or the pool is full.
    void spawn(std::uint8_t part, DetachedPartSpawn const& spawn);
    // Moves, lands and ages every alive part by one step. Throws the surface query's errors.
    void step();
    // Busy while any part is moving or has lain for fewer than 200 steps.
    DetachedPartPoolStatus status() const noexcept;
    std::span<DetachedPart const, capacity> parts() const noexcept { return parts_; }
    std::uint32_t count() const noexcept { return count_; }
    std::int32_t gravity() const noexcept { return gravity_; }
    // The parts blended `fraction` (clamped to 0..1) of the way from the last step. Throws
    // std::runtime_error "Detached-part presentation requires a finite fraction".
    std::array<DetachedPart, capacity> presentation(float fraction) const;

  private:
    enum class Landing { in_air, landed, release };
    Landing land(DetachedPart& part);
    void release(std::size_t slot) noexcept;

    std::array<DetachedPart, capacity> parts_{};
    std::array<DetachedPart, capacity> previous_{};
    std::array<std::uint8_t, capacity> free_{};
    std::uint32_t count_ = 0;
    SurfaceQuery surface_;
    SectorQuery sector_;
    std::int32_t gravity_ = 1966;
};

} // namespace varn::simulation
