#pragma once

#include <filesystem>

namespace varn {

// Whether `path` or one of its ancestors is the same file-system object as `root`; paths that
// cannot be compared count as different. Both are taken as they are: resolve them first.
bool lies_within(std::filesystem::path const& path, std::filesystem::path const& root);

} // namespace varn
