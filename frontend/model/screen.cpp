/*
 * Answers questions about a screen from one constant table indexed by the screen's number. The
 * name and the two menu queries go through the same range-checked lookup and differ in how they
 * treat a number outside the table: the name throws, the menu queries answer true. The Extras
 * group comes from a search of its own short list instead.
 */
#include "frontend/model/screen.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace varn::frontend {
namespace {

// Each screen's name and whether it has a menu, in screen order. The honors screen has a menu (its
// keys and clocks run) but fills the screen with its own backdrop, so it is no rolling panel.
struct ScreenTraits {
    std::string_view name;
    bool menu = false;
    bool menu_panel = false;
};

// Row n describes the screen with value n, so a new screen needs its row at the same position as
// its enumerator. A missing row at the end would still compile and leave an empty name with both
// flags false.
constexpr std::array<ScreenTraits, screen_count> screens = {{
    {"title", false, false},
    {"copyright", false, false},
    {"language", true, true},
    {"main_menu", true, true},
    {"settings", true, true},
    {"graphics_options", true, true},
    {"sound_options", true, true},
    {"controller_players", true, true},
    {"controller_options", true, true},
    {"controller_auto_configure", true, true},
    {"controller_native_options", true, true},
    {"controller_keyboard_bindings", true, true},
    {"controller_gamepad_bindings", true, true},
    {"extras", true, true},
    {"extras_unlocks", true, true},
    {"extras_camera", true, true},
    {"extras_effects", true, true},
    {"extras_racing", true, true},
    {"race_menu", true, true},
    {"network_linkup", true, true},
    {"network_options", true, true},
    {"single_options", true, true},
    {"time_trial_options", true, true},
    {"championship_menu", true, true},
    {"championship_options", true, true},
    {"championship_overview", true, true},
    {"championship_load_slots", true, true},
    {"championship_save_prompt", true, true},
    {"championship_save_slots", true, true},
    {"championship_save_overwrite", true, true},
    {"championship_save_feedback", true, true},
    {"championship_honors", true, false},
    {"championship_finale_loading", false, false},
    {"championship_finale", false, false},
    {"time_trial_records", true, true},
    {"championship_records", true, true},
    {"difficulty", true, true},
    {"name_entry", true, true},
    {"car_selection", true, true},
    {"track_selection", true, true},
    {"scene_loading", false, false},
    {"scene", false, false},
}};

ScreenTraits const* traits_of(Screen screen) noexcept
{
    auto const index = static_cast<std::uint32_t>(screen);
    // The unsigned comparison rejects every value from 42 up, and null tells the callers to apply
    // their own fallback.
    return index < screen_count ? &screens[index] : nullptr;
}

} // namespace

std::uint32_t extras_group(Screen screen) noexcept
{
    auto const at = std::find(extras_group_screens.begin(), extras_group_screens.end(), screen);
    // A screen that is not listed leaves the search at the end, whose distance is 4; extras_camera
    // is found at position 1.
    return static_cast<std::uint32_t>(at - extras_group_screens.begin());
}

std::string_view screen_name(Screen screen)
{
    ScreenTraits const* traits = traits_of(screen);
    if (traits == nullptr) {
        throw std::logic_error("Unknown frontend screen");
    }
    return traits->name;
}

bool screen_has_menu(Screen screen) noexcept
{
    ScreenTraits const* traits = traits_of(screen);
    // An unknown screen counts as having a menu, since this noexcept query cannot report the error
    // as screen_name does.
    return traits == nullptr || traits->menu;
}

bool screen_has_menu_panel(Screen screen) noexcept
{
    ScreenTraits const* traits = traits_of(screen);
    return traits == nullptr || traits->menu_panel;
}

} // namespace varn::frontend
