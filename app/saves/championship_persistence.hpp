#pragma once

#include "race/championship_records.hpp"
#include "race/championship_state.hpp"

#include <array>
#include <exception>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

namespace varn {

namespace frontend {
class SaveExchange;
}

// Where the championship and Extras files live, and the read-only roots they must stay out of.
struct ChampionshipFiles {
    std::filesystem::path save_data_root;
    std::filesystem::path game_data_root;
    std::filesystem::path bundled_data_root;
    std::filesystem::path extras_file;
};

inline constexpr char const* championship_records_load_failed =
    "Championship high scores could not be loaded.";
inline constexpr char const* championship_progress_save_failed =
    "Championship progress could not be saved. Check free space and try again.";
inline constexpr char const* championship_records_save_failed =
    "Championship high scores could not be saved. Check storage and try again.";
inline constexpr char const* championship_slot_save_failed =
    "Championship could not be saved. Check free space and try again.";

// The championship's files: the records table with its once-per-championship records step, the
// progress of a running championship (with the Extras it earns) and the save slots. Every failure
// goes to the controller as its fixed sentence and to `errors` as one line: "Championship: " and
// the reason, or for the records table the reader's message (which starts with the file) or
// "Championship records: " and the reason. The table is read again at every visit to its screen,
// so a records failure is written once until another one (or a good read) comes; nothing throws.
// A damaged save slot is written the same way, as the reader's message starting with its file,
// once until its file reads well or fails otherwise.
// Main thread only.
class ChampionshipPersistence {
  public:
    ChampionshipPersistence(ChampionshipFiles files, std::ostream& errors);

    // Reads the records table (the defaults when there is none) into the controller.
    void load_records(frontend::SaveExchange& controller);
    // Reads the five slots of both variants into the controller.
    void load_slots(frontend::SaveExchange& controller);
    // Saves earned Extras and hands the controller a copy of the running championship; true when
    // nothing was to be saved or all was saved.
    bool save_progress(race::ChampionshipState const* running, frontend::SaveExchange& controller);
    // The last failed progress save's own message (the file and the system's reason); empty once a
    // save succeeds.
    std::string const& progress_failure() const noexcept { return progress_failure_; }
    // Once per championship, after it ended: enters the player's row into the records table and
    // writes it. A failed write keeps the table pending, so the next call writes the same table.
    bool save_records(race::ChampionshipState const* running, frontend::SaveExchange& controller);
    // Writes the running championship into the controller's chosen slot of its variant and reloads
    // that variant's slots; reports through complete_championship_save.
    void save_to_slot(race::ChampionshipState const& running, frontend::SaveExchange& controller);
    // Another championship is taken from the controller: its result may enter the table again.
    void begin_championship();

    bool records_saved() const noexcept { return records_saved_; }

  private:
    void report_records_failure(std::exception const& error);
    // Reads one variant's five slots into the controller, each new failure written as its line.
    void load_variant(frontend::SaveExchange& controller, bool showdown);

    ChampionshipFiles files_;
    std::ostream& errors_;
    race::ChampionshipRecords defaults_;
    std::optional<race::ChampionshipRecords> pending_;
    bool records_saved_ = false;
    std::string progress_failure_;
    std::string reported_records_failure_; // the records line last written; empty after a good read
    std::array<std::array<std::string, 5>, 2> reported_slot_failures_; // by variant and slot, the same way
};

} // namespace varn
