#pragma once

#include "race/extras_state.hpp"
#include "race/race_mode.hpp"
#include "simulation/qualifying_classification.hpp"

#include <cstdint>
#include <optional>

namespace varn {

// What decides whether a race can be restarted in place.
struct RestartQuery {
    race::RaceMode mode = race::RaceMode::single_race;
    bool championship = false;
    bool linkup = false;
    std::uint32_t player_car = 0;
    std::optional<std::uint32_t> second_player_car; // split screen
    bool native_record = false;
    bool qualifying_one_player = false;
};

// A Single Race without championship, Linkup or Extras codes, with cars 0..7, that has the native
// race record, a split-screen player or qualifying with one player.
bool can_restart(RestartQuery const& query, ExtrasState const& extras) noexcept;

enum class RestartKind : std::uint8_t { split_screen, qualifying, warm_grid };

// The start a restart rebuilds: split screen first, then the qualifying lap, else the warm grid,
// which needs the native race record: without it throws std::logic_error "A warm restart needs the
// native race record".
RestartKind restart_kind(bool split_screen, bool qualifying_one_player, bool native_record);

// The SGRID slot of a race start without a grid: the local row of the qualifying classification.
// Without a classification throws std::logic_error "A race start without a grid needs a qualifying
// classification"; a local row above 15 throws std::out_of_range "Qualifying classification local
// row is outside0..15".
std::uint32_t
classified_start_slot(std::optional<simulation::QualifyingClassification> const& classification);

// The known and active flags of a session: the first change always acts, a repeat does nothing.
struct SessionActivity {
    bool known = false;
    bool active = false;

    // Records the new state; true when it changed (or was not known yet).
    bool change(bool now_active) noexcept;
};

} // namespace varn
