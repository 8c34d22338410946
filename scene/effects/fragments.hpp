#pragma once

#include "audio/impact_audio.hpp"
#include "data/fixed_point.hpp"
#include "scene/effects/cyclic_random_tables.hpp"
#include "track/effect_inputs.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace varn::scene {

using Triangle = std::array<Q16Vector, 3>;

// One flying triangle of a broken sign or a hard car contact.
struct Fragment {
    Triangle triangle{};
    std::uint32_t colour = 0;
    Triangle previous{};
    std::uint32_t previous_colour = 0;
    Q16Vector velocity{};
    std::int32_t floor = 0; // vertex 0's height when made
    std::int32_t life = 0;  // steps left
    std::uint8_t light = 0; // falls with the light gravity
};

// A fragment as drawn: three 16.16 corners and a colour 0xAARRGGBB.
struct DebrisTriangle {
    Triangle corners{};
    std::uint32_t colour = 0;

    friend bool operator==(DebrisTriangle const&, DebrisTriangle const&) = default;
};

// The colour of palette 0..11, shade 0..2 under resolved weather 1..5 (palette 11 is never darkened).
// Throws std::out_of_range for a palette above 11, a shade above 2 or, below palette 11, a weather
// outside 0..5.
std::uint32_t fragment_colour(std::uint32_t palette, std::uint32_t shade, std::uint32_t weather);

// The fragments of one race, at most 63.
class Fragments {
  public:
    static constexpr std::size_t capacity = 63;

    // Throws std::runtime_error "Sign fragments require original weather and cyclic random tables"
    // for a weather outside 1..5, a cursor above 36 or a tint above 2.
    Fragments(CyclicRandomTables& tables, std::uint32_t weather, bool light_particles);

    // Breaks a struck sign (unit face axis and base position) into up to 37 fragments thrown with the
    // car's velocity; the sound of it, or nothing when no fragment is free. Throws std::runtime_error
    // "Original fixed reciprocal has a zero divisor" for an empty grid.
    std::optional<audio::ImpactEvent> break_sign(Q16Vector const& axis, Q16Vector const& base,
                                                 Q16Vector const& car_velocity);
    // Throws std::runtime_error "Impact fragments require original intensity and car palettes".
    void add_impact(CarImpact const& impact);
    void step();
    void clear() { fragments_.clear(); }
    std::size_t count() const { return fragments_.size(); }
    std::vector<Fragment> const& fragments() const { return fragments_; }

    // The fragments, last made first, blended at `fraction`. Throws std::runtime_error
    // "Fragment presentation requires a finite fraction".
    std::vector<DebrisTriangle> present(float fraction) const;

  private:
    CyclicRandomTables* tables_;
    std::uint32_t weather_;
    std::int32_t heavy_gravity_;
    std::int32_t light_gravity_;
    std::vector<Fragment> fragments_;
};

} // namespace varn::scene
