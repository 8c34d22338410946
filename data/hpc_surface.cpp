/*
 * Reads a track's height surface from bytes and finds which triangle lies under an x/z point and
 * how high it is there. The constructor does all the table checks: it reads the tables in file
 * order, validates the references between them, then precomputes two planes per face. The queries
 * rely on this and index the tables without bounds checks. A query first tries the caller's cached
 * face, then descends the cell grid to a leaf and tests the faces listed there in order.
 */
#include "data/hpc_surface.hpp"

#include "data/fixed_point.hpp"
#include "data/wrapping.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace varn {
namespace {

using Vector = std::array<std::int32_t, 3>;

// Low 32 bits of 2^32 / divisor, truncated toward zero.
std::int32_t reciprocal(std::int64_t divisor) noexcept
{
    // In 16.16 this is 1 / divisor: 0x20000 (2.0) gives 0x8000 (0.5). A divisor of 1 or -1 leaves
    // the low 32 bits zero; the caller must rule out zero itself.
    return static_cast<std::int32_t>(static_cast<std::uint64_t>((std::int64_t{1} << 32) / divisor));
}

// The height plane of `face` at the point.
std::int32_t face_height(HpcSurface::Face const& face, std::int32_t x, std::int32_t z) noexcept
{
    return wrap_sub(face.d, wrap_add(mul(face.c, z), mul(face.a, x)));
}

Vector difference(HpcSurface::Vertex const& a, HpcSurface::Vertex const& b) noexcept
{
    return {wrap_sub(a.x, b.x), wrap_sub(a.y, b.y), wrap_sub(a.z, b.z)};
}

// Sequential little-endian reads of the resource; every step checks that its bytes are present.
class Reader {
  public:
    explicit Reader(std::span<std::uint8_t const> bytes) : bytes_(bytes) {}

    std::uint16_t u16()
    {
        // at_ never passes the end, so this subtraction cannot wrap below zero.
        if (bytes_.size() - at_ < 2)
            throw std::runtime_error("HPC: truncated field");
        std::uint16_t const value = static_cast<std::uint16_t>(bytes_[at_] | bytes_[at_ + 1] << 8);
        at_ += 2;
        return value;
    }
    std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
    std::int32_t i32()
    {
        // Separate statements fix the order of the two reads, which a single expression would
        // leave to the compiler. Bytes 00 00 01 00 give low 0 and high 1, hence 0x10000, or 1.0.
        std::uint32_t const low = u16();
        std::uint32_t const high = u16();
        return static_cast<std::int32_t>(low | high << 16);
    }
    void skip2() { u16(); }
    bool at_end() const noexcept { return at_ == bytes_.size(); }

  private:
    std::span<std::uint8_t const> bytes_;
    std::size_t at_ = 0;
};

// Fits y = d - a*x - c*z through the three corners, solving for the slopes from the two edges that
// leave p0. Corners (0, 0, 0), (0, 0, 1) and (1, 1, 0) give den 1, a -1, c 0 and d 0, so the
// height equals x.
void height_plane(HpcSurface::Face& face, HpcSurface::Vertex const& p0, HpcSurface::Vertex const& p1,
                  HpcSurface::Vertex const& p2) noexcept
{
    Vector const d1 = difference(p1, p0);
    Vector const d2 = difference(p2, p0);
    std::int32_t const den = wrap_sub(mul(d2[0], d1[2]), mul(d2[2], d1[0]));
    // den is twice the signed area of the x/z projection, zero for a vertical or collapsed face.
    // Returning here leaves b at 0, which height_nearest skips and height_on_face throws on; it
    // also keeps zero away from reciprocal.
    if (den == 0)
        return;
    std::int32_t const inv = reciprocal(den);
    face.a = mul(wrap_sub(mul(d2[2], d1[1]), mul(d2[1], d1[2])), inv);
    face.c = mul(wrap_sub(mul(d1[0], d2[1]), mul(d2[0], d1[1])), inv);
    face.b = 0x10000;
    face.d = wrap_add(wrap_add(mul(p0.x, face.a), mul(face.c, p0.z)), p0.y);
}

// Stores the unit normal and its dot product with p0 in w, so that a point on the plane satisfies
// nx*x + ny*y + nz*z = w. The edges are brought to unit length before the cross product, which
// keeps its terms small however long the edges are.
void normal_plane(HpcSurface::Face& face, HpcSurface::Vertex const& p0, HpcSurface::Vertex const& p1,
                  HpcSurface::Vertex const& p2) noexcept
{
    Vector const u1 = unit_vector_q16(difference(p1, p0));
    Vector const u2 = unit_vector_q16(difference(p2, p0));
    Vector const n = {wrap_sub(mul(u2[2], u1[1]), mul(u2[1], u1[2])),
                      wrap_sub(mul(u1[2], u2[0]), mul(u2[2], u1[0])),
                      wrap_sub(mul(u2[1], u1[0]), mul(u2[0], u1[1]))};
    Vector const unit = unit_vector_q16(n);
    // A normal without a y part cannot yield a height. No field has been written yet, so ny stays
    // 0, and prop_height_on_face tests that before it divides.
    if (unit[1] == 0)
        return;
    face.nx = unit[0];
    face.ny = unit[1];
    face.nz = unit[2];
    face.w = wrap_add(wrap_add(mul(face.nx, p0.x), mul(face.nz, p0.z)), mul(face.ny, p0.y));
}

} // namespace

