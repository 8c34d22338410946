#pragma once

#include "data/fixed_point.hpp"
#include "data/hpc_surface.hpp"
#include "track/track_records.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace varn::scene {

// v scaled to (slightly short of) unit length; components beyond ±100.0 are first divided by 512.
// The zero vector stays zero.
Q16Vector normalize_q16(std::int32_t x, std::int32_t y, std::int32_t z) noexcept;

// The trackside camera of one local player: it shows his car from the nearest camera post of the
// track, chosen every 31st step, and in the result state from 15 units in front of the car on the
// line towards that post. Main thread only.
class FinishCamera {
  public:
    // Copies the camera actor records; only their translation row is read. Throws std::runtime_error
    // "Finish camera requires the original nonempty camera actor list" for none or more than 65535.
    explicit FinishCamera(std::vector<FinishCameraTransform> actors);

    // One step: counts down and chooses the nearest post when the count runs out; while `finished`,
    // a change of post holds for 60 updates before the countdown resumes.
    void update(Q16Vector const& target, bool finished) noexcept;
    void clear_countdown() noexcept { countdown_ = 0; }
    // Back to the first post with the countdown run out; the finish hold is kept.
    void reset() noexcept;

    std::uint32_t selected() const noexcept { return selected_; }
    std::uint32_t countdown() const noexcept { return countdown_; }
    // Throws std::out_of_range past the end.
    Q16Vector actor_position(std::uint32_t n) const;
    Q16Vector selected_position() const { return actor_position(selected_); }

    // The camera's eye: the post, or with `close` the point 15 units from the target towards it and
    // at least 3.0 above the ground. Close throws std::runtime_error "Race-result close camera
    // requires the original HPC surface" without a surface and "Race-result close camera has no
    // original HPC ground coverage" where it has no ground.
    Q16Vector close_position(Q16Vector const& target, HpcSurface const* surface, bool close) const;

    // The view matrix (world to camera) looking from the post towards the target, and the camera
    // matrix when `camera` is not null. Throws what close_position throws, std::runtime_error
    // "Finish camera target cannot define the original look-at basis" for a target at or straight
    // above or below the post and "Finish camera has no affine inverse"; the outputs are then
    // unspecified.
    void view(std::array<float, 16>& out, Q16Vector const& target, HpcSurface const* surface, bool close,
              std::array<float, 16>* camera) const;

  private:
    std::vector<FinishCameraTransform> actors_;
    std::uint32_t selected_ = 0;
    std::uint32_t countdown_ = 0;
    std::uint32_t settle_ = 0;
    std::uint32_t last_selected_ = 0;

    void count_down(Q16Vector const& target) noexcept;
};

} // namespace varn::scene
