/*
 * Adapts the front-end controller to the application's port interface by forwarding each call to
 * one of three faces of the same controller_: view() for reads, saves() for records, extras and
 * preferences, and loop() for per-frame work. Values are converted where the two sides differ,
 * such as display sizes and menu cues. Construction supplies localized default names, and each
 * update then turns one input snapshot into a list of sound numbers.
 */
#include "app/frontend/controller_port.hpp"

#include "text/builtin_text.hpp"

#include <array>
#include <stdexcept>

namespace varn {
namespace {

// frontend::MenuCue to audio::FrontendCue: move, option, forward, typing, refused, code announcement.
constexpr std::array<std::uint32_t, 6> cue_sounds = {0, 1, 3, 2, 5, 6};

} // namespace

ControllerPort::ControllerPort()
{
    std::array<std::string, 5> names;
    // The index doubles as the language number, so languages 0 to 4 each get text 91 followed by "
    // 1".
    for (std::uint32_t language = 0; language < names.size(); ++language) {
        names[language] = frontend::builtin_text(91, language) + " 1";
    }
    controller_.loop().set_default_player_names(std::move(names));
}

frontend::Screen ControllerPort::screen() const
{
    return controller_.view().screen();
}

std::uint64_t ControllerPort::controller_player() const
{
    return controller_.view().controller_player();
}

void ControllerPort::set_time_trial_records(TrackRecords const& records)
{
    controller_.saves().set_time_trial_records(records, std::nullopt);
}

void ControllerPort::set_extras(ExtrasState const& extras)
{
    controller_.saves().set_extras(extras);
}

void ControllerPort::set_preferences(Preferences const& preferences, DisplaySizes const& sizes)
{
    std::vector<frontend::DisplayMode> modes;
    for (auto const& [width, height] : sizes) {
        modes.push_back(frontend::DisplayMode{width, height});
    }
    controller_.saves().set_preferences(preferences, std::move(modes));
}

void ControllerPort::set_controller_devices(std::vector<DeviceDescription> const& devices,
                                            std::optional<DeviceDescription> const& active)
{
    controller_.loop().set_controller_devices(devices, active);
}

std::vector<std::uint32_t> ControllerPort::update(InputSnapshot const& input, FrameTiming const& timing)
{
    std::vector<std::uint32_t> sounds;
    for (frontend::MenuCue cue : controller_.loop().update(input, frontend::FrameTime{timing.delta_ns})) {
        // The cue's numeric value picks its sound by position: cue 2 gives sound 3 and cue 3 gives
        // sound 2. A value of 6 or more throws before the table is read, so a new MenuCue needs an
        // entry in cue_sounds too.
        auto const index = static_cast<std::uint32_t>(cue);
        if (index >= cue_sounds.size()) {
            throw std::logic_error("Unknown frontend cue");
        }
        sounds.push_back(cue_sounds[index]);
    }
    return sounds;
}

bool ControllerPort::quit_requested() const
{
    return controller_.loop().quit_requested();
}

void ControllerPort::initialize()
{
    if (controller_.view().screen() == frontend::Screen::copyright) {
        controller_.loop().initialize();
    }
}

bool ControllerPort::text_entry() const
{
    return controller_.view().screen() == frontend::Screen::name_entry ||
           controller_.view().linkup_text_entry();
}

std::uint32_t ControllerPort::language() const
{
    return controller_.view().language();
}

void ControllerPort::set_default_player_names(std::array<std::string, 5> const& names)
{
    controller_.loop().set_default_player_names(names);
}

} // namespace varn
