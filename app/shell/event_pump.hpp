#pragma once

#include "frontend/model/screen.hpp"

#include <SDL3/SDL_events.h>
#include <cstdint>
#include <functional>

namespace varn {

struct ApplicationClock;
class AudioEvents;
class FrontendPort;
class InputDevices;
class InputState;
class RacePort;

// The loop's own flags that the pump keeps.
struct LoopFlags {
    bool minimised = false;   // between a minimise and the next restore or maximise
    bool escape_held = false; // Escape is down and the window kept its focus
    bool text_input = false;  // SDL text input is on: typed text reaches the input state
    bool step_live = false;   // a "live" command ended scripted input
};

// What the pump works on; everything is owned by the application and outlives the pump.
struct EventPumpContext {
    InputState& input;
    InputDevices& devices;
    ApplicationClock& clock;
    AudioEvents& audio;
    LoopFlags& flags;
    std::function<std::uint64_t()> ticks_ns; // SDL's tick clock
    bool step_input = false;                 // --step-input
    FrontendPort* frontend = nullptr;        // none: the title screen and no device list to refresh
    RacePort* race = nullptr;                // the running race, if any
    // Pauses or resumes the championship finale with the window; empty: no finale in this build.
    std::function<void(std::uint64_t time_ns, bool active)> finale_activity;
};

// Drains SDL's event queue into the live input, the loop flags, the device list and the audio
// event stream, and publishes the players' buttons after every event. Main thread only.
class EventPump {
  public:
    explicit EventPump(EventPumpContext context) : c_{std::move(context)} {}

    // Handles every queued event; throws what the input devices, the clock and the audio throw.
    void pump_events();
    // One event, as pump_events does for each.
    void handle_event(SDL_Event const& event);
    // Publishes the buttons of the current screen into the live input (and a running race's
    // queues) at application time time_ns.
    void publish_buttons(std::uint64_t time_ns);
    // Stops and restarts the devices' feedback with the window's activity; clears Escape-held.
    void apply_focus_rumble();
    // Hands the device list and player one's device to the front end.
    void refresh_controller_devices();
    // Brings a running race up to time_ns and pauses or resumes it, or pauses or resumes the
    // finale; nothing on other screens.
    void set_window_active(std::uint64_t time_ns, bool active);

    void set_race(RacePort* race) noexcept { c_.race = race; }
    void set_finale_activity(std::function<void(std::uint64_t, bool)> activity) noexcept
    {
        c_.finale_activity = std::move(activity);
    }

  private:
    frontend::Screen screen() const;
    bool focused() const;

    EventPumpContext c_;
};

} // namespace varn
