// What a finished race leaves: the Time Trial's records and ghost, and the race's classification.
#include "network/network_runtime.hpp"
#include "race/race_results.hpp"
#include "session/linkup/linkup_traffic.hpp"
#include "session/scene_session_state.hpp"
#include "session/time_trial_save.hpp"
#include "simulation/linkup_fleet.hpp"

#include <iostream>

namespace varn {
namespace {

constexpr std::uint32_t code_double_game_speed = 17;

} // namespace

bool SceneSession::save_time_trial(TimeTrialSaveRoots const& roots, TimeTrialRecordBook& book)
{
    Impl& s = *impl_;
    TimeTrialOutcome outcome;
    outcome.track = s.track.content.selection.track;
    outcome.car = s.track.content.selection.car;
    outcome.driver = s.rules.request.names[0];
    outcome.best_lap_ms = s.cars.session->best_lap_ms();
    // A run driven with this code switched on is marked ineligible, and the save routine receives
    // that mark together with the lap time.
    outcome.ineligible = s.rules.extras.code_flag(code_double_game_speed);
    // Without a ghost the save gets a null pointer. The failure text is passed in by reference
    // from the rules, where time_trial_save_failure reads it afterwards.
    return varn::save_time_trial(s.rules.ghost ? &*s.rules.ghost : nullptr, outcome, roots, book,
                                 s.rules.notice, s.rules.time_trial_save_failure, std::cerr);
}

std::string const& SceneSession::time_trial_save_failure() const noexcept
{
    return impl_->rules.time_trial_save_failure;
}

race::RaceResults SceneSession::race_results() const
{
    Impl const& s = *impl_;
    // Qualifying drops the progression, so asking for results during it throws.
    if (!s.rules.progression) {
        throw std::logic_error("Race results require a race progression");
    }
    race::RaceResults results = s.rules.progression->results(s.rules.drivers);
    // Without a linkup fleet the local standings are the result; with one, linkup_results combines
    // them with the network state and the fleet.
    if (!s.linkup.fleet) {
        return results;
    }
    return linkup_results(results, s.linkup.network, *s.linkup.fleet);
}

} // namespace varn
