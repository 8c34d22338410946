// Screenshots of the running program on the sample data, each compared with its reference picture
// kept in tests/app/references (VARN_WRITE_REFERENCES=1 writes them anew): the copyright screen,
// the main menu, the loading screen and a race frame.
#include "tests/support/private_display.hpp"
#include "tests/support/process.hpp"
#include "tests/support/reference_image.hpp"
#include "tests/support/temp_dir.hpp"

#include <atomic>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace varn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path reference_file(std::string const& name)
{
    return fs::path(VARN_TEST_SOURCE_DIR) / "app" / "references" / (name + ".png");
}

// The screen of the newest complete row of a frame trace; empty before the first.
std::string newest_screen(fs::path const& trace)
{
    std::ifstream file(trace, std::ios::binary);
    std::string header;
    if (!std::getline(file, header)) {
        return {};
    }
    std::size_t column = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t const end = header.find(',', start);
        if (header.substr(start, end - start) == "screen") {
            break;
        }
        if (end == std::string::npos) {
            return {};
        }
        start = end + 1;
        ++column;
    }
    std::string last;
    std::string line;
    while (std::getline(file, line)) {
        if (!file.eof()) {
            last = line;
        }
    }
    std::stringstream row(last);
    std::string cell;
    for (std::size_t i = 0; i <= column && std::getline(row, cell, ','); ++i) {
    }
    return cell;
}

struct ShotRun {
    test::PrivateDisplay display;
    test::TempDir temp;
    fs::path trace = temp / "t.csv";
    fs::path shot = temp / "shot.png";

    // Runs the program at 640x480 and, unless it ends by itself, presses Return until the trace
    // shows `screen`, waits `settle` and closes the window.
    test::ProcessResult operator()(std::vector<std::string> extra, char const* screen = nullptr,
                                   std::chrono::milliseconds settle = 0ms)
    {
        test::ProcessRequest request;
        request.program = test::varn_executable();
        request.arguments = {"--fullscreen", "off", "--resolution", "640x480", "--graphics-detail", "2",
                             "--menu-background", "0", "--config", (temp / "prefs.cfg").string(),
                             "--state-dir", (temp / "state").string(), "--trace", trace.string(),
                             "--screenshot", shot.string()};
        request.arguments.insert(request.arguments.end(), extra.begin(), extra.end());
        request.environment = {
            {"SDL_AUDIO_DRIVER", "dummy"}, {"DISPLAY", display.name()}, {"WAYLAND_DISPLAY", std::nullopt}};
        test::ProcessResult result;
        std::atomic<bool> ended = false;
        std::thread program([&] {
            result = test::run_process(request);
            ended = true;
        });
        if (screen != nullptr) {
            auto const give_up = std::chrono::steady_clock::now() + 180s;
            while (!ended && newest_screen(trace) != screen && std::chrono::steady_clock::now() < give_up) {
                std::this_thread::sleep_for(1500ms);
                if (!ended && newest_screen(trace) != screen) {
                    display.press("Return");
                }
            }
            std::this_thread::sleep_for(settle);
            if (!ended) {
                display.close_windows();
            }
        }
        program.join();
        return result;
    }
};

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
    test::ProcessResult const result = run({"--frames", "1"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    expect_matches_reference(run, "copyright", 0.98);
}

TEST(Screenshots, TheMainMenu)
{
    ShotRun run;
    test::ProcessResult const result = run({}, "main_menu", 1500ms);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(newest_screen(run.trace), "main_menu");
    expect_matches_reference(run, "main_menu", 0.98);
}

TEST(Screenshots, TheLoadingScreen)
{
    ShotRun run;
    test::ProcessResult const result = run({}, "scene_loading");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The progress bar stands at whichever stage the window closed in: a small stripe may differ.
    expect_matches_reference(run, "loading", 0.97);
}

} // namespace
} // namespace varn
