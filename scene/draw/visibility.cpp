/*
 * Decides which terrain sectors, scenery pieces and roots a camera sees, on a flat grid that
 * ignores height. Source holds the grid and can be shared between objects, while the roots, the
 * per-sector root lists and the result belong to one Visibility. Scenery and roots are registered
 * first; set_initial_positions and update_root then keep the root lists current. query walks the
 * cells in a spiral from the camera, sorts the seen ones into distance bands and finishes in
 * collect_roots. Grid positions are 16.16 fixed point, cell bounds are floats in world units.
 */
#include "scene/draw/visibility.hpp"

#include "data/fixed_point_float.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace varn::scene {
namespace {

// Also the length of one sector in query, where distances have been divided by 64.
constexpr std::int64_t q16_scale = 65536;
constexpr std::int64_t edge_margin = 0x48000; // 4.5 units

[[noreturn]] void fail(char const* message)
{
    throw std::runtime_error(message);
}

// The extent starts inside out, so the first vertex replaces all four limits. A chunk without
// vertices keeps it that way, with its minimum above its maximum.
std::array<float, 4> empty_extent()
{
    return {32767.0f, 32767.0f, -32767.0f, -32767.0f};
}

// Bounds are ordered minimum x, minimum z, maximum x, maximum z; sees and register_scenery rely on
// that order.
void widen(std::array<float, 4>& extent, TerrainChunk const& chunk)
{
    for (ModelContainer::Vertex const& v : chunk.vertices) {
        extent[0] = std::min(extent[0], v.x);
        extent[1] = std::min(extent[1], v.z);
        extent[2] = std::max(extent[2], v.x);
        extent[3] = std::max(extent[3], v.z);
    }
}

std::array<float, 4> chunk_extent(TerrainChunk const& chunk)
{
    std::array<float, 4> extent = empty_extent();
    widen(extent, chunk);
    return extent;
}

// A float product in double, the sum rounded to float, as the view test takes it.
float ground_dot(float x, float z, float mx, float mz, float offset)
{
    // The height term is left out. The sum is rounded to float before the offset is added and
    // again after, so folding this into one expression can change the answer for a sector right on
    // the view's edge.
    auto const sum = static_cast<float>(static_cast<double>(x) * mx + static_cast<double>(z) * mz);
    return static_cast<float>(static_cast<double>(sum) + offset);
}

// Zero is opposite to nothing, so a corner exactly on a view edge does not count as a crossing.
bool opposite(float a, float b) noexcept
{
    return (a < 0.0f && b > 0.0f) || (a > 0.0f && b < 0.0f);
}

} // namespace

// Converts to 16.16, to the nearest step or towards zero. A coordinate of 0.00001 scales to about
// 0.66, which gives 1 rounded and 0 truncated, so the two modes can pick different sectors at a
// border.
std::array<std::int32_t, 3> visibility_fixed(std::array<float, 3> const& position, bool round)
{
    std::array<std::int32_t, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        double const scaled = static_cast<double>(position[i]) * 65536.0;
        double const value = round ? std::nearbyint(scaled) : std::trunc(scaled);
        // NaN and infinity are caught here as well. The test must precede the cast, which is
        // undefined for a value that does not fit.
        if (!std::isfinite(value) || value < -2147483648.0 || value > 2147483647.0) {
            fail("Visibility position exceeds original fixed coordinates");
        }
        out[i] = static_cast<std::int32_t>(value);
    }
    return out;
}

// Gives the first band in which a root is no longer listed: 1 keeps it to band 0, the default 3
// allows bands 0 to 2. The highest flag wins when several are set. No limit exceeds 4, so band 4
// lists no roots.
std::uint8_t visibility_band_limit(std::uint32_t id_flags) noexcept
{
    if ((id_flags & 0x4000000u) != 0) {
        return 1;
    }
    if ((id_flags & 0x2000000u) != 0) {
        return 2;
    }
    if ((id_flags & 0x1000000u) != 0) {
        return 4;
    }
    return 3;
}

