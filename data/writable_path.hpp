#pragma once

#include <filesystem>

namespace varn {

// Throws std::runtime_error "Writable paths must be outside the read-only game-data root: " +
// target when the target is either root or lies below one; an empty target or root is ignored.
void check_writable_path(std::filesystem::path const& target, std::filesystem::path const& game_data_root,
                         std::filesystem::path const& bundled_data_root);

// Creates the file's parent directory and the missing ones above it; a bare file name does
// nothing. Throws std::runtime_error "Cannot create folder " + the parent + ": " + the system's
// reason.
void create_parent_directories(std::filesystem::path const& file);

} // namespace varn
