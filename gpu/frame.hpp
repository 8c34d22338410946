#pragma once

#include "gpu/draw_batch.hpp"
#include "gpu/model_instance.hpp"
#include "gpu/vertex.hpp"
#include "gpu/world_projection.hpp"

#include <SDL3/SDL_gpu.h>
#include <array>
#include <cstdint>
#include <vector>

namespace varn::gpu {

// A full-window image slot of a frame. A present image needs a texture and positive dimensions.
struct UiImage {
    SDL_GPUTexture* texture = nullptr; // borrowed
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool present = false;
    // The texture is in the window's colour format (upload_window_picture): at the window's own
    // size it is copied into the frame, not drawn.
    bool window_format = false;
};

// How a frame is drawn: afresh, or as a scene frame over the colour history (multisampled where
// the device allows).
enum class FrameKind : std::uint8_t {
    plain = 0,
    scene = 1,
};

// The complete description of one presented frame; drawn by Renderer::draw in batch order.
// Textures are borrowed and must outlive the draw; meshes are held by the batches.
struct Frame {
    std::array<float, 4> clear_colour{16.0f / 255.0f, 24.0f / 255.0f, 32.0f / 255.0f, 1.0f};
    FrameKind kind = FrameKind::plain;
    std::vector<Vertex> vertices;
    std::vector<std::uint16_t> indices;
    std::vector<DrawBatch> draws;
    std::vector<WorldProjection> projections;
    std::vector<ModelInstance> instances;
    std::vector<DynamicVertex> triangle_corners;
    std::vector<DynamicVertex> line_ends;
    SDL_GPUTexture* backdrop = nullptr; // borrowed; mirrored into the side bars of a UI frame
    UiImage alternative_ui_image;       // replaces a UI frame on a window that is not 4:3
    UiImage ui_background_image;        // fills the window behind a UI frame
    std::uint8_t allow_multisample = 0;

    // Appends one axis-aligned textured rectangle (four vertices shifted by -0.5, six indices, one
    // batch); opens a new 16-bit span when the current one would pass 65,536 vertices. Throws
    // "Frame batch exceeds GPU address capacity" or "Frame batch has an invalid vertex offset",
    // leaving the frame unchanged.
    void add_quad(std::uint32_t colour, std::uint32_t secondary_colour, float x, float y, float width,
                  float height, float z, TextureBinding binding);

    // The index of `projection` in `projections`: the last one's when it is equal float by float
    // (-0 equals +0, NaN equals nothing), else a new entry's. Throws std::runtime_error "Too many
    // world projections" when the list is full.
    std::uint32_t add_world_projection(WorldProjection const& projection);

    // Appends one dynamic world line of two ends seen through `projection`, merged into the last
    // draw when that is a plain line draw of the same binding and projection ending where this
    // line starts. Throws std::runtime_error "Dynamic world line requires finite endpoints, line
    // state and GPU byte capacity" for a binding without the line flag, an odd or full end list or
    // a non-finite end, leaving the frame unchanged.
    void add_dynamic_world_line(DynamicVertex const (&ends)[2], WorldProjection const& projection,
                                TextureBinding binding);

    // Appends one prelit dynamic world triangle seen through `projection` (add_world_projection),
    // merged into the last draw when that is a triangle draw of the same binding and projection
    // ending where this one starts. Throws std::runtime_error "Dynamic world triangle requires finite
    // corners, triangle state and GPU byte capacity" for a binding with the line flag, a list not of
    // whole triangles or full, or a corner that is not finite, leaving the frame unchanged.
    void add_world_triangle(DynamicVertex const (&corners)[3], WorldProjection const& projection,
                            TextureBinding binding);

  private:
    void append_quad(std::uint32_t colour, std::uint32_t secondary_colour, float x, float y, float width,
                     float height, float z, TextureBinding const& binding, std::size_t index_count,
                     std::int64_t base, std::uint32_t local);
};

// Empties every list of `frame`, keeping their storage (the draws release what they held), and
// puts the clear colour, kind, backdrop, both images and the multisample permission back to a
// new frame's.
void reset_frame(Frame& frame);

// The check Frame::add_world_projection makes before it appends: throws std::runtime_error "Too
// many world projections" when `held`, the number a list already holds, is 4,294,967,295 or more, so that
// every index still fits 32 bits.
void check_world_projection_room(std::size_t held);

} // namespace varn::gpu
