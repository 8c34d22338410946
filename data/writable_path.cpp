/*
 * Refuses output paths inside either data root and creates the folders an output file needs; the
 * two functions are independent, so the check has to be called before the creation for a refused
 * path to leave no folders behind.
 */
#include "data/writable_path.hpp"

#include "data/path_within.hpp"
#include "data/utf8_path.hpp"

#include <stdexcept>

namespace varn {
namespace {

// Made absolute first, because weakly_canonical can return a relative path when no leading part
// exists. Links in the existing part are resolved, so a target that has not been created yet can
// still be compared.
std::filesystem::path resolved(std::filesystem::path const& path)
{
    return std::filesystem::weakly_canonical(std::filesystem::absolute(path));
}

} // namespace

void check_writable_path(std::filesystem::path const& target, std::filesystem::path const& game_data_root,
                         std::filesystem::path const& bundled_data_root)
{
    if (target.empty()) {
        return;
    }
    auto const resolved_target = resolved(target);
    for (auto const* root : {&game_data_root, &bundled_data_root}) {
        if (root->empty()) {
            continue;
        }
        if (lies_within(resolved_target, resolved(*root))) {
            throw std::runtime_error("Writable paths must be outside the read-only game-data root: " +
                                     display_path(target));
        }
    }
}

void create_parent_directories(std::filesystem::path const& file)
{
    if (!file.has_parent_path()) {
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) {
        throw std::runtime_error("Cannot create folder " + display_path(file.parent_path()) + ": " +
                                 error.message());
    }
}

} // namespace varn