HpcSurface::HpcSurface(std::span<std::uint8_t const> bytes)
{
    Reader in(bytes);
    origin_x_ = in.i32();
    origin_z_ = in.i32();
    std::array<std::int16_t, levels> counts{};
    // All five counts come before the first cell, so they are collected here and used level by
    // level below.
    for (std::int16_t& count : counts) {
        count = in.i16();
        if (count < 0)
            throw std::runtime_error("HPC: negative cell count");
    }
    in.skip2();
    for (std::size_t level = 0; level < levels; ++level) {
        // A count is at most 32767, so even a malformed resource cannot ask for a large table
        // before the reads run out of bytes.
        cells_[level].resize(static_cast<std::size_t>(counts[level]));
        for (Cell& cell : cells_[level]) {
            cell.first = in.i16();
            cell.second = in.u16();
        }
    }

    std::uint16_t const vertex_count = in.u16();
    in.skip2();
    vertices_.resize(vertex_count);
    for (Vertex& vertex : vertices_) {
        vertex.x = in.i32();
        vertex.y = in.i32();
        vertex.z = in.i32();
    }

    std::uint16_t const face_count = in.u16();
    // Keeps face numbers within 0..0x7FFF, so they stay nonnegative as signed 16-bit values.
    if (face_count > max_faces)
        throw std::runtime_error("HPC: face identity exceeds signed query index");
    in.skip2();
    faces_.resize(face_count);
    for (Face& face : faces_) {
        for (std::uint16_t& vertex : face.vertex)
            vertex = in.u16();
        face.attribute = in.u16();
        // The planes below and face_contains use these numbers as direct indices into vertices_.
        for (std::uint16_t const vertex : face.vertex)
            if (vertex >= vertex_count)
                throw std::runtime_error("HPC: face vertex outside vertex table");
    }

    std::uint16_t const index_count = in.u16();
    indices_.resize(index_count);
    for (std::uint16_t& index : indices_) {
        index = in.u16();
        if (index >= face_count)
            throw std::runtime_error("HPC: leaf triangle outside face table");
    }

    root_width_ = in.u16();
    root_height_ = in.u16();
    // The root size is the last field, so the reader must now be at its end. The product is taken
    // in unsigned 32 bits, where even 65535 * 65535 fits, and must match the root cells because
    // leaf_faces computes its row offset from the width.
    if (root_width_ == 0 || root_height_ == 0 || !in.at_end() ||
        std::uint32_t{root_width_} * root_height_ != cells_[0].size())
        throw std::runtime_error("HPC: invalid root dimensions or trailing bytes");

    for (std::size_t level = 0; level < levels; ++level) {
        for (Cell const& cell : cells_[level]) {
            // Checked only now because a cell refers to the next level and to the index list. A
            // branch needs 16 consecutive children: second = 32 requires at least 48 cells in the
            // next level. The last level has no next one, so a branch there is refused and the
            // descent ends in a leaf.
            if (cell.first == -1) {
                if (level + 1 == levels || std::size_t{cell.second} + 16 > cells_[level + 1].size())
                    throw std::runtime_error("HPC: branch outside next cell level");
            } else if (cell.first < 0 || std::size_t(cell.first) + cell.second > index_count) {
                throw std::runtime_error("HPC: leaf outside triangle index list");
            }
        }
    }

    for (Face& face : faces_) {
        Vertex const& p0 = vertices_[face.vertex[0]];
        Vertex const& p1 = vertices_[face.vertex[1]];
        Vertex const& p2 = vertices_[face.vertex[2]];
        height_plane(face, p0, p1, p2);
        normal_plane(face, p0, p1, p2);
    }
}

