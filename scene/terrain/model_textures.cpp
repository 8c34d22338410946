/*
 * Turns model textures into GPU textures and shares them between users through two levels of
 * cache. A lookup by name tries a name table first and falls back on the content cache, which
 * compares checksum, bytes, palette and options before it decodes and uploads anything. Red and
 * white emission images are derived from the decoded picture on request and stored with the base
 * texture. Name tables last while at least one NameScope is alive; the content cache is untouched
 * when the last one ends.
 */
#include "scene/terrain/model_textures.hpp"

#include "data/crc32.hpp"
#include "data/image_decode.hpp"
#include "gpu/check_sdl.hpp"
#include "gpu/renderer.hpp"
#include "gpu/texture_upload.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace varn::scene {
namespace {

// Gives the texture shared ownership, so cached entries and the records handed out can hold it
// together.
std::shared_ptr<SDL_GPUTexture> share(gpu::TexturePtr texture)
{
    return std::shared_ptr<SDL_GPUTexture>(std::move(texture));
}

using Rewrite = void (*)(std::span<std::uint8_t>);

// An opaque, unkeyed, single-level texture of the decoded image with every pixel rewritten.
std::shared_ptr<SDL_GPUTexture> emission_texture(gpu::Renderer& renderer, SDL_Surface* decoded,
                                                 Rewrite rewrite)
{
    SurfacePtr const rgba = adopt_surface(SDL_ConvertSurface(decoded, SDL_PIXELFORMAT_ABGR8888));
    gpu::check_sdl(rgba != nullptr, "Convert car lamp emission texture");
    auto* const pixels = static_cast<std::uint8_t*>(rgba->pixels);
    auto const row = static_cast<std::size_t>(rgba->w) * 4;
    // Goes row by row because the pitch may exceed the visible width, and padding bytes are not
    // pixels.
    for (int y = 0; y < rgba->h; ++y) {
        rewrite(std::span(pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(rgba->pitch), row));
    }
    return share(gpu::upload_surface(renderer, rgba.get(), false, false));
}

bool is_indexed(SDL_Surface const& surface)
{
    return SDL_ISPIXELFORMAT_INDEXED(surface.format);
}

// Clamps before the cast, since converting an out-of-range double to an integer is undefined.
// Fractions are cut off, so 4.5 becomes 4.
std::uint8_t truncated(double value)
{
    return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
}

} // namespace

// Keeps red pixels and blackens the rest. Red must lead the stronger other channel by more than 8
// to glow and by 72 to glow fully: an opaque (200, 40, 30) has a lead of 160, hence redness 1, and
// becomes (235, 10, 4), while any grey becomes black.
void make_red_emission(std::span<std::uint8_t> rgba)
{
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        double const r = rgba[i], g = rgba[i + 1], b = rgba[i + 2], a = rgba[i + 3] / 255.0;
        double const redness = std::clamp((r - std::max(g, b) - 8.0) / 64.0, 0.0, 1.0) * a;
        rgba[i] = truncated(std::min(235.0, 1.4 * r) * redness);
        rgba[i + 1] = truncated(0.25 * g * redness);
        rgba[i + 2] = truncated(0.15 * b * redness);
        // Transparency has already dimmed the colours, so the result is opaque.
        rgba[i + 3] = 255;
    }
}

// Dims each channel by its own factor and by alpha, giving a warm tint: opaque white becomes (229,
// 216, 183).
void make_white_emission(std::span<std::uint8_t> rgba)
{
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        double const r = rgba[i], g = rgba[i + 1], b = rgba[i + 2], a = rgba[i + 3] / 255.0;
        rgba[i] = truncated(std::min(235.0, 0.9 * r) * a);
        rgba[i + 1] = truncated(0.85 * g * a);
        rgba[i + 2] = truncated(0.72 * b * a);
        rgba[i + 3] = 255;
    }
}

ModelTextures::NameScope::NameScope(std::shared_ptr<ModelTextures> cache) : cache_(std::move(cache))
{
    if (cache_ != nullptr) {
        ++cache_->name_scopes_;
    }
}

ModelTextures::NameScope::~NameScope()
{
    // A scope that was moved from holds no cache and so releases nothing. When the count reaches
    // zero only the names are forgotten; a later lookup can still find the texture by content.
    if (cache_ != nullptr && --cache_->name_scopes_ == 0) {
        cache_->by_name_.clear();
        cache_->by_name_on_demand_.clear();
    }
}

