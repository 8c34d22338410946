#pragma once

#include "data/resource_roots.hpp"
#include "data/writable_path.hpp"

#include <cstdint>
#include <filesystem>

namespace varn {

struct Options;

// The roots resolved once at start-up.
struct ApplicationPaths {
    std::filesystem::path game_data_root;    // absolute, weakly canonical, an existing directory
    std::filesystem::path bundled_data_root; // canonical existing directory, or empty
    std::filesystem::path preferences_file;  // as given by --config, or in the user-data directory
    std::filesystem::path save_data_root;    // as given by --state-dir, or in the user-data directory
};

// Resolves the four roots from the options; `bundled_candidate` is the resources root's
// "original-data" when that is a directory, else empty; `sample_candidate` is the build's sample
// kit ("sample-data" there) when that is a directory, else empty. The sample kit is the game-data
// root only when nothing else is: no --data-root, no "game-data" beside the executable and no
// bundled copy; it is never searched besides another root. Throws std::runtime_error with the
// sentence of the failed rule (missing game data, a root that is no directory, an empty
// XDG_DATA_HOME, no home folder, a writable path inside a read-only root); file-system errors
// propagate.
ApplicationPaths resolve_paths(Options const& options, std::filesystem::path const& bundled_candidate,
                               std::filesystem::path const& sample_candidate = {});

} // namespace varn
