// Car lamp triangles from the built-in tables and the lamp pieces cut from a car model.
#include "scene/draw/car_lamps.hpp"
#include "tests/support/error_text.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace varn::scene {
namespace {

CarLampState brake()
{
    CarLampState state;
    state.brake_lights = 1;
    return state;
}

int count_side(CarLamps const& lamps, bool positive_z)
{
    int count = 0;
    for (std::uint64_t i = 0; i < lamps.count; ++i) {
        auto const& p = lamps.triangles[i].points;
        // The sign of the summed z picks the side, so a triangle centred exactly on z = 0 would
        // count as negative.
        count += ((p[0][2] + p[1][2] + p[2][2]) > 0) == positive_z ? 1 : 0;
    }
    return count;
}

TEST(CarLamps, TablesGiveTheLitTrianglesOfEachSide)
{
    CarLamps lamps;
    // The last argument selects the end of the car: false for the rear lamps, true for the front.
    // Each call replaces the previous contents of lamps, which is why one object can serve the
    // whole test.
    build_car_lamps(lamps, 0, 3, brake(), false);
    ASSERT_EQ(lamps.count, 8u);
    EXPECT_EQ(count_side(lamps, false), 4);
    EXPECT_EQ(count_side(lamps, true), 4);
    for (std::uint64_t i = 0; i < lamps.count; ++i) {
        EXPECT_EQ(lamps.triangles[i].colour, 0xFFFF0000u);
    }
    // The mirrored side is the table side with z negated and its winding kept.
    auto const& table = lamps.triangles[0].points;
    // The four table triangles come first, so triangle 4 mirrors triangle 0. Negating z alone
    // would reverse the winding; swapping corners 1 and 2 turns it back.
    auto const& mirrored = lamps.triangles[4].points;
    EXPECT_EQ(mirrored[0][2], -table[0][2]);
    EXPECT_EQ(mirrored[1][1], table[2][1]);
    EXPECT_EQ(mirrored[2][1], table[1][1]);

    // A lower graphics detail gives fewer triangles for the same lamps: 4 at detail 1 against 8 at
    // detail 3.
    EXPECT_EQ(build_car_lamps(lamps, 0, 1, brake(), false).count, 4u);

    CarLampState wet;
    wet.wet = 1;
    // The wet-weather rear light uses a darker red than the brake light, C8 against FF. With no
    // light on, the same call yields nothing.
    build_car_lamps(lamps, 1, 3, wet, false);
    ASSERT_EQ(lamps.count, 8u);
    EXPECT_EQ(lamps.triangles[7].colour, 0xFFC80000u);
    EXPECT_EQ(build_car_lamps(lamps, 1, 3, CarLampState{}, false).count, 0u);

    CarLampState head;
    head.headlights = 1;
    build_car_lamps(lamps, 2, 0, head, true);
    EXPECT_EQ(lamps.count, 6u);
    EXPECT_EQ(lamps.triangles[0].colour, 0xFFFFFFE6u);
}

TEST(CarLamps, BrokenLampsAreLeftOut)
{
    CarLamps lamps;
    CarLampState state = brake();
    // Entry 3 is the rear lamp at negative z and entry 2 the rear lamp at positive z, so breaking
    // both empties the rear. Entry 0, used below, is the front lamp at positive z.
    state.broken[3] = 1;
    build_car_lamps(lamps, 0, 3, state, false);
    EXPECT_EQ(lamps.count, 4u);
    EXPECT_EQ(count_side(lamps, true), 4); // only the mirrored side, at +z
    state.broken[2] = 1;
    EXPECT_EQ(build_car_lamps(lamps, 0, 3, state, false).count, 0u);

    CarLampState head;
    head.headlights = 1;
    head.broken[0] = 1;
    build_car_lamps(lamps, 0, 3, head, true);
    EXPECT_EQ(lamps.count, 2u);
    EXPECT_EQ(count_side(lamps, false), 2);
}

TEST(CarLamps, IdentitiesWithoutOrSharingTables)
{
    CarLamps lamps;
    CarLampState all = brake();
    all.headlights = 1;
    // Car 8 is a valid identity without lamp tables, so it gives zero triangles at both ends and
    // no error. Car 11 below is out of range and throws.
    EXPECT_EQ(build_car_lamps(lamps, 8, 3, all, false).count, 0u);
    EXPECT_EQ(build_car_lamps(lamps, 8, 3, all, true).count, 0u);
    CarLamps two;
    build_car_lamps(two, 2, 3, all, true);
    // Car 10 shares the front table of car 2.
    build_car_lamps(lamps, 10, 3, all, true);
    ASSERT_EQ(lamps.count, two.count);
    EXPECT_EQ(lamps.triangles[0].points, two.triangles[0].points);
    EXPECT_EQ(build_car_lamps(lamps, 9, 3, all, false).count, 8u);

    std::string const message = "Car lamps require an original car and graphics detail";
    EXPECT_EQ(test::error_text([&] { build_car_lamps(lamps, 11, 3, all, true); }), message);
    EXPECT_EQ(test::error_text([&] { build_car_lamps(lamps, 0, 5, all, true); }), message);
}

// A car model of one node carrying one textured face at x = 2.2 facing forward.
ModelContainer lamp_model(std::uint32_t node_value, std::array<std::array<float, 2>, 3> yz,
                          std::int16_t texture = 0)
{
    ModelContainer model;
    ModelContainer::Node node;
    node.id_flags = node_value;
    // An index into the model's meshes, here the single mesh added below.
    node.variants = {0};
    model.nodes.push_back(node);
    ModelContainer::Mesh mesh;
    for (auto const& [y, z] : yz) {
        // Position, then a normal along +x, then texture coordinates. These are 0.5 at all three
        // corners, so any point cut from the face must also have 0.5.
        mesh.vertices.push_back({2.2f, y, z, 1.0f, 0.0f, 0.0f, 0.5f, 0.5f});
    }
    ModelContainer::Face face;
    face.vertex = {0, 1, 2};
    face.texture = texture;
    mesh.faces.push_back(face);
    model.meshes.push_back(mesh);
    return model;
}

TEST(CarLampModels, AFaceCoveringTheFrontLampsIsCutToTheirOutlines)
{
    // The face spans z from 0 to 5 and so reaches the lamp on the positive side alone, hence two
    // pieces and not four. It contains both lamp triangles whole, so clipping returns their exact
    // outlines.
    ModelContainer const model = lamp_model(24, {{{-2.0f, 0.0f}, {2.0f, 0.0f}, {0.0f, 5.0f}}});
    std::vector<CarLampModelTriangle> const pieces = build_car_lamp_models(model, 0);
    ASSERT_EQ(pieces.size(), 2u);

    CarLamps front;
    CarLampState head;
    head.headlights = 1;
    build_car_lamps(front, 0, 3, head, true);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        CarLampModelTriangle const& piece = pieces[i];
        EXPECT_EQ(piece.lamp, 0);
        EXPECT_EQ(piece.lamp_set, 1);
        EXPECT_EQ(piece.node, 0u);
        EXPECT_EQ(piece.node_value, 24u);
        EXPECT_EQ(piece.texture, 0);
        for (CarLampModelTriangle::Vertex const& v : piece.vertices) {
            // The piece keeps the face's x and sits 0.00025 in front of it, so the two do not fall
            // on the same depth.
            EXPECT_FLOAT_EQ(v.x, 2.2f + 0.00025f);
            EXPECT_FLOAT_EQ(v.u, 0.5f);
            // Every corner is a corner of the lamp triangle.
            bool const matches =
                std::any_of(front.triangles[i].points.begin(), front.triangles[i].points.end(),
                            [&](std::array<float, 3> const& p) {
                                // Compares y and z alone, because x comes from the car's face and
                                // not from the lamp table.
                                return std::abs(p[1] - v.y) < 1e-5f && std::abs(p[2] - v.z) < 1e-5f;
                            });
            EXPECT_TRUE(matches) << i << ": " << v.y << ", " << v.z;
        }
    }
}

