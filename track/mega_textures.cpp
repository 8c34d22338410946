/*
 * Replaces the bytes of game textures with WebP images found in a folder by checksum. A texture is
 * reduced to a CRC-32 key, the key is looked up in the pass's cache, and the first look-up reads,
 * bounds and trial-decodes the file named after it. The cache keeps misses as well as images, so a
 * later texture with the same key costs no disk access and no second log line. A refused file
 * leaves the texture as it was, while an error in computing the key reaches the caller.
 */
#include "track/mega_textures.hpp"

#include "data/bmp_palette.hpp"
#include "data/crc32.hpp"
#include "data/image_decode.hpp"
#include "data/utf8_path.hpp"
#include "track/incomplete_palette_bmp.hpp"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <system_error>

namespace varn::scene {
namespace {

namespace fs = std::filesystem;

// 16 MiB, tested before the buffer is allocated, so an oversized file is refused without being
// read.
constexpr std::uint64_t max_webp_file_size = 16u * 1024u * 1024u;

std::uint32_t texture_key(ModelContainer::Texture const& texture, std::span<std::uint8_t const> palette)
{
    // The checksum is taken over the completed bitmap, so the same pixels with another palette get
    // another key.
    if (!palette.empty() && is_incomplete_palette_bmp(texture.bytes)) {
        std::vector<std::uint8_t> const complete = rebuild_bmp_with_palette(
            texture.bytes, palette, "Mega horizon texture requires the matching complete original palette");
        return crc32(complete);
    }
    return crc32(texture.bytes);
}

std::vector<std::uint8_t> read_upgraded_image(fs::path const& path, std::string const& name)
{
    // Opening at the end lets tellg give the file size; a failed open becomes -1 and is refused
    // with the empty files.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    std::streamoff const size = file ? static_cast<std::streamoff>(file.tellg()) : -1;
    if (!file || size < 1 || static_cast<std::uint64_t>(size) > max_webp_file_size) {
        throw std::runtime_error("invalid bounded WebP file size");
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    file.seekg(0);
    file.read(reinterpret_cast<char*>(bytes.data()), size);
    if (!file || file.gcount() != size) {
        throw std::runtime_error("cannot read complete WebP texture");
    }
    // Decoding serves only as a test: its result is dropped and the encoded bytes are returned.
    ModelContainer::Texture upgraded{name, std::move(bytes), true};
    decode_model_texture(upgraded, {});
    return std::move(upgraded.bytes);
}

// Tries the file of `key` once and records what it gave.
std::optional<std::vector<std::uint8_t>> const& look_up(MegaTextureCache& cache, std::uint32_t key,
                                                        std::string const& name)
{
    // The empty optional goes in before the disk is touched, so each early exit below is already
    // recorded as a miss. The returned reference outlives later insertions because std::map does
    // not move its entries.
    auto [entry, inserted] = cache.entries.try_emplace(key);
    if (!inserted) {
        return entry->second;
    }
    fs::path const path = cache.folder / utf8_path(mega_texture_file_name(key));
    std::error_code error;
    // A query that fails without saying "not found" is tried, so that the refusal is logged.
    if (fs::status(path, error).type() == fs::file_type::not_found) {
        return entry->second;
    }
    try {
        entry->second = read_upgraded_image(path, name);
        ++cache.loaded;
    } catch (std::runtime_error const& refused) {
        std::clog << "Mega texture unavailable: " << display_path(path) << ": " << refused.what()
                  << "; using original texture\n";
    }
    return entry->second;
}

} // namespace

std::string mega_texture_file_name(std::uint32_t key)
{
    // Eight digits and the terminating zero; key 0x1A2B gives "00001a2b.webp".
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(key));
    return std::string(text) + ".webp";
}

void apply_mega_texture(MegaTextureCache& cache, ModelContainer::Texture& texture,
                        std::span<std::uint8_t const> palette)
{
    // A texture already replaced is left alone, which makes a second pass over the same list
    // harmless.
    if (texture.webp) {
        return;
    }
    std::optional<std::vector<std::uint8_t>> const& upgraded =
        look_up(cache, texture_key(texture, palette), texture.name);
    if (upgraded) {
        // Copied, not moved, because the cache entry may serve further textures with this key.
        texture.bytes = *upgraded;
        texture.webp = true;
    }
}

void apply_mega_texture_list(MegaTextureCache& cache, std::span<ModelContainer::Texture> textures,
                             std::span<std::uint8_t const> palette)
{
    for (ModelContainer::Texture& texture : textures) {
        apply_mega_texture(cache, texture, palette);
    }
}

void apply_mega_textures(MegaTextureCache& cache, ModelContainer& model,
                         std::span<std::uint8_t const> palette)
{
    apply_mega_texture_list(cache, model.textures, palette);
}

void apply_mega_textures(MegaTextureCache& cache, Terrain& prepared, std::span<std::uint8_t const> palette)
{
    apply_mega_texture_list(cache, prepared.textures, palette);
}

} // namespace varn::scene
