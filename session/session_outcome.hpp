#pragma once

#include <string>

namespace varn {

struct TimeTrialSaveRoots;
class TimeTrialRecordBook;
namespace race {
struct RaceResults;
}

// What a race hands back to the application: its requests to leave or to save the season, the
// Time Trial record and the classification. The scene session implements it. Main thread only.
class SessionOutcome {
  public:
    // --- What the steps ask of the application; each is reported once ---
    // The result view is over: the player is to leave the race.
    virtual bool take_leave_request() noexcept = 0;
    // The race's or qualifying's result went into the championship: the season is to be saved.
    virtual bool take_championship_save_request() noexcept = 0;

    // --- Results ---
    // Saves a Time Trial's improved record and ghost; false (with the notice set and one
    // "Time Trial: " line on the error stream) when that failed. True at once in other modes.
    virtual bool save_time_trial(TimeTrialSaveRoots const& roots, TimeTrialRecordBook& book) = 0;
    // The message of the last failed Time Trial save; empty after a successful one.
    virtual std::string const& time_trial_save_failure() const noexcept = 0;
    // The race's classification; in Linkup only the human players. Throws what the progression
    // throws before it is classified, and the Linkup reduction's std::invalid_argument messages.
    virtual race::RaceResults race_results() const = 0;

  protected:
    SessionOutcome() = default;
    SessionOutcome(SessionOutcome const&) = default;
    SessionOutcome& operator=(SessionOutcome const&) = default;
    ~SessionOutcome() = default;
};

} // namespace varn