// Columns grow with x from the smallest centre, rows grow as z falls from the largest. Dividing by
// 64 and shifting by 16 turns fixed point into whole sectors: with the smallest centre at 0 and a
// half of 32 units, x = 100 gives 132 / 64, column 2. The sums are 64-bit because they can exceed
// 32 bits. Returns -1 outside the grid.
std::int32_t Visibility::Source::sector_at(std::int32_t x, std::int32_t z) const noexcept
{
    std::int64_t const dx = static_cast<std::int64_t>(x) + half - min_x;
    std::int64_t const dz = static_cast<std::int64_t>(max_z) + half - z;
    std::int64_t const column = (dx / 64) >> 16;
    std::int64_t const row = (dz / 64) >> 16;
    if (column < 0 || row < 0 || column >= sectors_per_row || row >= rows) {
        return -1;
    }
    return static_cast<std::int32_t>(row * sectors_per_row + column);
}

// Fills in the main sector alone; neighbours are added by place.
Visibility::SectorSet Visibility::Source::locate(std::array<float, 3> const& position) const
{
    std::array<std::int32_t, 3> const at = visibility_fixed(position, false);
    SectorSet out;
    std::int32_t const sector = sector_at(at[0], at[2]);
    if (sector >= 0) {
        out.sectors[0] = static_cast<std::uint16_t>(sector);
    }
    return out;
}

// A set without a main sector is left as it is, so a root that has dropped off the grid stays off
// until set_initial_positions locates it again.
void Visibility::Source::place(SectorSet& sectors, std::array<float, 3> const& position, bool enabled) const
{
    if (!enabled || sectors.main() == none) {
        return;
    }
    // The main sector comes from the rounded position, the edge tests below from the truncated
    // one.
    std::array<std::int32_t, 3> const rounded = visibility_fixed(position, true);
    std::int32_t const main = sector_at(rounded[0], rounded[2]);
    sectors = SectorSet{};
    if (main < 0) {
        return;
    }
    sectors.sectors[0] = static_cast<std::uint16_t>(main);
    std::array<std::int32_t, 3> const at = visibility_fixed(position, false);
    Cell const& cell = cells[static_cast<std::size_t>(main)];
    std::int64_t const x = at[0];
    std::int64_t const z = at[2];
    int dcolumn = 0;
    int drow = 0;
    // Within 4.5 units of a side, the sector across it is added. With the centre at 0 and a half
    // of 32 units, an x of -28 lies below -27.5 and selects the column before.
    if (x < static_cast<std::int64_t>(cell.centre_x) - half + edge_margin) {
        dcolumn = -1;
    } else if (x + edge_margin > static_cast<std::int64_t>(cell.centre_x) + half) {
        dcolumn = 1;
    }
    // Rows run against z, so nearness to the high z side selects the row before, not the one
    // after.
    if (z + edge_margin > static_cast<std::int64_t>(cell.centre_z) + half) {
        drow = -1;
    } else if (z - edge_margin < static_cast<std::int64_t>(cell.centre_z) - half) {
        drow = 1;
    }
    std::int64_t const column = main % static_cast<std::int64_t>(sectors_per_row);
    std::int64_t const row = main / static_cast<std::int64_t>(sectors_per_row);
    // A neighbour beyond the grid's edge is none rather than a sector of another row.
    auto const neighbour = [&](int dc, int dr) -> std::uint16_t {
        std::int64_t const c = column + dc;
        std::int64_t const r = row + dr;
        if (c < 0 || r < 0 || c >= sectors_per_row || r >= rows) {
            return none;
        }
        return static_cast<std::uint16_t>(r * sectors_per_row + c);
    };
    // Near a corner three neighbours are kept: beside, above or below, and diagonal. Near one side
    // there is a single neighbour, in slot 1.
    if (dcolumn != 0 && drow != 0) {
        sectors.sectors[1] = neighbour(dcolumn, 0);
        sectors.sectors[2] = neighbour(0, drow);
        sectors.sectors[3] = neighbour(dcolumn, drow);
    } else if (dcolumn != 0) {
        sectors.sectors[1] = neighbour(dcolumn, 0);
    } else if (drow != 0) {
        sectors.sectors[1] = neighbour(0, drow);
    }
}

