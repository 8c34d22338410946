/*
 * Checks two helpers for showing cars. find_livery_texture looks up texture indices by name for a
 * car identity, and select then uses those indices to swap a texture for its counterpart on
 * certain nodes. apply_visual_angles is tested on its own: it rewrites the rotation part of a
 * 16-value matrix from two table angles and leaves the remaining values alone.
 */
#include "data/fixed_point.hpp"
#include "tests/support/error_text.hpp"
#include "track/car_livery.hpp"
#include "track/car_visual_angles.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varn::scene {
namespace {

ModelContainer with_textures(std::vector<std::string> const& names)
{
    ModelContainer model;
    for (auto const& name : names) {
        model.textures.push_back({.name = name});
    }
    return model;
}

TEST(CarLivery, FindsTheNumberAndListTexturesIgnoringCase)
{
    ModelContainer const model =
        with_textures({"Body", "NUM20", "num10", "Num1", "listb", "LISTA", "Num10", "Num7"});
    // The four values are indices into the texture list, for Num10, Num20, LISTA and LISTB. Both
    // num10 at 2 and Num10 at 6 match, and the first one wins.
    EXPECT_EQ(find_livery_texture(model, 0), (CarMeshVariants{2, 1, 5, 4}));
    // Identity 1 has 1 and 7: "Num1" must match in length, so "Num10" is not taken for it.
    EXPECT_EQ(find_livery_texture(model, 1), (CarMeshVariants{3, 7, 5, 4}));
    EXPECT_EQ(find_livery_texture(model, 3), (CarMeshVariants{-1, -1, 5, 4}));
    // These identities get the default result even though the model has both list textures.
    for (unsigned without_numbers : {2u, 8u, 9u, 10u}) {
        EXPECT_EQ(find_livery_texture(model, without_numbers), CarMeshVariants{}) << without_numbers;
    }
    EXPECT_EQ(find_livery_texture(ModelContainer{}, 0), CarMeshVariants{});
    EXPECT_EQ(test::error_text<std::runtime_error>([&] { find_livery_texture(model, 11); }),
              "Car livery requires an original render ID within 0..10");
}

TEST(CarLivery, SwapsTexturesOnlyOnTheLiveryNodes)
{
    CarMeshVariants const both{.first_number = 2, .second_number = 3, .list_a = 5, .list_b = 6};
    struct Case {
        std::uint32_t node;
        std::int16_t texture;
        bool second;
        std::int16_t shown;
    };
    // Nodes 15 and 16 swap both pairs, node 9 only the numbers and node 21 only the lists; the
    // flag picks the side. A node value counts by its low 24 bits, so 0x7F00000F is 15 while
    // 0x10000F is not.
    for (auto const& c : std::vector<Case>{
             {15, 3, false, 2},
             {15, 3, true, 3},
             {15, 2, false, 2},
             {0x7F00000F, 3, false, 2},
             {16, 2, true, 3},
             {16, 2, false, 2},
             {9, 2, true, 3},
             {9, 2, false, 2},
             {15, 6, false, 5},
             {16, 5, true, 6},
             {21, 5, true, 6},
             {21, 5, false, 5},
             {9, 5, true, 5},
             {21, 2, true, 2},
             {17, 3, false, 3},
             {300, 2, true, 2},
             {0x10000F, 3, false, 3}, // identity 0x10000F is not 15
             {15, 1, false, 1},
         }) {
        EXPECT_EQ(both.select(c.node, c.texture, c.second, true), c.shown)
            << c.node << " " << c.texture << " " << c.second;
        EXPECT_EQ(both.select(c.node, c.texture, c.second, false), c.texture);
    }
    // A pair with one side missing does not swap.
    CarMeshVariants const only_list_a{.first_number = 2, .second_number = -1, .list_a = 5, .list_b = -1};
    EXPECT_EQ(only_list_a.select(16, 5, true, true), 5);
    EXPECT_EQ(only_list_a.select(16, 2, true, true), 2);
    // -1 also marks the missing side of a pair, so a texture value of -1 must not be taken for a
    // member of it.
    EXPECT_EQ(only_list_a.select(15, -1, false, true), -1);
    // Index 0 is a real texture here, so a test for presence cannot treat 0 as missing.
    CarMeshVariants const lists_only{.list_a = 0, .list_b = 1};
    EXPECT_EQ(lists_only.select(15, 1, false, true), 0);
    EXPECT_EQ(lists_only.select(15, -1, false, true), -1);
}

// The nines fill the places the rotation must overwrite; the other values have to survive.
std::array<float, 16> const placed{9, 9, 9, 0.5f, 9, 9, 9, 0.25f, 9, 9, 9, 0.125f, 3, -4, 5, 1};

TEST(CarVisualAngles, ZeroAnglesKeepOnlyTheTranslation)
{
    std::array<float, 16> out{};
    // A full turn is 4096 steps, so these are 0, 1 and 2 turns and must give the same matrix.
    for (std::uint16_t zero : {std::uint16_t{0}, std::uint16_t{4096}, std::uint16_t{8192}}) {
        EXPECT_EQ(&apply_visual_angles(out, placed, zero, 0), &out);
        EXPECT_EQ(out, (std::array<float, 16>{1, 0, 0, 0.5f, 0, 1, 0, 0.25f, 0, 0, 1, 0.125f, 3, -4, 5, 1}));
        apply_visual_angles(out, placed, 0, zero);
        EXPECT_EQ(out, (std::array<float, 16>{1, 0, 0, 0.5f, 0, 1, 0, 0.25f, 0, 0, 1, 0.125f, 3, -4, 5, 1}));
    }
}

TEST(CarVisualAngles, TurnsAboutTheThirdAxisThenTheTurnedFirstAxis)
{
    // 341 steps are about 30 degrees, and the cosine is read a quarter turn, 1024 steps, further
    // on in the sine table.
    float const s = sine_table()[1024 / 3] / 65536.0f, c = sine_table()[1024 / 3 + 1024] / 65536.0f;
    std::array<float, 16> out{};
    // Only the second angle: exact rows (-sin a, cos a, 0) and (0, 0, 1).
    apply_visual_angles(out, placed, 4096, 1024 / 3 + 4096);
    EXPECT_EQ(out, (std::array<float, 16>{c, s, 0, 0.5f, -s, c, 0, 0.25f, 0, 0, 1, 0.125f, 3, -4, 5, 1}));

    // Both: an orthonormal basis matching the table; the output may be the input itself.
    std::array<float, 16> in = placed;
    apply_visual_angles(in, in, 1024 / 3, 1024 / 3);
    // The first row is the axis of the first angle's turn, so it holds just c and s from the
    // second angle. The other rows contain products that may round differently, hence the
    // tolerance below.
    std::array<float, 16> const expected{c,     s,      0, 0.5f,   -s * c, c * c, s, 0.25f,
                                         s * s, -c * s, c, 0.125f, 3,      -4,    5, 1};
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_NEAR(in[i], expected[i], 1e-6f) << i;
    }
    // A quarter turn of the second angle maps the first axis onto the second.
    apply_visual_angles(out, placed, 0, 1024);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 1.0f);
    EXPECT_EQ(out[4], -1.0f);
}

} // namespace
} // namespace varn::scene
