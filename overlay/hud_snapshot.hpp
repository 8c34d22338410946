#pragma once

#include "race/race_mode.hpp"
#include "race/start_lights.hpp"

#include <cstdint>
#include <string>

namespace varn::race {

// The lap information one HUD shows.
struct HudLapInfo {
    bool qualifying = false;
    std::uint32_t lap = 1;          // 0..99
    std::uint32_t lap_limit = 3;    // 1..99; 0 only in Time Trial
    std::uint32_t lap_time_ms = 0;  // the running lap clock
    std::uint32_t best_time_ms = 0; // 0: none
    RaceMode race_mode = RaceMode::single_race;
    std::uint32_t position = 0;   // 1..16; 0: none shown
    std::uint8_t split_shown = 0; // a checkpoint split is shown
    std::int16_t split_timer = 0; // the split's age, which drives its blinking
    std::string split_text;       // at most 15 of "0123456789:+-."

    friend bool operator==(HudLapInfo const&, HudLapInfo const&) = default;
};

// The checked and normalised values one HUD shows.
class HudSnapshot {
  public:
    // Throws std::runtime_error for a negative speed, gear above 7, rpm outside 2000..8500 or
    // start lights past done; nothing changes then. The shown rpm moves at most 500 per call.
    void update_gauges(std::int32_t speed, std::int32_t rpm, std::uint32_t gear, StartLights start_phase);
    // Throws std::runtime_error for a lap, lap limit or position out of range, or a split text
    // with other characters or longer than 15; nothing changes then.
    void set_lap_info(HudLapInfo info);

    std::int32_t rpm() const { return rpm_; }
    std::int32_t speed() const { return speed_; }
    std::uint32_t gear() const { return gear_; }
    StartLights start_phase() const { return start_phase_; }
    HudLapInfo const& lap_info() const { return lap_info_; }
    // km/h when `km`, else miles per hour; tiny speeds read 0.
    std::uint32_t display_speed(bool km) const;
    // The lit tachometer segments, 0..12.
    std::uint32_t rpm_segments() const;

  private:
    std::int32_t rpm_ = 2000;
    std::int32_t speed_ = 0;
    std::uint32_t gear_ = 0;
    StartLights start_phase_ = StartLights::dark;
    HudLapInfo lap_info_;
};

// "MM:SS.HH", capped at 59:59.99.
std::string format_hud_time(std::uint32_t ms);

} // namespace varn::race
