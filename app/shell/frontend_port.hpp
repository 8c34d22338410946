#pragma once

#include "app/saves/preferences.hpp"
#include "app/saves/track_records.hpp"
#include "frontend/model/controller_roles.hpp"
#include "frontend/model/extras_state.hpp"
#include "frontend/model/screen.hpp"
#include "input/device_description.hpp"
#include "input/input_snapshot.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varn {

namespace frontend {
class ControllerView;
}

// The time handed to the front end each pass: now and the time since the menu reference.
struct FrameTiming {
    std::uint64_t now_ns = 0;
    std::uint64_t delta_ns = 0;
};

// Window sizes offered by the settings screens.
using DisplaySizes = std::vector<std::pair<int, int>>;

// What the application asks of the front-end controller. The front-end model implements it; a
// build without one stays on the title screen. Main thread only.
class FrontendPort {
  public:
    virtual ~FrontendPort() = default;

    // The current screen.
    virtual frontend::Screen screen() const = 0;
    // The player (0 or 1) whose controls the controller screens configure.
    virtual std::uint64_t controller_player() const = 0;
    // Start-up hand-over of the loaded records, Extras and settings with the offered window sizes.
    virtual void set_time_trial_records(TrackRecords const& records) = 0;
    virtual void set_extras(ExtrasState const& extras) = 0;
    virtual void set_preferences(Preferences const& preferences, DisplaySizes const& sizes) = 0;
    // The device list of the controller screens and the device serving player one.
    virtual void set_controller_devices(std::vector<DeviceDescription> const& devices,
                                        std::optional<DeviceDescription> const& active) = 0;
    // One pass of the front end; returns the indices of the cues to play.
    virtual std::vector<std::uint32_t> update(InputSnapshot const& input, FrameTiming const& timing) = 0;
    // The player chose to quit.
    virtual bool quit_requested() const = 0;
    // On the copyright screen, once the front-end resources are loaded: on to the language screen.
    virtual void initialize() {}
    // A name or a Linkup address is being typed: the application keeps text input on.
    virtual bool text_entry() const { return false; }
    // The front end's language, 0..4, in which the cues are spoken.
    virtual std::uint32_t language() const { return 0; }
    // The localized default driver names of the five languages, once the front end has loaded them.
    virtual void set_default_player_names(std::array<std::string, 5> const& /*names*/) {}
    // The controller the front-end presentation draws; none: nothing to draw.
    virtual frontend::ControllerView const* model() const { return nullptr; }
    // The same controller by the roles the application's parts take; all null for a fake.
    virtual frontend::ControllerRoles roles() { return {}; }
};

} // namespace varn
