// Horizon content: byte 0 chooses the track and byte 1 the weather; then a u32 length, the
// moving-actor model of that length and the rotorcraft model.
#include "tests/fuzz/fuzz_support.hpp"
#include "track/horizon_content.hpp"

VARN_FUZZ_HARNESS(data, size)
{
    if (size < 2) {
        return 0;
    }
    varn::fuzz::refused_or_read([&] {
        varn::scene::SceneSelection request;
        request.track = data[0] % 10;
        request.weather = data[1] % 6;
        varn::scene::ResolvedSceneSelection const selection =
            varn::scene::resolve_scene_selection(request, 1);
        auto const [moving, rotorcraft] = varn::fuzz::split_at_length({data + 2, size - 2});
        varn::scene::HorizonContent const content =
            varn::scene::load_horizon_content(moving, rotorcraft, selection);
        varn::fuzz::require(content.moving_controllers.size() <= 3, "at most three moving controllers");
        for (std::uint32_t const node : content.moving_controllers) {
            varn::fuzz::require(node < content.moving_model.nodes.size(), "controllers are nodes");
        }
    });
    return 0;
}
