#pragma once

#include "gpu/frame.hpp"
#include "gpu/model_instance.hpp"
#include "scene/draw/node_selection.hpp"
#include "scene/view/camera_view.hpp"
#include "scene/view/scene_vertex.hpp"
#include "scene/view/world_line.hpp"
#include "track/lighting.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace varn::scene {

// The corner moved by a row-vector matrix; colour and texture coordinates kept. Throws
// std::runtime_error "Scene transformed position is not finite", then "Scene texture coordinates are
// not finite".
SceneVertex transform_scene_vertex(SceneVertex const& vertex, std::array<float, 16> const& matrix);

// The view's projection record after CameraView::validate, which throws.
gpu::WorldProjection checked_world_projection(CameraView const& view);

// One prelit world triangle of scene corners (gpu::Frame::add_world_triangle, which throws).
void add_scene_triangle(gpu::Frame& frame, SceneVertex const& a, SceneVertex const& b, SceneVertex const& c,
                        gpu::WorldProjection const& projection, gpu::TextureBinding const& binding);

// The triangle of corners[i0], corners[i1], corners[i2] with `texture`, blended and depth-writing.
// Throws std::out_of_range for a corner outside the list and what add_scene_triangle throws.
void add_blended_world_triangle(gpu::Frame& frame, SDL_GPUTexture* texture,
                                std::span<SceneVertex const> corners, gpu::WorldProjection const& projection,
                                std::size_t i0, std::size_t i1, std::size_t i2);

// Each line from its second end, opaque, to its first end, transparent; depth-tested, blended,
// depth-writing line draws. Throws what checked_world_projection and Frame::add_dynamic_world_line
// throw ("Dynamic world line requires finite endpoints, line state and GPU byte capacity").
void add_world_lines(gpu::Frame& frame, std::span<WorldLine const> lines, CameraView const& view);

// A model instance carrying the lighting's words, identity transform, no flags.
gpu::ModelInstance lit_instance(Lighting const& lighting);

// Appends `instance` and one draw of `range` of `mesh` through that instance alone.
void add_instance_draw(gpu::Frame& frame, gpu::ModelInstance const& instance,
                       gpu::TextureBinding const& binding, ResidentRange const& range,
                       std::shared_ptr<gpu::WorldMesh> const& mesh, std::uint32_t projection);

struct ModelFrameOptions {
    bool background = false;         // unbounded far plane, no depth test (the horizon)
    bool skip_flagged_roots = false; // roots with id-flag bit 29 are not drawn
    CarPresentation const* car = nullptr;
    std::uint32_t detail_family = 0;
    std::span<std::uint8_t const> mesh_selection; // one mesh index per node (the flags), or empty
    PoseList const* poses = nullptr;
    bool ghost = false;
    std::optional<std::uint32_t> subtree; // draw only this root node's tree
    bool view4 = false;
    std::uint8_t variant_state = 0;
    std::optional<std::uint32_t> single_node;
    SDL_GPUTexture* name_texture = nullptr;
    bool detail4 = false;
};

// Appends one model instance and one world draw per texture range of every drawn node's mesh.
// Throws std::runtime_error "Scene mesh selection must match its model nodes", "Model frame exceeds
// GPU instance capacity", std::out_of_range for a mesh slot outside a node, and what the node
// selection and the projection list throw; what was appended before stays.
void add_model_frame(gpu::Frame& frame, NodeSelectionCache& selections, SceneModel const& model,
                     std::array<float, 16> const& transform, CameraView const& view, Lighting const& lighting,
                     ModelFrameOptions const& options);

} // namespace varn::scene
