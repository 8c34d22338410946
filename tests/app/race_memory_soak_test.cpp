// A race holds its memory: the program runs a live race on the sample data through the menus, and
// the live GPU object counts and heap in use of its resources trace, read early and late, must
// agree; leaving races and entering them again must end where the first return to the menus did;
// a paused race holds its feedback commands and its memory.
#include "tests/support/keyed_run.hpp"
#include "tests/support/trace_watch.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace varn {
namespace {

using namespace std::chrono_literals;
using test::shows;

// What the program holds is its heap in use (the driver's device memory included), not its resident
// set: the allocator keeps freed blocks in caches and, under AddressSanitizer, a quarantine, and
// under load the resident set grew 12-15 MB over three returns while the heap grew 0.2 MB. The
// sanitizer allocator's own books grow with use, so its build keeps the wider figure.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::int64_t heap_tolerance_kb = 12 * 1024;
#else
constexpr std::int64_t heap_tolerance_kb = 5 * 1024;
#endif

constexpr char const* object_columns[] = {
    "gpu_live_buffers",   "gpu_live_transfer_buffers", "gpu_live_textures", "gpu_live_samplers",
    "gpu_live_pipelines", "gpu_live_fences",           "gpu_live_shaders"};

// The live object counts and the memory of one trace row.
struct Reading {
    std::vector<std::int64_t> objects;
    std::int64_t resident_kb = 0;
    std::int64_t heap_kb = 0;
    std::int64_t frame = 0;
};

Reading reading(test::TraceRow const& row)
{
    Reading out;
    for (char const* column : object_columns) {
        out.objects.push_back(row.number(column));
    }
    out.resident_kb = row.number("resident_kb");
    out.heap_kb = row.number("heap_kb");
    out.frame = row.number("frame");
    return out;
}

std::string counts_text(Reading const& r)
{
    std::string text;
    for (std::size_t i = 0; i < r.objects.size(); ++i) {
        text += std::string(i == 0 ? "" : " ") + object_columns[i] + "=" + std::to_string(r.objects[i]);
    }
    return text + " resident_kb=" + std::to_string(r.resident_kb) + " heap_kb=" + std::to_string(r.heap_kb) +
           " frame=" + std::to_string(r.frame);
}

// Within a race, terrain chunks and car meshes (damage, distance) become resident when they first
// show and stay for the race: so many buffers more at the most. Every other kind must not change.
constexpr std::int64_t race_mesh_allowance = 64;

void expect_same(Reading const& early, Reading const& late, std::int64_t buffer_allowance = 0)
{
    std::vector<std::int64_t> early_rest(early.objects.begin() + 1, early.objects.end());
    std::vector<std::int64_t> late_rest(late.objects.begin() + 1, late.objects.end());
    EXPECT_EQ(late_rest, early_rest) << counts_text(early) << "\n" << counts_text(late);
    EXPECT_GE(late.objects[0], early.objects[0]) << counts_text(early) << "\n" << counts_text(late);
    EXPECT_LE(late.objects[0], early.objects[0] + buffer_allowance) << counts_text(early) << "\n"
                                                                    << counts_text(late);
    EXPECT_GT(early.heap_kb, 0);
    EXPECT_LE(late.heap_kb - early.heap_kb, heap_tolerance_kb) << counts_text(early) << "\n"
                                                               << counts_text(late);
}

struct RaceProgram {
    test::KeyedRun run;
    std::unique_ptr<test::InteractiveProcess> program;
    test::TraceWatch trace{run.trace};
    test::TraceWatch resources{run.trace.string() + ".resources.csv"}; // written before each frame row

    RaceProgram()
    {
        // Uncapped frames and a small quarantine: many frames in little time, and a resident set
        // that settles (the allocator options only matter to a sanitizer build).
        test::ProcessRequest request = run.request({"--audio-offline", "--fps-limit", "0", "--vsync", "off"});
        request.environment["ASAN_OPTIONS"] = "detect_leaks=0:quarantine_size_mb=8";
        program = std::make_unique<test::InteractiveProcess>(request);
    }

    bool press(char const* keysym, std::function<bool(test::TraceRow const&)> const& condition)
    {
        return test::press_until(run.display, trace, keysym, condition);
    }

    // From the main menu into a single race without qualifying; the newest row is the race's first.
    bool enter_race()
    {
        return press("Up", shows("selection", 0)) && press("Return", shows("screen", "race_menu")) &&
               press("Down", shows("selection", 0)) && press("Return", shows("screen", "single_options")) &&
               press("Up", shows("selection", 2)) && press("Right", shows("qualifying", 0)) &&
               press("Down", shows("selection", 4)) && press("Return", shows("screen", "scene")) &&
               trace.wait_for(shows("scene_active", 1), 120s);
    }

    // Once the start lights are out and the field is moving, so that smoke, skids and sparks show.
    bool until_the_field_moves()
    {
        return trace.wait_for([](test::TraceRow const& row) { return row.number("simulation_steps") >= 400; },
                              600s);
    }