ModelTextures::NameScope& ModelTextures::NameScope::operator=(NameScope&& other) noexcept
{
    if (this != &other) {
        // The old count is given up when this temporary dies at the end of the block. If both
        // scopes share a cache, the count falls from 2 to 1 and the tables survive.
        NameScope released(std::move(*this));
        cache_ = std::move(other.cache_);
    }
    return *this;
}

ModelTextures::ModelTextures(gpu::Renderer& renderer) : renderer_(&renderer) {}

std::shared_ptr<ModelTextures> ModelTextures::shared_for(gpu::Renderer& renderer,
                                                         std::shared_ptr<ModelTextures> given)
{
    if (given == nullptr) {
        given = std::make_shared<ModelTextures>(renderer);
    }
    // Cached textures belong to the renderer that uploaded them, so a cache made for another one
    // is refused.
    if (given->renderer_ != &renderer) {
        throw std::runtime_error("Shared model textures require the same renderer");
    }
    return given;
}

ModelTextures::NameTable const& ModelTextures::names(Names table) const
{
    return table == Names::scene ? by_name_ : by_name_on_demand_;
}

ModelTexture ModelTextures::acquire(ModelContainer::Texture const& texture,
                                    std::span<std::uint8_t const> palette, bool mipmaps, bool red, bool white)
{
    // Different textures may share a checksum, so each checksum has a list and the full contents
    // decide.
    std::vector<Entry>& entries = by_crc_[crc32(texture.bytes)];
    auto const found = std::find_if(entries.begin(), entries.end(), [&](Entry const& entry) {
        return entry.webp == texture.webp && entry.mipmaps == mipmaps && entry.bytes == texture.bytes &&
               std::equal(entry.palette.begin(), entry.palette.end(), palette.begin(), palette.end());
    });
    ModelTexture record;
    if (found != entries.end()) {
        record = found->texture;
        // A hit suffices only if it has the requested emissions. Otherwise the image is decoded
        // again and just the missing ones are added; the base texture is not uploaded twice.
        if ((!red || record.red_emission != nullptr) && (!white || record.white_emission != nullptr)) {
            return record;
        }
    }
    SurfacePtr const decoded = decode_model_texture(texture, palette);
    if (found == entries.end()) {
        std::uint32_t levels = 1;
        record.texture =
            share(gpu::upload_surface(*renderer_, decoded.get(), !texture.webp, mipmaps, &levels));
        record.levels = static_cast<std::int32_t>(levels);
        record.indexed = is_indexed(*decoded);
    }
    if (red && record.red_emission == nullptr) {
        record.red_emission = emission_texture(*renderer_, decoded.get(), &make_red_emission);
    }
    if (white && record.white_emission == nullptr) {
        record.white_emission = emission_texture(*renderer_, decoded.get(), &make_white_emission);
    }
    // `entries` is still valid: nothing above touched the map.
    auto const stored = std::find_if(entries.begin(), entries.end(), [&](Entry const& entry) {
        // The texture pointer identifies an entry being extended. A fresh upload matches none and
        // is appended.
        return entry.texture.texture == record.texture;
    });
    if (stored != entries.end()) {
        stored->texture = record;
    } else {
        entries.push_back({texture.webp, texture.bytes,
                           std::vector<std::uint8_t>(palette.begin(), palette.end()), mipmaps, record});
    }
    return record;
}

ModelTexture ModelTextures::acquire_by_name(Names table, ModelContainer::Texture const& texture,
                                            std::span<std::uint8_t const> palette, bool red, bool white)
{
    NameTable& names = table == Names::scene ? by_name_ : by_name_on_demand_;
    // Names that agree in their first 12 characters share one entry. On a hit the stored record is
    // returned as it is; contents, palette and emission flags count only at the first lookup.
    std::string key = texture.name.substr(0, 12);
    if (auto const found = names.find(key); found != names.end()) {
        return found->second;
    }
    ModelTexture record = acquire(texture, palette, false, red, white);
    // Stored only after acquire has succeeded, so an exception leaves no entry under this name.
    names.emplace(std::move(key), record);
    return record;
}

} // namespace varn::scene
