// Static models: the marked groups' chunks, placed by their roots.
#include "data/static_model.hpp"
#include "tests/fuzz/fuzz_support.hpp"

// Reads the input as a static model and checks that its geometry has as many textures as the
// model, and that each chunk's node is a valid index into the model's nodes.
VARN_FUZZ_HARNESS(data, size)
{
    varn::fuzz::refused_or_read([&] {
        varn::StaticModel const model = varn::read_static_model({data, size});
        varn::fuzz::require(model.geometry.textures.size() == model.model.textures.size(),
                            "textures are copied");
        for (varn::TerrainChunk const& chunk : model.geometry.chunks) {
            varn::fuzz::require(chunk.node < model.model.nodes.size(), "chunks name their node");
        }
    });
    return 0;
}
