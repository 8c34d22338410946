#pragma once

#include "data/asset_store.hpp"
#include "gpu/frame.hpp"
#include "gpu/release.hpp"
#include "overlay/loading_statistics.hpp"
#include "text/font.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace varn::gpu {
class Renderer;
}

namespace varn::race {

// The picture shown while a race is built: the track's loading artwork with a side backdrop for
// the window beside the canvas, the track statistics, a progress bar and Linkup status lines.
// Everything is read and uploaded in the constructor; frame() touches no file and no GPU object.
class LoadingScreen {
  public:
    // `ui_root` empty means the default UI artwork with `mega`, and only the game's archives
    // without. No statistics (the finale's loading) shows none. Throws std::runtime_error "Track
    // scene content is not implemented" for a track above 9, "Loading artwork must retain
    // its640x480 canvas at fourfold resolution", "Loading sides must match their artwork
    // dimensions", "Loading network font must retain its original cells at fourfold resolution",
    // "Loading statistics font must retain its original cells at fourfold resolution", the errors
    // of building the side backdrop ("Create loading side backdrop: ", "Clear loading side
    // backdrop: ", "Copy loading decoration: " with SDL's text), of loading_statistics_lines, and
    // the archive, decoder, font, artwork and upload errors. Upgraded fixed-size files are
    // size-checked from their WebP header before decoding.
    LoadingScreen(AssetStore const& assets, gpu::Renderer& renderer, std::uint32_t track, bool mega,
                  std::filesystem::path const& ui_root, std::optional<LoadingStatistics> const& statistics);

    // One complete frame with `completed` of `total` stages done and up to eight network lines.
    // Throws std::logic_error "Loading progress requires completed resource stages" for a total
    // of 0 or completed above total.
    gpu::Frame frame(std::uint32_t completed, std::uint32_t total,
                     std::span<std::string const> network_lines = {}) const;

    bool artwork_fourfold() const { return artwork_fourfold_; }
    bool statistics_shown() const { return statistics_shown_; }
    std::array<std::string, 8> const& statistics_lines() const { return lines_; }

  private:
    gpu::TexturePtr artwork_;
    gpu::TexturePtr sides_;
    gpu::TexturePtr network_texture_;
    gpu::TexturePtr statistics_texture_;
    frontend::Font network_font_;
    frontend::Font statistics_font_;
    std::array<std::string, 8> lines_;
    bool artwork_fourfold_ = false;
    bool network_font_smooth_ = false;
    bool statistics_font_smooth_ = false;
    bool statistics_shown_ = false;
};

// The side backdrop of `artwork` (640Z x 480Z, Z = width / 640): black, with the artwork's top
// band (its span 8Z.. replaced by the span 250Z.. cross-faded in over 16Z pixels) and its thin
// band at row 222Z. Throws the construction's backdrop errors.
SurfacePtr build_loading_sides(SDL_Surface const& artwork);

} // namespace varn::race
