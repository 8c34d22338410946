#pragma once

#include "data/asset_store.hpp"
#include "data/model_container.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace varn::scene {

// Cockpit roles by index: 0 left hand, 1 right hand, 2 dashboard, 3 wiper, 4 steering wheel.
inline constexpr std::size_t cockpit_role_count = 5;

// The dashboard archive of car render identity 0..10; empty for a car without a cockpit (8 and 10).
// Throws std::runtime_error "Cockpit requires original car0..10" above 10.
std::string_view cockpit_archive_path(unsigned car);

// One finished role model of a shared cockpit part (wiper or wheel), with the key it was made from.
struct CockpitRoleEntry {
    std::uint64_t role = 0; // 3 or 4
    std::vector<std::uint8_t> source;
    std::filesystem::path mega_path; // empty without a Mega root
    ModelContainer model;
};

// The shared wiper and wheel models of one race, so that a second cockpit of byte-identical parts
// takes them instead of loading and checking them again. Entries are never removed. Main thread only.
struct CockpitRoleCache {
    std::vector<CockpitRoleEntry> entries;

    // The entry of that key, or null.
    CockpitRoleEntry const* find(std::uint64_t role, std::filesystem::path const& mega_path,
                                 std::span<std::uint8_t const> source) const;
    void store(std::uint64_t role, std::span<std::uint8_t const> source,
               std::filesystem::path const& mega_path, ModelContainer const& model);
};

// The five cockpit role models of one car from its dashboard archive and, with a Mega root, the
// upgraded roles that keep the structure of the ones they replace (each refusal is logged and keeps
// the game's role). Main thread only.
struct CockpitContent {
    // Empty roles and a cache of its own.
    CockpitContent();
    // Loads car `car`'s cockpit; `cache` (may be null) is shared with other contents of the race.
    // Throws std::runtime_error "Cockpit requires original car0..10", the store's and archive's
    // errors, std::out_of_range for an archive of fewer than five members and "KR3D: ..." for a bad
    // role model.
    CockpitContent(AssetStore const& store, unsigned car, std::filesystem::path const& mega_root,
                   std::shared_ptr<CockpitRoleCache> cache);

    std::array<ModelContainer, cockpit_role_count> roles;
    std::shared_ptr<CockpitRoleCache> cache;
};

} // namespace varn::scene
