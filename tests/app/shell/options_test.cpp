/*
 * Checks how command-line words become an Options value, which command lines are refused and with
 * what message, and how the result is laid over saved preferences. Settings that also exist in the
 * preferences arrive as text in the overrides map, while the others have fields of their own.
 * apply_options() then puts that map on top of a Preferences value. Error messages are compared in
 * full, so rewording one means changing its row here too.
 */
#include "app/saves/preferences.hpp"
#include "app/shell/options.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vector>

namespace varn {
namespace {

using ::testing::ThrowsMessage;

// Gives the braced lists in the tests a vector to turn into. That vector is gone once the call's
// statement ends, but the views in it point at string literals, which last as long as the program.
Options parse(std::vector<std::string_view> const& arguments)
{
    return parse_options(arguments);
}

TEST(Options, NoArgumentsKeepTheDefaults)
{
    auto const options = parse({});
    // An empty overrides map matters as much as the empty paths: a default stored there would hide
    // the value from the preferences file.
    EXPECT_TRUE(options.data_root.empty() && options.config.empty() && options.state_dir.empty());
    EXPECT_TRUE(options.screenshot.empty() && options.trace.empty() && options.overrides.empty());
    EXPECT_FALSE(options.network_host || options.menu_background);
    EXPECT_EQ(options.network_name, "DRIVER");
    EXPECT_EQ(options.frames, 0u);
    EXPECT_FALSE(options.help || options.save_settings || options.audio_offline || options.step_input);
}

TEST(Options, StoresEveryOption)
{
    // One long command line that also holds the odd but valid cases: a value that looks like an
    // option, a width given twice, the largest frame count, an index with leading zeros, a name of
    // spaces and a repeated flag. --step-input is left out because it can't be combined with
    // network play.
    auto const options = parse({"--data-root",
                                "/g",
                                "--config",
                                "c.cfg",
                                "--state-dir",
                                "s",
                                "--screenshot",
                                "shot.png",
                                "--trace",
                                "--help",
                                "--resolution",
                                "800x600",
                                "--width",
                                "1024",
                                "--fullscreen",
                                "off",
                                "--vsync",
                                "off",
                                "--fps-limit",
                                "0",
                                "--graphics-detail",
                                "2",
                                "--volume",
                                "0.5",
                                "--mute",
                                "on",
                                "--gpu-driver",
                                "metal",
                                "--frames",
                                "18446744073709551615",
                                "--menu-background",
                                "007",
                                "--network-join",
                                "10.0.0.1:7000",
                                "--network-name",
                                "   ",
                                "--save-settings",
                                "--audio-offline",
                                "--save-settings"});
    EXPECT_EQ(options.data_root, "/g");
    EXPECT_EQ(options.config, "c.cfg");
    EXPECT_EQ(options.state_dir, "s");
    EXPECT_EQ(options.screenshot, "shot.png");
    EXPECT_EQ(options.trace, "--help") << "a value may look like an option";
    // --trace took the word --help as its value, so it never acted as an option.
    EXPECT_FALSE(options.help);
    // Hyphens in a name become underscores, values stay as typed, and --resolution is stored as
    // width and height. Here 800x600 set both, then --width 1024 replaced the width alone, which
    // leaves 1024 by 600.
    EXPECT_EQ(options.overrides, (std::map<std::string, std::string>{{"fps_limit", "0"},
                                                                     {"fullscreen", "off"},
                                                                     {"graphics_detail", "2"},
                                                                     {"height", "600"},
                                                                     {"mute", "on"},
                                                                     {"volume", "0.5"},
                                                                     {"vsync", "off"},
                                                                     {"width", "1024"}}));
    EXPECT_EQ(options.gpu_driver, "metal");
    // The largest value 64 bits can hold; the refused list tries one more.
    EXPECT_EQ(options.frames, 18446744073709551615u);
    // Leading zeros are accepted and the number is still read as decimal.
    EXPECT_EQ(options.menu_background, 7u);
    EXPECT_EQ(options.network_join, "10.0.0.1:7000");
    // Spaces are allowed in a name and are not trimmed, so three of them stay three.
    EXPECT_EQ(options.network_name, "   ");
    EXPECT_TRUE(options.save_settings && options.audio_offline);

    // The last value given counts, in whichever form it came: --resolution 640x480 replaces the
    // earlier --width 800. Ports 0 and 65535 are the two ends of the range, and nine letters is
    // the longest name.
    auto const last = parse({"--width", "800", "--resolution", "640x480", "--network-host", "0",
                             "--network-host", "65535", "--network-name", "ABCDEFGHI"});
    EXPECT_EQ(last.overrides.at("width"), "640");
    EXPECT_EQ(last.network_host, 65535);
    EXPECT_EQ(last.network_name, "ABCDEFGHI");
    // --help does not end the parsing. The words after it are still read, and the refused list
    // shows that a bad one there is still an error.
    EXPECT_TRUE(parse({"--help", "--width", "800"}).help);
}

// A setting is judged by the value that counts in the end, not by each one on the way. In the last
// check here --width abc gives way to the 800 of 800xbad, whose bad height gives way to 600, so
// 800 by 600 remains and nothing is thrown.
TEST(Options, RefusesBadCommandLines)
{
    // Width and height share this text; the rows put the option and its value in front, as in
    // "--width 0: " followed by it.
    std::string const resolution = "Resolution dimensions must be between 1 and 16384";
    struct Case {
        std::vector<std::string_view> arguments;
        std::string message;
    };
    // Where a row has several faults, its message shows which one is reported. An unknown name
    // beats the missing value after it, and --mute yes is named ahead of --width 0. A join address
    // with a bad form is reported before the clash with --step-input, and giving both
    // --network-host and --network-join is reported before the real clock rule. Names must match
    // exactly: other capitals, an equals sign or a short -h are all unknown. Numbers must be plain
    // digits within range, so +5, 1e3 and 18446744073709551616 are refused rather than trimmed or
    // wrapped.
    for (auto const& [arguments, message] : std::vector<Case>{
             // An unknown name is unknown even when no value follows it.
             {{"stray"}, "Unknown option: stray"},
             {{"--bogus"}, "Unknown option: --bogus"},
             {{"--bogus", ""}, "Unknown option: --bogus"},
             {{"--width", "800", "-h"}, "Unknown option: -h"},
             {{"stray", "word"}, "Unknown option: stray"},
             {{"--help", "--bogus", "1"}, "Unknown option: --bogus"},
             {{"--width=800", "x"}, "Unknown option: --width=800"},
             {{"--Width", "800"}, "Unknown option: --Width"},
             {{"-h", "x"}, "Unknown option: -h"},
             {{"--width"}, "Missing value for --width"},
             {{"--width", ""}, "Empty value for --width"},
             {{"--help", "--width", "0"}, "--width 0: " + resolution},
             {{"--width", "16385"}, "--width 16385: " + resolution},
             {{"--mute", "yes", "--width", "0"}, "--mute yes: Expected on or off: yes"},
             {{"--width", "0", "--mute", "on"}, "--width 0: " + resolution},
             {{"--fullscreen", "maybe"}, "--fullscreen maybe: Expected on or off: maybe"},
             {{"--resolution", "1280X720"}, "--resolution needs WIDTHxHEIGHT: 1280X720"},
             {{"--resolution", "x720"}, "--resolution x720: Expected an unsigned integer: "},
             {{"--resolution", "1x2x3"}, "--resolution 1x2x3: Expected an unsigned integer: 2x3"},
             // The first bad field is named, the width before the height.
             {{"--resolution", "abcxdef"}, "--resolution abcxdef: Expected an unsigned integer: abc"},
             {{"--resolution", "0x720"}, "--resolution 0x720: " + resolution},
             // The option that gave the value that counts is named.
             {{"--resolution", "800x600", "--height", "x"}, "--height x: Expected an unsigned integer: x"},
             {{"--width", "1", "--resolution", "800x0"}, "--resolution 800x0: " + resolution},
             {{"--volume", "1.5"}, "--volume 1.5: Volume must be between 0 and 1"},
             {{"--volume", "nan"}, "--volume nan: Expected a finite volume between 0 and 1"},
             {{"--fps-limit", "1001"},
              "--fps-limit 1001: FPS limit must be 0 (uncapped) or between 1 and 1000"},
             {{"--graphics-detail", "5"}, "--graphics-detail 5: Graphics detail must be between 0 and 4"},
             {{"--vsync", "1"}, "--vsync 1: Expected on or off: 1"},
             {{"--gpu-driver", "Vulkan"}, "--gpu-driver needs vulkan, direct3d12 or metal: Vulkan"},
             {{"--frames", "0"}, "--frames needs a positive integer: 0"},
             {{"--frames", "1e3"}, "--frames needs a positive integer: 1e3"},
             {{"--frames", "18446744073709551616"},
              "--frames needs a positive integer: 18446744073709551616"},
             {{"--frames", "+5"}, "--frames needs a positive integer: +5"},
             {{"--menu-background", "8"}, "--menu-background needs an index from 0 to 7: 8"},
             {{"--menu-background", "99999999999999999999999"},
              "--menu-background needs an index from 0 to 7: 99999999999999999999999"},
             {{"--network-host", "65536"}, "--network-host needs a port from 0 to 65535: 65536"},
             {{"--network-host", "-1"}, "--network-host needs a port from 0 to 65535: -1"},
             // A join text is read as the LAN driver reads it, and named with its option.
             {{"--network-join", "1.2.3:99"},
              "--network-join 1.2.3:99: Enter four IPv4 numbers from 0 to 255"},
             {{"--network-join", "1.2.3.256:99"},
              "--network-join 1.2.3.256:99: Enter four IPv4 numbers from 0 to 255"},
             {{"--network-join", "1.2.3.4:99999"},
              "--network-join 1.2.3.4:99999: Port must be between 1 and 65535"},
             {{"--network-join", "1.2.3.4:0"}, "--network-join 1.2.3.4:0: Port must be between 1 and 65535"},
             {{"--network-join", "1.2.3.4"},
              "--network-join 1.2.3.4: Enter an IPv4 address and port, for example 192.168.1.20:27015"},
             {{"--network-join", "1.2.3.4:5", "--network-join", "localhost:5"},
              "--network-join localhost:5: Enter four IPv4 numbers from 0 to 255"},
             // Its form is checked before the cross-checks.
             {{"--step-input", "--audio-offline", "--trace", "t.csv", "--network-join", "1.2.3:5"},
              "--network-join 1.2.3:5: Enter four IPv4 numbers from 0 to 255"},
             {{"--network-name", "ABCDEFGHIJ"},
              "--network-name needs up to nine letters, digits or spaces: ABCDEFGHIJ"},
             {{"--network-name", "A_B"}, "--network-name needs up to nine letters, digits or spaces: A_B"},
             {{"--network-name", "\xc3\xa9"},
              "--network-name needs up to nine letters, digits or spaces: \xc3\xa9"},
             {{"--step-input"}, "--step-input requires --audio-offline and --trace"},
             {{"--step-input", "--trace", "t.csv"}, "--step-input requires --audio-offline and --trace"},
             {{"--step-input", "--audio-offline", "--trace", "t.csv", "--network-join", "1.2.3.4:5"},
              "Network play requires the real clock; --step-input is unavailable"},
             {{"--step-input", "--audio-offline", "--trace", "t.csv", "--network-host", "5"},
              "Network play requires the real clock; --step-input is unavailable"},
             {{"--step-input", "--audio-offline", "--trace", "t.csv", "--network-host", "5", "--network-join",
               "1.2.3.4:5"},
              "Choose either --network-host or --network-join"},
             {{"--network-host", "5", "--network-join", "1.2.3.4:5"},
              "Choose either --network-host or --network-join"},
         }) {
        // The call sits in a lambda so that the matcher can run it and catch what it throws. A
        // plain string has to equal the whole message, and it is printed on failure to tell which
        // row went wrong.
        EXPECT_THAT([&] { parse(arguments); }, ThrowsMessage<std::runtime_error>(message)) << message;
    }
    // The accepted counterpart of the refused rows: --step-input passes once both --audio-offline
    // and --trace are given and no network option is.
    EXPECT_TRUE(parse({"--step-input", "--audio-offline", "--trace", "t.csv"}).step_input);
    // A bad value a later occurrence replaced is no error: the last one wins.
    EXPECT_EQ(parse({"--width", "abc", "--resolution", "800xbad", "--height", "600"}).overrides.at("width"),
              "800");
}

TEST(Options, OverridesWinOverThePreferences)
{
    Preferences file;
    file.video.width = 640;
    file.video.height = 480;
    file.audio.music_volume = 10;
    // Only the two settings on the command line change. The width goes from 640 to 800 and mute
    // turns on, while the height of 480 and the music volume of 10 come through from the file.
    auto const effective = apply_options(file, parse({"--width", "800", "--mute", "on"}));
    EXPECT_EQ(effective.video.width, 800u);
    EXPECT_EQ(effective.video.height, 480u);
    EXPECT_TRUE(effective.audio.mute);
    EXPECT_EQ(effective.audio.music_volume, 10u);

    // The preferences are checked even when there is nothing to override. Automatic input for
    // player two is refused here although the options are empty, so a caller must expect
    // apply_options() to throw because of the file alone.
    file.player_two.input_device = "auto";
    EXPECT_THAT([&] { apply_options(file, Options{}); },
                ThrowsMessage<std::runtime_error>("Automatic input is only available for player one"));
}

TEST(Options, UsageText)
{
    auto const text = usage_text();
    // The exact size catches an edit in the middle of the text, which the checks of its start and
    // end would miss. Adding or rewording an option means updating this number, and the line count
    // below if lines are added or removed.
    EXPECT_EQ(text.size(), 1401u);
    EXPECT_TRUE(text.starts_with(
        "VARN native startup\n  --data-root DIR        Read-only original 1.1a game data\n"));
    EXPECT_TRUE(text.ends_with("at each40ms deadline (requires offline audio and trace)\n  --help\n"));
    // Counts line ends; the text finishes with one, so this is also its number of lines.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 23);
}

} // namespace
} // namespace varn
