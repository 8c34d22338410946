#pragma once

#include "data/model_container.hpp"

#include <cstdint>
#include <filesystem>
#include <span>

namespace varn {

// Validates and converts a whole KR3D container; throws std::runtime_error "KR3D: ..." on any defect.
ModelContainer parse_kr3d(std::span<std::uint8_t const> bytes);

// Throws std::runtime_error with "KR3D: " and `message` when `ok` is false.
void kr3d_check(bool ok, char const* message);

// Reads a container kept as a file of its own; throws std::runtime_error when it cannot be read
// or does not parse.
ModelContainer load_kr3d(std::filesystem::path const& path);

} // namespace varn
