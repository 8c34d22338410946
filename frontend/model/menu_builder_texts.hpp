#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace varn::frontend::menu_texts {

// The words of the pages that the menu builder makes itself, per language.
struct PageTexts {
    std::string_view extras_hint, settings_sound_retry, saved, save_failed, back_retries, together, configure,
        disconnected, select_gamepad, gamepad_options, wheel_options, wheel_native_help, pad_native_help,
        wheel_feedback_help, wheel_configure_help, deadzone, deadzone_help, reset, reset_help, vibration_help,
        connect_gamepad, cancel, binding_used, move_axis, vibration, force_feedback, automatic;
    // FULLSCREEN, VSYNC, FPS LIMIT, APPLY / SAVE, YES, NO, UNCAPPED, the change hint, the apply help,
    // the back help, saved, the failure.
    std::array<std::string_view, 12> graphics;
    // BACK, YES, NO, the save failure, the back help, the four group names and descriptions.
    std::array<std::string_view, 13> extras;
};

struct ExtrasOption {
    std::uint64_t code;
    std::array<std::string_view, 5> name;
    std::array<std::string_view, 5> description;
};

std::array<PageTexts, 5> const& page_texts();
std::array<ExtrasOption, 19> const& extras_options();

} // namespace varn::frontend::menu_texts
