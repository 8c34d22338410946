#pragma once

#include "frontend/model/controller.hpp"
#include "input/control_bits.hpp"

#include <string>
#include <utility>
#include <vector>

namespace varn::test {
}

namespace varn::frontend::test {

// The shared test kit answers through this namespace too: a file batched after this header still
// finds `test::error_text` and the writers.
using namespace varn::test;

inline constexpr std::uint32_t left = control_left;
inline constexpr std::uint32_t right = control_right;
inline constexpr std::uint32_t up = control_up;
inline constexpr std::uint32_t down = control_down;
inline constexpr std::uint32_t confirm = control_confirm;
inline constexpr std::uint32_t back = control_back;
inline constexpr std::uint32_t erase = control_erase;

using Cues = std::vector<MenuCue>;

// One focused frame of 16 ms with these keys pressed.
inline Cues press(FrontendLoop& controller, std::uint32_t keys, std::uint64_t elapsed_ns = 16'000'000)
{
    InputSnapshot input;
    input.pressed = keys;
    input.any_press = keys != 0;
    return controller.update(input, FrameTime{elapsed_ns});
}

inline Cues type(FrontendLoop& controller, std::string text)
{
    InputSnapshot input;
    input.text = std::move(text);
    return controller.update(input, FrameTime{16'000'000});
}

inline Cues capture(FrontendLoop& controller, InputBinding binding, std::uint64_t elapsed_ns = 16'000'000)
{
    InputSnapshot input;
    input.captured_binding = binding;
    input.any_press = true;
    return controller.update(input, FrameTime{elapsed_ns});
}

// A controller on the main menu in English with the default names, as after start-up.
inline Controller at_main_menu()
{
    Controller controller;
    controller.loop().set_default_player_names(
        {"PLAYER 1", "JOUEUR 1", "SPIELER 1", "GIOCAT. 1", "JUGADOR 1"});
    press(controller, confirm); // title -> copyright
    controller.loop().initialize();
    press(controller, confirm); // English
    return controller;
}

// A controller at the main menu with `preferences` and the display's `modes`, as the program sets
// them at start-up, after `keys` pressed one at a time.
inline Controller at(std::vector<std::uint32_t> const& keys, Preferences const& preferences = Preferences{},
                     std::vector<DisplayMode> modes = {})
{
    Controller c = at_main_menu();
    c.saves().set_preferences(preferences, std::move(modes));
    for (std::uint32_t const k : keys) {
        press(c, k);
    }
    return c;
}

} // namespace varn::frontend::test
