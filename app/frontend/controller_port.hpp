#pragma once

#include "app/shell/frontend_port.hpp"
#include "frontend/model/controller.hpp"

namespace varn {

// The front-end controller behind the application's front-end seam. Main thread only.
class ControllerPort final : public FrontendPort {
  public:
    // A controller in its initial state with the built-in default driver names.
    ControllerPort();

    frontend::Screen screen() const override;
    std::uint64_t controller_player() const override;
    void set_time_trial_records(TrackRecords const& records) override;
    void set_extras(ExtrasState const& extras) override;
    void set_preferences(Preferences const& preferences, DisplaySizes const& sizes) override;
    void set_controller_devices(std::vector<DeviceDescription> const& devices,
                                std::optional<DeviceDescription> const& active) override;
    // The cues as audio::FrontendCue values.
    std::vector<std::uint32_t> update(InputSnapshot const& input, FrameTiming const& timing) override;
    bool quit_requested() const override;
    void initialize() override;
    bool text_entry() const override;
    std::uint32_t language() const override;
    // Throws std::runtime_error "Invalid localized default player name" unless each has 1..9 characters.
    void set_default_player_names(std::array<std::string, 5> const& names) override;
    frontend::ControllerView const* model() const override { return &controller_; }
    frontend::ControllerRoles roles() override { return frontend::roles_of(controller_); }

    frontend::Controller const& controller() const noexcept { return controller_; }

  private:
    frontend::Controller controller_;
};

} // namespace varn
