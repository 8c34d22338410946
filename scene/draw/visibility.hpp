#pragma once

#include "data/terrain.hpp"
#include "scene/view/camera_view.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace varn::scene {

// Which parts of a track are worth drawing from one camera: the ground is cut into 64-unit sectors;
// scenery is attached to sectors once, placed roots (cars, props, movable models) move between
// sectors every frame. A query walks a square spiral out from the camera's sector and lists what is
// visible. Copies share the sector grid until one of them registers something. Main thread only.
class Visibility {
  public:
    static constexpr std::uint16_t none = 0xFFFF;
    static constexpr std::int32_t sector_size = 0x400000; // 64 units in 16.16
    static constexpr std::int32_t half_size = 0x200000;

    // The main sector and up to three neighbours; `none` for an empty slot and for a neighbour that
    // would lie outside the grid.
    struct SectorSet {
        std::array<std::uint16_t, 4> sectors{none, none, none, none};
        std::uint16_t main() const noexcept { return sectors[0]; }
        friend bool operator==(SectorSet const&, SectorSet const&) = default;
    };

    struct Cell {
        std::int32_t centre_x = 0; // 16.16
        std::int32_t centre_z = 0;
        std::array<float, 4> bounds{};      // units: minimum x, minimum z, maximum x, maximum z
        std::int32_t chunk = -1;            // the sector's terrain chunk, -1 for none
        std::vector<std::uint32_t> scenery; // scenery root ids, newest first
    };

    // The sector grid.
    struct Source {
        std::vector<Cell> cells; // row by row from the greatest z, columns towards greater x
        std::int32_t min_x = 0;
        std::int32_t max_z = 0;
        std::int32_t half = half_size;
        std::uint32_t sectors_per_row = 0;
        std::uint32_t rows = 0;
        std::vector<std::uint8_t> band_limits; // one per placed root
        std::uint32_t scenery_count = 0;

        // The sector of a 16.16 position, -1 outside the grid.
        std::int32_t sector_at(std::int32_t x, std::int32_t z) const noexcept;
        // The sector set of a first placement: the main sector only. Throws as visibility_fixed.
        SectorSet locate(std::array<float, 3> const& position) const;
        // Moves `sectors` to `position` with the neighbours near the cell's edges; nothing when
        // disabled or when the set has no main sector. Throws as visibility_fixed.
        void place(SectorSet& sectors, std::array<float, 3> const& position, bool enabled) const;
    };

    struct Root {
        SectorSet sectors;
        std::uint8_t mask = 0; // bit 0 is the view the track scene queries; 0 hides the root
    };

    struct Entry {
        std::uint32_t root = 0;
        std::int16_t sector = -1; // -1 without a grid
        std::uint8_t placed = 0;  // 0 a scenery root id, 1 a placed root id
        friend bool operator==(Entry const&, Entry const&) = default;
    };

    struct Result {
        std::vector<std::uint16_t> visible_sectors; // in the order found
        std::vector<std::uint16_t> near_sectors;    // visible, with terrain and band 0..2
        std::vector<std::uint8_t> bands;            // per sector, the last band given
        std::vector<std::uint8_t> visited;          // per sector
        std::vector<std::uint8_t> root_masks;       // per placed root
        std::vector<Entry> entries;

        // `none` never is; every sector is without a grid or when nothing was found.
        bool is_sector_visible(std::uint16_t sector) const noexcept;
        // Throws std::out_of_range for an index outside the roots.
        std::uint8_t root_mask(std::uint32_t root) const { return root_masks.at(root); }
    };

    // A camera as the query sees it.
    struct View {
        std::array<float, 16> matrix{};
        SceneProjection projection;
        std::array<float, 3> position{}; // the camera's world position
        std::uint8_t mask = 1;

        // Whether the ground rectangle (minimum x, minimum z, maximum x, maximum z) lies in the
        // horizontal field of view.
        bool sees(std::array<float, 4> const& bounds) const noexcept;
    };

    // Builds the grid from the terrain's sector centres and chunks; no sectors give a visibility
    // without grid. Throws std::runtime_error "Visibility requires the original2..2048 sector
    // grid", "Visibility requires complete original sector rows", "Visibility shift22 requires
    // original64-unit sectors", and std::out_of_range for a chunk of a node past the sectors.
    explicit Visibility(Terrain const& terrain);

    // Attaches every node of a scenery set to the sector of its position: one id per node, by its
    // last chunk; the others get 0xFFFFFFFF.
    std::vector<std::uint32_t> register_scenery(Terrain const& set);
    // A new placed root at `position`; its id counts from 0. Throws as visibility_fixed.
    std::uint32_t register_root(std::array<float, 3> const& position, std::uint32_t id_flags,
                                std::uint8_t mask);
    // Places every root afresh. Throws std::runtime_error "Visibility initial positions must match
    // registered root IDs" for another count, and as visibility_fixed.
    void set_initial_positions(std::span<std::array<float, 3> const> positions);
    // The per-frame move of one root. Throws std::out_of_range for a bad root and as visibility_fixed.
    void update_root(std::uint32_t root, std::array<float, 3> const& position, std::uint8_t mask);
    // The root's main sector, -1 for none; std::out_of_range for a bad root.
    std::int16_t root_sector(std::uint32_t root) const;
    // Rebuilds the result for `view` with the walk seeded at `seed`. Throws as visibility_fixed.
    Result const& query(View const& view, std::uint16_t seed);

    Result const& result() const noexcept { return result_; }
    Source const& source() const noexcept { return *source_; }
    std::shared_ptr<Source const> shared_source() const noexcept { return source_; }
    std::size_t root_count() const noexcept { return roots_.size(); }
    Root const& root(std::uint32_t id) const { return roots_.at(id); }

  private:
    void unshare_source();
    void collect_roots(std::uint8_t mask);

    std::shared_ptr<Source> source_;
    std::vector<Root> roots_;
    std::vector<std::vector<std::uint32_t>> sector_roots_;
    Result result_;
};

// The query's camera of a view: its matrix, projection and world position. Throws std::runtime_error
// "Visibility requires an invertible camera basis" for a basis whose determinant is 0 or not finite.
Visibility::View make_visibility_view(CameraView const& view);

// The bands a placed root may be listed in are those below this limit: 1, 2 or 4 by id-flag bit 26,
// 25 or 24 (checked in that order), else 3.
std::uint8_t visibility_band_limit(std::uint32_t id_flags) noexcept;

// Units to 16.16, rounded to nearest or truncated. Throws std::runtime_error "Visibility position
// exceeds original fixed coordinates" for a value that is not finite or leaves the 32-bit range.
std::array<std::int32_t, 3> visibility_fixed(std::array<float, 3> const& position, bool round);

} // namespace varn::scene
