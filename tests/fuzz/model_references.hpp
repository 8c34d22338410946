#pragma once

// What every parsed model container must hold, whatever format it came from: each reference
// stays inside the model.
#include "data/model_container.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace varn::fuzz {

inline void require_model_references(ModelContainer const& model)
{
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        require(model.nodes[i].parent < static_cast<int>(i), "a parent comes first");
        for (std::uint16_t const mesh : model.nodes[i].variants) {
            require(mesh == 0xFFFF || mesh < model.meshes.size(), "meshes exist");
        }
    }
    for (ModelContainer::Mesh const& mesh : model.meshes) {
        for (ModelContainer::Face const& face : mesh.faces) {
            for (std::uint16_t const v : face.vertex) {
                require(v < mesh.vertices.size(), "face vertices exist");
            }
            require(face.texture < static_cast<int>(model.textures.size()), "textures exist");
        }
    }
}

} // namespace varn::fuzz
