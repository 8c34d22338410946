#pragma once

#include "track/scene_selection.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varn {
class AssetStore;
}

namespace varn::simulation {

// One of the sixteen drivers of a race; its index is the race actor.
struct QualifyingDriver {
    std::array<std::uint8_t, 40> record{}; // the computer-driver record, verbatim
    std::string name;                      // the record's name, or the player's on the player's row
    std::uint32_t car = 0;                 // 0..9
    std::uint32_t ability = 1;             // 1..10

    bool operator==(QualifyingDriver const&) const = default;
};

// Who the sixteen actors of one race are, and what their computer drivers need.
struct QualifyingSetup {
    std::array<QualifyingDriver, 16> drivers{};
    std::array<std::string, 10> car_names{};
    std::array<std::vector<std::int16_t>, 3> distributions{}; // shared by all computer drivers
    std::array<std::int32_t, 11> spread{};                    // Q16 by ability 0..10
    std::array<std::int32_t, 11> variation{};                 // Q16 by ability 0..10
    std::int32_t lower_bound = 0;                             // lap-time bounds, hundredths of a second
    std::int32_t upper_bound = 0;
    std::uint32_t ai_weather_value = 0;
    std::uint32_t ai_tuning_value = 0;
    std::uint32_t player_actor = 0; // car * 2 for cars 0..7, 8 for cars 8 and 9
    bool showdown = false;
    bool showdown_or_code_19 = false;

    bool operator==(QualifyingSetup const&) const = default;
};

// Fills `out` from "data/config.bfp" (driver tables, member 0; lap-time bounds, member 1) for the
// race `selection`; `championship_race` is 0..23 inside a championship. Throws std::runtime_error
// for a bad request or damaged tables; archive and scene-selection errors pass through.
QualifyingSetup& build_qualifying_setup(QualifyingSetup& out, AssetStore const& store,
                                        scene::ResolvedSceneSelection const& selection,
                                        std::uint32_t difficulty, std::string_view player_name, bool code_4,
                                        bool code_19, std::optional<std::uint32_t> championship_race,
                                        bool showdown);

// The little-endian u32 at `offset`; throws "Qualifying: truncated CONFIG field" past the end.
std::uint32_t read_config_u32(std::span<std::uint8_t const> bytes, std::size_t offset);
// The text before the first NUL; throws "Qualifying: unterminated CONFIG name" without one.
std::string read_config_name(std::span<std::uint8_t const> field);

} // namespace varn::simulation
