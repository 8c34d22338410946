// The size rule of one resident model mesh.
#include "scene/draw/resident_mesh.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>

namespace varn::scene {
namespace {

TEST(ResidentMeshCapacity, ThreeCornersOfEveryFaceStayWithinSigned32Bits)
{
    // A mesh that large cannot be built here; the check make_resident_mesh makes is tried at its edge.
    EXPECT_NO_THROW(check_resident_triangle_count(0));
    EXPECT_NO_THROW(check_resident_triangle_count(715'827'882)); // 2,147,483,646 corners
    for (std::size_t faces : {std::size_t{715'827'883}, std::size_t{1} << 40}) {
        EXPECT_EQ(test::error_text<std::runtime_error>([&] { check_resident_triangle_count(faces); }),
                  "Model exceeds resident triangle capacity")
            << faces;
    }
}

} // namespace
} // namespace varn::scene
