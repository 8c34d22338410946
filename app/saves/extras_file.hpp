#pragma once

#include "frontend/model/extras_state.hpp"

#include <filesystem>
#include <iosfwd>
#include <string>

namespace varn {

// The text of "extras.cfg". Throws std::runtime_error "Earned track threshold must be between
// 1 and 9" for a threshold outside 1..9.
std::string format_extras(ExtrasState const& state);

// Writes the text atomically; throws the format and writer errors, leaving the old file in place.
void save_extras(std::filesystem::path const& path, ExtrasState const& state);

// Reads the key=value text; absent keys keep their defaults. Throws std::runtime_error with the
// sentence of the broken rule.
ExtrasState parse_extras(std::istream& input);

// The defaults when nothing exists at the path, else the parsed file. Throws std::runtime_error
// "Cannot read Extras: " + path when it cannot be opened, or the path, ": " and the reader's message.
ExtrasState load_extras(std::filesystem::path const& path);

} // namespace varn
