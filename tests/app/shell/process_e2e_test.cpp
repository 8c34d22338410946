// The program as a subprocess: its command line, exit status, error line and paths.
#include "app/shell/options.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace varn {
namespace {

using test::ProcessRequest;
using test::ProcessResult;
using test::TempDir;

// All three parameters are taken by value and moved into the request, so a call can pass braced
// lists straight in. An environment entry holds an optional string: the tests give an empty string
// for a variable that is set but blank, and nullopt for XDG_DATA_HOME where the HOME path is
// wanted.
ProcessResult run(std::vector<std::string> arguments,
                  std::map<std::string, std::optional<std::string>> environment = {},
                  std::filesystem::path program = test::varn_executable())
{
    ProcessRequest request;
    request.program = std::move(program);
    request.arguments = std::move(arguments);
    request.environment = std::move(environment);
    return test::run_process(request);
}

// Compares whole streams instead of searching in them, so a second diagnostic line, a missing
// newline or a stray word on standard output fails the test as surely as a wrong message.
void expect_error(ProcessResult const& result, std::string const& message)
{
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "VARN: " + message + "\n");
    EXPECT_EQ(result.out, "");
}

TEST(ProcessEntry, HelpPrintsTheUsageTextAndStartsNothing)
{
    // An empty XDG_DATA_HOME would stop the path resolution; --help never gets there.
    auto const result = run({"--width", "800", "--help"}, {{"XDG_DATA_HOME", ""}});
    EXPECT_EQ(result.exit_code, 0);
    // The expected text comes from the same function the program uses, so editing the usage text
    // needs no change here.
    EXPECT_EQ(result.out, usage_text());
    EXPECT_EQ(result.err, "");
}

TEST(ProcessEntry, BadCommandLinesEndWithOneErrorLine)
{
    expect_error(run({"--bogus", "1"}), "Unknown option: --bogus");
    expect_error(run({"--fullscreen"}), "Missing value for --fullscreen");
    // --help comes first and would end the run with status 0, yet the bad width after it still
    // wins: the whole command line is checked before help is acted on.
    expect_error(run({"--help", "--width", "0"}),
                 "--width 0: Resolution dimensions must be between 1 and 16384");
    // The value is split at its x, and the message quotes just the half that failed, here abc.
    expect_error(run({"--resolution", "abcxdef"}), "--resolution abcxdef: Expected an unsigned integer: abc");
    // The option is well formed by itself; what fails is the combination, which can be judged only
    // once the other options are known.
    expect_error(run({"--step-input"}), "--step-input requires --audio-offline and --trace");
}

TEST(ProcessEntry, StartUpFailuresEndWithOneErrorLine)
{
    TempDir temp;
    auto const missing = temp / "missing";
    expect_error(run({"--data-root", missing.string()}),
                 "Game-data root is not a directory: " + missing.string());
    // The data root exists this time, so the run gets past the check above and stops at the blank
    // XDG_DATA_HOME.
    expect_error(run({"--data-root", temp.path().string()}, {{"XDG_DATA_HOME", ""}}),
                 "XDG_DATA_HOME must name a user-data directory");
    // The same range rule as for --width 0, but the value comes from a file, so the message starts
    // with the file's path and not with an option.
    test::write_file(temp / "prefs.cfg", "version=1\nwidth=0\n");
    expect_error(run({"--config", (temp / "prefs.cfg").string(), "--state-dir", (temp / "s").string()}),
                 (temp / "prefs.cfg").string() + ": Resolution dimensions must be between 1 and 16384");
}