// Tests the bounding box, then the side of each edge in turn; zero counts as inside, so neighbours
// both contain a shared edge. The edge signs depend on the corner order: a face wound the other
// way, with a negative den in height_plane, rejects its interior points.
bool HpcSurface::face_contains(std::uint16_t face, std::int32_t x, std::int32_t z) const noexcept
{
    Face const& f = faces_[face];
    Vertex const& p0 = vertices_[f.vertex[0]];
    Vertex const& p1 = vertices_[f.vertex[1]];
    Vertex const& p2 = vertices_[f.vertex[2]];
    // Besides being cheap, the box limits a face that collapses to a line, where the edge sums are
    // zero all along that line. It also keeps distant points out of the wrapping products.
    if (x < std::min({p0.x, p1.x, p2.x}) || x > std::max({p0.x, p1.x, p2.x}) ||
        z < std::min({p0.z, p1.z, p2.z}) || z > std::max({p0.z, p1.z, p2.z}))
        return false;
    if (wrap_add(mul(wrap_sub(z, p0.z), wrap_sub(p0.x, p1.x)), mul(wrap_sub(x, p0.x), wrap_sub(p1.z, p0.z))) <
        0)
        return false;
    if (wrap_add(mul(wrap_sub(z, p1.z), wrap_sub(p1.x, p2.x)), mul(wrap_sub(x, p1.x), wrap_sub(p2.z, p1.z))) <
        0)
        return false;
    return wrap_add(mul(wrap_sub(z, p2.z), wrap_sub(p2.x, p0.x)),
                    mul(wrap_sub(x, p2.x), wrap_sub(p0.z, p2.z))) >= 0;
}

// Offsets from the origin are taken in 64 bits, so that a far-away point cannot wrap into the grid.
bool HpcSurface::covers(std::int32_t x, std::int32_t z) const noexcept
{
    std::int64_t const dx = std::int64_t{x} - origin_x_;
    std::int64_t const dz = std::int64_t{z} - origin_z_;
    // A root cell is 256 units wide, which is 2^24 in 16.16. The far border is outside: a width of
    // 2 covers dx from 0 to 0x1FFFFFF.
    return dx >= 0 && dz >= 0 && (dx >> 24) < root_width_ && (dz >> 24) < root_height_;
}

std::span<std::uint16_t const> HpcSurface::leaf_faces(std::int32_t x, std::int32_t z) const noexcept
{
    if (!covers(x, z))
        return {};
    std::int64_t const dx = std::int64_t{x} - origin_x_;
    std::int64_t const dz = std::int64_t{z} - origin_z_;
    Cell const* cell = &cells_[0][static_cast<std::size_t>((dz >> 24) * root_width_ + (dx >> 24))];
    // Cell sides shrink from 256 to 64, 16, 4 and 1 units, so each level uses the next two lower
    // bits of the offsets. With dx at 80 units and dz at 192, the first step gives column 1 and
    // row 3, hence child second + 13.
    int shift = 22;
    for (std::size_t level = 1; level < levels && cell->first == -1; ++level, shift -= 2) {
        std::size_t const child = cell->second + 4 * ((dz >> shift) & 3) + ((dx >> shift) & 3);
        cell = &cells_[level][child];
    }
    // An empty leaf has count 0.
    if (cell->first <= 0)
        return {};
    return std::span<std::uint16_t const>(indices_).subspan(cell->second,
                                                            static_cast<std::size_t>(cell->first));
}

std::optional<std::uint16_t> HpcSurface::find_face(std::int32_t x, std::int32_t z) const noexcept
{
    // List order decides when several faces contain the point, as on shared edges or where faces
    // overlap.
    for (std::uint16_t const face : leaf_faces(x, z)) {
        if (face_contains(face, x, z))
            return face;
    }
    return std::nullopt;
}

