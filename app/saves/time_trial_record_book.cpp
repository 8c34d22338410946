/*
 * Connects the TimeTrialRecordBook interface to the front-end controller and the track record
 * functions. Records come from the controller and return to it through publish, while lap offers
 * and file writes use the record functions. offer_lap changes only the table passed in.
 */
#include "app/saves/time_trial_record_book.hpp"

#include "app/saves/track_records.hpp"
#include "frontend/model/save_exchange.hpp"

namespace varn {

TrackRecords ControllerRecordBook::records() const
{
    return controller_.view().time_trial_records();
}

bool ControllerRecordBook::offer_lap(TrackRecords& records, std::uint32_t track, std::string_view driver,
                                     std::uint32_t car, std::uint32_t lap_ms, bool ineligible)
{
    return record_track_lap(records, track, driver, car, lap_ms, ineligible);
}

void ControllerRecordBook::write(std::filesystem::path const& file, TrackRecords const& records)
{
    save_track_records(file, records);
}

void ControllerRecordBook::publish(TrackRecords const& records, std::optional<std::uint32_t> improved_track)
{
    controller_.set_time_trial_records(records, improved_track);
}

} // namespace varn
