/*
 * Copies a car model for drawing and, for one combination of detail and level, shifts its wheel
 * nodes sideways by amounts chosen per car.
 */
#include "scene/draw/car_model_source.hpp"

#include "track/model_node_kind.hpp"

namespace varn::scene {
namespace {

// Added on the +z side and subtracted on the -z side, so a positive value widens the pair and a
// negative one narrows it: render identity 2 draws its rear wheels in by 131/32768, about 0.004.
struct WheelOutsets {
    float rear;  // wheels 3 and 4
    float front; // wheels 1 and 2
};

// How far the level-1 model moves its wheels along z when drawn at low detail.
WheelOutsets wheel_outsets(std::uint32_t render_id)
{
    switch (render_id) {
    case 2:
    case 10:
        return {-131.0f / 32768.0f, 2949.0f / 32768.0f};
    case 7:
        return {1769.0f / 32768.0f, 1769.0f / 32768.0f};
    case 1:
        return {1081.0f / 16384.0f, 327.0f / 32768.0f};
    default:
        return {983.0f / 32768.0f, 983.0f / 32768.0f};
    }
}

} // namespace

ModelSource make_car_model_source(ModelContainer const& car, std::uint32_t render_id, std::uint32_t detail,
                                  std::uint32_t level)
{
    ModelSource source = car;
    if (detail > 1 || level != 1) {
        return source;
    }
    WheelOutsets const outsets = wheel_outsets(render_id);
    for (ModelContainer::Node& node : source.nodes) {
        switch (node_kind(node)) {
        case car_node::front_wheel_positive:
            // Element 14 is the z translation of a row-vector matrix, so the wheel's rotation
            // stays as it was.
            node.matrix[14] += outsets.front;
            break;
        case car_node::front_wheel_negative:
            node.matrix[14] -= outsets.front;
            break;
        case car_node::rear_wheel_positive:
            node.matrix[14] += outsets.rear;
            break;
        case car_node::rear_wheel_negative:
            node.matrix[14] -= outsets.rear;
            break;
        default:
            break;
        }
    }
    return source;
}

} // namespace varn::scene
