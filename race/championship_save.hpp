#pragma once

#include "race/championship_state.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace varn::race {

// One loaded save slot: a state, or the reason it could not be loaded (empty for a missing file).
struct ChampionshipSlot {
    std::optional<ChampionshipState> state;
    std::string error;
};

// root / "championship" / ("normal" or "showdown") / "slot-<slot + 1>.dat"; throws std::runtime_error
// "Championship save slot must be0..4" for a slot above 4.
std::filesystem::path championship_slot_path(std::filesystem::path const& root, bool showdown,
                                             std::uint32_t slot);

// Validates the state and writes it atomically; throws the validation, layout and writer errors,
// leaving any previous file in place.
void write_championship_save(std::filesystem::path const& path, ChampionshipState const& state);

// Empty when nothing exists at the path; otherwise the validated state. Throws, after the path and
// ": ", the container's "Championship save: ..." errors, "Championship save: invalid flags",
// "Championship save: invalid reserved fields" and the state's validation errors.
std::optional<ChampionshipState> read_championship_save(std::filesystem::path const& path);

// Writes the state into slot `slot` of its own variant; throws as championship_slot_path and
// write_championship_save.
void save_championship(std::filesystem::path const& root, std::uint32_t slot, ChampionshipState const& state);

// The five slots of one variant; a slot that fails keeps its error text and never stops the others.
std::array<ChampionshipSlot, 5> load_championship_slots(std::filesystem::path const& root, bool showdown);

} // namespace varn::race
