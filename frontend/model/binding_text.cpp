/*
 * Turns an input binding into its uppercase label, with a numbered fallback for keys without a
 * usable name.
 */
#include "frontend/model/binding_text.hpp"

#include "frontend/model/label_characters.hpp"
#include "text/ascii_case.hpp"

#include <SDL3/SDL_keyboard.h>
#include <cstdint>

namespace varn::frontend {

std::string binding_text(InputBinding const& binding)
{
    switch (binding.kind) {
    case InputBindingKind::keyboard: {
        char const* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(binding.code));
        // A name that is empty, or has one character is_label_character rejects, is dropped whole
        // for "KEY " and the raw code.
        std::string text = name != nullptr ? name : "";
        bool usable = !text.empty();
        for (char& c : text) {
            c = varn::frontend::ascii_upper(c);
            usable = usable && is_label_character(c);
        }
        return usable ? text : "KEY " + std::to_string(binding.code);
    }
    case InputBindingKind::gamepad_axis:
    // Codes count from 0 and labels from 1: code 0 with direction -1 reads "AXIS 1 NEG".
    case InputBindingKind::joystick_axis:
        return "AXIS " + std::to_string(static_cast<std::int64_t>(binding.code) + 1) +
               (binding.direction < 0 ? " NEG" : " POS");
    default:
        return "BUTTON " + std::to_string(static_cast<std::int64_t>(binding.code) + 1);
    }
}

} // namespace varn::frontend
