#pragma once

#include <cstdint>

namespace varn::simulation {

// The process-wide stream of small height offsets that makes rough ground shake the cars: a cursor
// walking a fixed table of fifteen 16.16 values. It is never reset between races. Main thread only.
class SurfaceRoughness {
  public:
    static constexpr std::uint16_t table_size = 15;

    // The offset under the cursor (16.16); the cursor then advances, from 14 back to 0.
    std::int32_t next() noexcept;

    // The current cursor, 0..14.
    std::uint16_t cursor() const noexcept { return cursor_; }

  private:
    std::uint16_t cursor_ = 0;
};

} // namespace varn::simulation
