/*
 * Decides where the game reads its data and where it keeps preferences and saves. The read-only
 * roots are settled first, because each writable path is then checked against them. The option
 * paths are checked as given and the two resulting write paths once more, which covers defaults
 * taken from the user-data directory.
 */
#include "app/shell/application_paths.hpp"

#include "app/shell/options.hpp"
#include "app/shell/platform_user_data.hpp"
#include "data/application_directory.hpp"
#include "data/utf8_path.hpp"

#include <SDL3/SDL.h>
#include <optional>
#include <stdexcept>
#include <string>

namespace varn {
namespace {

// Accepts a path that does not exist, so a missing root reaches the caller's directory check and
// its message.
std::filesystem::path resolved(std::filesystem::path const& path)
{
    return std::filesystem::weakly_canonical(std::filesystem::absolute(path));
}

std::filesystem::path user_data_directory()
{
    if (char const* xdg = SDL_getenv("XDG_DATA_HOME")) {
        // An empty value would otherwise give the relative path varn/varn, which depends on the
        // current directory.
        if (*xdg == '\0') {
            throw std::runtime_error("XDG_DATA_HOME must name a user-data directory");
        }
        return utf8_path(xdg) / "varn" / "varn";
    }
    return platform_user_data_directory();
}

} // namespace

ApplicationPaths resolve_paths(Options const& options, std::filesystem::path const& bundled_candidate,
                               std::filesystem::path const& sample_candidate)
{
    // An explicit data root is final: if it is no directory, the check below throws instead of
    // trying another candidate.
    std::filesystem::path candidate = options.data_root;
    if (candidate.empty()) {
        std::optional<std::filesystem::path> const directory = application_directory();
        std::filesystem::path const beside = directory ? *directory / "game-data" : std::filesystem::path();
        if (!beside.empty() && std::filesystem::is_directory(beside)) {
            candidate = beside;
        } else if (!bundled_candidate.empty()) {
            candidate = bundled_candidate;
        } else if (!sample_candidate.empty()) {
            candidate = sample_candidate;
        } else {
            throw std::runtime_error(
                "Bundled game data is missing; rebuild the game or select --data-root DIR");
        }
    }

    ApplicationPaths paths;
    paths.game_data_root = resolved(candidate);
    if (!std::filesystem::is_directory(paths.game_data_root)) {
        throw std::runtime_error("Game-data root is not a directory: " + display_path(paths.game_data_root));
    }
    // Resolved even when another root was chosen, so that the bundled copy is also passed to the
    // writable-path checks.
    if (!bundled_candidate.empty()) {
        paths.bundled_data_root = std::filesystem::canonical(bundled_candidate);
        if (!std::filesystem::is_directory(paths.bundled_data_root)) {
            throw std::runtime_error("Bundled game-data root is not a directory: " +
                                     display_path(paths.bundled_data_root));
        }
    }

    for (auto const* path : {&options.config, &options.state_dir, &options.screenshot, &options.trace}) {
        check_writable_path(*path, paths.game_data_root, paths.bundled_data_root);
    }

    // With both paths given the user-data directory is not looked up, so an empty XDG_DATA_HOME
    // cannot stop the start.
    if (!options.config.empty() && !options.state_dir.empty()) {
        paths.preferences_file = options.config;
        paths.save_data_root = options.state_dir;
    } else {
        auto const user_data = user_data_directory();
        paths.preferences_file = options.config.empty() ? user_data / "preferences.cfg" : options.config;
        paths.save_data_root = options.state_dir.empty() ? user_data / "saves" : options.state_dir;
    }
    check_writable_path(paths.preferences_file, paths.game_data_root, paths.bundled_data_root);
    check_writable_path(paths.save_data_root, paths.game_data_root, paths.bundled_data_root);
    return paths;
}

} // namespace varn
