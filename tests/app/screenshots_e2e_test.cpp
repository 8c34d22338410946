// Screenshots of the running program on the sample data, each compared with its reference picture
// kept in tests/app/references (VARN_WRITE_REFERENCES=1 writes them anew): the copyright screen,
// the main menu, the loading screen, a race frame and a race's result view.
#include "tests/support/build_tree.hpp"
#include "tests/support/interactive_process.hpp"
#include "tests/support/keyed_run.hpp"
#include "tests/support/lap_script.hpp"
#include "tests/support/reference_image.hpp"
#include "tests/support/trace_watch.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <utility>

namespace varn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path reference_file(std::string const& name)
{
    return test::tests_source_dir() / "app" / "references" / (name + ".png");
}

// A keyed run that writes its last presented frame as a PNG.
struct ShotRun : test::KeyedRun {
    fs::path shot = temp / "shot.png";

    test::ProcessResult operator()(std::vector<std::string> extra, std::vector<test::Key> const& keys)
    {
        return KeyedRun::operator()(with_shot(std::move(extra)), keys);
    }
    std::vector<std::string> with_shot(std::vector<std::string> extra) const
    {
        extra.insert(extra.end(), {"--menu-background", "0", "--screenshot", shot.string()});
        return extra;
    }
};

// Whether the newest row's menu frame was drawn after the roll into its screen ended (the roll
// runs 467 ms of the menu clock, which a slow frame may stretch over many rows).
bool rolled_in(test::TraceRow const& row)
{
    return row.number("menu_animation_ns") - row.number("menu_entered_ns") > 500'000'000;
}

// Return until the screen shows, the roll into it over, then the window closed.
std::vector<test::Key> into_the_screen(char const* screen)
{
    return {{1500ms, "Return", screen}, {.after = 0ms, .close_window = true, .settled = rolled_in}};
}

struct ShotAndReference {
    test::Picture shot;
    test::Picture reference;
};

// The run's 640x480 screenshot and its reference picture, which VARN_WRITE_REFERENCES=1 replaces
// with the screenshot first.
ShotAndReference read_shot_and_reference(ShotRun const& run, std::string const& name)
{
    test::Picture shot = test::read_png_picture(run.shot);
    EXPECT_EQ(shot.width, 640u);
    EXPECT_EQ(shot.height, 480u);
    if (test::writing_references()) {
        test::write_png_picture(reference_file(name), shot);
    }
    return {std::move(shot), test::read_png_picture(reference_file(name))};
}

// Compares the run's screenshot with its reference: lavapipe rounds a little differently from
// run to run, so small channel errors and a few odd pixels are allowed. With `block`, the pictures
// are compared as averages over blocks of that many pixels, which a shift of a few pixels barely
// changes.
void expect_matches_reference(ShotRun const& run, std::string const& name, double share,
                              std::uint32_t block = 1, int tolerance = 12)
{
    auto const [shot, reference] = read_shot_and_reference(run, name);
    EXPECT_GE(test::matching_share(test::block_average(shot, block).pixels,
                                   test::block_average(reference, block).pixels, tolerance),
              share)
        << name;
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
    test::ProcessResult const result = run({}, into_the_screen("main_menu"));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(test::newest_screen(run.trace), "main_menu");
    expect_matches_reference(run, "main_menu", 0.98);
}

TEST(Screenshots, TheLoadingScreen)
{
    ShotRun run;
    // The loading screen lasts a few frames only: the window closes as soon as the trace shows it,
    // and the loading pump takes the close request while it builds the race. The track screen
    // takes the press once its roll is over.
    test::ProcessResult const result =
        run({}, {{1500ms, "Return", "track_selection"},
                 {.after = 0ms, .keysym = "Return", .until = "scene_loading", .settled = rolled_in},
                 {.after = 0ms, .close_window = true}});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The progress bar stands at whichever stage the window closed in: a small stripe may differ.
    expect_matches_reference(run, "loading", 0.97);
}

