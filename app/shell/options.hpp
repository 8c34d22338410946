#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace varn {

// The parsed command line; built once and read-only afterwards.
struct Options {
    std::filesystem::path data_root;  // --data-root DIR
    std::filesystem::path config;     // --config FILE
    std::filesystem::path state_dir;  // --state-dir DIR
    std::filesystem::path screenshot; // --screenshot FILE
    std::filesystem::path trace;      // --trace FILE
    // Preference key to value text for the display, detail and volume overrides.
    std::map<std::string, std::string> overrides;
    std::optional<std::uint16_t> network_host;    // --network-host PORT
    std::optional<std::uint32_t> menu_background; // --menu-background 0..7
    std::string gpu_driver;                       // --gpu-driver NAME
    std::string network_join;                     // --network-join IP:PORT, as parse_endpoint reads it
    std::string network_name = "DRIVER";          // --network-name NAME
    std::uint64_t frames = 0;                     // --frames N; 0 means no limit
    bool help = false;
    bool save_settings = false;
    bool audio_offline = false;
    bool step_input = false;
};

struct Preferences;

// Parses the process arguments (without the program name) and applies the overrides on trial
// to the default preferences. Throws std::runtime_error with the sentence of the broken rule
// (for a bad value followed by ": " and the value), or for a bad override the option, its value,
// ": " and the preferences' message ("--resolution abcxdef: Expected an unsigned integer: abc").
Options parse_options(std::span<std::string_view const> arguments);

// The usage text printed for --help; every line ends in a line feed.
std::string_view usage_text() noexcept;

// The preferences with the command-line overrides applied in key order, then validated.
// Throws std::runtime_error with the preferences' message.
Preferences apply_options(Preferences preferences, Options const& options);

} // namespace varn
