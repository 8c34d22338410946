// Averaged normals along verge boundaries.
#include "scene/terrain/boundary_normals.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace varn::scene {
namespace {

// Two chunks whose first vertices share the point (1, 0, 1); `tilt` leans the second's normal along x.
Terrain two_chunks(float tilt)
{
    Terrain terrain;
    // The chunks differ only in the normal of vertex 0. Vertex 3 lies 0.00001 away in z and has
    // its own face, to show that nearby points are not merged.
    for (float lean : {0.0f, tilt}) {
        TerrainChunk chunk;
        chunk.vertices = {{1, 0, 1, lean, 1, 0, 0, 0},
                          {2, 0, 1, 0, 1, 0, 0, 0},
                          {1, 0, 2, 0, 1, 0, 0, 0},
                          {1, 0, 1.00001f, 0, 1, 0, 0, 0}};
        ModelContainer::Face face;
        face.vertex = {0, 1, 2};
        ModelContainer::Face near;
        near.vertex = {3, 1, 2};
        chunk.faces = {face, near};
        terrain.chunks.push_back(chunk);
    }
    return terrain;
}

// Runs the smoothing during construction, so a test only has to read overrides.
struct Fixture {
    Terrain terrain;
    std::vector<VergeCandidate> records;
    VertexMap map;
    std::set<VergeKey> boundary{{1, 0, 1}};
    NormalOverrides overrides;

    explicit Fixture(float tilt) : terrain(two_chunks(tilt))
    {
        // Record 2 repeats record 1, and record 3 refers to the second face of chunk 0, whose
        // first vertex is the nearby one. The map lists all four by index under the shared point.
        records = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
        map[{1, 0, 1}] = {0, 1, 2, 3};
        // There must be one empty slot per vertex of each chunk before smoothing fills any.
        overrides.assign(2, std::vector<std::optional<std::array<float, 3>>>(4));
        smooth_boundary_normals(terrain, records, map, boundary, overrides);
    }
};

TEST(BoundaryNormals, AgreeingNormalsAreAveragedOnceEach)
{
    Fixture const f(0.2f); // about 11 degrees apart
    ASSERT_TRUE(f.overrides[0][0]);
    ASSERT_TRUE(f.overrides[1][0]);
    std::array<float, 3> const n = *f.overrides[0][0];
    // Each vertex counts once although chunk 1's triangle is listed twice.
    float const sx = 0.2f / std::sqrt(0.04f + 4.0f);
    // The normals (0, 1, 0) and (0.2, 1, 0) add up to (0.2, 2, 0), giving an x of about 0.0995.
    // Counting the second twice would give about 0.132.
    EXPECT_NEAR(n[0], sx, 1e-6f);
    EXPECT_EQ(*f.overrides[1][0], n);
    EXPECT_FALSE(f.overrides[0][3]); // merely near the point
    EXPECT_FALSE(f.overrides[0][1]);
}

TEST(BoundaryNormals, DisagreementNonCandidatesAndCancellingNormalsKeepTheData)
{
    Fixture const apart(1.0f); // 45 degrees
    EXPECT_FALSE(apart.overrides[0][0]);
    EXPECT_FALSE(apart.overrides[1][0]);

    Terrain opposite = two_chunks(0.0f);
    // The two normals now sum to zero, which leaves no direction to normalise.
    opposite.chunks[1].vertices[0].ny = -1.0f;
    std::vector<VergeCandidate> const records = {{0, 0, 0, 1}, {1, 0, 0, 1}};
    VertexMap map;
    map[{1, 0, 1}] = {0, 1};
    NormalOverrides overrides(2, std::vector<std::optional<std::array<float, 3>>>(4));
    smooth_boundary_normals(opposite, records, map, {{1, 0, 1}}, overrides);
    EXPECT_FALSE(overrides[0][0]);

    // The normals agree here, but the last field of the second record is 0, so only one candidate
    // remains at the point.
    std::vector<VergeCandidate> mixed = {{0, 0, 0, 1}, {1, 0, 0, 0}};
    smooth_boundary_normals(two_chunks(0.0f), mixed, map, {{1, 0, 1}}, overrides);
    EXPECT_FALSE(overrides[0][0]);

    // A boundary point that is absent from the map throws instead of being skipped.
    EXPECT_THROW(smooth_boundary_normals(opposite, records, map, {{5, 0, 5}}, overrides), std::out_of_range);
}

} // namespace
} // namespace varn::scene
