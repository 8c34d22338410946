/*
 * Checks which input profiles pass validation and that the README describes the default bindings.
 * The validation tests start from a default profile, change one slot or one pair of settings, and
 * compare the text of the resulting error. The README test reads the table of controls from the
 * source tree, splits it into cells and compares them with the SDL key names and with wording
 * built here for pad bindings. A change to a default binding therefore needs the matching README
 * row changed too.
 */
#include "input/input_profile.hpp"
#include "tests/support/build_tree.hpp"
#include "tests/support/error_text.hpp"

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_keyboard.h>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace varn {
namespace {

constexpr char const* range_message = "Input requires sensitivity1..3 and deadzone0..30 percent";
constexpr char const* binding_message = "Input contains an invalid physical binding";

// Gives the error's text, or "(no exception)" when the profile is accepted, so that one comparison
// serves both the valid and the invalid rows of a table.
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
    // Both ends of each range are accepted and the first value beyond each end is refused. The
    // other setting stays in range in the refused rows, so each of them tests a single limit.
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
    // Direction has a meaning for an axis, not for a key, so a key carrying -1 must be refused.
    InputBinding upward_key = key_binding(4);
    upward_key.direction = -1;
    // The same code can be right for one action and wrong for another: 82 passes for throttle and
    // fails for horn. Neighbouring codes mark the limits, with 115 refused and 116 accepted, then
    // 511 accepted and 512 refused.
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
        // The other slots keep their defaults, which must be valid themselves or the accepted rows
        // would fail too.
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
    // Pairs mark the highest code for each kind: 25 and 26 for gamepad buttons, 5 and 6 for
    // gamepad axes, 127 and 128 for joystick buttons, 31 and 32 for joystick axes. The last three
    // numbers of a joystick axis are minimum, rest and maximum. They must fit in 16 signed bits,
    // rest may not lie below the minimum, and there must be travel from rest towards the bound
    // direction.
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

// The README's words for a default pad binding.
std::string pad_words(InputBinding const& binding)
{
    if (binding.kind == InputBindingKind::gamepad_axis) {
        switch (binding.code) {
        case SDL_GAMEPAD_AXIS_RIGHT_TRIGGER:
            return "right trigger";
        case SDL_GAMEPAD_AXIS_LEFT_TRIGGER:
            return "left trigger";
        // Both steering directions share this axis, so only the sign tells them apart.
        case SDL_GAMEPAD_AXIS_LEFTX:
            return binding.direction < 0 ? "left stick left" : "left stick right";
        default:
            break;
        }
    } else if (binding.kind == InputBindingKind::gamepad_button) {
        switch (binding.code) {
        case SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER:
            return "right shoulder button";
        case SDL_GAMEPAD_BUTTON_LEFT_SHOULDER:
            return "left shoulder button";
        case SDL_GAMEPAD_BUTTON_NORTH:
            return "top face button (Y)";
        case SDL_GAMEPAD_BUTTON_WEST:
            return "left face button (X)";
        case SDL_GAMEPAD_BUTTON_EAST:
            return "right face button (B)";
        case SDL_GAMEPAD_BUTTON_SOUTH:
            return "bottom face button (A)";
        default:
            break;
        }
    }
    // A default binding without wording gets this text, which then shows up as a mismatch with the
    // README cell.
    return "(a binding the README has no words for)";
}

// Strips spaces only, not tabs. For " Up " the first kept index is 1 and the last is 2, so the
// length is 2 - 1 + 1 = 2.
std::string trimmed(std::string const& text)
{
    std::size_t const first = text.find_first_not_of(' ');
    // A blank cell has to be caught first, because substr would throw when given npos as its
    // start.
    return first == std::string::npos ? std::string()
                                      : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The body rows of the README's table of controls, each as its cells.
std::vector<std::vector<std::string>> readme_control_rows()
{
    // If the file can't be opened, the loop ends at once and no rows come back, which the caller's
    // row count check reports.
    std::ifstream readme(test::tests_source_dir().parent_path() / "README.md");
    std::vector<std::vector<std::string>> rows;
    bool in_table = false;
    for (std::string line; std::getline(readme, line);) {
        if (!in_table) {
            // The header is matched by its opening words and then skipped, so rewording those two
            // columns in the README means changing this text as well.
            in_table = line.starts_with("| action | player one's key |");
            continue;
        }
        // The first line without a leading bar ends the table, which keeps later tables in the
        // README out of the result.
        if (!line.starts_with("|")) {
            break;
        }
        if (line.starts_with("|---")) {
            continue;
        }
        std::vector<std::string> cells;
        // Starts after the leading bar and ends a cell at each following one, so "| a | b |" gives
        // "a" and "b". Text after the last bar is dropped, so a row needs its closing bar.
        for (std::size_t at = 1, end = 0; (end = line.find('|', at)) != std::string::npos; at = end + 1) {
            cells.push_back(trimmed(line.substr(at, end - at)));
        }
        rows.push_back(cells);
    }
    return rows;
}

// What a player reads about the default controls is what the program binds: the rows in action
// order, player one's and player two's keys by their SDL names, and the pad's binding.
TEST(InputProfile, TheReadmeTableOfControlsShowsTheDefaultBindings)
{
    InputProfile const one = default_player_one_profile();
    InputProfile const two = default_player_two_profile();
    auto const rows = readme_control_rows();
    // Has to stop the test on failure, since the loop below indexes the rows by action.
    ASSERT_EQ(rows.size(), input_action_count) << "one row for each action";
    for (std::size_t action = 0; action < input_action_count; ++action) {
        SCOPED_TRACE(input_action_names[action]);
        // The cells are the action, the two players' keys and the pad binding. Stopping here keeps
        // the indexes below in range.
        ASSERT_EQ(rows[action].size(), 4u);
        EXPECT_EQ(rows[action][1], SDL_GetScancodeName(static_cast<SDL_Scancode>(one.key[action].code)));
        EXPECT_EQ(rows[action][2], SDL_GetScancodeName(static_cast<SDL_Scancode>(two.key[action].code)));
        // The table has one pad column for both players, so it can be true only while the two
        // layouts are equal.
        EXPECT_EQ(one.pad[action], two.pad[action]) << "both players share the pad layout";
        EXPECT_EQ(rows[action][3], pad_words(one.pad[action]));
    }
}

} // namespace
} // namespace varn
