#pragma once

#include "data/model_container.hpp"
#include "data/surface_ptr.hpp"

#include <SDL3/SDL_gpu.h>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace varn::gpu {
class Renderer;
}

namespace varn::scene {

// A model texture as the cache hands it out. The GPU objects are shared with the cache and go back
// to the renderer's device with their last owner, which must precede the renderer.
struct ModelTexture {
    std::shared_ptr<SDL_GPUTexture> texture;
    std::int32_t levels = 1;                        // mip levels
    bool indexed = false;                           // decoded from a palette image
    std::shared_ptr<SDL_GPUTexture> red_emission;   // glowing rear-lamp form, null until asked for
    std::shared_ptr<SDL_GPUTexture> white_emission; // glowing front-lamp form, null until asked for
};

// The GPU textures of the models of one renderer, shared by every scene drawn on it. Each distinct
// (WebP flag, encoded bytes, palette, mipmap request) is decoded and uploaded once; game textures
// can also be served by name while a track scene holds a NameScope. Main thread only.
class ModelTextures {
  public:
    struct Entry {
        bool webp = false;
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint8_t> palette;
        bool mipmaps = false;
        ModelTexture texture;
    };
    using NameTable = std::map<std::string, ModelTexture>;

    // The two name tables: one filled while track scenes are built, one by models built while drawing.
    enum class Names { scene, on_demand };

    // While one of these lives, the name tables keep what they learn; when the last one ends both
    // are emptied, so a texture served by name never outlives the track scene that named it. The
    // scope keeps the cache alive.
    class NameScope {
      public:
        NameScope() = default;
        explicit NameScope(std::shared_ptr<ModelTextures> cache);
        ~NameScope();
        NameScope(NameScope&& other) noexcept = default;
        NameScope& operator=(NameScope&& other) noexcept;
        NameScope(NameScope const&) = delete;
        NameScope& operator=(NameScope const&) = delete;

      private:
        std::shared_ptr<ModelTextures> cache_;
    };

    explicit ModelTextures(gpu::Renderer& renderer);
    ModelTextures(ModelTextures const&) = delete;
    ModelTextures& operator=(ModelTextures const&) = delete;

    // `given`, or a new empty cache for `renderer` when it is empty. Throws std::runtime_error
    // "Shared model textures require the same renderer" when `given` belongs to another renderer.
    static std::shared_ptr<ModelTextures> shared_for(gpu::Renderer& renderer,
                                                     std::shared_ptr<ModelTextures> given);

    // The GPU form of `texture` decoded with `palette` (may be empty), with a mip chain when asked
    // and the lamp emission forms that are asked for. Throws the decoder's and the upload's
    // std::runtime_error (no entry is kept), and "Convert car lamp emission texture: <SDL error>".
    ModelTexture acquire(ModelContainer::Texture const& texture, std::span<std::uint8_t const> palette,
                         bool mipmaps, bool red, bool white);

    // The texture of the first 12 characters of its name in `table`: the record stored there,
    // unchanged and without new emission forms, or else acquire without mipmaps, then stored.
    // Meant for game textures with a name. Throws what acquire throws.
    ModelTexture acquire_by_name(Names table, ModelContainer::Texture const& texture,
                                 std::span<std::uint8_t const> palette, bool red, bool white);

    gpu::Renderer& renderer() const { return *renderer_; }
    std::map<std::uint32_t, std::vector<Entry>> const& by_crc() const { return by_crc_; }
    NameTable const& names(Names table) const;

  private:
    gpu::Renderer* renderer_;
    std::map<std::uint32_t, std::vector<Entry>> by_crc_;
    NameTable by_name_;
    NameTable by_name_on_demand_;
    std::uint32_t name_scopes_ = 0;
};

// The pixel rewrites of the lamp emission forms, on RGBA bytes in place (every pixel becomes opaque).
void make_red_emission(std::span<std::uint8_t> rgba);
void make_white_emission(std::span<std::uint8_t> rgba);

} // namespace varn::scene
