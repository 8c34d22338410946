// What a finished race leaves: the Time Trial's records and ghost, and the race's classification.
#include "network/linkup_fleet.hpp"
#include "network/network_runtime.hpp"
#include "race/race_results.hpp"
#include "session/linkup_results.hpp"
#include "session/scene_session_state.hpp"
#include "session/time_trial_save.hpp"

#include <iostream>

namespace varn {
namespace {

constexpr std::uint32_t code_double_game_speed = 17;

} // namespace

bool SceneSession::save_time_trial(TimeTrialSaveRoots const& roots, TimeTrialRecordBook& book)
{
    Impl& s = *impl_;
    TimeTrialOutcome outcome;
    outcome.track = s.content.selection.track;
    outcome.car = s.content.selection.car;
    outcome.driver = s.request.names[0];
    outcome.best_lap_ms = s.session->best_lap_ms();
    outcome.ineligible = s.extras.code_flag(code_double_game_speed);
    return varn::save_time_trial(s.ghost ? &*s.ghost : nullptr, outcome, roots, book, s.notice,
                                 s.time_trial_save_failure, std::cerr);
}

std::string const& SceneSession::time_trial_save_failure() const noexcept
{
    return impl_->time_trial_save_failure;
}

race::RaceResults SceneSession::race_results() const
{
    Impl const& s = *impl_;
    if (!s.progression) {
        throw std::logic_error("Race results require a race progression");
    }
    race::RaceResults results = s.progression->results(s.drivers);
    if (!s.linkup) {
        return results;
    }
    std::array<bool, 8> connected{};
    if (s.network != nullptr && s.network->race() != nullptr) {
        for (network::RaceParticipant const& participant : s.network->race()->participants()) {
            if (participant.actor < connected.size()) {
                connected[participant.actor] = participant.connected;
            }
        }
    } else {
        // The session has ended (left, or the host is gone): the humans as this race last saw them.
        for (std::uint32_t actor = 0; actor < s.linkup->actor_count() && actor < connected.size(); ++actor) {
            connected[actor] = s.linkup->is_active_human(actor);
        }
    }
    return linkup_race_results(results, connected);
}

} // namespace varn
