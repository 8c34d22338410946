#pragma once

#include "tests/support/kr3d_writer.hpp"

#include <cstdint>
#include <vector>

// Writers of the trackside prop family containers.
namespace varn::test {

// A prop actor node: parent as stored, id and flags word, mesh references.
Kr3dNodeSpec prop_node(std::int16_t parent, std::uint32_t id_flags,
                       std::vector<std::uint16_t> variants = {0});

// A family container of `nodes` over `mesh_count` triangle meshes named "MESH0", "MESH1", ...
Kr3dSpec prop_family_spec(std::vector<Kr3dNodeSpec> nodes, std::size_t mesh_count = 3);
Bytes write_prop_family(std::vector<Kr3dNodeSpec> nodes, std::size_t mesh_count = 3);

// The 36-byte container of a family without props.
Bytes write_empty_prop_family();

} // namespace varn::test
