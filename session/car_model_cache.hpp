#pragma once

#include "data/asset_store.hpp"
#include "track/car_model_set.hpp"
#include "track/cockpit_content.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace varn {

// The car model sets of one race by render identity: the scene's own set (the player's car) and
// the others, each loaded once when first asked for and kept for the life of the race; beside them
// the cockpits of cars other than the player's, loaded the same way.
class CarModelCache {
  public:
    // `own` is the track content's set and must outlive the cache; `mega_root` is empty below detail 4.
    CarModelCache(scene::CarModelSet const& own, std::filesystem::path mega_root);

    // The own set for its identity; else the slot of `render_id`, loaded from `assets` when empty.
    // An identity above 10 throws std::out_of_range; the loader's errors pass and leave the slot empty.
    scene::CarModelSet const& get(AssetStore const& assets, std::uint32_t render_id);

    bool loaded(std::uint32_t render_id) const noexcept;
    // The own set for its identity, else the slot of `render_id` once loaded; null before that.
    scene::CarModelSet const* find(std::uint32_t render_id) const noexcept;

    // `own` (the scene's cockpit) for the own set's car; else the slot of car `car`, loaded when
    // empty and sharing `own`'s role cache, so both cockpits take the same wiper and wheel. A car
    // above 10 throws std::out_of_range; the loader's errors pass and leave the slot empty.
    scene::CockpitContent const& cockpit(AssetStore const& assets, std::uint32_t car,
                                         scene::CockpitContent const& own);
    bool cockpit_loaded(std::uint32_t car) const noexcept;

  private:
    scene::CarModelSet const* own_;
    std::filesystem::path mega_root_;
    std::array<std::optional<scene::CarModelSet>, 11> slots_;
    std::array<std::optional<scene::CockpitContent>, 11> cockpits_;
};

} // namespace varn
