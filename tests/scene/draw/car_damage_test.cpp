// Damage variants of car-model nodes, part node values and the placement of detached parts.
#include "scene/draw/car_damage.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>

namespace varn::scene {
namespace {

TEST(CarDamage, NodesDrawTheLevelOfThePartTheyShow)
{
    // One damage level for each part, 0 to 16.
    std::uint8_t levels[17] = {};
    levels[3] = 2;
    levels[16] = 1;
    // Bits above the id do not matter: node 9, with or without the flag, shows part 3, and so does
    // 709. Node 11 shows part 16, while 7 shows no part and stays at 0.
    EXPECT_EQ(car_mesh_damage_variant(9 | (1 << 24), levels), 2);
    EXPECT_EQ(car_mesh_damage_variant(709, levels), 2);
    EXPECT_EQ(car_mesh_damage_variant(11, levels), 1);
    EXPECT_EQ(car_mesh_damage_variant(7, levels), 0);
    // A level above 3 is refused when a node needs it; node 7 never reaches it and still gives 0.
    levels[3] = 4;
    EXPECT_EQ(test::error_text([&] { car_mesh_damage_variant(9, levels); }),
              "Car damage requires original mesh variants0..3");
    EXPECT_EQ(car_mesh_damage_variant(7, levels), 0);

    EXPECT_EQ(car_part_mesh_id(0), 5);
    EXPECT_EQ(car_part_mesh_id(16), 11);
    EXPECT_THROW(car_part_mesh_id(17), std::out_of_range);
}

DetachedComponentPose identity_part(std::uint8_t slot)
{
    DetachedComponentPose part;
    part.slot = slot;
    for (int i = 0; i < 3; ++i) {
        part.orientation[i][i] = 65536;
    }
    return part;
}

TEST(CarDamage, DetachedPartsArePlacedAboutTheirPivot)
{
    // With no rotation or movement, the translation in elements 12 to 14 is the pivot itself.
    std::array<float, 16> const rear = detached_component_offset(identity_part(3), false);
    EXPECT_NEAR(rear[12], -2.2f, 1e-4);
    EXPECT_NEAR(rear[13], 0.3f, 1e-4);
    EXPECT_EQ(rear[14], 0.0f);
    EXPECT_EQ(rear[0], 1.0f);
    EXPECT_EQ(rear[15], 1.0f);

    // Mirrored, slot 0 takes slot 1's pivot (z = -45875) and the lateral row turns over.
    DetachedComponentPose moved = identity_part(0);
    moved.position = {65536, 0, 0};
    std::array<float, 16> const mirrored = detached_component_offset(moved, true);
    EXPECT_EQ(mirrored[10], -1.0f);
    // The part's own x of 1.0 is added to the pivot's -104857 / 65536, about -1.6, giving -0.6.
    EXPECT_FLOAT_EQ(mirrored[12], 1.0f - 104857.0f / 65536.0f);
    EXPECT_FLOAT_EQ(mirrored[14], -45875.0f / 65536.0f);
    std::array<float, 16> const plain = detached_component_offset(moved, false);
    EXPECT_FLOAT_EQ(plain[14], -45875.0f / 65536.0f);
    EXPECT_EQ(plain[10], 1.0f);

    // Slot 5 has no pivot.
    EXPECT_THROW(detached_component_offset(identity_part(5), false), std::out_of_range);
}

} // namespace
} // namespace varn::scene
