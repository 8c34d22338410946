#pragma once

#include "app/saves/preferences.hpp"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace varn {

struct RunShell;
namespace audio {
class Service;
}
namespace frontend {
class SaveExchange;
}

// The loop's settings counters, read by the frame trace.
struct SettingsCounters {
    std::uint64_t requests = 0;
    std::uint64_t saved = 0;
    bool error = false; // the last request failed
};

// What new settings are applied to. Each call throws its own error on failure.
class SettingsTargets {
  public:
    virtual ~SettingsTargets() = default;

    // Puts the window into the video settings and returns what the window really has.
    virtual VideoSettings apply_window(VideoSettings const& video) = 0;
    // Sets VSync or immediate presentation; returns whether VSync is in effect.
    virtual bool set_vsync(bool vsync) = 0;
    virtual void apply_audio(audio::Settings const& audio) = 0;
    virtual void apply_profiles(InputProfile const& player_one, InputProfile const& player_two) = 0;
    // Writes the preferences file.
    virtual void save(Preferences const& preferences) = 0;
};

// Applies the requested settings as one transaction: window and presentation (only when the video
// settings changed), audio, then the input profiles. When every step succeeded the file is written;
// when any step failed, everything returns to the previous settings, the window included, and
// nothing is written. A failed write keeps the new settings in force. Never throws: the result is
// the error text (empty on success), which also goes to `errors` as "Settings: <text>".
std::string apply_settings(Preferences const& requested, Preferences& effective, SettingsTargets& targets,
                           SettingsCounters& counters, std::ostream& errors);

// The same over the shell's window, renderer, input devices and preferences file and the audio
// service (none: no sound), on the settings in force; then the controller (if any) gets them with
// the error text, and the device list is read again. Counts in `counters`.
void apply_run_settings(RunShell const& shell, audio::Service* audio, frontend::SaveExchange* controller,
                        SettingsCounters& counters, Preferences const& requested);

} // namespace varn
