#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace varn {

// The answer of a height query.
struct HpcSample {
    std::int32_t height = 0; // ground height y at the point, 16.16
    std::array<std::int32_t, 3>
        plane{};           // height plane a, b, c, or the unit normal nx, ny, nz for prop queries
    std::uint32_t key = 0; // face attribute << 16 | face number

    std::uint16_t face() const noexcept { return static_cast<std::uint16_t>(key); }
    std::uint16_t attribute() const noexcept { return static_cast<std::uint16_t>(key >> 16); }
};

// A track's height and collision surface: a grid of 256-unit root cells, each a leaf list of
// triangles or a branch of 4x4 finer cells, down to five levels. Integer 16.16 throughout and
// bit-exact; immutable, so any number of threads may query it. Queries never allocate.
class HpcSurface {
  public:
    struct Cell {
        std::int16_t first = 0;   // -1: branch; else the leaf's triangle count
        std::uint16_t second = 0; // first child in the next level, or first entry of the index list
    };
    struct Vertex {
        std::int32_t x = 0, y = 0, z = 0;
    };
    struct Face {
        std::array<std::uint16_t, 3> vertex{};
        std::uint16_t attribute = 0;
        std::int32_t a = 0, b = 0, c = 0, d = 0;    // height plane; b is 0 when there is none
        std::int32_t nx = 0, ny = 0, nz = 0, w = 0; // unit-normal plane; ny is 0 when there is none
    };

    static constexpr std::size_t levels = 5;
    static constexpr std::size_t max_faces = 0x8000;

    // Parses and validates an HPC resource; throws std::runtime_error "HPC: ..." for malformed bytes.
    explicit HpcSurface(std::span<std::uint8_t const> bytes);

    // Whether the x/z projection of `face` contains the point (edges included); face must be valid.
    bool face_contains(std::uint16_t face, std::int32_t x, std::int32_t z) const noexcept;
    // Whether the point lies inside the root grid.
    bool covers(std::int32_t x, std::int32_t z) const noexcept;
    // The first face of the leaf under the point that contains it.
    std::optional<std::uint16_t> find_face(std::int32_t x, std::int32_t z) const noexcept;
    // The height plane of `face` at the point, also outside the face; face must be valid.
    // Throws std::runtime_error when the face has no height plane.
    HpcSample height_on_face(std::int32_t x, std::int32_t z, std::uint16_t face) const;
    // The height, at the point, of the face under it whose height plane lies nearest to `y` (faces
    // may lie above one another); nothing when no face with a height plane contains the point.
    std::optional<std::int32_t> height_nearest(std::int32_t x, std::int32_t z, std::int32_t y) const noexcept;
    // The unit-normal plane of `face` at the point; throws std::runtime_error when it has none.
    HpcSample prop_height_on_face(std::int32_t x, std::int32_t z, std::uint16_t face) const;

    // The sample of the face under the point, trying the cached face first; nothing without ground.
    // Throws std::runtime_error for a cached face outside the face table or a face without a plane.
    std::optional<HpcSample> query_height(std::int32_t x, std::int32_t z,
                                          std::optional<std::uint16_t> cached) const;
    std::optional<HpcSample> query_prop_height(std::int32_t x, std::int32_t z,
                                               std::optional<std::uint16_t> cached) const;
    // As query_height, but a point inside the grid on no face is answered from the cached face's plane.
    std::optional<HpcSample> query_height_or_cached(std::int32_t x, std::int32_t z,
                                                    std::optional<std::uint16_t> cached) const;
    std::optional<HpcSample> query_prop_height_or_cached(std::int32_t x, std::int32_t z,
                                                         std::optional<std::uint16_t> cached) const;

    std::size_t face_count() const noexcept { return faces_.size(); }

    std::int32_t origin_x() const noexcept { return origin_x_; }
    std::int32_t origin_z() const noexcept { return origin_z_; }
    std::uint16_t root_width() const noexcept { return root_width_; }
    std::uint16_t root_height() const noexcept { return root_height_; }
    std::span<Cell const> cells(std::size_t level) const { return cells_.at(level); }
    std::span<Vertex const> vertices() const noexcept { return vertices_; }
    std::span<Face const> faces() const noexcept { return faces_; }
    std::span<std::uint16_t const> triangle_indices() const noexcept { return indices_; }

  private:
    // The faces listed in the leaf cell under the point; empty outside the grid.
    std::span<std::uint16_t const> leaf_faces(std::int32_t x, std::int32_t z) const noexcept;

    using OnFace = HpcSample (HpcSurface::*)(std::int32_t, std::int32_t, std::uint16_t) const;
    // The four queries: `OnFace` of the cached face, else of the face found, else (with
    // `fall_back`, inside the grid) of the cached face; `outside_table` for a bad cached face.
    template <OnFace on_face, bool fall_back>
    std::optional<HpcSample> query(std::int32_t x, std::int32_t z, std::optional<std::uint16_t> cached,
                                   char const* outside_table) const;

    std::int32_t origin_x_ = 0;
    std::int32_t origin_z_ = 0;
    std::array<std::vector<Cell>, levels> cells_;
    std::vector<Vertex> vertices_;
    std::vector<Face> faces_;
    std::vector<std::uint16_t> indices_;
    std::uint16_t root_width_ = 0;
    std::uint16_t root_height_ = 0;
};

} // namespace varn
