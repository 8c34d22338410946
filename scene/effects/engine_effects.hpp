#pragma once

#include "data/asset_store.hpp"
#include "race/race_mode.hpp"
#include "scene/effects/car_motion.hpp"
#include "scene/effects/cyclic_random_tables.hpp"
#include "scene/effects/surface_effects.hpp"
#include "simulation/contact_kind.hpp"
#include "track/effect_inputs.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace varn::scene {

// An exhaust sprite: the same record as a surface sprite (its brightness byte is 0).
using EngineSprite = SurfaceSprite;

// An exhaust bang for the sound pass.
struct BangEvent {
    Q16Vector position{};
    simulation::ContactKind kind = simulation::ContactKind::exhaust_bang;
    std::uint32_t strength = 65536;
    std::uint8_t own_car = 0;
    std::uint8_t car_slot = 0;

    friend bool operator==(BangEvent const&, BangEvent const&) = default;
};

// What one step of the engine effects shows and sounds.
struct EnginePresentation {
    std::vector<EngineSprite> sprites;
    std::vector<std::uint8_t> view_masks; // one per sprite
    std::uint32_t sprite_flags = 6;
    std::vector<BangEvent> bangs;
    std::uint64_t updates = 0;
    std::uint64_t emitted = 0;
    std::int32_t cooldown = 900;
    std::uint8_t phase = 2;

    friend bool operator==(EnginePresentation const&, EnginePresentation const&) = default;
};

// The exhaust flames of over-revving engines and, in Time Trial, the puffs of car type 8.
class EngineEffects {
  public:
    // Throws std::runtime_error "Engine effects require the original shared random-table cursor0..36".
    EngineEffects(CyclicRandomTables& tables, race::RaceMode race_mode);

    void tick();
    // Throws std::runtime_error "Engine effects require original car slots0..15 and car types0..9";
    // the cars before the bad one are processed.
    void step(EngineEffectInput const* inputs, std::size_t count);
    EnginePresentation const& output() const { return output_; }
    EnginePresentation present(std::span<CarMotion const> motions) const;
    void clear();

  private:
    void car_step(EngineEffectInput const& input);
    void record(Q16Vector const& at, std::int32_t half, std::uint8_t alpha, EngineEffectInput const& input);

    CyclicRandomTables* tables_;
    race::RaceMode race_mode_;
    std::array<std::uint8_t, 16> active_{};
    std::array<std::uint8_t, 16> stage_{};
    EnginePresentation output_;
    std::vector<std::uint8_t> sprite_slots_;
};

// The encoded exhaust sprite sheet: member 16 of "data/image640.bfp". The store's and the archive's
// errors pass unchanged.
struct EngineImages {
    std::vector<std::uint8_t> image;

    explicit EngineImages(AssetStore const& assets);
};

} // namespace varn::scene
