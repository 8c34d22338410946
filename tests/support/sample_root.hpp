#pragma once

#include "tests/support/build_tree.hpp"

#include <filesystem>

namespace varn::test {

// The sample game data that the build writes: the game-data root of a run given no --data-root,
// no "game-data" beside the executable and no bundled copy. Tests and benchmarks that need a whole
// game's files read it; none of it is the game's own.
inline std::filesystem::path sample_data_root()
{
    return runtime_dir() / "assets" / "sample-data";
}

} // namespace varn::test