// A race frame at a chosen step: the single race's qualifying session driven by scripted steps,
// the window closed while the program waits for a command, so that the last frame presented is
// the one of the step after it whatever the machine's speed.
TEST(Screenshots, ARaceFrameAtAScriptedStep)
{
    ShotRun run;
    std::unique_ptr<test::InteractiveProcess> program =
        run.start(run.with_shot({"--step-input", "--audio-offline"}));
    test::TraceWatch trace(run.trace);
    // The loading screen may come and go between two looks at the trace.
    ASSERT_TRUE(test::press_until(run.display, trace, "Return", [](test::TraceRow const& row) {
        return row["screen"] == "scene_loading" || row["screen"] == "scene";
    }));
    std::optional<std::uint64_t> first;
    while (true) {
        std::optional<std::uint64_t> const step = program->next_step(120s);
        ASSERT_TRUE(step.has_value()) << program->finish(10s).err;
        first = first.value_or(*step);
        // Scripted steps present every eighth: the window closes before the one that presents.
        if (*step >= *first + 8 && (*step + 1) % 8 == 0) {
            run.display.close_windows();
            // The close waits for the X server to take the request, so the program, blocked
            // reading its next command, finds it in the pass that command starts.
            program->write("step 0\n");
            break;
        }
        program->write("step 0\n"); // the car stands: the frame is the same whichever step it is
    }
    test::ProcessResult const result = program->finish(60s);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The program seeds its random stream from the clock, so the qualifying lap before the first
    // scripted step differs from run to run: the car stands a few metres elsewhere, turned a
    // little, and the ground under the camera may be grass or track. What stands still is
    // compared with the reference: the panels along the top, the sky and the chase camera's car.
    auto const [shot, reference] = read_shot_and_reference(run, "race");
    ASSERT_FALSE(testing::Test::HasFailure()) << "the screenshot is not 640x480";
    struct Region {
        char const* name;
        std::uint32_t x, y, width, height, block;
        int tolerance;
        double share;
    };
    for (Region const& region :
         {Region{"panels", 0, 0, 640, 40, 1, 12, 0.97}, Region{"sky", 0, 48, 640, 128, 16, 12, 0.98},
          Region{"car", 256, 208, 128, 96, 16, 24, 0.98}}) {
        auto const part = [&](test::Picture const& picture) {
            return test::block_average(test::crop(picture, region.x, region.y, region.width, region.height),
                                       region.block);
        };
        EXPECT_GE(test::matching_share(part(shot).pixels, part(reference).pixels, region.tolerance),
                  region.share)
            << region.name;
    }
    // Below the car the world is drawn: every block is grass, shadow or track, green or grey,
    // never the sky's warm tint.
    test::Picture const ground = test::block_average(test::crop(shot, 0, 320, 448, 128), 32);
    for (std::uint32_t const p : ground.pixels) {
        std::uint32_t const r = p >> 16 & 0xff;
        std::uint32_t const g = p >> 8 & 0xff;
        std::uint32_t const b = p & 0xff;
        EXPECT_TRUE(g >= r && g >= b) << std::hex << p;
    }
}

// The result view of a single race of one lap without qualifying, driven to the finish: the table
// of every driver, one row under the other.
TEST(Screenshots, TheResultViewOfAFinishedRace)
{
    SessionRequest request = test::offered_race(0, false);
    request.setup.laps = 1;
    test::LapScript const lap = test::drive_laps(request, 1);
    ShotRun run;
    std::unique_ptr<test::InteractiveProcess> program = run.start(
        run.with_shot({"--step-input", "--audio-offline", "--fps-limit", "20", "--frames", "6000"}));
    test::TraceWatch trace(run.trace);
    struct Press {
        char const* keysym;
        char const* column;
        char const* value;
    };
    for (Press const& step : {Press{"Return", "screen", "main_menu"},
                              {"Return", "screen", "race_menu"},
                              {"Down", "selection", "0"},
                              {"Return", "screen", "single_options"},
                              {"Up", "selection", "2"},
                              {"Return", "qualifying", "0"},
                              {"Up", "selection", "1"},
                              {"Return", "laps", "1"},
                              {"Down", "selection", "4"},
                              {"Return", "screen", "scene_loading"}}) {
        ASSERT_TRUE(test::press_until(run.display, trace, step.keysym, test::shows(step.column, step.value)))
            << step.keysym << " until " << step.column << " " << step.value;
    }
    ASSERT_TRUE(program->next_step(180s).has_value()) << "no scripted step";
    ASSERT_TRUE(program->write(lap.lines()));
    test::TraceWatch steps(run.trace.string() + ".simulation.csv");
    ASSERT_TRUE(steps.wait_for(test::shows("session_state", 13), 150s)) << program->finish(10s).err;
    trace.newest();
    std::size_t const shown_at = trace.rows();
    ASSERT_TRUE(trace.wait_for([&](test::TraceRow const&) { return trace.rows() >= shown_at + 5; }, 180s))
        << "a few frames of the view";
    run.display.close_windows();
    test::ProcessResult const result = program->finish(60s);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The program seeds its random stream from the clock: the order, the times and the cars behind
    // the translucent panel differ from run to run, so the picture is compared very coarsely.
    expect_matches_reference(run, "result_view", 0.5, 32, 32);
    // What must hold is the layout: the place numbers stand one under the other, 23 lines apart,
    // with blank lines between them. Over the dark panel only the letters are this light.
    test::Picture const shot = test::read_png_picture(run.shot);
    auto const light_in = [&](std::uint32_t top, std::uint32_t bottom) {
        for (std::uint32_t y = top; y < bottom && y < shot.height; ++y) {
            for (std::uint32_t x = 85; x < 118; ++x) {
                std::uint32_t const p = shot.pixels[static_cast<std::size_t>(y) * shot.width + x];
                if ((p & 0xff) > 180 && (p >> 8 & 0xff) > 180 && (p >> 16 & 0xff) > 180) {
                    return true;
                }
            }
        }
        return false;
    };
    for (std::uint32_t row = 0; row < 16; ++row) {
        std::uint32_t const top = 72 + 23 * row; // the row's cell; its letters are in the middle
        EXPECT_TRUE(light_in(top + 5, top + 22)) << "row " << row;
        EXPECT_FALSE(light_in(top + 22, top + 28)) << "below row " << row;
    }
}

} // namespace
} // namespace varn
