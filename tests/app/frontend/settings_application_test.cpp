/*
 * Runs apply_settings against a fake set of targets that logs each step by name and can throw at a
 * chosen one. A Case starts with requested preferences that differ from the effective ones in
 * window size, music volume, graphics detail and player one's sensitivity; a test adjusts them and
 * calls run(). The outcome is then read from the returned text (empty on success), the effective
 * preferences changed in place, the state left in the fake, and the counters and error stream.
 */
#include "app/frontend/settings_application.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>

namespace varn {
namespace {

using ::testing::HasSubstr;

// Records what was applied; throws at the step named in `fail`.
struct FakeTargets final : SettingsTargets {
    // Stays set until a test clears it, so the named step throws again if a rollback calls it a
    // second time.
    std::string fail;
    bool immediate_available = true;
    VideoSettings window;
    bool vsync = true;
    audio::Settings audio;
    InputProfile player_one;
    std::vector<std::string> calls;
    std::optional<Preferences> saved;

    void check(char const* step)
    {
        // Logged before the throw, so a failed step appears in the list too.
        calls.emplace_back(step);
        if (fail == step) {
            throw std::runtime_error(std::string(step) + " failed");
        }
    }
    VideoSettings apply_window(VideoSettings const& video) override
    {
        window = video; // a failing window is left half-applied
        check("window");
        VideoSettings real = video;
        if (real.fullscreen) {
            real.width = 1920; // the display's nearest mode
            real.height = 1080;
        }
        return real;
    }
    bool set_vsync(bool on) override
    {
        // Without immediate presentation a request for off still ends up on: false || !false is
        // true. The caller has to use the returned value, not the one it asked for.
        vsync = on || !immediate_available;
        check("vsync");
        return vsync;
    }
    void apply_audio(audio::Settings const& settings) override
    {
        audio = settings;
        check("audio");
    }
    void apply_profiles(InputProfile const& one, InputProfile const&) override
    {
        player_one = one;
        check("profiles");
    }
    void save(Preferences const& preferences) override
    {
        // Checked before storing, the reverse of the other steps: a failed save leaves `saved`
        // empty, so an empty optional means nothing was written.
        check("save");
        saved = preferences;
    }
};

struct Case {
    Preferences effective = default_preferences();
    Preferences requested = default_preferences();
    FakeTargets targets;
    SettingsCounters counters;
    std::ostringstream errors;

