#pragma once

#include "data/model_container.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace varn::scene {

// One point of the grass/gravel line of a blend image: t = (position + 0.5) / position_scale along
// the profile axis, s = value / value_scale across it.
struct BoundaryPoint {
    std::uint8_t position = 0; // 0..63, strictly increasing, first 0 and last 63
    std::uint8_t value = 0;
};

// A track whose terrain paints its verges with one blend texture of grass and gravel.
struct VergeTable {
    std::uint64_t track = 0;
    std::string_view blend;
    std::string_view grass;
    std::string_view gravel;   // or sand
    float band_half_width = 0; // texture units around the line
    float influence_width = 0; // width limit of the blend edge influences; 0: none
    std::span<BoundaryPoint const> profile;
    std::uint32_t transposed = 0; // the profile runs along u instead of v
    float value_scale = 0;
    float position_scale = 0;
};

struct VergeTextures {
    std::string_view blend;
    std::string_view grass;
    std::string_view gravel;
    float band_half_width = 0;
    float influence_width = 0;
};

// A track whose grass and gravel meet between triangles of the two textures.
struct VergeStripTextures {
    std::string_view grass;
    std::string_view gravel;
    float strip_width = 0;
};

// The track's row of the blend table, or null. Static data, any thread.
VergeTable const* find_verge_table(unsigned track);

std::optional<VergeTextures> find_verge_textures(unsigned track);

// Whether `texture` is the track's blend texture (name compared byte for byte) in its upgraded form.
bool is_verge_blend_texture(unsigned track, ModelContainer::Texture const& texture);

std::optional<VergeStripTextures> find_verge_strip_textures(unsigned track);

} // namespace varn::scene
