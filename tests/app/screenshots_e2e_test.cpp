// Screenshots of the running program on the sample data, each compared with its reference picture
// kept in tests/app/references (VARN_WRITE_REFERENCES=1 writes them anew): the copyright screen,
// the main menu, the loading screen, a race frame on the grid under the start lights, race frames at
// a scripted step in the track's own weather and in the rain, and a race's result view.
#include "tests/app/screenshot_checks.hpp"
#include "tests/support/build_tree.hpp"
#include "tests/support/interactive_process.hpp"
#include "tests/support/keyed_run.hpp"
#include "tests/support/lap_script.hpp"
#include "tests/support/reference_image.hpp"
#include "tests/support/trace_watch.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace varn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::into_a_single_race;
using test::Press;
using test::same_frame;
using test::solid_differences;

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

void expect_matches_reference(ShotRun const& run, std::string const& name)
{
    auto const [shot, reference] = read_shot_and_reference(run, name);
    EXPECT_TRUE(same_frame(shot, reference))
        << name << ": " << test::differing_pixels(shot.pixels, reference.pixels, 2) << " pixels differ";
}

TEST(Screenshots, TheCopyrightScreenIsTheFirstFrame)
{
    ShotRun run;
    test::ProcessResult const result = run({"--frames", "1"}, {});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    expect_matches_reference(run, "copyright");
}

TEST(Screenshots, TheMainMenu)
{
    ShotRun run;
    test::ProcessResult const result = run({}, into_the_screen("main_menu"));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(test::newest_screen(run.trace), "main_menu");
    auto [shot, reference] = read_shot_and_reference(run, "main_menu");
    // The selected row's label blinks between yellow and white: whichever the last frame caught,
    // its letters are compared as the yellow ones.
    constexpr std::uint32_t white = 0xF0F0F0;
    constexpr std::uint32_t yellow = 0xFFDC00;
    for (test::Picture* picture : {&shot, &reference}) {
        for (std::uint32_t y = 90; y < 122 && picture->width == 640; ++y) {
            for (std::uint32_t x = 190; x < 600; ++x) {
                std::uint32_t& p = picture->pixels[static_cast<std::size_t>(y) * picture->width + x];
                p = (p & 0xFFFFFF) == white ? yellow : p;
            }
        }
    }
    EXPECT_TRUE(same_frame(shot, reference)) << test::differing_pixels(shot.pixels, reference.pixels, 2);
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
    // The last frame shows however many stages the build had done when the close came: the
    // progress bar (32..289 x 289..304, empty in the reference) is a solid yellow run from its left
    // edge of any length, and is compared as empty once that holds.
    auto [shot, reference] = read_shot_and_reference(run, "loading");
    ASSERT_EQ(shot.width, 640u);
    ASSERT_EQ(shot.height, 480u);
    constexpr std::uint32_t yellow = 0xFFFF00;
    auto at = [&](std::uint32_t x, std::uint32_t y) -> std::uint32_t& {
        return shot.pixels[static_cast<std::size_t>(y) * shot.width + x];
    };
    std::uint32_t bar = 0;
    while (bar < 257 && (at(32 + bar, 296) & 0xFFFFFF) == yellow) {
        ++bar;
    }
    for (std::uint32_t y = 289; y < 304; ++y) {
        for (std::uint32_t x = 32; x < 32 + bar; ++x) {
            ASSERT_EQ(at(x, y) & 0xFFFFFF, yellow) << "the bar is not solid at " << x << "," << y;
            at(x, y) = reference.pixels[static_cast<std::size_t>(y) * shot.width + x];
        }
    }
    EXPECT_TRUE(same_frame(shot, reference)) << test::differing_pixels(shot.pixels, reference.pixels, 2)
                                             << " pixels differ beside a bar of " << bar;
}

// The faketime package's preload library, which stops a program's wall clock.
fs::path const faketime_library = VARN_FAKETIME_LIBRARY;

