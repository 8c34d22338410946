/*
 * Checks the language and chooses which records the screens show, judging by their contents
 * whether the tables were filled.
 */
#include "frontend/view/painter_support.hpp"

#include <algorithm>
#include <stdexcept>

namespace varn::frontend {

std::uint32_t painter_language(ControllerView const& controller)
{
    std::uint32_t const language = controller.language();
    if (language > 4) {
        throw std::out_of_range("Frontend language must be 0..4");
    }
    return language;
}

TrackRecords const& shown_time_trial_records(TrackRecords const& defaults, ControllerView const& controller)
{
    TrackRecords const& held = controller.time_trial_records();
    // One nonzero time is enough to show the held table as a whole; the defaults are never mixed
    // in row by row.
    bool const handed_over =
        std::any_of(held.begin(), held.end(), [](TrackRecord const& record) { return record.time_ms != 0; });
    return handed_over ? held : defaults;
}

race::ChampionshipRecords const* held_championship_records(ControllerView const& controller)
{
    race::ChampionshipRecords const& rows = controller.championship_records();
    // An empty table, or one where each driver is empty, gives null.
    bool const read = std::any_of(rows.begin(), rows.end(),
                                  [](race::ChampionshipRecord const& row) { return !row.driver.empty(); });
    return read ? &rows : nullptr;
}

} // namespace varn::frontend
