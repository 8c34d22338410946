#pragma once

#include "gpu/draw_batch.hpp"
#include "gpu/vertex.hpp"

#include <array>
#include <vector>

namespace varn::scene {

// Prelit triangles gathered for one resident mesh, with a world-draw record per run of triangles
// of one binding. The records get their mesh once the vertices are uploaded.
struct ResidentGeometry {
    std::vector<gpu::DynamicVertex> vertices;
    std::vector<gpu::DrawBatch> draws;
};

// Appends one triangle, extending the last record when its binding is the same. Throws
// std::runtime_error "Resident geometry requires finite source corners" for a non-finite position or
// texture coordinate and "Resident geometry exceeds GPU triangle capacity" when the builder already
// holds more than 2,147,483,644 vertices; the builder is then unchanged.
void append_resident_geometry(ResidentGeometry& geometry, std::array<gpu::DynamicVertex, 3> const& corners,
                              gpu::TextureBinding const& binding);

} // namespace varn::scene
