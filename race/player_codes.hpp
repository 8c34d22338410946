#pragma once

#include "race/race_mode.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace varn {

// One player-name code: typing its text as a player name toggles it.
struct PlayerCode {
    std::uint64_t id = 0; // 0..21, its position in the table
    std::string_view text;
    std::uint64_t always_selectable = 0; // a bool; a menu row without it is enabled only while active
};

inline constexpr std::uint32_t player_code_count = 22;

// The 22 codes in id order.
std::span<PlayerCode const> player_codes() noexcept;

// The code's text; empty for an id above 21.
std::string_view player_code_text(std::uint32_t id) noexcept;

// The id whose text equals `text` exactly (case-sensitive).
std::optional<std::uint32_t> find_player_code(std::string_view text) noexcept;

// The code's always-selectable flag; false above 21.
bool player_code_always_selectable(std::uint32_t id) noexcept;

// The code ids of an Extras sub-menu 0..3 in menu order; empty above 3.
std::span<std::int32_t const> extras_menu_codes(std::uint32_t group) noexcept;

// Whether the code takes effect in a race mode; false for unknown ids and for id 12.
bool player_code_allowed(std::uint32_t id, race::RaceMode race_mode) noexcept;

} // namespace varn
