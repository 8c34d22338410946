#pragma once

#include "gpu/model_instance.hpp"
#include "scene/draw/car_damage.hpp"
#include "scene/draw/scene_model.hpp"
#include "scene/view/camera_view.hpp"
#include "track/car_model_set.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace varn::gpu {
struct Frame;
}

namespace varn::scene {

// The scene models of one car by detail level 0, 1, 2.
using CarModelTriple = std::array<std::unique_ptr<SceneModel>, 3>;

// A part that came off a car, as the scene draws it.
struct DetachedComponent {
    DetachedComponentPose pose;
    std::uint32_t actor = 0; // the actor slot of the car it came from
    bool live = false;
};

// The car model a detached part is drawn with and the car's livery variant state.
struct DetachedSource {
    SceneModel const* model = nullptr;
    std::uint8_t variant_state = 0;
};

// Replaces the three levels of `slots` with scene models of `set` for graphics detail `detail`,
// without lamps and with named textures from the on-demand table; a level already replaced stays
// when a later one throws. Throws what make_car_model_source and SceneModel throw.
void build_car_models(CarModelTriple& slots, CarModelSet const& set, std::uint32_t detail,
                      ModelTextures& textures, ModelMeshes& meshes);

// Appends one live detached part twice, as it is and mirrored, with the damage-variant-2 mesh of the
// node that shows its part: one model instance and one world draw per texture range. `lit` supplies
// the instance's lighting words. Does nothing for a part that is not live. Throws std::runtime_error
// "Detached car component requires its original high-detail car family and slot0..4" for a slot
// above 4, "Detached component is absent from its original high-detail model" when no node shows the
// part, std::out_of_range for fewer than three mesh references or a mesh or texture outside the
// model, and "Too many world projections".
void draw_detached_component(gpu::Frame& frame, DetachedSource const& source, DetachedComponent const& part,
                             CameraView const& view, gpu::ModelInstance const& lit);

} // namespace varn::scene
