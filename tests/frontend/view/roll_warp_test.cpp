/*
 * Checks how warp_frame_into_quad clips the triangles of a source frame to a rectangle, slices
 * them into rows one pixel high and appends them to an output frame, placed on a quadrilateral;
 * lerp_vertex is tested on its own. The warp cases build a small source layer, warp it and read
 * back vertices, indices and batches. Stored positions lie half a pixel below pixel coordinates,
 * so the checks add 0.5 back. Warping a rectangle onto its own quad_of leaves the picture in
 * place, which makes expected values easy to derive.
 */
#include "frontend/view/roll_warp.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <stdexcept>

namespace varn::frontend {
namespace {

// Corners run top left, bottom left, bottom right, top right. The title strip gives (49, 15), (49,
// 54), (599, 54), (599, 15).
RollQuad quad_of(WarpRect const& r)
{
    RollQuad q;
    q.corners = {{{r.x, r.y}, {r.x, r.y + r.height}, {r.x + r.width, r.y + r.height}, {r.x + r.width, r.y}}};
    return q;
}

gpu::Frame full_screen_layer(SDL_GPUTexture* texture = nullptr)
{
    gpu::Frame frame;
    gpu::TextureBinding binding;
    binding.texture = texture;
    frame.add_quad(0xffffffffu, 0xff000000u, 0.0f, 0.0f, 640.0f, 480.0f, 0.5f, binding);
    return frame;
}

// Takes pixel coordinates and stores them less half a pixel, so a corner given at x 100 is held as
// 99.5.
gpu::Frame triangle_layer(float x0, float y0, float x1, float y1, float x2, float y2)
{
    gpu::Frame frame;
    frame.vertices = {{x0 - 0.5f, y0 - 0.5f}, {x1 - 0.5f, y1 - 0.5f}, {x2 - 0.5f, y2 - 0.5f}};
    frame.indices = {0, 1, 2};
    gpu::DrawBatch batch;
    batch.count = 3;
    frame.draws.push_back(batch);
    return frame;
}

// The area covered by the fans of `frame`, in pixels.
double covered_area(gpu::Frame const& frame)
{
    // Each triangle adds half the absolute cross product of two edges, so winding does not matter.
    // Overlaps count twice, so a doubled row shows up as too large a sum.
    double area = 0.0;
    for (gpu::DrawBatch const& batch : frame.draws) {
        for (std::uint32_t i = 0; i < batch.count; i += 3) {
            auto const& a = frame.vertices[batch.base_vertex + frame.indices[batch.first + i]];
            auto const& b = frame.vertices[batch.base_vertex + frame.indices[batch.first + i + 1]];
            auto const& c = frame.vertices[batch.base_vertex + frame.indices[batch.first + i + 2]];
            area += std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2.0;
        }
    }
    return area;
}

TEST(RollWarp, VertexInterpolationIsMonotonicAndRoundsColourBytes)
{
    // 0.1 and 0.3 have no exact float form, so a plain a + (b - a) * t could round past b. The
    // checks at 1 and just below it demand the exact end and no overshoot.
    gpu::Vertex a{0.1f, -2.0f, 0.0f, 1.0f, 0x00000000u, 0xff00ff00u, 0.0f, 1.0f};
    gpu::Vertex b{0.3f, 2.0f, 1.0f, 1.0f, 0x01ff0203u, 0x00ff0000u, 1.0f, 0.0f};

    gpu::Vertex const end = lerp_vertex(a, b, 1.0f);
    EXPECT_EQ(end.x, b.x);
    EXPECT_EQ(end.y, b.y);
    EXPECT_EQ(end.colour, b.colour);
    EXPECT_EQ(end.secondary_colour, b.secondary_colour);

    gpu::Vertex const start = lerp_vertex(a, b, 0.0f);
    EXPECT_EQ(start.x, a.x);
    EXPECT_EQ(start.colour, a.colour);

    // Halves round away from zero: 0..1 -> 1, 0..255 -> 128, 0..2 -> 1, 0..3 -> 2.
    gpu::Vertex const half = lerp_vertex(a, b, 0.5f);
    EXPECT_EQ(half.colour, 0x01800102u);
    // Falling bytes follow the same rule: 255 to 0 passes 127.5 and gives 128. Rounding the
    // difference instead of the result would give 255 - 128 = 127 and fail here.
    EXPECT_EQ(half.secondary_colour, 0x80808000u);
    EXPECT_FLOAT_EQ(half.y, 0.0f);

    gpu::Vertex const near_end = lerp_vertex(a, b, std::nextafter(1.0f, 0.0f));
    EXPECT_LE(near_end.x, b.x);
}

// first_row holds the top edge and end_row is exclusive. The fractional case runs from y 20.5 to
// 23.75, so it touches rows 20 to 23 and ends at 24.
struct RowCase {
    char const* name;
    WarpRect rect;
    int first_row;
    int end_row;
};

TEST(RollWarp, CutsTheRectangleIntoOnePixelRowsInPlace)
{
    RowCase const cases[] = {
        {"help strip", {57.0f, 441.0f, 534.0f, 12.0f}, 441, 453},
        {"title strip", {49.0f, 15.0f, 550.0f, 39.0f}, 15, 54},
        {"main panel", {33.0f, 61.0f, 574.0f, 360.0f}, 61, 421},
        {"fractional", {10.25f, 20.5f, 30.0f, 3.25f}, 20, 24},
    };
    for (RowCase const& c : cases) {
        SCOPED_TRACE(c.name);
        gpu::Frame const source = full_screen_layer();
        gpu::Frame out;
        warp_frame_into_quad(out, source, c.rect, quad_of(c.rect));
        ASSERT_FALSE(out.vertices.empty());
        float top = 1e9f;
        float bottom = -1e9f;
        for (gpu::Vertex const& v : out.vertices) {
            EXPECT_GE(v.x + 0.5f, c.rect.x - 1e-3f);
            EXPECT_LE(v.x + 0.5f, c.rect.x + c.rect.width + 1e-3f);
            top = std::min(top, v.y + 0.5f);
            bottom = std::max(bottom, v.y + 0.5f);
            // The texture coordinate still matches the place: the quad spans the whole frame.
            EXPECT_NEAR(v.u, (v.x + 0.5f) / 640.0f, 1e-4f);
            EXPECT_NEAR(v.v, (v.y + 0.5f) / 480.0f, 1e-4f);
        }
        // Whole pixel rows: a rectangle edge inside a row takes the whole row.
        EXPECT_NEAR(top, static_cast<float>(c.first_row), 1e-3f);
        EXPECT_NEAR(bottom, static_cast<float>(c.end_row), 1e-3f);
        // Whole rows count here, not the rectangle's height: the fractional case expects 30 x 4 =
        // 120, not 30 x 3.25 = 97.5.
        EXPECT_NEAR(covered_area(out), c.rect.width * (c.end_row - c.first_row), 1e-2 * c.rect.width);
        // Every row polygon lies within one pixel row.
        for (std::size_t i = 0; i < out.indices.size(); i += 3) {
            float lo = 1e9f;
            float hi = -1e9f;
            for (std::size_t k = 0; k < 3; ++k) {
                // Reading every index through the first batch's base is right only while there is
                // a single batch, which the end of the loop body checks.
                float const y = out.vertices[out.draws[0].base_vertex + out.indices[i + k]].y + 0.5f;
                lo = std::min(lo, y);
                hi = std::max(hi, y);
            }
            EXPECT_LE(hi - lo, 1.0f + 1e-4f);
        }
        // Consecutive rows of one binding share one batch.
        EXPECT_EQ(out.draws.size(), 1u);
    }
}

TEST(RollWarp, MapsTheRectangleOntoTheQuadrilateral)
{
    WarpRect const rect{0.0f, 0.0f, 640.0f, 480.0f};
    RollQuad quad;
    quad.corners = {{{100.0f, 50.0f}, {0.0f, 450.0f}, {640.0f, 450.0f}, {540.0f, 50.0f}}};
    gpu::Frame const source = full_screen_layer();
    gpu::Frame out;
    warp_frame_into_quad(out, source, rect, quad);
    float top = 1e9f;
    float bottom = -1e9f;
    for (gpu::Vertex const& v : out.vertices) {
        top = std::min(top, v.y + 0.5f);
        bottom = std::max(bottom, v.y + 0.5f);
        // Inside the trapezoid: the left edge runs from x 100 at y 50 to x 0 at y 450.
        float const t = (v.y + 0.5f - 50.0f) / 400.0f;
        // Halfway down, at y 250, t is 0.5 and a row may reach from x 50 to x 590.
        EXPECT_GE(v.x + 0.5f, 100.0f - 100.0f * t - 1e-2f);
        EXPECT_LE(v.x + 0.5f, 540.0f + 100.0f * t + 1e-2f);
    }
    EXPECT_NEAR(top, 50.0f, 1e-3f);
    EXPECT_NEAR(bottom, 450.0f, 1e-3f);
    // Trapezoid area: (440 + 640) / 2 x 400.
    EXPECT_NEAR(covered_area(out), 216000.0, 5.0);
}

TEST(RollWarp, NormalisingRectangleKeepsAStripInPlaceAroundThePanel)
{
    WarpRect const panel{33.0f, 61.0f, 574.0f, 360.0f};
    WarpRect const help{57.0f, 441.0f, 534.0f, 12.0f};
    gpu::Frame const source = full_screen_layer();
    gpu::Frame out;
    // The last argument is the rectangle that the quadrilateral stands for. The strip's top falls
    // at (441 - 61) / 360 = 1.056 of the panel's height, so the mapping must carry on past the
    // quad's lower edge. Without that argument the strip itself would be stretched over the whole
    // panel.
    warp_frame_into_quad(out, source, help, quad_of(panel), panel);
    for (gpu::Vertex const& v : out.vertices) {
        EXPECT_GE(v.y + 0.5f, 441.0f - 1e-3f);
        EXPECT_LE(v.y + 0.5f, 453.0f + 1e-3f);
        EXPECT_NEAR(v.u, (v.x + 0.5f) / 640.0f, 1e-4f);
    }
    EXPECT_NEAR(covered_area(out), 534.0 * 12.0, 1.0);
}

TEST(RollWarp, TrianglesOutsideTheRectangleAddNothing)
{
    WarpRect const rect{100.0f, 100.0f, 50.0f, 50.0f};
    struct Case {
        char const* name;
        gpu::Frame source;
    } const cases[] = {
        {"left", triangle_layer(10, 100, 99, 120, 50, 140)},
        {"right", triangle_layer(151, 100, 200, 120, 160, 140)},
        {"above", triangle_layer(100, 10, 140, 20, 120, 99)},
        {"below", triangle_layer(100, 151, 140, 160, 120, 170)},
        {"partial third index",
         [] {
             gpu::Frame f = triangle_layer(110, 110, 140, 110, 120, 140);
             // This triangle lies inside the rectangle, so only the short count keeps it out of
             // the output.
             f.draws[0].count = 2;
             return f;
         }()},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        gpu::Frame out;
        warp_frame_into_quad(out, c.source, rect, quad_of(rect));
        EXPECT_TRUE(out.vertices.empty());
        EXPECT_TRUE(out.draws.empty());
    }
}

TEST(RollWarp, OpensANewBatchPastTheSixteenBitWindowOrOnAnotherBinding)
{
    WarpRect const rect{0.0f, 0.0f, 640.0f, 1.0f};
    gpu::Frame const source = triangle_layer(0, 0, 640, 0, 0, 1); // one row polygon of three vertices

    gpu::Frame out;
    // Three more vertices would need indices up to 65536, one more than 16 bits hold, so a new
    // batch must start with its own base and indices from 0.
    out.vertices.resize(65534);
    gpu::DrawBatch existing;
    existing.count = 0;
    out.draws.push_back(existing);
    warp_frame_into_quad(out, source, rect, quad_of(rect));
    ASSERT_EQ(out.draws.size(), 2u);
    EXPECT_EQ(out.draws[1].base_vertex, 65534);
    EXPECT_EQ(out.draws[1].first, 0u);
    EXPECT_EQ(out.draws[1].count, 3u);
    EXPECT_EQ(out.indices, (std::vector<std::uint16_t>{0, 1, 2}));

    gpu::Frame small;
    // With one vertex fewer the last index is exactly 65535, so the existing batch still takes the
    // triangle.
    small.vertices.resize(65533);
    small.draws.push_back(existing);
    warp_frame_into_quad(small, source, rect, quad_of(rect));
    ASSERT_EQ(small.draws.size(), 1u);
    EXPECT_EQ(small.draws[0].count, 3u);
    EXPECT_EQ(small.indices, (std::vector<std::uint16_t>{65533, 65534, 65535}));

    gpu::Frame other;
    gpu::DrawBatch textured;
    textured.binding.blend = 1;
    other.draws.push_back(textured);
    warp_frame_into_quad(other, source, rect, quad_of(rect));
    EXPECT_EQ(other.draws.size(), 2u);
}

TEST(RollWarp, RefusesBrokenSourcesAndDestinations)
{
    WarpRect const rect{0.0f, 0.0f, 640.0f, 480.0f};
    // Three ways for a batch to point outside its frame: three indices wanted but two present,
    // index 3 with vertices 0 to 2, and a base that sends index 0 to vertex -1.
    gpu::Frame missing_index = triangle_layer(0, 0, 10, 0, 0, 10);
    missing_index.indices.pop_back();
    gpu::Frame missing_vertex = triangle_layer(0, 0, 10, 0, 0, 10);
    missing_vertex.indices[2] = 3;
    gpu::Frame negative_base = triangle_layer(0, 0, 10, 0, 0, 10);
    negative_base.draws[0].base_vertex = -1;
    for (gpu::Frame const* source : {&missing_index, &missing_vertex, &negative_base}) {
        gpu::Frame out;
        EXPECT_THROW(warp_frame_into_quad(out, *source, rect, quad_of(rect)), std::out_of_range);
    }

    gpu::Frame bad_destination;
    gpu::DrawBatch batch;
    // The output has no vertices, so offset 5 lies past the end. The handler below takes
    // runtime_error only; the out_of_range thrown for broken sources derives from logic_error and
    // would escape it.
    batch.base_vertex = 5;
    bad_destination.draws.push_back(batch);
    try {
        warp_frame_into_quad(bad_destination, full_screen_layer(), rect, quad_of(rect));
        FAIL() << "an offset past the vertices was accepted";
    } catch (std::runtime_error const& e) {
        EXPECT_STREQ(e.what(), "Frame batch has an invalid vertex offset");
    }
}

} // namespace
} // namespace varn::frontend
