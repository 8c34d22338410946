/*
 * Climbs from a path through its parents, asking the file system at each step.
 */
#include "data/path_within.hpp"

#include <system_error>

namespace varn {

bool lies_within(std::filesystem::path const& path, std::filesystem::path const& root)
{
    for (std::filesystem::path candidate = path;; candidate = candidate.parent_path()) {
        std::error_code ignored;
        if (std::filesystem::equivalent(candidate, root, ignored)) {
            return true;
        }
        // A root directory or an empty path is its own parent.
        if (candidate.parent_path() == candidate) {
            return false;
        }
    }
}

} // namespace varn