// The order of the tests matters. Without a grid every real sector counts as visible, and so does
// each sector within the grid when the last query saw none. Otherwise the visited flags decide.
bool Visibility::Result::is_sector_visible(std::uint16_t sector) const noexcept
{
    if (sector == none) {
        return false;
    }
    if (visited.empty()) {
        return true;
    }
    if (sector >= visited.size()) {
        return false;
    }
    if (visible_sectors.empty()) {
        return true;
    }
    return visited[sector] != 0;
}

// Tests a ground rectangle against the left and right view edges, which are the lines where
// horizontal equals minus depth and plus depth. Near and far distances play no part.
bool Visibility::View::sees(std::array<float, 4> const& bounds) const noexcept
{
    std::array<std::array<float, 2>, 4> const corners{
        {{bounds[0], bounds[1]}, {bounds[2], bounds[1]}, {bounds[2], bounds[3]}, {bounds[0], bounds[3]}}};
    std::array<float, 4> depth{};
    std::array<float, 4> horizontal{};
    for (std::size_t i = 0; i < 4; ++i) {
        float const x = corners[i][0];
        float const z = corners[i][1];
        depth[i] = ground_dot(x, z, matrix[2], matrix[10], matrix[14]);
        horizontal[i] = static_cast<float>(static_cast<double>(projection.x_scale) *
                                           ground_dot(x, z, matrix[0], matrix[8], matrix[12]));
        // One corner strictly between the two edges and ahead of the eye is enough.
        if (depth[i] > 0.0f && -depth[i] < horizontal[i] && horizontal[i] < depth[i]) {
            return true;
        }
    }
    // A rectangle wider than the view can have all its corners outside. It is accepted if one of
    // its sides crosses both edges: from horizontal -10 to 10 at depth 5, the sums go from -5 to
    // 15 and the differences from -15 to 5.
    for (std::size_t i = 0; i < 4; ++i) {
        std::size_t const j = (i + 1) % 4;
        bool const crosses_left = opposite(horizontal[i] + depth[i], horizontal[j] + depth[j]);
        bool const crosses_right = opposite(horizontal[i] - depth[i], horizontal[j] - depth[j]);
        if (crosses_left && crosses_right) {
            return true;
        }
    }
    return false;
}

