#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace varn::scene {

// How a verge texture is re-mapped from above at detail 4.
struct PlanarTextureScale {
    float repeat_length = 0.0f; // world units per repetition
    bool tiled = true;          // drawn with repeating addressing
};

// The track's re-mapping of the texture named `name` (compared byte for byte), when `enabled`.
std::optional<PlanarTextureScale> find_planar_texture_scale(bool enabled, unsigned track,
                                                            std::string_view name);

// The top-down texture coordinates of a position: x and z over the repeat length.
std::array<float, 2> planar_texcoord(PlanarTextureScale const& scale, std::array<float, 3> const& position);

// Whether a triangle faces within 60 degrees of straight up or down (and is not degenerate). The
// scale is not read.
bool accepts_planar_mapping(PlanarTextureScale const* scale, std::array<float, 3> const& c0,
                            std::array<float, 3> const& c1, std::array<float, 3> const& c2);

} // namespace varn::scene
