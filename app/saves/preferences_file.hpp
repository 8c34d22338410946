#pragma once

#include "app/saves/preferences.hpp"

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>

namespace varn {

// The preferences stored at `path`, or the defaults when nothing exists there (no file is
// created). Throws std::runtime_error "Cannot read preferences: " + path when it exists but
// cannot be opened, else the path, ": " and the reader's message.
Preferences load_preferences(std::filesystem::path const& path);

// Reads key=value lines over the defaults, then validates. Throws std::runtime_error with the
// sentence of the broken rule.
Preferences parse_preferences(std::istream& input);

// Sets one member from its text; "p2_" keys set player two. Range checks are left to
// validate_preferences. Throws std::runtime_error for an unknown key or a malformed value.
void apply_preference(Preferences& preferences, std::string_view key, std::string_view value);

// Validates, then writes "version=1" and every key in a fixed order; throws the validation error.
std::string format_preferences(Preferences const& preferences);

// Writes format_preferences atomically; throws its errors and the writer's, leaving the old
// file in place.
void save_preferences(std::filesystem::path const& path, Preferences const& preferences);

// Decimal digits up to 4294967295; throws std::runtime_error "Expected an unsigned integer: " + text.
std::uint32_t parse_unsigned(std::string_view text);

// "on" or "off"; throws std::runtime_error "Expected on or off: " + text.
bool parse_on_off(std::string_view text);

// One binding: k CODE, b CODE, a CODE D, j CODE or r CODE D:MIN:REST:MAX. Throws
// std::runtime_error with the sentence of the broken rule.
InputBinding parse_binding(std::string_view text);

// The text form that parse_binding reads back.
void write_binding(std::ostream& output, InputBinding const& binding);

} // namespace varn