// Builds the grid from sector centres that must be stored row by row. A terrain without sectors
// leaves the grid empty, and query then lists everything its masks allow.
Visibility::Visibility(Terrain const& terrain) : source_(std::make_shared<Source>())
{
    std::vector<Terrain::Sector> const& centres = terrain.sectors;
    if (centres.empty()) {
        return;
    }
    // The upper limit keeps sector numbers within the signed 16 bits used by root_sector and the
    // result entries.
    if (centres.size() < 2 || centres.size() > 2048) {
        fail("Visibility requires the original2..2048 sector grid");
    }
    Source& grid = *source_;
    std::uint32_t per_row = 0;
    // The first row's length is the number of leading centres with the same z. It is at least 1,
    // so the division below is valid.
    while (per_row < centres.size() && centres[per_row].z == centres[0].z) {
        ++per_row;
    }
    if (centres.size() % per_row != 0) {
        fail("Visibility requires complete original sector rows");
    }
    grid.sectors_per_row = per_row;
    grid.rows = static_cast<std::uint32_t>(centres.size() / per_row);
    grid.min_x = centres[0].x;
    grid.max_z = centres[0].z;
    // If no row holds two centres, this value stays at its maximum and the size check fails, so a
    // grid of a single column is refused.
    std::int64_t smallest = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 0; i < centres.size(); ++i) {
        grid.min_x = std::min(grid.min_x, centres[i].x);
        grid.max_z = std::max(grid.max_z, centres[i].z);
        if (i > 0 && centres[i].z == centres[i - 1].z) {
            std::int64_t const gap = static_cast<std::int64_t>(centres[i].x) - centres[i - 1].x;
            smallest = std::min(smallest, gap < 0 ? -gap : gap);
        }
    }
    // sector_at and query have the division by 64 units built in, so a different spacing would
    // give wrong columns and rows.
    if (smallest != sector_size) {
        fail("Visibility shift22 requires original64-unit sectors");
    }
    grid.cells.resize(centres.size());
    for (std::size_t i = 0; i < centres.size(); ++i) {
        Cell& cell = grid.cells[i];
        cell.centre_x = centres[i].x;
        cell.centre_z = centres[i].z;
        float const x = q16_to_float(centres[i].x);
        float const z = q16_to_float(centres[i].z);
        // A square around the centre stands in until a terrain chunk supplies its real extent.
        cell.bounds = {x - 32.0f, z - 32.0f, x + 32.0f, z + 32.0f};
    }
    for (std::size_t c = 0; c < terrain.chunks.size(); ++c) {
        TerrainChunk const& chunk = terrain.chunks[c];
        // Node numbers start at 1 for the first sector, and chunks of node 0 belong to none. A
        // number past the grid throws from at.
        if (chunk.node == 0) {
            continue;
        }
        Cell& cell = grid.cells.at(chunk.node - 1);
        cell.chunk = static_cast<std::int32_t>(c);
        cell.bounds = chunk_extent(chunk);
    }
    result_.bands.assign(centres.size(), 0);
    result_.visited.assign(centres.size(), 0);
    sector_roots_.resize(centres.size());
}

// Copies the grid before a change if another object holds it too, so registering here does not
// alter the other's grid. References into the source must be taken after this call, as it may
// replace the object.
void Visibility::unshare_source()
{
    if (source_.use_count() > 1) {
        source_ = std::make_shared<Source>(*source_);
    }
}

// Returns one id per chunk, numbered on from the sets registered before.
std::vector<std::uint32_t> Visibility::register_scenery(Terrain const& set)
{
    unshare_source();
    Source& grid = *source_;
    std::vector<std::uint32_t> ids(set.chunks.size(), 0xFFFFFFFFu);
    for (std::size_t c = 0; c < set.chunks.size(); ++c) {
        TerrainChunk const& chunk = set.chunks[c];
        // In a run of chunks with the same node, the last one gets the id and the others keep
        // 0xFFFFFFFF. Nodes 3, 3, 5 in a first set give no id, 0, 1.
        if (c + 1 < set.chunks.size() && set.chunks[c + 1].node == chunk.node) {
            continue;
        }
        std::uint32_t const id = grid.scenery_count++;
        ids[c] = id;
        std::int32_t const sector = grid.sector_at(chunk.x, chunk.z);
        // A piece outside the grid keeps its id but joins no cell, so a query on a grid does not
        // list it.
        if (sector < 0) {
            continue;
        }
        Cell& cell = grid.cells[static_cast<std::size_t>(sector)];
        // Inserting at the front makes later pieces come out before earlier ones in the query's
        // entries.
        cell.scenery.insert(cell.scenery.begin(), id);
        // Scenery that reaches past the terrain must widen the bounds, or the cell would be
        // rejected while the piece is in view. A cell without a chunk keeps its square.
        if (cell.chunk >= 0) {
            std::array<float, 4> const extent = chunk_extent(chunk);
            cell.bounds[0] = std::min(cell.bounds[0], extent[0]);
            cell.bounds[1] = std::min(cell.bounds[1], extent[1]);
            cell.bounds[2] = std::max(cell.bounds[2], extent[2]);
            cell.bounds[3] = std::max(cell.bounds[3], extent[3]);
        }
    }
    return ids;
}

