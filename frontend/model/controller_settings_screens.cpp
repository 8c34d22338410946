// The settings, sound, graphics and controller screens and the binding capture.
#include "frontend/model/controller.hpp"
#include "frontend/model/menu_input.hpp"

#include <algorithm>

namespace varn::frontend {
namespace {

// About 0.23 seconds of pause after each accepted binding, counted down by binding_menu().
constexpr std::uint64_t capture_delay_ns = 233'333'334;

// The joystick defaults of the pad bindings, in action order.
InputBindings joystick_pad_defaults()
{
    // The position decides the action, so the order must stay. Nine entries match the nine
    // captures of binding_menu(). Axis 0 serves two actions, told apart by its direction.
    return {joystick_axis_binding(1, -1, -32768, 32767, 32767),
            joystick_axis_binding(2, -1, -32768, 32767, 32767),
            joystick_axis_binding(0, -1),
            joystick_axis_binding(0, 1),
            joystick_button_binding(4),
            joystick_button_binding(5),
            joystick_button_binding(3),
            joystick_button_binding(2),
            joystick_button_binding(1)};
}

// Lets step_input_device() tell whether a pad already holds joystick bindings.
bool joystick_kind(InputBinding const& binding) noexcept
{
    return binding.kind == InputBindingKind::joystick_button ||
           binding.kind == InputBindingKind::joystick_axis;
}

// The default input profile of controller player 0 or 1.
InputProfile default_profile_of(std::uint64_t player)
{
    return player == 0 ? InputProfile{} : default_player_two_profile();
}

// Moves the profile to the next or previous device choice. A joystick brings joystick pad bindings
// unless it has some already; a gamepad reached going forward brings the player's default pad.
void step_input_device(InputProfile& profile, std::vector<std::string> const& choices, bool increase,
                       std::uint64_t player)
{
    // A copy, because the id in the profile is overwritten below and has to be compared with the
    // old one.
    std::string const previous = profile.input_device;
    auto const found = std::find(choices.begin(), choices.end(), profile.input_device);
    if (found == choices.end()) {
        // The stored device is not among the choices, for instance because it was unplugged.
        // Forward takes the first choice after the empty id, back takes the empty id itself.
        profile.input_device = increase && choices.size() >= 2 ? choices[1] : choices[0];
    } else {
        auto const index = static_cast<std::size_t>(found - choices.begin());
        // The choices do not wrap. At either end the id stays as it is, and the early return below
        // then leaves the pad bindings alone.
        if (increase && index + 1 < choices.size()) {
            profile.input_device = choices[index + 1];
        } else if (!increase && index > 0) {
            profile.input_device = choices[index - 1];
        }
    }
    std::string const& device = profile.input_device;
    if (device == previous) {
        return;
    }
    if (device.starts_with("joystick:")) {
        // A single joystick binding is enough to keep the whole pad, so a player's own joystick
        // layout survives moving between devices.
        if (std::none_of(profile.pad.begin(), profile.pad.end(), joystick_kind)) {
            profile.pad = joystick_pad_defaults();
        }
    } else if (!device.empty() && increase) {
        // "auto" is not empty either, so it also brings the default pad when reached going
        // forward. Stepping back keeps the pad as it is.
        profile.pad = default_profile_of(player).pad;
    }
}

// The option edit of row `selection` on the controller options page (`native`: its second page).
void edit_profile_option(InputProfile& profile, bool native, std::uint64_t selection, bool increase,
                         bool confirm, std::vector<std::string> const& device_choices, std::uint64_t player)
{
    // Rows without a branch leave the profile unchanged, which the calling page takes as nothing
    // to save.
    if (!native && selection == 0) {
        step_input_device(profile, device_choices, increase, player);
    } else if (!native && selection == 2) {
        std::int32_t const s = profile.input_sensitivity;
        // The sensitivity runs through 1 to 3 in a ring. Forward, 3 gives 3 % 3 + 1 = 1; back, 1
        // gives (1 + 1) % 3 + 1 = 3.
        profile.input_sensitivity = increase ? s % 3 + 1 : (s + 1) % 3 + 1;
    } else if (native && selection == 0) {
        if (increase) {
            // The dead zone stops at 0 and 30. Confirm counts as an increase, so it stops at 30
            // too and does not wrap.
            profile.input_deadzone = std::min(profile.input_deadzone + 1, 30);
        } else if (profile.input_deadzone > 0) {
            profile.input_deadzone -= 1;
        }
    } else if (native && selection == 1 && confirm) {
        // Resets the whole profile, with its device and both sets of bindings. Left and Right must
        // not trigger it, hence the test for Confirm.
        profile = default_profile_of(player);
    } else if (native && selection == 2) {
        profile.input_rumble = !profile.input_rumble;
    }
}

} // namespace

// Moves through a ring of rows, which must not be empty. Adding rows - 1 is one step up: row 0 of
// 5 goes to 4.
void Controller::step_selection(std::uint64_t rows, bool up, Cues& cues)
{
    nav_.selection = up ? (nav_.selection + rows - 1) % rows : (nav_.selection + 1) % rows;
    nav_.selection_blink_ns = 0;
    cues.push_back(MenuCue::move);
}

void Controller::retry_failed_save()
{
    // A remaining error text marks a save that failed. The pages call this on leaving, so the
    // player's last changes get another try.
    if (!settings_.error.empty()) {
        request_settings_apply(false);
    }
}

// Runs one frame of a settings page from the callbacks in page. Leaving comes first, then the
// page's own Confirm, then a value change, then moving between rows. A page needs rows and leave;
// confirm and value_row may be empty, but a page with value_row must also set change and changed.
void Controller::settings_page(MenuKeys const& keys, SettingsPage const& page, Cues& cues)
{
    // The last row is the way out on each page, so a page's own callbacks never see Confirm on it.
    if (keys.back() || (keys.confirm() && nav_.selection == page.rows - 1)) {
        page.leave();
        cues.push_back(MenuCue::forward);
        return;
    }
    // A true result means the key is used up. False lets Confirm go on to change the value of the
    // row.
    if (page.confirm && keys.confirm() && page.confirm()) {
        return;
    }
    bool const sideways = (keys.left() || keys.right()) && keys.directions() == 1;
    if (page.value_row && page.value_row() && (keys.confirm() || sideways)) {
        // Confirm counts as an increase, and is passed separately as well for rows that treat it
        // differently. An edit without effect makes no sound and starts no save.
        if (page.change(keys.right() || keys.confirm(), keys.confirm())) {
            // Cleared before changed() runs, so that a request made there starts from an unsaved
            // state.
            settings_.saved = false;
            page.changed();
            nav_.selection_blink_ns = 0;
            cues.push_back(MenuCue::option);
        }
        return;
    }
    if (keys.directions() == 1 && (keys.up() || keys.down())) {
        step_selection(page.rows, keys.up(), cues);
    }
}

// Three rows open pages and the fourth leads back. An error left by an earlier save is either
// retried or cleared before the page opens.
void Controller::settings_menu(InputSnapshot const& input, Cues& cues)
{
    SettingsPage page;
    page.rows = 4;
    page.leave = [this] { enter_screen(Screen::main_menu, 1); };
    page.confirm = [this, &cues] {
        // Each visit starts from the preferences in force, so edits left over in the draft are
        // dropped.
        settings_.draft = settings_.preferences;
        settings_.saved = false;
        if (nav_.selection == 0) {
            if (!settings_.error.empty()) {
                request_settings_apply(false);
            } else {
                settings_.error.clear();
            }
            enter_screen(Screen::sound_options, 0);
        } else if (nav_.selection == 1) {
            // A detail change that has still to be retried is requested again before the page
            // opens; otherwise the old error text is cleared.
            if (settings_.detail_retry) {
                request_settings_apply(true);
            } else {
                settings_.error.clear();
            }
            enter_screen(Screen::graphics_options, 0);
        } else {
            settings_.error.clear();
            enter_screen(Screen::controller_players, 0);
        }
        cues.push_back(MenuCue::forward);
        return true;
    };
    settings_page(MenuKeys{input.pressed}, page, cues);
}

// A changed sound option is applied at once.
void Controller::sound_menu(InputSnapshot const& input, Cues& cues)
{
    SettingsPage page;
    page.rows = 5;
    page.leave = [this] {
        retry_failed_save();
        enter_screen(Screen::settings, 0);
    };
    // Rows 0 to 3 hold values; row 4 leads back.
    page.value_row = [this] { return nav_.selection <= 3; };
    page.change = [this](bool increase, bool confirm) {
        Preferences const before = settings_.draft;
        // Confirm is passed on as the wrap flag, so it takes a volume from 100 to 0 while Right
        // stays at 100.
        adjust_settings_option(increase, confirm);
        return !(settings_.draft == before);
    };
    page.changed = [this] {
        settings_.error.clear();
        request_settings_apply(false);
    };
    settings_page(MenuKeys{input.pressed}, page, cues);
}

void Controller::graphics_menu(InputSnapshot const& input, Cues& cues)
{
    MenuKeys const keys{input.pressed};
    // The apply row is handled before settings_page(), which knows only the way out, values and
    // moves.
    if (keys.confirm() && nav_.selection == 4) {
        request_settings_apply(false);
        cues.push_back(MenuCue::forward);
        return;
    }
    SettingsPage page;
    page.rows = 8;
    page.leave = [this] {
        // Must come before the draft is overwritten below, since the retry concerns the values
        // edited on this page.
        if (settings_.detail_retry) {
            request_settings_apply(true);
        }
        settings_.draft = settings_.preferences;
        // Leaving without applying withdraws a waiting request along with the draft. A pending
        // detail change is the exception, as it takes effect without the apply row.
        if (!settings_.detail_pending && settings_.request) {
            settings_.request.reset();
        }
        settings_.saved = false;
        // The error text stays while the detail change still has to be retried.
        if (!settings_.detail_retry) {
            settings_.error.clear();
        }
        enter_screen(Screen::settings, 1);
    };
    // Row 4 is the apply row and row 7 leads back, so neither holds a value.
    page.value_row = [this] { return nav_.selection <= 3 || nav_.selection == 5 || nav_.selection == 6; };
    page.change = [this](bool increase, bool) {
        Preferences const before = settings_.draft;
        adjust_settings_option(increase, false);
        return !(settings_.draft == before);
    };
    // The detail row is applied at once; the others wait for the apply row.
    page.changed = [this] {
        if (nav_.selection == 5) {
            settings_.error.clear();
            // The detail change passes true, unlike the apply row, which passes false.
            request_settings_apply(true);
        } else if (!settings_.detail_retry) {
            settings_.error.clear();
        }
    };
    settings_page(keys, page, cues);
}

void Controller::controller_players_menu(InputSnapshot const& input, Cues& cues)
{
    SettingsPage page;
    page.rows = 3;
    page.leave = [this] {
        retry_failed_save();
        enter_screen(Screen::settings, 2);
    };
    page.confirm = [this, &cues] {
        if (!item_available(nav_.selection)) {
            cues.push_back(MenuCue::refused);
            return true;
        }
        // The row number is the player number. Row 2 leads back and never gets here, so the value
        // is 0 or 1.
        players_.controller_player = nav_.selection;
        enter_screen(Screen::controller_options, 0);
        cues.push_back(MenuCue::forward);
        return true;
    };
    settings_page(MenuKeys{input.pressed}, page, cues);
}

void Controller::auto_configure_menu(InputSnapshot const& input, Cues& cues)
{
    SettingsPage page;
    page.rows = 3;
    page.leave = [this] {
        retry_failed_save();
        enter_screen(Screen::controller_options, 1);
    };
    page.confirm = [this, &cues] {
        // The gamepad row needs a connected device; the keyboard row can be chosen at any time.
        if (!item_available(nav_.selection)) {
            cues.push_back(MenuCue::refused);
            return true;
        }
        // Row 0 captures the keyboard, row 1 the gamepad.
        begin_binding_edit(nav_.selection == 0);
        cues.push_back(MenuCue::forward);
        return true;
    };
    settings_page(MenuKeys{input.pressed}, page, cues);
}

// One method serves both option pages, told apart by the current screen. The first page has the
// device, bindings and sensitivity rows and leads to the second; edit_profile_option() does the
// edits for both.
void Controller::controller_options_menu(InputSnapshot const& input, Cues& cues)
{
    bool const native = nav_.screen == Screen::controller_native_options;
    SettingsPage page;
    page.rows = native ? 4 : 5;
    page.leave = [this, native] {
        retry_failed_save();
        if (native) {
            // Each page returns to the row it was opened from: row 3 here, the player's own row
            // below.
            enter_screen(Screen::controller_options, 3);
        } else {
            enter_screen(Screen::controller_players, players_.controller_player);
        }
    };
    page.confirm = [this, native, &cues] {
        if (!native && nav_.selection == 1) {
            if (!item_available(1)) {
                cues.push_back(MenuCue::refused);
                return true;
            }
            std::string const& device = configured_player_input().input_device;
            if (device == "auto") {
                enter_screen(Screen::controller_auto_configure, 0);
            } else {
                // An empty device id means the keyboard, so its bindings are captured; any other
                // id leads to the gamepad page.
                begin_binding_edit(device.empty());
            }
            cues.push_back(MenuCue::forward);
            return true;
        }
        if (!native && nav_.selection == 3) {
            enter_screen(Screen::controller_native_options, 0);
            cues.push_back(MenuCue::forward);
            return true;
        }
        // Left to settings_page(), which then treats Confirm as a change of value.
        return false;
    };
    // True for all rows, as the way out and the bindings and second-page rows take Confirm
    // earlier. Left or Right on a row without a value changes nothing and stays silent.
    page.value_row = [] { return true; };
    page.change = [this, native](bool increase, bool confirm) {
        InputProfile& profile = configured_profile();
        // The profile is edited in place, so a copy is needed to see whether anything changed.
        InputProfile const before = profile;
        edit_profile_option(profile, native, nav_.selection, increase, confirm, input_device_choices(),
                            players_.controller_player);
        return !(profile == before);
    };
    page.changed = [this] {
        settings_.error.clear();
        request_settings_apply(false);
    };
    settings_page(MenuKeys{input.pressed}, page, cues);
}

// Checks a captured binding for the action at capture_index: first whether its kind and range suit
// the page, then whether an earlier action of this capture already uses it.
bool Controller::binding_acceptable(InputBinding const& binding) const noexcept
{
    std::uint64_t const i = devices_.capture_index;
    bool valid = false;
    if (nav_.screen == Screen::controller_keyboard_bindings) {
        std::int32_t const code = binding.code;
        bool const reserved = (code >= 40 && code <= 42) || (code >= 58 && code <= 69) || code == 83 ||
                              code == 88 || (code >= 104 && code <= 115);
        bool const arrow = code >= 79 && code <= 82;
        // An arrow key is accepted only for its own action: action 0 takes code 82 and action 3
        // takes 79, while from action 4 on none is accepted.
        valid = binding.kind == InputBindingKind::keyboard && binding.direction == 1 && code >= 1 &&
                code <= 511 && i <= 8 && !reserved &&
                (!arrow || (i <= 3 && code == 82 - static_cast<std::int32_t>(i)));
    } else {
        bool const two_way = binding.direction == 1 || binding.direction == -1;
        switch (binding.kind) {
        case InputBindingKind::gamepad_button:
            valid = binding.code >= 0 && binding.code <= 25 && binding.code != 6 && binding.direction == 1;
            break;
        case InputBindingKind::gamepad_axis:
            valid = binding.code >= 0 && binding.code <= 5 && two_way;
            break;
        case InputBindingKind::joystick_button:
            valid = binding.code >= 0 && binding.code <= 127 && binding.direction == 1;
            break;
        case InputBindingKind::joystick_axis:
            // The axis needs room to move from rest in its direction. With rest and maximum both
            // 32767, direction -1 is accepted and direction 1 is refused.
            valid =
                binding.code >= 0 && binding.code <= 31 && two_way && -32768 <= binding.minimum &&
                binding.minimum < binding.maximum && binding.maximum <= 32767 &&
                binding.minimum <= binding.rest && binding.rest <= binding.maximum &&
                (binding.direction == 1 ? binding.rest < binding.maximum : binding.minimum < binding.rest);
            break;
        default:
            break;
        }
    }
    if (!valid) {
        return false;
    }
    // Later entries still hold the old bindings and are about to be replaced, so only those
    // captured before this one count.
    for (std::uint64_t k = 0; k < i && k < devices_.binding_edit.size(); ++k) {
        InputBinding const& earlier = devices_.binding_edit[k];
        // The direction is part of the comparison, so the two halves of one axis can serve two
        // actions.
        if (earlier.kind == binding.kind && earlier.code == binding.code &&
            earlier.direction == binding.direction) {
            return false;
        }
    }
    return true;
}

// Captures nine bindings in turn with a pause after each. The profile is written when the pause
// after the ninth ends, so Back before that discards the whole edit.
void Controller::binding_menu(InputSnapshot const& input, std::uint64_t elapsed_ns, Cues& cues)
{
    MenuKeys const keys{input.pressed};
    if (keys.back()) {
        devices_.duplicate = false;
        devices_.capture_delay_ns = 0;
        enter_screen(devices_.return_screen, devices_.return_selection);
        cues.push_back(MenuCue::forward);
        return;
    }
    bool const captured = input.captured_binding.has_value();
    if (devices_.capture_delay_ns != 0) {
        // Takes off no more than is left, so the unsigned count ends at 0: with 100 left and 250
        // elapsed, 100 is taken.
        devices_.capture_delay_ns -= std::min(elapsed_ns, devices_.capture_delay_ns);
        // A new capture cuts the pause short and is handled in the same call, unless all nine are
        // already done.
        if (devices_.capture_delay_ns != 0 && !captured) {
            return;
        }
        devices_.capture_delay_ns = 0;
        // All nine are captured. A binding that arrives in this last pause only ends it and is not
        // stored.
        if (devices_.capture_index >= 9) {
            InputProfile& profile = configured_profile();
            (nav_.screen == Screen::controller_keyboard_bindings ? profile.key : profile.pad) =
                devices_.binding_edit;
            settings_.saved = false;
            settings_.error.clear();
            request_settings_apply(false);
            enter_screen(devices_.return_screen, devices_.return_selection);
            return;
        }
        // The highlight moves to the next action only after the pause.
        nav_.selection = devices_.capture_index;
    }
    if (captured && devices_.capture_index < 9) {
        if (binding_acceptable(*input.captured_binding)) {
            std::uint64_t const i = devices_.capture_index;
            devices_.binding_edit[i] = *input.captured_binding;
            devices_.capture_index = i + 1;
            // An accepted binding clears the mark left by a refused one.
            devices_.duplicate = false;
            devices_.capture_delay_ns = capture_delay_ns;
            // The highlight stays on the action just captured for the length of the pause, so the
            // player can see the new binding.
            nav_.selection = i;
            cues.push_back(MenuCue::forward);
        } else {
            // Set for any refusal by binding_acceptable(), a reserved key as well as a repeated
            // one. The index stays, so the same action waits for another input.
            devices_.duplicate = true;
            cues.push_back(MenuCue::refused);
        }
    }
}

} // namespace varn::frontend
