#pragma once

#include "data/hpc_surface.hpp"
#include "simulation/damage_model.hpp"
#include "simulation/detached_parts.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <utility>

namespace varn::scene {
class BarrierData;
}

namespace varn::simulation {

// The damage model's shared cycle and zone work list, kept from race to race. 16 bytes.
struct DamagePersistentState {
    std::uint8_t damage_cycle = 0; // 0..5
    std::array<std::uint8_t, 15> work_list{};
};
static_assert(sizeof(DamagePersistentState) == 16);

// The damage state that all cars of one race share: the cycle, the work list and the pool of
// detached parts. Borrows the surface and barrier data, which must outlive it. Main thread only.
class DamageContext {
  public:
    // Throws std::runtime_error "Persistent damage cycle must be0..5" for a cycle above 5.
    DamageContext(HpcSurface const& surface, scene::BarrierData const* barriers, bool light_particles,
                  DamagePersistentState persistent);

    // One impact on a car, with this context's cycle, work list and pool. Throws as compute_damage;
    // the context is then left as before the call.
    DamageResult apply(DamageState& state, DamageInput& input);

    // Whether a car in a sector (a spawn record's model key) may put a torn-off part into the
    // pool. Without a filter every part spawns.
    using SpawnFilter = std::function<bool(std::uint32_t sector)>;
    void set_spawn_filter(SpawnFilter filter) { spawn_filter_ = std::move(filter); }
    // A part torn off a car: into the pool unless the filter turns the car's sector down, so
    // parts of cars nobody sees do not fill the ten slots.
    void spawn_detached_part(std::uint8_t part, DetachedPartSpawn const& spawn);

    DetachedPartPool& detached_parts() noexcept { return pool_; }
    DetachedPartPool const& detached_parts() const noexcept { return pool_; }
    void reset_detached_parts() noexcept { pool_.reset(); }
    void step_detached_parts() { pool_.step(); }

    std::uint8_t damage_cycle() const noexcept { return persistent_.damage_cycle; }
    DamagePersistentState persistent_state() const noexcept { return persistent_; }

  private:
    DetachedPartPool pool_;
    DamagePersistentState persistent_;
    SpawnFilter spawn_filter_;
};

} // namespace varn::simulation
