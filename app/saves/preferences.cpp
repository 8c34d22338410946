/*
 * Supplies the default preferences and checks a complete set of them, throwing at the first broken
 * rule and changing nothing. Both players go through validate_profile, whose flag only decides
 * whether automatic input is allowed. The profiles are not compared with each other, so the two
 * players may share a control.
 */
#include "app/saves/preferences.hpp"

#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>

namespace varn {
namespace {

bool is_device_guid(std::string_view text)
{
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

void validate_device(std::string_view device, bool player_one)
{
    // Player one's "auto" leaves here, so the next test can only meet player two's.
    if (device.empty() || (player_one && device == "auto")) {
        return;
    }
    if (device == "auto") {
        throw std::runtime_error("Automatic input is only available for player one");
    }
    // The rest must still be a full GUID: a bare "joystick:" leaves an empty text, which fails the
    // 32-digit test.
    if (device.starts_with("joystick:")) {
        device.remove_prefix(9);
    }
    if (!is_device_guid(device)) {
        throw std::runtime_error(
            "Input device must be an SDL gamepad/joystick GUID, auto or empty for keyboard");
    }
}

void validate_profile(InputProfile const& profile, bool player_one)
{
    if (profile.input_sensitivity < 1 || profile.input_sensitivity > 3 || profile.input_deadzone < 0 ||
        profile.input_deadzone > 30) {
        throw std::runtime_error("Input sensitivity must be 1..3 and deadzone 0..30 percent");
    }
    validate_device(profile.input_device, player_one);
    for (std::size_t i = 0; i < input_action_count; ++i) {
        std::string const name(input_action_names[i]);
        if (!is_valid_key_binding(profile.key[i], i) || !is_valid_pad_binding(profile.pad[i])) {
            throw std::runtime_error("Invalid control binding: " + name);
        }
        // Comparing only with earlier actions visits each pair once, and the error names the later
        // one: if actions 2 and 5 clash, it is thrown at i = 5.
        for (std::size_t j = 0; j < i; ++j) {
            auto const& key = profile.key[j];
            auto const& pad = profile.pad[j];
            bool const key_duplicate = key.kind == InputBindingKind::keyboard && key.direction == 1 &&
                                       key.code == profile.key[i].code;
            // Calibration is not compared: the same axis side is one control.
            bool const pad_duplicate = pad.kind == profile.pad[i].kind && pad.code == profile.pad[i].code &&
                                       pad.direction == profile.pad[i].direction;
            // Keys are compared with keys and pads with pads, so an action's own key and pad
            // bindings never clash.
            if (key_duplicate || pad_duplicate) {
                throw std::runtime_error("Duplicate control binding: " + name);
            }
        }
    }
}

} // namespace

Preferences default_preferences()
{
    return Preferences{};
}

void validate_preferences(Preferences const& preferences)
{
    auto const& video = preferences.video;
    if (video.width < 1 || video.width > 16384 || video.height < 1 || video.height > 16384) {
        throw std::runtime_error("Resolution dimensions must be between 1 and 16384");
    }
    // Zero passes and means uncapped.
    if (video.fps_limit > 1000) {
        throw std::runtime_error("FPS limit must be 0 (uncapped) or between 1 and 1000");
    }
    if (preferences.graphics_detail > 4) {
        throw std::runtime_error("Graphics detail must be between 0 and 4");
    }
    auto const& audio = preferences.audio;
    // NaN compares false with both limits and would pass the range tests alone, so isfinite is
    // needed.
    if (!std::isfinite(audio.volume) || audio.volume < 0.0f || audio.volume > 1.0f) {
        throw std::runtime_error("Volume must be between 0 and 1");
    }
    if (audio.effects_volume > 100 || audio.music_volume > 100) {
        throw std::runtime_error("Effects and music volumes must be between 0 and 100");
    }
    validate_profile(preferences.player_one, true);
    validate_profile(preferences.player_two, false);
}

} // namespace varn
