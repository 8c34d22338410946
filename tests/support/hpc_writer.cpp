/*
 * Generates height surfaces as a tree of square cells, up to five levels deep with 16 children per
 * branch, and writes them as bytes. root_grid lays out the root cells, and uniform_cell or
 * layered_cell descends from each until add_hpc_square adds a leaf's vertices, faces and index
 * entries. Cells, faces and index entries refer to each other by position, so the generators only
 * append to the lists. clear_hpc_leaves then edits a finished tree in place, and write_hpc turns
 * any spec, generated or handmade, into bytes.
 */
#include "tests/support/hpc_writer.hpp"

#include <functional>
#include <stdexcept>

namespace varn::test {

Bytes write_hpc(HpcSpec const& spec)
{
    ByteWriter out;
    out.i32(spec.origin_x).i32(spec.origin_z);
    // All five counts come before the first cell. An override changes only the number written
    // here; the cells themselves are still written in full below.
    for (std::size_t level = 0; level < 5; ++level)
        out.i16(spec.cell_counts[level].value_or(static_cast<std::int16_t>(spec.cells[level].size())));
    out.u16(0);
    for (auto const& level : spec.cells)
        for (HpcCellSpec const& cell : level)
            out.i16(cell.first).u16(cell.second);
    out.u16(spec.vertex_count.value_or(static_cast<std::uint16_t>(spec.vertices.size()))).u16(0);
    for (HpcVertexSpec const& v : spec.vertices)
        out.i32(v.x).i32(v.y).i32(v.z);
    out.u16(spec.face_count.value_or(static_cast<std::uint16_t>(spec.faces.size()))).u16(0);
    for (HpcFaceSpec const& f : spec.faces)
        out.u16(f.vertex[0]).u16(f.vertex[1]).u16(f.vertex[2]).u16(f.attribute);
    out.u16(spec.index_count.value_or(static_cast<std::uint16_t>(spec.indices.size())));
    for (std::uint16_t index : spec.indices)
        out.u16(index);
    out.u16(spec.width).u16(spec.height);
    out.raw(spec.trailing);
    // The move is needed because a member of a local is not moved implicitly on return; without it
    // the bytes would be copied.
    return std::move(out.bytes);
}

HpcCellSpec add_hpc_square(HpcSpec& spec, std::int32_t x0, std::int32_t z0, std::int32_t size,
                           HpcHeight const& height, std::uint16_t attribute)
{
    // The surface's plane products are 32-bit: a leg of 182 units or more gives a face no valid plane.
    if (size <= 0 || size >= (182 << 16)) {
        throw std::invalid_argument("HPC test squares need legs of 1 to 181 units");
    }
    auto const base = static_cast<std::uint16_t>(spec.vertices.size());
    std::int32_t const x1 = x0 + size, z1 = z0 + size;
    // The faces below rely on this corner order: base is (x0, z0), base + 1 is (x0, z1), base + 2
    // is (x1, z0) and base + 3 is (x1, z1). Neighbouring squares share no vertices.
    spec.vertices.push_back({x0, height(x0, z0), z0});
    spec.vertices.push_back({x0, height(x0, z1), z1});
    spec.vertices.push_back({x1, height(x1, z0), z0});
    spec.vertices.push_back({x1, height(x1, z1), z1});
    auto const face = static_cast<std::uint16_t>(spec.faces.size());
    // Both halves wound as (x0, z0), (x0, z1), (x1, z0), the order the surface's containment test accepts.
    spec.faces.push_back(
        {{base, static_cast<std::uint16_t>(base + 1), static_cast<std::uint16_t>(base + 2)}, attribute});
    // Starting at the opposite corner keeps the same turning direction as the first half; the two
    // share the diagonal from base + 1 to base + 2.
    spec.faces.push_back({{static_cast<std::uint16_t>(base + 3), static_cast<std::uint16_t>(base + 2),
                           static_cast<std::uint16_t>(base + 1)},
                          attribute});
    // Taken before the two entries are added, so the returned cell points at the first of them.
    auto const first_index = static_cast<std::uint16_t>(spec.indices.size());
    spec.indices.push_back(face);
    spec.indices.push_back(static_cast<std::uint16_t>(face + 1));
    return {2, first_index};
}

namespace {

// Fills the cell of `level` at (x0, z0) and returns it; its children are appended to the next level.
HpcCellSpec layered_cell(HpcSpec& spec, int level, int depth, std::int32_t x0, std::int32_t z0,
                         HpcHeight const& ground)
{
    // The side in 16.16 units shrinks to a quarter per level: 1 << 24 is 256 units at level 0, 1
    // << 16 is one unit at level 4.
    std::int32_t const size = std::int32_t{1} << (24 - 2 * level);
    // A leaf's attribute is its level, so faces from different levels can be told apart.
    if (level + 1 >= depth)
        return add_hpc_square(spec, x0, z0, size, ground, static_cast<std::uint16_t>(level));
    auto& next = spec.cells[level + 1];
    auto const first_child = static_cast<std::uint16_t>(next.size());
    // All 16 slots are added before any child is filled, which keeps siblings adjacent as the
    // single first_child position requires. Deeper calls append only to the levels below this one.
    next.resize(next.size() + 16);
    std::int32_t const quarter = size / 4;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // Only the child at the lowest x and z goes deeper. With depth 3, one root cell gets
            // 15 leaves at level 1 and 16 at level 2.
            bool const deeper = r == 0 && c == 0;
            std::int32_t const cx = x0 + c * quarter, cz = z0 + r * quarter;
            HpcCellSpec const child =
                deeper ? layered_cell(spec, level + 1, depth, cx, cz, ground)
                       : add_hpc_square(spec, cx, cz, quarter, ground, static_cast<std::uint16_t>(level + 1));
            spec.cells[level + 1][first_child + 4 * r + c] = child;
        }
    return {-1, first_child};
}

// Returns the cell for this square after building everything beneath it. Each level multiplies the
// cells by 16, so leaf_level 2 gives 256 leaves of 16 units a side per root cell.
HpcCellSpec uniform_cell(HpcSpec& spec, int level, int leaf_level, std::int32_t x0, std::int32_t z0,
                         HpcHeight const& ground, std::uint16_t attribute)
{
    std::int32_t const size = std::int32_t{1} << (24 - 2 * level);
    if (level == leaf_level)
        return add_hpc_square(spec, x0, z0, size, ground, attribute);
    auto const first_child = static_cast<std::uint16_t>(spec.cells[level + 1].size());
    spec.cells[level + 1].resize(spec.cells[level + 1].size() + 16);
    std::int32_t const quarter = size / 4;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            spec.cells[level + 1][first_child + 4 * r + c] = uniform_cell(
                spec, level + 1, leaf_level, x0 + c * quarter, z0 + r * quarter, ground, attribute);
    return {-1, first_child};
}

// A grid of width x height root cells from the origin, each filled by `cell` (spec, x0, z0).
HpcSpec root_grid(std::uint16_t width, std::uint16_t height, std::int32_t origin_x, std::int32_t origin_z,
                  std::function<HpcCellSpec(HpcSpec&, std::int32_t, std::int32_t)> const& cell)
{
    HpcSpec spec;
    spec.origin_x = origin_x;
    spec.origin_z = origin_z;
    spec.width = width;
    spec.height = height;
    // Root cells are stored row by row, x running fastest; clear_hpc_leaves recovers a cell's
    // position from its index by the same rule.
    spec.cells[0].resize(std::size_t{width} * height);
    for (std::uint16_t cz = 0; cz < height; ++cz)
        for (std::uint16_t cx = 0; cx < width; ++cx)
            spec.cells[0][std::size_t{cz} * width + cx] =
                cell(spec, origin_x + (std::int32_t{cx} << 24), origin_z + (std::int32_t{cz} << 24));
    return spec;
}

} // namespace

