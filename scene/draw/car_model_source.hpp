#pragma once

#include "data/model_container.hpp"
#include "scene/draw/model_source.hpp"

#include <cstdint>

namespace varn::scene {

// A copy of a car model for the scene drawing. At graphics detail 0..1 the level-1 model has its
// wheels moved along their z translation by the render identity's outsets (wheels 1 and 3 outward
// along +z, 2 and 4 along -z); every other combination is a plain copy. Throws nothing but
// std::bad_alloc.
ModelSource make_car_model_source(ModelContainer const& car, std::uint32_t render_id, std::uint32_t detail,
                                  std::uint32_t level);

} // namespace varn::scene