// Ids count up from 0 and index the roots and band limits alike, so both lists must grow together.
// A root outside the grid gets an id but stands in no sector list.
std::uint32_t Visibility::register_root(std::array<float, 3> const& position, std::uint32_t id_flags,
                                        std::uint8_t mask)
{
    SectorSet const sectors = source_->locate(position);
    unshare_source();
    auto const id = static_cast<std::uint32_t>(roots_.size());
    source_->band_limits.push_back(visibility_band_limit(id_flags));
    roots_.push_back({sectors, mask});
    if (sectors.main() != none) {
        sector_roots_[sectors.main()].push_back(id);
    }
    return id;
}

void Visibility::set_initial_positions(std::span<std::array<float, 3> const> positions)
{
    if (positions.size() != roots_.size()) {
        fail("Visibility initial positions must match registered root IDs");
    }
    // Every position is located before anything changes, since locate can throw and would
    // otherwise leave the lists half rebuilt.
    std::vector<SectorSet> located(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
        located[i] = source_->locate(positions[i]);
    }
    for (std::vector<std::uint32_t>& list : sector_roots_) {
        list.clear();
    }
    for (std::size_t i = 0; i < positions.size(); ++i) {
        roots_[i].sectors = located[i];
        if (located[i].main() != none) {
            sector_roots_[located[i].main()].push_back(static_cast<std::uint32_t>(i));
        }
    }
}

// Moves a root to its new sectors and keeps the sector lists in step with its main one.
void Visibility::update_root(std::uint32_t id, std::array<float, 3> const& position, std::uint8_t mask)
{
    Root& root = roots_.at(id);
    root.mask = mask;
    std::uint16_t const before = root.sectors.main();
    // The mask is stored even when the root stays put. A hidden root keeps its old sector; once
    // shown again it goes straight to the new one, as place works from the absolute position.
    if (mask == 0 || before == none) {
        return;
    }
    SectorSet moved = root.sectors;
    source_->place(moved, position, true);
    root.sectors = moved;
    std::uint16_t const after = moved.main();
    if (after == before) {
        return;
    }
    // The lists hold main sectors only, so a change of neighbours alone has returned above. Moving
    // puts the id at the end of the new list, and erase keeps the order of the old one.
    std::vector<std::uint32_t>& old_list = sector_roots_[before];
    auto const found = std::find(old_list.begin(), old_list.end(), id);
    if (found != old_list.end()) {
        old_list.erase(found);
    }
    if (after != none) {
        sector_roots_[after].push_back(id);
    }
}

std::int16_t Visibility::root_sector(std::uint32_t id) const
{
    std::uint16_t const main = roots_.at(id).sectors.main();
    return main == none ? std::int16_t{-1} : static_cast<std::int16_t>(main);
}

