#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace varn::frontend {

// The 42 screens of the front end.
enum class Screen : std::uint32_t {
    title = 0,
    copyright = 1,
    language = 2,
    main_menu = 3,
    settings = 4,
    graphics_options = 5,
    sound_options = 6,
    controller_players = 7,
    controller_options = 8,
    controller_auto_configure = 9,
    controller_native_options = 10,
    controller_keyboard_bindings = 11,
    controller_gamepad_bindings = 12,
    extras = 13,
    extras_unlocks = 14,
    extras_camera = 15,
    extras_effects = 16,
    extras_racing = 17,
    race_menu = 18,
    network_linkup = 19,
    network_options = 20,
    single_options = 21,
    time_trial_options = 22,
    championship_menu = 23,
    championship_options = 24,
    championship_overview = 25,
    championship_load_slots = 26,
    championship_save_prompt = 27,
    championship_save_slots = 28,
    championship_save_overwrite = 29,
    championship_save_feedback = 30,
    championship_honors = 31,
    championship_finale_loading = 32,
    championship_finale = 33,
    time_trial_records = 34,
    championship_records = 35,
    difficulty = 36,
    name_entry = 37,
    car_selection = 38,
    track_selection = 39,
    scene_loading = 40,
    scene = 41,
};
inline constexpr std::uint32_t screen_count = 42;

// The Extras pages of the four code groups, in the order of the Extras menu.
inline constexpr std::array<Screen, 4> extras_group_screens{Screen::extras_unlocks, Screen::extras_camera,
                                                            Screen::extras_effects, Screen::extras_racing};

// The code group 0..3 of an Extras page; 4 for any other screen.
std::uint32_t extras_group(Screen screen) noexcept;

// The screen's name as the diagnostic trace writes it; throws std::logic_error "Unknown frontend
// screen" for a value outside 0..41.
std::string_view screen_name(Screen screen);

// False for the screens without a menu, on which the menu clocks stand still and the update does no
// menu work: title, copyright, the finale's two and the race's two.
bool screen_has_menu(Screen screen) noexcept;

// True for the menu screens drawn as the menu panel: they roll into one another and their frame is
// kept as the last menu frame. The honors screen has a menu but not the panel.
bool screen_has_menu_panel(Screen screen) noexcept;

} // namespace varn::frontend
