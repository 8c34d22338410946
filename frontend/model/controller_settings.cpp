// Settings editing, binding capture start, input devices and item availability.
#include "frontend/model/controller.hpp"
#include "frontend/model/player_codes.hpp"

#include <algorithm>

namespace varn::frontend {
namespace {

// Moves a volume by tens within 0 to 100. Callers pass the Confirm key as wrap, so Confirm cycles
// while Left and Right stop at the ends.
std::uint32_t step_volume(std::uint32_t value, bool increase, bool wrap)
{
    std::uint32_t const tens = value / 10;
    // Tested ahead of the direction: with wrap, 100 goes to 0 instead of staying at the top.
    if (tens == 10 && wrap) {
        return 0;
    }
    if (!increase) {
        // Values below 10 are caught first, since 0 * 10 - 10 would wrap round in unsigned
        // arithmetic. 50 gives 40 and 5 gives 0.
        return value < 10 ? 0 : tens * 10 - 10;
    }
    // 47 gives 50, while 100 stays 100, which callers see as no change.
    return std::min<std::uint32_t>(tens + 1, 10) * 10;
}

// Returns the neighbour of the current value in a ring. The list must not be empty, as its size is
// the divisor.
template <class T, class Equal>
T step_in_list(std::vector<T> const& list, T const& current, bool increase, Equal equal)
{
    std::size_t const n = list.size();
    // The size stands for "not found". In a list of four, an unknown value then steps forward to
    // entry 1 and back to entry 3.
    std::size_t i = n;
    for (std::size_t k = 0; k < n; ++k) {
        if (equal(list[k], current)) {
            i = k;
            break;
        }
    }
    // Adding n before taking 1 keeps the index from passing below zero: from entry 0 of four, (0 +
    // 4 - 1) % 4 is 3.
    return increase ? list[(i + 1) % n] : list[(i + n - 1) % n];
}

} // namespace

// Changes the draft alone; the calling page compares it with a copy and decides whether to apply
// it. The wrap flag matters to the volume rows only.
void Controller::adjust_settings_option(bool increase, bool wrap)
{
    Preferences& draft = settings_.draft;
    // Any screen but the sound page is taken as the graphics page, so the row numbers below depend
    // on nav_.screen being right.
    if (nav_.screen == Screen::sound_options) {
        switch (nav_.selection) {
        case 0:
            draft.audio.effects_volume = step_volume(draft.audio.effects_volume, increase, wrap);
            break;
        case 1:
            draft.audio.music_volume = step_volume(draft.audio.music_volume, increase, wrap);
            break;
        case 2:
            draft.audio.game_music = !draft.audio.game_music;
            break;
        case 3:
            draft.audio.stereo_effects = !draft.audio.stereo_effects;
            break;
        default:
            break;
        }
        return;
    }
    switch (nav_.selection) {
    case 0: {
        // The draft holds the size unsigned and the list holds it signed, so it is converted here
        // and back again below.
        DisplayMode const current{static_cast<std::int32_t>(draft.video.width),
                                  static_cast<std::int32_t>(draft.video.height)};
        DisplayMode const next =
            step_in_list(settings_.display_modes, current, increase,
                         [](DisplayMode const& a, DisplayMode const& b) { return a == b; });
        draft.video.width = static_cast<std::uint32_t>(next.width);
        draft.video.height = static_cast<std::uint32_t>(next.height);
        break;
    }
    case 1:
        draft.video.fullscreen = !draft.video.fullscreen;
        break;
    case 2:
        draft.video.vsync = !draft.video.vsync;
        break;
    case 3:
        draft.video.fps_limit = step_in_list(settings_.fps_choices, draft.video.fps_limit, increase,
                                             [](std::uint32_t a, std::uint32_t b) { return a == b; });
        break;
    case 5:
        // Adding 4 modulo 5 is one step back: detail 0 becomes 4.
        draft.graphics_detail = (draft.graphics_detail + (increase ? 1 : 4)) % 5;
        break;
    case 6:
        draft.split_vertical = !draft.split_vertical;
        break;
    default:
        break;
    }
}

// Prepares the capture that binding_menu() runs. The edit works on a copy, so the profile keeps
// its old bindings until all nine are captured.
void Controller::begin_binding_edit(bool keyboard)
{
    // Must be read before enter_screen() below replaces the current screen.
    devices_.return_screen = nav_.screen;
    // Row 0 is the keyboard row of the auto-configure page. The gamepad row there and the bindings
    // row of the options page are both row 1.
    devices_.return_selection = nav_.screen == Screen::controller_auto_configure && keyboard ? 0 : 1;
    devices_.duplicate = false;
    devices_.capture_index = 0;
    devices_.capture_delay_ns = 0;
    InputProfile const& profile = configured_player_input();
    devices_.binding_edit = keyboard ? profile.key : profile.pad;
    enter_screen(keyboard ? Screen::controller_keyboard_bindings : Screen::controller_gamepad_bindings, 0);
}

// An empty device id counts as not connected. "auto" needs an active device that is still in the
// list, so a stale active entry does not pass.
bool Controller::configured_device_connected() const noexcept
{
    std::string const& device = configured_player_input().input_device;
    auto const listed = [&](std::string const& id) {
        return std::any_of(devices_.list.begin(), devices_.list.end(),
                           [&](ControllerDevice const& entry) { return entry.id == id; });
    };
    if (device.empty()) {
        return false;
    }
    if (device == "auto") {
        return devices_.active && !devices_.active->id.empty() && listed(devices_.active->id);
    }
    return listed(device);
}

// Looks for the exact id and gives an empty name if none matches. "auto" is not resolved to the
// active device here.
std::string Controller::configured_device_name() const
{
    std::string const& device = configured_player_input().input_device;
    if (device.empty()) {
        return {};
    }
    for (ControllerDevice const& entry : devices_.list) {
        if (entry.id == device) {
            return entry.name;
        }
    }
    return {};
}

// The empty id comes first, so the list is never empty and step_input_device() can rely on entry
// 0. With two devices the first player gets four choices and the second three.
std::vector<std::string> Controller::input_device_choices() const
{
    std::vector<std::string> choices{std::string()};
    for (ControllerDevice const& entry : devices_.list) {
        // A device without an id would look the same as the empty first choice.
        if (!entry.id.empty()) {
            choices.push_back(entry.id);
        }
    }
    // Only the first player is offered automatic choice.
    if (players_.controller_player == 0) {
        choices.emplace_back("auto");
    }
    return choices;
}

// Judges the car now shown for the player who is choosing, not the stored one.
bool Controller::car_available() const noexcept
{
    return extras_for_race_mode(extras_.state, race_.setup.mode)
        .car_available(players_.selected_car[players_.selection_player]);
}

std::uint32_t Controller::highest_track() const noexcept
{
    return extras_for_race_mode(extras_.state, race_.setup.mode).highest_track();
}

bool Controller::track_available() const noexcept
{
    // The fixed limit is tested first, so a number above 9 never reaches the extras.
    return tracks_.track <= 9 &&
           extras_for_race_mode(extras_.state, race_.setup.mode).track_available(tracks_.track);
}

// Tells whether a row can be chosen on the current screen. Controller menus refuse Confirm on a
// row that fails here.
bool Controller::item_available(std::uint64_t row) const noexcept
{
    switch (nav_.screen) {
    case Screen::main_menu:
    case Screen::single_options:
        return row < 5;
    case Screen::controller_players:
        return row < 3;
    case Screen::controller_options: {
        std::string const& device = configured_player_input().input_device;
        // Row 1 opens the bindings. With "auto" it stays open even without a device, since the
        // page behind it also offers the keyboard.
        return row != 1 || device.empty() || device == "auto" || configured_device_connected();
    }
    case Screen::controller_auto_configure:
        return row != 1 || configured_device_connected();
    case Screen::extras_unlocks:
    case Screen::extras_camera:
    case Screen::extras_effects:
    case Screen::extras_racing: {
        std::uint32_t const group = extras_group(nav_.screen);
        auto const codes = extras_menu_codes(group);
        // The row just after the codes is open too: with six codes, rows 0 to 5 are codes, 6
        // passes and 7 does not.
        if (row == codes.size()) {
            return true;
        }
        if (row > codes.size()) {
            return false;
        }
        auto const code = static_cast<std::uint32_t>(codes[row]);
        // A code that is not always selectable gets a usable row only while it is active.
        return player_code_always_selectable(code) || extras_.state.code_active(code);
    }
    case Screen::race_menu:
        if (row < 3) {
            return true;
        }
        if (row == 3) {
            return linkup_.screen != nullptr; // a build without LAN play has no Linkup game
        }
        return row == 4 && extras_.state.special_championship_available();
    case Screen::network_linkup:
        return linkup_.screen && linkup_.screen->item_enabled(row, linkup_.lobby);
    case Screen::championship_menu:
        return row < 2;
    case Screen::championship_load_slots:
        // The row limit comes first and keeps the slot index in range; an empty slot cannot be
        // loaded.
        return row < 5 && championship_slots()[row].state.has_value();
    case Screen::car_selection:
        // The row is ignored here and on the track screen; the answer is about the car or track
        // shown.
        return car_available();
    case Screen::track_selection:
        return track_available();
    default:
        return true;
    }
}

} // namespace varn::frontend
