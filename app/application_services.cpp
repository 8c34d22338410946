/*
 * Fills every entry of the services table with a small maker, so nothing is opened or loaded until
 * start-up calls the entry; each maker hands its new object to the caller as sole owner.
 */
#include "app/application_services.hpp"

#include "app/frontend/controller_port.hpp"
#include "app/frontend/lan_driver_port.hpp"
#include "app/shell/audio_service_port.hpp"
#include "data/ui_artwork.hpp"
#include "frontend/view/frontend_resources.hpp"

#include <utility>

namespace varn {

ApplicationServices application_services()
{
    ApplicationServices services;
    services.open_audio = [](audio::Settings const& settings, bool offline) -> std::unique_ptr<AudioPort> {
        return std::make_unique<AudioServicePort>(settings, offline);
    };
    services.make_controller = []() -> std::unique_ptr<FrontendPort> {
        return std::make_unique<ControllerPort>();
    };
    services.make_frontend_resources = [](AssetStore const& store, gpu::Renderer& renderer,
                                          std::uint32_t menu_background, frontend::TitleArtwork* title) {
        // The given pictures are moved out, so the caller's artwork is spent after the call. An
        // empty TitleArtwork still counts as given; only a null pointer leads to the constructor
        // without artwork.
        if (title != nullptr) {
            return std::make_unique<frontend::FrontendResources>(store, renderer, menu_background,
                                                                 ui_artwork_root(), std::move(*title));
        }
        return std::make_unique<frontend::FrontendResources>(store, renderer, menu_background);
    };
    services.open_lan = [](AssetStore const& store, Options const& options) -> std::unique_ptr<LanPort> {
        return std::make_unique<LanDriverPort>(store, options);
    };
    return services;
}

} // namespace varn
