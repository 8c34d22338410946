#pragma once

// SDL virtual gamepads and joysticks for the device tests, and a pump that hands every queued
// SDL event to the input devices.

#include "input/input_devices.hpp"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace varn::test {

// SDL initialised for joysticks and gamepads only: no window is needed.
class SdlInput {
  public:
    SdlInput()
    {
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        ok_ = SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMEPAD);
        EXPECT_TRUE(ok_) << SDL_GetError();
    }
    ~SdlInput() { SDL_Quit(); }
    SdlInput(SdlInput const&) = delete;
    SdlInput& operator=(SdlInput const&) = delete;
    bool ok() const { return ok_; }

  private:
    bool ok_ = false;
};

// The number of joysticks SDL sees; the device tests count on their own virtual devices alone.
inline int connected_joysticks()
{
    int count = 0;
    SDL_free(SDL_GetJoysticks(&count));
    return count;
}

class VirtualDevice {
  public:
    // A gamepad with SDL's full axis and button set, or a joystick with the given counts.
    static VirtualDevice gamepad(char const* name = "Virtual Pad", Uint16 product = 0x0101)
    {
        VirtualDevice device(SDL_JOYSTICK_TYPE_GAMEPAD, SDL_GAMEPAD_AXIS_COUNT, SDL_GAMEPAD_BUTTON_COUNT,
                             name, product);
        device.trigger(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 0);
        device.trigger(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 0);
        SDL_UpdateJoysticks();
        return device;
    }
    static VirtualDevice joystick(int axes, int buttons, char const* name = "Virtual Wheel",
                                  Uint16 product = 0x0202)
    {
        return VirtualDevice(SDL_JOYSTICK_TYPE_WHEEL, axes, buttons, name, product);
    }

    VirtualDevice(VirtualDevice&& other) noexcept : id_(other.id_), handle_(other.handle_)
    {
        other.id_ = 0;
        other.handle_ = nullptr;
    }
    VirtualDevice& operator=(VirtualDevice&&) = delete;
    ~VirtualDevice() { detach(); }

    SDL_JoystickID id() const { return id_; }
    void axis(int axis, Sint16 value)
    {
        EXPECT_TRUE(SDL_SetJoystickVirtualAxis(handle_, axis, value)) << SDL_GetError();
    }
    // A gamepad trigger at 0..32767: SDL maps a virtual axis' full range onto the trigger's.
    void trigger(int axis, Sint16 value) { this->axis(axis, static_cast<Sint16>(2 * value - 32767)); }
    void button(int button, bool down)
    {
        EXPECT_TRUE(SDL_SetJoystickVirtualButton(handle_, button, down)) << SDL_GetError();
    }
    void detach()
    {
        if (handle_ != nullptr)
            SDL_CloseJoystick(handle_);
        if (id_ != 0)
            SDL_DetachVirtualJoystick(id_);
        handle_ = nullptr;
        id_ = 0;
    }

  private:
    VirtualDevice(SDL_JoystickType type, int axes, int buttons, char const* name, Uint16 product)
    {
        SDL_VirtualJoystickDesc desc;
        SDL_INIT_INTERFACE(&desc);
        desc.type = static_cast<Uint16>(type);
        desc.vendor_id = 0x1234;
        desc.product_id = product;
        desc.naxes = static_cast<Uint16>(axes);
        desc.nbuttons = static_cast<Uint16>(buttons);
        desc.name = name;
        id_ = SDL_AttachVirtualJoystick(&desc);
        EXPECT_NE(id_, 0u) << SDL_GetError();
        handle_ = SDL_OpenJoystick(id_);
        EXPECT_NE(handle_, nullptr) << SDL_GetError();
    }

    SDL_JoystickID id_ = 0;
    SDL_Joystick* handle_ = nullptr;
};

// Hands every queued SDL event to the devices; returns the candidates offered.
inline std::vector<InputBinding> pump(InputDevices& devices)
{
    std::vector<InputBinding> candidates;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (auto const binding = devices.handle_event(event))
            candidates.push_back(*binding);
    }
    return candidates;
}

inline void push_key(int scancode, bool down)
{
    SDL_Event event{};
    event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    event.key.scancode = static_cast<SDL_Scancode>(scancode);
    event.key.down = down;
    EXPECT_TRUE(SDL_PushEvent(&event)) << SDL_GetError();
}

} // namespace varn::test
