// Pipeline keys and the choice of compiled shader form.
#include "gpu/pipeline_key.hpp"
#include "gpu/shader_format.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varn::gpu {
namespace {

TEST(PipelineKey, EachFlagHasItsBit)
{
    auto with = [](std::uint8_t TextureBinding::*field) {
        TextureBinding b;
        b.*field = 1;
        return pipeline_key(b, false, false, false, false);
    };
    EXPECT_EQ(with(&TextureBinding::depth_test), 1u);
    EXPECT_EQ(with(&TextureBinding::blend), 2u);
    EXPECT_EQ(with(&TextureBinding::wireframe), 4u);
    EXPECT_EQ(with(&TextureBinding::depth_write), 8u);
    EXPECT_EQ(with(&TextureBinding::lines), 16u);
    EXPECT_EQ(with(&TextureBinding::additive), 32u);
    EXPECT_EQ(with(&TextureBinding::depth_bias), 128u);
    EXPECT_EQ(with(&TextureBinding::depth_always), 256u);
    EXPECT_EQ(with(&TextureBinding::depth_less), 1024u);
    // Either indexed flag chooses the fragment program that reads level 0.
    EXPECT_EQ(with(&TextureBinding::indexed_point), 8192u);
    EXPECT_EQ(with(&TextureBinding::indexed_linear), 8192u);
    // The other sampler and fragment fields stay out of the key.
    EXPECT_EQ(with(&TextureBinding::alpha_test), 0u);
    EXPECT_EQ(with(&TextureBinding::linear_filter), 0u);
    EXPECT_EQ(with(&TextureBinding::mipmapped), 0u);

    TextureBinding none;
    EXPECT_EQ(pipeline_key(none, true, false, false, false), 64u);
    EXPECT_EQ(pipeline_key(none, false, true, false, false), 512u);
    EXPECT_EQ(pipeline_key(none, false, false, true, false), 2048u);
    EXPECT_EQ(pipeline_key(none, false, false, false, true), 4096u);
    // Model instances take their own vertex program, a choice only world draws have.
    EXPECT_EQ(pipeline_key(none, false, true, false, false, true), 512u + 16384u);
    EXPECT_EQ(pipeline_key(none, false, false, false, false, true), 0u);

    TextureBinding all;
    all.depth_test = all.blend = all.wireframe = all.depth_write = all.lines = all.additive = 1;
    all.depth_bias = all.depth_always = all.depth_less = 1;
    EXPECT_EQ(pipeline_key(all, true, true, true, true), 8191u);
    all.indexed_point = all.indexed_linear = 1;
    EXPECT_EQ(pipeline_key(all, true, true, true, true), 16383u);
    EXPECT_EQ(pipeline_key(all, true, true, true, true, true), pipeline_slot_count - 1);

    TextureBinding background;
    background.depth_write = 1;
    EXPECT_EQ(pipeline_key(background, false, false, false, false), background_pipeline_key);
    EXPECT_EQ(pipeline_key(background, true, false, false, false), seed_pipeline_key);
}

TEST(PipelineKey, TheOtherSamplingFormDiffersInTheIndexedBitOnly)
{
    TextureBinding plain;
    plain.depth_test = plain.blend = plain.additive = plain.linear_filter = plain.alpha_test = 1;
    TextureBinding point = plain;
    point.indexed_point = 1;
    TextureBinding linear = plain;
    linear.indexed_linear = 1;
    TextureBinding both = point;
    both.indexed_linear = 1;
    struct Case {
        TextureBinding state;
        TextureBinding other;
    };
    // Point and linear indexed sampling key the same pipeline; a plain binding's twin takes point.
    Case const cases[] = {{plain, point}, {point, plain}, {linear, plain}, {both, plain}};
    for (Case const& c : cases) {
        EXPECT_EQ(other_sampling_form(c.state), c.other);
        for (bool const world : {false, true}) {
            EXPECT_EQ(pipeline_key(other_sampling_form(c.state), true, world, world, world),
                      pipeline_key(c.state, true, world, world, world) ^ 8192u);
        }
    }
}

// Every key's pipelines of the textured, the untextured and the unmasked program (a textured
// world draw without the alpha test) lie in the table, and no two different pipelines share a slot.
TEST(PipelineKey, EachProgramOfEachKeyHasASlotOfItsOwn)
{
    std::vector<unsigned> owner(pipeline_table_size, ~0u);
    for (unsigned key = 0; key < pipeline_slot_count; ++key) {
        for (bool const untextured : {false, true}) {
            for (bool const alpha_test : {false, true}) {
                unsigned const slot = pipeline_slot(key, untextured, alpha_test);
                ASSERT_LT(slot, pipeline_table_size);
                // The untextured program reads no texel: its pipeline is one for both sampling forms.
                unsigned const program = untextured                                      ? 1u
                                         : unmasked_program(key, untextured, alpha_test) ? 2u
                                                                                         : 0u;
                unsigned const pipeline = ((untextured ? key & ~8192u : key) << 2) | program;
                if (owner[slot] == ~0u) {
                    owner[slot] = pipeline;
                }
                ASSERT_EQ(owner[slot], pipeline) << key << " " << untextured << " " << alpha_test;
            }
        }
    }
    // Only textured world draws, of either sampling form, take an unmasked program.
    EXPECT_TRUE(unmasked_program(512u + 2u, false, false));
    EXPECT_TRUE(unmasked_program(512u + 8192u, false, false));
    EXPECT_FALSE(unmasked_program(2u, false, false));
    EXPECT_FALSE(unmasked_program(8192u, false, false));
    EXPECT_FALSE(unmasked_program(512u, true, false));
    EXPECT_FALSE(unmasked_program(512u, false, true));
}

TEST(ShaderFormat, PrefersSpirvThenDxilElseMsl)
{
    struct Case {
        SDL_GPUShaderFormat offered;
        SDL_GPUShaderFormat format;
        char const* extension;
        char const* entry;
    };
    Case const cases[] = {
        {SDL_GPU_SHADERFORMAT_MSL, SDL_GPU_SHADERFORMAT_MSL, ".msl", "main0"},
        {SDL_GPU_SHADERFORMAT_SPIRV | SDL_GPU_SHADERFORMAT_DXIL, SDL_GPU_SHADERFORMAT_SPIRV, ".spv", "main"},
        {SDL_GPU_SHADERFORMAT_DXIL | SDL_GPU_SHADERFORMAT_MSL, SDL_GPU_SHADERFORMAT_DXIL, ".dxil", "main"},
        {SDL_GPU_SHADERFORMAT_INVALID, SDL_GPU_SHADERFORMAT_MSL, ".msl", "main0"},
    };
    for (Case const& c : cases) {
        ShaderFormatChoice const choice = choose_shader_format(c.offered);
        EXPECT_EQ(choice.format, c.format);
        EXPECT_EQ(std::string(choice.extension), c.extension);
        EXPECT_EQ(std::string(choice.entry), c.entry);
    }
}

} // namespace
} // namespace varn::gpu
