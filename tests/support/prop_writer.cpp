/*
 * Builds prop family containers by filling kr3d specs and handing them to write_kr3d.
 * prop_family_spec stops before the writing, so a caller can still alter the spec.
 */
#include "tests/support/prop_writer.hpp"

#include <string>
#include <utility>

namespace varn::test {

Kr3dNodeSpec prop_node(std::int16_t parent, std::uint32_t id_flags, std::vector<std::uint16_t> variants)
{
    // Fields not set here keep the defaults of Kr3dNodeSpec.
    Kr3dNodeSpec node;
    node.parent = parent;
    node.id_flags = id_flags;
    node.variants = std::move(variants);
    return node;
}

Kr3dSpec prop_family_spec(std::vector<Kr3dNodeSpec> nodes, std::size_t mesh_count)
{
    Kr3dSpec spec;
    spec.nodes = std::move(nodes);
    // A count of 0 leaves the nodes without any mesh.
    for (std::size_t m = 0; m < mesh_count; ++m)
        spec.meshes.push_back(kr3d_triangle("MESH" + std::to_string(m)));
    return spec;
}

Bytes write_prop_family(std::vector<Kr3dNodeSpec> nodes, std::size_t mesh_count)
{
    return write_kr3d(prop_family_spec(std::move(nodes), mesh_count));
}

Bytes write_empty_prop_family()
{
    Kr3dSpec spec;
    spec.trailing = {0, 0, 0, 0};
    return write_kr3d(spec);
}

} // namespace varn::test
