// KR3D model containers: every reference of a parsed model stays inside it.
#include "data/kr3d.hpp"
#include "tests/fuzz/fuzz_support.hpp"

VARN_FUZZ_HARNESS(data, size)
{
    varn::fuzz::refused_or_read([&] {
        varn::ModelContainer const model = varn::parse_kr3d({data, size});
        for (std::size_t i = 0; i < model.nodes.size(); ++i) {
            varn::fuzz::require(model.nodes[i].parent < static_cast<int>(i), "a parent comes first");
            for (std::uint16_t const mesh : model.nodes[i].variants) {
                varn::fuzz::require(mesh == 0xFFFF || mesh < model.meshes.size(), "meshes exist");
            }
        }
        for (varn::ModelContainer::Mesh const& mesh : model.meshes) {
            for (varn::ModelContainer::Face const& face : mesh.faces) {
                for (std::uint16_t const v : face.vertex) {
                    varn::fuzz::require(v < mesh.vertices.size(), "face vertices exist");
                }
                varn::fuzz::require(face.texture < static_cast<int>(model.textures.size()), "textures exist");
            }
        }
    });
    return 0;
}
