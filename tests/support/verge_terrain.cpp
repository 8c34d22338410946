/*
 * Builds a sloped grid terrain in memory, cut into square chunks, together with small textures and
 * a material pattern to put on it. The builder walks chunk rows and columns, then the cells inside
 * each chunk, and appends four vertices and two faces per cell. Face indices count from the start
 * of their own chunk. The material callback picks the texture index per cell, so the texture list
 * passed in must be in the order that the callback expects.
 */
#include "tests/support/verge_terrain.hpp"

#include "tests/support/bmp_writer.hpp"
#include "tests/support/webp_writer.hpp"

#include <algorithm>
#include <cmath>

namespace varn::test {
namespace {

float height(float x, float z)
{
    return 0.05f * x + 0.03f * z;
}

} // namespace

Terrain make_verge_terrain(VergeTerrainSpec const& spec, std::vector<ModelContainer::Texture> textures)
{
    Terrain terrain;
    terrain.textures = std::move(textures);
    // Rounds up so that a partial chunk is kept: 20 columns at 8 cells give 27 / 8 = 3 chunks, the
    // last one 4 cells wide.
    int const chunk_columns = (spec.columns + spec.chunk_cells - 1) / spec.chunk_cells;
    int const chunk_rows = (spec.rows + spec.chunk_cells - 1) / spec.chunk_cells;
    // The normal of the slope, normalised in double and stored as float.
    double const nx = -0.05, ny = 1.0, nz = -0.03;
    // The plane y = 0.05x + 0.03z has the normal (-0.05, 1, -0.03), so these constants must change
    // together with height().
    double const nl = std::sqrt(nx * nx + ny * ny + nz * nz);
    for (int cr = 0; cr < chunk_rows; ++cr) {
        for (int cc = 0; cc < chunk_columns; ++cc) {
            TerrainChunk chunk;
            chunk.name = "V" + std::to_string(cc) + "_" + std::to_string(cr);
            int const c0 = cc * spec.chunk_cells, r0 = cr * spec.chunk_cells;
            for (int row = r0; row < std::min(spec.rows, r0 + spec.chunk_cells); ++row) {
                for (int column = c0; column < std::min(spec.columns, c0 + spec.chunk_cells); ++column) {
                    // Face corners are 16-bit indices and a cell adds four vertices, so a chunk
                    // can address at most 65536 of them, which is 128 x 128 cells.
                    auto const base = static_cast<std::uint16_t>(chunk.vertices.size());
                    for (int k = 0; k < 4; ++k) {
                        // Bit 0 of k picks the low or high x side and bit 1 the low or high z
                        // side, so corner 3 is high in both.
                        int const i = column + (k & 1), j = row + (k >> 1);
                        float x = static_cast<float>(i) * spec.cell;
                        float const z = static_cast<float>(j) * spec.cell;
                        // Only the first vertex column of an odd chunk moves; the neighbour's edge
                        // stays, which opens the crack. The height below still uses the unmoved x,
                        // so both sides of the crack keep the same y.
                        if (i == c0 && cc % 2 == 1) {
                            x += spec.seam_gap;
                        }
                        float const across = static_cast<float>(k & 1);
                        // The far edge of a period must read 1, not wrap to 0: row 7 runs from 7/8
                        // to 8/8, and row 8 starts again at 0.
                        float const along =
                            static_cast<float>(j % 8 == 0 && (k >> 1) == 1 ? 8 : j % 8) / 8.0f;
                        ModelContainer::Vertex v;
                        v.x = x;
                        v.y = height(static_cast<float>(i) * spec.cell, z);
                        v.z = z;
                        v.nx = static_cast<float>(nx / nl);
                        v.ny = static_cast<float>(ny / nl);
                        v.nz = static_cast<float>(nz / nl);
                        v.u = spec.transposed ? along : across;
                        v.v = spec.transposed ? across : along;
                        chunk.vertices.push_back(v);
                    }
                    // Calling an empty std::function throws, so a spec without a callback gets
                    // material 0.
                    std::int16_t const material =
                        spec.material ? spec.material(column, row) : std::int16_t{0};
                    // Both triangles wind the same way, so the cross product of their edges points
                    // up, in agreement with the vertex normal.
                    for (std::array<int, 3> const corners :
                         {std::array<int, 3>{0, 2, 1}, std::array<int, 3>{1, 2, 3}}) {
                        ModelContainer::Face face;
                        face.vertex = {static_cast<std::uint16_t>(base + corners[0]),
                                       static_cast<std::uint16_t>(base + corners[1]),
                                       static_cast<std::uint16_t>(base + corners[2])};
                        face.texture = material;
                        face.color = {0x80, 0x80, 0x80, spec.attribute_last};
                        chunk.faces.push_back(face);
                    }
                }
            }
            // Kept parallel to the faces, one zero flag per face, so it is sized after the last
            // face is added.
            chunk.face_flags.assign(chunk.faces.size(), 0);
            terrain.chunks.push_back(std::move(chunk));
        }
    }
    return terrain;
}

ModelContainer::Texture verge_texture(std::string name, bool webp, std::array<std::uint8_t, 4> rgba)
{
    ModelContainer::Texture texture;
    texture.name = std::move(name);
    texture.webp = webp;
    if (webp) {
        texture.bytes = encode_webp(4, 4, rgba);
    } else {
        // The BMP branch uses rgba[0] alone, as the palette argument (90 % 7 = 6); the 16 pixels
        // hold index 3.
        std::vector<std::uint8_t> const palette = make_shared_palette(rgba[0] % 7);
        texture.bytes = make_bmp8(4, 4, palette, 256, std::vector<std::uint8_t>(16, 3));
    }
    return texture;
}

std::int16_t verge_column_pattern(int column, int)
{
    // Column 24 gives c = 4 and so the blend texture 2; column 19 gives c = 9, a 0 right after the
    // 1s of 15 to 18.
    int const c = column % 10;
    if (c < 4 || c == 9) {
        return 0;
    }
    return c == 4 ? 2 : 1;
}

} // namespace varn::test
