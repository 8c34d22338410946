#pragma once

// Everything the front end draws with, and what its composition keeps between frames. Created at
// start-up (the title and copyright pictures only); FrontendResources::load reads the rest while
// the copyright screen is shown. Main thread only.

#include "data/asset_store.hpp"
#include "data/surface_ptr.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace varn::gpu {
class Renderer;
}

namespace varn::frontend {

// The title, copyright and wide title pictures, read and decoded but not uploaded. Reading them
// touches no window and no GPU device, so start-up reads them on a worker while those are made.
struct TitleArtwork {
    SurfacePtr title = adopt_surface(nullptr);
    SurfacePtr copyright = adopt_surface(nullptr);
    SurfacePtr wide = adopt_surface(nullptr);
};

// Reads the title artwork of `ui_root`; throws the artwork loaders' errors.
TitleArtwork read_title_artwork(std::filesystem::path const& ui_root);

class FrontendResources {
  public:
    struct Impl;

    // Loads and uploads the title, copyright and wide title artwork of the UI artwork root
    // (ui_artwork_root() unless given). Throws std::runtime_error "Original frontend background
    // index must be 0..7" for a background above 7, and the artwork loaders' and uploads' errors.
    FrontendResources(AssetStore const& assets, gpu::Renderer& renderer, std::uint32_t background);
    FrontendResources(AssetStore const& assets, gpu::Renderer& renderer, std::uint32_t background,
                      std::filesystem::path const& ui_root);
    // The same with the title artwork of `ui_root` read beforehand: only its uploads remain. A
    // picture the artwork leaves out is not made (a return from a race shows no title again).
    FrontendResources(AssetStore const& assets, gpu::Renderer& renderer, std::uint32_t background,
                      std::filesystem::path const& ui_root, TitleArtwork artwork);
    ~FrontendResources();
    FrontendResources(FrontendResources const&) = delete;
    FrontendResources& operator=(FrontendResources const&) = delete;

    // Reads the artwork, fonts, palette and texts of the menus and prepares the canvas and the
    // fourteen roll backdrops; nothing when already loaded. Throws std::runtime_error "Frontend
    // menu pictures must be 640x480 eight-bit indexed images", "Read authored name cursor: ...",
    // "Frontend alias table must have 256x256 entries", the canvas and palette steps' "<step>:
    // <SDL error>", and the archives', decoders', fonts', Extras icons' and uploads' errors; the
    // object then stays unloaded.
    void load();
    bool loaded() const noexcept;

    // The default player names of the five languages. Throws std::logic_error "Frontend resources
    // must load before name defaults are requested" before load.
    std::array<std::string, 5> const& default_names() const;

    // The members, for the painters and the composition of the front end.
    Impl& impl() noexcept { return *impl_; }
    Impl const& impl() const noexcept { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

// The menu clear of every painter: FrontendResources::Impl::canvas.clear().
void clear_menu_canvas(FrontendResources& resources);

} // namespace varn::frontend
