#pragma once

#include "race/time_trial_ghost.hpp"
#include "race/track_record.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace varn {

// The records side of a Time Trial save: the ten records the front end holds, the lap offer and
// the records file. The application fills it from the front-end controller and the records store.
class TimeTrialRecordBook {
  public:
    virtual ~TimeTrialRecordBook() = default;

    // A copy of the ten records; throws std::bad_optional_access when the front end holds none.
    virtual TrackRecords records() const = 0;
    // Offers a completed lap to the copy; true when it replaced the track's record.
    virtual bool offer_lap(TrackRecords& records, std::uint32_t track, std::string_view driver,
                           std::uint32_t car, std::uint32_t lap_ms, bool ineligible) = 0;
    // Writes the records file atomically.
    virtual void write(std::filesystem::path const& file, TrackRecords const& records) = 0;
    // Hands the records back to the front end, with the track to highlight.
    virtual void publish(TrackRecords const& records, std::optional<std::uint32_t> improved_track) = 0;
};

// What a Time Trial produced.
struct TimeTrialOutcome {
    std::uint32_t track = 0;
    std::uint32_t car = 0;
    std::string_view driver;
    std::uint32_t best_lap_ms = 0; // 0: no lap was completed, and nothing is offered to the records
    bool ineligible = false;       // "DOUBLE GAME SPEED" was on
};

// The roots the save needs: where it writes and the two read-only roots it must stay out of.
struct TimeTrialSaveRoots {
    std::filesystem::path save_data;
    std::filesystem::path game_data;
    std::filesystem::path resource_data;
};

inline constexpr std::string_view time_trial_save_failed =
    "Time Trial could not be saved. Check free space and try again.";

// The ghost directory below the save-data root: "time-trial".
std::filesystem::path time_trial_directory(std::filesystem::path const& save_data_root);

// Whose Time Trial a ghost belongs to: the track, the player's stored car, the weather and name.
struct GhostOwner {
    std::uint32_t track = 0;
    std::uint32_t car = 0;
    std::uint32_t weather = 0;
    std::string driver;
};

// A track's ghost as its file holds it: `loaded` when the file was read (its record, with `adopt`
// also its best run); a missing file leaves the ghost empty, a broken one too with its reason in
// `failure`.
struct StoredGhost {
    race::TimeTrialGhost ghost;
    bool loaded = false;
    std::string failure;
};

// Reads the ghost file of `owner`'s track in `directory`, the one reader of ghost files. Throws
// std::runtime_error "Time Trial: invalid scene/track/car/weather/name" for an owner out of range.
StoredGhost read_time_trial_ghost(GhostOwner const& owner, std::filesystem::path const& directory,
                                  bool adopt);

// Saves a Time Trial: without a ghost (any other race mode) nothing happens and the result is true.
// Else a completed lap is offered to the records, an improved record is written to
// "time-trial/records.dat", the records go back to the front end with the improved track, and then
// the ghost file is written when the ghost changed. Success clears `notice` and `failure`. Any
// std::exception sets `notice` to `time_trial_save_failed` (the pause view's text) and `failure` to
// its message (what ends the run when this was the save at shutdown), writes "Time Trial: " and
// its message as one line to `errors` and gives false; what was written before stays written (a
// record stays written and shown when only the ghost failed).
bool save_time_trial(race::TimeTrialGhost* ghost, TimeTrialOutcome const& outcome,
                     TimeTrialSaveRoots const& roots, TimeTrialRecordBook& book, std::string& notice,
                     std::string& failure, std::ostream& errors);

} // namespace varn
