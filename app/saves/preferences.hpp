#pragma once

#include "frontend/model/preferences.hpp"

namespace varn {

// The built-in defaults.
Preferences default_preferences();

// Throws std::runtime_error with the sentence of the first rule that the settings break:
// display, frame cap, detail and audio ranges, then for each player the input ranges, the
// device text and each action's bindings (validity, then uniqueness against earlier actions).
void validate_preferences(Preferences const& preferences);

} // namespace varn
