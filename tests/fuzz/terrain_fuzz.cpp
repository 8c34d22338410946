// Terrain containers: one chunk per placed mesh, one flag per face.
#include "data/terrain.hpp"
#include "tests/fuzz/fuzz_support.hpp"

VARN_FUZZ_HARNESS(data, size)
{
    varn::fuzz::refused_or_read([&] {
        varn::Terrain const terrain = varn::read_terrain({data, size});
        for (varn::TerrainChunk const& chunk : terrain.chunks) {
            varn::fuzz::require(chunk.face_flags.size() == chunk.faces.size(), "one flag per face");
        }
    });
    return 0;
}
