// Frames refused before any GPU work, each with its fixed sentence.
#include "gpu/frame_validation.hpp"
#include "gpu/world_mesh.hpp"
#include "tests/support/error_text.hpp"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace varn::gpu {
namespace {

// Runs the validation over frames built in memory and compares the refusal text, or its absence.
// One helper gives a frame that passes, others build meshes and batches to add to it, and another
// turns the outcome into a string. The table damages a fresh valid frame for each case, so a
// message can be traced to that change; the last two tests keep the frame and vary the context.
// The device pointer is a made-up value that stands for the owner of the meshes.
SDL_GPUDevice* const device = reinterpret_cast<SDL_GPUDevice*>(0x1000);

// Without attributes the second list stays empty, which separates a plain mesh from one fit for
// model draws. The default owner matches the device in the context, so passing null gives a mesh
// that belongs elsewhere.
std::shared_ptr<WorldMesh> mesh(std::size_t vertices, bool attributes, SDL_GPUDevice* owner = device)
{
    return std::make_shared<WorldMesh>(owner, nullptr, std::vector<DynamicVertex>(vertices),
                                       std::vector<MeshAttribute>(attributes ? vertices : 0));
}

// A valid frame: one quad, one projection, six corners, two line ends, two instances.
Frame valid_frame()
{
    Frame frame;
    frame.add_quad(0xffffffffu, 0xff000000u, 0, 0, 4, 4, 0, {});
    // The quad uses none of these lists. They give added draws something to refer to, and their
    // contents are checked even when no draw uses them, as the cases with damaged corners, line
    // ends and instances show.
    frame.projections.resize(1);
    frame.triangle_corners.resize(6);
    frame.line_ends.resize(2);
    frame.instances.resize(2);
    return frame;
}

// After the device, the context holds a flag for the reference program and one for the presence of
// the lighting table. A frame that passes yields "(no exception)".
std::string refusal(Frame const& frame, FrameValidationContext context = {device, false, true})
{
    return varn::test::error_text<std::runtime_error>([&] { validate_frame(frame, context); });
}

// The first instance keeps its default, which makes this a plain mesh draw; setting it to 0 or
// more makes a model draw, with different requirements and a different message.
DrawBatch world_batch(std::shared_ptr<WorldMesh> m, std::uint32_t first, std::uint32_t count)
{
    DrawBatch batch;
    batch.mesh = std::move(m);
    batch.first = first;
    batch.count = count;
    return batch;
}

TEST(FrameValidation, AcceptsValidFrames)
{
    EXPECT_EQ(refusal(valid_frame()), "(no exception)");
    Frame world_only;
    world_only.projections.resize(1);
    // Three corners at two invocations each give the full range of 6. The frame has no 2-D indices
    // but is not empty, because it holds a world draw.
    world_only.draws.push_back(world_batch(mesh(3, false), 0, 6));
    EXPECT_EQ(refusal(world_only), "(no exception)");
    Frame dynamic = valid_frame();
    DrawBatch second_triangle;
    second_triangle.dynamic = 1;
    // Six corners make 12 invocations, so 6 + 6 is the second triangle and ends exactly at the
    // limit.
    second_triangle.first = 6;
    second_triangle.count = 6;
    dynamic.draws.push_back(second_triangle);
    EXPECT_EQ(refusal(dynamic), "(no exception)");
}

TEST(FrameValidation, RefusalsTable)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    char const* const triangles =
        "Dynamic world geometry requires finite complete triangles within GPU byte capacity";
    char const* const lines =
        "Dynamic world geometry requires finite complete lines within GPU byte capacity";
    char const* const world = "World draw requires a valid resident mesh, projection and triangle range";
    char const* const model = "Model draw requires resident attributes, lighting and a valid instance range";
    char const* const dynamic =
        "Dynamic world draw requires prelit primitives, a projection and a valid corner range";
    char const* const instance = "Model instance requires finite transforms, lighting and a valid name row";
    char const* const range = "2-D draw requires an index range and vertices within the frame";
    struct Case {
        char const* name;
        std::function<void(Frame&)> change;
        std::string message;
    };
    // The batch is captured by value, because the temporary passed in is gone by the time the case
    // runs.
    auto add = [](DrawBatch batch) { return [batch](Frame& f) { f.draws.push_back(batch); }; };
    // The mesh and its range are valid, so only the instance range can be at fault. The frame has
    // two instances: starting at 1 with a count of 2 runs past them.
    auto model_batch = [](std::int32_t first_instance, std::uint32_t count) {
        DrawBatch batch = world_batch(mesh(3, true), 0, 6);
        batch.first_instance = first_instance;
        batch.instance_count = count;
        return batch;
    };
    // Triangles count two invocations a corner, lines one an end. Six corners allow 12, so 6 + 12
    // is too far; two line ends allow 2, so 2 + 2 is too far.
    auto dynamic_batch = [](std::uint32_t first, std::uint32_t count, bool is_lines) {
        DrawBatch batch;
        batch.dynamic = 1;
        batch.binding.lines = is_lines ? 1 : 0;
        batch.first = first;
        batch.count = count;
        return batch;
    };
    // The numbers sit just outside a limit. The quad has four vertices and indices up to 3, so a
    // base of 1 would reach vertex 4. A mesh of six corners allows 12 invocations, so 9 fits but
    // is one and a half triangles. Levels stop at 255 and flags at 63, so 256 and 64 are refused.
    Case const cases[] = {
        {"incomplete triangle", [](Frame& f) { f.triangle_corners.resize(5); }, triangles},
        {"non-finite corner", [&](Frame& f) { f.triangle_corners[2].v = nan; }, triangles},
        {"odd line ends", [](Frame& f) { f.line_ends.resize(3); }, lines},
        {"non-finite line end", [](Frame& f) { f.line_ends[0].x = INFINITY; }, lines},
        {"no 2-D indices and no world draw", [](Frame& f) { f.indices.clear(); }, "Empty GPU frame"},
        {"2-D batch with instances", [](Frame& f) { f.draws[0].first_instance = 0; }, model},
        {"2-D range past the indices", [](Frame& f) { f.draws[0].count = 12; }, range},
        {"2-D base past the vertices", [](Frame& f) { f.draws[0].base_vertex = 1; }, range},
        {"2-D negative base", [](Frame& f) { f.draws[0].base_vertex = -1; }, range},
        {"mesh of another device", add(world_batch(mesh(3, false, nullptr), 0, 6)), world},
        {"mesh range past its corners", add(world_batch(mesh(3, false), 6, 6)), world},
        {"mesh range not whole triangles", add(world_batch(mesh(6, false), 0, 9)), world},
        {"mesh projection out of range",
         [](Frame& f) {
             // The batch refers to projection 0, which no longer exists; its mesh and range stay
             // valid.
             f.projections.clear();
             f.draws.push_back(world_batch(mesh(3, false), 0, 6));
         },
         world},
        {"plain mesh with attributes", add(world_batch(mesh(3, true), 0, 6)), world},
        {"model without attributes",
         [&](Frame& f) {
             // Swapping in a mesh of equal size keeps the range valid, so only the attributes are
             // lacking.
             DrawBatch b = model_batch(0, 1);
             b.mesh = mesh(3, false);
             f.draws.push_back(b);
         },
         model},
        {"model instances past the list", add(model_batch(1, 2)), model},
        {"model with no instances", add(model_batch(0, 0)), model},
        {"dynamic triangles past the corners", add(dynamic_batch(6, 12, false)), dynamic},
        {"dynamic empty range", add(dynamic_batch(0, 0, false)), dynamic},
        {"dynamic lines past the ends", add(dynamic_batch(2, 2, true)), dynamic},
        {"dynamic with a base",
         [&](Frame& f) {
             // This range passes by itself, so the refusal comes from the base vertex.
             DrawBatch b = dynamic_batch(0, 6, false);
             b.base_vertex = 1;
             f.draws.push_back(b);
         },
         dynamic},
        {"instance with non-finite transform", [&](Frame& f) { f.instances[1].transform[5] = nan; },
         instance},
        {"instance with negative intensity", [](Frame& f) { f.instances[0].lighting[3] = -1; }, instance},
        {"instance level above 255", [](Frame& f) { f.instances[0].levels[2] = 256; }, instance},
        {"instance flags above 63", [](Frame& f) { f.instances[0].flags = 64; }, instance},
        {"name panel without v scale", [](Frame& f) { f.instances[0].flags = 8; }, instance},
        {"alternative image without texture",
         [](Frame& f) {
             // The image is marked present, so its null texture counts; an absent image needs
             // none.
             f.alternative_ui_image = {nullptr, 4, 4, true};
         },
         "Alternative UI image requires a texture and positive dimensions"},
        {"background image of zero width",
         [](Frame& f) {
             // The texture pointer is non-null, which leaves the zero width as the only fault.
             f.ui_background_image = {reinterpret_cast<SDL_GPUTexture*>(8), 0, 4, true};
         },
         "UI background image requires a texture and positive dimensions"},
    };
    for (Case const& c : cases) {
        Frame frame = valid_frame();
        c.change(frame);
        EXPECT_EQ(refusal(frame), c.message) << c.name;
    }
}

TEST(FrameValidation, ModelDrawsNeedTheLightingTable)
{
    Frame frame = valid_frame();
    DrawBatch batch = world_batch(mesh(3, true), 0, 6);
    // This makes it a model draw of a mesh with attributes, so the lighting flag alone decides
    // between the two outcomes below.
    batch.first_instance = 0;
    frame.draws.push_back(batch);
    EXPECT_EQ(refusal(frame, {device, false, true}), "(no exception)");
    EXPECT_EQ(refusal(frame, {device, false, false}),
              "Model draw requires resident attributes, lighting and a valid instance range");
}

TEST(FrameValidation, ReferenceProgramRefusesMipmappedIndexedRasters)
{
    Frame frame = valid_frame();
    frame.draws[0].binding.indexed_point = 1;
    frame.draws[0].binding.mipmapped = 1;
    // The same binding passes here, so the refusal that follows depends on the reference flag.
    EXPECT_EQ(refusal(frame, {device, false, true}), "(no exception)");
    EXPECT_EQ(
        refusal(frame, {device, true, true}),
        "Reference indexed raster requires explicit level-zero point/linear sampling without anisotropy");
}

} // namespace
} // namespace varn::gpu
