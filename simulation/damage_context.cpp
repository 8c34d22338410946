/*
 * Joins the damage model to the state all cars share. Each impact borrows the stored cycle and
 * work list, runs the model against the live pool status and stores both again, so one car's hit
 * shifts the next car's turn to lose a part. Torn-off parts enter the pool separately, past the
 * optional filter.
 */
#include "simulation/damage_context.hpp"

#include "track/barrier_data.hpp"

#include <algorithm>
#include <stdexcept>

namespace varn::simulation {
namespace {

DetachedPartPool::SurfaceQuery surface_query(HpcSurface const& surface)
{
    return [&surface](std::int32_t x, std::int32_t z, std::uint32_t key) {
        // The cast keeps the low 16 bits as the face; bits 16 to 23 hold the attributes. Key
        // 0x00030012 takes the cached query with face 0x12, 0x00000012 the plain one.
        auto const face = static_cast<std::uint16_t>(key);
        // A key is a cached face only with attribute bits set.
        if (((key >> 16) & 0xFFu) != 0) {
            return surface.query_prop_height_or_cached(x, z, face);
        }
        return surface.query_prop_height(x, z, face);
    };
}

DetachedPartPool::SectorQuery sector_query(scene::BarrierData const* barriers)
{
    // Without barrier data every position counts as sector 0.
    if (barriers == nullptr) {
        return [](Q16Vector const&) { return std::optional<std::uint32_t>{0}; };
    }
    return [barriers](Q16Vector const& position) { return barriers->sector_index(position); };
}

DamagePersistentState checked(DamagePersistentState state)
{
    // The model wraps the cycle only at exactly 5, so a stored 6 would count on to 255 before
    // returning to 0.
    if (state.damage_cycle > 5) {
        throw std::runtime_error("Persistent damage cycle must be0..5");
    }
    return state;
}

} // namespace

DamageContext::DamageContext(HpcSurface const& surface, scene::BarrierData const* barriers,
                             bool light_particles, DamagePersistentState persistent)
    : pool_(surface_query(surface), sector_query(barriers), light_particles), persistent_(checked(persistent))
{
}

DamageResult DamageContext::apply(DamageState& state, DamageInput& input)
{
    state.damage_cycle = persistent_.damage_cycle;
    state.work_list = persistent_.work_list;
    input.pool_status = [this] { return pool_.status(); };
    DamageResult const result = compute_damage(state, input);
    // Reached only when the model returns. A stored cycle of 4 steps to 5, then a damaging side
    // hit's three entries take it through 0 and 1 to 2.
    persistent_.damage_cycle = state.damage_cycle;
    persistent_.work_list = state.work_list;
    return result;
}

void DamageContext::spawn_detached_part(std::uint8_t part, DetachedPartSpawn const& spawn)
{
    if (spawn_filter_ && !spawn_filter_(spawn.model_key)) {
        return;
    }
    pool_.spawn(part, spawn);
}

} // namespace varn::simulation
