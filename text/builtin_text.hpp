#pragma once

#include "race/track_record.hpp"

#include <array>
#include <cstdint>
#include <string>

namespace varn::frontend {

// The menu languages: 0 English, 1 French, 2 German, 3 Italian, 4 Spanish.
inline constexpr std::uint32_t language_count = 5;
// The built-in menu texts have ids 0..158.
inline constexpr std::uint32_t builtin_text_count = 159;

// The bytes of built-in text `id` in `language`. Throws std::out_of_range for an id above 158
// (checked first), then std::runtime_error "Frontend language must be original ID 0..4".
std::string builtin_text(std::uint32_t id, std::uint32_t language);

// One track as the menus show it.
struct TrackInfo {
    std::string name;
    std::string location;
    std::uint32_t length_m = 0;
    std::uint32_t default_weather = 1; // the track's own weather 1..5
    std::string record_text;           // the default lap record as shown
    std::string record_holder;
    std::uint32_t record_car = 0;

    bool operator==(TrackInfo const&) const = default;
};

// One car as the car selection shows it.
struct CarInfo {
    std::string name;
    std::uint32_t drive = 0; // 0 front, 1 rear, 2 four-wheel drive
    std::uint32_t valves = 0;
    std::uint32_t rpm = 0; // 0 where no figure is given
    std::string bhp_text;

    bool operator==(CarInfo const&) const = default;
};

// The ten tracks, indexed by track.
std::array<TrackInfo, 10> const& track_table();

// The ten cars, indexed by car.
std::array<CarInfo, 10> const& car_table();

// The built-in Time Trial records, indexed by track: 599990 ms, the track's record holder and car,
// no result code.
TrackRecords const& default_record_table();

// The menu panel roll: [frame 0..13][main panel, title strip, help strip][corner][x, y] in the
// 640x480 frame; frame 0 is the resting position.
using MenuRollKeyframes = std::array<std::array<std::array<std::array<float, 2>, 4>, 3>, 14>;
MenuRollKeyframes const& menu_roll_keyframes();

} // namespace varn::frontend
