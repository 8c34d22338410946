/*
 * Prepares a car's three detail levels as scene models and draws the parts that have come off a
 * car. A detached part is looked up by node kind in the model it came from, and its mesh goes into
 * the frame once as it is and once mirrored. Each texture range becomes its own draw, with the
 * texture chosen by the car's variant state and the lighting borrowed from an instance the caller
 * supplies.
 */
#include "scene/draw/car_models.hpp"

#include "gpu/frame.hpp"
#include "scene/draw/car_model_source.hpp"
#include "scene/draw/model_frame.hpp"
#include "track/model_node_kind.hpp"

#include <stdexcept>

namespace varn::scene {

void build_car_models(CarModelTriple& slots, CarModelSet const& set, std::uint32_t detail,
                      ModelTextures& textures, ModelMeshes& meshes)
{
    // A slot is assigned only when its new model is complete, so a throw leaves that slot and the
    // later ones with their old models.
    for (std::uint32_t level = 0; level < 3; ++level) {
        slots[level] = std::make_unique<SceneModel>(
            textures, meshes, make_car_model_source(set.models[level], set.car_id, detail, level),
            std::span<std::uint8_t const>{}, set.car_id, true, false, true);
    }
}

void draw_detached_component(gpu::Frame& frame, DetachedSource const& source, DetachedComponent const& part,
                             CameraView const& view, gpu::ModelInstance const& lit)
{
    if (!part.live) {
        return;
    }
    if (part.pose.slot > 4) {
        throw std::runtime_error(
            "Detached car component requires its original high-detail car family and slot0..4");
    }
    SceneModel const& model = *source.model;
    for (bool mirrored : {false, true}) {
        unsigned slot = part.pose.slot;
        // Slots 0 and 1 trade places when mirrored, so the mirror image of part 0 is made from the
        // mesh of part 1. Slots 2 to 4 use the same node in both passes.
        if (mirrored && slot <= 1) {
            slot = 1 - slot;
        }
        auto const kind = static_cast<std::uint32_t>(car_part_mesh_id(slot));
        ModelContainer::Node const* node = nullptr;
        for (ModelContainer::Node const& candidate : model.model.nodes) {
            if (node_kind(candidate) == kind) {
                node = &candidate;
                break;
            }
        }
        // On the second pass this can throw when the first pass's draws are already in the frame.
        if (node == nullptr) {
            throw std::runtime_error("Detached component is absent from its original high-detail model");
        }
        std::uint16_t const reference = node->variants.at(2);
        // 0xFFFF stands for no mesh, and only this pass is skipped.
        if (reference == 0xFFFF) {
            continue;
        }
        std::array<float, 16> const transform = detached_component_offset(part.pose, mirrored);
        ResidentMesh const& mesh = model.meshes.at(reference);
        std::uint32_t const projection = frame.add_world_projection(view.world_projection());
        for (ResidentRange const& range : mesh.ranges) {
            std::int16_t const texture = model.texture_variants.select(
                node->id_flags, static_cast<std::int16_t>(range.texture), source.variant_state != 0, true);
            gpu::TextureBinding binding;
            binding.depth_test = 1;
            binding.depth_write = 1;
            if (texture >= 0) {
                auto const t = static_cast<std::size_t>(texture);
                // The checked access throws for an index past the list before the two unchecked
                // lookups below, which rely on textures, model.textures and indexed running
                // parallel.
                binding.texture = model.textures.at(t).get();
                if (binding.texture != nullptr) {
                    binding.alpha_test = 1;
                    bool const webp = model.model.textures[t].webp;
                    binding.clamp = webp ? 0 : 1; // the colour-key flag
                    binding.fragment_value = webp ? 0.5f : 0.0f;
                    binding.indexed_point = model.indexed[t] ? 1 : 0;
                }
            }
            gpu::ModelInstance instance;
            // The part stands at its own pose, so nothing but the lighting words is taken from
            // lit.
            instance.transform = transform;
            instance.lighting = lit.lighting;
            instance.levels = lit.levels;
            instance.flags = 0;
            instance.extra = {0.0f, 1.0f, 0.0f, 0.0f};
            add_instance_draw(frame, instance, binding, range, mesh.mesh, projection);
        }
    }
}

} // namespace varn::scene
