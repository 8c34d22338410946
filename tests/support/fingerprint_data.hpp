#pragma once

#include "data/asset_store.hpp"
#include "tests/support/temp_dir.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace varn::test {

// The 22 archives the LAN game-data fingerprint reads, relative to a game-data root.
std::vector<std::string> fingerprint_archive_names();

// Writes each of those archives below `root`, holding its own relative path.
void write_fingerprint_archives(std::filesystem::path const& root);

// A game-data root with just the fingerprint's archives, and a store over it (no bundled root).
struct FingerprintGameData {
    TempDir root;
    std::unique_ptr<AssetStore> store;

    FingerprintGameData();
};

} // namespace varn::test