    Case()
    {
        // Both sides start windowed, because the fake replaces the size of a fullscreen request
        // and 1600x900 would not come back.
        effective.video.fullscreen = false;
        requested.video.fullscreen = false;
        // The fake begins with the settings in force, so a later comparison with them shows
        // whether a rollback restored them.
        targets.window = effective.video;
        targets.audio = effective.audio;
        targets.player_one = effective.player_one;
        requested.video.width = 1600;
        requested.video.height = 900;
        requested.audio.music_volume = 40;
        requested.graphics_detail = 2;
        requested.player_one.input_sensitivity = 3;
    }
    std::string run() { return apply_settings(requested, effective, targets, counters, errors); }
};

TEST(SettingsApplication, SuccessAppliesEverythingAndSavesWhatTheWindowHas)
{
    Case c;
    c.requested.video.fullscreen = true;
    c.requested.video.vsync = false;
    EXPECT_EQ(c.run(), "");
    // 1600x900 was requested; 1920x1080 can only come from the value apply_window returned.
    EXPECT_EQ(c.effective.video.width, 1920u);
    EXPECT_EQ(c.effective.video.height, 1080u);
    EXPECT_FALSE(c.effective.video.vsync);
    EXPECT_EQ(c.effective.audio.music_volume, 40u);
    EXPECT_EQ(c.effective.graphics_detail, 2u);
    EXPECT_EQ(c.effective.player_one.input_sensitivity, 3u);
    ASSERT_TRUE(c.targets.saved);
    EXPECT_EQ(*c.targets.saved, c.effective);
    EXPECT_EQ(c.counters.requests, 1u);
    EXPECT_EQ(c.counters.saved, 1u);
    EXPECT_FALSE(c.counters.error);
    EXPECT_EQ(c.errors.str(), "");
}

TEST(SettingsApplication, VsyncRefusedByTheDeviceIsKeptOnAndSaved)
{
    Case c;
    // Leaves vsync as the only video difference.
    c.requested.video = c.effective.video;
    c.requested.video.vsync = false;
    c.targets.immediate_available = false;
    EXPECT_EQ(c.run(), "");
    EXPECT_TRUE(c.effective.video.vsync);
    ASSERT_TRUE(c.targets.saved);
    EXPECT_TRUE(c.targets.saved->video.vsync);
}

TEST(SettingsApplication, OnlyAudioChangesLeaveTheWindowAlone)
{
    Case c;
    c.requested.video = c.effective.video;
    EXPECT_EQ(c.run(), "");
    // Equal video settings skip both the window and the vsync step. The graphics detail differs as
    // well, but the targets have no step for it.
    EXPECT_EQ(c.targets.calls, (std::vector<std::string>{"audio", "profiles", "save"}));
}

// Every failing step rolls everything back, the window included, and writes nothing.
TEST(SettingsApplication, AnyFailedStepRollsEverythingBack)
{
    for (std::string const step : {"window", "vsync", "audio", "profiles"}) {
        SCOPED_TRACE(step);
        Case c;
        Preferences const before = c.effective;
        c.targets.fail = step;
        EXPECT_EQ(c.run(), step + " failed");
        EXPECT_EQ(c.effective, before);
        // With "window" failing, the fake already holds 1600x900 when it throws. The old size
        // returns only if the rollback calls apply_window again and survives its second throw.
        EXPECT_EQ(c.targets.window, before.video);
        EXPECT_EQ(c.targets.vsync, before.video.vsync);
        EXPECT_EQ(c.targets.audio, before.audio);
        EXPECT_EQ(c.targets.player_one, before.player_one);
        EXPECT_FALSE(c.targets.saved);
        EXPECT_EQ(c.counters.saved, 0u);
        EXPECT_TRUE(c.counters.error);
        EXPECT_THAT(c.errors.str(), HasSubstr("Settings: " + step + " failed\n"));
    }
}

TEST(SettingsApplication, InvalidSettingsTouchNoWindow)
{
    Case c;
    Preferences const before = c.effective;
    c.requested.video.width = 0;
    EXPECT_NE(c.run(), "");
    EXPECT_EQ(c.effective, before);
    EXPECT_EQ(std::count(c.targets.calls.begin(), c.targets.calls.end(), "window"), 0);
    EXPECT_FALSE(c.targets.saved);
}

TEST(SettingsApplication, AFailedWriteKeepsTheNewSettings)
{
    Case c;
    c.targets.fail = "save";
    EXPECT_EQ(c.run(), "save failed");
    // Saving is the one step whose failure undoes nothing: the targets already run with the new
    // values, so they remain in effect.
    EXPECT_EQ(c.effective.audio.music_volume, 40u);
    EXPECT_EQ(c.effective.video.width, 1600u);
    EXPECT_EQ(c.counters.saved, 0u);
    EXPECT_TRUE(c.counters.error);
    EXPECT_EQ(c.errors.str(), "Settings: save failed\n");
    // The next request succeeds and clears the flag.
    c.targets.fail.clear();
    // The same request is sent again. `requests` counts both runs, `saved` only the write that
    // succeeded.
    EXPECT_EQ(c.run(), "");
    EXPECT_FALSE(c.counters.error);
    EXPECT_EQ(c.counters.requests, 2u);
    EXPECT_EQ(c.counters.saved, 1u);
}

} // namespace
} // namespace varn
