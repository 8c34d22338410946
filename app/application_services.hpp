#pragma once

#include "app/frontend/lan_port.hpp"
#include "app/shell/audio_port.hpp"
#include "app/shell/frontend_port.hpp"
#include "audio/settings.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

namespace varn {

class AssetStore;
struct Options;
namespace gpu {
class Renderer;
}
namespace frontend {
class FrontendResources;
struct TitleArtwork;
} // namespace frontend

// The subsystems that plug into the application, each made at its start-up step. An empty entry
// means that this build has none; the application then goes on without it as each entry says.
struct ApplicationServices {
    // The audio service; none: no sound, "audio_active=0", events are numbered but go nowhere.
    std::function<std::unique_ptr<AudioPort>(audio::Settings const& settings, bool offline)> open_audio;
    // The front-end controller in its initial state; none: the title screen stays.
    std::function<std::unique_ptr<FrontendPort>()> make_controller;
    // The front-end resources over the store and the renderer with the menu background 0..7, the
    // title and copyright pictures loaded (`title`, read beforehand, or read now when null; the
    // pictures `title` leaves out are not made); none: the front end is not drawn.
    std::function<std::unique_ptr<frontend::FrontendResources>(
        AssetStore const& store, gpu::Renderer& renderer, std::uint32_t menu_background,
        frontend::TitleArtwork* title)>
        make_frontend_resources;
    // The LAN driver; none: the session stays idle and the LAN options are refused.
    std::function<std::unique_ptr<LanPort>(AssetStore const& store, Options const& options)> open_lan;
};

// The services of this build.
ApplicationServices application_services();

} // namespace varn
