/*
 * Builds small models, each with one node and one coloured quad, and packs them into an archive.
 * The quad function makes the mesh, role wraps it into an encoded model, and the archive writer
 * stores the five results without names.
 */
#include "tests/support/cockpit_writer.hpp"

#include "tests/support/bfp_writer.hpp"
#include "tests/support/kr3d_writer.hpp"

#include <array>
#include <string>

namespace varn::test {
namespace {

constexpr std::int32_t unit = 0x10000;

// A quad across the car's forward axis: y and z from the given corners, x fixed.
Kr3dMeshSpec quad(std::string name, std::int32_t x, std::int32_t y0, std::int32_t y1, std::int32_t z0,
                  std::int32_t z1, std::array<std::uint8_t, 4> colour)
{
    Kr3dMeshSpec mesh;
    mesh.name = std::move(name);
    mesh.vertices = {{x, y0, z0}, {x, y0, z1}, {x, y1, z1}, {x, y1, z0}};
    // The last two triangles repeat the first two with reversed winding, so the quad has faces
    // towards both sides.
    mesh.faces = {
        {{0, 1, 2}, -1, colour}, {{0, 2, 3}, -1, colour}, {{0, 2, 1}, -1, colour}, {{0, 3, 2}, -1, colour}};
    return mesh;
}

Bytes role(Kr3dMeshSpec mesh, std::uint32_t mark)
{
    Kr3dSpec spec;
    // The mark is added to a base of 100; the node's one variant, 0, refers to the model's one
    // mesh.
    spec.nodes = {{.id_flags = 100 + mark, .variants = {0}}};
    spec.meshes = {std::move(mesh)};
    return write_kr3d(spec);
}

} // namespace

std::vector<Bytes> cockpit_role_models(std::uint32_t mark)
{
    std::int32_t const s = unit / 8;
    // The archive's name fields stay empty, so a member's position there gives its role and this
    // order must hold.
    return {
        role(quad("LHAND", 0, -s, s, -s, s, {0x20, 0xC0, 0x20, 0xFF}), mark),
        role(quad("RHAND", 0, -s, s, -s, s, {0x20, 0x20, 0xC0, 0xFF}), mark),
        role(quad("DASHBOARD", 2 * unit, -unit / 2, -unit / 4, -unit, unit, {0x40, 0x30, 0x20, 0xFF}), mark),
        role(quad("WIPER", 0, -unit / 64, unit / 64, -unit / 2, unit / 2, {0x10, 0x10, 0x10, 0xFF}), mark),
        role(quad("WHEEL", 0, -unit / 5, unit / 5, -unit / 5, unit / 5, {0xC0, 0x20, 0x20, 0xFF}), mark),
    };
}

Bytes write_cockpit_archive(std::uint32_t mark)
{
    return write_bfp(cockpit_role_models(mark));
}

} // namespace varn::test
