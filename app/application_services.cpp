#include "app/application_services.hpp"

#include "app/audio_service_port.hpp"
#include "app/controller_port.hpp"
#include "app/lan_driver_port.hpp"
#include "app/title_view.hpp"
#include "data/ui_artwork.hpp"

namespace varn {

ApplicationServices application_services()
{
    ApplicationServices services;
    services.open_audio = [](audio::Settings const& settings, bool offline) -> std::unique_ptr<AudioPort> {
        return std::make_unique<AudioServicePort>(settings, offline);
    };
    services.make_controller = []() -> std::unique_ptr<FrontendPort> { return std::make_unique<ControllerPort>(); };
    // Until the front end is drawn, the title picture stands for it.
    services.make_frontend_view = [](AssetStore const&, gpu::Renderer& renderer, std::uint32_t,
                                     FrontendPort const*) -> std::unique_ptr<FrontendView> {
        return std::make_unique<TitleView>(renderer, ui_artwork_root());
    };
    services.open_lan = [](AssetStore const& store, Options const& options) -> std::unique_ptr<LanPort> {
        return std::make_unique<LanDriverPort>(store, options);
    };
    return services;
}

} // namespace varn