std::optional<std::int32_t> HpcSurface::height_nearest(std::int32_t x, std::int32_t z,
                                                       std::int32_t y) const noexcept
{
    std::optional<std::int32_t> nearest;
    for (std::uint16_t const face : leaf_faces(x, z)) {
        Face const& f = faces_[face];
        if (f.b == 0 || !face_contains(face, x, z))
            continue;
        std::int32_t const h = face_height(f, x, z);
        // The distances are taken in 64 bits because two 32-bit heights can differ by more than 32
        // bits hold. On a tie the face listed earlier stays.
        if (!nearest || std::llabs(std::int64_t{h} - y) < std::llabs(std::int64_t{*nearest} - y))
            nearest = h;
    }
    return nearest;
}

HpcSample HpcSurface::height_on_face(std::int32_t x, std::int32_t z, std::uint16_t face) const
{
    Face const& f = faces_[face];
    if (f.b == 0)
        throw std::runtime_error("HPC: selected triangle has no height plane");
    return {face_height(f, x, z), {f.a, f.b, f.c}, std::uint32_t{f.attribute} << 16 | face};
}

HpcSample HpcSurface::prop_height_on_face(std::int32_t x, std::int32_t z, std::uint16_t face) const
{
    Face const& f = faces_[face];
    if (f.ny == 0)
        throw std::runtime_error("HPC: selected prop triangle has no height plane");
    // Solves the plane equation for y. Scaling by 65536 before the division keeps the result in
    // 16.16: above = 0x18000 (1.5) and ny = 0x8000 (0.5) give 0x30000 (3.0).
    std::int64_t const above = wrap_sub(f.w, wrap_add(mul(f.nx, x), mul(f.nz, z)));
    auto const height = static_cast<std::int32_t>(static_cast<std::uint64_t>(above * 65536 / f.ny));
    return {height, {f.nx, f.ny, f.nz}, std::uint32_t{f.attribute} << 16 | face};
}

template <HpcSurface::OnFace on_face, bool fall_back>
std::optional<HpcSample> HpcSurface::query(std::int32_t x, std::int32_t z,
                                           std::optional<std::uint16_t> cached,
                                           char const* outside_table) const
{
    // Checked before anything else, so a bad cached face throws even for a point outside the grid.
    if (cached && *cached >= faces_.size())
        throw std::runtime_error(outside_table);
    // Only the falling back queries stop here. The others may still answer outside the grid when
    // the cached face contains the point.
    if (fall_back && !covers(x, z))
        return std::nullopt;
    // A hit skips the descent and keeps the caller on its face where several overlap, so the
    // result can differ from that of find_face.
    if (cached && face_contains(*cached, x, z))
        return (this->*on_face)(x, z, *cached);
    if (std::optional<std::uint16_t> const face = find_face(x, z))
        return (this->*on_face)(x, z, *face);
    // Extends the cached plane over a gap between faces; the sample's key then names a face that
    // does not contain the point.
    if (fall_back && cached)
        return (this->*on_face)(x, z, *cached);
    return std::nullopt;
}

std::optional<HpcSample> HpcSurface::query_height(std::int32_t x, std::int32_t z,
                                                  std::optional<std::uint16_t> cached) const
{
    return query<&HpcSurface::height_on_face, false>(x, z, cached, "HPC: cached triangle outside face table");
}

std::optional<HpcSample> HpcSurface::query_prop_height(std::int32_t x, std::int32_t z,
                                                       std::optional<std::uint16_t> cached) const
{
    return query<&HpcSurface::prop_height_on_face, false>(x, z, cached,
                                                          "HPC: cached prop triangle outside face table");
}

std::optional<HpcSample> HpcSurface::query_height_or_cached(std::int32_t x, std::int32_t z,
                                                            std::optional<std::uint16_t> cached) const
{
    return query<&HpcSurface::height_on_face, true>(x, z, cached, "HPC: cached triangle outside face table");
}

std::optional<HpcSample> HpcSurface::query_prop_height_or_cached(std::int32_t x, std::int32_t z,
                                                                 std::optional<std::uint16_t> cached) const
{
    return query<&HpcSurface::prop_height_on_face, true>(x, z, cached,
                                                         "HPC: cached prop triangle outside face table");
}

} // namespace varn
