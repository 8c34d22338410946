#pragma once

#include "input/rumble_mixing.hpp"

#include <SDL3/SDL_haptic.h>
#include <SDL3/SDL_joystick.h>
#include <cstdint>
#include <memory>

namespace varn {

// A force-feedback device as the wheel effects drive it; SDL's haptic device in a run, a recorder in
// tests. Failures are results, never exceptions.
class WheelHapticSink {
  public:
    virtual ~WheelHapticSink() = default;
    virtual std::uint32_t features() const = 0; // SDL_HAPTIC_* bits
    virtual int axis_count() const = 0;
    virtual bool set_autocenter(int percent) = 0;
    virtual int create_effect(SDL_HapticEffect const& effect) = 0; // negative on failure
    virtual bool update_effect(int id, SDL_HapticEffect const& effect) = 0;
    virtual bool run_effect(int id) = 0;
    virtual bool stop_effect(int id) = 0;
    virtual void destroy_effect(int id) = 0;
};

// The constant push and the sine vibration of one haptic device, created on first use and reused.
// Main thread only.
class WheelHaptics {
  public:
    explicit WheelHaptics(std::unique_ptr<WheelHapticSink> sink);
    // Stops, destroys both effects and closes the device.
    ~WheelHaptics();
    WheelHaptics(WheelHaptics const&) = delete;
    WheelHaptics& operator=(WheelHaptics const&) = delete;

    // The haptics of a joystick, or nothing when it has none or they can do neither a constant
    // force nor a sine (such a device is closed again at once).
    static std::unique_ptr<WheelHaptics> open(SDL_Joystick* joystick);

    // A sink exists and can play a constant force or a sine.
    bool usable() const noexcept;
    bool started() const noexcept { return started_; }
    // Once until stop: switches autocentring on where the device has it.
    void start();
    // Releases autocentring and stops both effects; they stay for later commands.
    void stop();
    // Plays one command; false when the device cannot or an SDL call failed.
    bool apply(WheelHapticCommand const& command);

  private:
    bool play(int& slot, SDL_HapticEffect const& effect);

    std::unique_ptr<WheelHapticSink> sink_;
    int constant_id_ = -1;
    int sine_id_ = -1;
    bool autocenter_set_ = false;
    bool started_ = false;
};

} // namespace varn