    // The newest row once `frames` more frames have been presented.
    Reading after_frames(std::int64_t frames)
    {
        std::int64_t const from = trace.newest().number("frame");
        EXPECT_TRUE(trace.wait_for(
            [&](test::TraceRow const& row) { return row.number("frame") >= from + frames; }, 600s))
            << "stopped at frame " << trace.newest().number("frame");
        return reading(resources.newest());
    }

    // Through the pause menu's quit and the restart question back to the main menu.
    bool leave_race()
    {
        if (!press("Escape", shows("scene_active", 0))) {
            return false;
        }
        for (char const* keysym : {"Up", "Return", "Down"}) {
            run.display.press(keysym);
            std::size_t const at = trace.rows();
            if (!trace.wait_for([&](test::TraceRow const&) { return trace.rows() >= at + 3; }, 180s)) {
                return false;
            }
        }
        run.display.press("Return");
        return trace.wait_for(shows("screen", "main_menu"), 120s);
    }

    void quit()
    {
        ASSERT_TRUE(press("Up", shows("selection", 4)));
        run.display.press("Return");
        test::ProcessResult const result = program->finish(120s);
        EXPECT_EQ(result.exit_code, 0) << result.err;
    }
};

TEST(RaceMemory, ALiveRaceKeepsItsObjectsAndItsMemory)
{
    RaceProgram p;
    ASSERT_TRUE(p.press("Return", shows("screen", "main_menu")));
    ASSERT_TRUE(p.enter_race());
    std::int64_t const first_pipelines = p.resources.newest().number("gpu_live_pipelines");
    ASSERT_TRUE(p.until_the_field_moves());
    Reading const early = p.after_frames(200);
    Reading const late = p.after_frames(1800);
    EXPECT_EQ(p.trace.newest()["screen"], "scene");
    expect_same(early, late, race_mesh_allowance);
    // A pipeline made mid-race stalls a frame on a software driver: all are made while loading.
    EXPECT_EQ(late.objects[4], first_pipelines) << counts_text(late);
    ASSERT_TRUE(p.leave_race());
    p.quit();
}

// The readings after each of three returns from a race to the main menu.
std::vector<Reading> three_returns()
{
    RaceProgram p;
    std::vector<Reading> returns;
    EXPECT_TRUE(p.press("Return", shows("screen", "main_menu")));
    for (int round = 0; round < 3 && !testing::Test::HasFailure(); ++round) {
        EXPECT_TRUE(p.enter_race() && p.until_the_field_moves()) << "round " << round;
        p.after_frames(50);
        EXPECT_TRUE(p.leave_race()) << "round " << round;
        returns.push_back(p.after_frames(60));
    }
    p.quit();
    return returns;
}

TEST(RaceMemory, RacesEnteredAgainEndWithTheObjectsOfTheFirstReturn)
{
    std::vector<Reading> const returns = three_returns();
    ASSERT_EQ(returns.size(), 3u);
    EXPECT_EQ(returns.back().objects, returns.front().objects) << counts_text(returns.front()) << "\n"
                                                               << counts_text(returns.back());
}

TEST(RaceMemory, RacesEnteredAgainEndWithTheMemoryOfTheFirstReturn)
{
    std::vector<Reading> const returns = three_returns();
    ASSERT_EQ(returns.size(), 3u);
    expect_same(returns.front(), returns.back());
}

// The rumble gate runs every pass of a paused race, which runs no step: the feedback it sends (and
// the trace shows) must not pile up, nor the memory grow.
TEST(RaceMemory, APausedRaceKeepsItsFeedbackAndItsMemory)
{
    RaceProgram p;
    ASSERT_TRUE(p.press("Return", shows("screen", "main_menu")));
    ASSERT_TRUE(p.enter_race());
    ASSERT_TRUE(p.until_the_field_moves());
    ASSERT_TRUE(p.press("Escape", shows("pause_active", 1)));
    Reading const early = p.after_frames(200);
    test::TraceRow const early_row = p.trace.newest();
    Reading const late = p.after_frames(3000);
    test::TraceRow const late_row = p.trace.newest();
    EXPECT_EQ(late_row["pause_active"], "1");
    EXPECT_EQ(late_row["simulation_steps"], early_row["simulation_steps"]);
    for (char const* column : {"wheel_constant_commands", "wheel_sine_commands", "wheel_stop_commands"}) {
        EXPECT_EQ(late_row[column], early_row[column]) << column;
        EXPECT_LE(late_row.number(column), 4) << column;
    }
    expect_same(early, late, race_mesh_allowance);

    std::int64_t const paused_at = late_row.number("simulation_steps");
    ASSERT_TRUE(p.press("Return", shows("pause_active", 0)));
    EXPECT_TRUE(p.trace.wait_for(
        [&](test::TraceRow const& row) { return row.number("simulation_steps") > paused_at + 25; }, 120s));
    ASSERT_TRUE(p.leave_race());
    p.quit();
}

} // namespace
} // namespace varn
