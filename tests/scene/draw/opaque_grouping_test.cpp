// Opaque cars and scenery gathered by state between blended draws, so the renderer merges them.
#include "gpu/batch_merge.hpp"
#include "gpu/world_mesh.hpp"
#include "scene/draw/opaque_grouping.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace varn::scene {
namespace {

std::shared_ptr<gpu::WorldMesh> fake_mesh()
{
    return std::make_shared<gpu::WorldMesh>(nullptr, nullptr, std::vector<gpu::DynamicVertex>(48),
                                            std::vector<gpu::MeshAttribute>(48));
}

// A frame of model draws: each of `parts` (mesh range start, texture) one instance tagged in its
// transform with the draw's position; 'L' in `parts` is a blended lamp without a depth test.
struct PartsFrame {
    std::shared_ptr<gpu::WorldMesh> mesh = fake_mesh();
    gpu::Frame frame;

    explicit PartsFrame(char const* parts)
    {
        for (char const* p = parts; *p != '\0'; ++p) {
            gpu::DrawBatch draw;
            if (*p == 'L') {
                draw.dynamic = 1;
                draw.count = 6;
                draw.binding.blend = 1;
            } else {
                gpu::ModelInstance instance;
                instance.transform[0] = static_cast<float>(frame.draws.size());
                frame.instances.push_back(instance);
                draw.mesh = mesh;
                draw.first = *p == 'B' ? 0 : 36; // the body's range or a wheel's
                draw.count = *p == 'B' ? 36 : 6;
                draw.binding.texture = *p == 'B' ? reinterpret_cast<SDL_GPUTexture*>(0x10) : nullptr;
                draw.binding.depth_test = 1;
                draw.binding.depth_write = 1;
                draw.first_instance = static_cast<std::int32_t>(frame.instances.size() - 1);
            }
            frame.draws.push_back(draw);
        }
    }

    // Each draw as its letter and the tag of its instance: the order the frame now draws in.
    std::string order() const
    {
        std::string out;
        for (gpu::DrawBatch const& d : frame.draws) {
            out += d.dynamic != 0 ? 'L' : (d.first == 0 ? 'B' : 'W');
            if (d.first_instance != -1) {
                out += std::to_string(static_cast<int>(
                    frame.instances.at(static_cast<std::size_t>(d.first_instance)).transform[0]));
            }
            out += ' ';
        }
        return out;
    }

    std::size_t gpu_draws() const
    {
        std::size_t n = 0;
        for (std::size_t i = 0; i < frame.draws.size(); i = gpu::merge_batches(frame.draws, i).end) {
            ++n;
        }
        return n;
    }
};

TEST(OpaqueGrouping, GathersPartsOfOneStateBetweenBlendedDraws)
{
    struct Case {
        char const* parts;
        std::size_t first_draw;
        char const* order;
        std::size_t gpu_draws;
    } const cases[] = {
        // Three cars of a body and two wheels: every body one draw, every wheel another.
        {"BWWBWWBWW", 0, "B0 B3 B6 W1 W2 W4 W5 W7 W8 ", 2},
        // Nothing crosses a lamp: each side is gathered on its own.
        {"BWWLBWWBWW", 0, "B0 W1 W2 L B4 B7 W5 W6 W8 W9 ", 5},
        // Draws before the first one given stay as they are.
        {"BWWBWW", 3, "B0 W1 W2 B3 W4 W5 ", 4},
    };
    for (Case const& c : cases) {
        PartsFrame parts(c.parts);
        std::size_t first_instance = 0;
        for (std::size_t i = 0; i < c.first_draw; ++i) {
            first_instance += parts.frame.draws[i].first_instance != -1 ? 1 : 0;
        }
        std::size_t const instances = parts.frame.instances.size();
        group_opaque_draws(parts.frame, c.first_draw, first_instance);
        EXPECT_EQ(parts.order(), c.order) << c.parts;
        EXPECT_EQ(parts.gpu_draws(), c.gpu_draws) << c.parts;
        EXPECT_EQ(parts.frame.instances.size(), instances) << c.parts;
    }
}

TEST(OpaqueGrouping, LeavesDrawsTheDepthTestDoesNotOrder)
{
    // A body without a depth test (a dashboard), one that does not write depth, one blended, one with
    // a bias: each stays where it is, and the bodies around it do not cross it.
    for (auto change : {+[](gpu::DrawBatch& d) { d.binding.depth_test = 0; },
                        +[](gpu::DrawBatch& d) { d.binding.depth_write = 0; },
                        +[](gpu::DrawBatch& d) { d.binding.blend = 1; },
                        +[](gpu::DrawBatch& d) { d.binding.depth_bias = 1; },
                        +[](gpu::DrawBatch& d) {
                            d.clip = gpu::ClipRect{0, 0, 4, 4};
                        }}) {
        PartsFrame parts("BWBWBW");
        change(parts.frame.draws[2]);
        group_opaque_draws(parts.frame, 0, 0);
        EXPECT_EQ(parts.order(), "B0 W1 B2 W3 W5 B4 ");
    }
}

TEST(OpaqueGrouping, LeavesInstanceRangesThatOverlapUnequally)
{
    PartsFrame parts("BWBW");
    parts.frame.draws[1].instance_count = 2; // reaches into the next body's instance
    gpu::Frame const before = parts.frame;
    group_opaque_draws(parts.frame, 0, 0);
    EXPECT_EQ(parts.order(), "B0 W1 B2 W3 ");
    ASSERT_EQ(parts.frame.draws.size(), before.draws.size());
    for (std::size_t i = 0; i < before.draws.size(); ++i) {
        EXPECT_EQ(parts.frame.draws[i].first_instance, before.draws[i].first_instance);
    }
}

} // namespace
} // namespace varn::scene