// The result is reused, so the returned reference changes with the next query. The seed is a
// sector to list even if it fails the view test; a number past the grid is ignored.
Visibility::Result const& Visibility::query(View const& view, std::uint16_t seed)
{
    Source const& grid = *source_;
    result_.visible_sectors.clear();
    result_.near_sectors.clear();
    result_.entries.clear();
    std::fill(result_.visited.begin(), result_.visited.end(), std::uint8_t{0});
    // Without a grid there are no sectors or bands to test, so scenery is listed whole and roots
    // by mask alone. The sector of such entries is -1; the last field is 0 for scenery and 1 for a
    // root.
    if (grid.cells.empty()) {
        for (std::uint32_t id = 0; id < grid.scenery_count; ++id) {
            result_.entries.push_back({id, -1, 0});
        }
        result_.root_masks.resize(roots_.size());
        for (std::uint32_t id = 0; id < roots_.size(); ++id) {
            result_.root_masks[id] = roots_[id].mask;
            if ((roots_[id].mask & view.mask) != 0) {
                result_.entries.push_back({id, -1, 1});
            }
        }
        return result_;
    }
    // The rounded position picks the starting cell, the truncated one is the origin for distances.
    // The start may lie outside the grid.
    std::array<std::int32_t, 3> const rounded = visibility_fixed(view.position, true);
    std::array<std::int32_t, 3> const truncated = visibility_fixed(view.position, false);
    std::int64_t const start_column =
        ((static_cast<std::int64_t>(rounded[0]) + grid.half - grid.min_x) / 64) >> 16;
    std::int64_t const start_row =
        ((static_cast<std::int64_t>(grid.max_z) + grid.half - rounded[2]) / 64) >> 16;
    std::int64_t const rx = (static_cast<std::int64_t>(truncated[0]) - grid.min_x) / 64;
    std::int64_t const rz = (static_cast<std::int64_t>(grid.max_z) - truncated[2]) / 64;

    double const far = view.projection.far;
    // Two and three sectors, stretched once the far distance passes 250. With a far distance of
    // 500 they become 4 and 6.
    double const u = std::max(1.0, far / 250.0);
    auto const r0 = static_cast<std::int64_t>(131072.0 * u);
    auto const r1 = static_cast<std::int64_t>(196608.0 * u);
    // The outer limits use whole sectors: a far distance of 500 gives 650 / 64, cut to 10, so band
    // 2 ends at 9 sectors and band 3 at 10. The limits are squared, as d2 is, which saves a root.
    std::int64_t const whole = static_cast<std::int64_t>((far + 150.0) / 64.0) * q16_scale;
    std::int64_t const limit0 = (r0 * r0) >> 16;
    std::int64_t const limit1 = (r1 * r1) >> 16;
    std::int64_t const limit2 = ((whole - q16_scale) * (whole - q16_scale)) >> 16;
    std::int64_t const limit3 = (whole * whole) >> 16;

    std::size_t const count = grid.cells.size();
    std::int64_t column = start_column;
    std::int64_t row = start_row;
    std::int64_t budget = 2048;
    // After a seen cell, this many unseen ones in a row end the walk. Until the first seen cell
    // the larger starting budget applies.
    std::int64_t reset = 9;
    std::int64_t leg_length = 1;
    int direction = 0; // row - 1, column + 1, row + 1, column - 1
    std::int64_t leg_left = 0;
    bool first = true;
    for (std::size_t examined = 0; examined < count; ++examined) {
        if (result_.visible_sectors.size() >= 2048 || budget == 0) {
            break;
        }
        if (!first) {
            if (leg_left == 0) {
                leg_left = leg_length;
            }
            switch (direction) {
            case 0:
                --row;
                break;
            case 1:
                ++column;
                break;
            case 2:
                ++row;
                break;
            default:
                --column;
                break;
            }
            // Legs run 1, 1, 2, 2, 3, 3 and so on, growing after each column leg, which makes the
            // path a square spiral. The allowance grows by 5 along with them, since longer rings
            // pass more unseen cells between seen ones.
            if (--leg_left == 0) {
                if (direction == 1 || direction == 3) {
                    ++leg_length;
                    reset += 5;
                }
                direction = (direction + 1) % 4;
            }
        }
        first = false;
        // Steps outside the grid do not spend the budget, so the spiral can leave at one side and
        // come back in.
        if (column < 0 || row < 0 || column >= grid.sectors_per_row || row >= grid.rows) {
            continue;
        }
        auto const sector = static_cast<std::size_t>(row * grid.sectors_per_row + column);
        Cell const& cell = grid.cells[sector];
        if (!view.sees(cell.bounds)) {
            --budget;
            continue;
        }
        budget = reset;
        // Distance from camera to cell centre, with 65536 as one sector. Three columns and four
        // rows away gives 9 + 16 = 25 sectors squared, also in 16.16.
        std::int64_t const h = (static_cast<std::int64_t>(cell.centre_x) - grid.min_x) / 64 - rx;
        std::int64_t const i = (static_cast<std::int64_t>(grid.max_z) - cell.centre_z) / 64 - rz;
        std::int64_t const d2 = ((h * h) >> 16) + ((i * i) >> 16);
        std::uint8_t band = 4;
        if (d2 < limit0) {
            band = 0;
        } else if (d2 < limit1) {
            band = 1;
        } else if (d2 < limit2) {
            band = 2;
        } else if (d2 < limit3) {
            band = 3;
        }
        result_.bands[sector] = band;
        if (result_.visited[sector] == 0) {
            result_.visited[sector] = 1;
            result_.visible_sectors.push_back(static_cast<std::uint16_t>(sector));
        }
    }
    // This keeps the given sector listed even when its bounds fail the view test. It uses the band
    // already stored for it, as bands are not cleared between queries.
    if (seed < count && result_.visited[seed] == 0) {
        result_.visited[seed] = 1;
        result_.visible_sectors.push_back(seed);
    }
    collect_roots(view.mask);
    return result_;
}

