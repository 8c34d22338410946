#pragma once

#include "frontend/model/controller_view.hpp"
#include "input/device_description.hpp"
#include "input/input_snapshot.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varn::frontend {

// The sounds that update returns.
enum class MenuCue : std::uint32_t {
    move = 0,
    option = 1,
    forward = 2,
    typing = 3,
    refused = 4,
    code_accepted = 5
};

struct FrameTime {
    std::uint64_t elapsed_ns = 0; // since the previous front-end frame
};

// One entry of the controller screens' device list.
using ControllerDevice = DeviceDescription;

// What the application's loop asks of the front end: a frame with the input, the start-up hand-over,
// and the way into and out of a race and the finale. Main thread only.
class FrontendLoop {
  public:
    virtual ControllerView const& view() const noexcept = 0;

    // Throws std::logic_error "Unhandled frontend confirmation" for a confirmation without a handler.
    virtual std::vector<MenuCue> update(InputSnapshot const& input, FrameTime const& time) = 0;
    virtual bool quit_requested() const noexcept = 0;

    // Throws std::runtime_error "Invalid localized default player name" unless each has 1..9
    // characters.
    virtual void set_default_player_names(std::array<std::string, 5> names) = 0;
    // Throws std::runtime_error "Controller devices require unique IDs and nonempty names".
    virtual void set_controller_devices(std::vector<ControllerDevice> devices,
                                        std::optional<ControllerDevice> active) = 0;

    // These throw std::logic_error with their sentence when the screen is wrong; nothing changes
    // then.
    virtual void initialize() = 0;
    virtual void enter_scene() = 0;
    virtual void restart_scene() = 0;
    virtual void return_from_scene(bool show_standings) = 0;
    virtual void finish_finale_loading() = 0;
    virtual void end_championship_finale() = 0;

  protected:
    ~FrontendLoop() = default;
};

} // namespace varn::frontend
