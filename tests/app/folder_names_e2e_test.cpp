// The program in folders named as a player's are, with spaces and letters outside ASCII: a copy
// of the program's folder started from there finds its own data, shaders and artwork, and the
// player's game data, preferences, saves and screenshot under such a folder are the ones it uses.
#include "data/utf8_path.hpp"
#include "tests/support/build_tree.hpp"
#include "tests/support/process.hpp"
#include "tests/support/sample_root.hpp"
#include "tests/support/temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varn {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The program is a parameter because one test starts a copy of it. No preferences or state path is
// set here, so callers pass their own in a temporary folder.
test::ProcessResult run_in_folders(fs::path const& program, std::vector<std::string> extra)
{
    test::ProcessRequest request;
    request.program = program;
    request.arguments = {"--fullscreen", "off", "--resolution", "640x480", "--audio-offline",
                         "--frames",     "30"};
    request.arguments.insert(request.arguments.end(), extra.begin(), extra.end());
    request.environment = {{"SDL_AUDIO_DRIVER", "dummy"}};
    return test::run_process(request);
}

bool is_png_picture(fs::path const& file)
{
    // Compares the start of the file with the eight-byte PNG signature; position 0 keeps rfind
    // from looking further in. The picture itself is not decoded, so a file cut off after its
    // signature would pass.
    return test::read_file(file).rfind("\x89PNG\r\n\x1a\n", 0) == 0;
}

TEST(FolderNames, TheProgramStartsFromAFolderNamedWithSpacesAndAccents)
{
    test::TempDir temp;
    fs::path const folder = temp.path() / utf8_path("Mes Jeux") / utf8_path("VARN été");
    fs::create_directories(folder);
    // The program's folder as it is built.
    fs::copy(test::runtime_dir(), folder, fs::copy_options::recursive);
    fs::path const shot = temp.path() / utf8_path("capture été.png");
    // No --data-root is given, so the data line below must name the sample data inside the copied
    // folder, not that of the build. The screenshot path is passed as UTF-8 text because its name
    // has an accent.
    test::ProcessResult const result =
        run_in_folders(folder / "varn", {"--config", (temp / "p.cfg").string(), "--state-dir",
                                         (temp / "state").string(), "--screenshot", utf8_string(shot)});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The newlines on both sides make this match a whole line, so a longer path that merely begins
    // with the folder does not pass.
    EXPECT_THAT(result.out, HasSubstr("\nData: " + display_path(folder / "assets" / "sample-data") + "\n"));
    EXPECT_THAT(result.out, HasSubstr("\nResources: " + display_path(folder / "assets") + "\n"));
    EXPECT_TRUE(is_png_picture(shot));
}

TEST(FolderNames, DataPreferencesSavesAndScreenshotGoUnderAPlayersFolder)
{
    test::TempDir temp;
    fs::path const mine = temp.path() / utf8_path("Données de jeu");
    fs::create_directories(mine);
    fs::path const data = mine / utf8_path("jeu été");
    // The data gets a folder of its own, with the preferences, saves and screenshot beside it: the
    // program refuses to write inside the game-data root.
    fs::copy(test::sample_data_root(), data, fs::copy_options::recursive);
    fs::path const config = mine / utf8_path("préférences.cfg");
    fs::path const saves = mine / utf8_path("sauvegardes");
    fs::path const shot = mine / utf8_path("capture été.png");
    // Here the program runs from its usual place, so what is tested is the paths given as options.
    // Each of them has an accent in it, at least through the parent folder.
    test::ProcessResult const result = run_in_folders(
        test::varn_executable(), {"--data-root", utf8_string(data), "--config", utf8_string(config),
                                  "--state-dir", utf8_string(saves), "--screenshot", utf8_string(shot)});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("\nData: " + display_path(data) + "\n"));
    EXPECT_THAT(result.out, HasSubstr("\nPreferences: " + display_path(config) + "\n"));
    EXPECT_THAT(result.out, HasSubstr("\nSave data: " + display_path(saves) + "\n"));
    EXPECT_TRUE(is_png_picture(shot));
}

} // namespace
} // namespace varn
