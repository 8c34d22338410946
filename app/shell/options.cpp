/*
 * Turns the command-line words into an Options value and lays the preference overrides over a set
 * of preferences. parse_options walks the arguments once, passes each valued option to store, then
 * checks which options may stand together, and last tries the overrides on the default
 * preferences. An override is recorded twice: as key and text in Options::overrides, which
 * apply_options reads later, and as a Setting, which lives only during parsing so that a failure
 * can name the option as typed. The first broken rule found ends parsing with an exception, so the
 * order of the checks decides which message the user sees.
 */
#include "app/shell/options.hpp"

#include "app/saves/preferences.hpp"
#include "app/saves/preferences_file.hpp"
#include "data/utf8_path.hpp"
#include "network/endpoint.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace varn {
namespace {

// The adjacent literals join into one text, so each entry must carry its own line feed; the
// --step-input entry spans two pieces and has it only in the second.
constexpr std::string_view usage =
    "VARN native startup\n"
    "  --data-root DIR        Read-only original 1.1a game data\n"
    "  --resolution WIDTHxHEIGHT | --width N --height N (default 1280x720)\n"
    "  --fullscreen on|off    Window mode (default on)\n"
    "  --vsync on|off         Presentation synchronization (default on)\n"
    "  --fps-limit N          Presentation ceiling (default 120), 0 disables the cap\n"
    "  --graphics-detail 0..4 Low/medium/high/very high/Mega detail (default 4)\n"
    "  --gpu-driver vulkan|direct3d12|metal\n"
    "                         GPU backend (Windows default Vulkan; other platforms SDL default)\n"
    "  --volume 0..1 --mute on|off\n"
    "  --save-settings        Save effective display/detail/audio preferences\n"
    "  --config FILE          Native preferences file\n"
    "  --state-dir DIR        Separate writable save-data root\n"
    "  --frames N             Exit after N presented frames\n"
    "  --screenshot FILE      Save final frame as PNG\n"
    "  --trace FILE           Write per-frame CSV diagnostics\n"
    "  --audio-offline        Exercise audio through offline output\n"
    "  --menu-background 0..7 Diagnostic original menu-car choice\n"
    "  --network-host PORT    Diagnostic LAN lobby host, 0 chooses a free port\n"
    "  --network-join IP:PORT Diagnostic direct IPv4 lobby connection\n"
    "  --network-name NAME    Diagnostic driver name, at most nine characters\n"
    "  --step-input           Diagnostic stdin driving keys for both local players at each40ms deadline "
    "(requires offline audio and trace)\n"
    "  --help\n";

[[noreturn]] void fail(std::string const& message)
{
    throw std::runtime_error(message);
}

// An option's own sentence about a bad value, followed by the value.
[[noreturn]] void fail_value(std::string_view sentence, std::string_view value)
{
    // For example "--resolution needs WIDTHxHEIGHT: 1280" when the value has no 'x'.
    fail(std::string(sentence) + ": " + std::string(value));
}

// One preference an option overrides, with the option and value it came from.
struct Setting {
    // The views point into the caller's argument text, so a Setting must not outlive it.
    std::string_view option;
    std::string_view value;
    std::string key;
    // The part of the value that belongs to the key: "--resolution 800x600" gives two settings
    // with the same value, one with text "800" for width and one with "600" for height.
    std::string_view text;
};

// Applies the settings that no later one replaced, in argument order, to the defaults: first
// every value is read, then the ranges are checked. A bad one fails with its option, its value,
// ": " and the preferences' message, so that "--resolution abcxdef" names its width.
void try_settings(std::vector<Setting> const& settings)
{
    // Holds pointers into `settings`, which must not grow or move while they are in use.
    std::vector<Setting const*> live;
    for (std::size_t i = 0; i < settings.size(); ++i) {
        // Keys are compared, not option names, so a later --resolution replaces an earlier
        // --width. A replaced value is not even read: "--width abc --width 800" passes.
        bool const replaced =
            std::any_of(settings.begin() + static_cast<std::ptrdiff_t>(i) + 1, settings.end(),
                        [&](Setting const& later) { return later.key == settings[i].key; });
        if (!replaced) {
            live.push_back(&settings[i]);
        }
    }
    // Two passes, each from fresh defaults: an unreadable value is reported ahead of a range
    // error, even when the range error comes earlier on the command line.
    for (bool const ranges : {false, true}) {
        Preferences trial = default_preferences();
        for (Setting const* setting : live) {
            try {
                apply_preference(trial, setting->key, setting->text);
                if (ranges) {
                    validate_preferences(trial); // the defaults pass, so a failure is this setting's
                }
            } catch (std::runtime_error const& error) {
                // Names the whole value rather than the text of one key, since the user typed the
                // former.
                fail(std::string(setting->option) + " " + std::string(setting->value) + ": " + error.what());
            }
        }
    }
}

// Decimal digits only, at most `limit`; nothing on any other text.
std::optional<std::uint64_t> decimal(std::string_view text, std::uint64_t limit)
{
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char const c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        auto const digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, as unsigned arithmetic would wrap silently. With value
        // 1844674407370955161 a digit 5 still fits and gives the 64-bit maximum, while a digit 6
        // lowers the bound to 1844674407370955160 and is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    // The limit applies to the number and not to its length, so leading zeros are accepted: "007"
    // passes a limit of 7.
    if (value > limit) {
        return std::nullopt;
    }
    return value;
}

bool valid_network_name(std::string_view name)
{
    // The size counts bytes; as the loop below admits only ASCII, it equals the number of
    // characters in an accepted name.
    if (name.empty() || name.size() > 9) {
        return false;
    }
    for (char const c : name) {
        bool const letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!letter && !(c >= '0' && c <= '9') && c != ' ') {
            return false;
        }
    }
    return true;
}

