#pragma once

#include "data/asset_store.hpp"
#include "data/surface_ptr.hpp"
#include "gpu/frame.hpp"
#include "gpu/release.hpp"
#include "overlay/hud_snapshot.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace varn::gpu {
class Renderer;
}

namespace varn::race {

// The game's five HUD images, in slot order: 0 primary, 1 secondary, 2 start-light housing,
// 3 red light, 4 green light. Every sprite rectangle is in their pixels, also at Mega detail.
struct HudAtlas {
    std::array<SurfacePtr, 5> images{
        SurfacePtr{nullptr, &SDL_DestroySurface}, SurfacePtr{nullptr, &SDL_DestroySurface},
        SurfacePtr{nullptr, &SDL_DestroySurface}, SurfacePtr{nullptr, &SDL_DestroySurface},
        SurfacePtr{nullptr, &SDL_DestroySurface}};
    bool units_km = false;
};

// One sprite on the 640x480 canvas; a canvas size of 0 means the source size.
struct HudSprite {
    std::uint32_t slot;
    std::int32_t sx, sy, sw, sh;
    std::int32_t x, y;
    std::int32_t w = 0, h = 0;
    // 0 top-left, 1 top-right, 2 top-centre, 3 bottom-right, 4 top-centre repeated to the right edge
    std::uint32_t anchor = 0;
};

// One sprite fitted into the drawable.
struct HudQuad {
    std::uint32_t slot;
    float sx, sy, sw, sh;
    float x, y, w, h;
};

// Decodes the atlas of `language` (checked by the caller) from "data/image640.bfp". Throws
// std::runtime_error "Original HUD sprite lies outside its atlas" when a sprite does not fit its
// image, and the archive's and decoder's errors.
HudAtlas load_hud_atlas(AssetStore const& assets, std::uint32_t language);

// One upgraded image: `override_dir` / name when the directory is given, else "hud/" + name of the
// UI artwork. Throws std::runtime_error "Mega HUD artwork has incompatible original-atlas
// dimensions: " + name unless it is size x size (read from the WebP header before decoding), and
// the artwork loader's errors.
SurfacePtr load_mega_hud_image(std::filesystem::path const& override_dir, std::string_view name, int size);
// The five upgraded images in slot order; throws like load_mega_hud_image.
std::array<SurfacePtr, 5> load_mega_hud_images(std::filesystem::path const& override_dir, bool units_km);

// The canvas sprites of `snapshot` in drawing order.
std::vector<HudSprite> layout_hud(HudAtlas const& atlas, HudSnapshot const& snapshot);
// The sprites fitted into a width x height drawable; none when either is 0. Throws
// std::runtime_error "HUD exceeds frame index capacity" past `capacity` quads.
std::vector<HudQuad> fit_hud(HudAtlas const& atlas, HudSnapshot const& snapshot, std::uint32_t width,
                             std::uint32_t height, std::size_t capacity);

// A rectangle of the drawable, in its pixels, that another overlay covers: the HUD draws no sprite
// there, so that no text of the pause page or of a caption lies over a plate of the HUD.
struct HudClearArea {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// Whether the fitted quad and the area share more than an edge.
bool hud_quad_meets(HudQuad const& quad, HudClearArea const& area) noexcept;

// The head-up display of one local player.
class Hud {
  public:
    // Throws std::runtime_error "HUD language must be original ID0..4" before reading anything,
    // the errors of load_hud_atlas, of load_mega_hud_images when `mega`, and upload errors.
    Hud(AssetStore const& assets, gpu::Renderer& renderer, std::uint32_t language, bool mega,
        std::filesystem::path const& override_dir = {});

    // Throw like HudSnapshot's operations.
    void update_gauges(std::int32_t speed, std::int32_t rpm, std::uint32_t gear, StartLights start_phase)
    {
        snapshot_.update_gauges(speed, rpm, gear, start_phase);
    }
    void set_lap_info(HudLapInfo info) { snapshot_.set_lap_info(std::move(info)); }
    HudSnapshot const& snapshot() const { return snapshot_; }
    HudAtlas const& atlas() const { return atlas_; }
    bool visible() const { return visible_; }
    // The texture of image slot 0..4, for a reader of the drawn frame.
    SDL_GPUTexture* texture(std::size_t slot) const { return textures_.at(slot).get(); }
    void set_visible(bool visible) { visible_ = visible; }

    // Appends the HUD's quads for a width x height drawable, leaving out every quad that meets one
    // of the areas to keep clear. Throws like fit_hud.
    void draw(gpu::Frame& frame, int width, int height, std::span<HudClearArea const> keep_clear = {}) const;

  private:
    HudAtlas atlas_;
    HudSnapshot snapshot_;
    std::array<gpu::TexturePtr, 5> textures_;
    bool mega_ = false;
    bool visible_ = true;
};

} // namespace varn::race
