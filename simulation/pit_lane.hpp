#pragma once

#include "data/fixed_point.hpp"
#include "track/track_records.hpp"

#include <cstdint>
#include <optional>

namespace varn::simulation {

// Follows one local player's car through the pit lane: the entry line, the lines across the lane
// passed one after the other, barriers off near the end, the exit. Borrows the route, which must
// outlive it. Main thread only.
class PitLane {
  public:
    struct Crossing {
        bool crossed = false; // the entry line was crossed within the entry radius
        bool entered = false; // a human car entered the lane
        bool exited = false;  // the car left the lane
    };

    // Throws std::runtime_error "Pit lane requires a source byte-addressable route and valid track"
    // for a route of fewer than 4 or more than 257 records, or a track outside 0..9.
    PitLane(scene::PitRoute const& route, int track);

    // 1 or 2: the side of record `record`'s line A-D on which the position lies (2 exactly at A).
    // Throws std::out_of_range "Pit lane record is outside the route" for a record beyond the route.
    std::uint8_t side_of(std::size_t record, Q16Vector const& position) const;
    // One step of the car at `position`.
    Crossing advance(Q16Vector const& position, bool human);
    void reset() noexcept;

    bool active() const noexcept { return active_ != 0; }
    std::uint8_t point() const noexcept { return cursor_; }
    bool barriers() const noexcept { return barriers_ != 0; }
    std::uint8_t side() const noexcept { return side_; }
    std::int64_t entry_radius_squared() const noexcept { return entry_radius_squared_; }
    // Active within seven records of the end.
    bool near_exit() const noexcept;
    // While active, the point the computer driver steers to: point B of the next record.
    std::optional<Q16Vector> guidance() const;

  private:
    scene::PitRoute const* route_;
    int track_;
    std::int64_t entry_radius_squared_ = 0;
    std::uint8_t side_ = 0;
    std::uint8_t cursor_ = 0;
    std::uint8_t active_ = 0;
    std::uint8_t barriers_ = 1;
};

} // namespace varn::simulation
