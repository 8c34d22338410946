#pragma once

#include "input/input_binding.hpp"

#include <string>

namespace varn::frontend {

// The name of a binding as the binding screens show it.
std::string binding_text(InputBinding const& binding);

} // namespace varn::frontend
