#pragma once

#include "data/asset_store.hpp"
#include "data/model_container.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace varn::scene {

// The three levels of detail of one car model of "data/allcars.bfp"; level 0 is the highest.
struct CarModelSet {
    std::uint32_t car_id = 0;             // render identity 0..10
    std::array<std::size_t, 3> members{}; // archive member of levels 0, 1, 2
    std::array<ModelContainer, 3> models; // levels 0, 1, 2 in archive order
};

// The archive members of a render identity's triple. Throws std::runtime_error "Original car ID
// must be within 0..10" above 10.
std::array<std::size_t, 3> car_archive_members(unsigned car_id);

// Loads the triple of `car_id` from "data/allcars.bfp". With a non-empty `mega_root`, an upgraded
// "car-<id>.glb" there that keeps the game's structure replaces level 0 and one "Mega model: "
// line goes to std::clog; any failure of it is one "Mega model unavailable: " line and the game's
// models stay. Throws std::runtime_error for an identity above 10 (before any file is opened) or an
// archive shorter than the triple, and lets the store's, archive's and model reader's errors pass.
CarModelSet load_car_model_set(AssetStore const& store, unsigned car_id,
                               std::filesystem::path const& mega_root);

} // namespace varn::scene
