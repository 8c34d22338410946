/*
 * Hands out car models and cockpits by identity, loading a missing one on first request. The
 * player's own car bypasses the slots, and other identities index fixed arrays that are filled
 * once and not cleared here, so returned references stay valid while the cache lives.
 */
#include "session/car_model_cache.hpp"

#include <utility>

namespace varn {

CarModelCache::CarModelCache(scene::CarModelSet const& own, std::filesystem::path mega_root)
    : own_{&own}, mega_root_{std::move(mega_root)}
{
}

scene::CarModelSet const& CarModelCache::get(AssetStore const& assets, std::uint32_t render_id)
{
    if (render_id == own_->car_id) {
        return *own_;
    }
    std::optional<scene::CarModelSet>& slot = slots_.at(render_id);
    if (!slot) {
        slot = scene::load_car_model_set(assets, render_id, mega_root_);
    }
    return *slot;
}

bool CarModelCache::loaded(std::uint32_t render_id) const noexcept
{
    // The range test guards the unchecked index. The own set does not count as loaded here,
    // because get never fills its slot; find handles that identity first.
    return render_id < slots_.size() && slots_[render_id].has_value();
}

scene::CarModelSet const* CarModelCache::find(std::uint32_t render_id) const noexcept
{
    if (render_id == own_->car_id) {
        return own_;
    }
    return loaded(render_id) ? &*slots_[render_id] : nullptr;
}

scene::CockpitContent const& CarModelCache::cockpit(AssetStore const& assets, std::uint32_t car,
                                                    scene::CockpitContent const& own)
{
    if (car == own_->car_id) {
        return own;
    }
    std::optional<scene::CockpitContent>& slot = cockpits_.at(car);
    if (!slot) {
        // Builds the cockpit inside the slot; if the constructor throws, the optional stays empty
        // and a later call tries again.
        slot.emplace(assets, car, mega_root_, own.cache);
    }
    return *slot;
}

bool CarModelCache::cockpit_loaded(std::uint32_t car) const noexcept
{
    return car < cockpits_.size() && cockpits_[car].has_value();
}

} // namespace varn
