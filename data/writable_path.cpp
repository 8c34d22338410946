#include "data/writable_path.hpp"

#include <stdexcept>
#include <system_error>

namespace varn {
namespace {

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
        auto const resolved_root = resolved(*root);
        for (auto candidate = resolved_target;; candidate = candidate.parent_path()) {
            std::error_code ignored;
            if (std::filesystem::equivalent(candidate, resolved_root, ignored)) {
                throw std::runtime_error("Writable paths must be outside the read-only game-data root: " +
                                         target.string());
            }
            if (candidate.parent_path() == candidate) {
                break;
            }
        }
    }
}

void create_parent_directories(std::filesystem::path const& file)
{
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path());
    }
}

} // namespace varn
