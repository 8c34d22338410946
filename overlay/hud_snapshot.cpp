/*
 * Checks and normalises what a HUD draws, then converts it for display. The gauge setter and the
 * lap setter work independently, and both test their whole input before writing a field, so a
 * throw leaves the former values intact. The readers compute from the stored values alone.
 */
#include "overlay/hud_snapshot.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace varn::race {

void HudSnapshot::update_gauges(std::int32_t speed, std::int32_t rpm, std::uint32_t gear,
                                StartLights start_phase)
{
    if (speed < 0 || gear > 7 || rpm < 2000 || rpm > 8500 || start_phase > StartLights::done) {
        throw std::runtime_error(
            "HUD requires original nonnegative speed, RPM2000..8500, gear0..7 and start phase0..4");
    }
    gear_ = gear;
    start_phase_ = start_phase;
    speed_ = std::min(speed, 260);
    // The shown rpm trails the real one: from 2000, a call with 8500 stores 2500, so the needle's
    // pace depends on how often this runs.
    rpm_ += std::clamp(rpm - rpm_, -500, 500);
}

void HudSnapshot::set_lap_info(HudLapInfo info)
{
    if (info.lap > 99 || info.lap_limit > 99 ||
        (info.lap_limit == 0 && info.race_mode != RaceMode::time_trial) || info.position > 16) {
        throw std::runtime_error("HUD requires lap0..99 and lap limit1..99");
    }
    constexpr std::string_view glyphs = "0123456789:+-.";
    if (info.split_text.size() > 15 || info.split_text.find_first_not_of(glyphs) != std::string::npos) {
        throw std::runtime_error("HUD split text requires the bounded original time glyphs");
    }
    if (info.race_mode != RaceMode::time_trial) {
        if (info.qualifying) {
            info.lap_limit = 3;
        }
        // Needs the qualifying limit set first: lap 5 of 10 in qualifying becomes 3 of 3.
        info.lap = std::min(info.lap, info.lap_limit);
    }
    lap_info_ = std::move(info);
}

std::uint32_t HudSnapshot::display_speed(bool km) const
{
    auto const speed = static_cast<std::uint32_t>(speed_);
    // 100 km/h gives 10000 / 161 = 62.
    std::uint32_t const shown = km ? speed : speed * 100 / 161;
    return shown < (km ? 3u : 2u) ? 0 : shown;
}

std::uint32_t HudSnapshot::rpm_segments() const
{
    if (rpm_ < 2800) {
        return 0;
    }
    // 2800 lights one segment, 3300 two, and 8300 or more all twelve.
    return std::min<std::uint32_t>(static_cast<std::uint32_t>(rpm_ - 2800) / 500 + 1, 12);
}

std::string format_hud_time(std::uint32_t ms)
{
    std::uint32_t const t = std::min<std::uint32_t>(ms, 3599999);
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u.%02u", t / 60000, (t / 1000) % 60, (t % 1000) / 10);
    return text;
}

} // namespace varn::race
