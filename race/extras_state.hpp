#pragma once

#include "race/race_mode.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace varn {

// What a code operation did.
struct ExtrasChange {
    bool recognised = false; // the id or text names a code
    bool applied = false;    // the operation took effect
    bool enabled = false;    // the resulting flag
    bool changed = false;    // the state differs from before

    bool operator==(ExtrasChange const&) const = default;
};

// The earned unlocks and the player-name code switches.
struct ExtrasState {
    bool bonus_cars = false; // code 15
    bool all_tracks = false; // code 18
    bool bonus_track = false;
    bool earned_special_championship = false;
    bool earned_car_8 = false;
    bool earned_car_9 = false;
    std::uint32_t earned_track_threshold = 1; // 1..9: tracks 0..threshold are open
    bool lock_code = false;                   // code 14
    bool garage_code = false;                 // code 20
    // The flag of every other code, by id; the entries of 14, 15, 18 and 20 stay off.
    std::array<bool, 22> code_flags{};

    bool operator==(ExtrasState const&) const = default;

    // The code's stored flag; false above 21.
    bool code_flag(std::uint32_t id) const noexcept;
    // As code_flag, but code 18 is active only with bonus_track on as well.
    bool code_active(std::uint32_t id) const noexcept;
    bool car_available(std::uint32_t car) const noexcept;
    bool track_available(std::uint32_t track) const noexcept;
    bool special_championship_available() const noexcept;
    // 8, or 9 once track 9 is open.
    std::uint32_t highest_track() const noexcept;

    // Flips a code that is allowed in the race mode, with its side effects.
    ExtrasChange toggle_code(std::uint32_t id, race::RaceMode race_mode) noexcept;
    // toggle_code of the code whose text equals `text` exactly; all false for unknown text.
    ExtrasChange enter_code(std::string_view text, race::RaceMode race_mode) noexcept;
    // Sets a code listed on an Extras sub-menu; all false for any other id.
    ExtrasChange set_menu_code(std::uint32_t id, bool on) noexcept;
};

// A copy with the flag of every code cleared that the race mode does not allow; the earned
// unlocks and the threshold stay.
ExtrasState extras_for_race_mode(ExtrasState const& state, race::RaceMode race_mode) noexcept;

} // namespace varn
