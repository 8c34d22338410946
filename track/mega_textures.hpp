#pragma once

#include "data/model_container.hpp"
#include "data/terrain.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace varn::scene {

// Upgraded images of one Mega scene pass, found by the CRC-32 of the game texture they replace.
// Every key is tried at most once per pass. Main thread only.
struct MegaTextureCache {
    // Per key tried: the upgraded image's bytes, or empty when there is none or it was refused.
    std::map<std::uint32_t, std::optional<std::vector<std::uint8_t>>> entries;
    // The folder of upgraded images.
    std::filesystem::path folder;
    // Upgraded images loaded so far.
    std::uint64_t loaded = 0;
};

// The file name of an upgraded image: `key` as eight lower-case hex digits and ".webp".
std::string mega_texture_file_name(std::uint32_t key);

// Replaces one game texture (BMP) by its upgraded WebP image when one exists and decodes; a
// refused image writes one "Mega texture unavailable: " line to std::clog, a missing one is silent.
// With a non-empty `palette` (1024 bytes), a 255-colour BMP is keyed by its bytes completed with
// it. Throws std::runtime_error "Mega horizon texture requires the matching complete original
// palette" when that completion fails, and "Scene: truncated original field" for a texture too
// short to test.
void apply_mega_texture(MegaTextureCache& cache, ModelContainer::Texture& texture,
                        std::span<std::uint8_t const> palette);

// apply_mega_texture over each texture of a list, in order; throws what it throws.
void apply_mega_texture_list(MegaTextureCache& cache, std::span<ModelContainer::Texture> textures,
                             std::span<std::uint8_t const> palette);

// apply_mega_texture over the textures of a model; throws what it throws.
void apply_mega_textures(MegaTextureCache& cache, ModelContainer& model,
                         std::span<std::uint8_t const> palette);

// apply_mega_texture over the textures of a terrain or of a family's prepared meshes; throws what
// it throws.
void apply_mega_textures(MegaTextureCache& cache, Terrain& prepared, std::span<std::uint8_t const> palette);

} // namespace varn::scene
