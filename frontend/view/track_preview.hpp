#pragma once

// The turning 3D model of the selected track on the track selection screen. Main thread only.

#include "data/asset_store.hpp"
#include "data/model_container.hpp"
#include "gpu/frame.hpp"
#include "gpu/release.hpp"

#include <array>
#include <vector>

namespace varn::gpu {
class Renderer;
}

namespace varn::frontend {

// Four rows of four; a point is the row vector (x, y, z, 1) times the matrix.
using Matrix4 = std::array<std::array<float, 4>, 4>;

struct TrackPreview {
    ModelContainer model;
    std::vector<Matrix4> world;            // per node: own matrix, then the parent's world
    std::vector<gpu::TexturePtr> textures; // per model texture, index 0 transparent
    std::vector<bool> texture_indexed;     // per model texture: a palette-indexed picture
};

// The preview model of track `id` (0..9): member id of "data/liltrax.bfp". Throws
// std::runtime_error "Original track preview ID must be within 0..9", "Track archive ended before
// the selected preview", "Track archive does not contain the selected preview", and the archive's
// and the model reader's errors.
ModelContainer load_track_preview_model(AssetStore const& store, unsigned id);

// The preview of track `id` with its uploaded textures and world matrices. Throws what the loader,
// the decoder, the upload and track_preview_world throw.
TrackPreview make_track_preview(AssetStore const& store, gpu::Renderer& renderer, unsigned id);

// Each node's world matrix: its own, times its parent's world matrix when it has a parent. Throws
// std::out_of_range for a parent that does not come before the node.
std::vector<Matrix4> track_preview_world(std::vector<ModelContainer::Node> const& nodes);

// R * m, R the rotation by `angle` radians about `axis` (right-handed; the axis need not be unit).
Matrix4 rotate_matrix(Matrix4 const& m, float angle, std::array<float, 3> const& axis);
// inner * outer: the inner transform applied first.
Matrix4 multiply_matrices(Matrix4 const& outer, Matrix4 const& inner);
Matrix4 identity_matrix();

// The view of the preview at `angle` (4096ths of a turn).
Matrix4 track_preview_view(float angle);

// How a face of the preview is drawn: depth-tested; a textured face alpha tested, `indexed` for a
// palette texture sampled by point.
gpu::TextureBinding track_face_binding(bool textured, SDL_GPUTexture* texture, bool indexed) noexcept;

// Appends the preview's faces to `frame`, one draw batch of three indices per face, lit by the two
// fixed lights (a locked track at a tenth of the brightness). Throws std::runtime_error "Track
// preview exceeds the original 16-bit frame index range", "Original track preview crosses its
// recovered near plane", and std::out_of_range for a mesh, texture or vertex index outside its
// table; faces appended before stay.
void draw_track_preview(TrackPreview const& preview, gpu::Frame& frame, bool available, float angle);

} // namespace varn::frontend