TEST(CarLampModels, FacesOutsideTheLampsOrUntexturedGiveNothing)
{
    EXPECT_TRUE(
        build_car_lamp_models(lamp_model(24, {{{5.0f, 5.0f}, {6.0f, 5.0f}, {5.0f, 6.0f}}}), 0).empty());
    // The face and node match the successful case above; texture -1 marks the face as untextured
    // and is the sole difference.
    EXPECT_TRUE(
        build_car_lamp_models(lamp_model(24, {{{-2.0f, 0.0f}, {2.0f, 0.0f}, {0.0f, 5.0f}}}, -1), 0).empty());
    // Same face again, but node value 7 carries no lamps.
    EXPECT_TRUE(
        build_car_lamp_models(lamp_model(7, {{{-2.0f, 0.0f}, {2.0f, 0.0f}, {0.0f, 5.0f}}}), 0).empty());
    ModelContainer bad = lamp_model(24, {{{-2.0f, 0.0f}, {2.0f, 0.0f}, {0.0f, 5.0f}}});
    // The model has one mesh, so variant index 3 must throw instead of reading past the end.
    bad.nodes[0].variants = {3};
    EXPECT_THROW(build_car_lamp_models(bad, 0), std::out_of_range);
}

} // namespace
} // namespace varn::scene