HpcSpec hpc_uniform_surface(std::uint16_t width, std::uint16_t height, int leaf_level, std::int32_t origin_x,
                            std::int32_t origin_z, HpcHeight const& ground, std::uint16_t attribute)
{
    return root_grid(width, height, origin_x, origin_z, [&](HpcSpec& spec, std::int32_t x0, std::int32_t z0) {
        return uniform_cell(spec, 0, leaf_level, x0, z0, ground, attribute);
    });
}

HpcSpec hpc_layered_surface(std::uint16_t width, std::uint16_t height, int depth, std::int32_t origin_x,
                            std::int32_t origin_z, HpcHeight const& ground)
{
    return root_grid(width, height, origin_x, origin_z, [&](HpcSpec& spec, std::int32_t x0, std::int32_t z0) {
        return layered_cell(spec, 0, depth, x0, z0, ground);
    });
}

namespace {

void clear_leaves_of(HpcSpec& spec, HpcCellSpec& cell, std::size_t level, std::int64_t x0, std::int64_t z0,
                     HpcGap const& gap)
{
    // Positions are 64-bit here and narrowed to 32 bits only for the centre handed to gap.
    std::int64_t const size = std::int64_t{1} << (24 - 2 * level);
    // Anything but -1 is a leaf. Emptying it zeroes only its triangle count; its faces and index
    // entries stay in the lists, so positions held by other cells remain valid.
    if (cell.first != -1) {
        if (gap(static_cast<std::int32_t>(x0 + size / 2), static_cast<std::int32_t>(z0 + size / 2)))
            cell.first = 0;
        return;
    }
    // Children are numbered row by row: k = 6 is column 2, row 1, so it starts at x0 + size / 2
    // and z0 + size / 4.
    for (std::size_t k = 0; k < 16; ++k)
        clear_leaves_of(spec, spec.cells[level + 1][cell.second + k], level + 1,
                        x0 + static_cast<std::int64_t>(k % 4) * size / 4,
                        z0 + static_cast<std::int64_t>(k / 4) * size / 4, gap);
}

} // namespace

void clear_hpc_leaves(HpcSpec& spec, HpcGap const& gap)
{
    // Turns the index back into a grid place: with width 3, root 5 is column 2, row 1.
    for (std::size_t root = 0; root < spec.cells[0].size(); ++root)
        clear_leaves_of(spec, spec.cells[0][root], 0,
                        spec.origin_x + (static_cast<std::int64_t>(root % spec.width) << 24),
                        spec.origin_z + (static_cast<std::int64_t>(root / spec.width) << 24), gap);
}

} // namespace varn::test
