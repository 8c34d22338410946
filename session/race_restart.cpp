/*
 * Holds the decisions behind restarting a race in place: whether it is allowed, which start it
 * rebuilds and which slot a start without a grid uses.
 */
#include "session/race_restart.hpp"

#include "session/race_rules.hpp"
#include "simulation/car_roster.hpp"

#include <stdexcept>

namespace varn {

bool can_restart(RestartQuery const& query, ExtrasState const& extras) noexcept
{
    if (query.mode != race::RaceMode::single_race || query.championship || query.linkup ||
        !simulation::is_ordinary_car(query.player_car) ||
        (query.second_player_car && !simulation::is_ordinary_car(*query.second_player_car))) {
        return false;
    }
    // Any set flag refuses the restart, a stricter test than the native start's, which looks at
    // selected codes.
    for (bool const flag : extras.code_flags) {
        if (flag) {
            return false;
        }
    }
    if (query.native_record) {
        return true;
    }
    // Without a native record, only the two cases that restart_kind settles before demanding one
    // are accepted, so the same flags passed there do not throw.
    return query.second_player_car.has_value() || query.qualifying_one_player;
}

RestartKind restart_kind(bool split_screen, bool qualifying_one_player, bool native_record)
{
    if (split_screen) {
        return RestartKind::split_screen;
    }
    if (qualifying_one_player) {
        return RestartKind::qualifying;
    }
    if (!native_record) {
        throw std::logic_error("A warm restart needs the native race record");
    }
    return RestartKind::warm_grid;
}

std::uint32_t classified_start_slot(std::optional<simulation::QualifyingClassification> const& classification)
{
    if (!classification) {
        throw std::logic_error("A race start without a grid needs a qualifying classification");
    }
    if (classification->local_row > 15) {
        throw std::out_of_range("Qualifying classification local row is outside0..15");
    }
    return classification->local_row;
}

bool SessionActivity::change(bool now_active) noexcept
{
    // Testing known first makes an initial change to false report true, although active already
    // holds false.
    if (known && active == now_active) {
        return false;
    }
    known = true;
    active = now_active;
    return true;
}

} // namespace varn