// The options that take a value, as store knows them.
constexpr std::array<std::string_view, 20> valued_options = {
    "--data-root",  "--config",          "--state-dir",    "--screenshot",   "--trace",
    "--resolution", "--width",           "--height",       "--fullscreen",   "--vsync",
    "--fps-limit",  "--graphics-detail", "--volume",       "--mute",         "--gpu-driver",
    "--frames",     "--menu-background", "--network-host", "--network-join", "--network-name"};

// Lets parse_options tell an unknown name from a missing value before it looks at the next
// argument. A new valued option needs both an entry in the list and a branch in store; with the
// branch alone it is still refused as unknown.
bool valued_option(std::string_view name)
{
    return std::ranges::find(valued_options, name) != valued_options.end();
}

// Stores one valued option, and the preferences it overrides in `settings`; false when the name
// is not an option.
bool store(Options& options, std::vector<Setting>& settings, std::string_view name, std::string_view value)
{
    // The map keeps just the last text for a key, while `settings` keeps each occurrence in order,
    // which try_settings needs to find the replaced ones.
    auto const override_part = [&](char const* key, std::string_view text) {
        options.overrides[key] = std::string(text);
        settings.push_back(Setting{name, value, key, text});
    };
    auto const override_key = [&](char const* key) { override_part(key, value); };
    if (name == "--data-root") {
        options.data_root = utf8_path(value);
    } else if (name == "--config") {
        options.config = utf8_path(value);
    } else if (name == "--state-dir") {
        options.state_dir = utf8_path(value);
    } else if (name == "--screenshot") {
        options.screenshot = utf8_path(value);
    } else if (name == "--trace") {
        options.trace = utf8_path(value);
    } else if (name == "--resolution") {
        // Splits at the first 'x', so "800x600x2" leaves "600x2" as the height. The two parts are
        // not checked here; try_settings reads them once all arguments are known.
        auto const x = value.find('x');
        if (x == std::string_view::npos) {
            fail_value("--resolution needs WIDTHxHEIGHT", value);
        }
        override_part("width", value.substr(0, x));
        override_part("height", value.substr(x + 1));
    } else if (name == "--width") {
        override_key("width");
    } else if (name == "--height") {
        override_key("height");
    } else if (name == "--fullscreen") {
        override_key("fullscreen");
    } else if (name == "--vsync") {
        override_key("vsync");
    } else if (name == "--fps-limit") {
        override_key("fps_limit");
    } else if (name == "--graphics-detail") {
        override_key("graphics_detail");
    } else if (name == "--volume") {
        override_key("volume");
    } else if (name == "--mute") {
        override_key("mute");
    } else if (name == "--gpu-driver") {
        // The match is case-sensitive. The driver is not a preference, so it stays out of the
        // overrides and apply_options does not see it.
        if (value != "vulkan" && value != "direct3d12" && value != "metal") {
            fail_value("--gpu-driver needs vulkan, direct3d12 or metal", value);
        }
        options.gpu_driver = std::string(value);
    } else if (name == "--frames") {
        auto const frames = decimal(value, std::numeric_limits<std::uint64_t>::max());
        // Zero is refused because 0 in Options::frames already means no limit.
        if (!frames || *frames == 0) {
            fail_value("--frames needs a positive integer", value);
        }
        options.frames = *frames;
    } else if (name == "--menu-background") {
        auto const index = decimal(value, 7);
        if (!index) {
            fail_value("--menu-background needs an index from 0 to 7", value);
        }
        options.menu_background = static_cast<std::uint32_t>(*index);
    } else if (name == "--network-host") {
        // Port 0 is accepted, and the limit of 65535 makes the narrowing cast below lossless.
        auto const port = decimal(value, 65535);
        if (!port) {
            fail_value("--network-host needs a port from 0 to 65535", value);
        }
        options.network_host = static_cast<std::uint16_t>(*port);
    } else if (name == "--network-join") {
        // The LAN driver's own parser, so that the command line refuses what a join would.
        try {
            network::parse_endpoint(value);
        } catch (std::runtime_error const& error) {
            fail(std::string(name) + " " + std::string(value) + ": " + error.what());
        }
        // The parsed endpoint is dropped and the text kept; the call above serves only to throw on
        // a bad address.
        options.network_join = std::string(value);
    } else if (name == "--network-name") {
        if (!valid_network_name(value)) {
            fail_value("--network-name needs up to nine letters, digits or spaces", value);
        }
        options.network_name = std::string(value);
    } else {
        return false;
    }
    return true;
}

} // namespace

