// Settings changed on the front end's settings screens, driven by keys on a display of the test's
// own: applied to the running window and audio, written to the preferences file and read back by
// the next run; a mode the display cannot show is refused and everything stays as it was.
#include "tests/support/keyed_run.hpp"
#include "tests/support/trace_watch.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>

namespace varn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::shows;

struct SettingsRun : test::KeyedRun {
    // Detail 0 and 20 frames a second keep the menus light on a loaded machine.
    std::unique_ptr<test::InteractiveProcess> start_menus()
    {
        fs::remove(trace);
        return start({"--graphics-detail", "0", "--fps-limit", "20"});
    }

    bool press(test::TraceWatch& trace, char const* keysym,
               std::function<bool(test::TraceRow const&)> const& until)
    {
        return test::press_until(display, trace, keysym, until);
    }

    // From the copyright screen to the graphics screen's first row.
    void into_graphics(test::TraceWatch& trace)
    {
        ASSERT_TRUE(press(trace, "Return", shows("screen", "main_menu")));
        ASSERT_TRUE(press(trace, "Down", shows("selection", 1)));
        ASSERT_TRUE(press(trace, "Return", shows("screen", "settings")));
        ASSERT_TRUE(press(trace, "Down", shows("selection", 1)));
        ASSERT_TRUE(press(trace, "Return", shows("screen", "graphics_options")));
    }

    // From any settings screen back to the main menu and out of the program.
    test::ProcessResult quit(test::TraceWatch& trace, test::InteractiveProcess& program)
    {
        EXPECT_TRUE(press(trace, "Escape", shows("screen", "main_menu")));
        EXPECT_TRUE(press(trace, "Up", shows("selection", 4)));
        display.press("Return");
        return program.finish(60s);
    }
};

