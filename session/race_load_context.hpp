#pragma once

#include <cstdint>

namespace varn {

class AssetStore;
namespace gpu {
class Renderer;
}

// What a race's presentation is built with behind the loading screen, once the session stands.
struct RaceLoadContext {
    // The loading stage's store: its progress hook (the loading pump) runs at every file the build
    // reads, which keeps the loading screen, the events and the LAN session going.
    AssetStore const& store;
    // The store that outlives the race: the championship commentary keeps the one it is given.
    AssetStore const& lasting_store;
    // None: a race that is heard but not drawn (no scenes, overlays or car names).
    gpu::Renderer* renderer = nullptr;
    std::uint32_t language = 0;
    std::uint32_t pixel_width = 0; // the drawable's, which decides whether car names are centred
    // The effective video size and split-screen orientation, the views' first viewport.
    std::uint32_t viewport_width = 0;
    std::uint32_t viewport_height = 0;
    bool split_vertical = false;
};

} // namespace varn
