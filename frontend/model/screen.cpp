#include "frontend/model/screen.hpp"

#include <array>
#include <stdexcept>

namespace varn::frontend {
namespace {

constexpr std::array<std::string_view, screen_count> names = {
    "title",
    "copyright",
    "language",
    "main_menu",
    "settings",
    "graphics_options",
    "sound_options",
    "controller_players",
    "controller_options",
    "controller_auto_configure",
    "controller_native_options",
    "controller_keyboard_bindings",
    "controller_gamepad_bindings",
    "extras",
    "extras_unlocks",
    "extras_camera",
    "extras_effects",
    "extras_racing",
    "race_menu",
    "network_linkup",
    "network_options",
    "single_options",
    "time_trial_options",
    "championship_menu",
    "championship_options",
    "championship_overview",
    "championship_load_slots",
    "championship_save_prompt",
    "championship_save_slots",
    "championship_save_overwrite",
    "championship_save_feedback",
    "championship_honors",
    "championship_finale_loading",
    "championship_finale",
    "time_trial_records",
    "championship_records",
    "difficulty",
    "name_entry",
    "car_selection",
    "track_selection",
    "scene_loading",
    "scene",
};

} // namespace

std::string_view screen_name(Screen screen)
{
    auto const index = static_cast<std::uint32_t>(screen);
    if (index >= screen_count) {
        throw std::logic_error("Unknown frontend screen");
    }
    return names[index];
}

bool screen_has_menu(Screen screen) noexcept
{
    switch (screen) {
    case Screen::title:
    case Screen::copyright:
    case Screen::championship_finale_loading:
    case Screen::championship_finale:
    case Screen::scene_loading:
    case Screen::scene:
        return false;
    default:
        return true;
    }
}

} // namespace varn::frontend