// The program started with its wall clock stopped at `clock` (test::stop_wall_clock).
std::unique_ptr<test::InteractiveProcess> start_at(ShotRun const& run, std::vector<std::string> const& extra,
                                                   char const* clock)
{
    test::ProcessRequest request = run.request(run.with_shot(extra));
    test::stop_wall_clock(request, faketime_library, clock);
    return std::make_unique<test::InteractiveProcess>(request);
}

struct GridFrame {
    char const* what;
    int laps;
    int start_phase; // how far the start lights on the gantry have come
    bool matches;
};

void PrintTo(GridFrame const& frame, std::ostream* out)
{
    *out << frame.what;
}

// A race frame on the grid of a single race without qualifying, under the start lights: until
// the release every car stands where the grid put it, the player last. The wall clock is stopped
// as for the scripted frames below, so every run seeds the same stream and puts the same rival in
// each slot. The step input scripts nothing before the release, so the window closes once the
// trace shows the lights' phase; the phase lasts three seconds, so the last frame is one of that
// phase. The reference is a one-lap race in the lights' second phase; the lamps of the first
// phase, or a 2 for the lap count in the HUD, must not match it.
class RaceFrameOnTheGrid : public testing::TestWithParam<GridFrame> {};

TEST_P(RaceFrameOnTheGrid, ComparedWithTheReference)
{
    GridFrame const& frame = GetParam();
    ShotRun run;
    ASSERT_TRUE(fs::exists(faketime_library))
        << faketime_library.string() << " is missing: install the faketime package (tools/bootstrap)";
    std::unique_ptr<test::InteractiveProcess> program =
        start_at(run, {"--audio-offline"}, "1970-01-01 01:06:34");
    test::TraceWatch trace(run.trace);
    for (Press const& step : into_a_single_race(frame.laps)) {
        ASSERT_TRUE(test::press_until(run.display, trace, step.keysym, test::shows(step.column, step.value)))
            << step.keysym << " until " << step.column << " " << step.value;
    }
    ASSERT_TRUE(trace.wait_for(test::shows("start_phase", frame.start_phase), 180s))
        << program->finish(10s).err;
    run.display.close_windows();
    test::ProcessResult const result = program->finish(60s);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::vector<std::string> const presented = test::trace_column(run.trace, "presented");
    std::vector<std::string> const phases = test::trace_column(run.trace, "start_phase");
    ASSERT_EQ(presented.size(), phases.size());
    std::size_t last = presented.size();
    while (last > 0 && presented[last - 1] != "1") {
        --last;
    }
    ASSERT_GT(last, 0u);
    ASSERT_EQ(phases[last - 1], std::to_string(frame.start_phase)) << "the last frame is of another phase";

    test::Picture const shot = test::read_png_picture(run.shot);
    ASSERT_EQ(shot.width, 640u);
    ASSERT_EQ(shot.height, 480u);
    if (frame.matches && test::writing_references()) {
        test::write_png_picture(reference_file("race"), shot);
    }
    test::Picture const reference = test::read_png_picture(reference_file("race"));
    // Down to the horizon are the HUD's panels, the gantry with its lamps, the sky and the farthest
    // rivals (slivers of 13 to 19 pixels), and the HUD's gauges stand in the bottom right corner:
    // those are the same frame. Below, the cars rock a little on their springs through the phase,
    // and the live clock decides which step the last frame shows: their edges move by a pixel or
    // two (frames up to 60 steps later than the reference's had some hundreds of pixels off, by
    // more than 24 steps up to 291), but at most one pixel changed with its whole neighbourhood. A
    // nearer rival or a shadow taken away changes such a patch (the smallest, a far rival's shadow,
    // 7 pixels).
    std::size_t const sky = test::differing_pixels(test::crop(shot, 0, 0, 640, 180).pixels,
                                                   test::crop(reference, 0, 0, 640, 180).pixels, 2);
    bool const gauges_match =
        same_frame(test::crop(shot, 440, 420, 200, 60), test::crop(reference, 440, 420, 200, 60));
    std::size_t const solid = solid_differences(shot, reference, 12);
    EXPECT_EQ(!reference.pixels.empty() && sky <= 4 && gauges_match && solid <= 4, frame.matches)
        << sky << " pixels differ down to the horizon, gauges " << gauges_match << ", " << solid
        << " below differ with their neighbours, at step "
        << test::trace_column(run.trace, "simulation_steps")[last - 1];
}

