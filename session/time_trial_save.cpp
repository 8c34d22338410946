#include "session/time_trial_save.hpp"

#include "data/writable_path.hpp"

#include <exception>

namespace varn {

std::filesystem::path time_trial_directory(std::filesystem::path const& save_data_root)
{
    return save_data_root / "time-trial";
}

StoredGhost read_time_trial_ghost(GhostOwner const& owner, std::filesystem::path const& directory, bool adopt)
{
    StoredGhost stored{race::TimeTrialGhost(owner.track, owner.car, owner.weather, owner.driver), false, {}};
    try {
        stored.loaded = stored.ghost.load(directory, adopt);
    } catch (std::exception const& error) {
        stored.failure = error.what(); // a failing load leaves the ghost as it was made
    }
    return stored;
}

bool save_time_trial(race::TimeTrialGhost* ghost, TimeTrialOutcome const& outcome,
                     TimeTrialSaveRoots const& roots, TimeTrialRecordBook& book, std::string& notice,
                     std::string& failure, std::ostream& errors)
{
    if (ghost == nullptr) {
        return true;
    }
    try {
        std::filesystem::path const directory = time_trial_directory(roots.save_data);
        check_writable_path(directory, roots.game_data, roots.resource_data);
        // The small records file goes first: a ghost that no longer fits must not cost the record,
        // and a kill between the two leaves the new record beside the older ghost.
        TrackRecords records = book.records();
        // A session without a completed lap has no best lap: a 0 ms lap is never a record.
        bool const improved =
            outcome.best_lap_ms != 0 && book.offer_lap(records, outcome.track, outcome.driver, outcome.car,
                                                       outcome.best_lap_ms, outcome.ineligible);
        std::optional<std::uint32_t> improved_track;
        if (improved) {
            std::filesystem::path const file = directory / "records.dat";
            check_writable_path(file, roots.game_data, roots.resource_data);
            book.write(file, records);
            improved_track = outcome.track;
        }
        book.publish(records, improved_track);
        ghost->save(directory, roots.game_data, roots.resource_data);
        notice.clear();
        failure.clear();
        return true;
    } catch (std::exception const& error) {
        notice = time_trial_save_failed;
        failure = error.what();
        errors << "Time Trial: " << error.what() << '\n';
        return false;
    }
}

} // namespace varn
