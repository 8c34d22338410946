#pragma once

#include "data/bfp_archive.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace varn {

// Read-only access to the game's data: a game-data root and an optional bundled root searched first.
// Asset paths are plain relative paths matched component by component without regard to ASCII case.
// Main thread only: the archive cache is changed inside const calls.
class AssetStore {
  public:
    // A plain store without cache or hook. Both roots are made canonical (the file-system library
    // throws for a root that does not exist); throws std::runtime_error when one is not a directory.
    // An empty bundled root means none.
    AssetStore(std::filesystem::path const& game_data_root, std::filesystem::path const& bundled_root);
    // A caching store on the roots of `roots`, with an empty archive cache of its own and `progress`
    // called during every lookup (it may throw; the exception passes through).
    AssetStore(AssetStore const& roots, std::function<void()> progress);

    AssetStore& operator=(AssetStore const&) = delete;

    // The canonical game-data root.
    std::filesystem::path const& root() const noexcept { return root_; }
    // The canonical bundled root; empty when there is none.
    std::filesystem::path const& bundled_root() const noexcept { return bundled_root_; }

    // The canonical path of an asset, or nothing when it does not exist. Throws std::runtime_error
    // for a malformed path, an ambiguous component or a path leading out of its root.
    std::optional<std::filesystem::path> resolve(std::string_view relative) const;
    // resolve, throwing std::runtime_error "Asset not found: ..." when nothing was found.
    std::filesystem::path find(std::string_view relative) const;
    // The whole file; throws std::runtime_error when it is missing or cannot be read completely.
    std::vector<std::uint8_t> read(std::string_view relative) const;
    // The BFP archive at `relative`, from the cache when this is a caching store;
    // throws std::runtime_error like read, or `relative`, ": " and the archive's own parse error.
    BfpArchive archive(std::string_view relative) const;

  private:
    std::optional<std::filesystem::path> resolve_under_root(std::filesystem::path const& root,
                                                            std::vector<std::string_view> const& components,
                                                            std::string_view relative) const;
    void progress() const;

    std::filesystem::path root_;
    std::filesystem::path bundled_root_;
    mutable std::optional<std::map<std::filesystem::path, BfpArchive>> cache_;
    std::function<void()> progress_;
};

// Reads the whole regular file `file`; every message of its std::runtime_error names `relative`.
std::vector<std::uint8_t> read_asset_file(std::filesystem::path const& file, std::string_view relative);

} // namespace varn