Options parse_options(std::span<std::string_view const> arguments)
{
    Options options;
    std::vector<Setting> settings;
    for (std::size_t i = 0; i < arguments.size();) {
        std::string_view const argument = arguments[i];
        if (argument == "--help") {
            // Does not stop the loop: a bad option elsewhere on the line still throws, and the
            // caller sees `help` only if parsing succeeds.
            options.help = true;
        } else if (argument == "--save-settings") {
            options.save_settings = true;
        } else if (argument == "--audio-offline") {
            options.audio_offline = true;
        } else if (argument == "--step-input") {
            options.step_input = true;
        } else {
            // An unknown name is said to be one, even with nothing after it.
            if (!valued_option(argument)) {
                fail("Unknown option: " + std::string(argument));
            }
            if (i + 1 == arguments.size()) {
                fail("Missing value for " + std::string(argument));
            }
            // Refusing empty values here lets an empty path or network_join mean that the option
            // was not given.
            if (arguments[i + 1].empty()) {
                fail("Empty value for " + std::string(argument));
            }
            // The next argument is taken as the value whatever it looks like: "--trace --help"
            // names a trace file "--help" and does not ask for help.
            if (!store(options, settings, argument, arguments[i + 1])) {
                fail("Unknown option: " + std::string(argument));
            }
            // Steps over the name and its value; `continue` skips the single step that the flags
            // take below.
            i += 2;
            continue;
        }
        ++i;
    }

    // Presence is tested, not the number, because 0 is a valid port to host on.
    bool const hosting = options.network_host.has_value();
    bool const joining = !options.network_join.empty();
    // The needs of --step-input are checked first, so its missing companions are reported ahead of
    // a clash between the network options.
    if (options.step_input) {
        if (!options.audio_offline || options.trace.empty()) {
            fail("--step-input requires --audio-offline and --trace");
        }
        if (hosting && joining) {
            fail("Choose either --network-host or --network-join");
        }
        if (hosting || joining) {
            fail("Network play requires the real clock; --step-input is unavailable");
        }
    } else if (hosting && joining) {
        fail("Choose either --network-host or --network-join");
    }

    // Runs last, so an unknown option or a forbidden combination is reported ahead of a bad
    // preference value.
    try_settings(settings);
    return options;
}

std::string_view usage_text() noexcept
{
    return usage;
}

// Works on its own copy, so a throw leaves the caller's preferences as they were. The trial in
// parse_options used the defaults; these preferences may differ, hence the second validation.
Preferences apply_options(Preferences preferences, Options const& options)
{
    // Validation waits until the whole map is applied, so the key order cannot make a passing
    // intermediate state matter.
    for (auto const& [key, value] : options.overrides) {
        apply_preference(preferences, key, value);
    }
    validate_preferences(preferences);
    return preferences;
}

} // namespace varn
