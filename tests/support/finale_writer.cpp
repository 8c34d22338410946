/*
 * Builds two archives in memory from simple box meshes: the finale's vehicles with a credit text
 * behind them, and a horizon set of landmark, rotorcraft and skies. Each model starts as a
 * Kr3dSpec, becomes bytes through write_kr3d and is appended to a vector that write_bfp packs, so
 * the order of the push_back calls fixes the member numbers. Sizes are given in units and rounded
 * to 16.16 fixed point before they enter a mesh or a matrix.
 */
#include "tests/support/finale_writer.hpp"

#include "tests/support/bfp_writer.hpp"
#include "tests/support/bmp_writer.hpp"
#include "tests/support/kr3d_writer.hpp"

#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace varn::test {

Bytes finale_vehicle_model(double length, double width, double height, std::uint8_t colour)
{
    // Units to 16.16 fixed point, rounded to the nearest step: 0.2 becomes 13107.
    auto at = [](double x, double y, double z) {
        return Kr3dVertexSpec{static_cast<std::int32_t>(std::lround(x * 65536.0)),
                              static_cast<std::int32_t>(std::lround(y * 65536.0)),
                              static_cast<std::int32_t>(std::lround(z * 65536.0))};
    };
    double const l = length / 2;
    double const w = width / 2;
    // The floor lies at y = 0.2, so `height` is the level of the roof and not the thickness of the
    // box. Corners go round the floor first and then round the roof in the same order.
    Kr3dMeshSpec const body =
        kr3d_box("BODY", {at(-l, 0.2, -w), at(l, 0.2, -w), at(l, 0.2, w), at(-l, 0.2, w), at(-l, height, -w),
                          at(l, height, -w), at(l, height, w), at(-l, height, w)});
    // One upright triangle listed in both windings, so that it has a front face towards either
    // side of the vehicle.
    Kr3dMeshSpec wheel{
        "WHEEL", {at(0, -0.4, 0), at(0, 0.4, 0), at(0, 0, 0.4)}, {{{0, 1, 2}, -1}, {{0, 2, 1}, -1}}};
    Kr3dSpec spec;
    spec.meshes = {body, wheel};
    spec.nodes.push_back({.matrix = kr3d_matrix(0, 0, 0), .id_flags = 300, .variants = {0}});
    // Axles sit at 70 % of the half length: a 4.0 long car has l = 2.0 and its axles at x = +1.4
    // and -1.4.
    auto const ax = static_cast<std::int32_t>(std::lround(l * 0.7 * 65536.0));
    auto const az = static_cast<std::int32_t>(std::lround(w * 65536.0));
    for (std::uint32_t kind = 1; kind <= 4; ++kind) {
        // Kinds 1 and 2 are on the +x axle, 3 and 4 on the other; odd kinds are at +z. Kind 3 thus
        // lands at (-ax, +az). Each wheel hangs on node 0, the body, and shows mesh 1.
        spec.nodes.push_back({.parent = 0,
                              .matrix = kr3d_matrix(kind <= 2 ? ax : -ax, 0x5555, kind % 2 == 1 ? az : -az),
                              .id_flags = kind,
                              .variants = {1}});
    }
    std::vector<std::uint8_t> const palette = make_shared_palette(4);
    spec.textures = {{"Paint", make_bmp8(4, 4, palette, 256, std::vector<std::uint8_t>(16, colour))}};
    return write_kr3d(spec);
}

std::string finale_credit_text()
{
    return "THE CREW\r\nsomeone\r\n.lead\r\nPAGE\r\nTHANKS\r\neveryone\r\nPAGE\r\nEND\r\n";
}

Bytes write_champfin(std::string_view credits)
{
    std::vector<Bytes> members;
    members.push_back(finale_vehicle_model(4.0, 1.8, 1.2, 5));  // pace car
    members.push_back(finale_vehicle_model(14.0, 2.6, 3.0, 6)); // transporter
    for (std::uint8_t team = 0; team < 8; ++team) {
        // Teams 0 to 7 take colours 1, 2, 3, 4, 1, 2, 3, 4, which leaves 5 and 6 to the two
        // vehicles above.
        members.push_back(finale_vehicle_model(4.0, 1.8, 1.2, static_cast<std::uint8_t>(1 + team % 4)));
    }
    members.push_back(Bytes(credits.begin(), credits.end()));
    return write_bfp(members);
}

Bytes write_finale_horizon()
{
    // A cube of side 2 * half that stands on y = 0, with the same upward normal at all eight
    // corners.
    auto box = [](std::string name, double half, std::array<std::uint8_t, 4> colour) {
        Kr3dMeshSpec mesh;
        mesh.name = std::move(name);
        auto const h = static_cast<std::int32_t>(std::lround(half * 65536.0));
        // The bits of i choose the corner: bit 0 is x, bit 1 is y, bit 2 is z. Corner 5 is (h, 0,
        // h).
        for (int i = 0; i < 8; ++i) {
            mesh.vertices.push_back(
                {.x = (i & 1) ? h : -h, .y = (i & 2) ? 2 * h : 0, .z = (i & 4) ? h : -h, .ny = 0x10000});
        }
        constexpr std::array<std::array<std::uint16_t, 4>, 6> sides{
            {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}}};
        // Each side lists its corners in order round the edge, so cutting along q[0]-q[2] gives
        // two triangles that cover it without overlap.
        for (auto const& q : sides) {
            mesh.faces.push_back({.vertex = {q[0], q[1], q[2]}, .color = colour});
            mesh.faces.push_back({.vertex = {q[0], q[2], q[3]}, .color = colour});
        }
        return mesh;
    };
    std::vector<Bytes> members;
    Kr3dSpec moving;
    moving.meshes = {box("TOWER", 6, {0xA0, 0xA0, 0x90, 0xFF})};
    moving.nodes = {{.matrix = kr3d_matrix(-400 * 65536, 0, 600 * 65536), .id_flags = 998, .variants = {0}}};
    members.push_back(write_kr3d(moving));
    Kr3dSpec rotor;
    rotor.meshes = {box("HELI", 2, {0x30, 0x50, 0x90, 0xFF}), box("ROTOR", 0.5, {0x20, 0x20, 0x20, 0xFF})};
    rotor.nodes = {{.id_flags = 1, .variants = {0}}};
    for (std::uint32_t frame = 0; frame < 4; ++frame) { // the rotor's four animation frames
        rotor.nodes.push_back(
            {.parent = 0, .matrix = kr3d_matrix(0, 2 * 65536, 0), .id_flags = 2 + frame, .variants = {1}});
    }
    members.push_back(write_kr3d(rotor));
    // Members 2 to 8. The red byte climbs from 0x90 to 0xC0 so that the variants can be told
    // apart, and the shift by -1500 puts the origin in the middle of the 3000 unit cube.
    for (int variant = 0; variant <= 6; ++variant) {
        Kr3dSpec sky;
        sky.meshes = {box("SKY" + std::to_string(variant), 1500,
                          {static_cast<std::uint8_t>(0x90 + 8 * variant), 0xB0, 0xE0, 0xFF})};
        sky.nodes = {{.matrix = kr3d_matrix(0, -1500 * 65536, 0), .id_flags = 1, .variants = {0}}};
        members.push_back(write_kr3d(sky));
    }
    return write_bfp(members);
}

} // namespace varn::test
