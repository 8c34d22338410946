#include "input/input_profile.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace varn {
namespace {

constexpr char const* range_message = "Input requires sensitivity1..3 and deadzone0..30 percent";
constexpr char const* binding_message = "Input contains an invalid physical binding";

std::string validation_error(InputProfile const& profile)
{
    return test::error_text<std::runtime_error>([&] { profile.validate(); });
}

TEST(InputProfile, DefaultsAreValid)
{
    EXPECT_EQ(validation_error(default_player_one_profile()), "(no exception)");
    EXPECT_EQ(validation_error(default_player_two_profile()), "(no exception)");
    EXPECT_EQ(default_player_two_profile().key[0], key_binding(26));
    EXPECT_EQ(default_player_two_profile().key[8], key_binding(31));
    EXPECT_EQ(default_player_one_profile().pad[2], gamepad_axis_binding(0, -1));
}

TEST(InputProfile, SensitivityAndDeadzoneRanges)
{
    struct Case {
        std::int32_t sensitivity, deadzone;
        bool valid;
    };
    for (Case const c : {Case{1, 0, true}, Case{3, 30, true}, Case{0, 2, false}, Case{4, 2, false},
                         Case{2, 31, false}, Case{2, -1, false}}) {
        InputProfile profile;
        profile.input_sensitivity = c.sensitivity;
        profile.input_deadzone = c.deadzone;
        EXPECT_EQ(validation_error(profile), c.valid ? "(no exception)" : range_message)
            << c.sensitivity << " " << c.deadzone;
    }
}

TEST(InputProfile, KeyBindings)
{
    struct Case {
        InputAction action;
        InputBinding binding;
        bool valid;
    };
    InputBinding upward_key = key_binding(4);
    upward_key.direction = -1;
    for (Case const c : {
             Case{InputAction::throttle, key_binding(82), true}, // Up in its own place
             Case{InputAction::right, key_binding(79), true},
             Case{InputAction::horn, key_binding(82), false}, // Up elsewhere
             Case{InputAction::left, key_binding(79), false}, // Right for left
             Case{InputAction::horn, key_binding(41), false}, // Escape
             Case{InputAction::horn, key_binding(62), false}, // F5
             Case{InputAction::horn, key_binding(88), false}, // keypad Enter
             Case{InputAction::horn, key_binding(83), false}, // Num Lock
             Case{InputAction::horn, key_binding(104), false},
             Case{InputAction::horn, key_binding(115), false},
             Case{InputAction::horn, key_binding(116), true}, Case{InputAction::horn, key_binding(0), false},
             Case{InputAction::horn, key_binding(511), true},
             Case{InputAction::horn, key_binding(512), false}, Case{InputAction::horn, upward_key, false},
             Case{InputAction::horn, gamepad_button_binding(1), false}, // wrong kind in a key slot
         }) {
        InputProfile profile;
        profile.key[index_of(c.action)] = c.binding;
        EXPECT_EQ(validation_error(profile), c.valid ? "(no exception)" : binding_message)
            << input_action_name(c.action) << " " << c.binding.code;
    }
}

TEST(InputProfile, PadBindings)
{
    struct Case {
        InputBinding binding;
        bool valid;
    };
    InputBinding pushed_button = gamepad_button_binding(1);
    pushed_button.direction = -1;
    for (Case const c : {
             Case{gamepad_button_binding(25), true},
             Case{gamepad_button_binding(26), false},
             Case{gamepad_button_binding(6), false}, // start
             Case{gamepad_button_binding(-1), false},
             Case{pushed_button, false},
             Case{gamepad_axis_binding(5, -1), true},
             Case{gamepad_axis_binding(6, 1), false},
             Case{gamepad_axis_binding(0, 0), false},
             Case{joystick_button_binding(127), true},
             Case{joystick_button_binding(128), false},
             Case{joystick_axis_binding(31, 1), true},
             Case{joystick_axis_binding(32, 1), false},
             Case{joystick_axis_binding(0, -1, -100, -100, 100), false}, // no travel below rest
             Case{joystick_axis_binding(0, 1, -100, -100, 100), true},
             Case{joystick_axis_binding(0, 1, -100, 100, 100), false}, // no travel above rest
             Case{joystick_axis_binding(0, -1, -100, 100, 100), true},
             Case{joystick_axis_binding(0, 1, 100, 100, 100), false},
             Case{joystick_axis_binding(0, 1, -200, -300, 100), false},
             Case{joystick_axis_binding(0, 1, -32769, 0, 100), false},
             Case{joystick_axis_binding(0, 1, 0, 0, 32768), false},
             Case{key_binding(4), false},
             Case{InputBinding{static_cast<InputBindingKind>(5), 0}, false},
         }) {
        InputProfile profile;
        profile.pad[index_of(InputAction::horn)] = c.binding;
        EXPECT_EQ(validation_error(profile), c.valid ? "(no exception)" : binding_message)
            << static_cast<int>(c.binding.kind) << " " << c.binding.code;
    }
}

} // namespace
} // namespace varn