INSTANTIATE_TEST_SUITE_P(Screenshots, RaceFrameOnTheGrid,
                         testing::Values(GridFrame{"the second phase of a one-lap race", 1, 2, true},
                                         GridFrame{"the first phase", 1, 1, false},
                                         GridFrame{"two laps", 2, 2, false}),
                         [](testing::TestParamInfo<GridFrame> const& info) {
                             return std::string(info.param.matches ? "Matches" : "Differs") +
                                    std::to_string(info.index);
                         });

// The newest presented row of the run's trace: its simulation step, or -1 when none was presented.
std::int64_t last_presented_step(fs::path const& trace)
{
    std::vector<std::string> const presented = test::trace_column(trace, "presented");
    std::vector<std::string> const steps = test::trace_column(trace, "simulation_steps");
    for (std::size_t row = std::min(presented.size(), steps.size()); row > 0; --row) {
        if (presented[row - 1] == "1") {
            return std::stoll(steps[row - 1]);
        }
    }
    return -1;
}

struct ScriptedFrame {
    char const* what;
    int laps;
    char const* clock; // the program's wall clock, stopped there (UTC)
    bool matches;
    int weather = 0;                         // chosen in the menu; 0 the track's own
    char const* reference = "race_scripted"; // its picture in tests/app/references
};

void PrintTo(ScriptedFrame const& frame, std::ostream* out)
{
    *out << frame.what;
}

// A race frame at a scripted step of a single race without qualifying: the start runs on the live
// clock and the script takes the race over once the player may drive, the player holding nothing.
// With the wall clock stopped, the random stream's seed is fixed and the race's state at a step
// does not depend on the clock that ran it there, so the whole screen is the same frame as the
// reference. The references are a one-lap race started at 3994 s past the epoch, in the track's own
// weather and in the rain chosen in the menu, where the drops fall past the camera and every car's
// tail lamps are lit and glow on the wet road. Both show the grid a second after the start: a rival
// missing fails one of them (the smallest, a far rival of 17 pixels of the dry frame or 7 of the
// rainy one, or one behind the player's car that only its glow shows, 282), as do a shadow (27 or
// more), a HUD digit, the rain (496) or any one car's lamps (7 or more). Rival 1 is the exception:
// far ahead of the player, it changes 2 pixels of the dry frame and its shadow 4 of the rainy one,
// within what the comparison allows; the lit race frame on the device holds both. Two laps (the
// HUD's lap count) or two seconds later (another seed, so the rivals start otherwise) must not
// match the first.
class ScriptedRaceFrame : public testing::TestWithParam<ScriptedFrame> {
  protected:
    // The script may take over at step 232, later on a busy machine (244 seen with six runs at once).
    static constexpr std::uint64_t shown_step = 256;
};

