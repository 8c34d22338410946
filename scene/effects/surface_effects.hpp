#pragma once

#include "data/asset_store.hpp"
#include "scene/effects/car_motion.hpp"
#include "scene/effects/cyclic_random_tables.hpp"
#include "track/effect_inputs.hpp"
#include "track/track_scene_content.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace varn::scene {

// The six encoded surface images of a track: members 0, variant + 1, 5, 7, variant + 8 and 12 of
// "data/image640.bfp". Throws std::runtime_error "Surface effects require an original track and
// resolved weather"; the store's and archive's errors pass unchanged.
struct SurfaceImages {
    std::array<std::vector<std::uint8_t>, 6> images;
    std::int32_t variant = 0;

    SurfaceImages(AssetStore const& assets, TrackSceneContent const& content);
};

// A camera-facing sprite: centre, corner offsets along the camera's axes, alpha and brightness.
struct SurfaceSprite {
    Q16Vector position{};
    Q16Vector lower{};
    Q16Vector upper{};
    std::uint8_t alpha = 0;
    std::uint8_t brightness = 0;

    friend bool operator==(SurfaceSprite const&, SurfaceSprite const&) = default;
};

struct SurfaceParticle {
    Q16Vector position{};
    Q16Vector velocity{};
    Q16Vector previous_position{};
    std::int32_t size = 0; // half extent
    std::int32_t growth = 0;
    std::int32_t ground = 0;
    std::int32_t previous_size = 0;
    std::uint8_t alpha = 0;
    std::uint8_t alpha_step = 0;
    std::uint8_t life = 0;
    std::uint8_t car_slot = 0;
    std::uint8_t wheel = 0;
    std::uint8_t gate = 0;
    std::uint8_t previous_alpha = 0;
    std::uint8_t moved = 0; // stepped at least once
};

struct SurfaceSlot {
    CarEffectInput input;
    std::array<std::uint8_t, 4> spray{};
    Q16Vector cloud_first{};
    Q16Vector cloud_second{};
    Q16Vector cloud_offset{};
    std::int32_t cloud_size = 0;
    std::int32_t cloud_size2 = 0;
    std::int32_t cloud_alpha = 0;
    std::int32_t cloud_alpha2 = 0;
    Q16Vector spray_drift{};
    std::int32_t spray_amount = 0;
    std::int32_t spray_step = 0;
    std::int32_t spray_growth = 0;
    std::uint8_t cloud_active = 0;
    std::uint8_t spray_active = 0;
};

struct SurfaceGroup {
    std::uint32_t id = 0; // low byte the image 0..5, the byte above the sprite flags 6 or 2
    std::vector<SurfaceSprite> sprites;

    friend bool operator==(SurfaceGroup const&, SurfaceGroup const&) = default;
};

struct SurfacePresentation {
    std::array<SurfaceGroup, 6> groups{};
    std::uint64_t updates = 0;
    std::uint64_t emitted = 0;
    std::uint64_t particles = 0;
    std::uint64_t trails = 0;
    std::uint32_t kind_mask = 0;

    friend bool operator==(SurfacePresentation const&, SurfacePresentation const&) = default;
};

// The gravel, grass, dust, earth and spray that the wheels throw up, and the cloud behind each car.
class SurfaceEffects {
  public:
    static constexpr std::size_t pool_size = 80;

    // Throws std::runtime_error "Surface effects require resolved original weather and a valid
    // random-table cursor".
    SurfaceEffects(CyclicRandomTables& tables, TrackSceneContent const& content, bool light_particles);

    // Both throw std::runtime_error "Surface effects support the original sixteen car slots".
    void step(CarEffectInput const* inputs, std::size_t count);
    void emit(CarEffectInput const* inputs, std::size_t count);

    // The sprites of the slots and particles whose gate shares a bit with `mask`. Throws
    // std::runtime_error "Surface presentation requires a finite fraction".
    void present(SurfacePresentation& out, std::span<CarMotion const> motions, std::uint8_t mask,
                 float fraction) const;
    SurfacePresentation present(std::span<CarMotion const> motions, std::uint8_t mask, float fraction) const;
    SurfacePresentation const& current_presentation(std::uint8_t mask);
    void reset();

    std::array<SurfaceParticle, pool_size> const& particles() const { return particles_; }
    std::array<std::vector<std::uint8_t>, 5> const& lists() const { return lists_; }
    std::array<SurfaceSlot, 16> const& slots() const { return slots_; }

  private:
    void emit_car(CarEffectInput const& input);
    std::int32_t allocate(std::size_t list);
    void gravel(SurfaceSlot& slot, std::size_t wheel, bool grass, Q16Vector const& v);
    void dust_or_earth(SurfaceSlot& slot, std::size_t wheel, bool earth, Q16Vector const& v);
    bool spray(SurfaceSlot& slot, Q16Vector const& h, std::int32_t s);
    void cloud(SurfaceSlot& slot, Q16Vector const& n, std::int32_t s);

    CyclicRandomTables* tables_;
    std::array<SurfaceParticle, pool_size> particles_{};
    std::array<SurfaceSlot, 16> slots_{};
    std::array<std::vector<std::uint8_t>, 5> lists_;
    std::vector<std::uint8_t> free_;
    bool wet_ = false;
    std::int32_t gravity_ = 131;
    std::uint8_t brightness_ = 255;
    std::uint64_t updates_ = 0;
    std::uint64_t emitted_ = 0;
    SurfacePresentation presentation_;
};

} // namespace varn::scene
