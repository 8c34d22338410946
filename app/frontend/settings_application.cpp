/*
 * Carries a requested set of preferences into the running program and into the preferences file.
 * apply_settings holds the transaction and knows its targets only through SettingsTargets;
 * RunTargets forwards those calls to the run's window, renderer, input devices and optional audio
 * service. The shared state is effective: it is copied first, changed as steps succeed, put back
 * from the copy on failure, and ends up holding what is in force. apply_run_settings joins the two
 * and reports the outcome to the controller.
 */
#include "app/frontend/settings_application.hpp"

#include "app/saves/preferences_file.hpp"
#include "app/shell/application_paths.hpp"
#include "app/shell/event_pump.hpp"
#include "app/shell/run_groups.hpp"
#include "app/shell/window.hpp"
#include "audio/service.hpp"
#include "data/writable_path.hpp"
#include "frontend/model/save_exchange.hpp"
#include "gpu/renderer.hpp"
#include "input/input_devices.hpp"

#include <exception>
#include <iostream>

namespace varn {

namespace {

// One step of the way back; a failure there is logged and the next step still runs.
template <typename Step> void restore(Step&& step, std::ostream& errors)
{
    try {
        step();
    } catch (std::exception const& error) {
        errors << "Settings: " << error.what() << '\n';
    }
}

// Holds only a reference and a pointer, so it must not outlive the shell or the audio service;
// apply_run_settings builds one per request on its stack.
class RunTargets final : public SettingsTargets {
  public:
    RunTargets(RunShell const& shell, audio::Service* audio) : shell_{shell}, audio_{audio} {}

    VideoSettings apply_window(VideoSettings const& video) override
    {
        shell_.window.apply(video);
        return shell_.window.current_settings();
    }
    bool set_vsync(bool vsync) override { return shell_.renderer.set_vsync(vsync); }
    void apply_audio(audio::Settings const& audio) override
    {
        // Without a service the step counts as done, so the audio settings still enter effective
        // and the file.
        if (audio_ != nullptr) {
            audio_->apply_settings(audio);
        }
    }
    void apply_profiles(InputProfile const& player_one, InputProfile const& player_two) override
    {
        shell_.devices.apply_profiles(player_one, player_two);
    }
    void save(Preferences const& preferences) override
    {
        ApplicationPaths const& paths = shell_.paths;
        // The path is checked before anything is written; a throw here reaches apply_settings as a
        // failed save.
        check_writable_path(paths.preferences_file, paths.game_data_root, paths.bundled_data_root);
        save_preferences(paths.preferences_file, preferences);
    }

  private:
    RunShell const& shell_;
    audio::Service* audio_;
};

} // namespace

std::string apply_settings(Preferences const& requested, Preferences& effective, SettingsTargets& targets,
                           SettingsCounters& counters, std::ostream& errors)
{
    ++counters.requests;
    Preferences const previous = effective;
    std::string error;
    bool window_touched = false;
    try {
        validate_preferences(requested);
        if (requested.video != effective.video) {
            // Set before the call, so that a window change that throws halfway is rolled back too.
            window_touched = true;
            VideoSettings video = targets.apply_window(requested.video);
            // The renderer's answer replaces the window's value: with VSync requested but refused,
            // effective holds false, so the same request made again differs and is applied once
            // more.
            video.vsync = targets.set_vsync(requested.video.vsync);
            effective.video = video;
        }
        targets.apply_audio(requested.audio);
        effective.audio = requested.audio;
        effective.graphics_detail = requested.graphics_detail;
        effective.split_vertical = requested.split_vertical;
        effective.player_one = requested.player_one;
        effective.player_two = requested.player_two;
        targets.apply_profiles(requested.player_one, requested.player_two);
    } catch (std::exception const& failure) {
        error = failure.what();
        // Any failed step puts the window back too: a half-applied mode is not left behind.
        effective = previous;
        if (window_touched) {
            restore([&] { effective.video = targets.apply_window(previous.video); }, errors);
            // The window's answer above replaced the whole video block, VSync included, so VSync
            // is restored after it.
            restore([&] { effective.video.vsync = targets.set_vsync(previous.video.vsync); }, errors);
        }
        restore([&] { targets.apply_audio(previous.audio); }, errors);
        restore([&] { targets.apply_profiles(previous.player_one, previous.player_two); }, errors);
    }
    if (error.empty()) {
        try {
            targets.save(effective);
            ++counters.saved;
        } catch (std::exception const& failure) {
            error = failure.what();
        }
    }
    counters.error = !error.empty();
    if (!error.empty()) {
        errors << "Settings: " << error << '\n';
    }
    return error;
}

void apply_run_settings(RunShell const& shell, audio::Service* audio, frontend::SaveExchange* controller,
                        SettingsCounters& counters, Preferences const& requested)
{
    RunTargets targets(shell, audio);
    std::string error = apply_settings(requested, shell.effective, targets, counters, std::cerr);
    if (controller != nullptr) {
        controller->finish_settings_apply(shell.effective, std::move(error));
    }
    shell.pump.refresh_controller_devices();
}

} // namespace varn