TEST_P(ScriptedRaceFrame, ComparedWithTheReference)
{
    ScriptedFrame const& frame = GetParam();
    ASSERT_TRUE(fs::exists(faketime_library))
        << faketime_library.string() << " is missing: install the faketime package (tools/bootstrap)";
    ShotRun run;
    std::unique_ptr<test::InteractiveProcess> program =
        start_at(run, {"--step-input", "--audio-offline"}, frame.clock);
    test::TraceWatch trace(run.trace);
    for (Press const& step : into_a_single_race(frame.laps, frame.weather)) {
        ASSERT_TRUE(test::press_until(run.display, trace, step.keysym, test::shows(step.column, step.value)))
            << step.keysym << " until " << step.column << " " << step.value << ": "
            << program->finish(10s).err;
    }
    // The script takes over in the first pass after the start, some steps later on a slow machine;
    // it holds nothing up to a fixed step whose frame is presented (every eighth step's is).
    std::optional<std::uint64_t> const first = program->next_step(180s);
    ASSERT_TRUE(first.has_value()) << "no scripted step: " << program->finish(10s).err;
    ASSERT_LE(*first, shown_step) << "the script took over too late";
    for (std::uint64_t step = *first; step < shown_step; ++step) {
        ASSERT_TRUE(program->write("step 0\n") && program->next_step(60s) == step + 1)
            << "step " << step << ": " << program->finish(10s).err;
    }
    // The shown step's frame was presented before its readiness line: the closed window is seen
    // within the next few steps, whose frames are not presented. (A signal would break the
    // program's wait for its command.)
    run.display.close_windows();
    std::uint64_t step = shown_step;
    while (program->write("step 0\n")) {
        std::optional<std::uint64_t> const next = program->next_step(60s);
        if (!next || *next != ++step) {
            break;
        }
    }
    test::ProcessResult const result = program->finish(60s);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    ASSERT_EQ(last_presented_step(run.trace), static_cast<std::int64_t>(shown_step)) << "the frame shown";

    test::Picture const shot = test::read_png_picture(run.shot);
    ASSERT_EQ(shot.width, 640u);
    ASSERT_EQ(shot.height, 480u);
    if (frame.matches && test::writing_references()) {
        test::write_png_picture(reference_file(frame.reference), shot);
    }
    test::Picture const reference = test::read_png_picture(reference_file(frame.reference));
    std::size_t const differing = test::differing_pixels(shot.pixels, reference.pixels, 2);
    EXPECT_EQ(same_frame(shot, reference), frame.matches)
        << differing << " pixels differ, " << test::differing_pixels(shot.pixels, reference.pixels, 24)
        << " by more than 24 steps";
}

INSTANTIATE_TEST_SUITE_P(Screenshots, ScriptedRaceFrame,
                         testing::Values(ScriptedFrame{"a one-lap race", 1, "1970-01-01 01:06:34", true},
                                         ScriptedFrame{"two laps", 2, "1970-01-01 01:06:34", false},
                                         ScriptedFrame{"another seed", 1, "1970-01-01 01:06:36", false},
                                         ScriptedFrame{"a one-lap race in the rain", 1, "1970-01-01 01:06:34",
                                                       true, 3, "race_scripted_rain"}),
                         [](testing::TestParamInfo<ScriptedFrame> const& info) {
                             return std::string(info.param.matches ? "Matches" : "Differs") +
                                    std::to_string(info.index);
                         });

// The result view of a single race of one lap without qualifying, driven to the finish: the table
// of every driver, one row under the other.
TEST(Screenshots, TheResultViewOfAFinishedRace)
{
    SessionRequest request = test::offered_race(race::RaceMode::single_race, false);
    request.setup.laps = 1;
    test::LapScript const lap = test::drive_laps(request, 1);
    ShotRun run;
    std::unique_ptr<test::InteractiveProcess> program = run.start(
        run.with_shot({"--step-input", "--audio-offline", "--fps-limit", "20", "--frames", "6000"}));
    test::TraceWatch trace(run.trace);
    for (Press const& step : into_a_single_race(1)) {
        ASSERT_TRUE(test::press_until(run.display, trace, step.keysym, test::shows(step.column, step.value)))
            << step.keysym << " until " << step.column << " " << step.value;
    }
    ASSERT_TRUE(program->next_step(180s).has_value()) << "no scripted step";
    ASSERT_TRUE(program->write(lap.lines()));
    test::TraceWatch steps(run.trace.string() + ".simulation.csv");
    ASSERT_TRUE(steps.wait_for(test::shows("session_state", race::SessionState::race_finish_view), 150s))
        << program->finish(10s).err;
    trace.newest();
    std::size_t const shown_at = trace.rows();
    ASSERT_TRUE(trace.wait_for([&](test::TraceRow const&) { return trace.rows() >= shown_at + 5; }, 180s))
        << "a few frames of the view";
    run.display.close_windows();
    test::ProcessResult const result = program->finish(60s);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The program seeds its random stream from the clock: the order, the times and the cars behind
    // the translucent panel differ from run to run, so the picture is compared very coarsely.
    {
        auto const [shot, reference] = read_shot_and_reference(run, "result_view");
        EXPECT_GE(test::matching_share(test::block_average(shot, 32).pixels,
                                       test::block_average(reference, 32).pixels, 32),
                  0.5);
    }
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
