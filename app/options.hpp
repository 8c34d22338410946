#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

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
    std::string network_join;                     // --network-join IP:PORT
    std::string network_name = "DRIVER";          // --network-name NAME
    std::uint64_t frames = 0;                     // --frames N; 0 means no limit
    bool help = false;
    bool save_settings = false;
    bool audio_offline = false;
    bool step_input = false;
};

} // namespace varn
