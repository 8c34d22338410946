/*
 * Decides which cars, tracks and championship are open, and switches the player-name codes that
 * open them. A typed code goes through enter_code to toggle_code, which checks the race mode
 * before it flips anything; a menu code goes through set_menu_code, which sets a value without a
 * mode check. The queries combine these switches with the earned unlocks. extras_for_race_mode
 * filters a copy, so the stored switches outlast a race that forbids them.
 */
#include "race/extras_state.hpp"

#include "race/player_codes.hpp"
#include "simulation/car_roster.hpp"

#include <algorithm>

namespace varn {
namespace {

constexpr std::uint32_t helicopter_view_code = 16;

bool on_extras_menu(std::uint32_t id) noexcept
{
    for (std::uint32_t group = 0; group < 4; ++group) {
        auto const ids = extras_menu_codes(group);
        if (std::find(ids.begin(), ids.end(), static_cast<std::int32_t>(id)) != ids.end()) {
            return true;
        }
    }
    return false;
}

} // namespace

bool ExtrasState::code_flag(std::uint32_t id) const noexcept
{
    switch (id) {
    case 14:
        return lock_code;
    case 15:
        return bonus_cars;
    case 18:
        return all_tracks;
    case 20:
        return garage_code;
    default:
        return id < code_flags.size() && code_flags[id];
    }
}

bool ExtrasState::code_active(std::uint32_t id) const noexcept
{
    // toggle_code flips only all_tracks for code 18 while set_menu_code sets both flags, so a
    // typed code 18 can open tracks and still not count as active here.
    if (id == 18) {
        return all_tracks && bonus_track;
    }
    return code_flag(id);
}

bool ExtrasState::car_available(std::uint32_t car) const noexcept
{
    if (simulation::is_ordinary_car(car)) {
        return true;
    }
    if (car == simulation::first_bonus_car) {
        return bonus_cars || earned_car_8;
    }
    if (car == simulation::second_bonus_car) {
        return bonus_cars || earned_car_9;
    }
    return false;
}

bool ExtrasState::track_available(std::uint32_t track) const noexcept
{
    if (track >= 10) {
        return false;
    }
    // The threshold is inclusive: at 1, tracks 0 and 1 are open.
    bool const open = all_tracks || track <= earned_track_threshold;
    if (code_flags[helicopter_view_code]) {
        // With the helicopter view only these tracks can be chosen.
        bool const has_views = track == 1 || track == 3 || track == 4 || track == 7 || track == 8;
        return has_views && open;
    }
    return open || (track == 9 && bonus_track);
}

bool ExtrasState::special_championship_available() const noexcept
{
    return earned_special_championship || code_flag(21);
}

std::uint32_t ExtrasState::highest_track() const noexcept
{
    return bonus_track || earned_track_threshold > 8 ? 9 : 8;
}

ExtrasChange ExtrasState::toggle_code(std::uint32_t id, race::RaceMode race_mode) noexcept
{
    ExtrasChange change;
    change.recognised = id < player_code_count;
    // A known code that the mode bars comes back recognised but not applied, with the state
    // untouched.
    if (!change.recognised || !player_code_allowed(id, race_mode)) {
        return change;
    }
    ExtrasState const before = *this;
    switch (id) {
    case 18:
        all_tracks = !all_tracks;
        break;
    case 15:
        bonus_cars = !bonus_cars;
        break;
    // The earned unlocks return to their starting values whether the code goes on or off, and
    // switching it again does not bring them back.
    case 14:
        earned_special_championship = false;
        earned_car_8 = false;
        earned_car_9 = false;
        earned_track_threshold = 1;
        lock_code = !lock_code;
        break;
    // Both cars are granted in either direction, so they stay earned after the code is switched
    // off; code 21 treats the special championship the same way.
    case 20:
        earned_car_8 = true;
        earned_car_9 = true;
        garage_code = !garage_code;
        break;
    case 21:
        code_flags[id] = !code_flags[id];
        earned_special_championship = true;
        break;
    default:
        code_flags[id] = !code_flags[id];
        break;
    }
    change.applied = true;
    change.enabled = code_flag(id);
    change.changed = *this != before;
    return change;
}

ExtrasChange ExtrasState::enter_code(std::string_view text, race::RaceMode race_mode) noexcept
{
    auto const id = find_player_code(text);
    if (!id) {
        return {};
    }
    return toggle_code(*id, race_mode);
}

ExtrasChange ExtrasState::set_menu_code(std::uint32_t id, bool on) noexcept
{
    // Codes 14 and 20 are on no menu, so the plain write to code_flags below cannot set the
    // entries that must stay off, nor run past the array.
    if (!on_extras_menu(id)) {
        return {};
    }
    ExtrasState const before = *this;
    if (id == 18) {
        all_tracks = on;
        bonus_track = on;
    } else if (id == 15) {
        bonus_cars = on;
    } else {
        code_flags[id] = on;
    }
    ExtrasChange change{true, true, false, *this != before};
    // True only when this call switched the code on; setting one that is already on gives false.
    change.enabled = on && change.changed;
    return change;
}

ExtrasState extras_for_race_mode(ExtrasState const& state, race::RaceMode race_mode) noexcept
{
    ExtrasState filtered = state;
    for (std::uint32_t id = 0; id < player_code_count; ++id) {
        if (player_code_allowed(id, race_mode)) {
            continue;
        }
        filtered.code_flags[id] = false;
        switch (id) {
        case 14:
            filtered.lock_code = false;
            break;
        case 15:
            filtered.bonus_cars = false;
            break;
        case 18:
            // Both flags go, since a menu choice of code 18 sets both and track 9 would otherwise
            // stay open.
            filtered.all_tracks = false;
            filtered.bonus_track = false;
            break;
        case 20:
            filtered.garage_code = false;
            break;
        default:
            break;
        }
    }
    return filtered;
}

} // namespace varn