std::string contents(fs::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SettingsRun, MenuChangesAreAppliedSavedAndKeptByTheNextRun)
{
    SettingsRun run;
    auto program = run.start_menus();
    test::TraceWatch trace(run.trace);
    run.into_graphics(trace);
    // 800x600 follows 640x480; Apply is the fifth row.
    ASSERT_TRUE(run.press(trace, "Right", shows("draft_width", 800)));
    ASSERT_TRUE(run.press(trace, "Down", shows("selection", 4)));
    ASSERT_TRUE(run.press(trace, "Return", shows("settings_requests", 1)));
    test::TraceRow const applied = trace.newest();
    EXPECT_EQ(applied.number("settings_error"), 0);
    EXPECT_EQ(applied.number("settings_saved"), 1);
    EXPECT_EQ(applied.number("fullscreen"), 0);
    // The drawable is read before the menus act, so the new size shows from a later row on.
    EXPECT_TRUE(trace.wait_for(
        [](test::TraceRow const& row) { return row.number("width") == 800 && row.number("height") == 600; },
        180s));

    // The sound screen applies each change at once: effects one step down.
    ASSERT_TRUE(run.press(trace, "Escape", shows("screen", "settings")));
    ASSERT_TRUE(run.press(trace, "Up", shows("selection", 0)));
    ASSERT_TRUE(run.press(trace, "Return", shows("screen", "sound_options")));
    std::int64_t const effects = trace.newest().number("effects_volume");
    ASSERT_GT(effects, 0);
    ASSERT_TRUE(run.press(trace, "Left", shows("settings_requests", 2)));
    EXPECT_EQ(trace.newest().number("settings_saved"), 2);
    EXPECT_LT(trace.newest().number("effects_volume"), effects);
    std::int64_t const lowered = trace.newest().number("effects_volume");
    // STEREO SFX, the fourth row, takes Right and Left as the volume rows do.
    ASSERT_TRUE(run.press(trace, "Down", shows("selection", 1)));
    ASSERT_TRUE(run.press(trace, "Down", shows("selection", 2)));
    ASSERT_TRUE(run.press(trace, "Down", shows("selection", 3)));
    ASSERT_TRUE(run.press(trace, "Right", shows("settings_requests", 3)));
    EXPECT_EQ(trace.newest().number("stereo_effects"), 0);
    ASSERT_TRUE(run.press(trace, "Left", shows("settings_requests", 4)));
    EXPECT_EQ(trace.newest().number("stereo_effects"), 1);
    ASSERT_TRUE(run.press(trace, "Right", shows("settings_requests", 5)));
    EXPECT_EQ(trace.newest().number("settings_saved"), 5);
    auto const first = run.quit(trace, *program);
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(first.err.find("Settings: "), std::string::npos) << first.err;
    std::string const saved = contents(run.config);
    EXPECT_NE(saved.find("width=800\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("height=600\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("effects_volume=" + std::to_string(lowered) + "\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("stereo_effects=off\n"), std::string::npos) << saved;

    // The next run, with no window options, opens as the file says.
    run.window.clear();
    program = run.start_menus();
    test::TraceWatch next(run.trace);
    ASSERT_TRUE(next.wait_for([](test::TraceRow const& row) { return !row.empty(); }, 180s));
    EXPECT_EQ(next.newest().number("width"), 800);
    EXPECT_EQ(next.newest().number("height"), 600);
    EXPECT_EQ(next.newest().number("fullscreen"), 0);
    EXPECT_EQ(next.newest().number("effects_volume"), lowered);
    program.reset();
}

TEST(SettingsRun, AModeTheDisplayCannotShowIsRolledBackAndALaterChangeStillApplies)
{
    SettingsRun run;
    auto program = run.start_menus();
    test::TraceWatch trace(run.trace);
    run.into_graphics(trace);
    // Fullscreen at 3840x2160, the last size of the list, on a display of 1280x1024.
    ASSERT_TRUE(run.press(trace, "Left", shows("draft_width", 3840)));
    ASSERT_TRUE(run.press(trace, "Down", shows("selection", 1)));
    ASSERT_TRUE(run.press(trace, "Right", shows("draft_fullscreen", 1)));
    ASSERT_TRUE(run.press(trace, "Down", shows("selection", 4)));
    ASSERT_TRUE(run.press(trace, "Return", shows("settings_requests", 1)));
    std::size_t const failed_at = trace.rows();
    test::TraceRow const refused = trace.newest();
    EXPECT_EQ(refused.number("settings_error"), 1);
    EXPECT_EQ(refused.number("settings_saved"), 0);
    // The window and the screen's draft are the settings in force.
    EXPECT_EQ(refused.number("fullscreen"), 0);
    EXPECT_EQ(refused.number("draft_width"), 640);
    EXPECT_EQ(refused.number("draft_fullscreen"), 0);
    EXPECT_FALSE(fs::exists(run.config));
    // The program goes on presenting frames.
    std::int64_t const frame = refused.number("frame");
    ASSERT_TRUE(
        trace.wait_for([&](test::TraceRow const& row) { return row.number("frame") > frame + 5; }, 180s));
    EXPECT_GT(trace.rows(), failed_at);
    EXPECT_EQ(trace.newest().number("width"), 640);
    EXPECT_EQ(trace.newest().number("height"), 480);

    // A windowed size after the failure applies and is written.
    ASSERT_TRUE(run.press(trace, "Up", shows("selection", 0)));
    ASSERT_TRUE(run.press(trace, "Right", shows("draft_width", 800)));
    ASSERT_TRUE(run.press(trace, "Down", shows("selection", 4)));
    ASSERT_TRUE(run.press(trace, "Return", shows("settings_requests", 2)));
    EXPECT_EQ(trace.newest().number("settings_error"), 0);
    EXPECT_TRUE(trace.wait_for(shows("width", 800), 180s));
    auto const result = run.quit(trace, *program);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.err.find("Settings: Find fullscreen mode: "), std::string::npos) << result.err;
    EXPECT_NE(contents(run.config).find("width=800\n"), std::string::npos);
    EXPECT_NE(contents(run.config).find("fullscreen=off\n"), std::string::npos);
}

} // namespace
} // namespace varn
