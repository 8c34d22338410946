#pragma once

#include "data/terrain.hpp"
#include "track/scene_selection.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace varn::scene {

// The lighting of one track under one resolved weather; owners compare it to decide on relighting.
struct Lighting {
    std::array<float, 3> direction{}; // the track's light vector, used as stored (not normalised)
    float intensity = 0.0f;
    std::array<std::uint8_t, 3> ambient{}; // red, green, blue, all equal

    friend bool operator==(Lighting const&, Lighting const&) = default;
};

// The lighting of the selection's track and resolved weather; throws std::runtime_error for a track
// above 9 or a resolved weather outside 1..5.
Lighting make_lighting(ResolvedSceneSelection const& selection);

// Fills `colours` with one opaque grey per vertex of `chunk` lit by `lighting`, from the vertex's
// normal or its entry in `normals` (empty: every vertex's own); the vertices of faces flagged with
// bit 7 become grey 130. Throws std::runtime_error for non-finite light parameters or inputs, face
// flags that do not match the faces and a normals span of the wrong size, all before `colours` is
// touched; std::out_of_range for a face naming a vertex the chunk lacks.
void light_terrain_chunk(TerrainChunk const& chunk, Lighting const& lighting,
                         std::vector<std::uint32_t>& colours,
                         std::span<std::optional<std::array<float, 3>> const> normals);

// The 4096-entry arcsine table shared by terrain and model lighting: entry i is asin(i / 4095) in
// 1/4096 turn. Static data, any thread.
std::span<std::int16_t const, 4096> model_lighting_table() noexcept;

} // namespace varn::scene
