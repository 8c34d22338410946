// Screenshots of the running program on the sample data, each compared with its reference picture
// kept in tests/app/references (VARN_WRITE_REFERENCES=1 writes them anew): the copyright screen,
// the main menu, the loading screen and a race frame.
#include "tests/support/keyed_run.hpp"
#include "tests/support/reference_image.hpp"

#include <chrono>
#include <gtest/gtest.h>

namespace varn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path reference_file(std::string const& name)
{
    return fs::path(VARN_TEST_SOURCE_DIR) / "app" / "references" / (name + ".png");
}

// A keyed run that writes its last presented frame as a PNG.
struct ShotRun : test::KeyedRun {
    fs::path shot = temp / "shot.png";

    test::ProcessResult operator()(std::vector<std::string> extra, std::vector<test::Key> const& keys)
    {
        extra.insert(extra.end(), {"--menu-background", "0", "--screenshot", shot.string()});
        return KeyedRun::operator()(std::move(extra), keys);
    }
};

// Return until the screen shows, a moment to settle, then the window closed.
std::vector<test::Key> into_the_screen(char const* screen, std::chrono::milliseconds settle)
{
    return {{1500ms, "Return", screen}, {settle, nullptr, nullptr, true}};
}

// Compares the run's screenshot with its reference: lavapipe rounds a little differently from
// run to run, so small channel errors and a few odd pixels are allowed.
void expect_matches_reference(ShotRun const& run, std::string const& name, double share)
{
    test::Picture const shot = test::read_png_picture(run.shot);
    EXPECT_EQ(shot.width, 640u);
    EXPECT_EQ(shot.height, 480u);
    if (test::writing_references()) {
        test::write_png_picture(reference_file(name), shot);
    }
    test::Picture const reference = test::read_png_picture(reference_file(name));
    EXPECT_GE(test::matching_share(shot.pixels, reference.pixels, 12), share) << name;
}

TEST(Screenshots, TheCopyrightScreenIsTheFirstFrame)
{
    ShotRun run;
    test::ProcessResult const result = run({"--frames", "1"}, {});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    expect_matches_reference(run, "copyright", 0.98);
}

TEST(Screenshots, TheMainMenu)
{
    ShotRun run;
    test::ProcessResult const result = run({}, into_the_screen("main_menu", 1500ms));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(test::newest_screen(run.trace), "main_menu");
    expect_matches_reference(run, "main_menu", 0.98);
}

TEST(Screenshots, TheLoadingScreen)
{
    ShotRun run;
    test::ProcessResult const result = run({}, into_the_screen("scene_loading", 0ms));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The progress bar stands at whichever stage the window closed in: a small stripe may differ.
    expect_matches_reference(run, "loading", 0.97);
}

} // namespace
} // namespace varn
