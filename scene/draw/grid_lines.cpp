/*
 * Builds the white start grid lines in world coordinates: sixteen from the slot records, with
 * heights sampled from the surface, and one more whose two ends are read whole from the points
 * data.
 */
#include "scene/draw/grid_lines.hpp"

#include "data/hpc_surface.hpp"

#include <stdexcept>

namespace varn::scene {
namespace {

// A spot without a sample gets height 0 rather than dropping the line.
std::int32_t height_at(HpcSurface const& surface, std::int32_t x, std::int32_t z)
{
    std::optional<HpcSample> const sample = surface.query_prop_height_or_cached(x, z, std::nullopt);
    return sample ? sample->height : 0;
}

// Little-endian, with no bounds check: the caller must ensure that four bytes exist from the
// offset.
std::int32_t read_i32(std::vector<std::uint8_t> const& bytes, std::size_t at)
{
    std::uint32_t const value =
        static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
        static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    return static_cast<std::int32_t>(value);
}

} // namespace

std::vector<WorldLine> build_start_grid_lines(TrackSceneContent const& content)
{
    std::vector<WorldLine> lines;
    if (content.selection.track == 9 || content.hpc_bytes.empty() || content.points_bytes.empty()) {
        return lines;
    }
    HpcSurface const surface(content.hpc_bytes);
    std::vector<std::uint8_t> const& points = content.points_bytes;
    for (std::size_t i = 0; i < 16; ++i) {
        SgridRecord const& slot = content.sgrid[i];
        lines.push_back({{slot.x1, height_at(surface, slot.x1, slot.z1), slot.z1},
                         {slot.x2, height_at(surface, slot.x2, slot.z2), slot.z2},
                         0xFFFFFFFFu});
    }
    // The last read below ends at byte 52 (4 + 44 + 4), well inside the 68 required here.
    if (points.size() < 68 || read_i32(points, 0) == 0) {
        throw std::runtime_error("Grid lines require complete POINTS[0]");
    }
    std::size_t const record = 4;
    lines.push_back(
        {{read_i32(points, record), read_i32(points, record + 4), read_i32(points, record + 8)},
         {read_i32(points, record + 36), read_i32(points, record + 40), read_i32(points, record + 44)},
         0xFFFFFFFFu});
    return lines;
}

} // namespace varn::scene