// Turns the visible sectors into root masks and draw entries. Entries follow the order in which
// the spiral found the sectors, scenery before roots within each.
void Visibility::collect_roots(std::uint8_t mask)
{
    Source const& grid = *source_;
    result_.entries.clear();
    result_.near_sectors.clear();
    result_.root_masks.resize(roots_.size());
    for (std::size_t id = 0; id < roots_.size(); ++id) {
        std::uint16_t const main = roots_[id].sectors.main();
        // A root without a sector cannot be ruled out, so it keeps its mask, though it gets no
        // entry below. Neighbour sectors are not considered, just the main one.
        result_.root_masks[id] = (main == none || result_.is_sector_visible(main)) ? roots_[id].mask : 0;
    }
    for (std::uint16_t sector : result_.visible_sectors) {
        Cell const& cell = grid.cells[sector];
        std::uint8_t const band = result_.bands[sector];
        if (cell.chunk >= 0 && band <= 2) {
            result_.near_sectors.push_back(sector);
        }
        auto const at = static_cast<std::int16_t>(sector);
        for (std::uint32_t id : cell.scenery) {
            result_.entries.push_back({id, at, 0});
        }
        for (std::uint32_t id : sector_roots_[sector]) {
            // The view's mask and the band filter the entries but leave root_masks untouched, so a
            // root can have a mask and still not be listed.
            if ((result_.root_masks[id] & mask) != 0 && band < grid.band_limits[id]) {
                result_.entries.push_back({id, at, 1});
            }
        }
    }
}

// Recovers the eye position, the point the camera matrix maps to the view's origin. With an
// identity basis and a translation of (0, 0, -10), that is (0, 0, 10).
Visibility::View make_visibility_view(CameraView const& camera)
{
    std::array<float, 16> const& m = camera.matrix;
    double const a = m[0], b = m[1], c = m[2];
    double const d = m[4], e = m[5], f = m[6];
    double const g = m[8], h = m[9], i = m[10];
    double const det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    // The solutions are divided by this determinant, so a flattened or non-finite basis is refused
    // first.
    if (!std::isfinite(det) || det == 0.0) {
        fail("Visibility requires an invertible camera basis");
    }
    // p·B = -t, solved by Cramer's rule for the row vector p.
    double const tx = -static_cast<double>(m[12]);
    double const ty = -static_cast<double>(m[13]);
    double const tz = -static_cast<double>(m[14]);
    // Columns of B are (a, d, g), (b, e, h), (c, f, i): p·column_k = t_k.
    auto const solve = [&](int k) {
        double rows[3][3] = {{a, d, g}, {b, e, h}, {c, f, i}}; // row k = column k of B
        double const rhs[3] = {tx, ty, tz};
        for (int r = 0; r < 3; ++r) {
            rows[r][k] = rhs[r];
        }
        return rows[0][0] * (rows[1][1] * rows[2][2] - rows[1][2] * rows[2][1]) -
               rows[0][1] * (rows[1][0] * rows[2][2] - rows[1][2] * rows[2][0]) +
               rows[0][2] * (rows[1][0] * rows[2][1] - rows[1][1] * rows[2][0]);
    };
    Visibility::View out;
    out.matrix = camera.matrix;
    out.projection = camera.projection;
    out.position = {static_cast<float>(solve(0) / det), static_cast<float>(solve(1) / det),
                    static_cast<float>(solve(2) / det)};
    // Roots need the lowest mask bit to be listed for this view, unless the caller changes the
    // mask.
    out.mask = 1;
    return out;
}

} // namespace varn::scene