TEST(ProcessEntry, SavesTheEffectivePreferencesInTheUserDataDirectory)
{
    TempDir temp;
    // The program runs until its first presented frame.
    auto const xdg = run({"--save-settings", "--width", "800", "--fullscreen", "off", "--frames", "1"},
                         {{"XDG_DATA_HOME", (temp / "xdg").string()}});
    EXPECT_EQ(xdg.exit_code, 0) << xdg.err;
    // The width is the one from the command line, while the height of 720 was not given and is the
    // default; both are saved, not just the changed value.
    auto const xdg_file = test::read_file(temp / "xdg" / "varn" / "varn" / "preferences.cfg");
    EXPECT_TRUE(xdg_file.starts_with("version=1\nwidth=800\nheight=720\n")) << xdg_file;

    // Without XDG_DATA_HOME the directory is derived from HOME as .local/share. HOME points into
    // the temporary directory, so the test leaves the real user's preferences alone.
    auto const home = run({"--save-settings", "--mute", "on", "--fullscreen", "off", "--frames", "1",
                           "--state-dir", (temp / "s").string()},
                          {{"XDG_DATA_HOME", std::nullopt}, {"HOME", (temp / "home").string()}});
    EXPECT_EQ(home.exit_code, 0) << home.err;
    auto const home_file =
        test::read_file(temp / "home" / ".local" / "share" / "varn" / "varn" / "preferences.cfg");
    EXPECT_NE(home_file.find("\nmute=on\n"), std::string::npos) << home_file;

    // The file's values stay unless the command line overrides them.
    auto const again =
        run({"--save-settings", "--frames", "1"}, {{"XDG_DATA_HOME", (temp / "xdg").string()}});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    // This run names neither width nor fullscreen, so 800 and off must have been loaded from the
    // file. Comparing the full text also shows that loading and saving again changes nothing.
    EXPECT_EQ(test::read_file(temp / "xdg" / "varn" / "varn" / "preferences.cfg"), xdg_file);
}

TEST(ProcessEntry, GameDataBesideTheExecutable)
{
    TempDir temp;
    auto const program = temp / "bin" / "varn";
    std::filesystem::create_directories(program.parent_path());
    // The program looks for its data next to itself, so a copy in an otherwise empty directory
    // gives full control over what it finds there.
    std::filesystem::copy_file(test::varn_executable(), program);
    // The preferences path lies inside game-data on purpose. It does not matter while the data is
    // missing, and becomes the error once the directory exists.
    std::vector<std::string> const arguments = {"--config", (temp / "bin" / "game-data" / "p.cfg").string(),
                                                "--state-dir", (temp / "state").string()};

    expect_error(run(arguments, {}, program),
                 "Bundled game data is missing; rebuild the game or select --data-root DIR");
    // A plain file with the right name is not enough: the data must be a directory.
    test::write_file(temp / "bin" / "game-data", "");
    expect_error(run(arguments, {}, program),
                 "Bundled game data is missing; rebuild the game or select --data-root DIR");
    // The file has to go first, because create_directory cannot make a directory over an existing
    // file of that name.
    std::filesystem::remove(temp / "bin" / "game-data");
    std::filesystem::create_directory(temp / "bin" / "game-data");
    // Beside bundled data too, the game-data directory is the root that the writable path hits.
    std::filesystem::create_directories(temp / "bin" / "assets" / "original-data");
    expect_error(run(arguments, {}, program),
                 "Writable paths must be outside the read-only game-data root: " + arguments[1]);
    std::vector<std::string> beside = arguments;
    // Element 1 is the value after --config. One level up it is outside game-data, and the same
    // command line is accepted.
    beside[1] = (temp / "bin" / "p.cfg").string();
    beside.insert(beside.end(), {"--fullscreen", "off", "--frames", "1"});
    // The run needs the shaders and the title picture of an installed copy.
    auto const built = test::varn_executable().parent_path();
    // Without the recursive option this copies the files directly inside shaders and leaves out
    // subdirectories. The picture copy below needs the assets directory that was made above, since
    // copy creates just the last level of its target.
    std::filesystem::copy(built / "shaders", temp / "bin" / "shaders");
    std::filesystem::copy(built / "assets" / "ui", temp / "bin" / "assets" / "ui",
                          std::filesystem::copy_options::recursive);
    auto const result = run(beside, {}, program);
    EXPECT_EQ(result.exit_code, 0) << result.err;
}

} // namespace
} // namespace varn
