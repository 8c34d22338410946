/*
 * Fixes the text format, the limits and the error messages of the player preferences.
 * parse_preferences reads key=value lines, validate_preferences checks ranges and control
 * bindings, and format_preferences refuses to write what does not validate. load_preferences and
 * save_preferences do the same work for a path. Messages are compared whole, so where the input
 * has several faults the tests also settle which one is reported first. Bindings have a short text
 * form of their own, which is tested on its own in both directions.
 */
#include "app/saves/preferences.hpp"
#include "app/saves/preferences_file.hpp"
#include "data/utf8_path.hpp"
#include "tests/support/platform.hpp"
#include "tests/support/temp_dir.hpp"

#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>

namespace varn {
namespace {

using test::TempDir;
using ::testing::ThrowsMessage;

// Compared character by character with the written defaults, so a new, renamed or moved key has to
// be changed here as well. Player two's keys repeat player one's with the prefix p2_, while the
// video and audio keys exist once. An empty input_device means the keyboard.
std::string const default_preferences_text = R"(version=1
width=1280
height=720
fullscreen=on
vsync=on
fps_limit=120
graphics_detail=4
split_vertical=off
volume=1
mute=off
effects_volume=100
music_volume=100
game_music=on
stereo_effects=on
input_device=
input_sensitivity=2
input_deadzone=2
input_rumble=on
key_throttle=k82
pad_throttle=a5+
key_brake=k81
pad_brake=a4+
key_left=k80
pad_left=a0-
key_right=k79
pad_right=a0+
key_gear_up=k9
pad_gear_up=b10
key_gear_down=k25
pad_gear_down=b9
key_camera_rear=k29
pad_camera_rear=b3
key_camera_next=k6
pad_camera_next=b2
key_horn=k30
pad_horn=b1
p2_input_device=
p2_input_sensitivity=2
p2_input_deadzone=2
p2_input_rumble=on
p2_key_throttle=k26
p2_pad_throttle=a5+
p2_key_brake=k22
p2_pad_brake=a4+
p2_key_left=k4
p2_pad_left=a0-
p2_key_right=k7
p2_pad_right=a0+
p2_key_gear_up=k21
p2_pad_gear_up=b10
p2_key_gear_down=k8
p2_pad_gear_down=b9
p2_key_camera_rear=k20
p2_pad_camera_rear=b3
p2_key_camera_next=k43
p2_pad_camera_next=b2
p2_key_horn=k31
p2_pad_horn=b1
)";

Preferences parse_text(std::string const& text)
{
    std::istringstream input(text);
    return parse_preferences(input);
}

// Has 32 lower-case hexadecimal digits. The tests use it both bare and after "joystick:", and
// derive bad devices from it by cutting off a digit or changing the prefix.
std::string const guid = "0300a1b2c3d4e5f60718293a4b5c6d7e";

TEST(PreferencesFile, DefaultsAreTheFiftyEightLines)
{
    EXPECT_EQ(format_preferences(default_preferences()), default_preferences_text);
    // Ties the number of lines to the test's name, so an added key shows up here too.
    EXPECT_EQ(std::count(default_preferences_text.begin(), default_preferences_text.end(), '\n'), 58);
    EXPECT_EQ(parse_text(default_preferences_text), default_preferences());
    // Keys that are left out keep their defaults, so a file with only the version is complete.
    EXPECT_EQ(parse_text("version=1"), default_preferences());
}

TEST(PreferencesFile, EveryWrittenRecordReadsBackTheSame)
{
    Preferences preferences;
    preferences.video = {1920, 1080, false, false, 0};
    preferences.graphics_detail = 0;
    preferences.split_vertical = true;
    preferences.audio = {0.8f, true, 0, 55, false, false};
    preferences.player_one.input_device = "auto";
    // Binding slots follow the order of the keys in the file: 0 throttle, 1 brake, 2 left, 3
    // right, 4 gear up, 5 gear down, 6 camera rear, 7 camera next, 8 horn. Slots 0 and 1 may share
    // axis 2 here because they use opposite directions.
    preferences.player_one.pad[0] = joystick_axis_binding(2, 1, 0, 0, 32767);
    preferences.player_one.pad[1] = joystick_axis_binding(2, -1, -32768, -5, 32767);
    preferences.player_one.pad[4] = joystick_button_binding(127);
    // The automatic device is for player one only, so player two gets a named joystick.
    preferences.player_two.input_device = "joystick:" + guid;
    preferences.player_two.input_sensitivity = 3;
    preferences.player_two.input_deadzone = 30;
    preferences.player_two.input_rumble = false;
    // 511 is the highest key code that is accepted; 512 is refused in the range test below.
    preferences.player_two.key[8] = key_binding(511);

    auto const text = format_preferences(preferences);
    // 0.8 has no exact float form. Nine significant digits are enough to read back the very same
    // float, where a plain 0.8 would hide how it is written.
    EXPECT_THAT(text, ::testing::HasSubstr("\nvolume=0.800000012\n"));
    // Reads as joystick axis 2, negative direction, then the minimum, rest and maximum of its
    // calibration.
    EXPECT_THAT(text, ::testing::HasSubstr("\npad_brake=r2-:-32768:-5:32767\n"));
    EXPECT_EQ(parse_text(text), preferences);

    // Hard cases for the digits: a repeating fraction, a very small number, zero and the largest
    // float below 1. The comparison is exact, so a single lost bit fails.
    for (float volume : {0.1f, 1.0f / 3.0f, 1e-7f, 0.0f, 0.99999994f}) {
        preferences.audio.volume = volume;
        EXPECT_EQ(parse_text(format_preferences(preferences)).audio.volume, volume);
    }
}

TEST(PreferencesFile, ReadsLooseLines)
{
    // Comment lines, blank lines, carriage returns and blanks around the key and value are
    // allowed, and the last line needs no line break.
    auto const preferences = parse_text("# comment\r\n\r\n \t version \t=\t 1 \r\n"
                                        "width = 800\r\n"
                                        "p2_input_device=" +
                                        guid +
                                        "\n"
                                        "height=600");
    EXPECT_EQ(preferences.video.width, 800u);
    EXPECT_EQ(preferences.video.height, 600u);
    EXPECT_EQ(preferences.player_two.input_device, guid);
}

TEST(PreferencesFile, RefusesMalformedFiles)
{
    // Pairs a whole file with the exact message it must give. Most texts have one fault, and the
    // last ones have several to show which wins.
    struct Case {
        std::string text;
        std::string message;
    };
    for (auto const& [text, message] : std::vector<Case>{
             {"", "Native preferences need version=1"},
             {"width=800\n", "Native preferences need version=1"},
             {"width=wide\n", "Expected an unsigned integer: wide"},
             {"version=01\n", "Unsupported native preferences version: 01"},
             {"version=1\nversion=1\n", "Duplicate preference: version"},
             {"version=1\nwidth=800\n width = 900\n", "Duplicate preference: width"},
             {"version=1\n# note\nwidth\n", "Preference line 3 needs key=value"},
             {"version=1\nwidth=800 # wide\n", "Expected an unsigned integer: 800 # wide"},
             {"version=1\nWidth=800\n", "Unknown preference: Width"},
             {"version=1\n=800\n", "Unknown preference: "},
             {"version=1\np2_volume=1\n", "Unknown preference: p2_volume"},
             {"version=1\np2_input_speed=1\n", "Unknown preference: input_speed"},
             {"version=1\np2_key_jump=k4\n", "Unknown preference: key_jump"},
             {"version=1\np2_input_rumble=yes\n", "Expected on or off: yes"},
             {"version=1\nvsync=On\n", "Expected on or off: On"},
             {"version=1\nkey_horn=k4=\n", "Expected an unsigned integer: 4="},
             {"version=1\nwidth=-1\n", "Expected an unsigned integer: -1"},
             {"version=1\nwidth=+1\n", "Expected an unsigned integer: +1"},
             {"version=1\nwidth=4294967296\n", "Expected an unsigned integer: 4294967296"},
             {"version=1\nwidth=\n", "Expected an unsigned integer: "},
             {"version=1\nvolume=inf\n", "Expected a finite volume between 0 and 1"},
             {"version=1\nvolume=nan\n", "Expected a finite volume between 0 and 1"},
             {"version=1\nvolume=+0.5\n", "Expected a finite volume between 0 and 1"},
             {"version=1\nvolume=0.5x\n", "Expected a finite volume between 0 and 1"},
             {"version=1\nvolume=\n", "Expected a finite volume between 0 and 1"},
             {"version=1\nvolume=1.5\n", "Volume must be between 0 and 1"},
             {"version=1\nvolume=-0.1\n", "Volume must be between 0 and 1"},
             {"version=1\np2_input_device=auto\n", "Automatic input is only available for player one"},
             {"width=x\nwidth=0\n", "Expected an unsigned integer: x"},
             {"version=1\nwidth=0\nfps_limit=1001\n", "Resolution dimensions must be between 1 and 16384"},
         }) {
        EXPECT_THAT([&] { parse_text(text); }, ThrowsMessage<std::runtime_error>(message)) << text;
    }
}

TEST(PreferencesFile, ValidatesRangesInOrder)
{
    // Each change is applied to fresh defaults, so the expected message comes from that change
    // alone.
    struct Case {
        std::function<void(Preferences&)> change;
        std::string message;
    };
    std::string const resolution = "Resolution dimensions must be between 1 and 16384";
    std::string const input = "Input sensitivity must be 1..3 and deadzone 0..30 percent";
    std::string const device =
        "Input device must be an SDL gamepad/joystick GUID, auto or empty for keyboard";
    // Slot 8, the horn, serves for most binding faults. A binding is invalid when its code is out
    // of range, its kind does not suit the key or pad list, or its axis has no travel in the
    // chosen direction: with minimum 0 and rest 0, the negative side is empty. For player one,
    // keys 79 and 82 are invalid on the throttle and brake, though they are the defaults for right
    // and throttle. Key 9 on the horn is a duplicate, because gear up has it.
    for (auto const& [change, message] : std::vector<Case>{
             {[](Preferences& p) { p.video.width = 0; }, resolution},
             {[](Preferences& p) { p.video.height = 16385; }, resolution},
             {[](Preferences& p) { p.video.fps_limit = 1001; },
              "FPS limit must be 0 (uncapped) or between 1 and 1000"},
             {[](Preferences& p) { p.graphics_detail = 5; }, "Graphics detail must be between 0 and 4"},
             {[](Preferences& p) { p.audio.music_volume = 101; },
              "Effects and music volumes must be between 0 and 100"},
             {[](Preferences& p) { p.audio.effects_volume = 101; },
              "Effects and music volumes must be between 0 and 100"},
             {[](Preferences& p) { p.player_one.input_sensitivity = 0; }, input},
             {[](Preferences& p) { p.player_two.input_deadzone = 31; }, input},
             {[](Preferences& p) { p.player_two.input_deadzone = -1; }, input},
             {[](Preferences& p) { p.player_one.input_device = guid.substr(1); }, device},
             {[&](Preferences& p) { p.player_one.input_device = "Joystick:" + guid; }, device},
             {[](Preferences& p) { p.player_one.input_device = "0300A1B2C3D4E5F60718293A4B5C6D7E"; }, device},
             {[](Preferences& p) { p.player_one.key[0] = key_binding(79); },
              "Invalid control binding: throttle"},
             {[](Preferences& p) { p.player_one.key[1] = key_binding(82); },
              "Invalid control binding: brake"},
             {[](Preferences& p) { p.player_two.key[2] = key_binding(26); },
              "Duplicate control binding: left"},
             {[](Preferences& p) { p.player_one.key[8] = key_binding(40); }, "Invalid control binding: horn"},
             {[](Preferences& p) { p.player_one.key[8] = key_binding(58); }, "Invalid control binding: horn"},
             {[](Preferences& p) { p.player_one.key[8] = key_binding(0); }, "Invalid control binding: horn"},
             {[](Preferences& p) { p.player_one.key[8] = key_binding(512); },
              "Invalid control binding: horn"},
             {[](Preferences& p) { p.player_one.key[8] = gamepad_button_binding(4); },
              "Invalid control binding: horn"},
             {[](Preferences& p) { p.player_one.pad[8] = gamepad_button_binding(6); },
              "Invalid control binding: horn"},
             {[](Preferences& p) { p.player_one.pad[8] = key_binding(4); }, "Invalid control binding: horn"},
             {[](Preferences& p) { p.player_one.pad[8] = gamepad_axis_binding(6, 1); },
              "Invalid control binding: horn"},
             {[](Preferences& p) { p.player_one.pad[8] = joystick_button_binding(128); },
              "Invalid control binding: horn"},
             {[](Preferences& p) { p.player_one.pad[8] = joystick_axis_binding(32, 1); },
              "Invalid control binding: horn"},
             {[](Preferences& p) { p.player_one.pad[8] = joystick_axis_binding(2, -1, 0, 0, 32767); },
              "Invalid control binding: horn"},
             {[](Preferences& p) { p.player_one.pad[8] = joystick_axis_binding(2, 1, 5, 5, 5); },
              "Invalid control binding: horn"},
             {[](Preferences& p) { p.player_one.key[8] = key_binding(9); },
              "Duplicate control binding: horn"},
             {[](Preferences& p) { p.player_one.pad[8] = gamepad_axis_binding(0, -1); },
              "Duplicate control binding: horn"},
             {[](Preferences& p) {
                  // Same axis and same direction as the next binding but another calibration. That
                  // still counts as a duplicate, since calibration does not make it a different
                  // control.
                  p.player_one.pad[6] = joystick_axis_binding(2, 1, -100, 0, 100);
                  p.player_one.pad[7] = joystick_axis_binding(2, 1);
              },
              "Duplicate control binding: camera_next"},
             {[](Preferences& p) {
                  // Two faults at once: a key in the pad list at slot 4, and key 9 at slot 5,
                  // which slot 4 already uses. The invalid binding is the one reported.
                  p.player_one.pad[4] = key_binding(4);
                  p.player_one.key[5] = key_binding(9);
              },
              "Invalid control binding: gear_up"},
         }) {
        Preferences preferences;
        change(preferences);
        EXPECT_THAT([&] { validate_preferences(preferences); }, ThrowsMessage<std::runtime_error>(message))
            << message;
        // Formatting runs the same validation and gives the same message, so a bad record never
        // becomes text.
        EXPECT_THAT([&] { format_preferences(preferences); }, ThrowsMessage<std::runtime_error>(message))
            << message;
    }

    Preferences valid;
    // Values at the edge of what is allowed: the largest width, the smallest height, and 0 for an
    // uncapped frame rate.
    valid.video = {16384, 1, true, true, 0};
    valid.audio.volume = 0.0f;
    valid.player_one.input_device = guid;
    // Travel exists only above the rest position, so the positive direction is valid here although
    // the negative one was refused above. Slot 7 takes the other direction of the same axis, which
    // is not a duplicate.
    valid.player_one.pad[8] = joystick_axis_binding(2, 1, 0, 0, 32767);
    valid.player_one.pad[7] = joystick_axis_binding(2, -1);
    // Key 82 is player one's throttle by default. Player two may still use it, so duplicates are
    // looked for within one player.
    valid.player_two.key[0] = key_binding(82);
    EXPECT_NO_THROW(validate_preferences(valid));
}

TEST(PreferencesFile, BindingTexts)
{
    struct Case {
        std::string text;
        std::string message;
    };
    // The form is a lower-case kind letter, a number, a direction for axes and, for a joystick
    // axis, three values after colons. The direction must stand right before the first colon, so
    // r2:1:2:3 lacks it even though the values are there. An empty part is reported as a bad value
    // when the count is right, as in r2+:1::3. 2147483648 is one more than a signed 32-bit value
    // holds.
    for (auto const& [text, message] : std::vector<Case>{
             {"k", "Expected a keyboard, gamepad or calibrated joystick binding"},
             {"", "Expected a keyboard, gamepad or calibrated joystick binding"},
             {"x1", "Unknown input binding kind"},
             {"K4", "Unknown input binding kind"},
             {"a2", "Axis binding needs + or - direction"},
             {"r2:1:2:3", "Axis binding needs + or - direction"},
             {"r:1:2:3", "Axis binding needs + or - direction"},
             {"r2+", "Joystick axis needs minimum, rest and maximum calibration"},
             {"r2+:1:2", "Joystick axis needs exactly three calibration values"},
             {"r2+:1:2:3:4", "Joystick axis needs exactly three calibration values"},
             {"r2+:", "Joystick axis needs exactly three calibration values"},
             {"r2+:1::3", "Expected a signed calibration value: "},
             {"r2+:1:+2:3", "Expected a signed calibration value: +2"},
             {"r2+:1:-:3", "Expected a signed calibration value: -"},
             {"r2+:1:2:2147483648", "Expected a signed calibration value: 2147483648"},
             {"k512", "Input binding code is out of range"},
             {"k4x", "Expected an unsigned integer: 4x"},
             {"a+", "Expected an unsigned integer: "},
             {"b-1", "Expected an unsigned integer: -1"},
         }) {
        EXPECT_THAT([&] { parse_binding(text); }, ThrowsMessage<std::runtime_error>(message)) << text;
    }

    struct Form {
        std::string text;
        InputBinding binding;
    };
    // These forms must survive both ways unchanged. A default calibration is written out in full,
    // as r1+ shows. The lowest calibration value is spelled -2147483647 - 1 because 2147483648
    // does not fit an int literal.
    for (auto const& [text, binding] : std::vector<Form>{
             {"k82", key_binding(82)},
             {"b10", gamepad_button_binding(10)},
             {"a0-", gamepad_axis_binding(0, -1)},
             {"j127", joystick_button_binding(127)},
             {"r1+:-32768:0:32767", joystick_axis_binding(1, 1)},
             {"r31-:-2147483648:7:2147483647", joystick_axis_binding(31, -1, -2147483647 - 1, 7, 2147483647)},
         }) {
        EXPECT_EQ(parse_binding(text), binding) << text;
        std::ostringstream written;
        write_binding(written, binding);
        EXPECT_EQ(written.str(), text);
    }
    // Leading zeros are accepted on reading but not written back, so this text cannot stand in the
    // two-way list above.
    EXPECT_EQ(parse_binding("k007"), key_binding(7));
}

TEST(PreferencesFile, LoadAndSave)
{
    TempDir temp;
    auto const path = temp / "varn" / "preferences.cfg";
    // A missing file gives the defaults, and loading creates neither the file nor its folder.
    EXPECT_EQ(load_preferences(path), default_preferences());
    EXPECT_FALSE(std::filesystem::exists(temp / "varn"));

    // An empty file exists, so it is refused for lacking a version instead of being taken for a
    // missing one.
    test::write_file(path, "");
    EXPECT_THAT(
        [&] { load_preferences(path); },
        ThrowsMessage<std::runtime_error>(display_path(path) + ": Native preferences need version=1"));
    test::write_file(path, "version=1\nmute=on\nmute=off\n");
    EXPECT_THAT([&] { load_preferences(path); },
                ThrowsMessage<std::runtime_error>(display_path(path) + ": Duplicate preference: mute"));

    Preferences preferences;
    preferences.video.width = 800;
    save_preferences(path, preferences);
    EXPECT_EQ(load_preferences(path), preferences);

    Preferences invalid;
    invalid.graphics_detail = 9;
    // A detail of 9 is above the limit of 4. Validation has to come before the old file is
    // touched, or the refused save would destroy the player's settings.
    EXPECT_THROW(save_preferences(path, invalid), std::runtime_error);
    EXPECT_EQ(load_preferences(path), preferences) << "a refused save keeps the old file";

    if (test::windows_build) {
        return; // wine makes no symbolic links
    }
    auto const loop = temp / "loop.cfg";
    // A link to itself can never be resolved, so opening it fails for another reason than a
    // missing file. The loader must report that and not fall back to the defaults.
    std::filesystem::create_symlink(loop, loop);
    EXPECT_THAT([&] { load_preferences(loop); },
                ThrowsMessage<std::runtime_error>("Cannot read preferences: " + display_path(loop)));
}

} // namespace
} // namespace varn
