/*
 * Builds a small car model and a pair of shadow bitmaps in memory. race_car_model lists three
 * meshes and then the nodes that show them: a body, four wheels and five detachable parts. Nodes
 * refer to meshes and to their parent by position, so the order in which both lists are filled is
 * part of the result.
 */
#include "tests/support/race_car_writer.hpp"

#include "tests/support/bmp_writer.hpp"
#include "tests/support/kr3d_writer.hpp"

#include <algorithm>
#include <utility>

namespace varn::test {

Bytes race_car_model(std::uint8_t colour)
{
    constexpr std::int32_t one = 0x10000;
    // Converts units to 16.16 fixed point, dropping the remainder: 0.2 becomes 13107.
    auto at = [](double x, double y, double z) {
        return Kr3dVertexSpec{static_cast<std::int32_t>(x * one), static_cast<std::int32_t>(y * one),
                              static_cast<std::int32_t>(z * one)};
    };
    Kr3dSpec spec;
    Kr3dMeshSpec const body =
        kr3d_box("BODY", {at(-2, 0.2, -0.9), at(2, 0.2, -0.9), at(2, 0.2, 0.9), at(-2, 0.2, 0.9),
                          at(-1.5, 1.2, -0.8), at(1.2, 1.2, -0.8), at(1.2, 1.2, 0.8), at(-1.5, 1.2, 0.8)});
    // The same triangle in both windings, so it faces both ways.
    Kr3dMeshSpec wheel{
        "WHEEL", {at(0, -0.4, 0), at(0, 0.4, 0), at(0, 0, 0.4)}, {{{0, 1, 2}, -1}, {{0, 2, 1}, -1}}};
    // A loose panel: what a part that comes off in a crash looks like.
    Kr3dMeshSpec panel{"PANEL",
                       {at(-0.3, 0, -0.2), at(0.3, 0, -0.2), at(0.3, 0, 0.2), at(-0.3, 0, 0.2)},
                       {{{0, 1, 2}, 0}, {{0, 2, 3}, 0}, {{0, 2, 1}, 0}, {{0, 3, 2}, 0}}};
    spec.meshes = {body, wheel, panel};
    // The body must be the first node, since the others name node 0 as their parent.
    spec.nodes.push_back({.matrix = kr3d_matrix(0, 0, 0), .id_flags = 300, .variants = {0}});
    for (std::uint32_t kind = 1; kind <= 4; ++kind) {
        // Kinds 1 and 2 sit at +1.5 units along the first axis, 3 and 4 at -1.5; odd kinds are at
        // +1 on the third axis, even ones at -1.
        spec.nodes.push_back({.parent = 0,
                              .matrix = kr3d_matrix(kind <= 2 ? 3 * one / 2 : -3 * one / 2, one / 3,
                                                    kind % 2 == 1 ? one : -one),
                              .id_flags = kind,
                              .variants = {1}});
    }
    // The parts that can come off (bumpers, bonnet, boot, spoiler): shown only as a loose panel,
    // their third damage variant.
    for (std::uint32_t kind : {5u, 6u, 8u, 9u, 12u}) {
        // The 2 is the position of the panel in spec.meshes, and 0xFFFF fills the variants that
        // show nothing.
        spec.nodes.push_back({.parent = 0, .id_flags = kind, .variants = {0xFFFF, 0xFFFF, 2, 0xFFFF}});
    }
    std::vector<std::uint8_t> const palette = make_shared_palette(4);
    std::vector<std::uint8_t> const pixels(16, colour);
    spec.textures = {{"Paint", make_bmp8(4, 4, palette, 256, pixels)}};
    return write_kr3d(spec);
}

std::vector<Bytes> shadow_images()
{
    std::vector<std::uint8_t> const palette = make_shared_palette(2);
    std::vector<std::uint8_t> rgb(64 * 64, 40);
    std::vector<std::uint8_t> alpha(64 * 64);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            int const dx = x - 32;
            int const dy = y - 32;
            // Full in the centre and falling with the squared distance: 20 pixels out it is 255 -
            // 400 / 4 = 155. At a corner 2048 / 4 exceeds 255, and without the clamp the cast
            // would wrap.
            alpha[static_cast<std::size_t>(y * 64 + x)] =
                static_cast<std::uint8_t>(std::max(0, 255 - (dx * dx + dy * dy) / 4));
        }
    }
    // The evenly filled image comes first and the fading one second.
    return {make_bmp8(64, 64, palette, 256, rgb), make_bmp8(64, 64, palette, 256, alpha)};
}

} // namespace varn::test
