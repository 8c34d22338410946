#pragma once

#include "data/model_container.hpp"

#include <cstdint>
#include <filesystem>
#include <span>

namespace varn {

// Upgraded models: binary glTF 2.0 files of a narrow subset (explicit node matrices with the
// game's node values and variants in their extras, 16-bit indexed triangle meshes with one
// vertex table each, embedded WebP textures, optional meshopt-compressed views) converted into
// the same ModelContainer as the game's own models. Every count, size and total is bounded
// before memory is committed; parser memory and decoded views share a 128 MiB budget.
// Every failure is a std::runtime_error beginning "GLB: "; nothing is logged. No shared state.

// Reads the whole file (at most 64 MiB) and parses it; throws when it cannot be opened or read.
ModelContainer load_glb_model(std::filesystem::path const& path);

// Checks and converts the bytes of a GLB file, which need stay valid during the call only.
ModelContainer parse_glb_model(std::span<std::uint8_t const> bytes);

// Throws std::runtime_error "GLB: " followed by `message` unless `ok`.
void glb_check(bool ok, char const* message);

} // namespace varn
