/*
 * Packs triangles into one vertex list and merges neighbours of equal binding into one draw
 * record, so the records keep the order of the calls.
 */
#include "scene/terrain/resident_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace varn::scene {

void append_resident_geometry(ResidentGeometry& geometry, std::array<gpu::DynamicVertex, 3> const& corners,
                              gpu::TextureBinding const& binding)
{
    for (gpu::DynamicVertex const& c : corners) {
        if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z) || !std::isfinite(c.u) ||
            !std::isfinite(c.v)) {
            throw std::runtime_error("Resident geometry requires finite source corners");
        }
    }
    // Three more vertices on top of this limit make 2,147,483,647, the largest signed 32-bit
    // value, and twice the old count still fits the unsigned draw.first.
    if (geometry.vertices.size() > 2'147'483'644u) {
        throw std::runtime_error("Resident geometry exceeds GPU triangle capacity");
    }
    auto const before = static_cast<std::uint32_t>(geometry.vertices.size());
    for (gpu::DynamicVertex c : corners) {
        std::fill(std::begin(c.extra), std::end(c.extra), std::uint8_t{0});
        geometry.vertices.push_back(c);
    }
    if (!geometry.draws.empty() && geometry.draws.back().binding == binding) {
        geometry.draws.back().count += 6;
        return;
    }
    gpu::DrawBatch draw;
    draw.binding = binding;
    // Records count two per stored vertex: a third triangle with a new binding has before = 6 and
    // starts at 12.
    draw.first = 2 * before;
    draw.count = 6;
    draw.first_instance = -1;
    try {
        geometry.draws.push_back(std::move(draw));
    } catch (...) {
        // Drops the new vertices again, since no record would cover them.
        geometry.vertices.resize(before);
        throw;
    }
}

} // namespace varn::scene
