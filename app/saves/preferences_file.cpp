/*
 * Reads and writes the preferences as key=value text. Loading starts from the defaults, lets
 * apply_preference set one member per line through the small value parsers, and validates the
 * whole only at the end. Saving validates first, formats the text in memory and then passes it to
 * write_state_file. Parsers and writers form pairs, so a key or binding form added on one side
 * needs its counterpart on the other.
 */
#include "app/saves/preferences_file.hpp"

#include "app/saves/state_text.hpp"
#include "data/shared_read_stream.hpp"
#include "data/state_file.hpp"
#include "data/utf8_path.hpp"

#include <charconv>
#include <cmath>
#include <fstream>
#include <locale>
#include <set>
#include <sstream>
#include <stdexcept>

namespace varn {
namespace {

// The noreturn attribute lets value-returning functions such as parse_on_off end in a call to fail
// without a return statement after it.
[[noreturn]] void fail(std::string const& message)
{
    throw std::runtime_error(message);
}

float parse_volume(std::string_view text)
{
    float value = 0.0f;
    char const* const end = text.data() + text.size();
    // from_chars ignores the locale, so "0.5" reads the same everywhere, while "0,5" stops at the
    // comma and fails the stop test. It does accept "nan" and "inf", which isfinite turns away. A
    // finite 1.5 passes here and is left to validate_preferences.
    auto const [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
    if (text.empty() || error != std::errc{} || stop != end || !std::isfinite(value)) {
        fail("Expected a finite volume between 0 and 1");
    }
    return value;
}

std::int32_t parse_calibration(std::string_view text)
{
    // digits is the text without one leading minus, used only for the character test; the number
    // itself is parsed from the full text. "-120" passes, while "-", "+5" and "--5" fail, and a
    // value too large for 32 bits is reported through error.
    std::string_view digits = text;
    if (digits.starts_with('-')) {
        digits.remove_prefix(1);
    }
    std::int32_t value = 0;
    auto const [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos ||
        error != std::errc{} || stop != text.data() + text.size()) {
        fail("Expected a signed calibration value: " + std::string(text));
    }
    return value;
}

// Removes the sign from the caller's view as well as returning it: "3-" becomes "3" with the
// result -1. It has to run before parse_unsigned, which accepts digits only.
std::int32_t axis_direction(std::string_view& code)
{
    // Calling back() on an empty view is undefined, so an empty code is given a character that
    // fails the next test.
    char const sign = code.empty() ? '\0' : code.back();
    if (sign != '+' && sign != '-') {
        fail("Axis binding needs + or - direction");
    }
    code.remove_suffix(1);
    return sign == '+' ? 1 : -1;
}

void apply_player_key(InputProfile& profile, std::string_view key, std::string_view value)
{
    if (key == "input_device") {
        profile.input_device = std::string(value);
    } else if (key == "input_sensitivity") {
        // Text above 2147483647 turns negative in this cast, for example 4294967295 into -1, and
        // validate_profile then refuses it by its lower limit. The dead zone below relies on the
        // same check.
        profile.input_sensitivity = static_cast<std::int32_t>(parse_unsigned(value));
    } else if (key == "input_deadzone") {
        profile.input_deadzone = static_cast<std::int32_t>(parse_unsigned(value));
    } else if (key == "input_rumble") {
        profile.input_rumble = parse_on_off(value);
    } else {
        for (std::size_t i = 0; i < input_action_count; ++i) {
            auto const name = input_action_names[i];
            // The part after the four-character prefix must equal an action name exactly. Whether
            // the kind of binding suits a key or a pad slot is not checked here.
            if (key.starts_with("key_") && key.substr(4) == name) {
                profile.key[i] = parse_binding(value);
                return;
            }
            if (key.starts_with("pad_") && key.substr(4) == name) {
                profile.pad[i] = parse_binding(value);
                return;
            }
        }
        fail("Unknown preference: " + std::string(key));
    }
}

// Looks at the prefix alone, so a key with a wrong action name still gets through and is refused
// by apply_player_key.
bool is_player_key(std::string_view key)
{
    return key.starts_with("input_") || key.starts_with("key_") || key.starts_with("pad_");
}

char const* on_off(bool value)
{
    return value ? "on" : "off";
}

// The prefix is empty for player one and "p2_" for player two, the same text that apply_preference
// strips off when reading.
void write_profile(std::ostream& output, InputProfile const& profile, std::string_view prefix)
{
    output << prefix << "input_device=" << profile.input_device << '\n';
    output << prefix << "input_sensitivity=" << profile.input_sensitivity << '\n';
    output << prefix << "input_deadzone=" << profile.input_deadzone << '\n';
    output << prefix << "input_rumble=" << on_off(profile.input_rumble) << '\n';
    for (std::size_t i = 0; i < input_action_count; ++i) {
        output << prefix << "key_" << input_action_names[i] << '=';
        write_binding(output, profile.key[i]);
        output << '\n' << prefix << "pad_" << input_action_names[i] << '=';
        write_binding(output, profile.pad[i]);
        output << '\n';
    }
}

} // namespace

// Leading zeros are accepted, so "007" gives 7; 4294967296 overflows and is refused through error.
std::uint32_t parse_unsigned(std::string_view text)
{
    std::uint32_t value = 0;
    auto const [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars alone would accept a leading "-" for nothing here, but not "+"; digits only.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos ||
        error != std::errc{} || stop != text.data() + text.size()) {
        fail("Expected an unsigned integer: " + std::string(text));
    }
    return value;
}

bool parse_on_off(std::string_view text)
{
    if (text == "on") {
        return true;
    }
    if (text == "off") {
        return false;
    }
    fail("Expected on or off: " + std::string(text));
}

InputBinding parse_binding(std::string_view text)
{
    // One kind letter and at least one more character are needed, so code below never starts out
    // empty.
    if (text.size() < 2) {
        fail("Expected a keyboard, gamepad or calibrated joystick binding");
    }
    InputBinding binding;
    // The cases narrow code until only the digits are left for parse_unsigned at the end. For
    // "a2-" it starts as "2-"; axis_direction sets the direction to -1 and leaves "2". Keys and
    // buttons need no narrowing and keep the direction that a new InputBinding has.
    std::string_view code = text.substr(1);
    switch (text.front()) {
    case 'k':
        binding.kind = InputBindingKind::keyboard;
        break;
    case 'b':
        binding.kind = InputBindingKind::gamepad_button;
        break;
    case 'j':
        binding.kind = InputBindingKind::joystick_button;
        break;
    case 'a':
        binding.kind = InputBindingKind::gamepad_axis;
        binding.direction = axis_direction(code);
        break;
    case 'r': {
        binding.kind = InputBindingKind::joystick_axis;
        auto const colon = code.find(':');
        if (colon == std::string_view::npos) {
            fail("Joystick axis needs minimum, rest and maximum calibration");
        }
        // Taken before code is cut, since the calibration is part of the same view.
        // "r1+:-100:0:100" gives the calibration "-100:0:100" and the code "1+".
        std::string_view calibration = code.substr(colon + 1);
        code = code.substr(0, colon);
        std::int32_t* const values[3] = {&binding.minimum, &binding.rest, &binding.maximum};
        for (int i = 0; i < 3; ++i) {
            auto const next = calibration.find(':');
            bool const last = i == 2;
            // A colon must follow the first and second values and must not follow the third. With
            // two values the second has no colon and fails; with four the third still has one and
            // fails.
            if ((next == std::string_view::npos) != last) {
                fail("Joystick axis needs exactly three calibration values");
            }
            *values[i] = parse_calibration(calibration.substr(0, next));
            if (!last) {
                calibration.remove_prefix(next + 1);
            }
        }
        // The sign stands before the first colon, so it is at the end of code only after the split
        // above.
        binding.direction = axis_direction(code);
        break;
    }
    default:
        fail("Unknown input binding kind");
    }
    std::uint32_t const number = parse_unsigned(code);
    // Tested while still unsigned, so the cast below cannot change the number.
    if (number > 511) {
        fail("Input binding code is out of range");
    }
    binding.code = static_cast<std::int32_t>(number);
    return binding;
}

// Numbers follow the locale of the stream. format_preferences sets the classic one; a locale with
// digit grouping could write separators that parse_binding refuses.
void write_binding(std::ostream& output, InputBinding const& binding)
{
    switch (binding.kind) {
    case InputBindingKind::keyboard:
        output << 'k' << binding.code;
        return;
    case InputBindingKind::gamepad_button:
        output << 'b' << binding.code;
        return;
    case InputBindingKind::gamepad_axis:
        output << 'a' << binding.code << (binding.direction > 0 ? '+' : '-');
        return;
    case InputBindingKind::joystick_button:
        output << 'j' << binding.code;
        return;
    // Joystick axes are written here, in the order minimum, rest, maximum that parse_binding
    // expects. A new binding kind without its own case would also come out as "r".
    default:
        output << 'r' << binding.code << (binding.direction > 0 ? '+' : '-') << ':' << binding.minimum << ':'
               << binding.rest << ':' << binding.maximum;
        return;
    }
}

void apply_preference(Preferences& preferences, std::string_view key, std::string_view value)
{
    // The rest of the key must be a player key, so the call below cannot recurse again. "p2_width"
    // and "p2_p2_input_device" fail this test, fall through the chain and are refused with their
    // full names.
    if (key.starts_with("p2_") && is_player_key(key.substr(3))) {
        // Player two's keys are read as player one's, so the messages name the key without "p2_".
        Preferences scratch = default_preferences();
        // The work is done on a copy of player two's profile placed in the player one slot. If the
        // value is malformed, the exception leaves before the copy goes back, and player two stays
        // unchanged.
        scratch.player_one = preferences.player_two;
        apply_preference(scratch, key.substr(3), value);
        preferences.player_two = scratch.player_one;
        return;
    }
    auto& video = preferences.video;
    auto& audio = preferences.audio;
    if (key == "width") {
        video.width = parse_unsigned(value);
    } else if (key == "height") {
        video.height = parse_unsigned(value);
    } else if (key == "fps_limit") {
        video.fps_limit = parse_unsigned(value);
    } else if (key == "graphics_detail") {
        preferences.graphics_detail = parse_unsigned(value);
    } else if (key == "effects_volume") {
        audio.effects_volume = parse_unsigned(value);
    } else if (key == "music_volume") {
        audio.music_volume = parse_unsigned(value);
    } else if (key == "fullscreen") {
        video.fullscreen = parse_on_off(value);
    } else if (key == "vsync") {
        video.vsync = parse_on_off(value);
    } else if (key == "split_vertical") {
        preferences.split_vertical = parse_on_off(value);
    } else if (key == "mute") {
        audio.mute = parse_on_off(value);
    } else if (key == "game_music") {
        audio.game_music = parse_on_off(value);
    } else if (key == "stereo_effects") {
        audio.stereo_effects = parse_on_off(value);
    } else if (key == "volume") {
        audio.volume = parse_volume(value);
    } else if (is_player_key(key)) {
        apply_player_key(preferences.player_one, key, value);
    } else {
        fail("Unknown preference: " + std::string(key));
    }
}

Preferences parse_preferences(std::istream& input)
{
    Preferences preferences = default_preferences();
    std::set<std::string, std::less<>> seen;
    bool version_seen = false;
    std::uint64_t line_number = 0;
    std::string line;
    while (std::getline(input, line)) {
        // Blank and comment lines are counted too, so the number in the message is the line's real
        // position in the input.
        ++line_number;
        std::string_view const text = trim(line);
        if (text.empty() || text.front() == '#') {
            continue;
        }
        auto const equals = text.find('=');
        if (equals == std::string_view::npos) {
            fail("Preference line " + std::to_string(line_number) + " needs key=value");
        }
        std::string_view const key = trim(text.substr(0, equals));
        // The value may be empty: "input_device=" is how the keyboard is stored.
        std::string_view const value = trim(text.substr(equals + 1));
        // A repeated key is an error, so the order of the lines never decides which value wins.
        if (!seen.emplace(key).second) {
            fail("Duplicate preference: " + std::string(key));
        }
        if (key == "version") {
            if (value != "1") {
                fail("Unsupported native preferences version: " + std::string(value));
            }
            version_seen = true;
        } else {
            apply_preference(preferences, key, value);
        }
    }
    // Tested before the version, so a read that broke off early is not reported as a missing
    // version line.
    if (input.bad() || !input.eof()) {
        fail("Reading preferences failed");
    }
    if (!version_seen) {
        fail("Native preferences need version=1");
    }
    // Rules that involve several members can only be judged once the input has been read. A file
    // that swaps the keys of two actions has both on the same key after the first of the two
    // lines, and that must not be an error.
    validate_preferences(preferences);
    return preferences;
}

Preferences load_preferences(std::filesystem::path const& path)
{
    SharedReadStream input(path);
    if (!input) {
        std::error_code ignored;
        // Only a path with nothing at it gives the defaults. A link with a missing target counts
        // as existing, because symlink_status does not follow it, and a failed status query is an
        // error too.
        if (std::filesystem::symlink_status(path, ignored).type() != std::filesystem::file_type::not_found) {
            fail("Cannot read preferences: " + display_path(path));
        }
        return default_preferences();
    }
    try {
        return parse_preferences(input);
    } catch (std::exception const& error) {
        fail(display_path(path) + ": " + error.what());
    }
}

std::string format_preferences(Preferences const& preferences)
{
    // Besides the ranges, this limits input_device to an empty text, "auto" or a GUID form, so the
    // device text cannot contain a line break that would split its entry.
    validate_preferences(preferences);
    std::ostringstream output;
    // Another global locale could write 1920 as "1,920" or a volume as "0,5", and the parsers
    // would refuse both.
    output.imbue(std::locale::classic());
    auto const& video = preferences.video;
    auto const& audio = preferences.audio;
    output << "version=1\n";
    output << "width=" << video.width << '\n';
    output << "height=" << video.height << '\n';
    output << "fullscreen=" << on_off(video.fullscreen) << '\n';
    output << "vsync=" << on_off(video.vsync) << '\n';
    output << "fps_limit=" << video.fps_limit << '\n';
    output << "graphics_detail=" << preferences.graphics_detail << '\n';
    output << "split_vertical=" << on_off(preferences.split_vertical) << '\n';
    // Nine significant digits give every float back exactly.
    output.precision(9);
    // A volume of 0.8f is written as 0.800000012 and reads back as the same float.
    output << "volume=" << audio.volume << '\n';
    output << "mute=" << on_off(audio.mute) << '\n';
    output << "effects_volume=" << audio.effects_volume << '\n';
    output << "music_volume=" << audio.music_volume << '\n';
    output << "game_music=" << on_off(audio.game_music) << '\n';
    output << "stereo_effects=" << on_off(audio.stereo_effects) << '\n';
    write_profile(output, preferences.player_one, "");
    write_profile(output, preferences.player_two, "p2_");
    return output.str();
}

void save_preferences(std::filesystem::path const& path, Preferences const& preferences)
{
    // The text is complete before the writer is called, so preferences that fail validation never
    // reach the file.
    write_state_file(path, format_preferences(preferences));
}

} // namespace varn
