/*
 * Makes exhaust sprites and bang events from the cars' engine state. Random tables, a trail stage
 * per car slot and one cooldown and phase for all cars carry over between steps. tick counts the
 * cooldown and phase down, step rebuilds the sprite and bang lists, and present shifts a copy of
 * them by the cars' motion.
 */
#include "scene/effects/engine_effects.hpp"

#include "scene/effects/effect_math.hpp"
#include "simulation/car_roster.hpp"

#include <stdexcept>

namespace varn::scene {

namespace {

constexpr std::array<Q16Vector, 10> exhaust_offsets{{
    {-148307, -27656, 23789},
    {-145424, -27131, -18022},
    {-144113, -22020, -18022},
    {-140771, -31588, 38076},
    {-149815, -25624, -15400},
    {-142934, -28049, -15859},
    {-142213, -24903, -40173},
    {-144965, -30015, -16121},
    {-149356, 6553, 0},
    {-176947, -28573, -19660},
}};

} // namespace

// tables is kept as a pointer and must outlive this object.
EngineEffects::EngineEffects(CyclicRandomTables& tables, race::RaceMode race_mode)
    : tables_(&tables), race_mode_(race_mode)
{
    if (tables.cursor > 36) {
        throw std::runtime_error("Engine effects require the original shared random-table cursor0..36");
    }
}

void EngineEffects::tick()
{
    output_.updates += 1;
    if (output_.cooldown > 0) {
        output_.cooldown -= 1;
    }
    // Runs 2, 1, 0, 2, so one tick in three leaves it at 0, where a bang may start.
    output_.phase = output_.phase == 0 ? 2 : static_cast<std::uint8_t>(output_.phase - 1);
}

void EngineEffects::step(EngineEffectInput const* inputs, std::size_t count)
{
    output_.sprites.clear();
    output_.view_masks.clear();
    output_.bangs.clear();
    sprite_slots_.clear();
    for (std::size_t i = 0; i < count; ++i) {
        if (inputs[i].car_slot > 15 || inputs[i].car_type > 9) {
            throw std::runtime_error("Engine effects require original car slots0..15 and car types0..9");
        }
        // A car with an empty mask is skipped whole: its trail stage holds and no random value is
        // used up.
        if (inputs[i].view_mask != 0) {
            car_step(inputs[i]);
        }
    }
}

// The three lists grow together, so index i names the same sprite in each; present relies on this.
void EngineEffects::record(Q16Vector const& at, std::int32_t half, std::uint8_t alpha,
                           EngineEffectInput const& input)
{
    EngineSprite sprite;
    sprite.position = at;
    sprite.lower = {-half, -half, 0};
    sprite.upper = {half, half, 0};
    sprite.alpha = alpha;
    sprite.brightness = 0;
    output_.sprites.push_back(sprite);
    output_.view_masks.push_back(input.view_mask);
    sprite_slots_.push_back(input.car_slot);
    output_.emitted += 1;
}

void EngineEffects::car_step(EngineEffectInput const& input)
{
    std::size_t const slot = input.car_slot;
    Q16Vector const exhaust =
        wrap_add(input.position, body_to_world(exhaust_offsets[input.car_type], input.rows));
    Q16Vector const& along = input.rows[0];
    CyclicRandomTables& t = *tables_;
    if (race_mode_ == race::RaceMode::time_trial && input.car_type == simulation::first_bonus_car) {
        active_[slot] = 1;
        stage_[slot] = 0;
        std::array<Q16Vector, 2> const at{exhaust, wrap_sub(exhaust, scale(along, 6553))};
        std::array<std::int32_t, 2> const base{13107, 15728};
        // Each puff reads its own table value; 32768 would shrink the first half size from 13107
        // to 11469.
        for (std::size_t k = 0; k < 2; ++k) {
            std::int32_t const f = t.current();
            std::int32_t const half = base[k] - mul(f, 3276);
            auto const alpha = static_cast<std::uint8_t>((200 - 150 * static_cast<std::int64_t>(f)) / 65536);
            record(at[k], half, alpha, input);
            t.advance();
        }
        return;
    }
    // Two trailing sprites follow a bang: 13107 back with half size 9829 and alpha 160, then 26214
    // back with 13105 and 120. The step after only clears the flag, so no bang can start in it.
    if (active_[slot] != 0) {
        std::uint8_t const b = stage_[slot];
        if (b >= 2) {
            active_[slot] = 0;
            return;
        }
        stage_[slot] = static_cast<std::uint8_t>(b + 1);
        std::int32_t const n = b + 1;
        record(wrap_sub(exhaust, scale(along, 13107 * n)), 6553 + 3276 * n, b == 0 ? 160 : 120, input);
        return;
    }
    // Widened so the subtraction can't overflow; 39322 is about 0.6 in 16.16.
    std::int64_t const rev = static_cast<std::int64_t>(input.engine_speed) - input.engine_reference;
    if (rev >= 39322 && input.gear != 0 && t.cursor == 0 && output_.cooldown == 0 && output_.phase == 0) {
        record(exhaust, 6553, 200, input);
        BangEvent bang;
        bang.position = exhaust;
        bang.own_car = input.own_car;
        bang.car_slot = input.car_slot;
        output_.bangs.push_back(bang);
        // One cooldown serves every car, so a second car can't bang in the same step.
        output_.cooldown = 900;
        active_[slot] = 1;
        stage_[slot] = 0;
    }
}

EnginePresentation EngineEffects::present(std::span<CarMotion const> motions) const
{
    EnginePresentation out = output_;
    for (std::size_t i = 0; i < out.sprites.size(); ++i) {
        out.sprites[i].position = CarMotion::apply(out.sprites[i].position, sprite_slots_[i], motions);
    }
    return out;
}

// stage_ may keep old values, since starting a trail resets it to 0; cooldown, phase and totals
// carry on.
void EngineEffects::clear()
{
    active_ = {};
    output_.sprites.clear();
    output_.view_masks.clear();
    output_.bangs.clear();
    sprite_slots_.clear();
}

EngineImages::EngineImages(AssetStore const& assets)
{
    // The bytes are copied, so image doesn't depend on the local archive.
    BfpArchive const archive = assets.archive("data/image640.bfp");
    auto const bytes = archive.member(16).bytes();
    image.assign(bytes.begin(), bytes.end());
}

} // namespace varn::scene
